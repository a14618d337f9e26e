// Sequences of what an AdKite banner meets, one a line, played on the virtual
// clock against the fake AdKite server on loopback: loads and their replies
// (the server's slots, or a reply the input writes: status, headers, ping
// lists, body), the SDK script answered with an error or a page that is no
// script, taps, the reload timer, the application's life-cycle, full-screen
// views coming and going, new sizes, the banner hidden, moved, dropped and
// made again, a relaunch of the script's controller.
//
// On every turn the bounds hold: the pings running and waiting, and ad
// requests no more often than loads were asked for and the shortest refresh
// allows. When the banner goes, as at quit, nothing of it keeps the loop
// busy. Nothing leaves the machine: every load but loopback's goes to a
// proxy that refuses it.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "ads/kite/banner/KiteBannerView.h"
#include "ads/kite/banner/KiteObjectPrivate.h"
#include "ads/kite/core/kite_full_screen.h"
#include "ads/kite/core/kite_limits.h"
#include "ads/kite/net/KiteClickTracker.h"
#include "ads/kite/net/KiteClickTrackerCollection.h"
#include "ads/kite/request/KiteRequest.h"
#include "ads/kite/script/KiteJavaScriptController.h"
#include "ads/kite/script/KiteMRAIDInterceptor.h"
#include "ads/kite/views/KiteViewController.h"
#include "ads/kite/views/KiteWebView.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/settings.h"
#include "platform/net/url_loader.h"
#include "platform/runloop/run_loop.h"
#include "platform/testing/input_lines.h"
#include "platform/testing/sandbox.h"
#include "platform/ui/application.h"
#include "platform/ui/url_opener.h"
#include "platform/ui/view_controller.h"
#include "platform/ui/window.h"
#include "platform/web/fuzz/page_pump.h"
#include "tests/peers/kite_peer.h"
#include "tests/peers/peer_host.h"

namespace {

[[noreturn]] void broken(const char* what) {
  std::fprintf(stderr, "bound broken: %s\n", what);
  std::abort();
}

// Outcomes the application hears.
struct Outcomes : KiteBannerViewDelegate {
  void adViewDidReceiveAd(KiteBannerView*) override { ++count; }
  void adViewDidFailToReceiveAdWithError(KiteBannerView*, const platform::Error&) override { ++count; }
  int count = 0;
};

// A value for a header line: one line, no control characters.
std::string headerValue(const std::string& text) {
  std::string out;
  for (char c : text.substr(0, 512)) out += static_cast<unsigned char>(c) < 0x20 ? ' ' : c;
  return out;
}

double number(const std::string& text, double low, double high) {
  const double v = std::strtod(text.c_str(), nullptr);
  if (!(v >= low)) return low;
  return v > high ? high : v;
}

// The fake AdKite server, one for the process (starting one per input costs
// more than the input); each input begins with it as new.
struct Server {
  peers::KitePeer peer;
  peers::PeerHost host{peer};
};

class BannerWorld {
 public:
  explicit BannerWorld(Server& server) : peer_(server.peer) {
    peer_.reset();
    for (const auto& [k, v] : peer_.settings(server.host.baseURL())) platform::Settings::shared().set(k, v);
    platform::Settings::shared().set("adkite-script-timeout", "2");
    KiteJavaScriptController::setPageScriptLimits(platform::web::ScriptLimits{0.5, 8u << 20});
    platform::ui::Application::shared().launch(std::make_unique<platform::ui::ApplicationDelegate>());
    window_ = std::make_shared<platform::ui::Window>(platform::ui::makeRect(0, 0, 320, 480));
    root_ = std::make_shared<platform::ui::ViewController>();
    window_->setRootViewController(root_);
    window_->makeKeyAndVisible();
    peer_.setScriptedReply(reply_);
  }
  ~BannerWorld() { KiteMRAIDInterceptor::resetForTesting(); }

  void run(const std::string& op, const std::string& arg) {
    auto& app = platform::ui::Application::shared();
    auto& center = platform::NotificationCenter::defaultCenter();
    if (op == "load") {
      if (!banner_) makeBanner();
      auto request = KiteRequest::request();
      if (!arg.empty()) request->addKeyword(arg.substr(0, 64));
      ++asked_;
      banner_->loadRequest(request);
    } else if (op == "slot") {
      slot_ = arg.substr(0, 64);
      if (banner_) banner_->setAdUnitID(slot_);
    } else if (op == "refresh") {
      peer_.setRefreshRate(headerValue(arg));
    } else if (op == "script") {
      peer_.setScriptStatus(static_cast<int>(number(arg, 0, 599)));
    } else if (op == "status") {
      reply_.status = static_cast<int>(number(arg, 100, 599));
      peer_.setScriptedReply(reply_);
    } else if (op == "header") {
      const size_t colon = arg.find(':');
      const std::string name = headerValue(arg.substr(0, colon));
      // Where the reply leads is the server's to say, not the input's.
      if (colon != std::string::npos && !name.empty() && name.find("ocation") == std::string::npos &&
          reply_.headers.size() < 16) {
        reply_.headers.emplace_back(name, headerValue(arg.substr(colon + 1)));
        peer_.setScriptedReply(reply_);
      }
    } else if (op == "pings") {
      const size_t space = arg.find(' ');
      reply_.impressionURLs = static_cast<size_t>(number(arg, 0, 400));
      reply_.clickURLs = space == std::string::npos ? 0 : static_cast<size_t>(number(arg.substr(space + 1), 0, 400));
      peer_.setScriptedReply(reply_);
    } else if (op == "type") {
      reply_.contentType = headerValue(arg);
      peer_.setScriptedReply(reply_);
    } else if (op == "body") {
      if (reply_.body.size() < 16384) reply_.body += arg + "\n";
      peer_.setScriptedReply(reply_);
    } else if (op == "clear") {
      reply_ = peers::KitePeer::ScriptedReply();
      peer_.setScriptedReply(reply_);
    } else if (op == "wait") {
      const double seconds = number(arg, 0, 60);
      for (double waited = 0; waited < seconds; waited += 1) turn(std::min(1.0, seconds - waited));
    } else if (op == "tap") {
      const double t = clock().monotonicSeconds();
      const float x = static_cast<float>(number(arg, 0, 320));
      app.sendTouch(7, platform::ui::TouchPhase::began, {x == 0 ? 160 : x, 435}, t);
      app.sendTouch(7, platform::ui::TouchPhase::ended, {x == 0 ? 160 : x, 435}, t + 0.05);
    } else if (op == "background") {
      app.enterBackground();
    } else if (op == "foreground") {
      app.enterForeground();
    } else if (op == "resign") {
      app.resignActive();
    } else if (op == "active") {
      app.becomeActive();
    } else if (op == "cover") {
      center.post(kAdModalViewControllerWillPresentFullScreen, nullptr);
    } else if (op == "uncover") {
      center.post(kAdModalViewControllerDidDismissFullScreen, nullptr);
    } else if (op == "size") {
      static const KiteAdSize kSizes[] = {kKiteAdSizeBanner, kKiteAdSizeMediumRectangle, kKiteAdSizeFullBanner,
                                          kKiteAdSizeLeaderboard, kKiteAdSizeSkyscraper};
      if (banner_) {
        ++asked_;
        banner_->setAdSize(kSizes[static_cast<size_t>(number(arg, 0, 4))]);
      }
    } else if (op == "hide" || op == "show") {
      if (banner_) banner_->setHidden(op == "hide");
    } else if (op == "off") {
      if (banner_) banner_->removeFromSuperview();
    } else if (op == "on") {
      if (banner_ && !banner_->superview()) root_->view()->addSubview(banner_);
    } else if (op == "drop") {
      dropBanner();
    } else if (op == "close") {
      closeTop();
    } else if (op == "relaunch") {
      KiteJavaScriptController::clear();
    }
  }

  // One turn of the main loop, then `seconds` on the clock; answers from the
  // loading threads are waited for (in real time) while loads run.
  void turn(double seconds) {
    platform::RunLoop& loop = platform::RunLoop::main();
    auto page = banner_ ? banner_->privateObject()->adWebView() : nullptr;
    if (platform::net::URLConnection::loadsInProgress() > 0 || (page && page->isLoading()))
      loop.runUntil([&] { return loop.hasPendingWork(); }, 0.01);
    loop.runOnce();
    check();
    clock().advance(seconds);
    elapsed_ += seconds;
  }

  void check() {
    using namespace kite::limits;
    if (KiteClickTracker::trackingsInFlight() > kMaxAdPingsInFlight + kMaxOutsidePingsInFlight)
      broken("pings running");
    auto& pings = KiteClickTrackerCollection::sharedInstance();
    if (pings.adPingsWaiting() > kMaxAdPingsWaiting || pings.outsidePingsWaiting() > kMaxOutsidePingsWaiting)
      broken("pings waiting");
    // Each load asked for, and a reload per shortest interval of each banner
    // (a reply's redirects are one request).
    size_t requests = 0;
    for (const auto& r : peer_.adRequests()) requests += r.params.count("hop") == 0;
    const double reloads = static_cast<double>(banners_) * (2 + elapsed_ / kMinRefreshSeconds);
    if (static_cast<double>(requests) > static_cast<double>(asked_) + reloads) broken("ad requests");
    if (banner_) {
      const int state = banner_->privateObject()->state();
      if (state < kKiteStateIdle || state > kKiteStateFinished) broken("load state");
    }
  }

  // The banner goes, as at quit: what it presented closes, every load ends and
  // nothing of it is left posted to the loop.
  void leave() {
    for (int i = 0; i < 40 && banner_ && banner_->privateObject()->isMakingRequest(); ++i) turn(0.5);
    for (int i = 0; i < 16 && root_->modalViewController(); ++i) {
      closeTop();
      turn(0.5);
    }
    if (root_->modalViewController()) broken("what the banner presented never closed");
    dropBanner();
    KiteJavaScriptController::clear();
    platform::RunLoop& loop = platform::RunLoop::main();
    if (!page_fuzz::pumpUntilEnded(
            [&] { return platform::net::URLConnection::loadsInProgress() == 0 && !loop.hasPendingWork(); }))
      broken("a gone banner's loads or posted work never ended");
  }

 private:
  platform::VirtualClock& clock() { return sandbox_.clock(); }

  void makeBanner() {
    banner_ = KiteBannerView::initWithAdSizeOrigin(kKiteAdSizeBanner, {0, 410});
    banner_->setAdUnitID(slot_);
    banner_->setDelegate(&outcomes_);
    banner_->setRootViewController(root_.get());
    root_->view()->addSubview(banner_);
    banner_->privateObject()->adWebView()->setScriptLimits(platform::web::ScriptLimits{0.5, 8u << 20});
    ++banners_;
  }

  void dropBanner() {
    if (!banner_) return;
    banner_->removeFromSuperview();
    banner_.reset();
  }

  void closeTop() {
    platform::ui::ViewController* top = root_.get();
    while (top->modalViewController()) top = top->modalViewController();
    if (top == root_.get()) return;
    if (auto* kite = dynamic_cast<KiteViewController*>(top)) kite->relinquishScreen();
    else if (top->parentViewController()) top->parentViewController()->dismissModalViewControllerAnimated(false);
  }

  platform::testutil::Sandbox sandbox_;
  peers::KitePeer& peer_;
  platform::ui::UrlOpenRecorder opened_;
  std::shared_ptr<platform::ui::Window> window_;
  std::shared_ptr<platform::ui::ViewController> root_;
  std::shared_ptr<KiteBannerView> banner_;
  Outcomes outcomes_;
  peers::KitePeer::ScriptedReply reply_;
  // A plain banner unless the input names another slot (the server's own MRAID
  // ad is "kitekey").
  std::string slot_ = "kite-link";
  size_t asked_ = 0;
  size_t banners_ = 0;
  double elapsed_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool once = [] {
    // Loopback is reached directly; everything else meets a proxy that refuses it.
    for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY"}) setenv(name, "http://127.0.0.1:9", 1);
    for (const char* name : {"no_proxy", "NO_PROXY"}) setenv(name, "127.0.0.1,localhost", 1);
    return true;
  }();
  (void)once;
  const std::string input(reinterpret_cast<const char*>(data), size);
  static Server* server = new Server;
  BannerWorld world(*server);
  platform::testutil::forEachInputStep(input, 100, [&](const std::string& word, const std::string& rest) {
    world.run(word, rest);
    world.turn(0.02);
  });
  for (int turn = 0; turn < 10; ++turn) world.turn(0.1);
  world.leave();
  return 0;
}
