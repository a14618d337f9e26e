/*
 * Builds the version text once, on the first call, and returns that same static string afterwards.
 */
#include "ads/kite/core/KiteSDKVersion.h"

namespace kite {

const std::string& sdkVersion() {
  static const std::string version =
      "kite-sdk-i-v" + std::to_string(6) + "." + std::to_string(1) + "." + std::to_string(4);
  return version;
}

}  // namespace kite
