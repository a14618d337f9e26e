#pragma once
// For the page fuzzers: a page's external scripts are answered at once from
// the input (by a hook, never the network), and the run loop is turned until
// every load has ended: real time for the fetch threads' answers, the virtual
// clock for the page's timers and the load's own time-out.
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "platform/foundation/settings.h"
#include "platform/runloop/clock.h"
#include "platform/runloop/run_loop.h"
#include "platform/web/subresource_hooks.h"

namespace page_fuzz {

// Answers every http(s) subresource with the body given for this input; a
// URL with "fail" in it fails.
class ScriptAnswers : public platform::web::SubresourceHook {
 public:
  void setBody(std::string body) {
    std::lock_guard<std::mutex> lock(mu_);
    body_ = std::move(body);
  }
  bool canHandleRequest(const platform::net::URLRequest&) override { return true; }
  std::variant<platform::web::SubresourceAnswer, platform::Error> load(const platform::net::URLRequest& r) override {
    if (r.url.find("fail") != std::string::npos) return platform::net::urlError(platform::net::kURLErrorResourceUnavailable, "none");
    platform::web::SubresourceAnswer a;
    a.response.url = r.url;
    a.response.statusCode = 200;
    std::lock_guard<std::mutex> lock(mu_);
    a.body.assign(body_.begin(), body_.end());
    return a;
  }

 private:
  std::mutex mu_;
  std::string body_;
};

// Installed once for the process: the hook, and no network at all.
inline ScriptAnswers& scriptAnswers() {
  static ScriptAnswers* answers = [] {
    platform::Settings::shared().set("no-network", "1");
    auto hook = std::make_shared<ScriptAnswers>();
    platform::web::SubresourceHooks::shared().registerHook(hook);
    return hook.get();
  }();
  return *answers;
}

// Turns the main loop until `ended` holds: posts from other threads are
// waited for in real time, then the clock moves on to the next timer (at most
// a second a round, so a fetch's answer is not outrun by its deadline).
// False when the load never ends (past any time-out it could have).
inline bool pumpUntilEnded(const std::function<bool()>& ended) {
  platform::RunLoop& loop = platform::RunLoop::main();
  for (int round = 0; round < 400 && !ended(); ++round) {
    loop.runUntil([&] { return ended() || loop.hasPendingWork(); }, 0.02);
    loop.pumpUntilIdle(1);
  }
  return ended();
}

}  // namespace page_fuzz
