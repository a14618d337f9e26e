// The banner view from download to display to refresh, expansion into the
// full-screen window, the full-screen ad with its loading box, Menu and Skip,
// the window's watchdog, and the routing of the ad's links. The display script
// is a fixture of our own that records each call the views make into it; the
// page's reports (content loaded, menu buttons) are made as its bridge would.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>

#include "ads/lumen/core/LMBase64.h"
#include "ads/lumen/core/LMUtil.h"
#include "ads/lumen/views/LMAdView.h"
#include "ads/lumen/views/LMAdViewHost.h"
#include "ads/lumen/views/LMAudioCommandHandler.h"
#include "ads/lumen/views/LMAudioEngine.h"
#include "ads/lumen/views/LMBridgedAdPage.h"
#include "ads/lumen/views/LMFullScreenAdController.h"
#include "ads/lumen/views/LMFullScreenAdWindow.h"
#include "ads/lumen/views/LMMessageBox.h"
#include "ads/lumen/views/tests/display_fixture.h"
#include "ads/lumen/views/tests/raised.h"
#include "platform/audio/sound_file.h"
#include "platform/foundation/device.h"
#include "platform/foundation/error.h"
#include "platform/foundation/notification_center.h"
#include "platform/input/accelerometer.h"
#include "platform/runloop/run_loop.h"
#include "platform/testing/sandbox.h"
#include "platform/testing/wait.h"
#include "platform/ui/animation.h"
#include "platform/ui/application.h"
#include "platform/ui/controls/compositor.h"
#include "platform/ui/url_opener.h"
#include "platform/ui/window.h"
#include "platform/web/drawing/drawn_web_view.h"
#include "tests/peers/http_peer.h"
#include "tests/peers/refused_port.h"

namespace lumen_views_test {

using platform::RunLoop;
using platform::ui::makeRect;

using lumen_testing::RecordingDelegate;
using lumen_testing::DisplayHost;

class AdViewsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::ui::Application::shared().resetForTesting();
    const auto script = sandbox.root() / "display.js";
    std::ofstream(script) << lumen_testing::kRecordingDisplayScript;
    host = std::make_unique<DisplayHost>(script);
    LMAdViewHost::setSharedForTesting(host.get());
    // The view's own logic, with statements run at once in the web view (the
    // command bridge is the page in BannerPageRunsThroughTheCommandBridge).
    LMAdViewInternal::setPageFactory(
        [](LMAdViewInternal&, platform::web::WebView& view) { return std::make_unique<LMPlainAdPage>(view); });
    appWindow = std::make_shared<platform::ui::Window>(platform::ui::Screen::bounds());
    appWindow->makeKeyAndVisible();
    screen = std::make_shared<platform::ui::View>(platform::ui::Screen::bounds());
    appWindow->addSubview(screen);
  }
  void TearDown() override {
    host.reset();
    LMAdViewHost::setSharedForTesting(nullptr);
    LMAdViewInternal::setPageFactory(nullptr);
    LMAdViewInternal::setSystemVersionForTesting(std::nullopt);
    screen.reset();
    appWindow.reset();
    platform::ui::Application::shared().resetForTesting();
  }

  // What the page was asked since the last look.
  std::string pageCalls(LMAdViewInternal& c) {
    const std::string out = c.webView()->evaluate("calls.join('|')");
    c.webView()->evaluate("calls = []");
    return out;
  }
  void advance(double seconds) {
    const double until = sandbox.clock().monotonicSeconds() + seconds;
    while (auto next = RunLoop::main().nextFireTime()) {
      if (*next > until) break;
      sandbox.clock().advanceTo(std::max(*next, sandbox.clock().monotonicSeconds()));
      RunLoop::main().runOnce();
    }
    sandbox.clock().advanceTo(until);
    RunLoop::main().runOnce();
  }
  // The screen as the compositor draws it; a draw that counts a display
  // reports it on the next turn.
  void drawScreen() {
    platform::ui::renderViewTree(*appWindow, 320, 480);
    RunLoop::main().runOnce();
  }
  // The first ad (download time 1) downloaded, loaded and drawn on screen.
  void showFirstAd(LMAdView& v) {
    host->banner.setNextAdDlTime(1);
    host->adDownloadedForSlotNamed("banner");
    v.controller()->adContentDidLoad();
    v.controller()->adViewNeedsDisplay();
    drawScreen();
    pageCalls(*v.controller());
  }
  std::shared_ptr<LMAdView> bannerView(double interval = 0) {
    auto v = LMAdView::adViewForSlotNamedDelegateRefreshInterval("banner", &delegate, interval);
    screen->addSubview(v);
    return v;
  }

  platform::testutil::Sandbox sandbox;
  std::unique_ptr<DisplayHost> host;
  RecordingDelegate delegate;
  std::shared_ptr<platform::ui::Window> appWindow;
  std::shared_ptr<platform::ui::View> screen;
};

TEST_F(AdViewsTest, SizesSlotsAndIntervals) {
  EXPECT_EQ((platform::ui::Size{320, 48}), LMAdView::sizeForLMAdSize(1));
  EXPECT_EQ(platform::ui::Screen::bounds().size, LMAdView::sizeForLMAdSize(2));
  EXPECT_EQ((platform::ui::Size{160, 600}), LMAdView::sizeForLMAdSize(5));
  for (int bad : {0, 6, -1})
    EXPECT_EQ("NSInvalidArgumentException: Attempt to use unrecognized LMAdSize",
              lumen_testing::raised([&] { LMAdView::sizeForLMAdSize(bad); }));
  EXPECT_EQ("LMAdView retrieval failure.: Attempt to retrieve a LMAdView instance using a slot name which has not "
            "been registered with the LMAdEngine.",
            lumen_testing::raised([] { LMAdView::adViewForSlotNamedDelegate("nope", nullptr); }));

  auto v = bannerView(30);
  EXPECT_EQ(makeRect(0, 0, 320, 48), v->frame());
  RecordingDelegate other;
  auto again = LMAdView::adViewForSlotNamedDelegateRefreshInterval("banner", &other, 0);
  EXPECT_EQ(v, again);
  EXPECT_EQ(&other, v->controller()->delegate());
  EXPECT_EQ(0, v->controller()->refreshInterval());
  EXPECT_EQ("NSInvalidArgumentException: Attempt to set refresh interval for slot named banner less than the minimum "
            "value of 5 seconds",
            lumen_testing::raised([&] { v->setRefreshInterval(4.9); }));
  v->setRefreshInterval(-3);
  EXPECT_EQ(0, v->controller()->refreshInterval());
  v->setRefreshInterval(5);
  EXPECT_EQ(5, v->controller()->refreshInterval());
  // The full-screen controller keeps no interval.
  auto& full = host->initializeFullScreenAdSupport();
  full.setRefreshInterval(30);
  EXPECT_EQ(0, full.refreshInterval());
}

TEST_F(AdViewsTest, BannerFromDownloadToDisplayToRefresh) {
  auto v = bannerView();
  LMAdViewInternal& c = *v->controller();
  EXPECT_FALSE(c.view()->isUserInteractionEnabled());  // untouchable until content loads
  EXPECT_FALSE(c.isAdReady());

  // The first download shows at once: the script is loaded, then the call runs.
  host->banner.setNextAdDlTime(1700000000111);
  host->adDownloadedForSlotNamed("banner");
  EXPECT_TRUE(c.page().isLMJSLoaded());
  EXPECT_EQ("displayAd banner 1700000000111 320 48 0 2", pageCalls(c));
  EXPECT_TRUE(host->banner.isDisplayed());
  c.adContentDidLoad();
  EXPECT_TRUE(c.view()->isUserInteractionEnabled());
  EXPECT_EQ((std::vector<std::string>{"ready banner"}), delegate.calls);

  // Its draw on screen is the display: the shown ad moves in, a fetch is queued.
  c.adViewNeedsDisplay();
  drawScreen();
  EXPECT_EQ("displayed", pageCalls(c));
  EXPECT_EQ(1700000000111, host->banner.dlTime());
  EXPECT_EQ(0, host->banner.nextAdDlTime());
  EXPECT_EQ((std::vector<std::string>{"fetch banner"}), host->adManagerRequests());

  // Without an interval a later download waits for refresh(), and refresh waits 5 s.
  host->banner.setNextAdDlTime(1700000000222);
  host->adDownloadedForSlotNamed("banner");
  EXPECT_EQ("", pageCalls(c));
  advance(3);
  v->refresh();
  EXPECT_EQ("", pageCalls(c));
  advance(2.5);
  v->refresh();
  EXPECT_EQ("displayAd banner 1700000000222 320 48 0 2", pageCalls(c));

  // The old content fades out...
  EXPECT_TRUE(c.isRefreshing());
  EXPECT_FALSE(c.view()->isUserInteractionEnabled());
  EXPECT_FALSE(c.display());  // one display at a time
  EXPECT_EQ(0.0f, v->alpha());  // where it is headed; drawn on the way there
  EXPECT_EQ(1.0f, v->presentation().alpha);
  advance(0.25);
  EXPECT_GT(v->presentation().alpha, 0.1f);
  EXPECT_LT(v->presentation().alpha, 0.9f);
  EXPECT_TRUE(platform::ui::isAnimating(v.get()));
  advance(0.3);
  EXPECT_EQ(0.0f, v->presentation().alpha);
  EXPECT_FALSE(platform::ui::isAnimating(v.get()));
  // ...and the new one in, once loaded.
  c.adContentDidLoad();
  EXPECT_TRUE(c.isRefreshing());
  EXPECT_EQ(1.0f, v->alpha());
  advance(0.25);
  EXPECT_GT(v->presentation().alpha, 0.1f);
  EXPECT_LT(v->presentation().alpha, 0.9f);
  EXPECT_TRUE(c.isRefreshing());
  EXPECT_FALSE(c.view()->isUserInteractionEnabled());
  advance(0.3);
  EXPECT_EQ(1.0f, v->presentation().alpha);
  EXPECT_FALSE(c.isRefreshing());
  EXPECT_TRUE(c.view()->isUserInteractionEnabled());
  c.adViewNeedsDisplay();
  drawScreen();
  ASSERT_FALSE(host->adManagerRequests().empty());
  EXPECT_EQ("delete banner 1700000000111 1", host->adManagerRequests().back());
}

TEST_F(AdViewsTest, RefreshIntervalSchedulesTheNextDisplayOnce) {
  auto v = bannerView(30);
  LMAdViewInternal& c = *v->controller();
  showFirstAd(*v);

  // Downloaded 10 s after the display: shown 20 s later, once.
  advance(10);
  host->banner.setNextAdDlTime(2);
  host->adDownloadedForSlotNamed("banner");
  host->adDownloadedForSlotNamed("banner");
  advance(19.5);
  EXPECT_EQ("", pageCalls(c));
  advance(1);
  EXPECT_EQ("displayAd banner 2 320 48 0 2", pageCalls(c));
  advance(60);
  EXPECT_EQ("", pageCalls(c));

  // A manual refresh within 5 s of a display is refused (with a note).
  c.adContentDidLoad();
  advance(1);
  c.adViewNeedsDisplay();
  drawScreen();
  pageCalls(c);
  host->banner.setNextAdDlTime(3);
  advance(3);
  testing::internal::CaptureStderr();
  v->refresh();
  EXPECT_NE(std::string::npos, testing::internal::GetCapturedStderr().find("the interval of 5 seconds has not yet passed"));
  EXPECT_EQ("", pageCalls(c));
}

TEST_F(AdViewsTest, ReturningToTheForegroundRefreshesAShownBannerAndHidesANeverShownOne) {
  auto foreground = [] {
    platform::NotificationCenter::defaultCenter().post(platform::kApplicationWillEnterForegroundNotification);
  };
  auto& window = host->fullScreenAdWindow();
  auto v = bannerView();
  LMAdViewInternal& c = *v->controller();
  c.adContentDidLoad();
  ASSERT_TRUE(c.view()->isUserInteractionEnabled());
  // While the full-screen window is up the banners are not told.
  ASSERT_TRUE(window.reserveDisplay());
  foreground();
  EXPECT_TRUE(c.view()->isUserInteractionEnabled());
  window.setIsDisplaying(false);
  foreground();  // nothing shown yet: kept out of sight and out of reach
  EXPECT_EQ(0.0f, v->alpha());
  EXPECT_FALSE(c.view()->isUserInteractionEnabled());

  showFirstAd(*v);
  advance(1);  // faded in: its pending draw counts now
  drawScreen();
  ASSERT_EQ("displayed", pageCalls(c));
  advance(6);
  host->banner.setNextAdDlTime(2);
  foreground();  // shown, without an interval: left as it is
  EXPECT_EQ("", pageCalls(c));
  v->setRefreshInterval(30);
  ASSERT_EQ("", pageCalls(c));
  foreground();  // shown, with an interval: its next ad comes in
  EXPECT_EQ("displayAd banner 2 320 48 0 2", pageCalls(c));
}

TEST_F(AdViewsTest, ExpandedBannerCollapsesBackAndShowsItsNextAd) {
  auto v = bannerView();
  LMAdViewInternal& c = *v->controller();
  showFirstAd(*v);
  LMAudioEngine::startup();

  auto& window = host->fullScreenAdWindow();
  ASSERT_TRUE(window.reserveDisplay(&c));  // the page's click-through takes the window first
  c.expand();
  EXPECT_TRUE(c.isExpanded());
  EXPECT_EQ(1, c.execMode());
  advance(0.9);  // the banner fades out, then the window opens
  EXPECT_EQ(&c, window.contentController());
  EXPECT_EQ(&window, c.view()->window());
  EXPECT_EQ(appWindow.get(), window.appWindow());
  EXPECT_EQ((std::vector<std::string>{"ready banner", "open"}), delegate.calls);
  EXPECT_NE(std::string::npos, pageCalls(c).find("willExpand"));
  // The banner has faded out; the window slides in from below over 0.8 s.
  EXPECT_EQ(0.0f, v->presentation().alpha);
  advance(0.4);
  auto shown = window.presentation();
  EXPECT_GT(shown.frame.origin.y, 20);
  EXPECT_LT(shown.frame.origin.y, 460);
  EXPECT_GT(shown.alpha, 0.1f);
  EXPECT_LT(shown.alpha, 0.9f);
  EXPECT_FALSE(window.isUserInteractionEnabled());
  advance(0.5);
  shown = window.presentation();
  EXPECT_EQ(0, shown.frame.origin.y);
  EXPECT_EQ(1.0f, shown.alpha);
  EXPECT_TRUE(window.isUserInteractionEnabled());

  host->banner.setNextAdDlTime(2);
  c.dismiss();
  ASSERT_FALSE(delegate.calls.empty());
  EXPECT_EQ("close", delegate.calls.back());
  EXPECT_EQ(nullptr, LMAudioEngine::sharedAudioEngine());  // the ad's sound goes with it
  // It fades out moving down, then the banner is back in place and fades in.
  advance(0.4);
  shown = window.presentation();
  EXPECT_GT(shown.frame.origin.y, 20);
  EXPECT_LT(shown.alpha, 0.9f);
  EXPECT_EQ(&window, c.view()->window());
  advance(0.5);
  EXPECT_EQ(v.get(), c.view()->superview());
  EXPECT_LT(v->presentation().alpha, 0.5f);
  EXPECT_TRUE(window.isDisplaying());  // held for 0.4 s after the fade
  advance(0.8);
  EXPECT_EQ(1.0f, v->presentation().alpha);
  EXPECT_NE(std::string::npos, pageCalls(c).find("didCollapse"));
  EXPECT_FALSE(window.isDisplaying());  // cleared 0.4 s after the window's fade
  // The next ad's display starts 3 s after the dismissal.
  advance(1.2);
  EXPECT_EQ(std::string::npos, pageCalls(c).find("displayAd"));
  advance(0.2);
  EXPECT_EQ("displayAd banner 2 320 48 0 2", pageCalls(c));
}

TEST_F(AdViewsTest, ABannerAskedToExpandAgainComesBackToItsPlace) {
  auto v = bannerView();
  LMAdViewInternal& c = *v->controller();
  showFirstAd(*v);
  auto& window = host->fullScreenAdWindow();
  c.expand();
  advance(0.4);
  c.expand();  // while it fades out
  advance(1.4);
  ASSERT_EQ(&window, c.view()->window());
  c.expand();  // on show
  advance(0.5);
  c.dismiss();
  advance(2);
  EXPECT_EQ(v.get(), c.view()->superview());
  EXPECT_FALSE(c.isExpanded());
  EXPECT_EQ(nullptr, window.contentController());
  EXPECT_TRUE(window.isHidden());
  EXPECT_TRUE(window.subviews().empty());
  EXPECT_FALSE(window.isDisplaying());
  EXPECT_TRUE(appWindow->isKeyWindow());
}

TEST_F(AdViewsTest, ABannerClosedWhileItFadesOutForTheWindowStaysInPlaceUnheard) {
  auto v = bannerView();
  LMAdViewInternal& c = *v->controller();
  showFirstAd(*v);
  delegate.calls.clear();
  auto& window = host->fullScreenAdWindow();
  c.expand();
  advance(0.4);
  c.dismiss();
  advance(1);
  // The window never opened: the host hears neither an open nor a close.
  EXPECT_EQ(std::vector<std::string>{}, delegate.calls);
  EXPECT_FALSE(c.isExpanded());
  EXPECT_EQ(v.get(), c.view()->superview());
  EXPECT_EQ(1.0f, v->presentation().alpha);
  EXPECT_EQ(nullptr, window.contentController());
  EXPECT_TRUE(window.isHidden());
  EXPECT_FALSE(window.isDisplaying());
  EXPECT_TRUE(appWindow->isKeyWindow());
  // It may expand again at once.
  EXPECT_TRUE(c.expand());
}

TEST_F(AdViewsTest, ABannerPageNeitherExpandsOverAFullScreenAdNorClosesIt) {
  auto v = bannerView();
  LMAdViewInternal& c = *v->controller();
  showFirstAd(*v);
  auto& fs = host->initializeFullScreenAdSupport();
  auto& window = host->fullScreenAdWindow();
  host->full.setNextAdDlTime(5);
  ASSERT_TRUE(host->displayFullScreenAdForSlotNamed("full"));
  fs.adContentWillLoad();
  fs.adContentDidLoad();
  advance(1);
  // The banner's page asks to expand; the application comes back to the
  // foreground while a banner's opening would fade; the banner's page asks
  // to close.
  c.expand();
  EXPECT_FALSE(c.isExpanded());
  advance(0.4);
  platform::NotificationCenter::defaultCenter().post(platform::kApplicationWillEnterForegroundNotification);
  c.dismiss();
  advance(1);
  EXPECT_EQ(&fs, window.contentController());
  EXPECT_TRUE(window.isKeyWindow());
  // The full-screen ad closes: the game's window has the keys again.
  fs.dismiss();
  advance(1.3);
  EXPECT_TRUE(appWindow->isKeyWindow());
  EXPECT_FALSE(appWindow->isHidden());
  EXPECT_TRUE(window.isHidden());
  EXPECT_EQ(nullptr, window.contentController());
  EXPECT_TRUE(window.subviews().empty());
  EXPECT_FALSE(window.isDisplaying());
  EXPECT_EQ(v.get(), c.view()->superview());
}

TEST_F(AdViewsTest, AFullScreenDisplayThatEndsUnshownLeavesTheSlotAndTheWindowFree) {
  auto& fs = host->initializeFullScreenAdSupport();
  auto& window = host->fullScreenAdWindow();
  struct Case {
    const char* how;
    std::function<void()> end;
  };
  const Case cases[] = {
      {"the page fails it before it shows", [&] { fs.adDisplayFailedForSlotNamed("full"); }},
      {"the page fails it on show",
       [&] {
         fs.adContentWillLoad();
         advance(1);
         fs.adDisplayFailedForSlotNamed("full");
         advance(1.3);
       }},
      {"nothing comes of it", [&] { advance(LMFullScreenAdWindow::kWatchdogSeconds + 1); }},
  };
  int64_t dlTime = 10;
  testing::internal::CaptureStderr();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    host->full.setNextAdDlTime(++dlTime);
    ASSERT_TRUE(host->displayFullScreenAdForSlotNamed("full"));
    c.end();
    EXPECT_FALSE(window.isDisplaying());
    EXPECT_EQ(nullptr, window.contentController());
    EXPECT_TRUE(appWindow->isKeyWindow());
    // The next display of the slot is not refused as one under way.
    host->full.setNextAdDlTime(++dlTime);
    EXPECT_TRUE(host->displayFullScreenAdForSlotNamed("full"));
    fs.dismissAnimated(false);
    EXPECT_FALSE(window.isDisplaying());
  }
  testing::internal::GetCapturedStderr();
}

TEST_F(AdViewsTest, TheBannersWaitingAdIsNotShownFullScreen) {
  host->initializeFullScreenAdSupport();
  host->banner.setNextAdDlTime(5);
  testing::internal::CaptureStderr();
  EXPECT_FALSE(host->displayFullScreenAdForSlotNamed("banner"));
  EXPECT_NE(std::string::npos, testing::internal::GetCapturedStderr().find(
                                   "slot named banner because that slot is not a full-screen slot"));
  EXPECT_EQ(5, host->banner.nextAdDlTime());
  EXPECT_FALSE(host->banner.isDisplayed());
  EXPECT_FALSE(host->fullScreenAdWindow().isDisplaying());
}

TEST_F(AdViewsTest, TheSDKKeepsAFullScreenDelegateItWasGiven) {
  auto& fs = host->initializeFullScreenAdSupport();
  std::weak_ptr<RecordingDelegate> given;
  {
    auto d = std::make_shared<RecordingDelegate>();
    given = d;
    fs.setDelegateForSlotNamed(d, "full");
  }
  ASSERT_FALSE(given.expired());
  host->full.setNextAdDlTime(9);
  ASSERT_TRUE(host->displayFullScreenAdForSlotNamed("full"));
  fs.adContentWillLoad();
  // Taken off the slot during the display: the display keeps it to the end.
  fs.setDelegateForSlotNamed(nullptr, "full");
  ASSERT_FALSE(given.expired());
  fs.dismissAnimated(false);
  EXPECT_EQ((std::vector<std::string>{"open", "close"}), given.lock()->calls);
}

TEST_F(AdViewsTest, FullScreenAdWithLoadingBoxMenuAndSkip) {
  auto& fs = host->initializeFullScreenAdSupport();
  auto kept = std::make_shared<RecordingDelegate>();
  RecordingDelegate& fsDelegate = *kept;
  host->full.setNextAdDlTime(77);
  // A delegate that comes after its ad hears at once that it is ready.
  fs.setDelegateForSlotNamed(kept, "full");
  EXPECT_EQ("readyDelayed full", pageCalls(fs));
  fs.adReadyDelayed("full");
  EXPECT_EQ((std::vector<std::string>{"ready full"}), fsDelegate.calls);

  ASSERT_TRUE(host->displayFullScreenAdForSlotNamed("full"));
  auto& window = host->fullScreenAdWindow();
  EXPECT_TRUE(window.isDisplaying());
  EXPECT_EQ("displayAd full 77 320 480 1 2", pageCalls(fs));
  EXPECT_FALSE(host->displayFullScreenAdForSlotNamed("full"));  // one at a time

  fs.adContentWillLoad();
  EXPECT_EQ(&fs, window.contentController());
  ASSERT_NE(nullptr, fs.adLoadingIndicator());
  EXPECT_EQ("Loading", fs.adLoadingIndicator()->message());
  EXPECT_EQ(fs.view(), fs.adLoadingIndicator()->view()->superview());
  EXPECT_FALSE(fs.view()->isUserInteractionEnabled());
  EXPECT_EQ(77, host->full.dlTime());
  // The window slides in while the box grows in; both end in place.
  advance(0.25);
  const auto box = fs.adLoadingIndicator()->view()->presentation();
  EXPECT_GT(box.alpha, 0.1f);
  EXPECT_LT(box.alpha, 0.9f);
  EXPECT_GT(box.transform.a, 1.0f);
  EXPECT_GT(window.presentation().frame.origin.y, 20);
  advance(0.6);
  EXPECT_EQ(0, window.presentation().frame.origin.y);
  EXPECT_EQ(1.0f, window.presentation().alpha);
  EXPECT_EQ(1.0f, fs.adLoadingIndicator()->view()->presentation().alpha);
  EXPECT_TRUE(fs.adLoadingIndicator()->view()->presentation().transform.isIdentity());
  fs.adContentDidLoad();
  EXPECT_EQ(nullptr, fs.adLoadingIndicator());
  EXPECT_TRUE(fs.view()->isUserInteractionEnabled());

  // The page's sound plays from the ad's folder through the platform's player.
  const auto folder = host->adRootDir() / "full" / "77";
  std::filesystem::create_directories(folder);
  ASSERT_TRUE(platform::audio::writeSoundFile(folder / "theme.wav", 22050, 1, std::vector<int16_t>(22050, 500)));
  LMAudioCommandHandler audio;
  audio.bridge_initializeWithSlotNameDlTime("full", "77");
  audio.bridge_playBackgroundMusicNamed("theme.wav");
  ASSERT_NE(nullptr, LMAudioEngine::sharedAudioEngine());
  ASSERT_TRUE(platform::testutil::waitUntil([] { return LMAudioEngine::sharedAudioEngine()->loadingCount() == 0; }));
  platform::audio::AudioPlayer* theme = LMAudioEngine::sharedAudioEngine()->currentBackgroundMusic();
  ASSERT_NE(nullptr, theme);
  EXPECT_TRUE(theme->isPlaying());

  // The page's menu: the button after the delay, its sheet with Skip last.
  fs.prepareActionSheet();
  fs.addButtonToActionSheetCallback("More", "menuPick(1);");
  fs.addButtonToActionSheetCallback("Share", "menuPick(2);");
  EXPECT_EQ(nullptr, fs.menuButton());
  advance(10.1);
  ASSERT_NE(nullptr, fs.menuButton());
  EXPECT_FALSE(fs.menuButton()->isHidden());
  EXPECT_LT(fs.menuButton()->presentation().alpha, 0.5f);  // fading in over 0.5 s
  advance(0.5);
  EXPECT_EQ(1.0f, fs.menuButton()->presentation().alpha);
  EXPECT_EQ(makeRect(8, 480 - 32, 64, 24), fs.menuButton()->frame());
  EXPECT_EQ("Menu", fs.menuButton()->titleForState(platform::ui::kControlStateNormal).value_or(""));
  fs.menuButton()->sendActionsForControlEvents(platform::ui::kControlEventTouchUpInside);
  ASSERT_NE(nullptr, fs.actionSheet());
  EXPECT_TRUE(fs.menuButton()->isHidden());
  ASSERT_EQ(3, fs.actionSheet()->numberOfButtons());
  EXPECT_EQ("Skip", fs.actionSheet()->buttonTitleAtIndex(2).value_or(""));
  pageCalls(fs);
  fs.actionSheet()->clickButtonAtIndex(1);
  EXPECT_EQ("pick 2", pageCalls(fs));
  EXPECT_EQ(nullptr, fs.actionSheet());

  // Skip the page refuses: the ad stays.
  fs.webView()->evaluate("skipAnswer = false");
  fs.displayActionSheet();
  ASSERT_NE(nullptr, fs.actionSheet());
  fs.actionSheet()->clickButtonAtIndex(2);
  EXPECT_EQ("skip", pageCalls(fs));
  EXPECT_EQ(&fs, window.contentController());

  // A page whose handleSkip fails does not keep the user: the ad closes.
  fs.webView()->evaluate("handleSkip = function() { throw new Error('broken'); }");
  fs.displayActionSheet();
  ASSERT_NE(nullptr, fs.actionSheet());
  fs.actionSheet()->clickButtonAtIndex(2);
  ASSERT_FALSE(fsDelegate.calls.empty());
  EXPECT_EQ("close", fsDelegate.calls.back());
  EXPECT_EQ(nullptr, LMAudioEngine::sharedAudioEngine());  // the sound stops with the ad
  EXPECT_FALSE(host->full.isDisplayed());
  ASSERT_FALSE(host->adManagerRequests().empty());
  EXPECT_EQ("fetch full", host->adManagerRequests().back());
  advance(1.3);
  EXPECT_EQ(nullptr, window.contentController());
  EXPECT_EQ(nullptr, fs.view()->superview());
  EXPECT_FALSE(window.isDisplaying());
  EXPECT_TRUE(appWindow->isKeyWindow());
}

TEST_F(AdViewsTest, AnAdOnShowThatGoesLeavesTheWindowClosedAndFree) {
  // The SDK shuts down while its full-screen ad is on show.
  auto& fs = host->initializeFullScreenAdSupport();
  auto kept = std::make_shared<RecordingDelegate>();
  RecordingDelegate& fsDelegate = *kept;
  fs.setDelegateForSlotNamed(kept, "full");
  host->full.setNextAdDlTime(77);
  auto& window = host->fullScreenAdWindow();
  ASSERT_TRUE(host->displayFullScreenAdForSlotNamed("full"));
  fs.adContentWillLoad();
  advance(0.9);
  ASSERT_EQ(&fs, window.contentController());
  host->controllerWillShutDown();
  EXPECT_EQ(nullptr, window.contentController());
  EXPECT_FALSE(window.isDisplaying());
  EXPECT_TRUE(window.isHidden());
  EXPECT_TRUE(appWindow->isKeyWindow());
  ASSERT_FALSE(fsDelegate.calls.empty());
  EXPECT_EQ("close", fsDelegate.calls.back());  // told while it still lived
  window.dismissAnimated(true);  // nothing left to dismiss
  advance(1.3);

  // The same while an expanded banner's closing is under way.
  auto v = bannerView();
  LMAdViewInternal* c = v->controller();
  showFirstAd(*v);
  ASSERT_TRUE(window.reserveDisplay(c));
  c->expand();
  advance(1.8);
  ASSERT_EQ(c, window.contentController());
  window.dismissAnimated(true);
  advance(0.2);
  v->removeFromSuperview();
  v.reset();
  host->controllerWillShutDown();  // the views go with it
  EXPECT_EQ(nullptr, window.contentController());
  EXPECT_FALSE(window.isDisplaying());
  advance(2);  // the closing animation ends with nothing to touch
  ASSERT_TRUE(window.reserveDisplay());  // later displays are not refused
  window.setIsDisplaying(false);
}

TEST_F(AdViewsTest, APageHasBoundedPingsUnderWayTheRestAnswerNoAtOnce) {
  auto v = bannerView();
  LMAdViewInternal& c = *v->controller();
  showFirstAd(*v);
  peers::RefusedPort refused;
  const size_t cap = LMAdViewInternal::kMaxPings;
  for (size_t i = 0; i < cap + 4; ++i) c.fetchUrlTimeoutCallback(refused.baseURL() + "/t", 5, "calls.push('ping %d')");
  EXPECT_EQ(cap, c.pingCount());
  EXPECT_EQ("ping 0|ping 0|ping 0|ping 0", pageCalls(c));
  ASSERT_TRUE(platform::testutil::waitUntil([&] {
    RunLoop::main().pumpUntilIdle(1);
    return c.pingCount() == 0;
  }));
  const std::string answers = pageCalls(c);  // the pings that went out failed
  size_t failed = 0;
  for (size_t at = 0; (at = answers.find("ping 0", at)) != std::string::npos; at += 6) ++failed;
  EXPECT_EQ(cap, failed);
}

TEST_F(AdViewsTest, AFullScreenPageShowsItsSheetOnlyOverItsAdOnShow) {
  auto& fs = host->initializeFullScreenAdSupport();
  fs.prepareActionSheet();
  fs.addButtonToActionSheetCallback("More", "menuPick(1);");
  fs.displayActionSheet();  // its page, with no ad on show
  EXPECT_EQ(nullptr, fs.actionSheet());
  EXPECT_TRUE(appWindow->isKeyWindow());
  host->full.setNextAdDlTime(5);
  ASSERT_TRUE(host->displayFullScreenAdForSlotNamed("full"));
  fs.adContentWillLoad();
  fs.displayActionSheet();
  EXPECT_NE(nullptr, fs.actionSheet());
  fs.dismissAnimated(true);
  fs.displayActionSheet();  // closing
  EXPECT_EQ(nullptr, fs.actionSheet());
  advance(1.3);
}

TEST_F(AdViewsTest, SheetComesBackAfterTheBackground) {
  auto& fs = host->initializeFullScreenAdSupport();
  host->full.setNextAdDlTime(5);
  ASSERT_TRUE(host->displayFullScreenAdForSlotNamed("full"));
  fs.adContentWillLoad();
  fs.prepareActionSheet();
  fs.addButtonToActionSheetCallback("More", "menuPick(1);");
  fs.displayActionSheet();
  ASSERT_NE(nullptr, fs.actionSheet());
  auto& center = platform::NotificationCenter::defaultCenter();
  center.post(platform::kApplicationDidEnterBackgroundNotification);
  EXPECT_TRUE(fs.shouldDisplayActionSheetOnEnterForeground());
  center.post(platform::kApplicationWillEnterForegroundNotification);
  EXPECT_FALSE(fs.shouldDisplayActionSheetOnEnterForeground());
  ASSERT_NE(nullptr, fs.actionSheet());
  EXPECT_TRUE(fs.actionSheet()->isVisible());
  EXPECT_EQ(2, fs.actionSheet()->numberOfButtons());
}

TEST_F(AdViewsTest, MenuDelayZeroShowsAtOnceAndNegativeNever) {
  auto& fs = host->initializeFullScreenAdSupport();
  host->menuDelay = 0;
  fs.prepareActionSheet();
  ASSERT_NE(nullptr, fs.menuButton());
  EXPECT_FALSE(fs.menuButton()->isHidden());
  host->menuDelay = -1;
  fs.prepareActionSheet();
  advance(60);
  EXPECT_TRUE(fs.menuButton()->isHidden());
}

TEST_F(AdViewsTest, MenuGoesWhenTheBrowserOpensOverTheAd) {
  auto& fs = host->initializeFullScreenAdSupport();
  host->full.setNextAdDlTime(5);
  ASSERT_TRUE(host->displayFullScreenAdForSlotNamed("full"));
  fs.adContentWillLoad();
  fs.adContentDidLoad();
  fs.prepareActionSheet();
  advance(host->menuDelay + 1);
  ASSERT_NE(nullptr, fs.menuButton());
  ASSERT_FALSE(fs.menuButton()->isHidden());
  // A link of the ad opens its browser: Menu would do nothing there.
  fs.requestPage("http://127.0.0.1:1/landing");
  EXPECT_TRUE(fs.isBrowserMode());
  EXPECT_TRUE(fs.menuButton() == nullptr || fs.menuButton()->isHidden());
  fs.prepareActionSheet();  // nor does the page's menu bring it back
  advance(host->menuDelay + 1);
  EXPECT_TRUE(fs.menuButton() == nullptr || fs.menuButton()->isHidden());
}

TEST_F(AdViewsTest, TheLoadingBoxStacksItsContentAndScrollsWhatIsTooTall) {
  LMMessageBox box;
  LMMessageBoxView& v = *box.view();
  const float r = v.cornerRadius();
  EXPECT_EQ(320 / 20.0f, r);
  auto piece = [](float w, float h) { return std::make_shared<platform::ui::View>(makeRect(0, 0, w, h)); };
  auto a = piece(37, 37), b = piece(100, 20), c = piece(60, 30);
  for (const auto& p : {a, b, c}) box.addView(p);
  const float width = v.bounds().size.width;
  EXPECT_EQ(makeRect((width - 100) / 2, 37, 100, 20), b->frame());  // below the content so far, centred
  EXPECT_EQ(87, v.contentSize().height);
  box.removeView(b.get());
  EXPECT_EQ(37, c->frame().origin.y);  // the ones below move up
  EXPECT_EQ(67, v.contentSize().height);
  auto stranger = piece(10, 10);
  box.removeView(stranger.get());
  EXPECT_EQ(67, v.contentSize().height);

  // Fitted: the content plus the radius all round, its background made for that size.
  v.sizeToFit();
  EXPECT_EQ(makeRect(0, 0, 60 + 2 * r, 67 + 2 * r), v.bounds());
  EXPECT_EQ(v.bounds().size, v.backgroundLayerSize());
  EXPECT_EQ(makeRect(r, r, 60, 67), v.contentView()->frame());

  // Content taller than the box may be scrolls inside it.
  for (int i = 0; i < 8; ++i) box.addView(piece(60, 40));
  v.sizeToFit();
  EXPECT_EQ(320, v.bounds().size.height);  // 320 points at most
  EXPECT_EQ(67 + 8 * 40, v.contentView()->contentSize().height);
  EXPECT_LT(v.contentView()->bounds().size.height, v.contentView()->contentSize().height);

  // A long title takes two bold lines at most, shrinking to fit them.
  LMMessageBox titled;
  titled.setTitle("Loading the most spectacular strike of the season at the lanes tonight");
  ASSERT_NE(nullptr, titled.titleView());
  EXPECT_EQ(2, titled.titleView()->numberOfLines());
  EXPECT_EQ("Helvetica-Bold", titled.titleView()->font().name);
  EXPECT_LE(titled.titleView()->drawnLines().size(), 2u);
  EXPECT_LT(titled.titleView()->fittedFont().pointSize, titled.titleView()->font().pointSize);
}

// The application's own tilt reader, which an ad borrows.
class AppTilt : public platform::input::AccelerometerDelegate {
 public:
  void accelerometerDidAccelerate(platform::input::Accelerometer&, const platform::input::Acceleration&) override {}
};

TEST_F(AdViewsTest, TheWindowTurnsWithTheDeviceHidesTheStatusBarAndLendsTheAccelerometer) {
  auto& device = platform::Device::shared();
  auto& app = platform::ui::Application::shared();
  auto& accelerometer = platform::input::Accelerometer::shared();
  AppTilt appTilt;
  accelerometer.setDelegate(&appTilt);
  accelerometer.setUpdateInterval(0.5);
  device.setOrientation(1);
  ASSERT_FALSE(app.isStatusBarHidden());
  ASSERT_FALSE(device.isGeneratingDeviceOrientationNotifications());

  auto& fs = host->initializeFullScreenAdSupport();
  host->full.setNextAdDlTime(5);
  ASSERT_TRUE(host->displayFullScreenAdForSlotNamed("full"));
  fs.adContentWillLoad();
  fs.adContentDidLoad();
  EXPECT_TRUE(app.isStatusBarHidden());
  EXPECT_TRUE(device.isGeneratingDeviceOrientationNotifications());
  advance(1);

  // Turned on its side: the ad turns a quarter over 0.3 s and fills the screen that way.
  const auto quarter = platform::ui::AffineTransform{0, 1, -1, 0, 0, 0};
  device.setOrientation(3);
  advance(0.15);
  EXPECT_NE(quarter, fs.view()->presentation().transform);
  EXPECT_FALSE(fs.view()->presentation().transform.isIdentity());
  advance(0.2);
  EXPECT_EQ(quarter, fs.view()->transform());
  EXPECT_EQ(makeRect(0, 0, 480, 320), fs.view()->bounds());
  // The page hears its new size, to lay its ad out at once.
  EXPECT_NE(std::string::npos, pageCalls(fs).find("center 480 320 false"));
  device.setOrientation(5);  // face up: no way to turn
  advance(0.5);
  EXPECT_EQ(quarter, fs.view()->transform());

  // The page takes the tilt at its own interval; while it holds it, turning
  // the device steers the ad instead of turning it.
  fs.captureAccelerometer(0.05);
  EXPECT_EQ(&fs, accelerometer.delegate());
  EXPECT_EQ(0.05, accelerometer.updateInterval());
  accelerometer.setTilt(0.25, -0.5, -0.75);
  accelerometer.deliver();
  EXPECT_NE(std::string::npos, pageCalls(fs).find("tilt 0.25 -0.5 -0.75"));
  device.setOrientation(1);
  advance(0.5);
  EXPECT_EQ(quarter, fs.view()->transform());

  // Closing gives back the tilt, the status bar and the notifications.
  fs.dismissAnimated(false);
  EXPECT_EQ(&appTilt, accelerometer.delegate());
  EXPECT_EQ(0.5, accelerometer.updateInterval());
  EXPECT_FALSE(app.isStatusBarHidden());
  EXPECT_FALSE(device.isGeneratingDeviceOrientationNotifications());

  // A status bar hidden before the ad stays hidden after it.
  app.setStatusBarHidden(true);
  host->full.setNextAdDlTime(6);
  ASSERT_TRUE(host->displayFullScreenAdForSlotNamed("full"));
  fs.adContentWillLoad();
  fs.dismissAnimated(false);
  EXPECT_TRUE(app.isStatusBarHidden());
  accelerometer.resetForTesting();
  app.setStatusBarHidden(false);
}

TEST_F(AdViewsTest, WatchdogClearsAFlagNothingCameToUse) {
  auto& window = host->fullScreenAdWindow();
  ASSERT_TRUE(window.reserveDisplay());
  EXPECT_FALSE(window.reserveDisplay());
  EXPECT_FALSE(host->displayFullScreenAdForSlotNamed("full"));
  advance(LMFullScreenAdWindow::kWatchdogSeconds - 1);
  EXPECT_TRUE(window.isDisplaying());
  testing::internal::CaptureStderr();
  advance(2);
  testing::internal::GetCapturedStderr();
  EXPECT_FALSE(window.isDisplaying());

  // While something is on show the watchdog leaves the flag alone.
  auto& fs = host->initializeFullScreenAdSupport();
  host->full.setNextAdDlTime(5);
  ASSERT_TRUE(host->displayFullScreenAdForSlotNamed("full"));
  fs.adContentWillLoad();
  advance(LMFullScreenAdWindow::kWatchdogSeconds * 3);
  EXPECT_TRUE(window.isDisplaying());
  fs.dismissAnimated(false);
  EXPECT_FALSE(window.isDisplaying());  // without animation: at once
}

TEST_F(AdViewsTest, LinksAreRoutedByScheme) {
  using platform::web::NavigationType;
  struct Case {
    const char* url;
    NavigationType type;
    const char* version;
    bool load;
    std::vector<std::string> opened;
    bool browser;
  };
  const Case cases[] = {
      {"file:///ad/index.html", NavigationType::LinkClicked, "4.3", true, {}, false},
      {"about:blank", NavigationType::Other, "4.3", false, {}, false},
      {"http://127.0.0.1/script-load", NavigationType::Other, "4.3", true, {}, false},
      {"https://itunes.apple.com/app/id1", NavigationType::LinkClicked, "4.3", false, {"https://itunes.apple.com/app/id1"}, false},
      {"lumen://other/x", NavigationType::LinkClicked, "4.3", false, {}, false},
      {"mailto:lanes@example.invalid", NavigationType::LinkClicked, "4.3", false, {"mailto:lanes@example.invalid"}, false},
      {"tel:+15550100", NavigationType::LinkClicked, "4.3", false, {"tel:+15550100"}, false},
      {"itms-apps://store/app", NavigationType::LinkClicked, "4.3", false, {"itms-apps://store/app"}, false},
      {"http://127.0.0.1/landing", NavigationType::LinkClicked, "4.3", false, {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    host.reset();
    host = std::make_unique<DisplayHost>(sandbox.root() / "display.js");
    LMAdViewHost::setSharedForTesting(host.get());
    LMAdViewInternal::setSystemVersionForTesting(c.version);
    auto v = bannerView();
    LMAdViewInternal& ad = *v->controller();
    platform::ui::UrlOpenRecorder opened;
    EXPECT_EQ(c.load, ad.webViewShouldStartLoadWithRequestNavigationType(*ad.webView(), platform::net::URLRequest(c.url), c.type));
    EXPECT_EQ(c.opened, opened.opened);
    EXPECT_EQ(c.browser, ad.isBrowserMode());
    EXPECT_EQ(c.browser, ad.isExpanded());
    screen->subviews().empty() ? void() : v->removeFromSuperview();
  }
}

TEST_F(AdViewsTest, ClickthroughGoesToThePageAndTheBrowserOpensFullScreen) {
  auto v = bannerView();
  LMAdViewInternal& ad = *v->controller();
  host->banner.setNextAdDlTime(1);
  host->adDownloadedForSlotNamed("banner");
  pageCalls(ad);
  const std::string ct = "lumen://ct/go?u=\"x\"";
  EXPECT_FALSE(ad.webViewShouldStartLoadWithRequestNavigationType(*ad.webView(), platform::net::URLRequest(ct),
                                                                  platform::web::NavigationType::LinkClicked));
  EXPECT_EQ("ct " + ct, pageCalls(ad));

  // Before 4.2.1 a call link opens in the browser with Done shown at once
  // (the page's load of it goes to the system as any other scheme does).
  LMAdViewInternal::setSystemVersionForTesting("4.1");
  platform::ui::UrlOpenRecorder opened;
  ad.requestPage("tel:+15550100");
  EXPECT_TRUE(ad.shouldWipeContentOnDismiss());
  EXPECT_TRUE(ad.isExpanded());
  EXPECT_TRUE(ad.isNavigationExitItemShown());
  advance(1.7);  // the banner fades out, then the window slides in
  auto& window = host->fullScreenAdWindow();
  EXPECT_EQ(&ad, window.contentController());
  EXPECT_FALSE(ad.navigationBar()->isHidden());
  EXPECT_TRUE(appWindow->isHidden());
  EXPECT_FALSE(ad.navigationControls()->isEnabledForSegmentAtIndex(0));
  ad.dismiss();
  EXPECT_FALSE(ad.isBrowserMode());
  EXPECT_TRUE(ad.navigationBar()->isHidden());
  advance(1.5);
  EXPECT_EQ(v.get(), ad.view()->superview());
  EXPECT_FALSE(appWindow->isHidden());
}

TEST_F(AdViewsTest, TheFullScreenAdsBrowserBarFadesInWithItsLoadingItemAndDone) {
  auto& fs = host->initializeFullScreenAdSupport();
  host->full.setNextAdDlTime(5);
  ASSERT_TRUE(host->displayFullScreenAdForSlotNamed("full"));
  fs.adContentWillLoad();
  fs.adContentDidLoad();
  advance(1);
  auto* web = dynamic_cast<platform::web::DrawnWebView*>(fs.webView());
  ASSERT_NE(nullptr, web);
  ASSERT_TRUE(fs.navigationBar()->isHidden());
  EXPECT_FALSE(web->scalesPageToFit());

  // The page's server holds its answer until it goes away, so the page is
  // still loading for as long as the checks below need.
  auto landing = std::make_unique<peers::HttpPeer>();
  landing->setReply("/landing", {.status = 200, .body = "<p>landing</p>", .stall = true, .contentType = "text/html"});
  fs.requestPage(landing->baseURL() + "/landing");
  EXPECT_TRUE(fs.isBrowserMode());
  EXPECT_TRUE(web->scalesPageToFit());
  EXPECT_FALSE(fs.navigationBar()->isHidden());
  // The page sits under the bar; the bar fades in over 0.5 s.
  EXPECT_EQ(makeRect(0, LMAdViewInternal::kNavigationBarHeight, 320, 480 - LMAdViewInternal::kNavigationBarHeight),
            web->frame());
  advance(0.25);
  EXPECT_GT(fs.navigationBar()->presentation().alpha, 0.1f);
  EXPECT_LT(fs.navigationBar()->presentation().alpha, 0.9f);
  advance(0.3);
  EXPECT_EQ(1.0f, fs.navigationBar()->presentation().alpha);
  // While it loads: the spinning indicator is the bar's title; no way back or
  // forward yet; Done waits.
  EXPECT_TRUE(fs.isLoading());
  ASSERT_NE(nullptr, fs.navigationLoadingIndicator());
  EXPECT_EQ(fs.navigationTitleView(), fs.navigationLoadingIndicator());
  EXPECT_EQ(fs.navigationBar(), fs.navigationLoadingIndicator()->superview());
  EXPECT_TRUE(fs.navigationLoadingIndicator()->isAnimating());
  EXPECT_FALSE(fs.navigationControls()->isEnabledForSegmentAtIndex(0));
  EXPECT_FALSE(fs.navigationControls()->isEnabledForSegmentAtIndex(1));
  for (int segment : {0, 1}) EXPECT_EQ(40, fs.navigationControls()->widthForSegmentAtIndex(segment));
  EXPECT_FALSE(fs.isNavigationExitItemShown());

  // The load ends (the server goes away): the indicator stops and Done comes at once.
  testing::internal::CaptureStderr();
  landing.reset();
  ASSERT_TRUE(platform::testutil::waitUntil([&] {
    RunLoop::main().runOnce();
    return !fs.isLoading();
  }));
  testing::internal::GetCapturedStderr();
  EXPECT_FALSE(fs.navigationLoadingIndicator()->isAnimating());
  EXPECT_TRUE(fs.isNavigationExitItemShown());

  fs.dismissAnimated(false);
  EXPECT_FALSE(fs.isBrowserMode());
  EXPECT_FALSE(web->scalesPageToFit());
}

TEST_F(AdViewsTest, AVideoLinkOpensAsAPlayerTheSizeOfTheScreen) {
  auto& fs = host->initializeFullScreenAdSupport();
  host->full.setNextAdDlTime(5);
  ASSERT_TRUE(host->displayFullScreenAdForSlotNamed("full"));
  fs.adContentWillLoad();
  fs.adContentDidLoad();
  const std::string video = "http://www.youtube.com/watch?v=strike";
  fs.requestPage(video);
  ASSERT_TRUE(platform::testutil::waitUntil([&] { return fs.webView()->evaluate("document.title") == "YouTube"; }));
  EXPECT_EQ(video, fs.webView()->evaluate("document.getElementById('yt').getAttribute('src')"));
  EXPECT_EQ("320x480", fs.webView()->evaluate("var e = document.getElementById('yt');"
                                              "e.getAttribute('width') + 'x' + e.getAttribute('height')"));
  fs.dismissAnimated(false);
}

TEST_F(AdViewsTest, EveryTrackerStoredWithTheShownAdIsPingedOnce) {
  peers::HttpPeer trackers;
  const std::string base = trackers.baseURL();
  auto v = bannerView();
  LMAdViewInternal& c = *v->controller();
  const auto encoded = [](const std::string& url) { return LMBase64::base64StringWithString(url); };
  // One row may carry several trackers; rows of another shape, and empty ones, carry none.
  c.fetchUrlsStashedInDB({{encoded(base + "/one") + "$$LMURL$$" + encoded(base + "/two")},
                          {""},
                          {encoded(base + "/not"), encoded(base + "/this")},
                          {encoded(base + "/three")}});
  ASSERT_TRUE(platform::testutil::waitUntil([&] { return trackers.requests().size() == 3; }));
  ASSERT_TRUE(platform::testutil::waitUntil([&] {
    RunLoop::main().pumpUntilIdle(1);
    return c.pingCount() == 0;
  }));
  std::vector<std::string> paths;
  for (const auto& r : trackers.requests()) paths.push_back(r.path);
  std::sort(paths.begin(), paths.end());
  EXPECT_EQ((std::vector<std::string>{"/one", "/three", "/two"}), paths);
}

TEST_F(AdViewsTest, BannerPageRunsThroughTheCommandBridge) {
  LMAdViewInternal::setPageFactory(nullptr);
  std::ofstream(sandbox.root() / "display.js") << R"JS(
var calls = [];
function displayAd(slot, dlTime, w, h, full, reach) {
  calls.push('displayAd ' + slot + ' ' + dlTime);
  BridgeDisplay.notifyAdContentWillLoad();
  BridgeDisplay.notifyAdContentDidLoad();
  BridgeDisplay.notifyAdViewNeedsDisplay();
  BridgeDisplay.getViewBoundsWithCallback("calls.push('bounds ' + %g + 'x' + %g)");
  BridgeCocoa.performSelectorOnClassWithCallback('currentDevice', 'UIDevice', "calls.push('device ' + %s)");
  BridgeDisplay.requestClickthroughWithCallback("calls.push('ct 1')");
  BridgeDisplay.requestClickthroughWithCallback("calls.push('ct 2')");
}
function adViewDisplayed() { calls.push('displayed'); }
)JS";
  auto v = bannerView();
  LMAdViewInternal& c = *v->controller();
  ASSERT_NE(nullptr, dynamic_cast<LMBridgedAdPage*>(&c.page()));
  host->banner.setNextAdDlTime(7);
  host->adDownloadedForSlotNamed("banner");
  EXPECT_FALSE(c.page().isLMJSLoaded());  // the page loads on the run loop
  advance(5);  // the page polls one command a tick in the background mode
  EXPECT_TRUE(c.page().isLMJSLoaded());
  // The display call waited for the load; the page's commands reached the
  // controller, the handle table and the window's lock (one clickthrough).
  EXPECT_EQ("displayAd banner 7|bounds 320x48|device obj@1|ct 1", pageCalls(c));
  EXPECT_EQ((std::vector<std::string>{"ready banner"}), delegate.calls);
  EXPECT_TRUE(c.view()->isUserInteractionEnabled());
  EXPECT_TRUE(host->fullScreenAdWindow().isDisplaying());
  host->fullScreenAdWindow().setIsDisplaying(false);
  // The draw is the display: the statement goes through the bridge too.
  drawScreen();
  EXPECT_EQ("displayed", pageCalls(c));
  EXPECT_EQ((std::vector<std::string>{"fetch banner"}), host->adManagerRequests());
}

TEST_F(AdViewsTest, UtilityTexts) {
  EXPECT_EQ("b", LMUtil::delimitedStringFromStringLeftDelimiterRightDelimiter("a[b]c", "[", "]").value_or("?"));
  EXPECT_FALSE(LMUtil::delimitedStringFromStringLeftDelimiterRightDelimiter("]a[b", "[", "]"));
  EXPECT_FALSE(LMUtil::delimitedStringFromStringLeftDelimiterRightDelimiter("a[b]", std::nullopt, "]"));
  EXPECT_EQ(1, LMUtil::versionCompareTo("4.10", "4.2.1"));
  EXPECT_EQ(0, LMUtil::versionCompareTo("4.2.1", "4.2.1"));
  EXPECT_EQ(-1, LMUtil::versionCompareTo("4.2", "4.2.1"));
  EXPECT_EQ("x[NEW]y", LMUtil::replaceStringLeftDelimiterRightDelimiterIntoString("NEW", "[", "]", "x[old]y"));
  EXPECT_EQ("plain", LMUtil::replaceStringLeftDelimiterRightDelimiterIntoString("NEW", "[", "]", "plain"));
  EXPECT_TRUE(LMUtil::URLWillLoadExternalApp("http://maps.google.com/?q=1", "4.0"));
  EXPECT_FALSE(LMUtil::URLWillLoadExternalApp("tel:1", "4.2"));
  EXPECT_TRUE(LMUtil::URLWillLoadExternalApp("tel:1", "4.2.1"));
  EXPECT_FALSE(LMUtil::URLWillLoadExternalApp("http://example.com/", "6.0"));
}

}  // namespace lumen_views_test
