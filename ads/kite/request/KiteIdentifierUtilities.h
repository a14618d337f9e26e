#pragma once
// The device's and the application's values of the ad parameters.

#include <string>

#include "platform/foundation/value.h"

class KiteIdentifierUtilities {
 public:
  static KiteIdentifierUtilities& sharedInstance();
  // The user-defaults key of the device identifier.
  static constexpr const char* kIdentifierKey = "madAppUserIdentifier";

  std::string osVersion() const;
  std::string deviceModel() const;
  std::string deviceSubmodel() const;
  std::string locale() const;
  // A UUID text made on first use and kept in the user defaults for good.
  std::string deviceIdentifier() const;
  // No audio session here: the built-in speaker.
  int audioRoute() const { return 1; }
  bool isOrientationLandscape() const { return false; }
  double screenDensity() const;
  platform::Dictionary parameters() const;
};
