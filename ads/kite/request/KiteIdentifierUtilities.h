#pragma once
// The device's and the application's values of the ad parameters.

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/value.h"
#include "platform/ui/geometry.h"

class KiteIdentifierUtilities {
 public:
  static KiteIdentifierUtilities& sharedInstance();
  // The user-defaults key of the device identifier.
  static constexpr const char* kIdentifierKey = "madAppUserIdentifier";

  // The system version's first three numbers (0 where missing).
  static void getOSMajorMinorBugFix(int* major, int* minor, int* bugFix);
  static bool isOSAtLeastMajorMinorBug(int major, int minor, int bug);
  // Whether an application opens each URL text.
  static platform::Dictionary canOpenURLs(const std::vector<std::string>& urls);
  // The property list in the file when it is a dictionary, else an empty one.
  static platform::Dictionary readITunesMetadataFileAt(const std::filesystem::path& path);

  std::string osVersion() const;
  std::string deviceModel() const;
  std::string deviceSubmodel() const;
  // The first preferred language, lower-cased; empty when none is set.
  std::string locale() const;
  // A UUID text made on first use and kept in the user defaults for good.
  std::string deviceIdentifier() const;
  int deviceIdentifierType() const { return 1; }
  // No audio route can be read here: 1, what the phone answers when it cannot either.
  int audioRoute() const { return 1; }
  // The status bar stands in a landscape orientation.
  bool isOrientationLandscape() const;
  double screenDensity() const;
  platform::ui::Size screenSize() const;
  // The store's record of the installation, beside the documents folder (read once).
  platform::Dictionary iTunesMetadata();
  // The SDK the application was built with, less the platform's name ("6.0"); read once.
  std::optional<std::string> baseSdkVersion();
  platform::Dictionary parameters();

 private:
  std::mutex mu_;
  std::optional<platform::Dictionary> iTunesMetadata_;
  std::optional<std::optional<std::string>> baseSdkVersion_;
};
