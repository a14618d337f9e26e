#pragma once
// The bridge between a shown page and the SDK that shows it: navigations of
// the SDK's command schemes are routed to handlers instead of being followed,
// commands waiting for an answer are kept by message id, and answers and
// events go back into the page as script. The protocol spoken over it (which
// commands, which answers) stays with the SDK. Main thread only, except
// evaluate(), which may be called from any thread.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/value.h"

namespace platform::web {
class WebView;
}

namespace webhost {

// Where the host's diagnostics go: the SDK passes its own logger.
using Logger = std::function<void(const std::string& line)>;

class CommandBridge {
 public:
  using NavigationHandler = std::function<void(const std::string& url)>;

  explicit CommandBridge(Logger logger = {});
  ~CommandBridge();
  CommandBridge(const CommandBridge&) = delete;
  CommandBridge& operator=(const CommandBridge&) = delete;

  // The view scripts go to (not owned; clear it before the view goes).
  void setWebView(platform::web::WebView* view) { webView_ = view; }
  platform::web::WebView* webView() const { return webView_; }
  void log(const std::string& line) const;

  // Navigations of `scheme` (any case) go to `handler`; a later registration
  // of the same scheme replaces the earlier one.
  void registerScheme(const std::string& scheme, NavigationHandler handler);
  bool isCommandURL(const std::string& url) const;
  // True when the URL was a command, handed to its handler: the view must not
  // follow it.
  bool routeNavigation(const std::string& url);

  // Commands waiting for their answer, by message id. False (logged, nothing
  // kept) when kMaxPendingCommands are waiting already: the command must not run.
  bool remember(const std::string& id, platform::Dictionary message);
  std::optional<platform::Dictionary> forget(const std::string& id);
  const std::map<std::string, platform::Dictionary>& pendingMessages() const { return pending_; }
  // The first waiting message whose `key` holds the string `value`.
  std::optional<platform::Dictionary> pendingMessageWith(const std::string& key, const std::string& value) const;

  // Runs script in the page and answers its result ("" without a view).
  // Off the main thread it is posted there and answers "".
  std::string evaluate(const std::string& script);
  // Calls the page's function `name` with `argumentJSON`; false (nothing
  // run) unless the name is a plain dotted identifier, since it is pasted
  // into script.
  bool callFunction(const std::string& name, const std::string& argumentJSON);
  static bool isScriptIdentifier(const std::string& name);

 private:
  Logger logger_;
  platform::web::WebView* webView_ = nullptr;
  std::vector<std::pair<std::string, NavigationHandler>> schemes_;
  std::map<std::string, platform::Dictionary> pending_;
  bool refusing_ = false;
  // Posted work checks this before touching the bridge.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace webhost
