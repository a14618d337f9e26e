// House ads against the fake mediation server: the leaderboard placement
// fetches one, draws it above its cover, and a tap pings the click address and
// opens the in-app browser.
#include <gtest/gtest.h>

#include "platform/ui/animation.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ads/rotor/AdRotorAdapterCustom.h"
#include "ads/rotor/AdRotorConfigStore.h"
#include "ads/rotor/AdRotorError.h"
#include "ads/rotor/AdRotorView.h"
#include "ads/rotor/Reachability.h"
#include "ads/rotor/rgAdRotorView.h"
#include "ads/rotor/tests/support/game_screen.h"
#include "bundle/bundle_paths.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/settings.h"
#include "platform/image/image.h"
#include "platform/net/url_loader.h"
#include "platform/runloop/run_loop.h"
#include "platform/testing/wait.h"
#include "platform/ui/application.h"
#include "platform/ui/controls/compositor.h"
#include "platform/ui/url_opener.h"
#include "tests/peers/peer_host.h"
#include "tests/peers/rotor_peer.h"

namespace {

using peers::RotorPeer;
using platform::RunLoop;
using platform::ui::makeRect;

// Every test starts from a fresh main run loop, config store and application, with settings
// pointed at the local peer host, reachability forced on, the custom adapter loaded and debug
// logging captured. The single type-9 ration with weight 100 makes the house ad the only network.
// TearDown reverses each step and puts the level back to 40.
class HouseAdTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RunLoop::resetMainForTesting();
    AdRotorConfigStore::resetStore();
    platform::ui::Application::shared().resetForTesting();
    platform::Bundle::setMainResourceDir(bundle::kBuiltResourceDir);
    auto& settings = platform::Settings::shared();
    // The same key/value pairs are unset in TearDown, so the settings end as they began.
    for (const auto& [k, v] : peer.settings(host.baseURL())) settings.set(k, v);
    // Every reachability probe answers reachable, so fetching never waits on a real network check.
    Reachability::setProbe([](const Reachability::Target&) { return std::optional<uint32_t>(Reachability::kFlagReachable); });
    AdRotorAdapterCustom::load(AdRotorAdNetworkRegistry::sharedRegistry());
    AdRotorSetLogLevel(AdRotorLogLevelDebug);
    AdRotorSetLogSink([this](const std::string& line) { log.push_back(line); });
    // location_on 0 is why the house request later carries no location parameter.
    peer.setConfigBody(R"({"extra": {"refresh_interval": 0, "location_on": 0, "transition": 0},
      "rations": [{"type": 9, "nid": "house-1", "nname": "custom", "weight": 100, "priority": 1}]})");

    // The game screen is made only after the settings, probe and config body are in place.
    game.emplace();
  }
  void TearDown() override {
    // The placement is released before the game screen that hosts it, then the shared store is
    // cleared.
    ad.reset();
    game.reset();
    AdRotorConfigStore::resetStore();
    AdRotorAdapterCustom::setScreenScaleForTesting(std::nullopt);
    Reachability::setProbe(nullptr);
    auto& settings = platform::Settings::shared();
    for (const auto& [k, v] : peer.settings(host.baseURL())) settings.unset(k);
    AdRotorSetLogSink(nullptr);
    AdRotorSetLogLevel(40);
    platform::ui::Application::shared().resetForTesting();
  }

  // Spins the main run loop until done holds or the limit passes, and returns whether done was
  // reached, so ASSERTs can stop a test that times out.
  static bool waitFor(const std::function<bool()>& done) { return RunLoop::main().runUntil(done, 10); }
  bool logged(const std::string& text) const {
    return std::any_of(log.begin(), log.end(), [&](const std::string& l) { return l.find(text) != std::string::npos; });
  }
  // Counts the requests the peer received on a path. The counts accumulate across a test, so loops
  // compare against a value taken before acting.
  size_t requests(const std::string& path) const { return peer.requests(path).size(); }

  // The leaderboard placement as the game makes it.
  void showPlacement() { ad = game->showLeaderboardAd("app-key-1"); }
  AdRotorAdapterCustom* adapter() const { return rotor_testing::currentAdapter<AdRotorAdapterCustom>(ad); }
  // Both conditions are needed: the view may be added before the banner has an ad, and the
  // reverse.
  bool adShown() const { return ad->viewAdded() && ad->bannerAd()->adExists(); }

  RotorPeer peer;
  peers::PeerHost host{peer};
  std::vector<std::string> log;
  std::optional<rotor_testing::GameScreen> game;
  std::shared_ptr<rgAdRotorView> ad;
};

// One request each to /custom.php and the banner image. The banner is the top subview over a cover
// that ends at the screen bottom. A tap pings /house/click once and presents the browser with a
// cross dissolve. Closing clears the modal at once but the controller only after the dissolve.
TEST_F(HouseAdTest, FetchedDrawnAboveTheCoverAndATapPingsAndOpensTheBrowser) {
  showPlacement();
  ASSERT_TRUE(waitFor([&] { return adShown(); }));
  auto* house = adapter();
  ASSERT_NE(nullptr, house);

  // The request carried exactly what the server asks for.
  ASSERT_EQ(1u, requests("/custom.php"));
  const auto request = peer.requests("/custom.php")[0];
  EXPECT_EQ("", request.problem);
  EXPECT_EQ("app-key-1", request.params.at("appid"));
  EXPECT_EQ("house-1", request.params.at("nid"));
  EXPECT_EQ(0u, request.params.count("location"));
  EXPECT_EQ(1u, requests("/house/banner.png"));
  // House ads count their own clicks: no mediation metrics.
  EXPECT_EQ(0u, requests("/exmet.php"));

  // The cover on the bottom edge, the banner in front of it.
  const auto* cover = ad->theCover();
  // Frames are in a 320x480 window, so the cover's bottom edge must sit at 480. The banner spans y
  // 410 to 460.
  EXPECT_EQ(480.0f, cover->frame().origin.y + cover->frame().size.height);
  EXPECT_EQ(makeRect(0, 410, 320, 50), ad->bannerAd()->frame());
  const auto& subs = ad->subviews();
  ASSERT_FALSE(subs.empty());
  EXPECT_EQ(ad->bannerAd(), subs.back());
  EXPECT_FALSE(cover->isHidden());

  // Drawn: the banner's colour where the banner is, the cover's caption below, the screen above.
  auto pixels = platform::ui::renderViewTree(*game->window, 320, 480);
  ASSERT_TRUE(pixels);
  // RGBA bytes in rows of 320: the pixel (160, 435) starts at (435 * 320 + 160) * 4 = 557440.
  auto at = [&](int x, int y) { return &(*pixels)[(static_cast<size_t>(y) * 320 + x) * 4]; };
  EXPECT_EQ(RotorPeer::kBannerRGB[0], at(160, 435)[0]);
  EXPECT_EQ(RotorPeer::kBannerRGB[1], at(160, 435)[1]);
  EXPECT_EQ(RotorPeer::kBannerRGB[2], at(160, 435)[2]);
  EXPECT_EQ(128, at(160, 200)[1]);  // the game's screen shows through the host view

  // A touch outside the banner and the cover reaches the screen below.
  EXPECT_EQ(game->screen.get(), game->window->hitTest({160, 200}, nullptr));

  // A tap on the banner: one click ping, the browser over the window with the landing page.
  auto& app = platform::ui::Application::shared();
  // The application is launched so the touches below are delivered through it.
  app.launch(std::make_unique<platform::ui::ApplicationDelegate>());
  // Began at time 1 and ended at 1.1 at the same point, which makes a tap on the banner.
  app.sendTouch(1, platform::ui::TouchPhase::began, {160, 435}, 1);
  app.sendTouch(1, platform::ui::TouchPhase::ended, {160, 435}, 1.1);
  ASSERT_TRUE(house->webBrowserController());
  auto browser = house->webBrowserController();
  EXPECT_EQ(browser.get(), game->controller->modalViewController());
  EXPECT_EQ(AdRotorModalTransitionStyleCrossDissolve, browser->modalTransitionStyle());
  EXPECT_TRUE(platform::ui::isAnimating(browser->view())) << "it dissolves in";
  EXPECT_TRUE(ad->bannerAd()->showingModalView());
  // The click ping is asynchronous, and the page source is only complete once loading has stopped.
  ASSERT_TRUE(waitFor([&] {
    return requests("/house/click") == 1 && !browser->webView()->isLoading() &&
           browser->webView()->documentSource().find("Bowl a perfect game") != std::string::npos;
  }));
  EXPECT_EQ("", peer.requests("/house/click")[0].problem);
  // After the load, reload is on and stop is off, the toolbar's loaded state.
  EXPECT_TRUE(browser->reloadButton()->isEnabled());
  EXPECT_FALSE(browser->stopButton()->isEnabled());
  EXPECT_TRUE(browser->linkOutButton()->isEnabled());

  // Closing gives the screen back and lets the banner refresh again.
  browser->close();
  EXPECT_EQ(nullptr, game->controller->modalViewController());
  EXPECT_TRUE(waitFor([&] { return !house->webBrowserController(); })) << "once it has dissolved out";
  EXPECT_FALSE(ad->bannerAd()->showingModalView());
}

// After switching to upsell, the cover shows is_cover.png and still ends at 480. bringAdToFront
// puts the banner back on top.
TEST_F(HouseAdTest, UpsellSwitchAndHidingKeepTheCoverOnTheBottomEdge) {
  showPlacement();
  ASSERT_TRUE(waitFor([&] { return adShown(); }));
  ad->switchToUpsell();
  ASSERT_NE(std::string::npos, ad->theCover()->imageSource().find("is_cover.png"));
  EXPECT_EQ(480.0f, ad->theCover()->frame().origin.y + ad->theCover()->frame().size.height);
  ad->bringAdToFront();
  EXPECT_EQ(ad->bannerAd(), ad->subviews().back());

  // Hiding the ad also makes the banner ignore its auto-refresh timer. The pixel under the banner
  // is the screen's green 128.
  ad->hideAd();
  EXPECT_TRUE(ad->bannerAd()->isHidden());
  EXPECT_TRUE(ad->bannerAd()->isIgnoringAutoRefreshTimer());
  auto pixels = platform::ui::renderViewTree(*game->window, 320, 480);
  ASSERT_TRUE(pixels);
  EXPECT_EQ(128, (*pixels)[(static_cast<size_t>(435) * 320 + 160) * 4 + 1]);  // the screen, not the ad
}

// Each case swaps the house reply and reloads the placement, then taps. Only http, tel and mailto
// addresses are opened, and each only for launch types 1 or 2. javascript and file addresses are
// refused and launch type 3 is unsupported. No case opens the in-app browser. An empty logLine
// only asks that something was logged.
TEST_F(HouseAdTest, TapsOpenOnlyWebMailAndCallAddresses) {
  struct Case {
    const char* redirect;
    int launchType;
    std::vector<std::string> opened;
    bool browser;
    const char* logLine;
  };
  const Case cases[] = {
      {"http://127.0.0.1:1/page", 1, {"http://127.0.0.1:1/page"}, false, "Opening URL 'http://127.0.0.1:1/page'"},
      {"tel:+15550100", 1, {"tel:+15550100"}, false, "Opening URL"},
      {"mailto:lanes@example.invalid", 2, {"mailto:lanes@example.invalid"}, false, ""},
      {"javascript:alert(1)", 1, {}, false, "Cannot open URL 'javascript:alert(1)'"},
      {"file:///etc/passwd", 2, {}, false, "Cannot open URL 'file:///etc/passwd'"},
      {"http://127.0.0.1:1/page", 3, {}, false, "Custom ad: Unsupported launch type 3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.redirect + std::string(" ") + std::to_string(c.launchType));
    // Clearing the store and the placement makes the next showPlacement fetch config and house ad
    // again, with the new body.
    AdRotorConfigStore::resetStore();
    log.clear();
    peer.setHouseAdBody(std::string(R"({"redirect_url": ")") + c.redirect + R"(", "metrics_url": "{base}/house/click?ad=x",
      "ad_type": 1, "launch_type": )" + std::to_string(c.launchType) +
                        R"(, "webview_animation_type": 0, "img_url": "{base}/house/banner.png"})");
    ad.reset();
    showPlacement();
    ASSERT_TRUE(waitFor([&] { return adShown(); }));
    const size_t clicks = requests("/house/click");
    platform::ui::UrlOpenRecorder opened;
    // Fires the tap button's TouchUpInside directly rather than sending touches through the
    // application.
    adapter()->adView()->tapButton()->sendActionsForControlEvents(platform::ui::kControlEventTouchUpInside);
    EXPECT_TRUE(waitFor([&] { return requests("/house/click") == clicks + 1; }));  // every tap pings
    EXPECT_EQ(c.opened, opened.opened);
    EXPECT_EQ(c.browser, static_cast<bool>(adapter()->webBrowserController()));
    EXPECT_TRUE(logged(c.logLine));
  }
}

// Each bad reply must end in didFail with its message logged and no view added. A 500 page is
// parsed like any reply. An img_url that points at HTML fails image decoding. A missing img_url
// fails as a fetch error.
TEST_F(HouseAdTest, FailuresReachTheMediationViewWithTheirCodes) {
  struct Case {
    const char* body;
    int status;
    const char* expected;
  };
  const Case cases[] = {
      {R"([1, 2])", 200, "Expected top-level dictionary in custom ad data"},
      {"not json", 200, "Error parsing custom ad JSON from server"},
      {"{}", 500, "Error parsing custom ad JSON from server"},  // the error page is read as the reply
      {R"({"ad_type": 1, "launch_type": 1, "webview_animation_type": 0, "img_url": "{base}/house/landing.html"})", 200,
       "Cannot initialize custom ad image from data"},
      {R"({"ad_type": 1, "launch_type": 1, "webview_animation_type": 0})", 200,
       "Error connecting to custom ad server to fetch image"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    AdRotorConfigStore::resetStore();
    log.clear();
    peer.setHouseAdBody(c.body);
    peer.setHouseAdStatus(c.status);
    ad.reset();
    showPlacement();
    ASSERT_TRUE(waitFor([&] { return ad->didFail(); }));
    EXPECT_TRUE(logged(c.expected));
    EXPECT_FALSE(ad->viewAdded());
  }
}

// At screen scale 2, a non-empty img_url_640x100 is fetched and shown at scale 2 with a
// 640-pixel-wide image. An empty one falls back to img_url at scale 1.
TEST_F(HouseAdTest, DoubleResolutionBannerFallsBackToTheSingleOne) {
  AdRotorAdapterCustom::setScreenScaleForTesting(2.0f);
  for (const char* large : {"{base}/house/banner640.png", ""}) {
    AdRotorConfigStore::resetStore();
    peer.setHouseAdBody(std::string(R"({"ad_type": 1, "launch_type": 2, "webview_animation_type": 3,
      "img_url": "{base}/house/banner.png", "img_url_640x100": ")") + large + "\"}");
    ad.reset();
    // Counts are taken before showing because earlier loop iterations already fetched from these
    // paths.
    const size_t small = requests("/house/banner.png"), big = requests("/house/banner640.png");
    showPlacement();
    ASSERT_TRUE(waitFor([&] { return adShown(); }));
    auto* view = adapter()->adView().get();
    if (*large) {
      EXPECT_EQ(big + 1, requests("/house/banner640.png"));
      EXPECT_EQ(2.0f, view->imageScale());
      EXPECT_EQ(640, view->image()->width);
    } else {
      EXPECT_EQ(small + 1, requests("/house/banner.png"));
      EXPECT_EQ(1.0f, view->imageScale());
    }
  }
}

// getAd is called again while the first request is in flight. Waiting for every load to finish
// ensures a stray second request would have been counted before the single /custom.php request is
// checked.
TEST_F(HouseAdTest, SecondRequestWhileOneRunsStartsNothing) {
  showPlacement();
  ASSERT_TRUE(waitFor([&] { return adapter() && adapter()->isRequesting(); }));
  adapter()->getAd();
  ASSERT_TRUE(waitFor([&] { return adShown(); }));
  // Whatever the second request started has ended.
  ASSERT_TRUE(platform::testutil::settle([] { return platform::net::URLConnection::loadsInProgress() == 0; }));
  EXPECT_EQ(1u, requests("/custom.php"));
}

}  // namespace
