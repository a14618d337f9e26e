/*
 * Turns platform values into text. numberText handles numeric values, valueDescription describes
 * any value recursively in a property-list-like form, and plainText accepts only strings and
 * numbers. Decimal values keep their original text, and floats print at float precision, so 0.1f
 * gives "0.1" rather than a longer double expansion.
 */
#include "ads/kite/core/kite_value_text.h"

#include <charconv>

#include "platform/foundation/dates.h"
#include "platform/foundation/strings.h"

namespace kite {

std::string numberText(const platform::Value& v) {
  if (v.isDecimal()) return v.decimalText();
  // Booleans print as "1" or "0".
  if (v.isBool()) return v.asBool() ? "1" : "0";
  if (v.isInteger()) return v.isUnsigned() ? std::to_string(v.asUInt()) : std::to_string(v.asInt());
  char buf[64];
  // to_chars without a format gives the shortest text that reads back to the same value at that
  // precision.
  const auto r = v.isFloat() ? std::to_chars(buf, buf + sizeof buf, static_cast<float>(v.asDouble()))
                             : std::to_chars(buf, buf + sizeof buf, v.asDouble());
  return std::string(buf, r.ptr);
}

std::string valueDescription(const platform::Value& v) {
  switch (v.type()) {
    case platform::Value::Type::String:
      return v.string();
    case platform::Value::Type::Bool:
    case platform::Value::Type::Integer:
    case platform::Value::Type::Real:
      return numberText(v);
    case platform::Value::Type::Date:
      return platform::dates::description(v.date());
    case platform::Value::Type::Data: {
      std::string s = "<";
      const auto& d = v.data();
      for (size_t i = 0; i < d.size(); ++i) {
        if (i && i % 4 == 0) s += ' ';
        // Data bytes print as hex, in groups of four separated by spaces.
        s += platform::format("%02x", d[i]);
      }
      return s + ">";
    }
    case platform::Value::Type::Null:
      return "<null>";
    case platform::Value::Type::Array: {
      std::string s = "(";
      for (size_t i = 0; i < v.array().size(); ++i) s += (i ? ", " : "") + valueDescription(v.array()[i]);
      return s + ")";
    }
    case platform::Value::Type::Dictionary: {
      std::string s = "{";
      // Every entry ends with "; ", so { a: 1 } prints as "{a = 1; }".
      for (const auto& [k, x] : v.dictionary()) s += k + " = " + valueDescription(x) + "; ";
      return s + "}";
    }
  }
  // Only a type not listed above reaches this line, and it gets "".
  return {};
}

std::optional<std::string> plainText(const platform::Value& v) {
  if (v.isString()) return v.string();
  if (v.isNumber()) return numberText(v);
  // Dates, data, null and containers give nullopt.
  return std::nullopt;
}

}  // namespace kite
