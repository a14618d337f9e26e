// The ad web view inside a stand-in banner, against the fake AdKite server:
// command URLs and their refusals, clicks, opener actions, the in-app
// browser, the MRAID interceptor and an MRAID expansion with its events.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "ads/kite/core/KiteMacros.h"
#include "ads/kite/core/kite_limits.h"
#include "ads/kite/net/KiteClickTracker.h"
#include "ads/kite/net/KiteClickTrackerCollection.h"
#include "ads/kite/net/KiteStatistics.h"
#include "ads/kite/net/KiteTiming.h"
#include "ads/kite/script/KiteMRAIDInterceptor.h"
#include "ads/kite/script/KiteNotificationCenter.h"
#include "ads/kite/views/KiteBannerWebViewDelegate.h"
#include "ads/kite/views/KiteBrowserController.h"
#include "ads/kite/views/KiteComposerController.h"
#include "ads/kite/views/KiteIntrinsicImages.h"
#include "ads/kite/views/KiteWebAppViewController.h"
#include "ads/kite/views/KiteWebView.h"
#include "ads/kite/views/tests/web_standins.h"
#include "platform/audio/loopback_recorder.h"
#include "platform/foundation/device.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/strings.h"
#include "platform/image/image.h"
#include "platform/net/http_get.h"
#include "platform/net/url_loader.h"
#include "platform/runloop/run_loop.h"
#include "platform/testing/sandbox.h"
#include "platform/testing/wait.h"
#include "platform/text/text.h"
#include "platform/ui/application.h"
#include "platform/ui/controls/activity_indicator_view.h"
#include "platform/ui/controls/bar_button_item.h"
#include "platform/ui/controls/button.h"
#include "platform/ui/controls/compositor.h"
#include "platform/ui/controls/image_view.h"
#include "platform/ui/controls/toolbar.h"
#include "platform/ui/url_opener.h"
#include "platform/ui/window.h"
#include "platform/web/limits.h"
#include "tests/peers/hostile_peer.h"
#include "tests/peers/kite_peer.h"
#include "tests/peers/peer_host.h"

namespace {

using platform::web::NavigationType;

// What a page keeps of the SDK's events.
const char* const kEventPage =
    "<html><head><script>window.kiteEvents=[];"
    "window.KITE_ReceiveMessage=function(n,i){kiteEvents.push(i===undefined?n:n+' '+JSON.stringify(i));};"
    "</script></head><body>ad</body></html>";

class KiteAdWebViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const kitetest::BannerOnScreen screen(ad);
    window = screen.window;
    root = screen.root;
    banner = screen.banner;
    delegate = std::make_unique<KiteBannerWebViewDelegate>(&ad);
    actionObserver = platform::NotificationCenter::defaultCenter().addObserver(
        KiteWebViewDelegate::kDidReceiveWebAction, nullptr, [this](const platform::Notification& n) {
          const auto& d = n.userInfo.dictionary();
          actions.push_back(d.get("a").asString() + " " + d.get("u").asString());
        });
  }
  void TearDown() override {
    platform::NotificationCenter::defaultCenter().removeObserver(actionObserver);
    delegate.reset();
  }

  std::string url(const std::string& path) const { return host.baseURL() + path; }
  bool settle() {
    return platform::testutil::settle(
        [this] { return platform::net::URLConnection::loadsInProgress() <= loadsThatNeverEnd; });
  }
  // Lets `seconds` pass on the clock, firing what falls due.
  void pass(double seconds) {
    for (int i = 0; i < 10; ++i) {
      sandbox.clock().advance(seconds / 10);
      settle();
    }
  }
  bool navigate(const std::string& target, NavigationType type = NavigationType::Other) {
    return delegate->webViewShouldStartLoadWithRequestNavigationType(*ad.view, platform::net::URLRequest(target), type);
  }
  void loadPage(const std::string& html, const std::string& base) {
    ad.view->loadHTMLStringBaseURL(html, base);
    ASSERT_TRUE(platform::testutil::settle([&] { return !ad.view->isLoading(); }));
  }
  std::string events() { return ad.view->evaluate("kiteEvents.join(',')"); }
  // A page as the ad server gives it, shown under its own URL as the banner shows ads.
  void loadAdPage(const std::string& name) {
    const auto page = platform::net::httpGet(url("/adweb/" + name), 10);
    ASSERT_EQ(200, page.status);
    loadPage(std::string(page.body.begin(), page.body.end()), url("/adweb/" + name));
    ASSERT_TRUE(settle());
  }
  void shown(double secondsAgo = 1) {
    ad.state_ = 6;
    ad.shownAt = KiteTiming::counter() - secondsAgo;
  }
  // A finger on the ad.
  void tap(float x = 160, float y = 455) {
    auto& app = platform::ui::Application::shared();
    app.sendTouch(7, platform::ui::TouchPhase::began, {x, y}, 1);
    app.sendTouch(7, platform::ui::TouchPhase::ended, {x, y}, 1.05);
  }
  platform::ui::ViewController* presented() const { return root->modalViewController(); }
  KiteOpener& opener() { return delegate->opener(); }

  platform::testutil::Sandbox sandbox;
  peers::KitePeer peer;
  peers::PeerHost host{peer};
  platform::ui::UrlOpenRecorder opened;
  std::shared_ptr<platform::ui::Window> window;
  std::shared_ptr<platform::ui::ViewController> root;
  std::shared_ptr<platform::ui::View> banner;
  kitetest::StandInAd ad;
  std::unique_ptr<KiteBannerWebViewDelegate> delegate;
  platform::NotificationCenter::Token actionObserver = 0;
  std::vector<std::string> actions;
  // Loads a test leaves hanging on purpose (a silent server).
  size_t loadsThatNeverEnd = 0;
};

TEST_F(KiteAdWebViewTest, CommandsAreCarriedOutOrPostedAndNeverFollowed) {
  loadPage(kEventPage, url("/adweb/page"));
  ad.manager->calls.clear();
  actions.clear();
  std::vector<std::string> posted;
  KiteNotificationCenter::defaultCenter().addObserver("", nullptr, [&](const platform::Notification& n) {
    if (n.name == KiteWebViewDelegate::kWebViewDidFinishLoad) return;
    const platform::web::WebView* page = ad.view.get();
    posted.push_back(n.name + (n.sender == page ? " from view" : "") +
                     (n.userInfo.isDictionary() ? " x=" + n.userInfo.dictionary().get("x").asString() : ""));
  });

  // A click is pinged for the touch it follows, once.
  EXPECT_FALSE(navigate("kmsg://ad/click?u=" + url("/track/c/0%3Fanswer%3Dok"), NavigationType::LinkClicked));
  tap();
  EXPECT_FALSE(navigate("kmsg://ad/click?u=" + url("/track/c/1%3Fanswer%3Dok"), NavigationType::LinkClicked));
  EXPECT_FALSE(navigate("kmsg://ad/click?u=" + url("/track/c/2%3Fanswer%3Dok"), NavigationType::LinkClicked));
  EXPECT_FALSE(navigate("kmsg://ad/httpTrack?u=" + url("/track/h/1%3Fanswer%3Dempty")));
  EXPECT_FALSE(navigate("kmsg://ad/loadAdURL?x=1"));
  EXPECT_FALSE(navigate("kmsg://ad/"));
  EXPECT_FALSE(navigate("kmsg://ad/appEvent?name=level&info=7"));
  EXPECT_FALSE(navigate("kmsg://ad/canOpenURLs?urls=tel%3A1,myapp%3A%2F%2Fx"));
  EXPECT_FALSE(navigate("kmsg://ad/touch?tx=3"));
  EXPECT_FALSE(navigate("adkite://format-disk"));
  EXPECT_TRUE(posted.empty());  // commands for the centre arrive on a later turn
  ASSERT_TRUE(settle());
  // "vibrate" buzzes: the system's vibrate sound is heard.
  platform::audio::LoopbackRecorder recorder;
  recorder.mix(0.05);
  EXPECT_FALSE(navigate("kmsg:/vibrate"));
  for (int i = 0; i < 6; ++i) recorder.mix(0.05);
  EXPECT_GT(recorder.loudness(0.05, 0.35), 1000);

  EXPECT_EQ(0u, peer.pingCount("/track/c/0?answer=ok"));
  EXPECT_EQ(1u, peer.pingCount("/track/c/1?answer=ok"));
  EXPECT_EQ(0u, peer.pingCount("/track/c/2?answer=ok"));
  EXPECT_EQ(1u, peer.pingCount("/track/h/1?answer=empty"));
  EXPECT_EQ((std::vector<std::string>{"loadAdURL from view x=1", " from view x="}), posted);
  EXPECT_EQ((std::vector<std::string>{"appEvent level 7"}), ad.manager->calls);
  EXPECT_EQ("openableURLs {\"tel:1\":true,\"myapp://x\":false}", events());
  ASSERT_EQ(11u, actions.size());
  EXPECT_EQ("click kmsg://ad/click?u=" + url("/track/c/0%3Fanswer%3Dok"), actions[0]);
  EXPECT_EQ(" adkite://format-disk", actions[9]);  // no command, still reported
  EXPECT_EQ(nullptr, presented());
  EXPECT_TRUE(opened.opened.empty());
}

// A creative that floods its commands from a 0 ms timer: what the SDK keeps
// going for it stays bounded (pings running and waiting, commands queued for
// the centre, log lines), and one touch gives one click ping and one open.
TEST_F(KiteAdWebViewTest, APagesCommandFloodStaysWithinItsBounds) {
  peers::HostilePeerServer silent;
  loadsThatNeverEnd = kite::limits::kMaxOutsidePingsInFlight;
  const std::string page = std::string(R"(<html><body>ad<script>
      var n = 0, SILENT = ')") + silent.url("silent") + "', CLICK = '" + url("/track/flood/") + R"(';
      setInterval(function() {
        for (var i = 0; i < 40; i++) {
          n++;
          location = 'kmsg://ad/log?string=flood-line-' + n;
          location = 'kmsg://ad/httpTrack?u=' + encodeURIComponent(SILENT + '?n=' + n);
          location = 'kmsg://ad/click?u=' + encodeURIComponent(CLICK + n + '?answer=empty');
          location = 'kmsg://ad/open?a=call&u=tel%3A' + n;
          location = 'kmsg://ad/flood?n=' + n;
        }
      }, 0);
      </script></body></html>)";
  size_t posted = 0, mostInATurn = 0;
  auto token = KiteNotificationCenter::defaultCenter().addObserver("flood", nullptr,
                                                                   [&](const platform::Notification&) { ++posted; });
  ad.view->loadHTMLStringBaseURL(page, url("/adweb/flood"));
  testing::internal::CaptureStderr();
  platform::RunLoop& loop = platform::RunLoop::main();
  size_t mostPings = 0, mostWaiting = 0;
  for (int turn = 0; turn < 600; ++turn) {
    if (turn == 10) tap();
    const size_t before = posted;
    loop.runOnce();
    mostInATurn = std::max(mostInATurn, posted - before);
    mostPings = std::max(mostPings, KiteClickTrackerCollection::sharedInstance().trackerCount());
    mostWaiting = std::max(mostWaiting, KiteClickTrackerCollection::sharedInstance().outsidePingsWaiting());
    sandbox.clock().advance(0.02);  // 12 s of the page's time in all
  }
  const std::string log = testing::internal::GetCapturedStderr();
  KiteNotificationCenter::defaultCenter().removeObserver(token);

  EXPECT_GT(posted, 0u);
  EXPECT_LE(mostInATurn, kite::limits::kMaxPendingPageCommands);
  // Tracking commands: a few running, the page's share waiting; the hung ones hold the rest back.
  EXPECT_LE(mostPings, kite::limits::kMaxOutsidePingsInFlight + 2);  // and the one click ping, maybe the open's
  EXPECT_LE(mostWaiting, kite::limits::kMaxPendingPageCommands);
  EXPECT_LE(silent.peer().requestCount(), static_cast<int>(kite::limits::kMaxOutsidePingsInFlight));
  // Log lines: the page's budget, a burst then one a second.
  size_t lines = 0;
  for (size_t at = log.find("[kite]"); at != std::string::npos; at = log.find("[kite]", at + 1)) ++lines;
  EXPECT_LE(lines, platform::web::kPageLogBurst + 13 * platform::web::kPageLogLinesPerSecond + 2);
  EXPECT_NE(log.find("kMaxPendingPageCommands"), std::string::npos);
  // The one touch: one click ping and one hand-over.
  auto clicks = [&] {
    size_t n = 0;
    for (const auto& p : peer.pings()) n += p.path.rfind("/track/flood/", 0) == 0;
    return n;
  };
  EXPECT_TRUE(platform::testutil::waitUntil([&] { return clicks() == 1; }));
  // The hand-over waits for the pings still running (the page never lets the loop rest).
  for (int turn = 0; turn < 150; ++turn) {
    loop.runOnce();
    sandbox.clock().advance(0.01);
  }
  ASSERT_EQ(1u, opened.opened.size());
  EXPECT_EQ(0u, opened.opened[0].rfind("tel:", 0));
  EXPECT_EQ(1u, clicks());

  // The ad goes (as at quit): nothing of the page is left waiting to run.
  delegate.reset();
  banner->removeFromSuperview();
  ad.view.reset();
  loop.pumpUntilIdle(0);
  EXPECT_FALSE(loop.hasPendingWork());
}

// A creative whose event handler answers each answer with the same command:
// one round a turn, so every turn of the loop ends and the game can always go
// on and quit; the page is not stopped for it.
TEST_F(KiteAdWebViewTest, APageAnsweringItsAnswersTakesOneRoundATurn) {
  loadPage(R"(<html><body>ad<script>
      window.rounds = 0;
      window.KITE_ReceiveMessage = function() { rounds++; location = 'kmsg://ad/canOpenURLs?urls=tel%3A1'; };
      </script></body></html>)",
           url("/adweb/echo"));
  ad.view->evaluate("location = 'kmsg://ad/canOpenURLs?urls=tel%3A1'");
  platform::RunLoop& loop = platform::RunLoop::main();
  for (int turn = 0; turn < 200; ++turn) {
    loop.runOnce();
    sandbox.clock().advance(0.01);
  }
  EXPECT_TRUE(ad.view->scriptsRunning());
  const int rounds = std::stoi(ad.view->evaluate("String(rounds)"));
  EXPECT_GE(rounds, 50);
  EXPECT_LE(rounds, 201);
  ad.view->evaluate("window.KITE_ReceiveMessage = function() {}");
}

TEST_F(KiteAdWebViewTest, OpensAndComposersNeedARecentTouchAndAnAllowedScheme) {
  struct Case {
    const char* target;
    bool touched;
    const char* expect;  // what comes up: "browser", "webapp", "mail", "sms", "opened", "-"
  };
  const std::string landing = url("/adweb/landing");
  const Case cases[] = {
      {"adkite://launch?url=http%3A%2F%2F127.0.0.1%3A9%2Fx", false, "-"},
      {"adkite://launch?url=http%3A%2F%2F127.0.0.1%3A9%2Fx", true, "browser"},
      {"kmsg://ad/open?a=video&u=http%3A%2F%2F127.0.0.1%3A9%2Fv", true, "browser"},
      {"kmsg://ad/open?a=webapp&html=%3Cb%3Ehi%3C%2Fb%3E", true, "webapp"},
      {"kmsg://ad/open?a=webapp", true, "-"},  // neither URL nor HTML
      {"kmsg://ad/open?a=call&u=tel%3A555", false, "-"},
      {"kmsg://ad/open?a=call&u=tel%3A555", true, "opened"},
      {"kmsg://ad/open?a=app&u=myapp%3A%2F%2Fsteal", true, "-"},
      {"mailto:a@b.test?Subject=Hi&CC=c@d.test,e@f.test", false, "-"},
      {"mailto:a@b.test?Subject=Hi&CC=c@d.test,e@f.test", true, "mail"},
      {"sms:123,456?body=yo", true, "sms"},
      {"sms:123", false, "-"},
      {"itms-apps://store.test/app", true, "opened"},
      {"itms-apps://store.test/app", false, "-"},
      {"myapp://launch", true, "-"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.target) + (c.touched ? " touched" : ""));
    ad.view->setTouched(false);
    if (c.touched) tap();
    else pass(KiteWebView::kRecentTouchSeconds + 1);  // any touch is long past
    opened.opened.clear();
    ad.manager->calls.clear();
    EXPECT_FALSE(navigate(c.target));
    ASSERT_TRUE(settle());
    std::string got = "-";
    if (auto* p = presented()) {
      if (dynamic_cast<KiteBrowserController*>(p)) got = "browser";
      else if (dynamic_cast<KiteWebAppViewController*>(p)) got = "webapp";
      else if (auto* composer = dynamic_cast<KiteComposerController*>(p))
        got = composer->draft().kind == KiteComposerDraft::Kind::mail ? "mail" : "sms";
    } else if (!opened.opened.empty()) {
      got = "opened";
      EXPECT_EQ((std::vector<std::string>{"willLeaveApplication"}), ad.manager->calls);
    }
    EXPECT_EQ(c.expect, got);
    if (got == "mail") {
      const auto& d = dynamic_cast<KiteComposerController*>(presented())->draft();
      EXPECT_EQ((std::vector<std::string>{"a@b.test"}), d.to);
      EXPECT_EQ((std::vector<std::string>{"c@d.test", "e@f.test"}), d.cc);
      EXPECT_EQ("Hi", d.subject);
      EXPECT_FALSE(d.bodyIsHTML);
    }
    if (got == "sms") {
      EXPECT_EQ((std::vector<std::string>{"123", "456"}), dynamic_cast<KiteComposerController*>(presented())->draft().to);
    }
    if (auto* c2 = dynamic_cast<KiteComposerController*>(presented())) c2->finish();
    if (auto* k = dynamic_cast<KiteViewController*>(presented())) k->relinquishScreen();
    ASSERT_TRUE(settle());
    ASSERT_EQ(nullptr, presented());
  }
  // Files load only where allowed; "about:" always.
  EXPECT_FALSE(navigate("file:///etc/passwd"));
  delegate->setAllowFileAccess(true);
  EXPECT_TRUE(navigate("file:///tmp/ad.html"));
  EXPECT_TRUE(navigate("about:blank"));
}

TEST_F(KiteAdWebViewTest, APagesCommandsReachTheirControllers) {
  peer.setAdPage("commands", std::string(kEventPage) + "<script>function go(u) { window.location = u; }</script>");
  struct Case {
    const char* command;
    const char* expect;
  };
  const Case cases[] = {
      {"adkite://launch?url=URL", "browser"},
      {"kmsg://ad/open?a=browser&u=URL", "browser"},
      {"kmsg://ad/open?a=video&u=URL", "browser"},
      {"kmsg://ad/open?a=webapp&u=URL&o=l", "webapp landscape"},
      {"kmsg://ad/open?a=webapp&html=%3Cp%3Ehi%3C%2Fp%3E&o=p", "webapp portrait"},
      {"kmsg://ad/open?a=expand", "expansion"},
      {"kmsg://ad/open?a=call&u=tel%3A555", "opened tel:555"},
      {"kmsg://ad/open?a=app&u=itms-apps%3A%2F%2Fstore.test%2F1", "opened itms-apps://store.test/1"},
      {"kmsg://ad/open?a=something&u=tel%3A1", "opened tel:1"},
      {"kmsg://ad/open?a=browser", "-"},
  };
  const std::string landing = platform::percentEncode(url("/adweb/landing"), "");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    loadAdPage("commands");
    opened.opened.clear();
    std::string command = c.command;
    if (const size_t at = command.find("URL"); at != std::string::npos) command.replace(at, 3, landing);
    tap();
    ad.view->evaluate("go('" + command + "')");
    ASSERT_TRUE(settle());
    std::string got = opened.opened.empty() ? "-" : "opened " + opened.opened.front();
    if (auto* p = dynamic_cast<KiteViewController*>(presented())) {
      if (dynamic_cast<KiteBrowserController*>(p)) got = "browser";
      if (auto* w = dynamic_cast<KiteWebAppViewController*>(p))
        got = w->isExpandable() ? "expansion"
                                : std::string("webapp ") + (w->supportedOrientations() == 3 ? "landscape" : "portrait");
      // "adkite://closecanvas" from the page shown full screen closes it.
      auto* shown = p->view()->subviews().empty() ? nullptr : dynamic_cast<KiteWebView*>(p->view()->subviews().front().get());
      ASSERT_NE(nullptr, shown);
      if (!shown->isLoading()) {
        shown->evaluate("window.location = 'adkite://closecanvas'");
        ASSERT_TRUE(settle());
        EXPECT_EQ(nullptr, presented());
      }
      if (presented()) p->relinquishScreen();
      ASSERT_TRUE(settle());
    }
    EXPECT_EQ(c.expect, got);
    ASSERT_EQ(nullptr, presented());
    ASSERT_EQ(banner.get(), ad.view->superview());
  }
}

TEST_F(KiteAdWebViewTest, AComposerWaitsUntilTheSDKControllerUnderItHasAppeared) {
  auto webapp = KiteWebAppViewController::initWithWebView(nullptr);
  opener().setViewController(webapp.get());
  opener().openEmailComposer("mailto:a@b.test");
  pass(0.6);
  EXPECT_EQ(nullptr, webapp->modalViewController());  // still waiting
  webapp->presentFromViewController(root.get());
  ASSERT_TRUE(webapp->didAppear());
  pass(0.3);
  auto* composer = dynamic_cast<KiteComposerController*>(webapp->modalViewController());
  ASSERT_NE(nullptr, composer);
  composer->finish();  // sent or cancelled: it goes, the web app stays
  EXPECT_EQ(nullptr, webapp->modalViewController());
  EXPECT_EQ(webapp.get(), presented());
  webapp->relinquishScreen();
  ASSERT_TRUE(settle());
}

TEST_F(KiteAdWebViewTest, AClickIsARecentTouchOnAShownAdThatNavigates) {
  struct Case {
    const char* what;
    double shownAgo;
    bool touch;
    double touchAgo;
    NavigationType type;
    bool click;
  };
  const Case cases[] = {
      {"0.2 s after showing", 0.2, true, 0, NavigationType::LinkClicked, true},
      {"0.1 s after showing", 0.1, true, 0, NavigationType::LinkClicked, false},
      {"script navigation", 1, true, 0, NavigationType::Other, true},
      {"form posted", 1, true, 0, NavigationType::FormSubmitted, true},
      {"script navigation 1.9 s after the touch", 10, true, 1.9, NavigationType::Other, true},
      {"timer redirect 2.1 s after the touch", 10, true, 2.1, NavigationType::Other, false},
      {"reload", 1, true, 0, NavigationType::Reload, false},
      {"back", 1, true, 0, NavigationType::BackForward, false},
      {"stale touch", 10, true, 5, NavigationType::LinkClicked, false},
      {"never touched", 1, false, 0, NavigationType::LinkClicked, false},
  };
  const std::string target = "https://landing.adkite.test/p";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ad.view->setTouched(false);
    pass(KiteWebView::kRecentTouchSeconds + 1);
    if (c.touch) tap();
    pass(c.touchAgo);
    shown(c.shownAgo);
    const bool follows = navigate(target, c.type);
    auto* browser = dynamic_cast<KiteBrowserController*>(presented());
    EXPECT_EQ(c.click, browser != nullptr);
    // A click never moves the banner page; anything else loads there.
    EXPECT_EQ(!c.click, follows);
    if (browser) {
      EXPECT_EQ(ad.view.get(), delegate->attachedWebView());
      browser->relinquishScreen();
      ASSERT_TRUE(settle());
    }
  }
}

// A creative's tap handler may send a command (its own or MRAID's, as a
// location) before it goes to its landing page: the command runs as one, and
// the touch is still there for the click that follows. One touch opens once:
// a second navigation in it goes nowhere, not into the banner.
TEST_F(KiteAdWebViewTest, ACommandInATapHandlerLeavesTheTouchToTheClick) {
  const std::string ping = url("/track/cmd/1?answer=empty");
  peer.setAdPage("tapped", "<html><body style=\"margin:0\"><div style=\"width:320px;height:50px\" onclick=\""
                           "location = 'kmsg://ad/click?u=" + platform::percentEncode(ping, "") + "';"
                           "location = '/adweb/landing'; location = '/adweb/landing2';\">Lanes</div></body></html>");
  ad.clicks = platform::Array{platform::Value(url("/track/clk/1?answer=empty"))};
  loadAdPage("tapped");
  shown();
  ad.view->snapshot();  // drawn, so the creative can be hit
  tap();
  ASSERT_TRUE(settle());
  auto* browser = dynamic_cast<KiteBrowserController*>(presented());
  ASSERT_NE(nullptr, browser);
  ASSERT_TRUE(platform::testutil::settle([&] { return !browser->webView()->isLoading(); }));
  EXPECT_EQ(url("/adweb/landing"), browser->webView()->request().url);
  EXPECT_EQ(1u, peer.pingCount("/track/cmd/1?answer=empty"));
  EXPECT_EQ(1u, peer.pingCount("/track/clk/1?answer=empty"));
  EXPECT_EQ(url("/adweb/tapped"), ad.view->request().url);
  for (const auto& [path, referer] : peer.adWebRequests()) EXPECT_NE("/adweb/landing2", path);
  browser->relinquishScreen();
  ASSERT_TRUE(settle());
}

TEST_F(KiteAdWebViewTest, AnOpenPingsTheClickURLsOnceHoweverLongItWaits) {
  ad.clicks = platform::Array{platform::Value(url("/track/open/1?answer=ok"))};
  tap();
  // A ping still running holds the hand-over back for up to three waits.
  KiteClickTrackerCollection::sharedInstance().trackURLAppendSpamSignals(url("/track/slow/1?answer=redirect&hops=2"),
                                                                         false);
  EXPECT_FALSE(navigate("tel:555"));
  EXPECT_TRUE(KiteClickTracker::activeTrackings());
  EXPECT_TRUE(opened.opened.empty());
  pass(1.2);
  ASSERT_TRUE(settle());
  EXPECT_EQ((std::vector<std::string>{"tel:555"}), opened.opened);
  EXPECT_EQ(1u, peer.pingCount("/track/open/1?answer=ok"));
  EXPECT_EQ((std::vector<std::string>{"willLeaveApplication"}), ad.manager->calls);
  for (const auto& p : peer.pings()) EXPECT_EQ("", p.problem) << p.path;
}

TEST_F(KiteAdWebViewTest, TheBannerLoadEndsTheAdLoad) {
  ad.tracking = platform::Array{platform::Value(url("/track/imp/1?answer=empty"))};
  ad.view->setHidden(true);
  loadPage(kEventPage, url("/adweb/page"));
  ASSERT_TRUE(settle());
  EXPECT_EQ(6, ad.state());
  EXPECT_FALSE(ad.view->isHidden());
  EXPECT_EQ(1u, peer.pingCount("/track/imp/1?answer=empty"));
  EXPECT_EQ((std::vector<std::string>{"didReceiveAd"}), ad.manager->calls);
  // The page learnt its orientation.
  EXPECT_EQ("0", ad.view->evaluate("String(window.orientation)"));
  // A jump inside the page shown is not followed; the same fragment of another page is.
  EXPECT_FALSE(navigate(url("/adweb/page#more"), NavigationType::LinkClicked));
  EXPECT_TRUE(navigate(url("/adweb/other#more"), NavigationType::LinkClicked));

  // A later failure of a shown ad changes nothing; before it is shown it fails the load.
  delegate->webViewDidFailLoadWithError(*ad.view, platform::Error{"x", -1, {}});
  EXPECT_EQ(6, ad.state());
  ad.state_ = 5;
  delegate->webViewDidFailLoadWithError(*ad.view, platform::Error{"x", -1, {}});
  EXPECT_EQ(7, ad.state());
  ASSERT_FALSE(ad.manager->calls.empty());
  EXPECT_EQ("didFailToReceiveAd 2", ad.manager->calls.back());
}

TEST_F(KiteAdWebViewTest, OrientationIsAnnouncedOnceAndOnlyForRealOrientations) {
  loadPage(kEventPage + std::string("<script>window.turns=0;window.addEventListener('orientationchange',"
                                    "function(){turns++;});</script>"),
           url("/adweb/page"));
  ad.view->forceRotateToOrientation(3);
  ad.view->forceRotateToOrientation(3);
  ad.view->forceRotateToOrientation(5);
  EXPECT_EQ(3, ad.view->orientation());
  EXPECT_EQ("90", ad.view->evaluate("String(window.orientation)"));
  ad.view->forceRotateToOrientation(4);
  EXPECT_EQ("-90", ad.view->evaluate("String(window.orientation)"));
  // The load's own announcement (portrait), then 3 and 4.
  EXPECT_EQ("3", ad.view->evaluate("String(turns)"));
}

TEST(KiteIntrinsicImages, EachDensityHasItsPicture) {
  auto& images = KiteIntrinsicImages::sharedInstance();
  struct Case {
    double density;
    int back, close;
  };
  for (const Case c : {Case{1.0, 27, 25}, Case{2.0, 54, 50}}) {
    images.setScreenDensityForTesting(c.density);
    ASSERT_TRUE(images.browserBackButton());
    EXPECT_EQ(c.back, images.browserBackButton()->width);
    EXPECT_EQ(c.back, images.browserForwardButton()->height);
    EXPECT_EQ(c.close, images.closeButton()->width);
    EXPECT_TRUE(images.closeButton()->hasAlpha);
  }
  images.setScreenDensityForTesting(0);
  EXPECT_EQ(images.closeButton().get(), images.closeButton().get());  // decoded once
}

class KiteMRAIDTest : public KiteAdWebViewTest {
 protected:
  void SetUp() override {
    KiteAdWebViewTest::SetUp();
    KiteMRAIDInterceptor::setBannerImplementationPath(url("/mraid/v1/mraid_app_banner.js"));
    KiteMRAIDInterceptor::setInterstitialImplementationPath(url("/mraid/v1/mraid_app_interstitial.js"));
    KiteMRAIDInterceptor::setExpandedBannerImplementationPath(url("/mraid/v1/mraid_app_expanded_banner.js"));
    KiteMRAIDInterceptor::allow();
  }
  // The banner page as the ad server gives it, shown under its own URL.
  void loadBanner() { loadAdPage("banner"); }
  // Which script answered the page's "mraid.js": the implementation's
  // placement and state, or what the server's own "mraid.js" says.
  std::string implementation() { return implementationOf(*ad.view); }
  static std::string implementationOf(platform::web::WebView& page) {
    return page.evaluate("window.mraid ? mraid.getPlacementType() + ' ' + mraid.getState() : String(window.mraidImplementation)");
  }
};

TEST_F(KiteMRAIDTest, TheImplementationIsChosenByTheReferersAd) {
  loadBanner();
  EXPECT_EQ("inline default", implementation());
  EXPECT_TRUE(ad.mraid);
  for (const auto& [path, referer] : peer.adWebRequests()) EXPECT_NE("/adweb/mraid.js", path);

  ad.type = KiteAdType::interstitialAdType();
  ad.mraid = false;
  delegate = std::make_unique<KiteBannerWebViewDelegate>(&ad);
  loadBanner();
  EXPECT_EQ("interstitial default", implementation());
  EXPECT_TRUE(ad.mraid);

  // A failed download fails the page's script instead of answering nothing.
  ad.type = KiteAdType::bannerAdTypeForSize(kKiteAdSizeBanner);
  delegate = std::make_unique<KiteBannerWebViewDelegate>(&ad);
  ad.mraid = false;
  KiteMRAIDInterceptor::setBannerImplementationPath(url("/mraid/v1/gone.js"));
  loadBanner();
  EXPECT_EQ("undefined", implementation());
  EXPECT_FALSE(ad.mraid);

  // Not allowed, or a page no ad view shows: the page's own script.
  KiteMRAIDInterceptor::disallow();
  loadBanner();
  EXPECT_EQ("page", implementation());
  KiteMRAIDInterceptor::allow();
  auto stranger = std::make_shared<platform::web::DrawnWebView>();
  stranger->loadHTMLStringBaseURL("<script src=\"mraid.js\"></script>", url("/adweb/elsewhere"));
  ASSERT_TRUE(platform::testutil::settle([&] { return !stranger->isLoading(); }));
  EXPECT_EQ("page", implementationOf(*stranger));

  // The implementation's own address is never taken, even where its file is
  // named "mraid.js" as the pages' is.
  using Setter = void (*)(const std::string&);
  for (const Setter set : {&KiteMRAIDInterceptor::setBannerImplementationPath,
                           &KiteMRAIDInterceptor::setInterstitialImplementationPath,
                           &KiteMRAIDInterceptor::setExpandedBannerImplementationPath}) {
    set(url("/mraid/v2/mraid.js"));
    EXPECT_FALSE(KiteMRAIDInterceptor::shouldRedirectForMRAID(url("/mraid/v2/mraid.js")));
    EXPECT_TRUE(KiteMRAIDInterceptor::shouldRedirectForMRAID(url("/adweb/mraid.js")));
    set(url("/mraid/v1/elsewhere.js"));
  }
  EXPECT_FALSE(KiteMRAIDInterceptor::shouldRedirectForMRAID(url("/mraid/v1/mraid_app_banner.js")));
  EXPECT_TRUE(KiteMRAIDInterceptor::shouldRedirectForMRAID("http://cdn.test/x/mraid.js?v=2"));
  EXPECT_FALSE(KiteMRAIDInterceptor::shouldRedirectForMRAID("http://cdn.test/x/mraid.json"));
}

TEST_F(KiteMRAIDTest, TheBannerExpandsFullScreenAndGoesBackWhereItStood) {
  loadBanner();
  ASSERT_EQ("inline default", implementation());
  ASSERT_EQ(6, ad.state());
  pass(1);
  const auto bannerFrame = ad.view->frame();

  ad.view->snapshot();  // drawn, so the link can be hit
  tap();  // the ad's link runs mraid.expand()
  ASSERT_TRUE(settle());
  auto* expanded = dynamic_cast<KiteWebAppViewController*>(presented());
  ASSERT_NE(nullptr, expanded);
  EXPECT_TRUE(expanded->isExpandable());
  EXPECT_EQ(ad.view.get(), expanded->webView());
  EXPECT_EQ(expanded->view(), ad.view->superview());
  EXPECT_EQ(expanded->view()->bounds(), ad.view->frame());
  ASSERT_NE(nullptr, expanded->bannerScreenshot());
  EXPECT_EQ(banner.get(), expanded->bannerScreenshot()->superview());
  EXPECT_EQ(bannerFrame, expanded->bannerScreenshot()->frame());
  EXPECT_EQ(320, expanded->bannerScreenshot()->image()->width);
  // An MRAID ad closes from the top right.
  EXPECT_EQ(platform::ui::makeRect(270, 0, 50, 50), expanded->closeButton()->frame());
  EXPECT_EQ("expanding,onshow", events());
  EXPECT_EQ((std::vector<std::string>{"didReceiveAd", "willPresentScreen"}), ad.manager->calls);
  EXPECT_TRUE(platform::ui::Application::shared().isStatusBarHidden());
  EXPECT_TRUE(platform::ui::Application::shared().isIdleTimerDisabled());

  // Already full screen: a second expand does nothing.
  ad.view->noteTouch();
  ad.view->evaluate("mraid.expand()");
  ASSERT_TRUE(settle());
  EXPECT_EQ(expanded, presented());
  EXPECT_EQ(nullptr, expanded->modalViewController());

  // Turned: the close button fades out for the turn, then comes back at the
  // new top right corner, and the page learns its orientation.
  ASSERT_TRUE(root->rotateToInterfaceOrientation(platform::ui::kInterfaceOrientationLandscapeRight));
  pass(KiteWebAppViewController::kCloseButtonFadeSeconds);
  EXPECT_EQ(0.0f, expanded->closeButton()->presentation().alpha);
  expanded->view()->setFrame(platform::ui::makeRect(0, 0, 480, 320));  // the interface now lies across
  pass(platform::ui::ViewController::kRotationSeconds);
  EXPECT_EQ(platform::ui::makeRect(430, 0, 50, 50), expanded->closeButton()->frame());
  pass(KiteWebAppViewController::kCloseButtonFadeSeconds);
  EXPECT_EQ(1.0f, expanded->closeButton()->presentation().alpha);
  EXPECT_EQ("90", ad.view->evaluate("String(window.orientation)"));
  ASSERT_TRUE(root->rotateToInterfaceOrientation(platform::ui::kInterfaceOrientationPortrait));
  expanded->view()->setFrame(platform::ui::Screen::bounds());
  pass(platform::ui::ViewController::kRotationSeconds);

  ad.view->evaluate("mraid.close()");
  ASSERT_TRUE(settle());
  pass(platform::ui::ViewController::kModalTransitionSeconds + 0.1);  // the dismissal's slide
  EXPECT_EQ(nullptr, presented());
  EXPECT_EQ(banner.get(), ad.view->superview());
  EXPECT_EQ(bannerFrame, ad.view->frame());
  EXPECT_EQ(delegate.get(), ad.view->delegate());
  EXPECT_EQ(nullptr, [&]() -> platform::ui::View* {
    for (const auto& v : banner->subviews())
      if (dynamic_cast<platform::ui::ImageView*>(v.get())) return v.get();
    return nullptr;
  }());
  EXPECT_EQ("expanding,onshow,onhide,collapsed", events());
  EXPECT_EQ((std::vector<std::string>{"didReceiveAd", "willPresentScreen", "willDismissScreen", "didDismissScreen"}),
            ad.manager->calls);
  EXPECT_FALSE(platform::ui::Application::shared().isStatusBarHidden());
  EXPECT_FALSE(platform::ui::Application::shared().isIdleTimerDisabled());

  // Back in the banner, its "mraid.js" is the banner's again.
  EXPECT_EQ(KiteMRAIDKind::banner, KiteAdURLStash::kindForURL(url("/adweb/banner")));
}

TEST_F(KiteAdWebViewTest, TheBrowserShowsItsBarAndRefusesWhatAPageMayNotAsk) {
  opener().setViewController(root.get());
  opener().setReferringURL(url("/adweb/page/deep?x=1"));
  opener().openBrowserToURLSupportedOrientations(url("/adweb/landing"), 3);
  auto* browser = dynamic_cast<KiteBrowserController*>(presented());
  ASSERT_NE(nullptr, browser);
  EXPECT_FALSE(browser->shouldAutorotateToInterfaceOrientation(platform::ui::kInterfaceOrientationPortrait));
  EXPECT_TRUE(browser->shouldAutorotateToInterfaceOrientation(platform::ui::kInterfaceOrientationLandscapeLeft));
  // Loading: the spinner holds the fifth place and the way out is shut.
  ASSERT_TRUE(browser->webView()->isLoading());
  auto items = browser->toolbar()->barItems();
  ASSERT_EQ(9u, items.size());
  EXPECT_EQ(browser->spinnerContainingButton(), items[4].get());
  EXPECT_EQ(static_cast<platform::ui::View*>(browser->spinner()), items[4]->view().get());
  EXPECT_TRUE(browser->spinner()->isAnimating());
  EXPECT_FALSE(browser->safariButton()->isEnabled());
  EXPECT_EQ(44, browser->toolbarHeight());
  ASSERT_TRUE(platform::testutil::settle([&] { return !browser->webView()->isLoading(); }));
  items = browser->toolbar()->barItems();
  EXPECT_EQ(browser->reloadButton(), items[4].get());
  EXPECT_TRUE(browser->safariButton()->isEnabled());
  // Back, space, forward, space, reload, space, open outside, space, done: the
  // system's items at fixed widths, each named for assistive technology.
  struct Place {
    size_t index;
    platform::ui::BarButtonItem* item;
    int systemItem;
    float width;
    const char* label;
  };
  for (const Place& p : {Place{0, browser->backButton(), -1, 27, "Back"},
                         Place{2, browser->forwardButton(), -1, 27, "Forward"},
                         Place{4, browser->reloadButton(), platform::ui::kBarButtonSystemItemRefresh, 27, "Reload"},
                         Place{6, browser->safariButton(), platform::ui::kBarButtonSystemItemAction, 27, "View in Safari"},
                         Place{8, browser->doneButton(), platform::ui::kBarButtonSystemItemDone, 60, "Done"}}) {
    SCOPED_TRACE(p.label);
    EXPECT_EQ(p.item, items[p.index].get());
    EXPECT_EQ(p.systemItem, p.item->systemItem());
    EXPECT_EQ(p.label, p.item->accessibilityLabel());
    EXPECT_TRUE(p.item->isAccessibilityElement());
    const auto frame = p.item->view()->frame();
    EXPECT_FLOAT_EQ(p.width, frame.size.width);
    EXPECT_GE(frame.origin.x, 0);
    EXPECT_LE(frame.origin.x + frame.size.width, 320);
    // A title is shown whole, never clipped to its button.
    if (auto* button = dynamic_cast<platform::ui::Button*>(p.item->view().get()); button && button->currentTitle()) {
      EXPECT_LT(platform::text::lineWidth(*button->currentTitle(), button->font()), frame.size.width - 4);
    }
  }
  for (size_t space : {1u, 3u, 5u, 7u}) EXPECT_TRUE(items[space]->isFlexibleSpace());
  EXPECT_EQ(platform::ui::kBarButtonItemStyleDone, browser->doneButton()->style());
  EXPECT_EQ(platform::ui::kActivityIndicatorViewStyleWhite, browser->spinner()->style());
  // Only the referring page's host goes out.
  std::string referer = "(none)";
  for (const auto& [path, r] : peer.adWebRequests())
    if (path == "/adweb/landing") referer = r;
  EXPECT_EQ("127.0.0.1", referer);

  // What a browsed page asks: nothing opens, nothing is pinged or posted.
  auto* view = browser->webView();
  auto* d = dynamic_cast<KiteWebViewDelegate*>(view->delegate());
  ASSERT_NE(nullptr, d);
  int posts = 0;
  KiteNotificationCenter::defaultCenter().addObserver("loadAdURL", nullptr, [&](const platform::Notification&) { ++posts; });
  view->noteTouch();
  for (const std::string& target : std::vector<std::string>{"adkite://launch?url=http%3A%2F%2Fevil.test", "kmsg://ad/open?a=expand",
                                   "kmsg://ad/click?u=" + url("/track/b/1"), "kmsg://ad/loadAdURL?u=x",
                                   std::string("mailto:a@b.test"), std::string("tel:555"), std::string("sms:1"),
                                   std::string("itms-apps://store.test/1")})
    EXPECT_FALSE(d->webViewShouldStartLoadWithRequestNavigationType(*view, platform::net::URLRequest(target),
                                                                   NavigationType::LinkClicked))
        << target;
  ASSERT_TRUE(settle());
  EXPECT_EQ(0, posts);
  EXPECT_TRUE(opened.opened.empty());
  EXPECT_EQ(0u, peer.pingCount("/track/b/1"));
  EXPECT_EQ(nullptr, browser->modalViewController());
  // A followed link counts as a page navigation.
  const auto before = KiteStatistics::sharedStatistics().core().numberForKey("plpnc").asInt();
  EXPECT_TRUE(d->webViewShouldStartLoadWithRequestNavigationType(*view, platform::net::URLRequest(url("/adweb/landing2")),
                                                                 NavigationType::LinkClicked));
  EXPECT_TRUE(d->webViewShouldStartLoadWithRequestNavigationType(*view, platform::net::URLRequest(url("/adweb/landing2")),
                                                                 NavigationType::Reload));
  EXPECT_EQ(before + 1, KiteStatistics::sharedStatistics().core().numberForKey("plpnc").asInt());

  // The way out is the user's: the page's address goes to the system.
  browser->safariButton()->tap();
  ASSERT_TRUE(settle());
  EXPECT_EQ((std::vector<std::string>{url("/adweb/landing")}), opened.opened);
  EXPECT_EQ(1, KiteStatistics::sharedStatistics().core().numberForKey("pcbo").asInt());

  // "close" is still the page's to send.
  EXPECT_FALSE(d->webViewShouldStartLoadWithRequestNavigationType(*view, platform::net::URLRequest("adkite://closecanvas"),
                                                                  NavigationType::Other));
  ASSERT_TRUE(settle());
  EXPECT_EQ(nullptr, presented());
}

// "View in Safari" while a ping is still running waits for it, and the wait
// does not end with the browser: the player leaves (and is counted as leaving)
// even when the browser is closed meanwhile, and the next hand-over waits
// its full turn again.
// On a phone the browser's bar is 44 points high upright and 30 lying across;
// the page takes the rest, reaching a point under the bar.
TEST_F(KiteAdWebViewTest, TheBrowsersBarIsLowerWhenTheInterfaceLiesAcross) {
  opener().setViewController(root.get());
  auto& app = platform::ui::Application::shared();
  struct Case {
    int orientation;
    int bar;
  };
  for (const Case c : {Case{platform::ui::kInterfaceOrientationPortrait, 44},
                       Case{platform::ui::kInterfaceOrientationLandscapeLeft, 30},
                       Case{platform::ui::kInterfaceOrientationLandscapeRight, 30}}) {
    SCOPED_TRACE(c.orientation);
    app.setStatusBarOrientation(c.orientation);
    opener().openBrowserToURLSupportedOrientations(url("/adweb/landing"), 1);
    auto* browser = dynamic_cast<KiteBrowserController*>(presented());
    ASSERT_NE(nullptr, browser);
    EXPECT_EQ(c.bar, browser->toolbarHeight());
    EXPECT_EQ(browser->view()->bounds().size.height - static_cast<float>(c.bar) + 1,
              browser->webView()->frame().size.height);
    browser->relinquishScreen();
    ASSERT_TRUE(settle());
    ASSERT_EQ(nullptr, presented());
  }
  app.setStatusBarOrientation(platform::ui::kInterfaceOrientationPortrait);
}

TEST_F(KiteAdWebViewTest, ViewInSafariLeavesOnceThePingsEndOrTheWaitsRunOut) {
  peers::HostilePeerServer silent;
  KiteClickTrackerCollection::sharedInstance().trackURLAppendSpamSignals(silent.url("silent"), false);
  ASSERT_TRUE(KiteClickTracker::activeTrackings());
  loadsThatNeverEnd = 1;
  auto& stats = KiteStatistics::sharedStatistics().core();
  const std::string landing = url("/adweb/landing");
  for (bool closeAtOnce : {false, true}) {
    SCOPED_TRACE(closeAtOnce ? "closed at once" : "left open");
    stats.removeObjectForKey("pcbo");
    opened.opened.clear();
    ad.manager->calls.clear();
    opener().setViewController(root.get());
    opener().openBrowserToURLSupportedOrientations(landing, 1);
    auto* browser = dynamic_cast<KiteBrowserController*>(presented());
    ASSERT_NE(nullptr, browser);
    browser->setDelegateManager(ad.manager);
    ASSERT_TRUE(platform::testutil::settle([&] { return !browser->webView()->isLoading(); }));
    browser->safariButton()->tap();
    if (closeAtOnce) browser->doneButton()->tap();
    ASSERT_TRUE(settle());
    EXPECT_TRUE(opened.opened.empty());
    EXPECT_FALSE(stats.contains("pcbo"));  // not left yet
    pass(1.2);
    EXPECT_EQ((std::vector<std::string>{landing}), opened.opened);
    EXPECT_EQ(1, stats.numberForKey("pcbo").asInt());
    EXPECT_EQ(1, std::count(ad.manager->calls.begin(), ad.manager->calls.end(), "willLeaveApplication"));
    if (!closeAtOnce) browser->relinquishScreen();
    pass(platform::ui::ViewController::kModalTransitionSeconds + 0.1);
    ASSERT_EQ(nullptr, presented());
  }
  // A hand-over that cannot happen counts no break-out.
  stats.removeObjectForKey("pcbo");
  auto lone = std::make_shared<KiteBrowserController>();
  lone->openInSafari();
  pass(1.2);
  EXPECT_FALSE(stats.contains("pcbo"));
  // The shared count of waits is back at zero: the next one waits again.
  opened.opened.clear();
  tap();
  EXPECT_FALSE(navigate("tel:555"));
  pass(0.5);
  EXPECT_TRUE(opened.opened.empty());
  pass(0.7);
  EXPECT_EQ((std::vector<std::string>{"tel:555"}), opened.opened);
}

TEST_F(KiteAdWebViewTest, FullScreenRulesForTheApplication) {
  auto& app = platform::ui::Application::shared();
  // The application had hidden its status bar: it stays hidden after the ad.
  app.setStatusBarHidden(true);
  opener().setViewController(root.get());
  opener().setDelegateManager(ad.manager);
  opener().openWebAppWithHTMLSupportedOrientations(kEventPage, 2);
  auto* webapp = dynamic_cast<KiteWebAppViewController*>(presented());
  ASSERT_NE(nullptr, webapp);
  EXPECT_FALSE(webapp->shouldAutorotateToInterfaceOrientation(platform::ui::kInterfaceOrientationLandscapeRight));
  EXPECT_EQ(platform::ui::makeRect(0, 0, 32, 32), webapp->closeButton()->frame());
  ASSERT_TRUE(platform::testutil::settle([&] { return !webapp->webView()->isLoading(); }));
  // Once, after its load, with the SDK's version and the device.
  EXPECT_EQ("onshow {\"version\":\"kite-sdk-i-v6.1.4\",\"device\":\"iPhone3,1\"}",
            webapp->webView()->evaluate("kiteEvents.join(',')"));

  // A browser over the web app tells the application nothing more.
  auto& inner = webapp->webViewDelegate()->opener();
  inner.setViewController(webapp);
  inner.openBrowserToURLSupportedOrientations("http://127.0.0.1:9/x", 0);
  auto* browser = dynamic_cast<KiteBrowserController*>(webapp->modalViewController());
  ASSERT_NE(nullptr, browser);
  EXPECT_EQ(1, browser->supportedOrientations());
  browser->relinquishScreen();
  ASSERT_TRUE(settle());
  EXPECT_EQ(webapp, presented());
  EXPECT_EQ((std::vector<std::string>{"willPresentScreen"}), ad.manager->calls);

  // Back from an application the ad opened: the ad stays up once.
  inner.setDidOpenAnotherApplication(true);
  app.enterBackground();
  app.enterForeground();
  ASSERT_TRUE(settle());
  EXPECT_EQ(webapp, presented());
  app.enterBackground();
  app.enterForeground();
  ASSERT_TRUE(settle());
  pass(platform::ui::ViewController::kModalTransitionSeconds + 0.1);  // the dismissal's slide
  EXPECT_EQ(nullptr, presented());
  EXPECT_TRUE(app.isStatusBarHidden());
  EXPECT_EQ((std::vector<std::string>{"willPresentScreen", "willDismissScreen", "didDismissScreen"}), ad.manager->calls);

  // No controller to present from: refused with a message.
  std::vector<std::string> logged;
  KiteMacros::setLogChecker([&](const std::string& l) { logged.push_back(l); });
  auto lone = std::make_shared<KiteWebAppViewController>();
  lone->presentFromViewController(nullptr);
  KiteMacros::setLogChecker(nullptr);
  EXPECT_FALSE(lone->isPresented());
  ASSERT_EQ(1u, logged.size());
  EXPECT_NE(std::string::npos, logged[0].find("No UIViewController supplied to the ad.  Cannot continue."));
}

// A full-screen view asked of a controller that already presents another
// (the banner's page opening while the ad's web app is up) is refused: it is
// neither kept waiting to be shown nor tells the application of a screen it
// never got.
TEST_F(KiteAdWebViewTest, AFullScreenOverAScreenAlreadyTakenIsRefused) {
  opener().setViewController(root.get());
  opener().setDelegateManager(ad.manager);
  opener().openWebAppWithHTMLSupportedOrientations(kEventPage, 2);
  auto* webapp = dynamic_cast<KiteWebAppViewController*>(presented());
  ASSERT_NE(nullptr, webapp);
  std::weak_ptr<KiteBrowserController> refused;
  {
    auto browser = std::make_shared<KiteBrowserController>();
    browser->setDelegateManager(ad.manager);
    refused = browser;
    browser->presentFromViewController(root.get());
    EXPECT_FALSE(browser->isPresented());
  }
  EXPECT_TRUE(refused.expired());
  opener().openBrowserToURLSupportedOrientations(url("/adweb/landing"), 1);
  EXPECT_EQ(webapp, presented());
  EXPECT_EQ(nullptr, webapp->modalViewController());
  EXPECT_EQ((std::vector<std::string>{"willPresentScreen"}), ad.manager->calls);

  webapp->relinquishScreen();
  pass(platform::ui::ViewController::kModalTransitionSeconds + 0.1);
  EXPECT_EQ(nullptr, presented());
  EXPECT_EQ((std::vector<std::string>{"willPresentScreen", "willDismissScreen", "didDismissScreen"}), ad.manager->calls);
}

}  // namespace

namespace {

// The screen as the compositor paints it, kept as a picture in the sandbox
// (or in $KITE_FRAMES_DIR when set), with the colour at a few points.
struct Frame {
  std::vector<uint8_t> rgba;
  std::array<uint8_t, 3> at(int x, int y) const {
    const size_t i = (static_cast<size_t>(y) * 320 + x) * 4;
    return {rgba[i], rgba[i + 1], rgba[i + 2]};
  }
};

Frame shoot(const platform::ui::Window& window, const std::filesystem::path& dir, const std::string& name) {
  auto pixels = platform::ui::renderViewTree(window, 320, 480);
  Frame f;
  if (!pixels) return f;
  f.rgba = *pixels;
  platform::image::Image image;
  image.width = 320;
  image.height = 480;
  image.hasAlpha = true;
  image.premultiplied = true;
  image.rgba = *pixels;
  std::filesystem::create_directories(dir);
  platform::image::writePng(dir / (name + ".png"), image);
  return f;
}

const std::array<uint8_t, 3> kAdGreen{0x00, 0xaa, 0x66};
const std::array<uint8_t, 3> kWhite{0xff, 0xff, 0xff};

TEST_F(KiteMRAIDTest, HeadlessFramesOfABannerItsExpansionTheBrowserAndTheBannerBack) {
  const char* env = std::getenv("KITE_FRAMES_DIR");
  const std::filesystem::path dir = env ? std::filesystem::path(env) : sandbox.root() / "frames";
  root->view()->setBackgroundColor(platform::ui::Color{0.1f, 0.1f, 0.3f, 1});
  loadBanner();
  ASSERT_EQ(6, ad.state());
  pass(1);

  const Frame bannerFrame = shoot(*window, dir, "1-banner");
  ASSERT_FALSE(bannerFrame.rgba.empty());
  EXPECT_EQ(kAdGreen, bannerFrame.at(300, 470));  // the banner at the bottom
  EXPECT_NE(kAdGreen, bannerFrame.at(160, 200));  // the game above it

  ad.view->snapshot();
  tap();
  ASSERT_TRUE(settle());
  ASSERT_NE(nullptr, dynamic_cast<KiteWebAppViewController*>(presented()));
  pass(platform::ui::ViewController::kModalTransitionSeconds + 0.1);  // the slide up
  const Frame expanded = shoot(*window, dir, "2-expanded");
  EXPECT_EQ(kAdGreen, expanded.at(160, 200));  // the ad fills the screen
  EXPECT_EQ(kAdGreen, expanded.at(300, 470));

  // The expanded ad opens its landing page in the in-app browser.
  auto* webapp = dynamic_cast<KiteWebAppViewController*>(presented());
  auto& opener = webapp->webViewDelegate()->opener();
  opener.setViewController(webapp);
  opener.openBrowserToURLSupportedOrientations(url("/adweb/landing"), 1);
  auto* browser = dynamic_cast<KiteBrowserController*>(webapp->modalViewController());
  ASSERT_NE(nullptr, browser);
  ASSERT_TRUE(platform::testutil::settle([&] { return !browser->webView()->isLoading(); }));
  pass(platform::ui::ViewController::kModalTransitionSeconds + 0.1);
  const Frame browsing = shoot(*window, dir, "3-browser");
  EXPECT_EQ(kWhite, browsing.at(300, 300));      // the landing page
  EXPECT_NE(kWhite, browsing.at(160, 475));      // its bar at the bottom
  EXPECT_NE(kAdGreen, browsing.at(160, 475));
  // Done sits whole on its blue bezel at the bar's right end.
  const auto done = browser->doneButton()->view()->convertRectToView(browser->doneButton()->view()->bounds(), nullptr);
  const int left = static_cast<int>(done.origin.x), right = left + static_cast<int>(done.size.width);
  const int middle = static_cast<int>(done.origin.y + done.size.height / 2);
  const std::array<uint8_t, 3> bezel{0x28, 0x5c, 0xc7};
  for (int x : {left + 2, left + 8, right - 8, right - 3}) EXPECT_EQ(bezel, browsing.at(x, middle)) << x;
  int lit = 0;  // the title's white strokes, between clear margins
  for (int x = left + 9; x < right - 8; ++x) lit += browsing.at(x, middle)[0] > 0xc0;
  EXPECT_GT(lit, 3);

  browser->relinquishScreen();
  ASSERT_TRUE(settle());
  ad.view->evaluate("mraid.close()");
  ASSERT_TRUE(settle());
  ASSERT_EQ(nullptr, presented());
  pass(platform::ui::ViewController::kModalTransitionSeconds + 0.1);  // the slide down
  const Frame back = shoot(*window, dir, "4-banner-back");
  EXPECT_EQ(bannerFrame.rgba, back.rgba);  // exactly where it stood
}


// Our MRAID ads, written as the public MRAID test ads are, shown by the SDK.
class KiteMRAIDAdTest : public KiteMRAIDTest {
 protected:
  // A finger on the page's element (by selector), where the view shows it.
  void tapElement(KiteWebView& view, const std::string& selector) {
    view.snapshot();  // laid out and drawn, as on screen
    const std::string at = view.evaluate("(function () { var r = document.querySelector('" + selector +
                                         "').getBoundingClientRect(); return (r.left + r.width / 2) + ' ' + "
                                         "(r.top + r.height / 2); })()");
    float x = 0, y = 0;
    ASSERT_EQ(2, std::sscanf(at.c_str(), "%f %f", &x, &y)) << selector << ": " << at;
    const platform::ui::Point p = view.convertPointToView({x, y}, nullptr);
    tap(p.x, p.y);
    ASSERT_TRUE(settle());
  }
  static std::string log(KiteWebView& view) { return view.evaluate("log.join(', ')"); }
  void slide() { pass(platform::ui::ViewController::kModalTransitionSeconds + 0.1); }
};

// The page hears each new state when its view already has the new size: the
// whole screen on expand, the banner again after the SDK's close button.
TEST_F(KiteMRAIDAdTest, AnExpandableAdHearsEachStateInItsNewSize) {
  loadAdPage("expandable");
  pass(1);
  EXPECT_EQ("ready default inline 320x50, viewableChange true", log(*ad.view));
  EXPECT_EQ("{\"width\":320,\"height\":480,\"useCustomClose\":false,\"isModal\":true}",
            ad.view->evaluate("JSON.stringify(mraid.getExpandProperties())"));

  actions.clear();
  tapElement(*ad.view, "#collapsed");
  auto* expanded = dynamic_cast<KiteWebAppViewController*>(presented());
  ASSERT_NE(nullptr, expanded);
  EXPECT_EQ((std::vector<std::string>{"open kmsg://mraid/open?a=expand"}), actions);
  EXPECT_EQ("ready default inline 320x50, viewableChange true, stateChange expanded 320x480", log(*ad.view));
  EXPECT_EQ("block", ad.view->evaluate("document.getElementById('expanded').style.display"));
  EXPECT_EQ("480px", ad.view->evaluate("document.getElementById('expanded').style.height"));
  slide();

  tap(295, 25);  // the SDK's close button
  ASSERT_TRUE(settle());
  // Sliding away: the page is back in the banner but not yet told, so the
  // banner's picture from before covers it, not the expanded page squeezed in.
  ASSERT_EQ(banner.get(), ad.view->superview());
  EXPECT_NE(nullptr, dynamic_cast<platform::ui::ImageView*>(banner->subviews().back().get()));
  EXPECT_EQ("expanded", ad.view->evaluate("mraid.getState()"));
  slide();
  EXPECT_EQ(nullptr, presented());
  EXPECT_EQ(banner.get(), ad.view->superview());
  EXPECT_EQ(
      "ready default inline 320x50, viewableChange true, stateChange expanded 320x480, stateChange default 320x50",
      log(*ad.view));
  EXPECT_EQ("default", ad.view->evaluate("mraid.getState()"));

  // Again, closed by the ad's own control this time.
  tapElement(*ad.view, "#collapsed");
  ASSERT_NE(nullptr, presented());
  slide();
  tapElement(*ad.view, "#closer");
  slide();
  EXPECT_EQ(nullptr, presented());
  EXPECT_EQ("stateChange expanded 320x480, stateChange default 320x50",
            ad.view->evaluate("log.slice(-2).join(', ')"));
}

// A two-part expansion: the second page, shown full screen, gets the
// expanded banner's script and finds itself expanded; its own close control
// hides it and the banner stays as it was.
TEST_F(KiteMRAIDAdTest, ATwoPartExpansionShowsItsSecondPageExpanded) {
  loadAdPage("two_part");
  pass(1);
  tapElement(*ad.view, "#banner");
  auto* webapp = dynamic_cast<KiteWebAppViewController*>(presented());
  ASSERT_NE(nullptr, webapp);
  EXPECT_FALSE(webapp->isExpandable());
  auto second = std::static_pointer_cast<KiteWebView>(webapp->webView()->shared_from_this());
  ASSERT_TRUE(platform::testutil::settle([&] { return !second->isLoading(); }));
  ASSERT_TRUE(settle());
  slide();
  EXPECT_EQ(url("/adweb/two_part_expanded"), second->request().url);
  int expandedScripts = 0;
  for (const auto& [path, referer] : peer.adWebRequests())
    expandedScripts += path == "/mraid/v1/mraid_app_expanded_banner.js";
  EXPECT_EQ(1, expandedScripts);
  EXPECT_EQ("ready expanded inline 320x480, viewableChange true", log(*second));
  // The SDK's close button stands where an MRAID ad's does.
  EXPECT_EQ(platform::ui::makeRect(270, 0, 50, 50), webapp->closeButton()->frame());

  tapElement(*second, "#close");
  slide();
  EXPECT_EQ(nullptr, presented());
  EXPECT_EQ("ready expanded inline 320x480, viewableChange true, viewableChange false, stateChange hidden",
            log(*second));
  EXPECT_EQ("ready default", log(*ad.view));
  EXPECT_EQ(banner.get(), ad.view->superview());
}

// The server's own ad: the banner expands, the expanded ad opens its landing
// page in the in-app browser over it, and its "No thanks" puts it back.
TEST_F(KiteMRAIDAdTest, TheServersAdExpandsOpensItsLandingPageAndCloses) {
  loadAdPage("strike_lanes");
  pass(1);
  EXPECT_EQ("block", ad.view->evaluate("document.querySelector('#banner').style.display"));
  tapElement(*ad.view, "#banner");
  auto* expanded = dynamic_cast<KiteWebAppViewController*>(presented());
  ASSERT_NE(nullptr, expanded);
  EXPECT_TRUE(expanded->isExpandable());
  slide();
  EXPECT_EQ("none block", ad.view->evaluate("document.querySelector('#banner').style.display + ' ' + "
                                            "document.querySelector('#panel').style.display"));

  actions.clear();
  tapElement(*ad.view, "#book");
  ASSERT_EQ(1u, actions.size());
  EXPECT_EQ(0u, actions[0].rfind("open kmsg://mraid/open?a=browser&u=http", 0)) << actions[0];
  auto* browser = dynamic_cast<KiteBrowserController*>(expanded->modalViewController());
  ASSERT_NE(nullptr, browser);
  ASSERT_TRUE(platform::testutil::settle([&] { return !browser->webView()->isLoading(); }));
  EXPECT_EQ(url("/adweb/landing"), browser->webView()->request().url);
  browser->relinquishScreen();
  ASSERT_TRUE(settle());
  slide();
  EXPECT_EQ(expanded, presented());

  tapElement(*ad.view, "#close");
  slide();
  EXPECT_EQ(nullptr, presented());
  EXPECT_EQ("default block none", ad.view->evaluate("mraid.getState() + ' ' + "
                                                    "document.querySelector('#banner').style.display + ' ' + "
                                                    "document.querySelector('#panel').style.display"));
}

}  // namespace
