/*
 * Creates, runs and tears down the SDK's single controller, held in a function-local slot that
 * sharedController fills on demand and that shutdown and resetForTesting empty. Construction opens
 * the store under the base folder, reads the stored disabled and sbw settings, and starts the I/O
 * and database workers and the client manager. Only then does it publish itself as the current
 * link. The destructor undoes this and stops the workers last. Slot, view, full-screen and
 * accelerometer calls are passed on to LMAdViewHost, and pages read and write a fixed set of
 * properties by name.
 */
#include "ads/lumen/controller/LMController.h"

#include <cstdio>
#include <cstdlib>

#include "ads/lumen/manager/LMAdManager.h"
#include "ads/lumen/manager/LMClientManager.h"
#include "ads/lumen/store/LMAsyncCommandManager.h"
#include "ads/lumen/store/LMDatabase.h"
#include "ads/lumen/store/LMReachability.h"
#include "ads/lumen/views/LMAdView.h"
#include "ads/lumen/views/LMAdViewHost.h"
#include "ads/lumen/views/LMAdViewInternal.h"
#include "platform/foundation/instances.h"
#include "platform/foundation/log.h"
#include "platform/foundation/settings.h"

namespace fs = std::filesystem;

namespace {

std::unique_ptr<LMController>& sharedControllerSlot() {
  static std::unique_ptr<LMController> shared;
  return shared;
}

// Registers the controller reset with the platform's instance resets during static initialisation;
// the bool exists only so that the call runs.
[[maybe_unused]] const bool kControllerResets = platform::registerInstanceReset([] { LMController::resetForTesting(); });

// The platform's boolValue of a stored value: numbers by their value, texts
// by their first significant character.
bool boolValue(const platform::Value& v) {
  // Leading blanks, signs and zeros are skipped and the first other character decides: "  007"
  // gives true from '7', while "-0", "" and "No" give false.
  if (v.isNumber()) return v.asDouble() != 0;
  if (!v.isString()) return false;
  for (const char c : v.string()) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '+' || c == '-' || c == '0') continue;
    return c == 'Y' || c == 'y' || c == 'T' || c == 't' || (c >= '1' && c <= '9');
  }
  return false;
}

bool isLoopbackHost(const std::string& host) {
  // A prefix test through rfind at position 0, so any 127.x.y.z address counts, as do both
  // spellings of the IPv6 loopback.
  return host == "localhost" || host == "::1" || host == "[::1]" || host.rfind("127.", 0) == 0;
}

// The host part of an http(s) URL text.
std::string hostOfURL(const std::string& url) {
  const size_t scheme = url.find("://");
  if (scheme == std::string::npos) return {};
  size_t start = scheme + 3;
  const size_t end = url.find_first_of("/?#", start);
  std::string authority = url.substr(start, end == std::string::npos ? std::string::npos : end - start);
  if (const size_t at = authority.rfind('@'); at != std::string::npos) authority.erase(0, at + 1);
  if (!authority.empty() && authority[0] == '[') return authority.substr(0, authority.find(']') + 1);
  return authority.substr(0, authority.find(':'));
}

}  // namespace

LMController& LMController::sharedController() {
  auto& slot = sharedControllerSlot();
  // Made on the first call, so asking for the controller is enough to start the session and open
  // the store.
  if (!slot) slot.reset(new LMController());
  return *slot;
}

bool LMController::hasSharedController() { return sharedControllerSlot() != nullptr; }

void LMController::resetForTesting() {
  if (auto& slot = sharedControllerSlot()) {
    // Not from the destructor: at exit the host may be gone before the controller.
    if (LMAdViewHost* host = LMAdViewHost::existing()) host->controllerWillShutDown();
    // Moved out of the slot before it is destroyed, so hasSharedController already answers false
    // while destruction runs.
    auto dying = std::move(slot);
    dying.reset();
  }
  // Runs even when no controller existed, so the next controller starts a new session.
  LMEnvironment::resetSessionForTesting();
}

LMController::LMController() {
  // The session starts with the controller, whenever it is first asked for.
  LMEnvironment::sessionStart();
  std::error_code ec;
  // The error_code overload keeps a failure from throwing, and ec is not looked at afterwards.
  fs::create_directories(lmBaseDir(), ec);
  m_database = LMDatabase::databaseInFolder(lmBaseDir());
  for (const auto& row : m_database->sqlExecute("SELECT id,data from settings where id in(?,?)",
                                                {platform::Value("disabled"), platform::Value("sbw")})) {
    // Rows with fewer than two columns are skipped. A stored sbw value is taken only when it is
    // text, while disabled accepts numbers or text through boolValue.
    if (row.count() < 2) continue;
    const std::string id = row[size_t{0}].asString();
    if (id == "disabled") m_disabled = boolValue(row[1]);
    if (id == "sbw" && row[1].isString()) m_sbwPropName = row[1].string();
  }
  m_ioRequestManager =
      std::make_unique<LMAsyncCommandManager>(std::make_shared<LMIORequestQueue>(), "LMIORequestManager thread");
  m_dbQueryManager =
      std::make_unique<LMAsyncCommandManager>(std::make_shared<LMDBQueryQueue>(), "LMDBQueryManager thread");
  // The store gets the database worker only once it exists; the destructor detaches it again
  // before that worker is shut down.
  m_database->setDbQueryManager(m_dbQueryManager.get());
  // Built after the store and both workers, since it is given the whole controller and can reach
  // them through it.
  m_clientManager = std::make_unique<LMClientManager>(*this);
  // The layers below reach the controller through its links from now on.
  setCurrent(this);
}

LMController::~LMController() {
  // Clears the current link only if it still names this controller, so a newer one is left in
  // place.
  if (LMManagerLink::current() == this) setCurrent(nullptr);
  // Both managers are released before the store is detached and interrupted and the workers are
  // stopped.
  m_clientManager.reset();
  m_adManager.reset();
  m_database->setDbQueryManager(nullptr);
  // A page's statement under way stops now; both workers are told before
  // either is waited for, so quit waits about kWorkerQuitSeconds at most.
  m_database->interrupt();
  m_dbQueryManager->shutdown();
  m_ioRequestManager->shutdown();
  // Joins the workers; whatever they still post checks that its receiver lives.
  m_dbQueryManager.reset();
  m_ioRequestManager.reset();
}

void LMController::startupWithAppIDServerURLSlotDescriptions(const std::string& appID,
                                                              const std::optional<std::string>& serverURL,
                                                              const std::vector<LMAdSlotDescription>& slotDescriptions) {
  // An explicit server URL wins; otherwise the lumen-server-url setting is used, with the link's
  // default.
  m_serverURL = serverURL ? *serverURL
                          : platform::Settings::shared().get(kServerURLSetting, kDefaultServerURL);
  m_applicationID = appID;
  // Full-screen slots get the full-screen controller as their listener before
  // the stored ads are read, so a stored ad does not load its page now.
  m_adManager = std::make_unique<LMAdManager>(slotDescriptions, [](LMAdManager& manager, const std::string& name) {
    LMAdViewHost::shared().fullScreenSlotRegistered(manager, name);
  });
  m_clientManager->startup();
  // Set last, so an exception from any step above leaves the controller not started and start-up
  // can be tried again.
  m_hasStartedUp = true;
}

void LMController::shutdown() {
  if (LMAdViewHost* host = LMAdViewHost::existing()) host->controllerWillShutDown();
  m_execMode = 1;
  // Unlike in the destructor, the managers are told to shut down rather than released, and the I/O
  // worker is stopped before the database worker.
  if (m_adManager) m_adManager->shutdown();
  m_clientManager->shutdown();
  m_database->interrupt();
  m_ioRequestManager->shutdown();
  m_dbQueryManager->shutdown();
  // The last thing done here: nothing of this object is touched afterwards.
  auto dying = std::move(sharedControllerSlot());
}

std::string LMController::clientVersion() const { return m_clientManager->clientVersion(); }

void LMController::setDriverPollingIntervalOverride(double seconds) {
  m_clientManager->clientDriver().setBridgePollingIntervalOverride(seconds);
}

bool LMController::isNextAdDownloadedForSlotNamed(const std::string& name) const {
  return m_adManager && m_adManager->isAdFetchedForSlotNamed(name);
}

bool LMController::isAdReadyForSlotNamed(const std::string& name) const {
  // An unknown slot, and any slot before start-up, is logged as unregistered and answered false.
  if (!m_adManager || !m_adManager->slotForName(name)) {
    platform::logDiag("lumen",
                      "LMAdEngine: WARNING - call to isAdReadyForSlotNamed: for slot %s which is a slot that has not "
                      "been registered with the LMAdEngine.",
                      name.c_str());
    return false;
  }
  // A banner with a view is ready when its page is; full-screen slots and
  // slots without a view answer whether their next ad is here.
  if (m_adManager->slotForName(name)->slotDescription().size() != 2)
    if (LMAdViewHost* host = LMAdViewHost::existing())
      if (auto view = host->viewForSlotNamed(name)) return view->controller()->isAdReady();
  return m_adManager->isAdFetchedForSlotNamed(name);
}

int LMController::serverReachability() {
  // With no server URL the host is empty, which is not loopback, so reachability is asked about an
  // empty host name.
  const std::string host = hostOfURL(m_serverURL.value_or(""));
  // A server on this machine needs no network interface.
  if (isLoopbackHost(host)) return LMReachability::kReachableViaWiFiNetwork;
  LMReachability& reachability = LMReachability::sharedReachability();
  // The shared reachability object is pointed at this host on every call before its status is
  // read.
  reachability.setHostName(host);
  return reachability.internetConnectionStatus();
}

void LMController::setFullScreenDelegateForSlotNamed(std::shared_ptr<LumenDelegate> delegate, const std::string& name) {
  LMAdViewHost::shared().setFullScreenDelegateForSlotNamed(std::move(delegate), name);
}

bool LMController::displayFullScreenAdForSlotNamed(const std::string& name) {
  return LMAdViewHost::shared().displayFullScreenAdForSlotNamed(name);
}

void LMController::registerViewForSlotNamed(std::shared_ptr<LMAdView> view, const std::string& name) {
  LMAdViewHost::shared().registerViewForSlotNamed(std::move(view), name);
}

std::shared_ptr<LMAdView> LMController::viewForSlotNamed(const std::string& name) const {
  LMAdViewHost* host = LMAdViewHost::existing();
  return host ? host->viewForSlotNamed(name) : nullptr;
}

LMFullScreenAdController& LMController::initializeFullScreenAdSupport() {
  return LMAdViewHost::shared().initializeFullScreenAdSupport();
}

LMFullScreenAdController* LMController::fullScreenAdController() const {
  LMAdViewHost* host = LMAdViewHost::existing();
  return host ? host->fullScreenAdController() : nullptr;
}

LMFullScreenAdWindow& LMController::fullScreenAdWindow() { return LMAdViewHost::shared().fullScreenAdWindow(); }

void LMController::captureAccelerometer(platform::input::AccelerometerDelegate* delegate) {
  LMAdViewHost::shared().captureAccelerometer(delegate);
}

void LMController::releaseAccelerometer() {
  if (LMAdViewHost* host = LMAdViewHost::existing()) host->releaseAccelerometer();
}

void LMController::setSdkAccelerometerUpdateInterval(double seconds) {
  LMAdViewHost::shared().setSdkAccelerometerUpdateInterval(seconds);
}

void LMController::setSbwPropName(const std::string& name) {
  if (name.empty()) {
    m_database->removeRecordIDTableCallbackContext("sbw", "settings", nullptr);
    return;
  }
  m_database->setRecordIDTableStringCallbackContext("sbw", "settings", name, nullptr);
  // With "a" held, setting "b" stores b for the next launch while sbwPropName still answers a.
  if (!m_sbwPropName) m_sbwPropName = name;
}

namespace {

std::string describe(double v) {
  char buf[40];
  // Up to 16 significant digits with trailing zeros dropped: 4.0 becomes "4" and 0.1 becomes
  // "0.1".
  std::snprintf(buf, sizeof buf, "%.16g", v);
  return buf;
}

bool textBool(const std::string& text) {
  // A text's boolean: "Y", "y", "T", "t" or a non-zero digit after any blanks and zeros.
  size_t i = text.find_first_not_of(" \t");
  if (i == std::string::npos) return false;
  // Unlike boolValue, only spaces and tabs may lead, and at most one sign is skipped before the
  // zeros: "  +0012" gives true from '1', while "-000" and "0x" give false.
  if (text[i] == '+' || text[i] == '-') ++i;
  while (i < text.size() && text[i] == '0') ++i;
  if (i >= text.size()) return false;
  const char c = text[i];
  return c == 'Y' || c == 'y' || c == 'T' || c == 't' || (c >= '1' && c <= '9');
}

}  // namespace

std::optional<std::string> LMController::descriptionForKey(const std::string& key) const {
  // Booleans read as "1" or "0" and an unset text as "(null)"; a key not listed answers nothing.
  if (key == "disabled") return m_disabled ? "1" : "0";
  if (key == "hasStartedUp") return m_hasStartedUp ? "1" : "0";
  if (key == "serverURL") return m_serverURL.value_or("(null)");
  if (key == "applicationID") return m_applicationID.value_or("(null)");
  if (key == "execMode") return std::to_string(m_execMode);
  if (key == "exitItemDisplayTime") return describe(m_exitItemDisplayTime);
  if (key == "menuDisplayTime") return describe(m_menuDisplayTime);
  if (key == "sbwPropName") return m_sbwPropName.value_or("(null)");
  if (key == "sdkAccelerometerUpdateInterval") return describe(LMAdViewHost::shared().sdkAccelerometerUpdateInterval());
  return std::nullopt;
}

bool LMController::setValueForKey(const std::string& key, const std::string& value) {
  // Parsed once for every key, whether it is used or not, and non-numeric text gives 0. The two
  // display times take 0 for NaN, which is the only value unequal to itself. execMode is parsed
  // separately as a base-10 integer, so "2.9" sets 2.
  const double number = std::strtod(value.c_str(), nullptr);
  // "yes" sets disabled; "0" and "no" clear it.
  if (key == "disabled") m_disabled = textBool(value);
  else if (key == "serverURL") m_serverURL = value;
  else if (key == "applicationID") m_applicationID = value;
  else if (key == "execMode") m_execMode = static_cast<int>(std::strtol(value.c_str(), nullptr, 10));
  else if (key == "exitItemDisplayTime") m_exitItemDisplayTime = number == number ? number : 0;
  else if (key == "menuDisplayTime") m_menuDisplayTime = number == number ? number : 0;
  else if (key == "sbwPropName") setSbwPropName(value);
  else if (key == "sdkAccelerometerUpdateInterval") setSdkAccelerometerUpdateInterval(number);
  else return false;
  // Reached for every listed key; an unknown key has already returned false without changing
  // anything.
  return true;
}
