/*
 * Static entry points for the host application. Start-up validates its input and passes the slots
 * to the shared LMController, and every later question goes through startedController, which
 * throws before start-up. The start-up checks run in a fixed order: a non-empty slot list, then a
 * controller not yet started, then an application ID that the URL layer accepts inside a test
 * address.
 */
#include "ads/lumen/controller/LMAdEngine.h"

#include "ads/lumen/controller/LMController.h"
#include "ads/lumen/manager/LMClientManager.h"
#include "platform/foundation/error.h"
#include "platform/foundation/log.h"
#include "platform/foundation/settings.h"
#include "platform/net/url_loader.h"

void LMAdEngine::startupWithAppIDAdSlotDescriptions(const std::optional<std::string>& appID,
                                                    const std::vector<LMAdSlotDescription>& adSlotDescriptions) {
  // Checked first, so an empty slot list is reported even when the engine has already started.
  if (adSlotDescriptions.empty())
    throw platform::Exception("NSInvalidArgumentException", "LMAdEngine must be started with a positive number of slots.");
  // No server URL is given here, so the controller falls back to the lumen-server-url setting.
  startupWithAppIDServerURLAdSlotDescriptions(appID, std::nullopt, adSlotDescriptions);
}

void LMAdEngine::startupWithAppIDServerURLAdSlotDescriptions(const std::optional<std::string>& appID,
                                                             const std::optional<std::string>& serverURL,
                                                             const std::vector<LMAdSlotDescription>& adSlotDescriptions) {
  LMController& controller = LMController::sharedController();
  if (controller.hasStartedUp())
    throw platform::Exception("NSInternalInconsistencyException",
                              "Attempt to start up LMAdEngine after it has already been started.");
  bool usable = false;
  // A missing appID leaves usable false and gets the same invalid-appID error as a rejected one.
  if (appID) {
    const std::string host =
        platform::Settings::shared().get(LMController::kWebHostSetting, LMController::kDefaultWebHost);
    usable = platform::net::URLConnection::canHandleRequest(
        platform::net::URLRequest("http://" + host + "/test.htm?" + *appID));
  }
  if (!usable)
    throw platform::Exception("NSInvalidArgumentException", "Invalid appID provided to [LMAdEngine startupWithAppID:]");
  controller.startupWithAppIDServerURLSlotDescriptions(*appID, serverURL, adSlotDescriptions);
}

LMController& LMAdEngine::startedController() {
  LMController& controller = LMController::sharedController();
  if (!controller.hasStartedUp())
    throw platform::Exception("NSInternalInconsistencyException",
                              "LMAdEngine must be started up before invoking any nontrivial methods.");
  return controller;
}

bool LMAdEngine::isNextAdDownloadedForSlotNamed(const std::string& name) {
  return startedController().isNextAdDownloadedForSlotNamed(name);
}

bool LMAdEngine::isAdReadyForSlotNamed(const std::string& name) { return startedController().isAdReadyForSlotNamed(name); }

void LMAdEngine::setFullScreenDelegateForSlotNamed(std::shared_ptr<LumenDelegate> delegate, const std::string& name) {
  startedController().setFullScreenDelegateForSlotNamed(std::move(delegate), name);
}

bool LMAdEngine::displayFullScreenAdForSlotNamed(const std::string& name) {
  return startedController().displayFullScreenAdForSlotNamed(name);
}

void LMAdEngine::executeCommand(const std::string& statement) {
  LMController& controller = startedController();
  // Start-up is still required, because startedController throws first; a disabled SDK then drops
  // the statement without a log line.
  if (controller.disabled()) return;
  try {
    controller.clientManager().clientDriver().executeCommand(statement);
  } catch (const platform::Exception& e) {
    // Only these two exception kinds are caught and logged; a thrown value of any other type
    // reaches the caller.
    platform::logDiag("lumen", "LMAdEngine: LMExecute failed with exception %s - %s", e.name().c_str(),
                      e.reason().c_str());
  } catch (const std::exception& e) {
    platform::logDiag("lumen", "LMAdEngine: LMExecute failed with exception %s - %s", "std::exception", e.what());
  }
}

void LMAdEngine::setDownloadDelayInterval(double seconds) {
  startedController().setDriverPollingIntervalOverride(seconds);
}

// Needs no start-up, unlike the calls above that go through startedController.
std::string LMAdEngine::version() { return "LMSDK " + LMController::lmSDKVersion() + " universal build"; }

std::string LMAdEngine::hashedDeviceIdentifier() { return LMController::deviceUID(); }
