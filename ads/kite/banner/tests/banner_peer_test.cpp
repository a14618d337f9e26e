// The banner against the fake AdKite server: the SDK script builds the ad URL
// from the request's parameters, the fetch brings the creative, the page draws
// it in the banner and the impression is pinged once; the reload timer, the
// failure codes, and a script that never answers.
#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ads/kite/banner/KiteBannerView.h"
#include "ads/kite/banner/KiteObjectPrivate.h"
#include "ads/kite/banner/KitePrivateUtilities.h"
#include "ads/kite/core/KiteMacros.h"
#include "ads/kite/core/KiteSettings.h"
#include "ads/kite/core/kite_full_screen.h"
#include "ads/kite/core/kite_limits.h"
#include "ads/kite/net/KiteClickTracker.h"
#include "ads/kite/net/KiteNetworkUtilities.h"
#include "ads/kite/net/KiteStatistics.h"
#include "ads/kite/request/KiteRequest.h"
#include "ads/kite/request/KiteRequestError.h"
#include "ads/kite/request/KiteRequestPrivate.h"
#include "ads/kite/script/KiteJavaScriptController.h"
#include "ads/kite/script/KiteMRAIDInterceptor.h"
#include "ads/kite/script/KiteNotificationCenter.h"
#include "ads/kite/views/KiteBannerWebViewDelegate.h"
#include "ads/kite/views/KiteBrowserController.h"
#include "ads/kite/views/KiteViewController.h"
#include "ads/kite/views/KiteWebAppViewController.h"
#include "ads/kite/views/KiteWebView.h"
#include "platform/foundation/dates.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/settings.h"
#include "platform/net/url_loader.h"
#include "platform/runloop/run_loop.h"
#include "platform/testing/sandbox.h"
#include "platform/testing/wait.h"
#include "platform/ui/application.h"
#include "platform/ui/controls/button.h"
#include "platform/ui/controls/image_view.h"
#include "platform/ui/view_controller.h"
#include "platform/ui/window.h"
#include "platform/web/limits.h"
#include "platform/web/web_view.h"
#include "tests/peers/kite_peer.h"
#include "tests/peers/peer_host.h"
#include "tests/peers/refused_port.h"

namespace {

using peers::KitePeer;
using platform::ui::makeRect;

struct BannerRecorder : KiteBannerViewDelegate {
  void adViewDidReceiveAd(KiteBannerView*) override { ++received; }
  void adViewDidFailToReceiveAdWithError(KiteBannerView*, const platform::Error& e) override { errors.push_back(e); }
  void adViewWillPresentScreen(KiteBannerView*) override { screens.push_back("willPresent"); }
  void adViewWillDismissScreen(KiteBannerView*) override { screens.push_back("willDismiss"); }
  void adViewDidDismissScreen(KiteBannerView*) override { screens.push_back("didDismiss"); }
  int outcomes() const { return received + static_cast<int>(errors.size()); }
  int received = 0;
  std::vector<platform::Error> errors;
  std::vector<std::string> screens;
};

class KiteBannerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto& settings = platform::Settings::shared();
    for (const auto& [k, v] : peer_.settings(host_.baseURL())) settings.set(k, v);
    settings.set(kKiteScriptTimeoutSetting, "5");
    window_ = std::make_shared<platform::ui::Window>(makeRect(0, 0, 320, 480));
    controller_ = std::make_shared<platform::ui::ViewController>();
    window_->addSubview(controller_->viewShared());
    controller_->view()->setFrame(makeRect(0, 0, 320, 480));
  }
  void TearDown() override {
    banner_.reset();
    settle();
  }

  std::shared_ptr<KiteBannerView> makeBanner(const std::string& slot) {
    auto banner = KiteBannerView::initWithAdSizeOrigin(kKiteAdSizeBanner, {0, 410});
    banner->setAdUnitID(slot);
    banner->setDelegate(&recorder_);
    banner->setRootViewController(controller_.get());
    controller_->view()->addSubview(banner);
    return banner;
  }
  bool settle() {
    return platform::testutil::settle([] { return platform::net::URLConnection::loadsInProgress() == 0; });
  }
  // An animated dismissal ends on the clock.
  bool settleDismissal() {
    sandbox_.clock().advance(platform::ui::ViewController::kModalTransitionSeconds);
    return settle();
  }
  // Turns the loop until the banner has told its delegate `n` outcomes in all.
  bool waitForOutcomes(int n) {
    return platform::testutil::waitUntil([&] { return recorder_.outcomes() >= n; }) && settle();
  }
  KiteObjectPrivate& object() { return *banner_->privateObject(); }

  platform::testutil::Sandbox sandbox_;
  KitePeer peer_;
  peers::PeerHost host_{peer_};
  std::shared_ptr<platform::ui::Window> window_;
  std::shared_ptr<platform::ui::ViewController> controller_;
  BannerRecorder recorder_;
  std::shared_ptr<KiteBannerView> banner_;
};

TEST_F(KiteBannerTest, LoadsEndToEndAndDrawsTheCreative) {
  banner_ = makeBanner("kitekey");
  auto request = KiteRequest::request();
  request->setTesting(true);
  request->setGender(2);
  request->setBirthdayWithMonthDayYear(3, 5, 1990);
  request->addKeyword("bowling");
  // A line separator of JSON is a line end to a script: it must reach the script escaped.
  request->addKeyword("pins\u2028lanes");
  request->setLocationWithLatitudeLongitudeAccuracy(48.85f, 2.35f, 30);
  banner_->loadRequest(request);
  EXPECT_EQ(kKiteStateBuildingURL, object().state());
  ASSERT_TRUE(waitForOutcomes(1));
  ASSERT_EQ(1, recorder_.received) << (recorder_.errors.empty() ? "" : recorder_.errors[0].userInfo.asString());

  EXPECT_EQ(1u, peer_.scriptRequests());
  const auto ads = peer_.adRequests();
  ASSERT_EQ(1u, ads.size());
  EXPECT_EQ("", ads[0].problem);
  auto param = [&](const char* k) {
    auto it = ads[0].params.find(k);
    return it == ads[0].params.end() ? std::string("(absent)") : it->second;
  };
  EXPECT_EQ("on", param("adtest"));
  EXPECT_EQ("2", param("cust_gender"));
  EXPECT_EQ("19900305", param("cust_age"));
  // The script's own JSON writes the separator as an escape: it arrived whole.
  EXPECT_EQ("[\"bowling\",\"pins\\u2028lanes\"]", param("kw"));
  EXPECT_EQ(0u, param("uule").rfind("e1+", 0));
  EXPECT_EQ("kitekey", param("slotname"));
  EXPECT_EQ(object().requestId(), param("request_id"));

  // Shown: the page fills the banner, drawn with the creative's colour.
  EXPECT_EQ(kKiteStateShown, object().state());
  auto page = object().adWebView();
  EXPECT_EQ(banner_.get(), page->superview());
  EXPECT_FALSE(page->isHidden());
  EXPECT_GT(object().timeLastLoaded(), 0);
  const auto shot = page->snapshot();
  ASSERT_GT(shot.width, 300);
  ASSERT_GT(shot.height, 40);
  const uint8_t* px = shot.pixel(300, 40);
  EXPECT_EQ(0x1f, px[0]);
  EXPECT_EQ(0x5f, px[1]);
  EXPECT_EQ(0xbf, px[2]);

  // One impression, for this creative only; the next load is armed for the header's 60 s.
  EXPECT_EQ(1u, peer_.pingCount("/track/imp/1?answer=empty"));
  EXPECT_EQ(0u, peer_.pingCount("/track/clk/1?answer=empty"));
  EXPECT_TRUE(object().reloadTimerArmed());
  EXPECT_EQ(60, object().reloadSeconds());
  for (const auto& p : peer_.pings()) EXPECT_EQ("", p.problem) << p.path;
  // The SDK's own requests say who they are as its pages do.
  ASSERT_FALSE(peer_.pings().empty());
  for (const auto& p : peer_.pings()) EXPECT_EQ(platform::web::WebView::userAgent(), p.userAgent) << p.path;
}

// The script is kept exactly an hour: a load at 3599 s uses the copy on disk,
// one at 3601 s checks it, asking with the standard HTTP date, zone and all:
// the server's own date of the script, which the copy was given. Not
// modified, or a failed check an hour later, both keep the copy.
TEST_F(KiteBannerTest, TheScriptIsKeptForAnHourThenCheckedWithAStandardDate) {
  peer_.setRefreshRate("");
  for (int load = 0; load < 4; ++load) {
    SCOPED_TRACE(load);
    if (load == 1) sandbox_.clock().advance(3599);
    if (load == 2) sandbox_.clock().advance(2);
    if (load == 3) {
      sandbox_.clock().advance(3601);
      peer_.setScriptStatus(503);
    }
    banner_ = makeBanner("kitekey");
    banner_->loadRequest(nullptr);
    ASSERT_TRUE(waitForOutcomes(load + 1));
    EXPECT_EQ(load + 1, recorder_.received);
    EXPECT_EQ(load < 2 ? 1u : load == 2 ? 2u : 3u, peer_.scriptRequests());
    banner_->removeFromSuperview();
    banner_.reset();
    ASSERT_TRUE(settle());
  }
  const auto conditions = peer_.scriptConditions();
  ASSERT_EQ(3u, conditions.size());
  EXPECT_EQ("", conditions[0]);
  ASSERT_GT(conditions[1].size(), 4u);
  EXPECT_EQ(" GMT", conditions[1].substr(conditions[1].size() - 4));
  EXPECT_TRUE(platform::dates::parseRfc1123(conditions[1]).has_value()) << conditions[1];
  EXPECT_EQ(KitePeer::kScriptLastModified, conditions[1]);
  EXPECT_EQ(KitePeer::kScriptLastModified, conditions[2]);
  EXPECT_EQ(1u, peer_.scriptNotModified());
  EXPECT_TRUE(recorder_.errors.empty());
}

TEST_F(KiteBannerTest, ReloadsOnlyWhileVisible) {
  peer_.setRefreshRate("30");
  banner_ = makeBanner("kitekey");
  banner_->loadRequest(nullptr);
  ASSERT_TRUE(waitForOutcomes(1));
  ASSERT_EQ(1, recorder_.received);

  // Visible: the timer loads again, by itself.
  sandbox_.clock().advance(31);
  ASSERT_TRUE(waitForOutcomes(2));
  EXPECT_EQ(2, recorder_.received);
  EXPECT_TRUE(banner_->hasAutoRefreshed());
  EXPECT_EQ(2u, peer_.adRequests().size());
  EXPECT_EQ(1u, peer_.pingCount("/track/imp/2?answer=empty"));

  // Hidden: the timer fires, loads nothing and arms nothing.
  banner_->setHidden(true);
  sandbox_.clock().advance(31);
  ASSERT_TRUE(settle());
  EXPECT_EQ(2u, peer_.adRequests().size());
  EXPECT_FALSE(object().reloadTimerArmed());

  // Off screen likewise.
  banner_->setHidden(false);
  object().scheduleReloadTimer(30);
  banner_->removeFromSuperview();
  sandbox_.clock().advance(31);
  ASSERT_TRUE(settle());
  EXPECT_EQ(2u, peer_.adRequests().size());
  EXPECT_FALSE(object().reloadTimerArmed());
}

// The reload waits while the application is away or an ad covers the screen,
// and each return waits the whole interval again. In the background after
// launch even a timer that fires loads nothing.
TEST_F(KiteBannerTest, TheReloadRestsWhileTheApplicationIsAway) {
  peer_.setRefreshRate("30");
  banner_ = makeBanner("kitekey");
  auto& app = platform::ui::Application::shared();
  app.launch(std::make_unique<platform::ui::ApplicationDelegate>());
  banner_->loadRequest(nullptr);
  ASSERT_TRUE(waitForOutcomes(1));
  ASSERT_EQ(1, recorder_.received);
  ASSERT_TRUE(object().reloadTimerArmed());

  struct Away {
    const char* what;
    std::function<void()> leave, back;
  };
  auto& center = platform::NotificationCenter::defaultCenter();
  const Away cases[] = {
      {"background", [&] { app.enterBackground(); }, [&] { app.enterForeground(); }},
      {"inactive", [&] { app.resignActive(); }, [&] { app.becomeActive(); }},
      {"full screen", [&] { center.post(kAdModalViewControllerWillPresentFullScreen, nullptr); },
       [&] { center.post(kAdModalViewControllerDidDismissFullScreen, nullptr); }},
  };
  size_t loads = 1;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    sandbox_.clock().advance(20);
    c.leave();
    EXPECT_FALSE(object().reloadTimerArmed());
    sandbox_.clock().advance(60);
    ASSERT_TRUE(settle());
    EXPECT_EQ(loads, peer_.adRequests().size());
    c.back();
    EXPECT_TRUE(object().reloadTimerArmed());
    // The whole interval again, counted from the return.
    sandbox_.clock().advance(29);
    ASSERT_TRUE(settle());
    EXPECT_EQ(loads, peer_.adRequests().size());
    sandbox_.clock().advance(2);
    ASSERT_TRUE(waitForOutcomes(static_cast<int>(++loads)));
    EXPECT_EQ(loads, peer_.adRequests().size());
    app.becomeActive();  // back from the background the application is first inactive
  }

  app.enterBackground();
  object().reloadCurrentRequest();
  ASSERT_TRUE(settle());
  EXPECT_EQ(loads, peer_.adRequests().size());
  EXPECT_EQ(kKiteStateShown, object().state());
}

TEST_F(KiteBannerTest, FailuresEndWithTheirCodes) {
  struct Case {
    const char* slot;
    long code;
  };
  const Case cases[] = {
      {"kite-400", 0}, {"kite-404", 3}, {"kite-500", 3}, {"kite-blank", 1}, {"kite-latin1", 1},
      {"kite-mediate", 3}, {"kite-invalid", 0}, {"kite-errors", 0},
  };
  int outcomes = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.slot);
    banner_ = makeBanner(c.slot);
    banner_->loadRequest(nullptr);
    ASSERT_TRUE(waitForOutcomes(++outcomes));
    ASSERT_EQ(0, recorder_.received);
    ASSERT_EQ(static_cast<size_t>(outcomes), recorder_.errors.size());
    EXPECT_EQ(c.code, recorder_.errors.back().code);
    EXPECT_EQ(kKiteStateFailed, object().state());
    // Nothing of an error page is shown: the web view waits hidden in the banner.
    EXPECT_TRUE(object().adWebView()->isHidden());
    EXPECT_EQ(static_cast<platform::ui::View*>(banner_.get()), object().adWebView()->superview());
    banner_->removeFromSuperview();
    banner_.reset();
    ASSERT_TRUE(settle());
  }
  EXPECT_EQ(0u, peer_.pings().size());
  EXPECT_EQ("HTTP status 404:  not found",
            recorder_.errors[1].userInfo["HttpStatus"].asString());
}

// An application may let the banner go in the very callback that tells it of
// the ad: the banner and its ad object go at the end of that turn, not under
// the page or the fetch that is still telling it.
TEST_F(KiteBannerTest, ADelegateMayDropTheBannerInItsCallback) {
  struct Dropper : BannerRecorder {
    void adViewDidReceiveAd(KiteBannerView* v) override {
      BannerRecorder::adViewDidReceiveAd(v);
      drop();
    }
    void adViewDidFailToReceiveAdWithError(KiteBannerView* v, const platform::Error& e) override {
      BannerRecorder::adViewDidFailToReceiveAdWithError(v, e);
      drop();
    }
    void drop() {
      (*banner)->removeFromSuperview();
      banner->reset();
    }
    std::shared_ptr<KiteBannerView>* banner = nullptr;
  } dropper;
  dropper.banner = &banner_;
  struct Case {
    const char* slot;
    bool received;
  };
  const Case cases[] = {{"kitekey", true}, {"kite-blank", false}, {"kite-500", false}, {"kite-mediation", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.slot);
    dropper.received = 0;
    dropper.errors.clear();
    banner_ = makeBanner(c.slot);
    banner_->setDelegate(&dropper);
    banner_->loadRequest(nullptr);
    ASSERT_TRUE(platform::testutil::waitUntil([&] { return dropper.outcomes() == 1; }));
    ASSERT_TRUE(settle());
    EXPECT_EQ(nullptr, banner_);
    EXPECT_EQ(c.received ? 1 : 0, dropper.received);
    EXPECT_EQ(0u, KitePrivateUtilities::count());
  }
  EXPECT_EQ(0, recorder_.outcomes());
}

// A mediation response goes to the SDK's own waterfall; its one network is
// not in the program, so the banner hears "no fill from any network" and the
// server its no-fill ping, and the next load waits the configuration's interval.
TEST_F(KiteBannerTest, AMediationResponseRunsTheWaterfall) {
  banner_ = makeBanner("kite-mediation");
  banner_->loadRequest(nullptr);
  ASSERT_TRUE(waitForOutcomes(1));
  ASSERT_TRUE(settle());
  ASSERT_EQ(1u, recorder_.errors.size());
  EXPECT_EQ(kKiteErrorMediationNoFill, recorder_.errors[0].code);
  EXPECT_EQ(kKiteStateFailed, object().state());
  EXPECT_TRUE(object().isMediating());
  EXPECT_EQ(60, object().reloadSeconds());
  size_t nofill = 0;
  for (const auto& p : peer_.pings()) {
    nofill += p.path == "/nofill";
    EXPECT_EQ("", p.problem) << p.path;
  }
  EXPECT_EQ(1u, nofill);

  // The response said it keeps an hour: the next load of the slot is answered from memory.
  banner_->loadRequest(nullptr);
  ASSERT_TRUE(waitForOutcomes(2));
  EXPECT_EQ(kKiteErrorMediationNoFill, recorder_.errors.at(1).code);
  EXPECT_EQ(1u, peer_.adRequests().size());
  EXPECT_FALSE(KiteJavaScriptController::sharedInstance().shouldCheckOid());  // the script's answer said "0"
  // After the hour it is asked for again.
  sandbox_.clock().advance(3700);
  banner_->loadRequest(nullptr);
  ASSERT_TRUE(waitForOutcomes(3));
  EXPECT_EQ(2u, peer_.adRequests().size());
}

TEST_F(KiteBannerTest, AnUnreachableAdServerIsANetworkError) {
  peers::RefusedPort refused;
  banner_ = makeBanner("kitekey");
  // The script comes from the peer; the ad URL it builds would too, so point
  // the fetch elsewhere by answering the script's call ourselves.
  banner_->loadRequest(nullptr);
  ASSERT_TRUE(platform::testutil::waitUntil([&] { return !object().requestId().empty(); }));
  object().setRefreshRate(30);  // what an earlier response asked for
  KiteJavaScriptController::sharedInstance().handleScriptCommand(
      KiteJavaScriptController::sharedInstance().buildAdWebView(), "loadAdURL",
      platform::Dictionary{{"request_id", platform::Value(object().requestId())},
                           {"url", platform::Value(refused.baseURL() + "/ad/kitekey")},
                           {"type", platform::Value("adkite")}});
  ASSERT_TRUE(waitForOutcomes(1));
  ASSERT_EQ(1u, recorder_.errors.size());
  EXPECT_EQ(2, recorder_.errors[0].code);
  // A failed fetch re-arms the reload timer: the banner tries again at the interval.
  EXPECT_TRUE(object().reloadTimerArmed());
  sandbox_.clock().advance(29);
  ASSERT_TRUE(settle());
  EXPECT_EQ(kKiteStateFailed, object().state());
  sandbox_.clock().advance(2);
  ASSERT_TRUE(settle());
  EXPECT_TRUE(banner_->hasAutoRefreshed());
  EXPECT_NE(kKiteStateFailed, object().state());
}

// A load asked for while one runs is dropped: the held request, its number and
// its id at the script stay those of the first, and nobody hears of it.
TEST_F(KiteBannerTest, ASecondLoadLeavesTheHeldRequestItsNumberAndIdAlone) {
  banner_ = makeBanner("kite-silent");
  auto first = KiteRequest::request();
  first->setGender(1);
  banner_->loadRequest(first);
  ASSERT_TRUE(settle());
  const std::string id = object().requestId();
  ASSERT_FALSE(id.empty());
  const auto held = object().request();
  const int counter = held->counter();
  const int count = KiteStatistics::sharedStatistics().adRequestCount();
  auto second = KiteRequest::request();
  second->setGender(2);
  banner_->loadRequest(second);
  ASSERT_TRUE(settle());
  EXPECT_EQ(kKiteStateBuildingURL, object().state());
  EXPECT_EQ(id, object().requestId());
  EXPECT_EQ(held, object().request());
  EXPECT_EQ(counter, object().request()->counter());
  EXPECT_EQ(count, KiteStatistics::sharedStatistics().adRequestCount());
  EXPECT_EQ(1, object().request()->gender());
  EXPECT_EQ(0, recorder_.outcomes());
  EXPECT_EQ(1u, KiteJavaScriptController::sharedInstance().waitingDelegates());
}

TEST_F(KiteBannerTest, ASilentOrFailingScriptTimesOutInsteadOfStalling) {
  for (const char* slot : {"kite-silent", "kite-throw"}) {
    SCOPED_TRACE(slot);
    recorder_ = BannerRecorder();
    banner_ = makeBanner(slot);
    banner_->loadRequest(nullptr);
    ASSERT_TRUE(settle());
    EXPECT_EQ(kKiteStateBuildingURL, object().state());
    EXPECT_EQ(0, recorder_.outcomes());
    sandbox_.clock().advance(6);
    ASSERT_TRUE(waitForOutcomes(1));
    ASSERT_EQ(1u, recorder_.errors.size());
    EXPECT_EQ(kKiteErrorTimeout, recorder_.errors[0].code);
    EXPECT_EQ(kKiteStateFailed, object().state());
    EXPECT_EQ(0u, KiteJavaScriptController::sharedInstance().waitingDelegates());

    // Not stalled: the same banner loads again (and fails again the same way).
    banner_->setAdUnitID("kitekey");
    banner_->loadRequest(nullptr);
    ASSERT_TRUE(waitForOutcomes(2));
    EXPECT_EQ(1, recorder_.received);
    banner_->removeFromSuperview();
    banner_.reset();
    ASSERT_TRUE(settle());
  }
}

// A media server that answers the SDK script with a body of the test's (200).
struct ScriptPeer : peers::ServicePeer {
  explicit ScriptPeer(std::string body) : body_(std::move(body)) {}
  std::string name() const override { return "script"; }
  void mount(httplib::Server& server, peers::RequestLog&) override {
    server.Get("/sdk-core-v40.js", [this](const httplib::Request&, httplib::Response& res) {
      ++asked;
      res.status = 200;
      std::lock_guard<std::mutex> lock(mu_);
      res.set_content(body_, "application/javascript");
    });
  }
  std::vector<std::pair<std::string, std::string>> settings(const std::string&) const override { return {}; }
  void setBody(std::string body) {
    std::lock_guard<std::mutex> lock(mu_);
    body_ = std::move(body);
  }
  std::atomic<int> asked{0};

 private:
  std::mutex mu_;
  std::string body_;
};

// With no script to run, each load fails at once as "no script" (code 2),
// not when its wait for an answer runs out.
TEST_F(KiteBannerTest, AnEmptyScriptFailsTheLoadAtOnce) {
  ScriptPeer empty("");
  peers::PeerHost media(empty);
  platform::Settings::shared().set("adkite-media-url", media.baseURL());
  banner_ = makeBanner("kitekey");
  for (int load = 1; load <= 2; ++load) {
    SCOPED_TRACE(load);
    banner_->loadRequest(nullptr);
    ASSERT_TRUE(waitForOutcomes(load));
    ASSERT_EQ(static_cast<size_t>(load), recorder_.errors.size());
    EXPECT_EQ(2, recorder_.errors.back().code);
    EXPECT_EQ(kKiteStateNoScript, object().state());
    EXPECT_EQ(0u, KiteJavaScriptController::sharedInstance().waitingDelegates());
    // Nothing is left to time out later.
    sandbox_.clock().advance(6);
    ASSERT_TRUE(settle());
    EXPECT_EQ(static_cast<size_t>(load), recorder_.errors.size());
  }
  EXPECT_EQ(2, empty.asked.load());
  EXPECT_TRUE(peer_.adRequests().empty());
}

// A script whose page fails (a loop stopped at the time limit) or that is
// stopped at a limit when asked is dropped: the load fails at once as "no
// script", the copy is gone, and the loads that follow fail at once without a
// download until the wait is over (twice as long after a second bad script,
// and kept across a launch). A good script then serves ads again.
TEST_F(KiteBannerTest, ABadScriptIsDroppedAndFetchedAgainLater) {
  const char* const kAnswers =
      "function KITE_getSdkConstants() {}"
      "function KITE_buildAdURL(p) { location = 'kmsg://sdk/invalidRequest?request_id=' + p.request_id; }";
  struct Case {
    const char* what;
    const char* script;
  };
  const Case cases[] = {
      {"loops as it loads", "for (;;) {}"},
      {"loops when asked", "function KITE_getSdkConstants() {} function KITE_buildAdURL(p) { for (;;) {} }"},
  };
  KiteJavaScriptController::setPageScriptLimits(platform::web::ScriptLimits{0.3});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptPeer media(c.script);
    peers::PeerHost host(media);
    platform::Settings::shared().set("adkite-media-url", host.baseURL());
    recorder_ = BannerRecorder();
    KiteJavaScriptController::clear();
    banner_ = makeBanner("kitekey");
    auto loadFails = [&](int asked) {
      const size_t before = recorder_.errors.size();
      banner_->loadRequest(nullptr);
      EXPECT_TRUE(waitForOutcomes(static_cast<int>(before) + 1));
      ASSERT_EQ(before + 1, recorder_.errors.size());
      EXPECT_EQ(2, recorder_.errors.back().code);
      EXPECT_EQ(kKiteStateNoScript, object().state());
      EXPECT_EQ(asked, media.asked.load());
    };
    loadFails(1);
    EXPECT_EQ(0u, KiteJavaScriptController::sharedInstance().waitingDelegates());
    // Within the wait, and at the next launch, no download and no page.
    sandbox_.clock().advance(kite::limits::kScriptRetrySeconds - 1);
    loadFails(1);
    KiteJavaScriptController::clear();
    loadFails(1);
    EXPECT_EQ(nullptr, KiteJavaScriptController::sharedInstance().buildAdWebView());
    // Fetched again, still bad: the wait doubles.
    sandbox_.clock().advance(2);
    loadFails(2);
    sandbox_.clock().advance(2 * kite::limits::kScriptRetrySeconds - 1);
    loadFails(2);
    // Good again: the script answers (the load's error is its own answer).
    media.setBody(kAnswers);
    sandbox_.clock().advance(2);
    const int outcomes = recorder_.outcomes();
    banner_->loadRequest(nullptr);
    ASSERT_TRUE(waitForOutcomes(outcomes + 1));
    EXPECT_EQ(0, recorder_.errors.back().code);
    EXPECT_EQ(3, media.asked.load());
    banner_->removeFromSuperview();
    banner_.reset();
    KiteJavaScriptController::clear();
    ASSERT_TRUE(settle());
  }
}

// A captive portal's page (200, text/html) where the hourly check of the
// script goes is no script: the copy there is stays, and ads keep coming, at
// this launch and the next.
TEST_F(KiteBannerTest, AnAnswerThatIsNoScriptLeavesTheCopy) {
  peer_.setRefreshRate("");
  for (int load = 1; load <= 3; ++load) {
    SCOPED_TRACE(load);
    if (load == 2) {
      sandbox_.clock().advance(kite::limits::kScriptLifetimeSeconds + 1);
      peer_.setScriptStatus(200);
    }
    KiteJavaScriptController::clear();  // a launch
    banner_ = makeBanner("kitekey");
    banner_->loadRequest(nullptr);
    ASSERT_TRUE(waitForOutcomes(load));
    EXPECT_EQ(load, recorder_.received) << (recorder_.errors.empty() ? "" : recorder_.errors[0].userInfo.asString());
    EXPECT_EQ(load == 1 ? 1u : 2u, peer_.scriptRequests());
    banner_->removeFromSuperview();
    banner_.reset();
    ASSERT_TRUE(settle());
  }
}

// An SDK script that answers, then floods its page's commands from a 0 ms
// timer: the load still gets its answer, the script page has only so many
// commands at work at once, and its lines keep to the page's log budget.
TEST_F(KiteBannerTest, AFloodingScriptPageStaysWithinItsBounds) {
  ScriptPeer flooding(R"JS(
    function KITE_getSdkConstants() {}
    function KITE_buildAdURL(p) {
      var n = 0;
      setInterval(function() {
        for (var i = 0; i < 60; i++) {
          n++;
          location = 'kmsg://sdk/chatter?n=' + n;
          location = 'kmsg://sdk/invalidRequest?request_id=none-' + n;
        }
      }, 0);
      location = 'kmsg://sdk/invalidRequest?request_id=' + p.request_id;
    })JS");
  peers::PeerHost media(flooding);
  platform::Settings::shared().set("adkite-media-url", media.baseURL());
  size_t heard = 0, mostInATurn = 0;
  auto token = KiteNotificationCenter::defaultCenter().addObserver("chatter", nullptr,
                                                                   [&](const platform::Notification&) { ++heard; });
  testing::internal::CaptureStderr();
  banner_ = makeBanner("kitekey");
  banner_->loadRequest(nullptr);
  const bool answered = platform::testutil::waitUntil([&] { return recorder_.outcomes() >= 1; });
  platform::RunLoop& loop = platform::RunLoop::main();
  for (int turn = 0; turn < 300; ++turn) {
    const size_t before = heard;
    loop.runOnce();
    mostInATurn = std::max(mostInATurn, heard - before);
    sandbox_.clock().advance(0.02);
  }
  const std::string log = testing::internal::GetCapturedStderr();
  KiteNotificationCenter::defaultCenter().removeObserver(token);
  // The page goes with the controller; nothing of it is left to run.
  KiteJavaScriptController::clear();
  ASSERT_TRUE(answered);
  ASSERT_EQ(1u, recorder_.errors.size());
  EXPECT_EQ(0, recorder_.errors[0].code);  // the script's first answer: an invalid request
  EXPECT_GT(heard, 0u);
  EXPECT_LE(mostInATurn, kite::limits::kMaxPendingPageCommands);
  size_t lines = 0;
  for (const char* said : {"Invalid Request", "not handled"})
    for (size_t at = log.find(said); at != std::string::npos; at = log.find(said, at + 1)) ++lines;
  EXPECT_LE(lines, platform::web::kPageLogBurst + 7 * platform::web::kPageLogLinesPerSecond);
  EXPECT_NE(log.find("kMaxPendingPageCommands"), std::string::npos);
}

// The hidden script page is an ad page to the SDK: its built-in commands are
// carried out ("httpTrack" pings), a "click" it sends is refused like any
// click no touch was made for (nobody can touch a hidden page), and it goes
// nowhere else.
TEST_F(KiteBannerTest, TheScriptPagesOwnCommandsAreCarriedOut) {
  banner_ = makeBanner("kitekey");
  banner_->loadRequest(nullptr);
  ASSERT_TRUE(waitForOutcomes(1));
  auto* page = KiteJavaScriptController::sharedInstance().buildAdWebView();
  ASSERT_NE(nullptr, page);
  const std::string where = page->documentURL();
  const int clicks = KiteStatistics::sharedStatistics().core().numberForKey("pcc").asInt();
  auto command = [&](const std::string& name, const std::string& ping) {
    page->stringByEvaluatingJavaScriptFromString("location = 'kmsg://sdk/" + name + "?u=" +
                                                 KiteNetworkUtilities::encodeURL(host_.baseURL() + ping) + "';");
  };
  command("httpTrack", "/track/sdk/1?answer=empty");
  ASSERT_TRUE(settle());
  command("click", "/track/sdk/2?answer=empty");
  ASSERT_TRUE(settle());
  page->stringByEvaluatingJavaScriptFromString("location = '" + host_.baseURL() + "/adweb/landing';");
  ASSERT_TRUE(settle());
  EXPECT_EQ(1u, peer_.pingCount("/track/sdk/1?answer=empty"));
  EXPECT_EQ(0u, peer_.pingCount("/track/sdk/2?answer=empty"));
  EXPECT_EQ(clicks, KiteStatistics::sharedStatistics().core().numberForKey("pcc").asInt());
  EXPECT_EQ(where, page->documentURL());
  for (const auto& [path, referer] : peer_.adWebRequests()) EXPECT_NE("/adweb/landing", path);
}

TEST_F(KiteBannerTest, OnlyTheScriptPageItselfAnswers) {
  peer_.setRefreshRate("");
  banner_ = makeBanner("kite-silent");
  banner_->loadRequest(nullptr);
  ASSERT_TRUE(settle());
  const std::string id = object().requestId();
  ASSERT_FALSE(id.empty());
  // Another page (an ad, say) navigating to the same command is not heard.
  auto& controller = KiteJavaScriptController::sharedInstance();
  platform::web::WebView other;
  const platform::Dictionary answer{{"request_id", platform::Value(id)},
                                    {"url", platform::Value(host_.baseURL() + "/ad/kitekey?x=1")},
                                    {"type", platform::Value("adkite")}};
  controller.handleScriptCommand(&other, "loadAdURL", answer);
  controller.handleScriptCommand(nullptr, "loadAdURL", answer);
  ASSERT_TRUE(settle());
  EXPECT_EQ(kKiteStateBuildingURL, object().state());
  EXPECT_EQ(0u, peer_.adRequests().size());
  EXPECT_EQ(1u, controller.waitingDelegates());
  // The page's own answer is.
  controller.handleScriptCommand(controller.buildAdWebView(), "loadAdURL", answer);
  ASSERT_TRUE(waitForOutcomes(1));
  EXPECT_EQ(1u, peer_.adRequests().size());
}

// The script's constants say where the MRAID implementations are and
// whether a page's "mraid.js" is answered at all ("1" turns it off); a
// constant left out keeps the location there is.
TEST_F(KiteBannerTest, TheScriptsConstantsTurnTheMRAIDAnswerOffAndOn) {
  banner_ = makeBanner("kitekey");
  banner_->loadRequest(nullptr);
  ASSERT_TRUE(waitForOutcomes(1));
  auto& controller = KiteJavaScriptController::sharedInstance();
  ASSERT_TRUE(KiteMRAIDInterceptor::isAllowed());  // the peer's script says "0"
  const std::string banner = KiteMRAIDInterceptor::bannerImplementationPath();
  struct Case {
    const char* disable;
    bool allowed;
  };
  for (const Case c : {Case{"1", false}, Case{"0", true}, Case{"true", true}, Case{"1", false}, Case{"", true}}) {
    SCOPED_TRACE(c.disable);
    platform::Dictionary constants{{"mraid_interstitial_path", platform::Value(host_.baseURL() + "/i.js")}};
    if (*c.disable) constants.set("mraid_disable_redirect", platform::Value(c.disable));
    controller.handleScriptCommand(controller.buildAdWebView(), "loadSdkConstants", constants);
    EXPECT_EQ(c.allowed, KiteMRAIDInterceptor::isAllowed());
    EXPECT_EQ(banner, KiteMRAIDInterceptor::bannerImplementationPath());
    EXPECT_EQ(host_.baseURL() + "/i.js", KiteMRAIDInterceptor::interstitialImplementationPath());
  }
}

TEST_F(KiteBannerTest, ASecondLoadWhileOneRunsDoesNothing) {
  banner_ = makeBanner("kitekey");
  banner_->loadRequest(nullptr);
  banner_->loadRequest(nullptr);
  ASSERT_TRUE(waitForOutcomes(1));
  ASSERT_TRUE(settle());
  EXPECT_EQ(1, recorder_.outcomes());
  EXPECT_EQ(1u, peer_.adRequests().size());
  // And once the view goes, a pending reload cannot fire.
  auto object = banner_->privateObject();
  ASSERT_TRUE(object->reloadTimerArmed());
  banner_->removeFromSuperview();
  banner_.reset();
  EXPECT_EQ(kKiteStateFinished, object->state());
  EXPECT_FALSE(object->reloadTimerArmed());
  object->loadPrivateRequestAutoRefresh(nullptr, false);
  EXPECT_EQ(kKiteStateFinished, object->state());
}

// Banners that ask before the script has come are served, once it has, in the
// order they asked: request ids 1, 2, 3, each carried by its own ad URL.
TEST_F(KiteBannerTest, BannersWaitingForTheScriptAreServedInTheOrderTheyAsked) {
  const std::vector<std::string> slots = {"kitekey", "kite-link", "kite-mraid"};
  std::vector<std::shared_ptr<KiteBannerView>> banners;
  for (const auto& slot : slots) {
    banners.push_back(makeBanner(slot));
    banners.back()->loadRequest(nullptr);
  }
  ASSERT_TRUE(waitForOutcomes(3));
  EXPECT_EQ(3, recorder_.received);
  EXPECT_EQ(1u, peer_.scriptRequests());
  const auto ads = peer_.adRequests();
  ASSERT_EQ(3u, ads.size());
  for (size_t i = 0; i < slots.size(); ++i) {
    SCOPED_TRACE(slots[i]);
    EXPECT_EQ(std::to_string(i + 1), banners[i]->privateObject()->requestId());
    const auto seen = std::find_if(ads.begin(), ads.end(), [&](const auto& a) { return a.slot == slots[i]; });
    ASSERT_NE(ads.end(), seen);
    EXPECT_EQ(std::to_string(i + 1), seen->params.at("request_id"));
  }
  for (auto& b : banners) b->removeFromSuperview();
}

// A new size while an ad loads drops that load and starts one for the new
// size; the same size again changes nothing, and a banner that never loaded
// loads nothing for a size.
TEST_F(KiteBannerTest, ANewSizeRestartsARunningLoadOnly) {
  auto idle = makeBanner("kitekey");
  idle->setAdSize(kKiteAdSizeMediumRectangle);
  ASSERT_TRUE(settle());
  EXPECT_EQ(kKiteStateIdle, idle->privateObject()->state());
  EXPECT_EQ(0u, peer_.scriptRequests());

  banner_ = makeBanner("kite-silent");
  banner_->loadRequest(nullptr);
  ASSERT_TRUE(settle());
  ASSERT_EQ("1", object().requestId());
  const int counter = object().request()->counter();
  banner_->setAdSize(kKiteAdSizeBanner);  // the size it has
  ASSERT_TRUE(settle());
  EXPECT_EQ("1", object().requestId());
  banner_->setAdSize(kKiteAdSizeMediumRectangle);
  EXPECT_EQ(kKiteStateBuildingURL, object().state());
  ASSERT_TRUE(settle());
  EXPECT_EQ("2", object().requestId());
  EXPECT_EQ(counter + 1, object().request()->counter());
  EXPECT_EQ(1u, KiteJavaScriptController::sharedInstance().waitingDelegates());
  EXPECT_EQ(0, recorder_.outcomes());
  idle->removeFromSuperview();
}

// The ad size a reply announces is kept for a banner only.
TEST(KiteAdObjectTest, AnAnnouncedSizeIsKeptForABannerOnly) {
  platform::testutil::Sandbox sandbox;
  KiteObjectPrivate object(nullptr);
  ASSERT_TRUE(object.adType().isInterstitial());
  object.setNewAdSize({320, 50});
  EXPECT_EQ((platform::ui::Size{0, 0}), object.newAdSize());
  object.setAdTypeAndReloadRequest(KiteAdType::bannerAdTypeForSize(kKiteAdSizeBanner), false);
  object.setNewAdSize({320, 50});
  EXPECT_EQ((platform::ui::Size{320, 50}), object.newAdSize());
}

TEST_F(KiteBannerTest, AStoppedPageLoadIsNoFailureAndOnlyALoadingPageFails) {
  banner_ = makeBanner("kitekey");
  KiteObjectPrivate& o = object();
  const platform::Error cancelled{platform::net::kURLErrorDomain, platform::net::kURLErrorCancelled, {}};
  const platform::Error broken{platform::net::kURLErrorDomain, platform::net::kURLErrorTimedOut, {}};
  struct Case {
    int before;
    const platform::Error* error;
    int after;
    int failures;
  };
  const Case cases[] = {
      {kKiteStatePageLoading, &cancelled, kKiteStatePageLoading, 0},
      {kKiteStateIdle, &broken, kKiteStateIdle, 0},  // cancelled meanwhile
      {kKiteStateShown, &broken, kKiteStateShown, 0},
      {kKiteStatePageLoading, &broken, kKiteStateFailed, 1},
  };
  for (const auto& c : cases) {
    recorder_ = BannerRecorder();
    o.changeState(c.before);
    o.webViewDelegate()->webViewDidFailLoadWithError(*o.webView(), *c.error);
    EXPECT_EQ(c.after, o.state());
    EXPECT_EQ(c.failures, recorder_.outcomes());
  }
  EXPECT_EQ(kKiteErrorNetworkError, recorder_.errors.at(0).code);
}

// An error made for a request tells which request without its personal values,
// and reading the statistics for it changes nothing.
TEST(KiteRequestErrorTest, CarriesNoPersonalKeysAndLeavesTheStatistics) {
  platform::testutil::Sandbox sandbox;
  KiteRequestPrivate request;
  request.setTesting(true);
  request.setGender(1);
  request.setBirthdayWithMonthDayYear(1, 2, 1980);
  request.addKeyword("x");
  request.setLocationWithDescription("Springfield");
  auto& stats = KiteStatistics::sharedStatistics();
  stats.startTimingNamed("prl");
  const platform::Error e = KiteRequestError::errorWithCodeRequest(0, &request);
  const platform::Value& info = e.userInfo;
  EXPECT_EQ("on", info["adtest"].asString());
  EXPECT_FALSE(info["session_id"].isNull());
  for (const char* personal : {"cust_gender", "cust_age", "kw", "uule"}) EXPECT_TRUE(info[personal].isNull()) << personal;
  EXPECT_TRUE(stats.timingNamed("prl") != nullptr);
  // The load's own parameters do carry them (and consume the timing).
  const platform::Dictionary p = request.parameters();
  EXPECT_EQ("1", p.get("cust_gender").asString());
  EXPECT_EQ(0u, p.get("uule").asString().rfind("a+", 0));
  EXPECT_TRUE(stats.timingNamed("prl") == nullptr);
}

}  // namespace

// The banner in a shown window, tapped as a user would.
class KiteBannerOnScreenTest : public KiteBannerTest {
 protected:
  void SetUp() override {
    KiteBannerTest::SetUp();
    platform::ui::Application::shared().launch(std::make_unique<platform::ui::ApplicationDelegate>());
    window_->setRootViewController(controller_);
    window_->makeKeyAndVisible();
  }
  void tap(float x, float y) {
    auto& app = platform::ui::Application::shared();
    app.sendTouch(3, platform::ui::TouchPhase::began, {x, y}, 1);
    app.sendTouch(3, platform::ui::TouchPhase::ended, {x, y}, 1.05);
  }
};

// An MRAID banner from the ad server, end to end: the script's constants turn
// the interception on, the page gets the banner implementation, a tap on the
// ad expands it full screen and the close button puts it back in the banner.
TEST_F(KiteBannerOnScreenTest, TheBannerExpandsOnATapAndGoesBackOnClose) {
  banner_ = makeBanner("kite-mraid");
  banner_->loadRequest(nullptr);
  ASSERT_TRUE(waitForOutcomes(1));
  ASSERT_EQ(1, recorder_.received) << (recorder_.errors.empty() ? "" : recorder_.errors[0].userInfo.asString());
  ASSERT_TRUE(settle());
  KiteObjectPrivate& o = object();
  KiteWebView* web = o.webView();
  ASSERT_EQ(kKiteStateShown, o.state());
  EXPECT_TRUE(KiteMRAIDInterceptor::isAllowed());
  EXPECT_EQ("inline default", web->evaluate("mraid.getPlacementType() + ' ' + mraid.getState()"));
  EXPECT_TRUE(o.isMRAID());
  const auto bannerFrame = web->frame();
  EXPECT_EQ(banner_.get(), web->superview());

  web->snapshot();  // drawn, so the link can be hit
  tap(160, 435);    // the ad's link runs mraid.expand()
  ASSERT_TRUE(settle());
  auto* expanded = dynamic_cast<KiteWebAppViewController*>(controller_->modalViewController());
  ASSERT_NE(nullptr, expanded);
  EXPECT_TRUE(expanded->isExpandable());
  EXPECT_EQ(web, expanded->webView());
  EXPECT_EQ(expanded->view(), web->superview());
  EXPECT_EQ(expanded->view()->bounds(), web->frame());
  EXPECT_EQ(banner_.get(), expanded->bannerScreenshot()->superview());
  EXPECT_EQ("expanding,onshow", web->evaluate("kiteEvents.join(',')"));
  EXPECT_EQ((std::vector<std::string>{"willPresent"}), recorder_.screens);
  // Full screen, the banner does not reload under the ad.
  EXPECT_FALSE(o.reloadTimerArmed());

  // The MRAID close button, top right.
  ASSERT_NE(nullptr, expanded->closeButton());
  EXPECT_EQ(makeRect(270, 0, 50, 50), expanded->closeButton()->frame());
  tap(295, 25);
  ASSERT_TRUE(settleDismissal());
  EXPECT_EQ(nullptr, controller_->modalViewController());
  EXPECT_EQ(banner_.get(), web->superview());
  EXPECT_EQ(bannerFrame, web->frame());
  EXPECT_EQ(static_cast<platform::web::WebViewDelegate*>(o.webViewDelegate()), web->delegate());
  EXPECT_EQ("expanding,onshow,onhide,collapsed", web->evaluate("kiteEvents.join(',')"));
  EXPECT_EQ((std::vector<std::string>{"willPresent", "willDismiss", "didDismiss"}), recorder_.screens);
  EXPECT_EQ(kKiteStateShown, o.state());
  EXPECT_TRUE(o.reloadTimerArmed());
  // One impression, and the expansion counted as the ad's one click.
  EXPECT_EQ(1u, peer_.pingCount("/track/imp/1?answer=empty"));
  EXPECT_EQ(1u, peer_.pingCount("/track/clk/1?answer=empty"));
}

// A load asked for while the ad is expanded would take the page back from
// under it: the load waits, and the latest one asked for runs (with the
// request as it was then) once the ad is closed. One already under way when
// the ad expands stops where it is and runs again then.
TEST_F(KiteBannerOnScreenTest, ALoadWhileExpandedWaitsUntilTheAdIsClosed) {
  banner_ = makeBanner("kite-mraid");
  banner_->loadRequest(nullptr);
  ASSERT_TRUE(waitForOutcomes(1));
  KiteObjectPrivate& o = object();
  KiteWebView* web = o.webView();
  auto expand = [&] {
    web->snapshot();
    tap(160, 435);
    EXPECT_TRUE(settle());
    return dynamic_cast<KiteWebAppViewController*>(controller_->modalViewController());
  };
  auto keywords = [&](size_t i) {
    const auto ads = peer_.adRequests();
    if (i >= ads.size()) return std::string("(no request)");
    auto it = ads[i].params.find("kw");
    return it == ads[i].params.end() ? std::string("(absent)") : it->second;
  };
  auto* expanded = expand();
  ASSERT_NE(nullptr, expanded);

  auto first = KiteRequest::request();
  first->addKeyword("spare");
  banner_->loadRequest(first);
  auto latest = KiteRequest::request();
  latest->addKeyword("strike");
  latest->setGender(2);
  banner_->loadRequest(latest);  // the latest ask stands
  latest->setGender(1);          // not the request as asked for
  ASSERT_TRUE(settle());
  EXPECT_EQ(1u, peer_.adRequests().size());
  EXPECT_EQ(kKiteStateShown, o.state());
  EXPECT_TRUE(o.hasDeferredLoad());
  EXPECT_EQ(expanded->view(), web->superview());
  EXPECT_EQ("expanding,onshow", web->evaluate("kiteEvents.join(',')"));
  EXPECT_EQ(1, recorder_.outcomes());

  tap(295, 25);  // the close button
  ASSERT_TRUE(waitForOutcomes(2));
  ASSERT_TRUE(settleDismissal());
  EXPECT_EQ(2, recorder_.received);
  EXPECT_FALSE(o.hasDeferredLoad());
  ASSERT_EQ(2u, peer_.adRequests().size());
  EXPECT_EQ("[\"strike\"]", keywords(1));
  EXPECT_EQ("2", peer_.adRequests()[1].params.at("cust_gender"));
  EXPECT_EQ(banner_.get(), web->superview());
  EXPECT_EQ((std::vector<std::string>{"willPresent", "willDismiss", "didDismiss"}), recorder_.screens);

  // A load under way (the script is building its URL) when the ad expands:
  // it fetches nothing, and the shown ad keeps what it knows of itself.
  const platform::Array clicks = o.pendingClickURLs();
  banner_->loadRequest(nullptr);
  ASSERT_EQ(kKiteStateBuildingURL, o.state());
  expanded = expand();
  ASSERT_NE(nullptr, expanded);
  ASSERT_TRUE(settle());
  EXPECT_EQ(2u, peer_.adRequests().size());
  EXPECT_TRUE(o.hasDeferredLoad());
  EXPECT_TRUE(o.isMRAID());
  EXPECT_EQ(clicks, o.pendingClickURLs());
  EXPECT_EQ(expanded->view(), web->superview());
  EXPECT_EQ(2, recorder_.outcomes());
  tap(295, 25);
  ASSERT_TRUE(waitForOutcomes(3));
  ASSERT_TRUE(settleDismissal());
  EXPECT_EQ(3, recorder_.received);
  EXPECT_EQ(3u, peer_.adRequests().size());
  EXPECT_EQ("(absent)", keywords(2));
  EXPECT_EQ(banner_.get(), web->superview());
  EXPECT_EQ(kKiteStateShown, o.state());
}

// A tap on a plain banner is a click whether the creative follows a link or
// goes to its landing page from its tap handler: the in-app browser opens on
// the click URL, the click is pinged, and the banner's page stays where it is.
TEST_F(KiteBannerOnScreenTest, ATouchedCreativeOpensTheBrowserAndTheBannerStays) {
  const std::string landing = host_.baseURL() + "/adweb/landing";
  int loads = 0;
  for (const char* slot : {"kite-link", "kite-tap"}) {
    SCOPED_TRACE(slot);
    recorder_.screens.clear();
    banner_ = makeBanner(slot);
    banner_->loadRequest(nullptr);
    ASSERT_TRUE(waitForOutcomes(++loads));
    ASSERT_EQ(loads, recorder_.received);
    ASSERT_TRUE(settle());
    KiteObjectPrivate& o = object();
    KiteWebView* web = o.webView();
    EXPECT_FALSE(o.isMRAID());
    const std::string creative = web->request().url;
    const std::string clickPing = "/track/clk/" + std::to_string(loads) + "?answer=empty";

    sandbox_.clock().advance(1);
    web->snapshot();  // drawn, so the creative can be hit
    tap(160, 435);
    ASSERT_TRUE(settle());
    auto* browser = dynamic_cast<KiteBrowserController*>(controller_->modalViewController());
    ASSERT_NE(nullptr, browser);
    ASSERT_TRUE(platform::testutil::waitUntil([&] { return browser->webView() && !browser->webView()->isLoading(); }));
    EXPECT_EQ(landing, browser->webView()->request().url);
    EXPECT_EQ((std::vector<std::string>{"willPresent"}), recorder_.screens);
    // The banner's page did not navigate and is still in the banner.
    EXPECT_EQ(banner_.get(), web->superview());
    EXPECT_EQ(creative, web->request().url);
    EXPECT_EQ(1u, peer_.pingCount(clickPing));

    browser->relinquishScreen();  // "Done"
    ASSERT_TRUE(settleDismissal());
    EXPECT_EQ(nullptr, controller_->modalViewController());
    EXPECT_EQ((std::vector<std::string>{"willPresent", "willDismiss", "didDismiss"}), recorder_.screens);
    banner_->removeFromSuperview();
    banner_.reset();
    ASSERT_TRUE(settle());
  }
}

// One reply, redirects and all, gives at most kMaxReplyTrackingURLs
// impression URLs and as many click URLs (the first ones), and they are
// pinged a few at a time: at the page's load, and at the click.
TEST_F(KiteBannerOnScreenTest, OneReplyPingsOnlySoManyURLsAFewAtATime) {
  std::vector<std::string> logged;
  KiteMacros::setLogChecker([&](const std::string& text) { logged.push_back(text); });
  banner_ = makeBanner("kite-pings");
  banner_->loadRequest(nullptr);
  unsigned most = 0;
  auto pingsOf = [&](const std::string& kind) {
    size_t n = 0;
    for (const auto& p : peer_.pings()) n += p.path.rfind("/track/" + kind + "/", 0) == 0;
    return n;
  };
  auto waitForPings = [&](const std::string& kind) {
    return platform::testutil::waitUntil([&] {
      most = std::max(most, KiteClickTracker::trackingsInFlight());
      return pingsOf(kind) == kite::limits::kMaxReplyTrackingURLs &&
             platform::net::URLConnection::loadsInProgress() == 0;
    });
  };
  ASSERT_TRUE(waitForOutcomes(1));
  ASSERT_EQ(1, recorder_.received);
  ASSERT_TRUE(waitForPings("imp"));
  ASSERT_TRUE(settle());
  EXPECT_EQ(kite::limits::kMaxReplyTrackingURLs, object().pendingTrackingURLs().size());
  EXPECT_EQ(kite::limits::kMaxReplyTrackingURLs, object().pendingClickURLs().size());
  // The first ones given, in order.
  EXPECT_EQ(1u, peer_.pingCount("/track/imp/p0-0?answer=empty"));
  EXPECT_EQ(1u, peer_.pingCount("/track/imp/p0-15?answer=empty"));
  EXPECT_EQ(0u, peer_.pingCount("/track/imp/p0-16?answer=empty"));
  EXPECT_EQ(0u, peer_.pingCount("/track/imp/p3-0?answer=empty"));

  sandbox_.clock().advance(1);
  object().webView()->snapshot();
  tap(160, 435);
  ASSERT_TRUE(waitForPings("clk"));
  ASSERT_TRUE(settle());
  EXPECT_NE(nullptr, controller_->modalViewController());
  EXPECT_LE(most, kite::limits::kMaxAdPingsInFlight);
  for (const auto& p : peer_.pings()) EXPECT_EQ("", p.problem) << p.path;
  size_t said = 0;
  for (const auto& line : logged) said += line.find("kMaxReplyTrackingURLs") != std::string::npos;
  EXPECT_EQ(1u, said);
  if (auto* browser = dynamic_cast<KiteViewController*>(controller_->modalViewController()))
    browser->relinquishScreen();
  ASSERT_TRUE(settleDismissal());
}

// A reply that asks for loads sooner than kMinRefreshSeconds (or a mediation
// configuration that does) gets them that far apart; no reload stays off.
TEST_F(KiteBannerTest, ARefreshSoonerThanTheShortestIntervalIsRaisedToIt) {
  peer_.setRefreshRate("0.001");
  banner_ = makeBanner("kite-link");
  banner_->loadRequest(nullptr);
  ASSERT_TRUE(waitForOutcomes(1));
  EXPECT_EQ(kite::limits::kMinRefreshSeconds, object().reloadSeconds());
  for (int second = 0; second < 35; ++second) {
    sandbox_.clock().advance(1);
    ASSERT_TRUE(platform::testutil::waitUntil([&] { return !object().isMakingRequest(); }) && settle());
  }
  EXPECT_LE(peer_.adRequests().size(), 1 + static_cast<size_t>(35 / kite::limits::kMinRefreshSeconds));
  EXPECT_GE(peer_.adRequests().size(), 5u);
  struct Case {
    double asked, armed;
  };
  for (const Case c : {Case{1, kite::limits::kMinRefreshSeconds}, Case{30, 30}, Case{0, 0}, Case{-1, 0}}) {
    object().scheduleReloadTimer(c.asked);
    EXPECT_EQ(c.armed, object().reloadSeconds()) << c.asked;
    EXPECT_EQ(c.armed > 0, object().reloadTimerArmed()) << c.asked;
  }
  object().resetReloadTimer();
}

// The ad on screen keeps what it is when the next load fails (the ad server
// went away): an MRAID ad still expands with its close button at the top
// right, and a plain ad's tap is still a click, pinging that ad's click URL.
TEST_F(KiteBannerOnScreenTest, TheShownAdStaysWhatItIsWhenTheNextLoadFails) {
  int outcomes = 0;
  for (const char* slot : {"kite-mraid", "kite-link"}) {
    SCOPED_TRACE(slot);
    const bool mraid = std::string(slot) == "kite-mraid";
    banner_ = makeBanner(slot);
    banner_->loadRequest(nullptr);
    ASSERT_TRUE(waitForOutcomes(++outcomes));
    KiteObjectPrivate& o = object();
    KiteWebView* web = o.webView();
    ASSERT_EQ(kKiteStateShown, o.state());
    ASSERT_EQ(mraid, o.isMRAID());
    const platform::Array clicks = o.pendingClickURLs();
    ASSERT_EQ(1u, clicks.size());
    const std::string shown = web->request().url;

    banner_->setAdUnitID("kite-500");
    banner_->loadRequest(nullptr);
    ASSERT_TRUE(waitForOutcomes(++outcomes));
    ASSERT_EQ(3, recorder_.errors.back().code);
    EXPECT_EQ(mraid, o.isMRAID());
    EXPECT_EQ(clicks, o.pendingClickURLs());
    EXPECT_EQ(shown, web->request().url);

    sandbox_.clock().advance(1);
    web->snapshot();
    tap(160, 435);
    ASSERT_TRUE(settle());
    if (mraid) {
      auto* expanded = dynamic_cast<KiteWebAppViewController*>(controller_->modalViewController());
      ASSERT_NE(nullptr, expanded);
      ASSERT_NE(nullptr, expanded->closeButton());
      EXPECT_EQ(makeRect(270, 0, 50, 50), expanded->closeButton()->frame());
      tap(295, 25);
      ASSERT_TRUE(settleDismissal());
      EXPECT_EQ(nullptr, controller_->modalViewController());
      EXPECT_EQ(banner_.get(), web->superview());
    } else {
      auto* browser = dynamic_cast<KiteBrowserController*>(controller_->modalViewController());
      ASSERT_NE(nullptr, browser);
      EXPECT_EQ(shown, web->request().url);
      browser->relinquishScreen();
      ASSERT_TRUE(settleDismissal());
    }
    EXPECT_EQ(1u, peer_.pingCount(clicks[0].asString().substr(host_.baseURL().size())));
    banner_->removeFromSuperview();
    banner_.reset();
    ASSERT_TRUE(settle());
  }
}

// The application lets go of its banner while the ad is expanded: the
// expansion keeps what it borrowed, and closing it ends the banner cleanly.
TEST_F(KiteBannerOnScreenTest, ABannerDroppedWhileExpandedEndsWhenTheAdCloses) {
  banner_ = makeBanner("kite-mraid");
  banner_->loadRequest(nullptr);
  ASSERT_TRUE(waitForOutcomes(1));
  ASSERT_TRUE(settle());
  std::weak_ptr<KiteObjectPrivate> object = banner_->privateObject();
  object.lock()->webView()->snapshot();
  tap(160, 435);
  ASSERT_TRUE(settle());
  auto* expanded = dynamic_cast<KiteWebAppViewController*>(controller_->modalViewController());
  ASSERT_NE(nullptr, expanded);

  banner_->removeFromSuperview();
  banner_.reset();
  ASSERT_TRUE(settle());
  tap(295, 25);  // the close button
  ASSERT_TRUE(settleDismissal());
  EXPECT_EQ(nullptr, controller_->modalViewController());
  EXPECT_EQ((std::vector<std::string>{"willPresent", "willDismiss", "didDismiss"}), recorder_.screens);
  EXPECT_TRUE(object.expired());
}
