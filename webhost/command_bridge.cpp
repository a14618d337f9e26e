/*
 * Routes navigations of registered command schemes to their handlers, keeps commands that await an
 * answer in a map by id with an upper bound, and sends script to the current web view. Schemes are
 * stored lowercased in a vector and searched linearly. A shared alive_ flag, cleared by the
 * destructor, lets evaluations posted from other threads find out whether the bridge still exists
 * before they touch it.
 */
#include "webhost/command_bridge.h"

#include <algorithm>
#include <cctype>
#include <string>

#include "platform/foundation/strings.h"
#include "platform/net/url.h"
#include "platform/runloop/run_loop.h"
#include "platform/web/web_view.h"
#include "webhost/limits.h"

namespace webhost {

CommandBridge::CommandBridge(Logger logger) : logger_(std::move(logger)) {}

// Posted evaluations hold only a weak_ptr to this flag, so after destruction they see false and do
// nothing.
CommandBridge::~CommandBridge() { *alive_ = false; }

void CommandBridge::log(const std::string& line) const {
  if (logger_) logger_(line);
}

void CommandBridge::registerScheme(const std::string& scheme, NavigationHandler handler) {
  // Lowercased so that "JSBridge" and "jsbridge" share one entry; urlSchemeLowered yields the same
  // form when a URL is looked up.
  const std::string key = platform::toLowerAscii(scheme);
  for (auto& [name, existing] : schemes_)
    if (name == key) {
      existing = std::move(handler);
      return;
    }
  schemes_.emplace_back(key, std::move(handler));
}

bool CommandBridge::isCommandURL(const std::string& url) const {
  // A URL without a scheme is never a command, even if an empty name were ever registered.
  const std::string scheme = platform::net::urlSchemeLowered(url);
  return !scheme.empty() &&
         std::any_of(schemes_.begin(), schemes_.end(), [&](const auto& entry) { return entry.first == scheme; });
}

bool CommandBridge::routeNavigation(const std::string& url) {
  const std::string scheme = platform::net::urlSchemeLowered(url);
  if (scheme.empty()) return false;
  for (const auto& [name, handler] : schemes_) {
    if (name != scheme) continue;
    // A copy: the handler may register or replace schemes.
    auto run = handler;
    if (run) run(url);
    return true;
  }
  return false;
}

bool CommandBridge::remember(const std::string& id, platform::Dictionary message) {
  // An id that is already kept may be replaced even at the cap, because replacing it does not grow
  // the map. The map therefore never holds more than kMaxPendingCommands entries.
  if (pending_.size() >= kMaxPendingCommands && !pending_.count(id)) {
    // One line for a run of refusals, not one per command of a flood.
    if (!refusing_)
      log("The page has " + std::to_string(kMaxPendingCommands) + " commands waiting; more are refused");
    refusing_ = true;
    return false;
  }
  // Any accepted command ends a run of refusals, so the next refusal is logged again.
  refusing_ = false;
  pending_[id] = std::move(message);
  return true;
}

std::optional<platform::Dictionary> CommandBridge::forget(const std::string& id) {
  auto it = pending_.find(id);
  if (it == pending_.end()) return std::nullopt;
  platform::Dictionary message = std::move(it->second);
  pending_.erase(it);
  return message;
}

std::optional<platform::Dictionary> CommandBridge::pendingMessageWith(const std::string& key,
                                                                      const std::string& value) const {
  // The map iterates in string order of ids, so "first" is the smallest id as a string; for
  // example "10" comes before "9".
  for (const auto& [id, message] : pending_) {
    const platform::Value* v = message.find(key);
    if (v && v->isString() && v->string() == value) return message;
  }
  return std::nullopt;
}

std::string CommandBridge::evaluate(const std::string& script) {
  if (!platform::RunLoop::isMainThread()) {
    // Script and flag are captured by value for the main thread; the result of that later run is
    // lost, and the caller gets "".
    std::weak_ptr<bool> alive = alive_;
    platform::RunLoop::main().post([this, alive, script] {
      if (auto live = alive.lock(); live && *live) evaluate(script);
    });
    return {};
  }
  // Without a view nothing runs and nothing is logged.
  if (!webView_) return {};
  std::string result = webView_->evaluate(script);
  log("Executed JS string: " + script + ", result: " + result);
  return result;
}

bool CommandBridge::isScriptIdentifier(const std::string& name) {
  // Letters, digits, '_', '$' and '.' only, so "window.cb_1" passes while "cb()" or "a b" fails.
  return !name.empty() && std::all_of(name.begin(), name.end(), [](unsigned char c) {
    return std::isalnum(c) || c == '_' || c == '$' || c == '.';
  });
}

bool CommandBridge::callFunction(const std::string& name, const std::string& argumentJSON) {
  if (!isScriptIdentifier(name)) return false;
  // True means only that the call was sent: its result is dropped, and off the main thread it runs
  // later.
  evaluate(name + "(" + argumentJSON + ")");
  return true;
}

}  // namespace webhost
