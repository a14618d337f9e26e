// The mediation's Lumen adapter against a started engine (its update request
// goes to a closed local port): one start per process, the first banner on the
// engine's readiness or a time-out, and the minimum interval between banners.
#include "ads/lumen/adapter/AdRotorAdapterLumen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "ads/lumen/controller/LMController.h"
#include "ads/lumen/manager/LMAdManager.h"
#include "ads/lumen/views/LMAdView.h"
#include "ads/lumen/views/LMAdViewHost.h"
#include "ads/lumen/views/LMAdViewInternal.h"
#include "ads/rotor/AdRotorConfigStore.h"
#include "ads/rotor/AdRotorError.h"
#include "ads/rotor/AdRotorView.h"
#include "platform/foundation/settings.h"
#include "platform/runloop/run_loop.h"
#include "platform/testing/sandbox.h"

namespace {

class ModalDelegate : public AdRotorDelegate {
 public:
  std::string adRotorApplicationKey() override { return "k"; }
  platform::ui::ViewController* viewControllerForPresentingModalView() override { return nullptr; }
  void adRotorWillPresentFullScreenModal() override { calls.push_back("will"); }
  void adRotorDidDismissFullScreenModal() override { calls.push_back("did"); }
  std::vector<std::string> calls;
};

class LumenAdapterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::Settings::shared().set(LMController::kServerURLSetting, "http://127.0.0.1:9/AdBridgeServer");
    AdRotorConfigStore::resetStore();
    AdRotorAdapterLumen::resetForTesting();
    AdRotorSetLogLevel(AdRotorLogLevelDebug);
    AdRotorSetLogSink([this](const std::string& line) { log.push_back(line); });
    AdRotorAdapterLumen::load(registry);
    view = std::make_shared<AdRotorView>(&delegate);
    // The banner's page runs its statements at once (no display script is installed).
    LMAdViewInternal::setPageFactory(
        [](LMAdViewInternal&, platform::web::WebView& v) { return std::make_unique<LMPlainAdPage>(v); });
  }
  void TearDown() override {
    view.reset();
    LMAdViewInternal::setPageFactory(nullptr);
    AdRotorSetLogSink(nullptr);
    AdRotorSetLogLevel(40);
    LMController::resetForTesting();
    AdRotorAdapterLumen::resetForTesting();
  }

  std::shared_ptr<AdRotorAdapterLumen> adapter(const char* key = "lumen-app-1") {
    platform::Dictionary ration{{"type", platform::Value(7)}, {"nid", platform::Value("lm-1")},
                                {"nname", platform::Value("lumen")}, {"weight", platform::Value(100)},
                                {"priority", platform::Value(1)}};
    if (key) ration.set("key", platform::Value(key));
    auto network = AdRotorAdNetworkConfig::initWithDictionaryAdNetworkRegistryError(ration, registry, nullptr);
    return std::make_shared<AdRotorAdapterLumen>(&delegate, view.get(), nullptr, network);
  }
  // Each adapter callback reaches the view, which (the adapter not being its
  // current one) logs it as stale: one line per callback.
  size_t count(const std::string& text) const {
    return std::count_if(log.begin(), log.end(), [&](const std::string& l) { return l.find(text) != std::string::npos; });
  }
  size_t received() const { return count("Received didReceiveAdView"); }
  size_t failed() const { return count("Received didFailAd"); }
  void advance(double seconds) {
    sandbox.clock().advanceTo(sandbox.clock().monotonicSeconds() + seconds);
    platform::RunLoop::main().runOnce();
  }
  LMAdSlot* bannerSlot() { return LMController::sharedController().adManager()->slotForName("lmBanner"); }
  LMAdViewInternal& banner() { return *LMController::sharedController().viewForSlotNamed("lmBanner")->controller(); }
  // The banner shows an ad as the engine would: its page loaded, its content
  // reported loaded (the slot's readiness), then drawn on screen.
  LMAdViewInternal& showBanner(int64_t dlTime) {
    LMAdViewInternal& c = banner();
    bannerSlot()->setNextAdDlTime(dlTime);
    c.page().loadJavascriptStringExecuteBaseURL("function adViewDisplayed() {}", "", "file:///");
    c.adContentDidLoad();
    c.adDisplayed();
    return c;
  }

  platform::testutil::Sandbox sandbox;
  AdRotorAdNetworkRegistry registry;
  ModalDelegate delegate;
  std::shared_ptr<AdRotorView> view;
  std::vector<std::string> log;
};

TEST_F(LumenAdapterTest, RegistersAsTypeSevenAndStartsTheEngineOnce) {
  ASSERT_NE(nullptr, registry.adapterClassFor(7));
  EXPECT_EQ("AdRotorAdapterLumen", registry.adapterClassFor(7)->theClass().name);
  auto first = adapter();
  ASSERT_TRUE(AdRotorAdapterLumen::engineStarted());
  auto& controller = LMController::sharedController();
  EXPECT_TRUE(controller.hasStartedUp());
  EXPECT_EQ("lumen-app-1", controller.applicationID().value_or(""));
  ASSERT_NE(nullptr, controller.adManager()->slotForName("lmFullScreen"));
  EXPECT_EQ(2, controller.adManager()->slotForName("lmFullScreen")->slotDescription().size());
  // A second adapter does not start it again (a second start would raise).
  auto second = adapter("other-key");
  EXPECT_EQ("lumen-app-1", controller.applicationID().value_or(""));
  // A process whose flag was lost meets the started engine: swallowed.
  AdRotorAdapterLumen::resetForTesting();
  auto third = adapter();
  EXPECT_TRUE(AdRotorAdapterLumen::engineStarted());
}

TEST_F(LumenAdapterTest, FirstBannerComesWithTheBannerSlotsReadiness) {
  auto a = adapter();
  a->getAd();
  EXPECT_EQ(0u, received() + failed());
  ASSERT_NE(nullptr, a->adNetworkView());
  EXPECT_EQ(a->outerContainer(), a->adNetworkView().get());
  EXPECT_EQ(platform::ui::makeRect(0, 0, 320, 50), a->innerContainer()->frame());
  ASSERT_EQ(1u, a->innerContainer()->subviews().size());
  EXPECT_NE(nullptr, dynamic_cast<LMAdView*>(a->innerContainer()->subviews()[0].get()));

  a->lumenAdReadyForSlotNamed("lmFullScreen");
  EXPECT_EQ(0u, received());
  showBanner(1700000000100);
  EXPECT_EQ(1u, received());
  EXPECT_EQ(1u, count("Lumen received banner ad."));
  EXPECT_GT(AdRotorAdapterLumen::lastBannerDisplayTime(), 0.0);
  // Once a banner was shown readiness reports no longer count, not even as
  // the time of a display: a request 5.5 s after the banner is served.
  advance(4);
  a->lumenAdReadyForSlotNamed("lmBanner");
  auto b = adapter();
  b->lumenAdReadyForSlotNamed("lmBanner");
  EXPECT_EQ(1u, received());
  advance(1.5);
  bannerSlot()->setNextAdDlTime(1700000000123);
  b->getAd();
  EXPECT_EQ(2u, received());
  // The whole time-out passes: nothing more (the request has ended).
  advance(AdRotorAdapterLumen::kFirstRequestTimeout + 1);
  EXPECT_EQ(0u, failed());
}

TEST_F(LumenAdapterTest, FirstRequestFailsAfterItsTimeOutAndOnlyOnce) {
  auto a = adapter();
  a->getAd();
  advance(19.9);  // the first request waits 20 s
  EXPECT_EQ(0u, failed());
  advance(0.2);
  EXPECT_EQ(1u, failed());
  // A late readiness report makes no second callback.
  a->lumenAdReadyForSlotNamed("lmBanner");
  EXPECT_EQ(0u, received());
  // A request ended by stopBeingDelegate is not failed later either.
  AdRotorAdapterLumen::resetForTesting();
  auto b = adapter();
  b->getAd();
  b->stopBeingDelegate();
  advance(AdRotorAdapterLumen::kFirstRequestTimeout + 1);
  EXPECT_EQ(1u, failed());
}

TEST_F(LumenAdapterTest, MinimumIntervalBetweenBanners) {
  auto first = adapter();
  first->getAd();
  showBanner(1700000000100);
  ASSERT_EQ(1u, received());
  struct Case {
    double after;
    bool downloaded;
    const char* line;
    bool receives;
  };
  const Case cases[] = {
      {4.9, true, "minimum refresh interval of 5.000000 has not elapsed", false},
      {5.1, false, "the next banner ad has not yet been downloaded", false},
      {5.1, true, "Lumen received banner ad.", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    advance(c.after);
    bannerSlot()->setNextAdDlTime(c.downloaded ? 1700000000123 : 0);
    log.clear();
    auto a = adapter();
    a->getAd();
    EXPECT_EQ(1u, count(c.line));
    EXPECT_EQ(c.receives ? 1u : 0u, received());
    EXPECT_EQ(c.receives ? 0u : 1u, failed());
  }
}

TEST_F(LumenAdapterTest, ARefreshTheBannerRefusesIsNoNewBanner) {
  auto first = adapter();
  first->getAd();
  showBanner(1700000000100);
  ASSERT_EQ(1u, received());
  const double shown = AdRotorAdapterLumen::lastBannerDisplayTime();
  struct Case {
    const char* why;
    std::function<void()> make;
  };
  const Case cases[] = {
      {"its page expanded it", [&] { banner().expand(); }},
      {"its next ad is on its way in", [&] { ASSERT_TRUE(banner().refresh()); }},
  };
  int64_t dlTime = 1700000000200;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    LMAdViewInternal& b = showBanner(++dlTime);
    advance(5.5);
    bannerSlot()->setNextAdDlTime(++dlTime);
    c.make();
    bannerSlot()->setNextAdDlTime(++dlTime);
    log.clear();
    auto a = adapter();
    a->getAd();
    EXPECT_EQ(0u, received());
    EXPECT_EQ(1u, failed());
    EXPECT_EQ(1u, count("the banner did not start showing its next ad"));
    EXPECT_EQ(shown, AdRotorAdapterLumen::lastBannerDisplayTime());
    b.dismissAnimated(false);
    b.adContentDidLoad();
  }
}

TEST_F(LumenAdapterTest, ABannerReadyAfterTheFirstRequestGaveUpGoesToTheNextRequestAtOnce) {
  auto a = adapter();
  a->getAd();
  advance(AdRotorAdapterLumen::kFirstRequestTimeout + 1);
  ASSERT_EQ(1u, failed());
  // Ready late: no banner went to the mediation, so none counts as shown.
  showBanner(1700000000100);
  EXPECT_EQ(0u, received());
  EXPECT_EQ(0.0, AdRotorAdapterLumen::lastBannerDisplayTime());
  // The next request gets it at once.
  advance(1);
  auto b = adapter();
  b->getAd();
  EXPECT_EQ(1u, received());
  EXPECT_GT(AdRotorAdapterLumen::lastBannerDisplayTime(), 0.0);
}

TEST_F(LumenAdapterTest, AnAdapterGoingAwayLeavesTheBannerToTheNewerOne) {
  auto older = adapter();
  older->getAd();
  auto newer = adapter();
  newer->getAd();
  LMAdViewInternal& b = banner();
  ASSERT_EQ(newer.get(), b.delegate());
  older.reset();
  EXPECT_EQ(newer.get(), b.delegate());
  // The newer adapter still hears the banner take the screen and give it back.
  b.fullScreenAdWindowWillOpen();
  EXPECT_TRUE(view->showingModalView());
  b.fullScreenAdWindowWillClose();
  EXPECT_FALSE(view->showingModalView());
  newer.reset();
  EXPECT_EQ(nullptr, b.delegate());
}

TEST_F(LumenAdapterTest, UnusableKeyFailsTheRequestAndTheNextAdapterRetries) {
  auto a = adapter(nullptr);  // no key: the engine refuses the application id
  EXPECT_FALSE(AdRotorAdapterLumen::engineStarted());
  EXPECT_EQ(1u, count("Lumen could not start: Invalid appID provided to [LMAdEngine startupWithAppID:]"));
  a->getAd();
  EXPECT_EQ(1u, failed());
  auto b = adapter();
  EXPECT_TRUE(AdRotorAdapterLumen::engineStarted());
}

TEST_F(LumenAdapterTest, FullScreenPhasesReachTheApplication) {
  auto a = adapter();
  a->lumenFullScreenDisplayWillOpen();
  EXPECT_TRUE(view->showingModalView());
  a->lumenFullScreenDisplayWillClose();
  EXPECT_FALSE(view->showingModalView());
  EXPECT_EQ((std::vector<std::string>{"will", "did"}), delegate.calls);
}

}  // namespace
