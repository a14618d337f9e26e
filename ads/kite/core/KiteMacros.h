#pragma once
// The SDK's JSON text operations (a fresh default codec for each call) and its
// developer log.

#include <functional>
#include <optional>
#include <string>

#include "platform/foundation/value.h"

class KiteMacros {
 public:
  // nullopt for nil input, "" when the writer reports an error.
  static std::optional<std::string> jsonifyDictionary(const std::optional<platform::Dictionary>& dictionary);
  static std::optional<std::string> jsonifyArray(const std::optional<platform::Array>& array);
  // The parsed text only when it is a dictionary (an array) and was read without error.
  static std::optional<platform::Dictionary> readJsonIntoDictionary(const std::optional<std::string>& text);
  static std::optional<platform::Array> readJsonIntoArray(const std::optional<std::string>& text);

  // A developer message, "<Kite> text" on standard error; a log checker set
  // beforehand sees the text first.
  static void pubLog(const std::string& text);
  static void setLogChecker(std::function<void(const std::string&)> checker);
};
