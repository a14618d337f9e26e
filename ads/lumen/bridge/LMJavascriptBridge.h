#pragma once
// Joins one page (a web view) to native code both ways. The page queues
// command texts; a repeating timer takes them ("commandList(mode)"), reads
// each with the command grammar and runs it on the first handler whose table
// serves its selector with that many values. Native code sends statements
// back, which wait while a page loads. Main thread only.
//
// Only the document the bridge itself loaded is polled and spoken to: once
// the view shows another page (a link followed inside it), the bridge is
// silent until its own document is loaded again.

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ads/lumen/bridge/LMCallbackTemplate.h"
#include "ads/lumen/bridge/LMCommandHandler.h"
#include "ads/lumen/core/lumen_limits.h"
#include "platform/runloop/run_loop.h"
#include "platform/web/web_view.h"
#include "webhost/command_bridge.h"

// One command as the grammar reads it: its selector and its values, each a
// string (quoted in the text) or a number (yes/true 1, no/false 0, else the
// number the text starts with, or 0).
struct LMBridgeCommand {
  std::string selector;
  LMCommandHandler::Arguments arguments;
};

class LMJavascriptBridge final : public platform::web::WebViewDelegate {
 public:
  enum ExecMode { kExecModeBG = 0, kExecModeFG = 1 };
  static constexpr double kMinPollingInterval = 1.0 / 30;
  // A poll's whole answer larger than this is dropped unread.
  static constexpr size_t kMaxPollBytes = lumen::limits::kMaxPollBytes;
  // What one page may have waiting: commands in its own queue (the page
  // refuses more), commands run from one poll (the rest are refused), and
  // statements held for it while it loads (more are refused).
  static constexpr size_t kMaxPageQueuedCommands = lumen::limits::kMaxPageQueuedCommands;
  static constexpr size_t kMaxCommandsPerPoll = lumen::limits::kMaxCommandsPerPoll;
  static constexpr size_t kMaxPendingStatements = lumen::limits::kMaxPendingPageStatements;

  static std::unique_ptr<LMJavascriptBridge> bridgeInModeWebViewDelegate(
      int mode, std::shared_ptr<platform::web::WebView> webView, std::shared_ptr<LMCommandHandler> handler);
  // Takes over the view's delegate (set it first: the bridge forwards to it).
  LMJavascriptBridge(int mode, std::shared_ptr<platform::web::WebView> webView,
                     std::shared_ptr<LMCommandHandler> handler = nullptr);
  ~LMJavascriptBridge() override;
  LMJavascriptBridge(const LMJavascriptBridge&) = delete;
  LMJavascriptBridge& operator=(const LMJavascriptBridge&) = delete;

  platform::web::WebView& webView() const { return *m_webView; }

  void addCommandHandler(std::shared_ptr<LMCommandHandler> handler);
  void removeCommandHandler(const LMCommandHandler* handler);
  void removeAllCommandHandlers();
  // The bridge's own page commands first, then the handlers in order; null
  // when nobody serves the selector.
  const LMCommandHandler* commandHandlerForSelector(const std::string& selector) const;

  // Page loading.
  void loadJavascriptStringExecuteBaseURL(const std::string& script, const std::string& onload,
                                          const std::string& baseURL);
  bool isLMJSLoaded();
  bool isLoading() const { return m_webViewLoading; }
  // The owner stopped the load (no failure report follows): held statements
  // run and polling resumes, as after a failed load.
  void loadStopped();
  // Whether the view shows the document this bridge loaded.
  bool showsOwnDocument() const { return m_ownDocument; }

  // Native to page.
  void sendJavascriptCommand(const std::string& statement);
  void postJavascriptCommand(const std::string& statement);
  void executeJavascriptCommand(const std::string& statement);
  void executePendingJavascriptCommands();
  void flushJavascriptCommands() { m_pendingJavascriptCommands.clear(); }
  size_t pendingCommandCount() const { return m_pendingJavascriptCommands.size(); }
  // Fills the page's callback template and sends it; a template that does
  // not take these values is dropped (logged), and false is answered.
  bool sendCallback(const std::string& callbackTemplate, const std::vector<LMCallbackTemplate::Value>& values);

  // Polling.
  void setPollingInterval(double seconds);
  void setPollingIntervalOverride(double seconds);
  std::optional<double> pollingIntervalOverride() const { return m_pollingIntervalOverride; }
  void handleExecModeUpdate(int mode);
  void restartPolling();
  void halt();
  int poll();
  bool isPolling() const { return m_pollingTimer != nullptr; }
  // The running timer's interval, 0 while halted.
  double pollingTimerInterval() const;
  static double defaultPollingInterval(int mode);
  int execMode() const { return m_execMode; }
  void setExecMode(int mode) { m_execMode = mode; }

  // Command dispatch.
  // The command grammar; nothing for text that is no command (empty, a value
  // that is a lone double quote).
  static std::optional<LMBridgeCommand> parseCommandString(std::string_view text);
  // True when a handler served the command; else it is dropped and logged.
  bool executeCocoaCommand(const std::string& command);
  size_t droppedCommandCount() const { return m_droppedCommands; }
  // A line about this page (what it was refused), within the page's log
  // budget: a burst of kPageLogBurst lines, then kPageLogLinesPerSecond.
  void pageLog(const std::string& line);

  // Page scripts.
  std::string bridgeScript() const;
  static std::string globalsScript();
  static std::string capabilities() { return "\"accel\",\"audio\""; }
  static std::string generateBridgeScript(const std::string& name, const LMCommandHandler& handler);

  // The view's delegate calls (forwarded to the delegate it had before).
  bool webViewShouldStartLoadWithRequestNavigationType(platform::web::WebView&, const platform::net::URLRequest&,
                                                       platform::web::NavigationType) override;
  void webViewDidStartLoad(platform::web::WebView&) override;
  void webViewDidFinishLoad(platform::web::WebView&) override;
  void webViewDidFailLoadWithError(platform::web::WebView&, const platform::Error&) override;

 private:
  class OwnCommands;
  void drop(const std::string& why, std::string_view command);

  std::shared_ptr<platform::Timer> m_pollingTimer;
  std::shared_ptr<platform::web::WebView> m_webView;
  platform::web::WebViewDelegate* m_webViewDelegate = nullptr;
  std::vector<std::string> m_pendingJavascriptCommands;
  bool m_webViewLoading = false;
  int m_execMode = kExecModeBG;
  std::shared_ptr<LMCommandHandler> m_ownCommands;
  std::vector<std::shared_ptr<LMCommandHandler>> m_commandHandlers;
  std::optional<double> m_pollingIntervalOverride;
  webhost::CommandBridge m_host;
  // The load this bridge asked for (its base URL), until it starts.
  std::optional<std::string> m_requestedLoad;
  bool m_ownDocument = false;
  size_t m_droppedCommands = 0;
  double m_logTokens = lumen::limits::kPageLogBurst;
  double m_logCountedAt = -1;
  bool m_logSilenced = false;
  // A command may end the bridge's owner (an ad dismissed): the poll checks it.
  std::shared_ptr<int> m_life = std::make_shared<int>(0);
};
