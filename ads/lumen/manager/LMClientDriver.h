#pragma once
// Runs the client's "driver" script in a hidden page: tells it the slots,
// asks it to fetch an ad for one slot at a time (for the ad manager), passes
// it statements, and forwards its reports (through BridgeDriver) to the ad
// manager. The page, its handlers and bridge are made with the driver, so
// settings such as the polling interval hold before any client is installed.
// Main thread.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/value.h"
#include "platform/web/web_view.h"

class LMClientManager;
class LMCommandHandler;
class LMJavascriptBridge;

class LMClientDriver final : public platform::web::WebViewDelegate {
 public:
  explicit LMClientDriver(LMClientManager& clientManager);
  ~LMClientDriver() override;
  LMClientDriver(const LMClientDriver&) = delete;
  LMClientDriver& operator=(const LMClientDriver&) = delete;

  // Loads the driver page when a client is installed (the client manager asks).
  void startup();
  // Runs the page's shutdown() and lets its last commands through (16 polls
  // at most, for kWorkerQuitSeconds of real time at most).
  void shutdown();
  // Only when the page is ready (state 1) and its scripts are loaded, and
  // only for a name it accepts.
  bool fetchAdForSlotNamed(const std::string& name);
  // Slot names are letters and digits: they stand in the page's statement as they are.
  static bool acceptsSlotName(const std::string& name);
  // A statement for the page (held while it loads).
  void executeCommand(const std::string& statement);
  void reloadAndExecuteBaseURL(const std::string& onload, const std::optional<std::string>& baseURL);
  void executeScriptBaseURLData(const std::string& onload, const std::string& baseURL, const platform::Data& data);
  void setBridgePollingIntervalOverride(double seconds);
  // A request whose answer nobody reads (http and https only); past
  // kMaxPagePings under way it is refused (logged).
  void pingURL(const std::string& url);
  size_t pingCount();

  // The page's reports.
  void initSucceeded();
  void initFailed() {}
  void adFetchSucceededForSlotNamedDlTimeExpiration(const std::string& name, int64_t dlTime, int64_t expiration);
  void adFetchFailedForSlotNamed(const std::string& name);

  int state() const { return m_state; }
  void setState(int state) { m_state = state; }
  int execMode() const { return m_execMode; }
  void setExecMode(int mode) { m_execMode = mode; }
  // How often a start was asked for (once per launch with a client, or once
  // when the first client arrives).
  int startupCount() const { return m_startupCount; }
  LMJavascriptBridge* bridge() const { return m_bridge.get(); }

  // The onload statement that hands the page its slots.
  static std::string driverInitStatement();

  bool webViewShouldStartLoadWithRequestNavigationType(platform::web::WebView&, const platform::net::URLRequest&,
                                                       platform::web::NavigationType) override;

 private:
  void makePage();

  LMClientManager& m_clientManager;
  std::shared_ptr<platform::web::WebView> m_webView;
  int m_state = 0;
  int m_execMode = 0;
  std::unique_ptr<LMJavascriptBridge> m_bridge;
  std::shared_ptr<LMCommandHandler> m_standardHandler;
  std::shared_ptr<LMCommandHandler> m_driverHandler;
  int m_startupCount = 0;
  std::shared_ptr<int> m_life = std::make_shared<int>(0);
  // The pings under way (each keeps itself alive until it ends).
  std::vector<std::weak_ptr<platform::net::URLConnection>> m_pings;
};
