#pragma once
// Whole-document JSON reading: UTF-8 text to values. The outermost value must
// be an array or an object.

#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/error.h"
#include "platform/foundation/value.h"

inline constexpr const char* kGH_JsonParserErrorDomain = "org.morvane.GH_JsonParser.ErrorDomain";

class GH_JsonParser {
 public:
  GH_JsonParser() = default;

  // nullptr stands for no data at all.
  std::optional<platform::Value> objectWithData(const platform::Data* data);
  // nullopt stands for no string at all.
  std::optional<platform::Value> objectWithString(std::optional<std::string_view> string);
  std::optional<platform::Value> objectWithStringError(std::optional<std::string_view> string, platform::Error* error);

  const std::string& error() const { return _error; }
  unsigned maxDepth() const { return _maxDepth; }
  void setMaxDepth(unsigned d) { _maxDepth = d; }

 private:
  std::optional<platform::Value> parseBytes(std::string_view text);

  std::string _error;
  unsigned _maxDepth = 32;
};
