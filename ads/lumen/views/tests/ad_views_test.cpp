// The banner view from download to display to refresh, expansion into the
// full-screen window, the full-screen ad with its loading box, Menu and Skip,
// the window's watchdog, and the routing of the ad's links. The display script
// is a fixture of our own that records each call the views make into it; the
// page's reports (content loaded, menu buttons) are made as its bridge would.
#include <gtest/gtest.h>

#include <fstream>

#include "ads/lumen/core/LMUtil.h"
#include "ads/lumen/views/LMAdView.h"
#include "ads/lumen/views/LMAdViewHost.h"
#include "ads/lumen/views/LMAudioCommandHandler.h"
#include "ads/lumen/views/LMAudioEngine.h"
#include "ads/lumen/views/LMBridgedAdPage.h"
#include "ads/lumen/views/LMFullScreenAdController.h"
#include "ads/lumen/views/LMFullScreenAdWindow.h"
#include "ads/lumen/views/tests/raised.h"
#include "platform/audio/sound_file.h"
#include "platform/foundation/error.h"
#include "platform/foundation/notification_center.h"
#include "platform/runloop/run_loop.h"
#include "platform/testing/sandbox.h"
#include "platform/ui/animation.h"
#include "platform/ui/application.h"
#include "platform/ui/url_opener.h"
#include "platform/testing/wait.h"
#include "platform/ui/window.h"
#include "tests/peers/refused_port.h"

namespace lumen_views_test {

using platform::RunLoop;
using platform::ui::makeRect;

constexpr const char* kDisplayScript = R"JS(
var calls = [];
var skipAnswer = true;
function displayAd(slot, dlTime, w, h, full, reach) { calls.push('displayAd ' + [slot, dlTime, w, h, full, reach].join(' ')); }
function adViewDisplayed() { calls.push('displayed'); }
function centerAd(w, h, animated) { calls.push('center ' + w + ' ' + h); }
var RichAd = { adViewWillExpand: function() { calls.push('willExpand'); },
               adViewDidCollapse: function() { calls.push('didCollapse'); } };
var BridgeDisplay = { notifyAdReadyDelayed: function(s) { calls.push('readyDelayed ' + s); } };
function handleSkip() { calls.push('skip'); return skipAnswer; }
function handleClickthrough(u) { calls.push('ct ' + u); }
function menuPick(n) { calls.push('pick ' + n); }
)JS";

// The slots and the script a started engine would have.
class FixtureHost : public LMAdViewHost {
 public:
  explicit FixtureHost(std::filesystem::path script) : script_(std::move(script)) {
    banner.setNextAdDlTime(0);
  }
  LMAdSlot* slotForName(const std::string& name) override {
    if (name == "banner") return &banner;
    if (name == "full") return &full;
    return nullptr;
  }
  std::optional<std::filesystem::path> displayScriptPath() override { return script_; }
  int serverReachability() override { return reachability; }
  double exitItemDisplayTime() override { return exitDelay; }
  double menuDisplayTime() override { return menuDelay; }

  LMAdSlot banner{LMAdSlotDescription(1, "banner")};
  LMAdSlot full{LMAdSlotDescription(2, "full")};
  int reachability = 2;
  double exitDelay = 4.0;
  double menuDelay = 10.0;

 private:
  std::filesystem::path script_;
};

class RecordingDelegate : public LumenDelegate {
 public:
  void lumenAdReadyForSlotNamed(const std::string& name) override { calls.push_back("ready " + name); }
  void lumenFullScreenDisplayWillOpen() override { calls.push_back("open"); }
  void lumenFullScreenDisplayWillClose() override { calls.push_back("close"); }
  std::vector<std::string> calls;
};

class AdViewsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::ui::Application::shared().resetForTesting();
    const auto script = sandbox.root() / "display.js";
    std::ofstream(script) << kDisplayScript;
    host = std::make_unique<FixtureHost>(script);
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
  // The first ad (download time 1) downloaded, loaded and drawn.
  void showFirstAd(LMAdView& v) {
    host->banner.setNextAdDlTime(1);
    host->adDownloadedForSlotNamed("banner");
    v.controller()->adContentDidLoad();
    v.drawn();
    pageCalls(*v.controller());
  }
  std::shared_ptr<LMAdView> bannerView(double interval = 0) {
    auto v = LMAdView::adViewForSlotNamedDelegateRefreshInterval("banner", &delegate, interval);
    screen->addSubview(v);
    return v;
  }

  platform::testutil::Sandbox sandbox;
  std::unique_ptr<FixtureHost> host;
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
  v->drawn();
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
  v->drawn();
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
  v->drawn();
  pageCalls(c);
  host->banner.setNextAdDlTime(3);
  advance(3);
  testing::internal::CaptureStderr();
  v->refresh();
  EXPECT_NE(std::string::npos, testing::internal::GetCapturedStderr().find("the interval of 5 seconds has not yet passed"));
  EXPECT_EQ("", pageCalls(c));
}

TEST_F(AdViewsTest, ExpandedBannerCollapsesBackAndShowsItsNextAd) {
  auto v = bannerView();
  LMAdViewInternal& c = *v->controller();
  showFirstAd(*v);
  LMAudioEngine::startup();

  auto& window = host->fullScreenAdWindow();
  ASSERT_TRUE(window.reserveDisplay());  // the page's click-through takes the window first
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
  advance(0.8);
  EXPECT_EQ(1.0f, v->presentation().alpha);
  EXPECT_NE(std::string::npos, pageCalls(c).find("didCollapse"));
  EXPECT_FALSE(window.isDisplaying());  // cleared 0.4 s after the window's fade
  advance(1.7);
  EXPECT_EQ("displayAd banner 2 320 48 0 2", pageCalls(c));
}

TEST_F(AdViewsTest, FullScreenAdWithLoadingBoxMenuAndSkip) {
  auto& fs = host->initializeFullScreenAdSupport();
  RecordingDelegate fsDelegate;
  host->full.setNextAdDlTime(77);
  // A delegate that comes after its ad hears at once that it is ready.
  fs.setDelegateForSlotNamed(&fsDelegate, "full");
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
  fs.actionSheet()->clickButtonAtIndex(2);
  EXPECT_EQ("skip", pageCalls(fs));
  EXPECT_EQ(&fs, window.contentController());

  // A page whose handleSkip fails does not keep the user: the ad closes.
  fs.webView()->evaluate("handleSkip = function() { throw new Error('broken'); }");
  fs.displayActionSheet();
  fs.actionSheet()->clickButtonAtIndex(2);
  EXPECT_EQ("close", fsDelegate.calls.back());
  EXPECT_EQ(nullptr, LMAudioEngine::sharedAudioEngine());  // the sound stops with the ad
  EXPECT_FALSE(host->full.isDisplayed());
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
  RecordingDelegate fsDelegate;
  fs.setDelegateForSlotNamed(&fsDelegate, "full");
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
  EXPECT_EQ("close", fsDelegate.calls.back());  // told while it still lived
  window.dismissAnimated(true);  // nothing left to dismiss
  advance(1.3);

  // The same while an expanded banner's closing is under way.
  auto v = bannerView();
  LMAdViewInternal* c = v->controller();
  showFirstAd(*v);
  ASSERT_TRUE(window.reserveDisplay());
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

TEST_F(AdViewsTest, SheetComesBackAfterTheBackground) {
  auto& fs = host->initializeFullScreenAdSupport();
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
    host = std::make_unique<FixtureHost>(sandbox.root() / "display.js");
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
  EXPECT_NE(nullptr, ad.exitItem()->superview());
  advance(1.7);  // the banner fades out, then the window slides in
  auto& window = host->fullScreenAdWindow();
  EXPECT_EQ(&ad, window.contentController());
  EXPECT_FALSE(ad.navigationBar()->isHidden());
  EXPECT_TRUE(appWindow->isHidden());
  EXPECT_FALSE(ad.backSegment()->isEnabled());
  ad.dismiss();
  EXPECT_FALSE(ad.isBrowserMode());
  EXPECT_TRUE(ad.navigationBar()->isHidden());
  advance(1.5);
  EXPECT_EQ(v.get(), ad.view()->superview());
  EXPECT_FALSE(appWindow->isHidden());
}

TEST_F(AdViewsTest, BannerPageRunsThroughTheCommandBridge) {
  LMAdViewInternal::setPageFactory(nullptr);
  std::ofstream(sandbox.root() / "display.js") << R"JS(
var calls = [];
function displayAd(slot, dlTime, w, h, full, reach) {
  calls.push('displayAd ' + slot + ' ' + dlTime);
  BridgeDisplay.notifyAdContentWillLoad();
  BridgeDisplay.notifyAdContentDidLoad();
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
  v->drawn();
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
