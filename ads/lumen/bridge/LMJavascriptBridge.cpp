/*
 * Connects one web view's page to native command handlers in both directions. Loading builds an
 * HTML document from the core queue script, each handler's script, the globals and the caller's
 * script. The view's delegate callbacks then decide whether the view shows that document, run the
 * statements held during the load and restart a repeating timer. Each tick calls commandList in
 * the page, splits its answer at ";\n", reads each piece with the command grammar and runs it on
 * the bridge's own commands or the first handler serving its selector. Refusals the page causes
 * are counted and logged within a per-page budget.
 */
#include "ads/lumen/bridge/LMJavascriptBridge.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <exception>

#include "ads/lumen/core/LMEnvironment.h"
#include "ads/lumen/core/LMJSON.h"
#include "ads/lumen/store/LMControllerLink.h"
#include "platform/foundation/device.h"
#include "platform/foundation/log.h"
#include "platform/foundation/strings.h"
#include "platform/runloop/clock.h"

namespace {

// The page's queue holds @MAX@ commands at most; what it refuses is counted
// and reported first by the next poll.
constexpr const char* kCoreScript =
    "var ExecMode={BG:0,FG:1};\n"
    "var g_commandQueue=[];\n"
    "var g_commandsRefused=0;\n"
    "function commandList(mode){\n"
    "  if(g_commandsRefused>0&&(mode==ExecMode.BG||mode==ExecMode.FG)){\n"
    "    var r=\"commandsRefused:\"+g_commandsRefused+\";\";g_commandsRefused=0;\n"
    "    if(mode==ExecMode.BG)return r;\n"
    "    var a=g_commandQueue.join(\"\\n\");g_commandQueue=[];return a?r+\"\\n\"+a:r;\n"
    "  }\n"
    "  if(mode==ExecMode.BG)return g_commandQueue.shift();\n"
    "  if(mode==ExecMode.FG){var t=g_commandQueue.join(\"\\n\");g_commandQueue=[];return t;}\n"
    "  return undefined;\n"
    "}\n"
    "function sendCommand(c){if(g_commandQueue.length>=@MAX@){g_commandsRefused++;return;}g_commandQueue.push(String(c));}\n"
    "var Bridge={setPollingInterval:function(s){sendCommand(\"setPollingInterval:\"+Number(s)+\";\");}};";

// The CDATA markers sit inside JavaScript comments, so an XML parser reads the script as character
// data while the script engine ignores them.
constexpr const char* kScriptElement = "<script type = \"text/javascript\">\n/*<![CDATA[*/\n";
constexpr const char* kScriptElementEnd = "\n/*]]>*/\n</script>";

// Compares ASCII letters without case, lengths first. The cast to unsigned char keeps std::tolower
// defined for bytes above 0x7f.
bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

// A value token as an argument; nothing for a lone double quote.
std::optional<platform::Value> argumentFromToken(std::string_view token) {
  // The first and last characters are removed, so the token "ab" with its quotes gives ab. A token
  // that is one lone quote is refused because removing two characters from it is impossible.
  if (!token.empty() && token[0] == '"') {
    if (token.size() < 2) return std::nullopt;
    return platform::Value(std::string(token.substr(1, token.size() - 2)));
  }
  // Any case is accepted: "YES" and "True" both give 1.
  if (equalsIgnoringCase(token, "true") || equalsIgnoringCase(token, "yes")) return platform::Value(1.0);
  if (equalsIgnoringCase(token, "false") || equalsIgnoringCase(token, "no")) return platform::Value(0.0);
  // The number the text starts with (blanks skipped); no names ("inf", "nan") or hex.
  size_t i = 0;
  while (i < token.size() && std::isspace(static_cast<unsigned char>(token[i]))) ++i;
  const std::string rest(token.substr(i));
  // A token of blanks only, or an empty token, gives 0.
  if (rest.empty()) return platform::Value(0.0);
  const char c0 = rest[0];
  const char c1 = rest.size() > 1 ? rest[1] : 0;
  // A digit or dot first, or a sign followed by a digit or dot: "-.5" passes, while "abc", "-x"
  // and "-inf" give 0.
  const bool starts = std::isdigit(static_cast<unsigned char>(c0)) || c0 == '.' ||
                      ((c0 == '-' || c0 == '+') && (std::isdigit(static_cast<unsigned char>(c1)) || c1 == '.'));
  if (!starts) return platform::Value(0.0);
  // strtod would read "0x10" as hexadecimal: only what stands before the x counts.
  const std::string numeric = rest.substr(0, rest.find_first_of("xX"));
  char* end = nullptr;
  const double d = std::strtod(numeric.c_str(), &end);
  // When strtod reads nothing, for example for ".", end stays at the start and the value is 0.
  // Exponents still count: "1e3" gives 1000.
  return platform::Value(end == numeric.c_str() ? 0.0 : d);
}

// The text is JSON-escaped and quoted, so it can stand as a string literal in the generated
// script.
std::string jsString(const std::string& text) { return "\"" + LMJSON::stringByEscapingCharacters(text) + "\""; }

}  // namespace

// The bridge's own page commands: Bridge.setPollingInterval, and the page
// queue's report of what it refused. Nothing else of the bridge is reachable
// from a page.
class LMJavascriptBridge::OwnCommands final : public LMCommandHandler {
 public:
  // The bridge's own table is searched before any handler, so no added handler can take these
  // selectors over.
  explicit OwnCommands(LMJavascriptBridge& bridge) : LMCommandHandler("Bridge") {
    // The value is clamped by setPollingInterval to between 1/30 s and a day.
    registerCommand("setPollingInterval:", [&bridge](const Arguments& a) { bridge.setPollingInterval(doubleValue(a[0])); });
    // Sent by the page's commandList when its queue refused pushes. The count arrives as the
    // command's one value and is reported within the page's log budget.
    registerCommand("commandsRefused:", [&bridge](const Arguments& a) {
      bridge.pageLog(platform::format("LMJavascriptBridge: the page's command queue was full (kMaxPageQueuedCommands "
                                      "%zu): %lld commands refused",
                                      kMaxPageQueuedCommands, longLongValue(a[0])));
    });
  }
};

std::unique_ptr<LMJavascriptBridge> LMJavascriptBridge::bridgeInModeWebViewDelegate(
    int mode, std::shared_ptr<platform::web::WebView> webView, std::shared_ptr<LMCommandHandler> handler) {
  return std::make_unique<LMJavascriptBridge>(mode, std::move(webView), std::move(handler));
}

LMJavascriptBridge::LMJavascriptBridge(int mode, std::shared_ptr<platform::web::WebView> webView,
                                       std::shared_ptr<LMCommandHandler> handler)
    : m_webView(std::move(webView)), m_execMode(mode == kExecModeFG ? kExecModeFG : kExecModeBG) {
  // Created first, so commandHandlerForSelector can always ask it. It keeps a reference to this
  // bridge, so it must not outlive the bridge.
  m_ownCommands = std::make_shared<OwnCommands>(*this);
  // The timer runs from the start; poll returns early until the view shows the bridge's own
  // document.
  setPollingInterval(defaultPollingInterval(m_execMode));
  // The previous delegate is saved before it is replaced, so each delegate callback below can
  // forward to it.
  m_webViewDelegate = m_webView->delegate();
  m_webView->setDelegate(this);
  m_host.setWebView(m_webView.get());
  if (handler) addCommandHandler(std::move(handler));
}

// The timer is stopped first, so no tick can reach a half-destroyed bridge. The view's delegate is
// cleared only if it still points here. A handler is detached only if it points here, since
// another bridge may have taken it over.
LMJavascriptBridge::~LMJavascriptBridge() {
  halt();
  m_host.setWebView(nullptr);
  if (m_webView->delegate() == this) m_webView->setDelegate(nullptr);
  for (auto& handler : m_commandHandlers)
    if (handler->bridge() == this) handler->setBridge(nullptr);
}

// A null handler is ignored. The order of adding is the order of lookup. The same handler added
// twice is listed twice, and removeCommandHandler takes out only the first entry.
void LMJavascriptBridge::addCommandHandler(std::shared_ptr<LMCommandHandler> handler) {
  if (!handler) return;
  handler->setBridge(this);
  m_commandHandlers.push_back(std::move(handler));
}

void LMJavascriptBridge::removeCommandHandler(const LMCommandHandler* handler) {
  for (auto it = m_commandHandlers.begin(); it != m_commandHandlers.end(); ++it)
    if (it->get() == handler) {
      // The handler is detached only when its bridge is this one.
      if ((*it)->bridge() == this) (*it)->setBridge(nullptr);
      m_commandHandlers.erase(it);
      return;
    }
}

void LMJavascriptBridge::removeAllCommandHandlers() {
  for (auto& handler : m_commandHandlers)
    if (handler->bridge() == this) handler->setBridge(nullptr);
  m_commandHandlers.clear();
}

const LMCommandHandler* LMJavascriptBridge::commandHandlerForSelector(const std::string& selector) const {
  if (m_ownCommands->commandForSelector(selector)) return m_ownCommands.get();
  for (const auto& handler : m_commandHandlers)
    if (handler->commandForSelector(selector)) return handler.get();
  return nullptr;
}

// --- Loading ----------------------------------------------------------------

void LMJavascriptBridge::loadJavascriptStringExecuteBaseURL(const std::string& script, const std::string& onload,
                                                            const std::string& baseURL) {
  // The marker function stands in its own, last script element, so it is defined even when the
  // caller's script throws. It is absent only if the document has not yet parsed that far.
  std::string html = "<html><head><title>Advertisement</title>";
  html += kScriptElement + bridgeScript() + kScriptElementEnd;
  html += kScriptElement + globalsScript() + script + kScriptElementEnd;
  html += std::string(kScriptElement) + "function isLMJSLoaded(){return true;}" + kScriptElementEnd;
  // The onload text runs when the body has loaded.
  html += "</head><body style=\"margin:0px;\" onload=\"" + onload + "\"></body></html>";
  // Statements held for an earlier load are dropped; they were meant for the old page.
  m_pendingJavascriptCommands.clear();
  // Remembered so webViewDidStartLoad can tell this load from a link followed inside the page. An
  // empty base URL is expected to show up as about:blank.
  m_requestedLoad = baseURL.empty() ? "about:blank" : baseURL;
  m_webView->loadHTMLStringBaseURL(html, baseURL);
  // Set now, before the view reports the start, so statements sent in between are held and not
  // evaluated in the old page.
  m_webViewLoading = true;
}

bool LMJavascriptBridge::isLMJSLoaded() {
  if (!m_ownDocument) return false;
  // The answer is the evaluated text, so only the string "true" counts as loaded.
  return m_host.evaluate("isLMJSLoaded();") == "true";
}

// --- Native to page -------------------------------------------------------------

void LMJavascriptBridge::sendJavascriptCommand(const std::string& statement) {
  // While a page loads, statements are held and run in order when the load ends.
  if (m_webViewLoading)
    postJavascriptCommand(statement);
  else
    executeJavascriptCommand(statement);
}

void LMJavascriptBridge::postJavascriptCommand(const std::string& statement) {
  // Held statements beyond the cap are dropped and logged; they are never run.
  if (m_pendingJavascriptCommands.size() >= kMaxPendingStatements) {
    pageLog(platform::format("LMJavascriptBridge: statement for the loading page refused: %zu are waiting "
                             "(kMaxPendingPageStatements)",
                             kMaxPendingStatements));
    return;
  }
  m_pendingJavascriptCommands.push_back(statement);
}

void LMJavascriptBridge::executeJavascriptCommand(const std::string& statement) {
  // Logged straight to the diagnostic log, outside the page's log budget.
  if (!m_ownDocument) {
    platform::logDiag("lumen", "LMJavascriptBridge: statement not delivered: the view shows another page");
    return;
  }
  // The try/catch keeps a throwing statement from stopping the evaluation, and the added ";" ends
  // statements that lack one.
  m_host.evaluate("try { " + statement + "; } catch(e) {}");
}

void LMJavascriptBridge::executePendingJavascriptCommands() {
  // The list is taken out before it runs, so anything posted during the run waits for the next
  // flush. The clear makes the moved-from vector surely empty.
  auto pending = std::move(m_pendingJavascriptCommands);
  m_pendingJavascriptCommands.clear();
  for (const auto& statement : pending) executeJavascriptCommand(statement);
}

bool LMJavascriptBridge::sendCallback(const std::string& callbackTemplate,
                                      const std::vector<LMCallbackTemplate::Value>& values) {
  const std::string statement = LMCallbackTemplate::statement(callbackTemplate, values);
  // An empty statement means the template did not take these values.
  if (statement.empty()) return false;
  sendJavascriptCommand(statement);
  return true;
}

// --- Polling -------------------------------------------------------------------

double LMJavascriptBridge::defaultPollingInterval(int mode) {
  // Pads get 1/30 s in either mode. Elsewhere the foreground uses 1/15 s (about 67 ms) and the
  // background 0.5 s.
  if (platform::Device::shared().userInterfaceIdiom() == platform::UserInterfaceIdiom::Pad) return 1.0 / 30;
  return mode == kExecModeFG ? 1.0 / 15 : 0.5;
}

void LMJavascriptBridge::setPollingInterval(double seconds) {
  // The old timer is cancelled first, so only one timer ever runs.
  halt();
  // NaN fails every comparison, so !(x >= min) catches it along with 0 and negative values. Each
  // of these becomes 1/30 s.
  if (!(seconds >= kMinPollingInterval)) seconds = kMinPollingInterval;  // NaN too
  // A day at most: the timer's arithmetic stays finite.
  if (seconds > 86400) seconds = 86400;
  // The timer captures this; halt in the destructor keeps it from firing afterwards.
  m_pollingTimer = platform::RunLoop::current().scheduleTimer(seconds, true, [this](platform::Timer&) { poll(); });
}

void LMJavascriptBridge::setPollingIntervalOverride(double seconds) {
  // Only values from 1/30 s to 1 s are accepted. A value of 2.0 is ignored and any earlier
  // override stays.
  if (!(seconds >= kMinPollingInterval && seconds <= 1.0)) return;
  m_pollingIntervalOverride = seconds;
  setPollingInterval(seconds);
}

void LMJavascriptBridge::handleExecModeUpdate(int mode) {
  // With an override, a mode change only restarts the timer, and m_execMode is left unchanged.
  if (m_pollingIntervalOverride) {
    setPollingInterval(*m_pollingIntervalOverride);
    return;
  }
  if (mode != kExecModeBG && mode != kExecModeFG) return;
  setPollingInterval(defaultPollingInterval(mode));
  m_execMode = mode;
}

void LMJavascriptBridge::restartPolling() {
  // The mode is normalized so an odd value set by setExecMode falls back to the background
  // default.
  setPollingInterval(m_pollingIntervalOverride ? *m_pollingIntervalOverride
                                               : defaultPollingInterval(m_execMode == kExecModeFG ? kExecModeFG
                                                                                                  : kExecModeBG));
}

void LMJavascriptBridge::halt() {
  // The timer is invalidated as well as released, so the run loop stops firing it even if the run
  // loop still holds it.
  if (m_pollingTimer) m_pollingTimer->invalidate();
  m_pollingTimer.reset();
}

double LMJavascriptBridge::pollingTimerInterval() const { return m_pollingTimer ? m_pollingTimer->interval() : 0; }

int LMJavascriptBridge::poll() {
  // Only the bridge's own document is polled, because a foreign page has no commandList.
  if (!m_ownDocument) return 0;
  const LMControllerLink* controller = LMControllerLink::current();
  // The mode comes from the controller, not from m_execMode, and is 0 without a controller. In
  // mode 0 the page hands over one command per tick; in mode 1 it hands over its whole queue
  // joined by "\n".
  const int mode = controller ? controller->execMode() : 0;
  const std::string result = m_host.evaluate("commandList(" + std::to_string(mode) + ");");
  if (result.empty()) return 0;
  // An oversized answer is dropped whole and counted as one dropped command.
  if (result.size() > kMaxPollBytes) {
    drop("the page's commands are too large", {});
    return 0;
  }
  int count = 0;
  // If a command destroys the bridge, m_life is released and this weak pointer expires. Checking
  // it after each command keeps members from being read after the bridge is freed.
  const std::weak_ptr<int> life = m_life;
  try {
    size_t start = 0;
    // Each page command ends with ';' and commands are joined by "\n". The answer "a:1;\nb:2;"
    // splits into "a:1" and "b:2;", and the parser strips the final ';'. The loop goes on while
    // start equals the size, so an answer ending in ";\n" yields one last empty piece, which is
    // dropped as not a command.
    while (start <= result.size()) {
      if (static_cast<size_t>(count) == kMaxCommandsPerPoll) {
        size_t refused = 1;
        // The refused count is the current piece plus every separator after it. With three pieces
        // left, two separators follow and 3 is reported.
        for (size_t at = start; (at = result.find(";\n", at)) != std::string::npos; at += 2) ++refused;
        pageLog(platform::format("LMJavascriptBridge: %zu commands of one poll refused: %zu run at most "
                                 "(kMaxCommandsPerPoll)",
                                 refused, kMaxCommandsPerPoll));
        break;
      }
      const size_t cut = result.find(";\n", start);
      const std::string piece = result.substr(start, cut == std::string::npos ? std::string::npos : cut - start);
      ++count;
      // Its result is not needed here; a refused command has already been counted and logged by
      // drop.
      executeCocoaCommand(piece);
      if (life.expired()) return count;  // the bridge is gone: nothing of it is touched
      if (cut == std::string::npos) break;
      start = cut + 2;
    }
  } catch (const std::exception& e) {
    // The rest of this batch is lost; the next tick polls again.
    if (!life.expired()) pageLog(std::string("LMJavascriptBridge: a command failed: ") + e.what());
  } catch (...) {
    // Covers thrown values that are not std::exception; the rest of the batch is lost as well.
    if (!life.expired()) pageLog("LMJavascriptBridge: a command failed");
  }
  // The count includes commands that were dropped.
  return count;
}

// --- Commands ------------------------------------------------------------------------

std::optional<LMBridgeCommand> LMJavascriptBridge::parseCommandString(std::string_view text) {
  if (text.empty()) return std::nullopt;
  // One trailing ';' is removed. The text is keywords ending in ':', each followed by a value;
  // blanks separate a value from the next keyword. Quotes stay in the token and shield ':' and '
  // '. The text setSetting:"a b" number:5 gives selector "setSetting:number:" and values "a b"
  // (with its quotes) and 5.
  if (text.back() == ';') text.remove_suffix(1);
  std::string selector;
  std::vector<std::string_view> values;
  bool inQuotes = false, expectingKeyword = true;
  size_t start = 0, length = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (inQuotes) {
      if (c == '"') inQuotes = false;
      // Inside quotes the token grows through the closing quote.
      length = i - start + 1;
    } else if (c == '"') {
      inQuotes = true;
      length = i - start + 1;
    } else if (c == ':' && expectingKeyword && length > 0) {
      selector.append(text.substr(start, length));
      selector += ':';
      expectingKeyword = false;
      start = i + 1;
      length = 0;
    } else if (c == ' ' && !expectingKeyword && length > 0) {
      values.push_back(text.substr(start, length));
      expectingKeyword = true;
      start = i + 1;
      length = 0;
    } else if (c == ' ') {
      // Blanks before a token are skipped. A blank after a keyword has started stays inside it, so
      // "a b:" gives keyword "a b".
      if (length == 0) start = i + 1;
    } else {
      length = i - start + 1;
    }
  }
  const std::string_view rest = start < text.size() ? text.substr(start) : std::string_view{};
  // Text ending after a value appends its rest to the selector, so "a:1 b" gives selector "a:b".
  // Text with no colon, such as "resetLogContents", is a selector with no values. A text ending in
  // a keyword, such as "log:", gets one empty value, which reads as 0.
  if (expectingKeyword)
    selector.append(rest);
  else
    values.push_back(rest);
  if (selector.empty()) return std::nullopt;
  LMBridgeCommand command;
  command.selector = std::move(selector);
  for (auto value : values) {
    auto argument = argumentFromToken(value);
    // One unreadable value, a lone quote, rejects the whole command.
    if (!argument) return std::nullopt;
    command.arguments.push_back(std::move(*argument));
  }
  return command;
}

// The shown text is cut to 80 bytes, and control characters become blanks, so a command cannot
// split or forge log lines.
void LMJavascriptBridge::drop(const std::string& why, std::string_view command) {
  ++m_droppedCommands;
  std::string shown(command.substr(0, 80));
  for (auto& c : shown)
    if (static_cast<unsigned char>(c) < 0x20) c = ' ';
  pageLog("LMJavascriptBridge: dropped command \"" + shown + "\": " + why);
}

void LMJavascriptBridge::pageLog(const std::string& line) {
  using lumen::limits::kPageLogBurst;
  using lumen::limits::kPageLogLinesPerSecond;
  const double now = platform::Clock::shared().monotonicSeconds();
  // A token bucket: the time passed since the last line refills tokens at the rate, capped at the
  // burst. If the rate were 2 per second, 0.5 tokens plus 0.25 s would give 1.0, and the line
  // would be logged. The first call finds no earlier time and refills nothing.
  if (m_logCountedAt >= 0)
    m_logTokens = std::min(kPageLogBurst, m_logTokens + (now - m_logCountedAt) * kPageLogLinesPerSecond);
  m_logCountedAt = now;
  // One notice per silent stretch: the flag clears when a line gets through, so the next
  // exhaustion is reported again.
  if (m_logTokens < 1) {
    if (!m_logSilenced)
      platform::logDiag("lumen",
                        "LMJavascriptBridge: the page used its log budget (kPageLogBurst %g lines, then "
                        "kPageLogLinesPerSecond %g); its lines are dropped",
                        kPageLogBurst, kPageLogLinesPerSecond);
    m_logSilenced = true;
    return;
  }
  m_logTokens -= 1;
  m_logSilenced = false;
  platform::logDiag("lumen", "%s", line.c_str());
}

bool LMJavascriptBridge::executeCocoaCommand(const std::string& text) {
  auto command = parseCommandString(text);
  if (!command) {
    drop("not a command", text);
    return false;
  }
  const LMCommandHandler* handler = commandHandlerForSelector(command->selector);
  if (!handler) {
    drop("no handler serves it", text);
    return false;
  }
  // It cannot be null: the handler was found by this same selector.
  const LMCommandHandler::Entry* entry = handler->commandForSelector(command->selector);
  // The count must match exactly; "log:" with two values is dropped.
  if (command->arguments.size() != entry->arity) {
    drop("wrong number of values", text);
    return false;
  }
  // The handler may remove itself (or the bridge's page) while it runs.
  const LMCommandHandler::Command run = entry->run;
  // The copy keeps the callable alive even if running it destroys the handler and its table.
  run(command->arguments);
  return true;
}

// --- Page scripts --------------------------------------------------------------------------

std::string LMJavascriptBridge::bridgeScript() const {
  std::string script = kCoreScript;
  // The placeholder occurs once in kCoreScript. Handler scripts follow in handler order, and only
  // those of handlers added before the load reach the page.
  script.replace(script.find("@MAX@"), 5, std::to_string(kMaxPageQueuedCommands));
  for (const auto& handler : m_commandHandlers) script += "\n" + handler->bridgeScript();
  return script;
}

std::string LMJavascriptBridge::globalsScript() {
  std::string clientVersion = LMControllerLink::kNoClient, appID, serverURL;
  // Without a controller the page sees kNoClient and empty ids.
  if (const LMControllerLink* controller = LMControllerLink::current()) {
    clientVersion = controller->clientVersion();
    appID = controller->applicationID().value_or("");
    serverURL = controller->serverURL().value_or("");
  }
  // The client version lives in the closure, so the page's setClientVersion changes what
  // getClientVersion returns.
  std::string s = "var UserInfo=function(){\n\tvar clientVersion=" + jsString(clientVersion) + ";\n\treturn {\n";
  s += "\t\tgetAppId:function(){return " + jsString(appID) + ";},\n";
  s += "\t\tgetClientVersion:function(){return clientVersion;},\n";
  s += "\t\tsetClientVersion:function(v){clientVersion=v;},\n";
  s += "\t\tgetDeviceName:function(){return " + jsString(LMEnvironment::deviceName()) + ";},\n";
  s += "\t\tgetDeviceUid:function(){return " + jsString(LMEnvironment::deviceUID()) + ";},\n";
  s += "\t\tgetHostVersion:function(){return " + jsString(LMEnvironment::lmSDKVersion()) + ";},\n";
  s += "\t\tgetSessionStart:function(){return " + std::to_string(LMEnvironment::sessionStart()) + ";},\n";
  s += "\t\tgetServerURL:function(){return " + jsString(serverURL) + ";}\n";
  s += "\t};\n}();\nvar g_capabilities=[" + capabilities() + "];\n";
  return s;
}

std::string LMJavascriptBridge::generateBridgeScript(const std::string& name, const LMCommandHandler& handler) {
  // Only selectors starting with bridge_ become page functions, named without the prefix.
  // "bridge_play" gives self.play(), which sends "bridge_play;". "bridge_seek:to:" gives
  // self.seekTo(a_seek, a_to), which sends bridge_seek:"x" to:"y"; in the grammar's form.
  static constexpr std::string_view kPrefix = "bridge_";
  std::string script = "var " + name + " = function()\n{\n\tvar self = {};\n";
  for (const auto& entry : handler.commands()) {
    const std::string& selector = entry.selector;
    if (selector.compare(0, kPrefix.size(), kPrefix) != 0) continue;
    std::string function, parameters, command;
    if (selector.find(':') == std::string::npos) {
      function = selector.substr(kPrefix.size());
      command = "\"" + selector + ";\"";
    } else {
      size_t start = 0;
      bool first = true;
      for (size_t colon; (colon = selector.find(':', start)) != std::string::npos; start = colon + 1) {
        std::string keyword = selector.substr(start, colon - start);
        const std::string bare = first ? keyword.substr(kPrefix.size()) : keyword;
        const std::string parameter = "a_" + bare;
        if (first) {
          function = bare;
        } else {
          std::string upper = keyword;
          // Each later keyword is capitalized and appended to the function name, as in seek + To.
          if (!upper.empty()) upper[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(upper[0])));
          function += upper;
          parameters += ", ";
          command += " + ";
        }
        parameters += parameter;
        // keyword:"value" (blank-separated after the first), as one string expression
        command += "\"" + std::string(first ? "" : " ") + keyword + ":\\\"\" + " + parameter + " + \"\\\"\"";
        first = false;
      }
      command += " + \";\"";
    }
    script += "\tself." + function + " = function(" + parameters + ")\n\t{\n\t\tsendCommand(" + command + ");\n\t}\n\n";
  }
  script += "\treturn self;\n}();";
  return script;
}

// --- The view's delegate ----------------------------------------------------------------------

bool LMJavascriptBridge::webViewShouldStartLoadWithRequestNavigationType(platform::web::WebView& view,
                                                                         const platform::net::URLRequest& request,
                                                                         platform::web::NavigationType type) {
  // With no earlier delegate, every load is allowed.
  return m_webViewDelegate ? m_webViewDelegate->webViewShouldStartLoadWithRequestNavigationType(view, request, type)
                           : true;
}

void LMJavascriptBridge::webViewDidStartLoad(platform::web::WebView& view) {
  // Polling stops while a page loads. A document counts as the bridge's own only when the first
  // start after a load request has the requested URL. Any later navigation, with nothing
  // requested, counts as foreign.
  halt();
  m_webViewLoading = true;
  m_ownDocument = m_requestedLoad && view.request().url == *m_requestedLoad;
  m_requestedLoad.reset();
  if (m_webViewDelegate) m_webViewDelegate->webViewDidStartLoad(view);
}

void LMJavascriptBridge::webViewDidFinishLoad(platform::web::WebView& view) {
  // Loading is cleared first so held statements run now. They run before polling restarts, so the
  // page has them before its first poll.
  m_webViewLoading = false;
  executePendingJavascriptCommands();
  restartPolling();
  if (m_webViewDelegate) m_webViewDelegate->webViewDidFinishLoad(view);
}

void LMJavascriptBridge::loadStopped() {
  // Runs held statements while loading is still set; executeJavascriptCommand does not check it.
  executePendingJavascriptCommands();
  m_webViewLoading = false;
  restartPolling();
}

void LMJavascriptBridge::webViewDidFailLoadWithError(platform::web::WebView& view, const platform::Error& error) {
  // A cancelled load is neither handled nor forwarded; an owner that stops a load reports it
  // through loadStopped.
  if (error.code == platform::net::kURLErrorCancelled) return;
  loadStopped();
  if (m_webViewDelegate) m_webViewDelegate->webViewDidFailLoadWithError(view, error);
}
