#pragma once
// Base64 of the SDK (standard alphabet, "=" padding, no line breaks).
// Decoding skips characters outside the alphabet and yields only the bytes
// the significant characters carry.

#include <string>
#include <string_view>

#include "platform/foundation/value.h"

class LMBase64 {
 public:
  static std::string base64StringWithString(std::string_view text);
  static std::string base64StringWithData(const platform::Data& data);
  static std::string base64StringWithBytes(const void* bytes, size_t size);
  static platform::Data dataWithBase64String(std::string_view text);
  // The text taken from the bytes up to their length or a zero byte.
  static platform::Data dataWithBase64Data(const platform::Data& data);
  // The decoded bytes read as UTF-8 text up to the first zero byte.
  static std::string stringWithBase64String(std::string_view text);
  static std::string stringWithBase64Data(const platform::Data& data);
};
