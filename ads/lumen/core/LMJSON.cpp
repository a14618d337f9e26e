/*
 * Writes JSON text from platform values by walking them recursively into one string buffer, and
 * reads JSON through a single shared parser. Writing recurses through arrays and dictionaries to
 * leaves, which are strings, numbers, bools and nulls. A type it cannot write becomes null, and
 * the false result travels up to the top call. There are also helpers that escape and unescape a
 * string's special characters.
 */
#include "ads/lumen/core/LMJSON.h"

#include <charconv>
#include <cstdio>
#include <mutex>

#include "ads/lumen/core/LMJSONParser.h"

std::string LMJSON::stringWithObject(const platform::Value& object) {
  LMJSON writer;
  writer.addObject(object);
  return writer.string_;
}

std::optional<platform::Value> LMJSON::objectWithString(std::string_view text) {
  // One parser for the process; a lock keeps it whole should a second
  // thread ever parse.
  static std::mutex mu;
  // The parser is built on the first call and then reused for the whole process; the true argument
  // lets a bare scalar be a complete document.
  static LMJSONParser parser;
  std::lock_guard<std::mutex> lock(mu);
  return parser.objectWithStringAllowScalar(text, true);
}

std::string LMJSON::stringByEscapingCharacters(std::string_view text) {
  // A first pass finds out whether any escaping is needed, so plain text is returned as a copy
  // without a character-by-character rebuild.
  bool needs = false;
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c == '"' || c == '\\') {
      needs = true;
      break;
    }
  }
  if (!needs) return std::string(text);
  std::string out;
  out.reserve(text.size() + 8);
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      default:
        if (c < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          out += buf;
        } else {
          out += ch;
        }
    }
  }
  return out;
}

std::string LMJSON::stringByUnescapingCharacters(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size()) {
      char replacement = 0;
      switch (text[i + 1]) {
        case '"': replacement = '"'; break;
        case '\\': replacement = '\\'; break;
        case 'b': replacement = '\b'; break;
        case 'f': replacement = '\f'; break;
        case 'n': replacement = '\n'; break;
        case 'r': replacement = '\r'; break;
        case 't': replacement = '\t'; break;
      }
      if (replacement) {
        out += replacement;
        ++i;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

// An unsupported type still writes null, so the output stays well formed; only the return value
// reports the loss.
bool LMJSON::addObject(const platform::Value& object) {
  switch (object.type()) {
    case platform::Value::Type::Array: return addArray(object.array());
    case platform::Value::Type::Dictionary: return addDictionary(object.dictionary());
    case platform::Value::Type::Bool:
    case platform::Value::Type::Integer:
    case platform::Value::Type::Real: addNumber(object); return true;
    case platform::Value::Type::String: addString(object.string()); return true;
    case platform::Value::Type::Null: addNull(); return true;
    default: addNull(); return false;
  }
}

bool LMJSON::addArray(const platform::Array& array) {
  bool ok = true;
  string_ += '[';
  for (size_t i = 0; i < array.size(); ++i) {
    if (i) string_ += ',';
    // addObject runs before && ok, so the remaining elements are still written after a failure.
    ok = addObject(array[i]) && ok;
  }
  string_ += ']';
  return ok;
}

bool LMJSON::addDictionary(const platform::Dictionary& dictionary) {
  bool ok = true;
  string_ += '{';
  bool first = true;
  for (const auto& [key, value] : dictionary) {
    if (!first) string_ += ',';
    first = false;
    string_ += key;
    string_ += ':';
    ok = addObject(value) && ok;
  }
  string_ += '}';
  return ok;
}

void LMJSON::addString(std::string_view text) {
  string_ += '"';
  string_ += stringByEscapingCharacters(text);
  string_ += '"';
}

void LMJSON::addNumber(const platform::Value& number) {
  if (number.isDecimal()) {
    string_ += number.decimalText();
  } else if (number.isBool()) {
    // Bools are written as the digits 1 and 0, not as true and false.
    string_ += number.asBool() ? '1' : '0';
  } else if (number.isUnsigned()) {
    string_ += std::to_string(number.asUInt());
  } else if (number.isInteger()) {
    string_ += std::to_string(number.asInt());
  } else {
    char buf[64];
    // to_chars gives the shortest text that reads back to the same double.
    const auto r = std::to_chars(buf, buf + sizeof buf, number.asDouble());
    string_.append(buf, r.ptr);
  }
}

void LMJSON::addNull() { string_ += "null"; }
