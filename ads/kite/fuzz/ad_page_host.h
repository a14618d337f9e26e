#pragma once
// For the fuzzers that drive AdKite as its pages do: one banner ad on screen
// for one input, in a clean process state on the virtual clock. The ad's page
// is shown in the SDK's own web view behind its own delegate; the SDK script
// runs in the controller's hidden page. No load reaches the network: page
// subresources are answered from the input, every other load fails at once.
//
// Each turn checks what a page may have the SDK do for it (the bounds of
// kite_limits.h): its commands at work, the pings running and waiting, one
// open per touch; and when the ad goes, nothing of its pages keeps the loop
// busy, so quitting is never held by a page. A broken bound aborts.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include "ads/kite/core/kite_limits.h"
#include "ads/kite/net/KiteCachedFile.h"
#include "ads/kite/net/KiteClickTrackerCollection.h"
#include "ads/kite/script/KiteJavaScriptController.h"
#include "ads/kite/script/KiteMRAIDInterceptor.h"
#include "ads/kite/views/KiteBannerWebViewDelegate.h"
#include "ads/kite/views/KiteViewController.h"
#include "ads/kite/views/KiteWebView.h"
#include "ads/kite/views/tests/web_standins.h"
#include "platform/foundation/settings.h"
#include "platform/net/url_loader.h"
#include "platform/runloop/run_loop.h"
#include "platform/testing/sandbox.h"
#include "platform/ui/application.h"
#include "platform/ui/url_opener.h"
#include "platform/ui/view_controller.h"
#include "platform/ui/window.h"
#include "platform/web/fuzz/page_pump.h"

namespace kite_fuzz {

[[noreturn]] inline void broken(const char* what) {
  std::fprintf(stderr, "bound broken: %s\n", what);
  std::abort();
}

// The SDK script's asker: an ad load waiting for its ad URL. It must hear
// exactly one outcome, however the script answers (or fails to).
struct ScriptAsker : KiteJavaScriptControllerDelegate {
  int outcomes = 0;
  std::optional<platform::Dictionary> requestParameters() override {
    platform::Dictionary p;
    p.set("slotname", platform::Value("fuzz"));
    if (!requestId.empty()) p.set("request_id", platform::Value(requestId));
    return p;
  }
  void setRequestId(const std::string& id) override { requestId = id; }
  void loadAdURL(const platform::Dictionary&) override { ++outcomes; }
  void invalidJavaScriptRequest() override { ++outcomes; }
  void failedJavaScriptFile() override { ++outcomes; }
  void javaScriptTimedOut() override { ++outcomes; }
  std::string requestId;
};

class AdOnScreen {
 public:
  static constexpr const char* kAdURL = "http://ads.fuzz.test/adweb/banner";
  static constexpr const char* kScriptURL = "http://media.fuzz.test/sdk-core-v40.js";

  // `subresources`: the body of every script or picture a page asks for.
  explicit AdOnScreen(const std::string& subresources) {
    page_fuzz::scriptAnswers().setBody(subresources);
    platform::Settings::shared().set("no-network", "1");  // the sandbox put the settings back
    const kitetest::BannerOnScreen screen(ad_);
    window_ = screen.window;
    root_ = screen.root;
    banner_ = screen.banner;
    ad_.view->setScriptLimits({0.05, 8u << 20});
    ad_.state_ = 6;
    delegate_ = std::make_unique<KiteBannerWebViewDelegate>(&ad_);
    KiteMRAIDInterceptor::allow();  // a page's "mraid.js" is asked of the SDK, by its referer
  }

  ~AdOnScreen() {
    KiteJavaScriptController::clear();
    KiteMRAIDInterceptor::resetForTesting();
  }

  KiteWebView& view() { return *ad_.view; }
  KiteBannerWebViewDelegate& delegate() { return *delegate_; }

  void showPage(const std::string& html) { ad_.view->loadHTMLStringBaseURL(html, kAdURL); }

  // The SDK script, as downloaded earlier, asked for one ad URL.
  void askScript(const std::string& script) {
    auto file = KiteCachedFile::initWithDelegateURL(nullptr, kScriptURL);
    const std::filesystem::path path = file->filePath();
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    std::ofstream(path, std::ios::binary) << script;
    KiteJavaScriptController::sharedInstance().executeJavaScriptFileFromURLWithDelegate(kScriptURL, &asker_);
    asked_ = true;
  }

  // A finger on the ad (a touch the page may spend on one click and one open).
  void tap() {
    auto& app = platform::ui::Application::shared();
    const double t = sandbox_.clock().monotonicSeconds();
    app.sendTouch(7, platform::ui::TouchPhase::began, {160, 455}, t);
    app.sendTouch(7, platform::ui::TouchPhase::ended, {160, 455}, t + 0.05);
    ++taps_;
  }

  // One turn of the main loop, then `seconds` on the clock; answers from the
  // loading threads are waited for (in real time) while loads run.
  void turn(double seconds) {
    platform::RunLoop& loop = platform::RunLoop::main();
    if (platform::net::URLConnection::loadsInProgress() > 0 || ad_.view->isLoading())
      loop.runUntil([&] { return loop.hasPendingWork(); }, 0.01);
    loop.runOnce();
    check();
    sandbox_.clock().advance(seconds);
  }

  // Turns until the ad's page has loaded (every load ends: it has deadlines).
  void waitForPage() {
    // A turn at a time (never pumpUntilIdle, which would run a page's 0 ms
    // timers for a whole second of the clock at once).
    for (int round = 0; round < 400 && ad_.view->isLoading(); ++round) turn(0.25);
    if (ad_.view->isLoading()) broken("the ad's page never ended loading");
  }

  void check() {
    using namespace kite::limits;
    if (delegate_ && delegate_->pageCommandsAtWork() > kMaxPendingPageCommands) broken("ad page commands at work");
    auto& js = KiteJavaScriptController::sharedInstance();
    if (js.pageCommandsAtWork() > kMaxPendingPageCommands) broken("script page commands at work");
    auto& pings = KiteClickTrackerCollection::sharedInstance();
    if (pings.outsidePingsWaiting() > kMaxOutsidePingsWaiting) broken("pings waiting");
    // Running and ended-but-not-yet-dropped pings: the pages' share, one click per touch, the ad's own.
    if (pings.trackerCount() > kMaxOutsidePingsInFlight + 2 * kMaxPendingPageCommands + taps_ + 4)
      broken("pings running");
    if (opened_.opened.size() > taps_) broken("more opens than touches");
    if (asker_.outcomes > 1) broken("an ad load heard more than one outcome");
  }

  // The ad goes, as at quit: every load of it ends and nothing of its pages
  // is left posted to the loop.
  void leave() {
    if (asked_) {
      // Its wait for an answer has run out by now, whatever the script did.
      for (int i = 0; i < 40 && asker_.outcomes == 0; ++i) turn(0.5);
      if (asker_.outcomes != 1) broken("an ad load never ended");
    }
    // What the ad presented (a browser, a composer) is closed as the player would.
    // The one on top first (a browser opened from an ad's web app, say).
    for (int i = 0; i < 16 && root_->modalViewController(); ++i) {
      platform::ui::ViewController* top = root_.get();
      while (top->modalViewController()) top = top->modalViewController();
      if (auto* kite = dynamic_cast<KiteViewController*>(top)) kite->relinquishScreen();
      else top->parentViewController()->dismissModalViewControllerAnimated(false);
      turn(0.5);
    }
    if (root_->modalViewController()) broken("what the ad presented never closed");
    delegate_.reset();
    ad_.view->removeFromSuperview();
    ad_.view.reset();
    KiteJavaScriptController::clear();
    platform::RunLoop& loop = platform::RunLoop::main();
    if (!page_fuzz::pumpUntilEnded([&] {
          return platform::net::URLConnection::loadsInProgress() == 0 && !loop.hasPendingWork();
        }))
      broken("a gone ad's loads or posted work never ended");
  }

 private:
  platform::testutil::Sandbox sandbox_;
  platform::ui::UrlOpenRecorder opened_;
  std::shared_ptr<platform::ui::Window> window_;
  std::shared_ptr<platform::ui::ViewController> root_;
  std::shared_ptr<platform::ui::View> banner_;
  kitetest::StandInAd ad_;
  std::unique_ptr<KiteBannerWebViewDelegate> delegate_;
  ScriptAsker asker_;
  bool asked_ = false;
  size_t taps_ = 0;
};

}  // namespace kite_fuzz
