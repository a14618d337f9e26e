#pragma once
// The SDK's JSON writer and its class-level helpers. Objects map as the
// platform's values: arrays, dictionaries, numbers, strings; anything else
// is written as null. Dictionary keys are written bare (the pages read the
// text as script, not as strict JSON).

#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/value.h"

class LMJSON {
 public:
  LMJSON() { string_.reserve(256); }

  // The JSON text of the object; the writer's success flag is not reported.
  static std::string stringWithObject(const platform::Value& object);
  // A scalar is allowed at the top level; empty on failure.
  static std::optional<platform::Value> objectWithString(std::string_view text);
  // Escaped for a JSON or script string literal, without the quotes.
  static std::string stringByEscapingCharacters(std::string_view text);
  // Undoes the seven two-character escapes (\" \\ \b \f \n \r \t).
  static std::string stringByUnescapingCharacters(std::string_view text);

  // Each appends to string(); the flag is false where something was written as null.
  bool addObject(const platform::Value& object);
  bool addArray(const platform::Array& array);
  bool addDictionary(const platform::Dictionary& dictionary);
  void addString(std::string_view text);
  void addNumber(const platform::Value& number);
  void addNull();

  const std::string& string() const { return string_; }

 private:
  std::string string_;
};
