#pragma once
// The engagement SDK's two JSON entry points; failures are logged at the
// SDK's detailed log level.

#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/value.h"

class KDJSONHelper {
 public:
  // Compact text of an array or a dictionary, keys in their own order.
  static std::optional<std::string> JSONRepresentation(const platform::Value& object);
  static std::optional<platform::Value> JSONValue(std::optional<std::string_view> string);
};
