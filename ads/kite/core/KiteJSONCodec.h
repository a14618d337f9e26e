#pragma once
// The AdKite SDK's own JSON reader and writer. Objects read as dictionaries
// (a later equal key replaces an earlier one), numbers as decimal values that
// keep their text, true/false as booleans, null as a null value. Errors carry
// a code of the JSON error domain and a message; an error found inside an
// array or an object is wrapped in that container's error (its
// "NSUnderlyingError"). One instance serves one call at a time.

#include <optional>
#include <string>

#include "ads/kite/core/kite_limits.h"
#include "platform/foundation/error.h"
#include "platform/foundation/value.h"

inline constexpr const char* kKiteJSONErrorDomain = "com.adkite.sdk.JSONErrorDomain";

enum KiteJSONError : long {
  kKiteJSONErrorUnsupported = 1,
  kKiteJSONErrorBadNumber = 2,
  kKiteJSONErrorBadSyntax = 3,
  kKiteJSONErrorFragment = 4,
  kKiteJSONErrorControlCharacter = 5,
  kKiteJSONErrorUnicode = 6,
  kKiteJSONErrorTooDeep = 7,
  kKiteJSONErrorEscape = 8,
  kKiteJSONErrorTrailingComma = 9,
  kKiteJSONErrorTrailingGarbage = 10,
  kKiteJSONErrorEndOfInput = 11,
  kKiteJSONErrorNoInput = 12,
};

class KiteJSONCodec {
 public:
  // Nesting the reader accepts even when maxDepth is 0 ("no limit"): deeper
  // text fails as too deep instead of exhausting the stack.
  static constexpr unsigned kHardDepthLimit = kite::limits::kJSONHardDepthLimit;

  KiteJSONCodec() = default;

  bool humanReadable() const { return humanReadable_; }
  void setHumanReadable(bool v) { humanReadable_ = v; }
  bool sortKeys() const { return sortKeys_; }
  void setSortKeys(bool v) { sortKeys_ = v; }
  unsigned maxDepth() const { return maxDepth_; }
  void setMaxDepth(unsigned v) { maxDepth_ = v; }

  // Writing. Without scalar permission the value must be a dictionary or an array.
  std::optional<std::string> stringWithObjectAllowScalarError(const platform::Value& object, bool allowScalar,
                                                              platform::Error* error);
  std::optional<std::string> stringWithObjectError(const platform::Value& object, platform::Error* error) {
    return stringWithObjectAllowScalarError(object, false, error);
  }
  std::optional<std::string> stringWithFragmentError(const platform::Value& object, platform::Error* error) {
    return stringWithObjectAllowScalarError(object, true, error);
  }

  // Reading; nullopt text is the nil input (error 12).
  std::optional<platform::Value> objectWithStringAllowScalarError(const std::optional<std::string>& text,
                                                                  bool allowScalar, platform::Error* error);
  std::optional<platform::Value> objectWithStringError(const std::optional<std::string>& text,
                                                       platform::Error* error) {
    return objectWithStringAllowScalarError(text, false, error);
  }
  std::optional<platform::Value> fragmentWithStringError(const std::optional<std::string>& text,
                                                         platform::Error* error) {
    return objectWithStringAllowScalarError(text, true, error);
  }

  // The innermost error of a chain of wrapped ones.
  static platform::Error underlyingMostError(const platform::Error& error);

 private:
  // Writer steps.
  bool appendValueIntoError(const platform::Value& v, std::string& out, platform::Error* error);
  bool appendArrayIntoError(const platform::Array& a, std::string& out, platform::Error* error);
  bool appendDictionaryIntoError(const platform::Dictionary& d, std::string& out, platform::Error* error);
  void appendStringInto(const std::string& s, std::string& out);
  void indent(std::string& out) const;

  // Reader steps.
  bool scanValueError(platform::Value& v, platform::Error* error);
  bool scanRestOfTrueError(platform::Value& v, platform::Error* error);
  bool scanRestOfFalseError(platform::Value& v, platform::Error* error);
  bool scanRestOfNullError(platform::Value& v, platform::Error* error);
  bool scanRestOfArrayError(platform::Value& v, platform::Error* error);
  bool scanRestOfDictionaryError(platform::Value& v, platform::Error* error);
  bool scanRestOfStringError(std::string& s, platform::Error* error);
  [[gnu::noinline]] bool scanStringValueError(platform::Value& v, platform::Error* error);
  bool scanUnicodeCharError(std::string& s, platform::Error* error);
  bool scanHexQuadError(unsigned& x, platform::Error* error);
  bool scanNumberError(platform::Value& v, platform::Error* error);
  bool scanIsAtEnd() const { return c_ >= end_; }
  void skipWhitespace();
  bool enterContainer(platform::Error* error);

  bool humanReadable_ = false;
  bool sortKeys_ = false;
  unsigned maxDepth_ = 512;
  unsigned depth_ = 0;
  const char* c_ = nullptr;
  const char* end_ = nullptr;
};
