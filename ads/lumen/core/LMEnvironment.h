#pragma once
// What the SDK knows of its process and device without a controller: its
// folders under the caches folder, the session's start, its version and the
// device's hashed identity. The controller answers the same questions with
// these.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/foundation/value.h"

class LMEnvironment {
 public:
  LMEnvironment() = delete;

  // Milliseconds since 1970, fixed once per process (per launch).
  static int64_t sessionStart();
  static std::string lmSDKVersion() { return "3.2.1"; }
  static std::filesystem::path localFileBasePath();
  static std::string localFileBaseURL();
  static std::filesystem::path lmBaseDir();
  static std::filesystem::path lmContentDir();
  // SHA-1 of the text, lower-case hex; empty for no text.
  static std::optional<std::string> sha1HashedID(const std::optional<std::string>& text);
  static std::string stringFromHashedData(const platform::Data& data);
  // Hashed from the installation's own identifier (no hardware address goes out).
  static std::string deviceUID();
  // "<model>-<system version>" without blanks.
  static std::string deviceName();

  // Tests: a new session start.
  static void resetSessionForTesting();
};
