/*
 * Keeps the downloaded client under clientRootDir() in step with earlier launches and with the
 * server. Construction runs synchronizeWithFileSystem, which clears staging folders, reads the
 * component links, and may promote a complete folder left by an earlier launch. startup() then
 * starts the driver when a client exists and always asks the server. A newer reply is parsed by an
 * async command, and each component is written in turn into a staging folder by async write
 * commands. The folder is then renamed into place and linked at once only when no client is
 * installed yet. Every async callback holds a weak copy of m_life and does nothing once the
 * manager is gone.
 */
#include "ads/lumen/manager/LMClientManager.h"

#include <system_error>

#include "ads/lumen/core/LMEnvironment.h"
#include "ads/lumen/core/lumen_limits.h"
#include "ads/lumen/store/LMAsyncCommandManager.h"
#include "ads/lumen/store/LMDatabase.h"
#include "ads/lumen/store/LMIOWriteRequest.h"
#include "ads/lumen/store/LMJSONCommand.h"
#include "platform/crypto/crypto.h"
#include "platform/files/files.h"
#include "platform/foundation/instances.h"
#include "platform/foundation/log.h"
#include "platform/foundation/strings.h"

namespace fs = std::filesystem;

namespace {

std::function<bool()>& beforeSwitchHook() {
  static std::function<bool()> hook;
  return hook;
}
// Registered during static initialisation, so every instance reset drops a hook left behind by a
// test.
[[maybe_unused]] const bool kHookResets = platform::registerInstanceReset([] { beforeSwitchHook() = nullptr; });

// Points the component's link at "<folder>/<component>.js" in one rename, so
// a reader never finds the link missing or half made.
bool linkComponent(const fs::path& root, const std::string& component, const std::string& folder) {
  // The temporary name starts with "." and carries 8 hex digits from 4 random bytes, e.g.
  // ".driver.js-0a1b2c3d", so two attempts are unlikely to share it.
  const std::string file = component + ".js";
  const fs::path temp = root / ("." + file + "-" + platform::crypto::toHex(platform::crypto::randomBytes(4)));
  std::error_code ec;
  // The target is relative, "<folder>/<component>.js", so it resolves against root.
  fs::create_symlink(fs::path(folder) / file, temp, ec);
  if (ec) return false;
  // rename replaces an existing link of that name in one step; on failure the temporary link is
  // removed so it does not linger.
  fs::rename(temp, root / file, ec);
  if (ec) {
    fs::remove(temp, ec);
    return false;
  }
  return true;
}

// The client folder a link points into (its second-to-last path part).
std::string linkedFolder(const fs::path& link) {
  std::error_code ec;
  const fs::path dest = fs::read_symlink(link, ec);
  if (ec) return {};
  // For a target "5_1.0/driver.js" the parent is "5_1.0", which is returned; a path that cannot be
  // read as a link gives "".
  return dest.parent_path().filename().string();
}

}  // namespace

// All members, m_clientComponents included, are initialised before this body runs, so the scan
// sees the component list.
LMClientManager::LMClientManager(LMControllerLink& controller) : m_controller(controller) { synchronizeWithFileSystem(); }

LMClientManager::~LMClientManager() {
  if (m_connection) m_connection->cancel();
}

void LMClientManager::setBeforeSwitchHookForTesting(std::function<bool()> hook) { beforeSwitchHook() = std::move(hook); }

void LMClientManager::startup() {
  // The driver starts only for a client found on disk; the server is asked in either case.
  if (hasClient()) m_clientDriver.startup();
  synchronizeWithServer();
}

void LMClientManager::shutdown() {
  m_clientDriver.shutdown();
  if (m_connection) m_connection->cancel();
  m_connection.reset();
}

void LMClientManager::setClientVersion(const std::optional<std::string>& version) {
  m_clientVersion = version ? *version : kNoClient;
}

std::optional<fs::path> LMClientManager::pathForComponent(const std::string& component) const {
  // Returns the link's path, not the folder it names, so reading it follows whichever client is
  // current.
  for (const auto& c : m_clientComponents)
    if (c == component) return clientRootDir() / (component + ".js");
  return std::nullopt;
}

fs::path LMClientManager::clientRootDir() { return LMEnvironment::lmBaseDir() / "Config"; }

std::optional<std::string> LMClientManager::clientVersionFromClientDirName(const std::string& name) {
  // Everything after the first underscore: "5_1.0" gives "1.0". The result is not validated here.
  const size_t underscore = name.find('_');
  if (underscore == std::string::npos) return std::nullopt;
  return name.substr(underscore + 1);
}

int64_t LMClientManager::timestampFromClientDirName(const std::string& name) {
  const size_t underscore = name.find('_');
  // Exactly one underscore is allowed: "5_1_0" gives -1, so a version containing "_" never names a
  // client folder.
  if (underscore == std::string::npos || name.find('_', underscore + 1) != std::string::npos) return -1;
  // The leading whole number, as the platform's longLongValue reads it.
  const std::string head = name.substr(0, underscore);
  // atoll reads leading digits: "12ab_1.0" gives 12, while ".staging-5_1.0" gives 0 and so -1,
  // which keeps staging folders from counting as clients.
  const int64_t value = std::atoll(head.c_str());
  return value > 0 ? value : -1;
}

bool LMClientManager::isValidClientVersion(const std::string& version) {
  // "1.2-beta" passes; "", ".1" and "1_2" fail.
  if (version.empty() || version.size() > lumen::limits::kMaxClientVersionLength) return false;
  const auto alnum = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); };
  if (!alnum(version[0])) return false;
  for (const char c : version)
    if (!alnum(c) && c != '.' && c != '-') return false;
  return true;
}

void LMClientManager::synchronizeWithFileSystem() {
  const fs::path root = clientRootDir();
  std::error_code ec;
  // An update cut short leaves its staging folder: it never became a client.
  for (const auto& name : platform::files::list(root))
    if (name.rfind(kStagingPrefix, 0) == 0) fs::remove_all(root / name, ec);

  bool anyLink = false;
  int64_t taken = -1;
  std::string takenName;
  // The first link into a timestamped folder fixes taken. A later link into a folder with another
  // timestamp is left for the repair below.
  for (const auto& component : m_clientComponents) {
    const fs::path link = root / (component + ".js");
    // A dangling link, or a plain file standing where the link should be, is skipped.
    if (!fs::is_symlink(fs::symlink_status(link, ec)) || !fs::is_regular_file(link, ec)) continue;
    anyLink = true;
    const std::string folder = linkedFolder(link);
    const int64_t ts = timestampFromClientDirName(folder);
    if (ts > 0 && (taken < 0 || ts == taken)) {
      taken = ts;
      takenName = folder;
    }
  }
  // With no link resolving to a file, nothing is promoted and there is no client.
  if (!anyLink) {
    setClientVersion(std::nullopt);
    return;
  }

  // A client written by an earlier launch (never by this one) that is newer
  // than the linked one, and complete.
  const int64_t session = LMEnvironment::sessionStart();
  int64_t newest = -1;
  std::string newestName;
  for (const auto& name : platform::files::list(root)) {
    const fs::path dir = root / name;
    if (fs::is_symlink(fs::symlink_status(dir, ec)) || !fs::is_directory(dir, ec)) continue;
    const int64_t ts = timestampFromClientDirName(name);
    // A candidate must be newer than the linked client, older than this launch's session start,
    // and newer than the best so far. E.g. taken 5, session 9: folders 4, 6, 8 and 9 leave 8.
    if (ts <= (taken < 0 ? 0 : taken) || ts >= session || ts <= newest) continue;
    const auto version = clientVersionFromClientDirName(name);
    if (!version || !isValidClientVersion(*version)) continue;
    bool complete = true;
    // A folder lacking any component file is never promoted.
    for (const auto& component : m_clientComponents) complete = complete && fs::is_regular_file(dir / (component + ".js"), ec);
    if (!complete) continue;
    newest = ts;
    newestName = name;
  }

  std::string chosen = takenName;
  if (newest > 0) {
    bool linked = true;
    // linkComponent is called before &&, so every component is relinked even after one fails.
    for (const auto& component : m_clientComponents) linked = linkComponent(root, component, newestName) && linked;
    // Old folders go only once every link names the new one.
    if (linked) {
      for (const auto& name : platform::files::list(root)) {
        const fs::path dir = root / name;
        if (name != newestName && !fs::is_symlink(fs::symlink_status(dir, ec)) && fs::is_directory(dir, ec))
          fs::remove_all(dir, ec);
      }
    }
    chosen = newestName;
  } else if (!chosen.empty()) {
    // A switch cut short between two links: bring the other links along.
    bool repaired = false;
    for (const auto& component : m_clientComponents)
      if (linkedFolder(root / (component + ".js")) != chosen) repaired = linkComponent(root, component, chosen) || repaired;
    // Other folders are cleared only when at least one link was rewritten.
    if (repaired) {
      for (const auto& name : platform::files::list(root)) {
        const fs::path dir = root / name;
        if (name != chosen && !fs::is_symlink(fs::symlink_status(dir, ec)) && fs::is_directory(dir, ec))
          fs::remove_all(dir, ec);
      }
    }
  }
  // A chosen folder whose version fails the check leaves no client: "5_.x" has timestamp 5 but
  // version ".x".
  const auto version = chosen.empty() ? std::nullopt : clientVersionFromClientDirName(chosen);
  setClientVersion(version && isValidClientVersion(*version) ? version : std::nullopt);
}

std::string LMClientManager::reqJSURL() const {
  // Each value escaped: an application ID holding "&" or "=" must not add parameters.
  const auto q = [](const std::string& v) { return platform::percentEncode(v, platform::kUrlUnreserved); };
  // Without a configured server the default is used; a missing application ID is sent as an empty
  // value.
  const std::string server = m_controller.serverURL().value_or(LMControllerLink::kDefaultServerURL);
  return server + "/v2/req_js.json?appguid=" + q(m_controller.applicationID().value_or("")) +
         "&deviceid=" + q(LMEnvironment::deviceName()) + "&hmid=" + q(LMEnvironment::deviceUID()) +
         "&hostversion=" + q(LMEnvironment::lmSDKVersion()) + "&clientversion=" + q(m_clientVersion);
}

void LMClientManager::synchronizeWithServer() {
  platform::net::URLRequest request(reqJSURL());
  // Any earlier request is cancelled first, so only one reply is handled. The connection gets 40
  // with a client installed and 80 without, and 3 retries.
  request.headers.set("Accept-Encoding", "gzip");
  if (m_connection) m_connection->cancel();
  m_connection = LMDownloadConnection::timedConnectionWithURLRequestDelegateUserDataTimeoutRetries(
      std::move(request), this, platform::Value(), hasClient() ? 40.0 : 80.0, 3);
}

void LMClientManager::downloadSucceeded(LMDownloadConnection& connection) {
  const platform::Data& body = connection.receivedData();
  std::string text(body.begin(), body.end());
  // The body is cut at the first NUL byte, so "{...}\0xyz" is parsed as "{...}".
  if (const size_t zero = text.find('\0'); zero != std::string::npos) text.resize(zero);
  std::weak_ptr<int> alive = m_life;
  // The weak copy of m_life expires with the manager, so a late parse result is dropped.
  auto context = LMCallbackContext::contextWithCallbackTargetCallbackSelectorPassResults(
      [this, alive](const LMResult& reply) {
        if (alive.lock()) synchronizeWithServerCallback(reply);
      },
      true);
  m_controller.ioRequestManager().sendAsyncCommand(LMJSONCommand::jsonCommandWithTypeInputCallbackContext(
      LMJSONCommand::kParse, platform::Value(std::move(text)), std::move(context)));
  // The body was copied into text above, so the connection can be released before parsing ends.
  m_connection.reset();
}

void LMClientManager::downloadFailed(LMDownloadConnection&) {
  platform::logDiag("lumen", "the client update request failed");
  m_connection.reset();
}

void LMClientManager::downloadTimedOut(LMDownloadConnection&) {
  platform::logDiag("lumen", "the client update request timed out");
  m_connection.reset();
}

void LMClientManager::synchronizeWithServerCallback(const LMResult& reply) {
  // Anything but a dictionary whose status is "AllOkay" changes nothing, not even the disabled
  // flag.
  if (!reply || !reply->isDictionary()) return;
  if ((*reply)["status"].asString() != "AllOkay") return;
  // A reply without a client response still says the application is not
  // switched off: a disabled flag is written back to 0.
  const platform::Value& response = (*reply)["content"]["clientResponse"];
  const bool hasResponse = response.isDictionary();
  const bool isDisabled = hasResponse && response["isDisabled"].asBool();

  // The flag is written only when it differs from the controller's and a database exists; the
  // write's outcome is not awaited.
  if (isDisabled != m_controller.disabled() && m_controller.database())
    m_controller.database()->setRecordIDTableNumberCallbackContext("disabled", "settings", isDisabled ? 1 : 0, nullptr);

  if (!hasResponse) return;
  const platform::Value& version = response["clientVersion"];
  const platform::Value& source = response["source"];
  // In order, the reply needs a non-empty source, a version other than the installed one, a valid
  // version, and a string for every component; any miss drops it.
  if (!source.isDictionary() || source.count() == 0) return;
  if (!version.isString() || version.string() == m_clientVersion) return;
  if (!isValidClientVersion(version.string())) {
    platform::logDiag("lumen", "refusing a client whose version is not a plain version text");
    return;
  }
  for (const auto& component : m_clientComponents)
    if (!source[component].isString()) return;
  flushUpdateUsingResponse(response);
}

void LMClientManager::flushUpdateUsingResponse(const platform::Value& clientResponse) {
  // E.g. session start 9 and version "1.2" give "9_1.2", from which timestampFromClientDirName
  // reads back 9.
  const std::string folder = std::to_string(LMEnvironment::sessionStart()) + "_" + clientResponse["clientVersion"].string();
  const fs::path staging = clientRootDir() / (kStagingPrefix + folder);
  std::error_code ec;
  // A leftover staging folder of the same name is cleared first, so no file from an earlier
  // attempt mixes in.
  fs::remove_all(staging, ec);
  fs::create_directories(staging, ec);
  if (ec) {
    platform::logDiag("lumen", "cannot create %s", staging.c_str());
    return;
  }
  writeComponent(clientResponse, staging, 0);
}

void LMClientManager::writeComponent(const platform::Value& clientResponse, const fs::path& stagingDir, size_t index) {
  // index stays below the component count: writing starts at 0, and the callback goes on only
  // while index + 1 is below it.
  const std::string& component = m_clientComponents[index];
  const std::string& script = clientResponse["source"][component].string();
  std::weak_ptr<int> alive = m_life;
  auto context = LMCallbackContext::contextWithCallbackTargetCallbackSelectorPassResults(
      [this, alive, clientResponse, stagingDir, index](const LMResult& written) {
        if (alive.lock())
          flushUpdateUsingResponseCallbackNewClientDirComponentIndex(clientResponse, stagingDir, index,
                                                                     written && written->asBool());
      },
      true);
  m_controller.ioRequestManager().sendAsyncCommand(LMIOWriteRequest::requestWithPathDataAppendCallbackContext(
      stagingDir / (component + ".js"), platform::Data(script.begin(), script.end()), false, std::move(context)));
}

void LMClientManager::flushUpdateUsingResponseCallbackNewClientDirComponentIndex(const platform::Value& clientResponse,
                                                                                const fs::path& stagingDir,
                                                                                size_t componentIndex, bool written) {
  std::error_code ec;
  if (!written) {
    platform::logDiag("lumen", "could not write the new client; the installed one stays");
    fs::remove_all(stagingDir, ec);
    return;
  }
  // Components are written one at a time: with two components, success at index 0 writes index 1,
  // and success at index 1 goes on to the switch.
  if (componentIndex + 1 < m_clientComponents.size()) {
    writeComponent(clientResponse, stagingDir, componentIndex + 1);
    return;
  }
  // A hook answering false leaves the staging folder where it is, as a process dying here would.
  // The next construction removes it.
  if (beforeSwitchHook() && !beforeSwitchHook()()) return;
  // ".staging-9_1.2" gives "9_1.2".
  const std::string folder = stagingDir.filename().string().substr(std::string(kStagingPrefix).size());
  if (!switchToNewClient(stagingDir, clientRootDir() / folder)) {
    platform::logDiag("lumen", "could not put the new client in place; the installed one stays");
    fs::remove_all(stagingDir, ec);
    return;
  }
  didUpdateUsingResponse(clientResponse);
}

bool LMClientManager::switchToNewClient(const fs::path& stagingDir, const fs::path& clientDir) {
  std::error_code ec;
  // symlink_status makes even a dangling link of that name block the switch, so an existing folder
  // is never overwritten.
  if (fs::exists(fs::symlink_status(clientDir, ec))) return false;
  fs::rename(stagingDir, clientDir, ec);
  if (ec) return false;
  // The folder's timestamp is this launch's session start. The next launch sees it as older than
  // its own session and promotes it.
  if (hasClient()) return true;  // the next launch promotes it
  bool linked = true;
  for (const auto& component : m_clientComponents)
    linked = linkComponent(clientRootDir(), component, clientDir.filename().string()) && linked;
  return linked;
}

void LMClientManager::didUpdateUsingResponse(const platform::Value& clientResponse) {
  // With a client already installed, the version and the running driver stay as they are until the
  // next launch.
  if (hasClient()) return;
  setClientVersion(clientResponse["clientVersion"].string());
  m_clientDriver.startup();
}
