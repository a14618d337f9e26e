#pragma once
// The SDK's front for the host application: start-up with the slots, and the
// questions the host asks about them. Misuse raises platform::Exception.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ads/lumen/core/LMAdSlotDescription.h"

class LMController;
class LumenDelegate;

class LMAdEngine {
 public:
  static void startupWithAppIDAdSlotDescriptions(const std::optional<std::string>& appID,
                                                 const std::vector<LMAdSlotDescription>& adSlotDescriptions);
  static void startupWithAppIDServerURLAdSlotDescriptions(const std::optional<std::string>& appID,
                                                          const std::optional<std::string>& serverURL,
                                                          const std::vector<LMAdSlotDescription>& adSlotDescriptions);
  static bool isNextAdDownloadedForSlotNamed(const std::string& name);
  static bool isAdReadyForSlotNamed(const std::string& name);
  // The delegate is kept for the slot (a null one removes it).
  static void setFullScreenDelegateForSlotNamed(std::shared_ptr<LumenDelegate> delegate, const std::string& name);
  // Whether the slot's downloaded full-screen ad is being shown; refusals are logged.
  static bool displayFullScreenAdForSlotNamed(const std::string& name);
  // A statement for the driver page (nothing while the SDK is disabled).
  static void executeCommand(const std::string& statement);
  // The driver page's poll interval (1/30 s to 1 s; others are ignored).
  static void setDownloadDelayInterval(double seconds);
  // "LMSDK 3.2.1 universal build".
  static std::string version();
  static std::string hashedDeviceIdentifier();
  static void enableLogging() {}

 private:
  // The controller, which must have started up.
  static LMController& startedController();
};
