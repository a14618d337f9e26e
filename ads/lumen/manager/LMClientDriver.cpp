/*
 * Runs the hidden driver page that downloads ads: a web view with a bridge carrying the standard,
 * Cocoa, application and driver command handlers. startup reads the current client's driver script
 * asynchronously through the controller's IO request manager, then loads it with
 * driverInitStatement as its onload, which hands the page the registered slots.
 * fetchAdForSlotNamed then asks the page for a slot. The page answers through the driver handler,
 * whose calls land in initSucceeded and the adFetch methods and are passed on to the shared ad
 * manager. Pings the page asks for are fired without a listener for replies and are kept to a
 * bound.
 */
#include "ads/lumen/manager/LMClientDriver.h"

#include <algorithm>
#include <chrono>

#include "ads/lumen/bridge/LMApplicationCommandHandler.h"
#include "ads/lumen/bridge/LMCocoaCommandHandler.h"
#include "ads/lumen/bridge/LMJavascriptBridge.h"
#include "ads/lumen/bridge/LMStandardCommandHandler.h"
#include "ads/lumen/core/LMJSON.h"
#include "ads/lumen/core/lumen_limits.h"
#include "ads/lumen/manager/LMAdManager.h"
#include "ads/lumen/manager/LMClientManager.h"
#include "ads/lumen/manager/LMDriverCommandHandler.h"
#include "ads/lumen/store/LMAsyncCommandManager.h"
#include "ads/lumen/store/LMControllerLink.h"
#include "ads/lumen/store/LMIOReadRequest.h"
#include "platform/files/files.h"
#include "platform/foundation/log.h"
#include "platform/foundation/strings.h"
#include "platform/net/url.h"
#include "platform/net/url_loader.h"

namespace {


// Pings are not answered to anyone: one delegate that lives for the process.
platform::net::URLConnectionDelegate& ignoringDelegate() {
  // Created once and never destroyed, so connections still running after a driver goes keep a
  // valid delegate.
  static platform::net::URLConnectionDelegate* delegate = new platform::net::URLConnectionDelegate();
  return *delegate;
}

}  // namespace

LMClientDriver::LMClientDriver(LMClientManager& clientManager) : m_clientManager(clientManager) { makePage(); }

LMClientDriver::~LMClientDriver() {
  // The bridge goes first. Clearing the delegate afterwards stops the web view from calling back
  // into a destroyed driver.
  m_bridge.reset();
  if (m_webView) m_webView->setDelegate(nullptr);
}

void LMClientDriver::makePage() {
  // Does nothing while a bridge exists, so startup can call it every time; the web view, the
  // handlers and the bridge are replaced together.
  if (m_bridge) return;
  m_webView = std::make_shared<platform::web::WebView>();
  m_webView->setDelegate(this);
  m_standardHandler = std::make_shared<LMStandardCommandHandler>();
  m_driverHandler = std::make_shared<LMDriverCommandHandler>(*this);
  m_bridge = LMJavascriptBridge::bridgeInModeWebViewDelegate(m_execMode, m_webView, nullptr);
  m_bridge->addCommandHandler(m_standardHandler);
  m_bridge->addCommandHandler(std::make_shared<LMCocoaCommandHandler>());
  m_bridge->addCommandHandler(std::make_shared<LMApplicationCommandHandler>());
  m_bridge->addCommandHandler(m_driverHandler);
}

std::string LMClientDriver::driverInitStatement() {
  std::string list = "[";
  if (LMAdManager* manager = LMAdManager::sharedAdManager()) {
    const auto& slots = manager->slots();
    for (size_t i = 0; i < slots.size(); ++i) {
      const auto& description = slots[i]->slotDescription();
      // Example: slots A of size 2 and B of size 1 give
      // [{name:\&quot;A\&quot;,size:2},{name:\&quot;B\&quot;,size:1}], with the last entry closing
      // the list.
      list += "{name:\\&quot;" + description.name() + "\\&quot;,size:" + std::to_string(description.size()) + "}" +
              (i + 1 < slots.size() ? "," : "]");
    }
  }
  if (list == "[") list += "]";  // no slots: still a list
  return "try {driverInit(&quot;" + list + "&quot;);} catch(e){BridgeLib.log('failed: ' + e);}";
}

void LMClientDriver::startup() {
  // Counted on every call, including calls that end early below.
  ++m_startupCount;
  if (!m_clientManager.hasClient()) return;
  const auto path = m_clientManager.pathForComponent("driver");
  LMControllerLink* controller = LMControllerLink::current();
  // With no client, no driver component or no controller link, nothing is loaded.
  if (!path || !controller) return;
  makePage();
  // The onload and base URL are fixed now, from the slots and folder at this call, not when the
  // read completes.
  const std::string onload = driverInitStatement();
  const std::string baseURL = LMAdManager::adBaseURL();
  std::weak_ptr<int> life = m_life;
  controller->ioRequestManager().sendAsyncCommand(
      LMIOReadRequest::requestWithPathToReadCallbackContext(
          *path, LMCallbackContext::contextWithCallbackTargetCallbackSelectorPassResults(
                     [this, life, onload, baseURL](const LMResult& data) {
                       // The read finishes later, so a driver destroyed meanwhile is detected
                       // through its weak token.
                       if (!life.lock() || !data || !data->isData()) return;  // nothing to load
                       executeScriptBaseURLData(onload, baseURL, data->data());
                     },
                     true)));
}

void LMClientDriver::shutdown() {
  if (!m_bridge) return;
  // Tells the page to wind down, then polls so its last commands are served.
  m_bridge->sendJavascriptCommand("shutdown();");
  // Quit is not held by the page: its last polls stop after a while of real time.
  const auto until = std::chrono::steady_clock::now() +
                     std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                         std::chrono::duration<double>(lumen::limits::kWorkerQuitSeconds));
  // At most 16 polls, ending early when a poll handles nothing or when kWorkerQuitSeconds of
  // steady time have passed.
  for (int i = 0; i < 16 && std::chrono::steady_clock::now() < until; ++i)
    if (m_bridge->poll() == 0) break;
}

bool LMClientDriver::fetchAdForSlotNamed(const std::string& name) {
  // Refused unless m_state is 1, a bridge exists, its script is loaded and the name is
  // alphanumeric. Moving to state 2 makes further calls return false while it stays there.
  if (m_state != 1 || !m_bridge || !m_bridge->isLMJSLoaded() || !acceptsSlotName(name)) return false;
  m_state = 2;
  // The name goes between single quotes unescaped; acceptsSlotName keeping it alphanumeric is what
  // keeps it a plain literal.
  m_bridge->sendJavascriptCommand("try {fetchAdForSlotNamed('" + name + "');} catch(e){BridgeLib.log('failed: ' + e);}");
  return true;
}

bool LMClientDriver::acceptsSlotName(const std::string& name) {
  // An empty name passes, since all_of over no characters is true.
  return std::all_of(name.begin(), name.end(), [](unsigned char c) { return std::isalnum(c); });
}

void LMClientDriver::executeCommand(const std::string& statement) {
  if (m_bridge) m_bridge->sendJavascriptCommand(statement);
}

void LMClientDriver::reloadAndExecuteBaseURL(const std::string& onload, const std::optional<std::string>& baseURL) {
  // Works only for a page whose script has already loaded. The file is read synchronously, at most
  // kMaxFileBytes, and the current content folder's URL is used when no base URL is given.
  if (!m_bridge || !m_bridge->isLMJSLoaded()) return;
  const auto path = m_clientManager.pathForComponent("driver");
  if (!path) return;
  const auto data = platform::files::readFile(*path, LMIOReadRequest::kMaxFileBytes);
  if (!data) return;
  executeScriptBaseURLData(onload, baseURL.value_or(LMAdManager::adBaseURL()), *data);
}

void LMClientDriver::executeScriptBaseURLData(const std::string& onload, const std::string& baseURL,
                                              const platform::Data& data) {
  if (!m_bridge || data.empty()) return;
  // The bytes up to the first 0, as text.
  const auto end = std::find(data.begin(), data.end(), 0);
  // Example: the bytes a, b, 0, c load the script "ab".
  const std::string script(data.begin(), end);
  m_bridge->loadJavascriptStringExecuteBaseURL(script, onload, baseURL);
}

void LMClientDriver::setBridgePollingIntervalOverride(double seconds) {
  if (m_bridge) m_bridge->setPollingIntervalOverride(seconds);
}

void LMClientDriver::pingURL(const std::string& url) {
  platform::net::URLRequest request(url);
  // A URL that no connection can handle is dropped without a log.
  if (!platform::net::URLConnection::canHandleRequest(request)) return;
  // The count erases ended pings first, so only pings under way count against kMaxPagePings.
  if (pingCount() >= lumen::limits::kMaxPagePings) {
    const std::string line = platform::format("LMClientDriver: ping refused: %zu under way (kMaxPagePings)",
                                              lumen::limits::kMaxPagePings);
    // The refusal goes to the page's log when there is a page, and to the diagnostic log
    // otherwise.
    if (m_bridge)
      m_bridge->pageLog(line);
    else
      platform::logDiag("lumen", "%s", line.c_str());
    return;
  }
  m_pings.push_back(platform::net::URLConnection::create(std::move(request), &ignoringDelegate()));
}

size_t LMClientDriver::pingCount() {
  // Ended pings are erased here, on each count, not at the moment they end.
  std::erase_if(m_pings, [](const auto& ping) { return ping.expired(); });
  return m_pings.size();
}

void LMClientDriver::initSucceeded() {
  // Each report is passed on only while the controller has an ad manager, and is dropped
  // otherwise.
  if (LMAdManager* manager = LMAdManager::sharedAdManager()) manager->clientDriverDidInitialize();
}

void LMClientDriver::adFetchSucceededForSlotNamedDlTimeExpiration(const std::string& name, int64_t dlTime,
                                                                   int64_t expiration) {
  if (LMAdManager* manager = LMAdManager::sharedAdManager()) manager->adDownloadedForSlotNamedDlTimeExpiration(name, dlTime, expiration);
}

void LMClientDriver::adFetchFailedForSlotNamed(const std::string& name) {
  if (LMAdManager* manager = LMAdManager::sharedAdManager()) manager->adDownloadFailedForSlotNamed(name);
}

bool LMClientDriver::webViewShouldStartLoadWithRequestNavigationType(platform::web::WebView&,
                                                                     const platform::net::URLRequest& request,
                                                                     platform::web::NavigationType) {
  // Local files always load and about: URLs never do, whatever the page says.
  const std::string scheme = platform::net::urlSchemeLowered(request.url);
  if (scheme == "file") return true;
  if (scheme == "about") return false;
  // Before the page's script is loaded, every other scheme is allowed. Afterwards, only a page
  // answer of exactly "true" lets the load go on.
  if (!m_bridge || !m_bridge->isLMJSLoaded()) return true;
  // The URL goes into the page as a string literal, escaped.
  return m_bridge->webView().evaluate("shouldStartLoadWithRequest(\"" +
                                      LMJSON::stringByEscapingCharacters(request.url) + "\");") == "true";
}
