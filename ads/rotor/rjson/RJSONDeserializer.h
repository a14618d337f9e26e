#pragma once
// The mediation layer's own JSON reader. It reads the configuration and the
// house-ad descriptions; it accepts some sloppy JSON (trailing commas, raw
// control characters) that the mediation server is known to send.
//
// Values: objects become dictionaries, arrays arrays, strings strings, every
// number a double, true/false booleans, null a null value.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "ads/rotor/rjson/CDataScanner.h"
#include "platform/foundation/error.h"
#include "platform/foundation/value.h"

inline constexpr const char* kRJSONScannerErrorDomain = "RJSONScannerErrorDomain";
inline constexpr const char* kRJSONDeserializerErrorDomain = "RJSONDeserializerErrorDomain";

// Error codes of the scanner domain.
enum RJSONScannerError : long {
  kRJSONScannerErrorDictionaryStart = -1,
  kRJSONScannerErrorDictionaryKey = -2,
  kRJSONScannerErrorDictionaryColon = -3,
  kRJSONScannerErrorDictionaryValue = -4,
  kRJSONScannerErrorDictionaryComma = -5,
  kRJSONScannerErrorDictionaryEnd = -6,
  kRJSONScannerErrorArrayStart = -7,
  kRJSONScannerErrorArrayValue = -8,
  kRJSONScannerErrorArrayComma = -9,
  kRJSONScannerErrorArrayEnd = -10,
  kRJSONScannerErrorStringStart = -11,
  kRJSONScannerErrorStringUnicode = -12,
  kRJSONScannerErrorStringEscape = -13,
  kRJSONScannerErrorNumber = -14,
  // Containers nested deeper than kRJSONMaxDepth; passed up unchanged so the
  // caller sees why.
  kRJSONScannerErrorTooDeep = -15,
  // A string holding bytes that are not UTF-8, or cut off by the end of the data.
  kRJSONScannerErrorStringBytes = -16,
  kRJSONScannerErrorStringEnd = -17,
};

// Deserializer domain: -1 empty input (no user information), -2 text whose
// detected wide encoding does not decode.
enum RJSONDeserializerError : long {
  kRJSONDeserializerErrorEmpty = -1,
  kRJSONDeserializerErrorEncoding = -2,
};

inline constexpr int kRJSONMaxDepth = 512;

// Scans one JSON text. Data of four bytes or more in UTF-16 or UTF-32 (either
// byte order, told by where the zero bytes fall) is turned into UTF-8 first.
class RJSONScanner : public CDataScanner {
 public:
  RJSONScanner() = default;
  explicit RJSONScanner(const platform::Data& data) { setData(data); }

  // False when the text of a detected wide encoding does not decode; the
  // scanner then holds no data.
  bool setData(const platform::Data& data) override;

  // Each: true on success. A scan that finds no value at all (an unknown word)
  // succeeds with `out` left empty. On failure `error` (when given) is set and
  // the location is back where the failed value began.
  bool scanJSONObject(std::optional<platform::Value>& out, platform::Error* error);
  bool scanJSONDictionary(std::optional<platform::Value>& out, platform::Error* error);
  bool scanJSONArray(std::optional<platform::Value>& out, platform::Error* error);
  bool scanJSONStringConstant(std::optional<platform::Value>& out, platform::Error* error);
  bool scanJSONNumberConstant(std::optional<platform::Value>& out, platform::Error* error);
  // The run of bytes up to a double quote or a backslash, as text; false when
  // the run is empty or is not UTF-8 (the location then stays).
  bool scanNotQuoteCharactersIntoString(std::string* out);

 private:
  int depth_ = 0;
};

class RJSONDeserializer {
 public:
  static RJSONDeserializer deserializer() { return {}; }

  // Any JSON value at the start of the data (after white space); text after it
  // is ignored. Empty when the data is empty, holds no value, or fails to scan;
  // `error` is set in the first and the last case.
  std::optional<platform::Value> deserialize(const platform::Data& data, platform::Error* error) const;
  // The same, requiring an object (or an array) at the very first byte.
  std::optional<platform::Value> deserializeAsDictionary(const platform::Data& data, platform::Error* error) const;
  std::optional<platform::Value> deserializeAsArray(const platform::Data& data, platform::Error* error) const;
};

// Convenience for text.
std::optional<platform::Value> RJSONDeserialize(const std::string& text, platform::Error* error);

// Any JSON value (not only an object) from data, as the deserializer reads it.
struct NSDictionary_JSONExtensions {
  static std::optional<platform::Value> dictionaryWithJSONDataError(const platform::Data& data, platform::Error* error) {
    return RJSONDeserializer::deserializer().deserialize(data, error);
  }
};
