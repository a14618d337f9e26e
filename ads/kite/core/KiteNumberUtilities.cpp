/*
 * Formats floats as short decimal text and hashes text to lower-case MD5 hex through the platform
 * crypto module.
 */
#include "ads/kite/core/KiteNumberUtilities.h"

#include "platform/crypto/crypto.h"
#include "platform/foundation/strings.h"

std::string KiteNumberUtilities::stringWithFloat(float value) {
  std::string s = platform::format("%f", static_cast<double>(value));
  // Trimming only after a point keeps texts without one, such as "inf", intact; for example
  // "2.500000" becomes "2.5" and "3.000000" becomes "3".
  if (s.find('.') != std::string::npos) {
    while (!s.empty() && s.back() == '0') s.pop_back();
    if (!s.empty() && s.back() == '.') s.pop_back();
  }
  return s;
}

std::string KiteNumberUtilities::md5OfString(const std::string& text) { return platform::crypto::md5Hex(text); }
