#pragma once
// Number texts of the SDK: the short decimal form of request parameters and
// the MD5 text of cache keys.

#include <string>

class KiteNumberUtilities {
 public:
  KiteNumberUtilities() = delete;
  // Six decimals, then trailing zeros (and a bare ".") removed: 1.5, 2, 0.25.
  static std::string stringWithFloat(float value);
  // 32 lower-case hexadecimal digits of the MD5 of the text's UTF-8 bytes.
  static std::string md5OfString(const std::string& text);
};
