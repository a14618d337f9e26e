#pragma once
// Small helpers of the engagement SDK: base64, digests, the device's
// advertising and hardware identifiers, colours from activity parameters.

#include <optional>
#include <string>

#include "platform/foundation/value.h"
#include "platform/ui/geometry.h"

class KDKudosUtils {
 public:
  static std::string base64Encoding(const platform::Data& data);
  // With a line length above 0, a "\n" follows each group of four that brings
  // the line to at least that length.
  static std::string base64EncodingWithDataWithLineLength(const platform::Data& data, size_t lineLength);
  // Characters outside the standard alphabet are skipped; "=" ends the input.
  static platform::Data dataWithBase64EncodedString(const std::string& text);
  // "none": the text itself; "sha1", "sha256", "sha512", "md5": the digest in
  // upper-case hexadecimal; any other name: "".
  static std::string hashedStringWithAlgorithm(const std::string& text, const std::string& algorithm);
  // This platform has no advertising identifier: "".
  static std::string advertisingIdentifierString();
  // The platform gives out no hardware address, so these are empty.
  static std::optional<platform::Data> macAddress();
  static std::optional<std::string> macAddressAsString();
  // The SHA-1 of the address bytes in lower-case hexadecimal.
  static std::optional<std::string> hashedMacAddress();
  // "r", "g", "b" as integers over 255, "a" as a fraction; 0 when absent.
  static platform::ui::Color getUIColorFromParams(const platform::Dictionary& params);
};
