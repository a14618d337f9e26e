#pragma once
// The text the SDK writes for a value where it wants a value's plain text:
// numbers as their shortest decimal form, strings as they are.

#include <optional>
#include <string>

#include "platform/foundation/value.h"

namespace kite {

// A number's text ("2", "0.1", a decimal's own text; a flag is "1" or "0").
std::string numberText(const platform::Value& v);
// Strings unchanged and numbers as numberText; other values have none.
std::optional<std::string> plainText(const platform::Value& v);
// Strings unchanged, numbers as numberText, dates as "2001-01-01 00:00:00 +0000",
// data as "<0a0b0c0d 0e>", null as "<null>", containers as compact JSON-like text.
std::string valueDescription(const platform::Value& v);

}  // namespace kite
