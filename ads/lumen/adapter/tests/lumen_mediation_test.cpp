// The Lumen adapter inside a real mediation banner view, its configuration
// from the fake mediation server: within 5 s of the last Lumen banner the
// Lumen request fails (with its line) and the view rolls over to the next
// network; after 5 s, with the next banner downloaded, Lumen refreshes.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ads/lumen/adapter/AdRotorAdapterLumen.h"
#include "ads/lumen/controller/LMController.h"
#include "ads/lumen/manager/LMAdManager.h"
#include "ads/lumen/views/LMAdView.h"
#include "ads/lumen/views/LMAdViewInternal.h"
#include "ads/rotor/AdRotorConfigStore.h"
#include "ads/rotor/AdRotorError.h"
#include "ads/rotor/AdRotorView.h"
#include "ads/rotor/Reachability.h"
#include "platform/foundation/settings.h"
#include "platform/runloop/run_loop.h"
#include "platform/testing/sandbox.h"
#include "platform/testing/wait.h"
#include "platform/ui/url_opener.h"
#include "tests/peers/peer_host.h"
#include "tests/peers/rotor_peer.h"

namespace {

using platform::RunLoop;

// Another network: its banner comes on the next turn.
class OtherAdapter : public AdRotorAdNetworkAdapter {
 public:
  static constexpr int kType = 1;
  static AdRotorAdapterClass adapterClass() {
    return AdRotorAdapterClass{kType, "OtherAdapter",
                               [](AdRotorDelegate* d, AdRotorView* v, std::shared_ptr<AdRotorConfig> c,
                                  std::shared_ptr<AdRotorAdNetworkConfig> n) -> std::shared_ptr<AdRotorAdNetworkAdapter> {
                                 return std::make_shared<OtherAdapter>(d, v, std::move(c), std::move(n));
                               }};
  }
  using AdRotorAdNetworkAdapter::AdRotorAdNetworkAdapter;
  ~OtherAdapter() override { *alive_ = false; }
  void getAd() override {
    std::weak_ptr<bool> alive = alive_;
    RunLoop::main().post([this, alive] {
      if (alive.expired() || !*alive.lock() || !adRotorView()) return;
      setAdNetworkView(std::make_shared<platform::ui::View>(platform::ui::makeRect(0, 0, 320, 50)));
      adRotorView()->adapterDidReceiveAdView(this, adNetworkView());
    });
  }
  void stopBeingDelegate() override {}

 private:
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

class Delegate : public AdRotorDelegate {
 public:
  std::string adRotorApplicationKey() override { return "app-key-1"; }
  platform::ui::ViewController* viewControllerForPresentingModalView() override { return nullptr; }
  void adRotorDidReceiveAd(AdRotorView* v) override { ads.push_back(v->mostRecentNetworkName().value_or("")); }
  void adRotorDidReceiveConfig(AdRotorView*) override { ++configs; }
  std::vector<std::string> ads;
  int configs = 0;
};

class LumenMediationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto& settings = platform::Settings::shared();
    settings.set(LMController::kServerURLSetting, "http://127.0.0.1:9/AdBridgeServer");
    for (const auto& [k, v] : peer.settings(host.baseURL())) settings.set(k, v);
    settings.set(AdRotorView::kRollOverHostSetting, "rollover.test");
    Reachability::setProbe([](const Reachability::Target&) -> std::optional<uint32_t> {
      return Reachability::kFlagReachable;
    });
    AdRotorConfigStore::resetStore();
    AdRotorAdapterLumen::resetForTesting();
    auto& registry = AdRotorAdNetworkRegistry::sharedRegistry();
    AdRotorAdapterLumen::load(registry);
    registry.registerClass(OtherAdapter::adapterClass());
    AdRotorSetLogLevel(AdRotorLogLevelDebug);
    AdRotorSetLogSink([this](const std::string& line) { log.push_back(line); });
    // The banner's page runs its statements at once (no display script is installed).
    LMAdViewInternal::setPageFactory(
        [](LMAdViewInternal&, platform::web::WebView& v) { return std::make_unique<LMPlainAdPage>(v); });
  }
  void TearDown() override {
    view.reset();
    LMAdViewInternal::setPageFactory(nullptr);
    AdRotorSetLogSink(nullptr);
    AdRotorSetLogLevel(40);
    auto& registry = AdRotorAdNetworkRegistry::sharedRegistry();
    for (int type : {OtherAdapter::kType, AdRotorAdapterLumen::networkType()}) registry.unregisterNetworkType(type);
    Reachability::setProbe(nullptr);
    AdRotorConfigStore::resetStore();
    LMController::resetForTesting();
    AdRotorAdapterLumen::resetForTesting();
    auto& settings = platform::Settings::shared();
    for (const auto& [k, v] : peer.settings(host.baseURL())) settings.unset(k);
    settings.unset(AdRotorView::kRollOverHostSetting);
  }
  void advance(double seconds) {
    sandbox.clock().advanceTo(sandbox.clock().monotonicSeconds() + seconds);
    RunLoop::main().runOnce();
  }
  size_t logged(const std::string& text) const {
    return std::count_if(log.begin(), log.end(), [&](const std::string& l) { return l.find(text) != std::string::npos; });
  }
  LMAdSlot* bannerSlot() { return LMController::sharedController().adManager()->slotForName("lmBanner"); }
  // The banner shows an ad as the engine would: its page loaded, its content
  // reported loaded (the slot's readiness), then drawn on screen.
  LMAdViewInternal& showBanner(int64_t dlTime) {
    auto banner = LMController::sharedController().viewForSlotNamed("lmBanner");
    EXPECT_NE(nullptr, banner);
    LMAdViewInternal& c = *banner->controller();
    bannerSlot()->setNextAdDlTime(dlTime);
    c.page().loadJavascriptStringExecuteBaseURL("function adViewDisplayed() {}", "", "file:///");
    c.adContentDidLoad();
    c.adDisplayed();
    return c;
  }
  // Starts the view on a configuration that puts Lumen first (the other
  // network only by roll-over) and shows the first Lumen banner.
  LMAdViewInternal& startWithLumenFirst() {
    peer.setConfigBody(R"({"extra": {"refresh_interval": 0, "transition": 0}, "rations": [
      {"type": 7, "nid": "lumen-1", "nname": "lumen", "weight": 100, "priority": 1, "key": "lumen-app-1"},
      {"type": 1, "nid": "other-1", "nname": "other", "weight": 0, "priority": 2, "key": "k"}]})");
    view = std::make_shared<AdRotorView>(&delegate);
    view->setTestDarts({0, 0, 0, 0});
    view->startGetConfig();
    EXPECT_TRUE(platform::testutil::waitUntil([&] { return delegate.configs == 1; }));
    RunLoop::main().runOnce();
    EXPECT_TRUE(AdRotorAdapterLumen::engineStarted());
    // The first Lumen banner comes with the banner slot's readiness, 2 s after the request.
    advance(2);
    LMAdViewInternal& banner = showBanner(1700000000100);
    EXPECT_TRUE(platform::testutil::waitUntil([&] { return delegate.ads.size() == 1; }));
    EXPECT_EQ("lumen", delegate.ads.back());
    return banner;
  }

  platform::testutil::Sandbox sandbox;
  peers::RotorPeer peer;
  peers::PeerHost host{peer};
  Delegate delegate;
  std::shared_ptr<AdRotorView> view;
  std::vector<std::string> log;
};

TEST_F(LumenMediationTest, FiveSecondsBetweenLumenBannersOrTheViewRollsOver) {
  startWithLumenFirst();
  ASSERT_FALSE(HasFailure());

  // 5 s after the request, 3 s after the banner: Lumen refuses, the other network shows.
  bannerSlot()->setNextAdDlTime(1700000000123);
  advance(3);
  log.clear();
  view->requestFreshAd();
  ASSERT_TRUE(platform::testutil::waitUntil([&] { return delegate.ads.size() == 2; }));
  EXPECT_EQ("other", delegate.ads.back());
  EXPECT_EQ(1u, logged("Failing Lumen ad request because Lumen's minimum refresh interval of 5.000000 has not "
                       "elapsed since the previous banner display."));

  // Past 5 s since both, with the next banner downloaded: Lumen's banner refreshes.
  advance(5.1);
  log.clear();
  view->requestFreshAd();
  ASSERT_TRUE(platform::testutil::waitUntil([&] { return delegate.ads.size() == 3; }));
  EXPECT_EQ("lumen", delegate.ads.back());
  EXPECT_EQ(1u, logged("Lumen received banner ad."));
  EXPECT_EQ(0u, logged("minimum refresh interval"));
}

TEST_F(LumenMediationTest, TheBannerCountsAClickWhenItOpensItsPageNotWhenTouched) {
  LMAdViewInternal& banner = startWithLumenFirst();
  ASSERT_FALSE(HasFailure());
  ASSERT_TRUE(platform::testutil::waitUntil([&] { return peer.requests("/exmet.php").size() == 1; }));
  // Touches of the banner that open nothing are no click.
  for (int i = 0; i < 3; ++i) view->pointInside({10, 10}, nullptr);
  EXPECT_EQ(0u, logged("/exclick.php"));
  // Its page opens the landing page, in the browser or another application: one click.
  platform::ui::UrlOpenRecorder opened;
  banner.requestPage("http://127.0.0.1:9/landing");
  banner.requestPage("mailto:lanes@example.invalid");
  ASSERT_TRUE(platform::testutil::waitUntil([&] { return peer.requests("/exclick.php").size() == 1; }));
  const auto click = peer.requests("/exclick.php")[0];
  EXPECT_EQ("", click.problem);
  EXPECT_EQ("lumen-1", click.params.at("nid"));
  EXPECT_EQ("7", click.params.at("type"));
  EXPECT_EQ(1u, logged("/exclick.php"));
  EXPECT_EQ(1u, logged("/exmet.php"));
}

}  // namespace
