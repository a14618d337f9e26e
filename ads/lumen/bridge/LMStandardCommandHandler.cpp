/*
 * Serves the page's BridgeLib object. The page script turns its calls into command texts, and the
 * constructor's table maps each selector to stored settings, SQL, controller properties,
 * reachability, local files and downloads that may be unzipped. Every page path goes through
 * localPathForPagePath, which keeps it inside the content folder. Work queued on the controller's
 * database and IO managers is capped by mayQueueWork and wrapped by whileAlive, so completions
 * arriving after the handler is gone do nothing. Downloads stay in m_connections until a delegate
 * method releases them through letGo. Answers go back as callback templates through the bridge,
 * and only while one is set.
 */
#include "ads/lumen/bridge/LMStandardCommandHandler.h"

#include <system_error>

#include "ads/lumen/bridge/LMJavascriptBridge.h"
#include "ads/lumen/core/LMBase64.h"
#include "ads/lumen/core/LMEnvironment.h"
#include "ads/lumen/core/LMJSON.h"
#include "ads/lumen/store/LMAsyncCommandManager.h"
#include "ads/lumen/store/LMControllerLink.h"
#include "ads/lumen/store/LMDBQuery.h"
#include "ads/lumen/store/LMDatabase.h"
#include "ads/lumen/store/LMIOReadRequest.h"
#include "ads/lumen/store/LMIOUnzipRequest.h"
#include "ads/lumen/store/LMIOWriteRequest.h"
#include "ads/lumen/store/LMReachability.h"
#include "platform/files/files.h"
#include "platform/foundation/log.h"
#include "platform/foundation/strings.h"
#include "platform/net/url.h"

namespace fs = std::filesystem;
using Value = LMCallbackTemplate;

namespace {

enum SettingKind { kString, kNumber, kBase64 };

// All settings share this one table, keyed by the page's id.
constexpr const char* kTable = "settings";

// The fixed page object; @BASE@ is the local folder's URL.
constexpr const char* kPageScript = R"JS(var BridgeLib = function()
{
	var base = "@BASE@";
	function q(v) { return "\"" + String(v) + "\""; }
	function send(c) { sendCommand(c + ";"); }
	var self = {};
	self.getLocalFileBaseURL = function() { return base; };
	self.log = function(text) { send("log:" + q(text)); };
	self.sqlExecute = function(sql) { send("sqlExecute:" + q(sql)); };
	self.sqlExecuteWithCallback = function(sql, callback) { send("sqlExecute:" + q(sql) + " callback:" + q(callback)); };
	self.setSettingBase64String = function(id, data) { send("setSetting:" + q(id) + " base64Data:" + q(data)); };
	self.setSettingString = function(id, text) { send("setSetting:" + q(id) + " string:" + q(text)); };
	self.setSettingNumber = function(id, number) { send("setSetting:" + q(id) + " number:" + q(number)); };
	self.getSettingWithCallback = function(id, callback) { send("getSetting:" + q(id) + " callback:" + q(callback)); };
	self.setControllerProperty = function(key, value) { send("setControllerProperty:" + q(key) + " value:" + q(value)); };
	self.getControllerPropertyWithCallback = function(key, callback) { send("getControllerProperty:" + q(key) + " callback:" + q(callback)); };
	self.getNetworkReachabilityWithCallback = function(url, callback) { send("getNetworkReachabilityForURL:" + q(url) + " callback:" + q(callback)); };
	self.getExecModeWithCallback = function(callback) { send("getExecModeWithCallback:" + q(callback)); };
	self.setExecMode = function(mode) { send("setExecMode:" + Number(mode)); };
	self.writeFileWithContentsOfURLWithCallback = function(path, url, callback) { send("writeFile:" + q(path) + " withContentsOfURL:" + q(url) + " callback:" + q(callback)); };
	self.unzipContentsOfURLToFolderWithCallback = function(url, folder, callback) { send("unzipContentsOfURL:" + q(url) + " toFolder:" + q(folder) + " callback:" + q(callback)); };
	self.fileWriteString = function(path, text) { send("fileWrite:" + q(path) + " string:" + q(text)); };
	self.fileWriteBase64String = function(path, data) { send("fileWrite:" + q(path) + " base64String:" + q(data)); };
	self.unzipFileToFolderWithCallback = function(zip, folder, callback) { send("unzipFile:" + q(zip) + " toFolder:" + q(folder) + " callback:" + q(callback)); };
	self.loadStringFromFileWithCallback = function(path, callback) { send("loadStringFromFile:" + q(path) + " callback:" + q(callback)); };
	self.loadBase64StringFromFileWithCallback = function(path, callback) { send("loadBase64StringFromFile:" + q(path) + " callback:" + q(callback)); };
	self.deleteFile = function(path) { send("deleteFile:" + q(path)); };
	self.getLogContentsWithCallback = function(callback) { send("getLogContentsWithCallback:" + q(callback)); };
	self.resetLogContents = function() { send("resetLogContents"); };
	self.callback = function(statement) { send("callback:" + q(statement)); };
	return self;
}();)JS";

// Compares whole path components, not text: for root /a/b, /a/b/c is inside, while /a/b and /a/bc
// are not.
bool isUnder(const fs::path& path, const fs::path& root) {
  auto p = path.begin();
  for (auto r = root.begin(); r != root.end(); ++r, ++p)
    if (p == path.end() || *p != *r) return false;
  return p != path.end();  // strictly inside
}

// A stored setting's text as the page gets it: a null value is "<null>",
// bytes are their hexadecimal digits in groups of four bytes ("<0a0b0c0d 0e>").
std::string settingDescription(const platform::Value& v) {
  // Empty bytes give "<>".
  if (v.isNull()) return "<null>";
  if (!v.isData()) return LMCommandHandler::stringValue(v);
  static const char kDigits[] = "0123456789abcdef";
  std::string text = "<";
  const platform::Data& bytes = v.data();
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (i && i % 4 == 0) text += ' ';
    // The high four bits come first, then the low four, so the byte 0x0a gives "0a".
    text += kDigits[bytes[i] >> 4];
    text += kDigits[bytes[i] & 15];
  }
  return text + ">";
}

// A statement's error as a JSON object the page can parse.
std::string sqlErrorJSON(const std::string& why) {
  // Escaping keeps the reason valid inside a JSON string.
  return "{\"error\":\"" + LMJSON::stringByEscapingCharacters(why) + "\"}";
}

}  // namespace

LMStandardCommandHandler::LMStandardCommandHandler() : LMCommandHandler("BridgeLib") {
  using A = const Arguments&;
  // Accepted and ignored, so a page's log call is not dropped as unserved.
  registerCommand("log:", [](A) {});
  // Without a callback the rows are not returned.
  registerCommand("sqlExecute:", [this](A a) { sqlExecuteCallback(stringValue(a[0]), std::nullopt); });
  registerCommand("sqlExecute:callback:", [this](A a) { sqlExecuteCallback(stringValue(a[0]), stringValue(a[1])); });
  // The raw value is passed on; setSetting converts it according to the kind.
  registerCommand("setSetting:string:", [this](A a) { setSetting(stringValue(a[0]), a[1], kString, std::nullopt); });
  registerCommand("setSetting:number:", [this](A a) { setSetting(stringValue(a[0]), a[1], kNumber, std::nullopt); });
  registerCommand("setSetting:base64Data:",
                  [this](A a) { setSetting(stringValue(a[0]), a[1], kBase64, std::nullopt); });
  registerCommand("setSetting:string:callback:",
                  [this](A a) { setSetting(stringValue(a[0]), a[1], kString, stringValue(a[2])); });
  registerCommand("setSetting:number:callback:",
                  [this](A a) { setSetting(stringValue(a[0]), a[1], kNumber, stringValue(a[2])); });
  registerCommand("setSetting:base64Data:callback:",
                  [this](A a) { setSetting(stringValue(a[0]), a[1], kBase64, stringValue(a[2])); });
  registerCommand("getSetting:callback:", [this](A a) { getSettingCallback(stringValue(a[0]), stringValue(a[1])); });
  registerCommand("setControllerProperty:value:", [](A a) {
    if (auto* c = LMControllerLink::current()) c->setValueForKey(stringValue(a[0]), stringValue(a[1]));
  });
  // Without a controller, a bridge or the property, no callback is sent at all.
  registerCommand("getControllerProperty:callback:", [this](A a) {
    auto* c = LMControllerLink::current();
    if (!c || !bridge()) return;
    auto description = c->descriptionForKey(stringValue(a[0]));
    if (!description) return;  // no such property: no answer
    bridge()->sendCallback(stringValue(a[1]), {Value::textValue("\"" + *description + "\"")});
  });
  registerCommand("getNetworkReachabilityForURL:callback:", [this](A a) {
    auto& reachability = LMReachability::sharedReachability();
    const auto url = platform::net::parseURL(stringValue(a[0]));
    // A URL that does not parse leaves the host name unchanged, so the status is for the earlier
    // host.
    if (url) reachability.setHostName(url->hostName());
    answer(stringValue(a[1]), reachability.internetConnectionStatus());
  });
  registerCommand("getExecModeWithCallback:", [this](A a) {
    if (bridge()) answer(stringValue(a[0]), bridge()->execMode());
  });
  // Only the stored mode changes; the polling interval stays as it is.
  registerCommand("setExecMode:", [this](A a) {
    if (bridge()) bridge()->setExecMode(intValue(a[0]));
  });
  registerCommand("writeFile:withContentsOfURL:callback:", [this](A a) {
    const auto target = localPathForPagePath(stringValue(a[0]));
    // A refused path is answered at once with 0, so the page does not wait.
    if (!target) {
      refused("path", stringValue(a[0]));
      return answer(stringValue(a[2]), 0);
    }
    startDownload(stringValue(a[1]), *target, std::nullopt, stringValue(a[2]));
  });
  registerCommand("unzipContentsOfURL:toFolder:callback:", [this](A a) {
    const auto folder = localPathForPagePath(stringValue(a[1]));
    if (!folder) {
      refused("path", stringValue(a[1]));
      return answer(stringValue(a[2]), 0);
    }
    // Each download its own package file: two at once must not share one.
    const fs::path package = LMEnvironment::lmBaseDir() / ("download-" + std::to_string(++m_downloadCount) + ".zip");
    startDownload(stringValue(a[0]), package, *folder, stringValue(a[2]));
  });
  registerCommand("fileWrite:string:", [this](A a) {
    const std::string text = stringValue(a[1]);
    // The string's bytes are written unchanged.
    fileWrite(stringValue(a[0]), platform::Data(text.begin(), text.end()));
  });
  registerCommand("fileWrite:base64String:",
                  [this](A a) { fileWrite(stringValue(a[0]), LMBase64::dataWithBase64String(stringValue(a[1]))); });
  registerCommand("unzipFile:toFolder:callback:", [this](A a) {
    const auto zip = localPathForPagePath(stringValue(a[0]));
    const auto folder = localPathForPagePath(stringValue(a[1]));
    auto* c = LMControllerLink::current();
    // No answer is sent when refused. The log names the page's zip path when that one failed,
    // otherwise the folder path.
    if (!zip || !folder || !c) return refused("path", stringValue(zip ? a[1] : a[0]));
    if (!mayQueueWork("unzipFile")) return;
    // On completion the page's statement runs unchanged, whatever the unzip's result.
    c->ioRequestManager().sendAsyncCommand(LMIOUnzipRequest::requestWithSourceZipFilePathDestinationFolderPathCallbackContext(
        *zip, *folder, whileAlive([this, statement = stringValue(a[2])](const LMResult&) { sendUnchanged(statement); })));
  });
  registerCommand("loadStringFromFile:callback:", [this](A a) {
    const auto path = localPathForPagePath(stringValue(a[0]));
    // A refused path is still answered, with the text "(null)", as is a file that cannot be read.
    // Reads stop at kMaxFileBytes.
    if (!path) refused("path", stringValue(a[0]));
    std::optional<std::string> text;
    if (path) text = platform::files::readText(*path, LMIOReadRequest::kMaxFileBytes);
    if (bridge()) bridge()->sendCallback(stringValue(a[1]), {Value::textValue("\"" + text.value_or("(null)") + "\"")});
  });
  registerCommand("loadBase64StringFromFile:callback:", [this](A a) {
    const auto path = localPathForPagePath(stringValue(a[0]));
    if (!path) refused("path", stringValue(a[0]));
    std::optional<platform::Data> data;
    if (path) data = platform::files::readFile(*path, LMIOReadRequest::kMaxFileBytes);
    // A file that is refused or unreadable gives an empty string.
    const std::string text = data ? LMBase64::base64StringWithData(*data) : std::string();
    if (bridge()) bridge()->sendCallback(stringValue(a[1]), {Value::textValue("\"" + text + "\"")});
  });
  registerCommand("deleteFile:", [this](A a) {
    const auto path = localPathForPagePath(stringValue(a[0]));
    if (!path) return refused("path", stringValue(a[0]));
    std::error_code ec;
    // remove_all deletes folders with their contents; a missing path or a failure passes silently
    // through the error code.
    fs::remove_all(*path, ec);
  });
  // The page's statement returns through sendJavascriptCommand, so it waits while a page loads.
  registerCommand("callback:", [this](A a) { sendUnchanged(stringValue(a[0])); });
}

LMStandardCommandHandler::~LMStandardCommandHandler() {
  // Downloads in flight are cancelled so they cannot report to a destroyed delegate.
  for (auto& connection : m_connections) connection->cancel();
}

std::string LMStandardCommandHandler::bridgeScript() const {
  std::string script = kPageScript;
  const std::string base = LMJSON::stringByEscapingCharacters(LMEnvironment::localFileBaseURL());
  // The base URL is JSON-escaped because it stands inside a script string literal.
  script.replace(script.find("@BASE@"), 6, base);
  return script;
}

std::optional<fs::path> LMStandardCommandHandler::localPathForPagePath(const std::string& pagePath) {
  // A path is refused when it is empty, holds a NUL or a backslash, is absolute or rooted, has a
  // ".." part, or has a part longer than kMaxPathPartBytes. "img/a.png" becomes the base folder
  // followed by img/a.png. "folder/" loses its trailing separator in the path returned.
  if (pagePath.empty() || pagePath.find('\0') != std::string::npos || pagePath.find('\\') != std::string::npos)
    return std::nullopt;
  const fs::path relative(pagePath);
  if (relative.is_absolute() || relative.has_root_path()) return std::nullopt;
  for (const auto& part : relative)
    if (part == ".." || part.native().size() > kMaxPathPartBytes) return std::nullopt;
  const fs::path base = LMEnvironment::localFileBasePath();
  const fs::path full = (base / relative).lexically_normal();
  fs::path check = full;
  if (!check.has_filename()) check = check.parent_path();  // "folder/"
  // The normalized path must lie strictly inside the content folder, not be the folder itself.
  if (!isUnder(check, LMEnvironment::lmContentDir().lexically_normal())) return std::nullopt;
  // No link anywhere below the local folder.
  fs::path walk = base;
  for (const auto& part : relative) {
    // Empty parts, from a trailing separator, and "." parts are skipped.
    if (part.empty() || part == ".") continue;
    walk /= part;
    std::error_code ec;
    // symlink_status does not follow links. A part that does not exist yet sets the error code and
    // is not a link, so new paths pass.
    if (fs::is_symlink(fs::symlink_status(walk, ec))) return std::nullopt;
  }
  return check;
}

bool LMStandardCommandHandler::isDownloadURL(const std::string& url) {
  // Any text that splitURL accepts counts as a download URL.
  return platform::net::splitURL(url).has_value();
}

// --- SQL and settings -----------------------------------------------------------------

void LMStandardCommandHandler::sqlExecuteCallback(const std::string& sql, const std::optional<std::string>& callback) {
  auto* c = LMControllerLink::current();
  // Without a controller the statement is neither run nor answered.
  if (!c) return;
  // The answer is the rows' JSON text, or an object naming the error that stopped the statement.
  const auto answerJSON = [this](const std::string& tmpl, const std::string& json) {
    if (bridge())
      bridge()->sendCallback(tmpl, {Value::textValue("\"" + LMJSON::stringByEscapingCharacters(json) + "\"")});
  };
  if (!mayQueueWork("sqlExecute")) {
    // A refusal reaches the page only when it asked for an answer.
    if (callback) answerJSON(*callback, sqlErrorJSON("refused: too many commands waiting (kMaxPageWorkerCommands)"));
    return;
  }
  // Without a callback nobody takes the rows: the statement keeps none.
  auto context = callback ? whileAlive([answerJSON, tmpl = *callback](const LMResult& rows) {
    // A dictionary result carries the statement's error. An array is sent as JSON, and any other
    // result is sent as [].
    if (rows && rows->isDictionary()) return answerJSON(tmpl, sqlErrorJSON((*rows)["error"].asString()));
    answerJSON(tmpl, LMJSON::stringWithObject(rows && rows->isArray() ? *rows : platform::Value(platform::Array())));
  })
                          : whileAlive([](const LMResult&) {}, false);
  // The page's SQL text runs against the controller's database as given.
  c->dbQueryManager().sendAsyncCommand(LMDBQuery::pageQueryWithQueryCallbackContext(c->database(), sql, context));
}

void LMStandardCommandHandler::setSetting(const std::string& id, const platform::Value& value, int kind,
                                          const std::optional<std::string>& callback) {
  auto* c = LMControllerLink::current();
  // Without a controller, or when refused, nothing is stored and no callback is sent.
  if (!c || !mayQueueWork("setSetting")) return;
  auto context = callback ? whileAlive([this, statement = *callback](const LMResult&) { sendUnchanged(statement); })
                          : whileAlive([](const LMResult&) {}, false);
  auto& db = *c->database();
  if (kind == kNumber)
    db.setRecordIDTableNumberCallbackContext(id, kTable, longLongValue(value), context);
  else if (kind == kBase64)
    db.setRecordIDTableDataCallbackContext(id, kTable, LMBase64::dataWithBase64String(stringValue(value)), context);
  else
    db.setRecordIDTableStringCallbackContext(id, kTable, stringValue(value), context);
}

void LMStandardCommandHandler::getSettingCallback(const std::string& id, const std::string& callback) {
  auto* c = LMControllerLink::current();
  if (!c || !mayQueueWork("getSetting")) return;
  auto context = whileAlive([this, callback](const LMResult& rows) {
        // A missing setting gets no answer. A number is sent as a 64-bit integer; anything else
        // goes through settingDescription as an escaped, quoted string.
        if (!bridge() || !rows || !rows->isArray() || rows->array().empty()) return;
        const platform::Value& row = rows->array()[0];
        if (!row.isArray() || row.array().empty()) return;
        const platform::Value& v = row.array()[0];
        if (v.isNumber())
          bridge()->sendCallback(callback, {Value::int64Value(longLongValue(v))});
        else
          bridge()->sendCallback(
              callback, {Value::textValue("\"" + LMJSON::stringByEscapingCharacters(settingDescription(v)) + "\"")});
      });
  // The id is a value, bound: it cannot change the statement.
  c->dbQueryManager().sendAsyncCommand(LMDBQuery::queryWithQueryCallbackContext(
      c->database(), "SELECT data FROM settings WHERE id=?", {platform::Value(id)}, context));
}

// --- Files and downloads ------------------------------------------------------------------

void LMStandardCommandHandler::fileWrite(const std::string& pagePath, platform::Data data) {
  const auto path = localPathForPagePath(pagePath);
  auto* c = LMControllerLink::current();
  // Only a refused path is logged; a write whose queuing is refused is logged by mayQueueWork.
  if (!path || !c) return refused("path", pagePath);
  if (!mayQueueWork("fileWrite")) return;
  // The worker makes the folders, within the content folder's bounds.
  c->ioRequestManager().sendAsyncCommand(LMIOWriteRequest::requestWithPathDataAppendCallbackContext(
      *path, std::move(data), false, whileAlive([](const LMResult&) {}, false), true));
}

void LMStandardCommandHandler::startDownload(const std::string& url, const fs::path& target,
                                             const std::optional<fs::path>& unzipTo, const std::string& callback) {
  // Each refusal is answered with 0 at once.
  if (!isDownloadURL(url)) {
    refused("URL", url);
    return answer(callback, 0);
  }
  if (m_connections.size() >= kMaxDownloads) {
    pageLog(platform::format("LMAdEngine: BridgeLib refused a download: %zu under way (kMaxPageDownloads)",
                             kMaxDownloads));
    return answer(callback, 0);
  }
  // The connection carries its target, callback and unzip folder, so the delegate methods know
  // where the bytes go and whom to answer.
  platform::Dictionary userData;
  userData.set("path", target.string());
  userData.set("callback", callback);
  if (unzipTo) userData.set("unzipTo", unzipTo->string());
  m_connections.push_back(LMDownloadConnection::connectionWithURLRequestDelegateUserData(
      platform::net::URLRequest(url), this, platform::Value(std::move(userData))));
}

void LMStandardCommandHandler::letGo(LMDownloadConnection& connection) {
  for (auto it = m_connections.begin(); it != m_connections.end(); ++it)
    if (it->get() == &connection) {
      // Released at the end of the turn: the connection is still on the stack.
      auto held = std::move(*it);
      m_connections.erase(it);
      // The lambda's copy of the pointer keeps the connection alive until the end of the turn.
      platform::RunLoop::current().postAtEndOfTurn([held] {});
      return;
    }
}

void LMStandardCommandHandler::downloadSucceeded(LMDownloadConnection& connection) {
  const platform::Value& info = connection.userData();
  const fs::path target = info["path"].asString();
  const std::string callback = info["callback"].asString();
  const bool unzip = info.dictionary().contains("unzipTo");
  const fs::path unzipTo = info["unzipTo"].asString();
  auto* c = LMControllerLink::current();
  // Without a controller the bytes are discarded and the page gets no answer.
  if (!c) return letGo(connection);
  // The page hears 1 only when the bytes are on disk (and unpacked): a write
  // or unzip that fails answers 0.
  auto finish = [this, callback](const LMResult& ok) { answer(callback, ok && ok->isBool() && ok->asInt() ? 1 : 0); };
  if (unzip) {
    // The write's callback records its success in a shared flag. The unzip's callback reads it,
    // and after a failed write it replaces the unzip's result with an empty one, so the page hears
    // 0.
    auto wrote = std::make_shared<bool>(false);
    c->ioRequestManager().sendAsyncCommand(LMIOWriteRequest::requestWithPathDataAppendCallbackContext(
        target, connection.receivedData(), false,
        LMCallbackContext::contextWithCallbackTargetCallbackSelectorPassResults(
            [wrote](const LMResult& ok) { *wrote = ok && ok->isBool() && ok->asInt(); }, true),
        true));
    c->ioRequestManager().sendAsyncCommand(LMIOUnzipRequest::requestWithSourceZipFilePathDestinationFolderPathCallbackContext(
        target, unzipTo,
        whileAlive([finish, wrote](const LMResult& ok) { finish(*wrote ? ok : LMResult{}); })));
  } else {
    c->ioRequestManager().sendAsyncCommand(LMIOWriteRequest::requestWithPathDataAppendCallbackContext(
        target, connection.receivedData(), false, whileAlive(finish), true));
  }
  // Released only after its received bytes have been handed to the write request.
  letGo(connection);
}

void LMStandardCommandHandler::downloadFailed(LMDownloadConnection& connection) {
  // A failed download is answered with 0.
  answer(connection.userData()["callback"].asString(), 0);
  letGo(connection);
}

// A timed-out download is released without an answer to the page.
void LMStandardCommandHandler::downloadTimedOut(LMDownloadConnection& connection) { letGo(connection); }

void LMStandardCommandHandler::answer(const std::string& callbackTemplate, int value) {
  if (bridge()) bridge()->sendCallback(callbackTemplate, {Value::intValue(value)});
}

void LMStandardCommandHandler::sendUnchanged(const std::string& statement) {
  if (bridge()) bridge()->sendJavascriptCommand(statement);
}

void LMStandardCommandHandler::refused(const char* what, const std::string& value) const {
  // %.80s cuts the page's value to 80 bytes in the log line.
  pageLog(platform::format("LMAdEngine: BridgeLib refused %s \"%.80s\"", what, value.c_str()));
}

bool LMStandardCommandHandler::mayQueueWork(const char* what) const {
  // Counts what waits on the workers, not this command; at the cap every new piece of work is
  // refused.
  if (workerCommandCount() < kMaxWorkerCommands) return true;
  pageLog(platform::format("LMAdEngine: BridgeLib refused %s: %zu commands wait on the workers "
                           "(kMaxPageWorkerCommands)",
                           what, kMaxWorkerCommands));
  return false;
}

std::shared_ptr<LMCallbackContext> LMStandardCommandHandler::whileAlive(std::function<void(const LMResult&)> callback,
                                                                        bool passResults) {
  // The context holds only a weak pointer, so a callback that arrives after the handler is
  // destroyed finds it expired and does nothing.
  std::weak_ptr<int> life = m_life;
  return LMCallbackContext::contextWithCallbackTargetCallbackSelectorPassResults(
      [life, token = m_workToken, callback = std::move(callback)](const LMResult& result) {
        if (life.lock()) callback(result);
      },
      passResults);
}
