#pragma once
// For the fuzzers that drive Lumen as its pages do: a started engine in a
// fresh sandbox with no network, a banner's ad page and the driver page (each
// on its real web view and command bridge), the virtual clock turned while
// the workers get real time, and the bounds a page must keep checked as it
// runs; quit must come back in a bounded time.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

#include "ads/lumen/bridge/LMJavascriptBridge.h"
#include "ads/lumen/controller/LMAdEngine.h"
#include "ads/lumen/controller/LMController.h"
#include "ads/lumen/core/lumen_limits.h"
#include "ads/lumen/manager/LMAdManager.h"
#include "ads/lumen/manager/LMClientDriver.h"
#include "ads/lumen/manager/LMClientManager.h"
#include "ads/lumen/store/LMAsyncCommandManager.h"
#include "ads/lumen/views/LMAdView.h"
#include "ads/lumen/views/LMAdViewInternal.h"
#include "ads/lumen/views/LMAudioEngine.h"
#include "ads/lumen/views/LMBridgedAdPage.h"
#include "platform/foundation/settings.h"
#include "platform/runloop/run_loop.h"
#include "platform/testing/sandbox.h"

namespace lumen_fuzz {

// A page script runs a short while (long enough for a flood); its heap is small.
inline constexpr platform::web::ScriptLimits kPageLimits{0.5, 16u << 20};

inline void fail(const char* bound) {
  std::fprintf(stderr, "lumen fuzz: a bound did not hold: %s\n", bound);
  std::abort();
}

class Engine {
 public:
  // `prepare` sets up what the launch finds (folders, the store) first.
  explicit Engine(const std::function<void(const platform::testutil::Sandbox&)>& prepare = nullptr) {
    platform::Settings::shared().set("no-network", "1");
    platform::Settings::shared().set(LMController::kServerURLSetting, "http://127.0.0.1:9/AdBridgeServer");
    if (prepare) prepare(sandbox_);
    LMAdEngine::startupWithAppIDAdSlotDescriptions("fuzz", {LMAdSlotDescription(1, "banner"),
                                                            LMAdSlotDescription(2, "full")});
    // Each poll takes every command the page has queued.
    controller().setExecMode(1);
    banner_ = LMAdView::adViewForSlotNamedDelegate("banner", nullptr);
    banner_->controller()->webView()->setScriptLimits(kPageLimits);
    if (auto* bridge = driver().bridge()) bridge->webView().setScriptLimits(kPageLimits);
  }
  ~Engine() {
    if (LMController::hasSharedController()) quit();
  }

  LMController& controller() { return LMController::sharedController(); }
  LMAdViewInternal& adController() { return *banner_->controller(); }
  LMJavascriptBridge& adBridge() { return static_cast<LMBridgedAdPage&>(adController().page()).bridge(); }
  LMClientDriver& driver() { return controller().clientManager().clientDriver(); }
  platform::testutil::Sandbox& sandbox() { return sandbox_; }

  // The ad page and the driver page with these scripts.
  void loadAdPage(const std::string& script) {
    adController().page().loadJavascriptStringExecuteBaseURL(script, "", LMAdViewInternal::baseURL());
  }
  void loadDriverPage(const std::string& script) {
    driver().executeScriptBaseURLData("", LMAdManager::adBaseURL(), platform::Data(script.begin(), script.end()));
    if (auto* bridge = driver().bridge()) bridge->webView().setScriptLimits(kPageLimits);
  }

  // Turns `seconds` of the clock in steps, the workers' results in between,
  // checking the bounds after each step.
  void run(double seconds) {
    auto& loop = platform::RunLoop::main();
    for (double t = 0; t < seconds; t += kStep) {
      sandbox_.clock().advance(kStep);
      loop.pumpUntilIdle(kStep);
      loop.runUntil([this] { return controller().ioRequestManager().isIdle() && controller().dbQueryManager().isIdle(); },
                    0.02);
      loop.pumpUntilIdle(0);
      checkBounds();
    }
  }

  void checkBounds() {
    using namespace lumen::limits;
    if (adBridge().pendingCommandCount() > kMaxPendingPageStatements) fail("kMaxPendingPageStatements (ad page)");
    if (auto* bridge = driver().bridge(); bridge && bridge->pendingCommandCount() > kMaxPendingPageStatements)
      fail("kMaxPendingPageStatements (driver page)");
    // Both pages' commands and what the SDK itself has under way.
    const size_t queued = controller().ioRequestManager().commandQueue().numPendingCommands() +
                          controller().dbQueryManager().commandQueue().numPendingCommands();
    if (queued > 2 * kMaxPageWorkerCommands + 64) fail("kMaxPageWorkerCommands");
    if (adController().pingCount() > kMaxPagePings) fail("kMaxPagePings (ad page)");
    if (driver().pingCount() > kMaxPagePings) fail("kMaxPagePings (driver page)");
    if (auto* manager = controller().adManager(); manager && manager->fetchQueue().size() > kMaxFetchQueueLength)
      fail("kMaxFetchQueueLength");
    if (auto* audio = LMAudioEngine::sharedAudioEngine()) {
      if (audio->keptCount() > kMaxCachedSounds) fail("kMaxCachedSounds");
      if (audio->keptBytes() > kMaxSoundBytes) fail("kMaxSoundBytes");
    }
  }

  // Quit comes back in about the workers' quit time, whatever the pages did.
  void quit() {
    const auto start = std::chrono::steady_clock::now();
    controller().shutdown();
    banner_.reset();
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (took > 4 * lumen::limits::kWorkerQuitSeconds + 2) fail("quit time");
  }

 private:
  static constexpr double kStep = 0.1;
  platform::testutil::Sandbox sandbox_;
  std::shared_ptr<LMAdView> banner_;
};

}  // namespace lumen_fuzz
