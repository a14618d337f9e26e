/*
 * Writes a platform value as compact JSON text by walking it recursively. `append` dispatches on
 * the value's type: strings and data go through `appendString`, booleans and numbers through
 * `appendNumber`, and arrays and dictionaries recurse into their elements with commas between them
 * and no white space. A dictionary that `CSerializedJSONData::dataIn` recognises is copied in as
 * its stored bytes. Each typed serialize method builds a std::string and turns it into data; the
 * array and dictionary ones wrap their argument in a Value first, and RJSONSerializer turns the
 * data back into text.
 */
#include "ads/rotor/rjson/RJSONDataSerializer.h"

#include <charconv>

#include "platform/foundation/error.h"
#include "platform/foundation/strings.h"

namespace {

using platform::Value;

// Escapes the backslash, the double quote, the slash and the five named control characters. Every
// other byte, including other control bytes and multi-byte UTF-8, is copied unchanged. For
// example, a/b"c becomes "a\/b\"c".
void appendString(std::string& out, const std::string& text) {
  out += '"';
  for (char c : text) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '"': out += "\\\""; break;
      case '/': out += "\\/"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default: out += c;
    }
  }
  out += '"';
}

// Booleans arrive here from append's Bool case and print as words. Integers print through
// std::to_string, using the unsigned or the signed reading. Anything else goes through
// std::to_chars in its shortest round-trip form, so a real 2.0 prints as "2" and 1e21 prints as
// "1e+21".
void appendNumber(std::string& out, const Value& v) {
  if (v.isBool()) {
    out += v.asBool() ? "true" : "false";
  } else if (v.isInteger()) {
    out += v.isUnsigned() ? std::to_string(v.asUInt()) : std::to_string(v.asInt());
  } else {
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, v.asDouble());
    out.append(buf, r.ptr);
  }
}

void append(std::string& out, const Value& v) {
  switch (v.type()) {
    case Value::Type::Null: out += "null"; return;
    case Value::Type::Bool:
    case Value::Type::Integer:
    case Value::Type::Real: appendNumber(out, v); return;
    case Value::Type::String: appendString(out, v.string()); return;
    // Data is written as a JSON string of its raw bytes, through the same escaping as text.
    case Value::Type::Data: appendString(out, std::string(v.data().begin(), v.data().end())); return;
    case Value::Type::Array: {
      out += '[';
      bool first = true;
      for (const Value& e : v.array()) {
        if (!first) out += ',';
        first = false;
        append(out, e);
      }
      out += ']';
      return;
    }
    case Value::Type::Dictionary: {
      // A one-entry dictionary made by CSerializedJSONData::value() is replaced by the text it
      // carries. That pre-serialised JSON goes into the output without quoting or checking.
      if (const platform::Data* text = CSerializedJSONData::dataIn(v)) {
        out.append(text->begin(), text->end());
        return;
      }
      out += '{';
      bool first = true;
      // Members come out in the dictionary's iteration order, and each key is escaped as a string.
      for (const auto& [k, e] : v.dictionary()) {
        if (!first) out += ',';
        first = false;
        appendString(out, k);
        out += ':';
        append(out, e);
      }
      out += '}';
      return;
    }
    // Date leaves the switch and reaches the throw below, which names the date type.
    case Value::Type::Date: break;
  }
  throw platform::Exception("NSGenericException", "Cannot serialize data of type 'NSDate'");
}

}  // namespace

// Returns a pointer only for a dictionary with exactly one entry, stored under kMarker and holding
// data. A second entry, or a marker value that is not data, makes it an ordinary dictionary. The
// pointer refers into `v`, so it lives only as long as `v`.
const platform::Data* CSerializedJSONData::dataIn(const Value& v) {
  if (!v.isDictionary() || v.dictionary().size() != 1) return nullptr;
  const Value* data = v.dictionary().find(kMarker);
  return data && data->isData() ? &data->data() : nullptr;
}

platform::Data RJSONDataSerializer::serializeObject(const Value& value) const {
  std::string out;
  append(out, value);
  return platform::bytesOf(out);
}

platform::Data RJSONDataSerializer::serializeNull() const { return platform::bytesOf("null"); }

platform::Data RJSONDataSerializer::serializeNumber(const Value& number) const {
  std::string out;
  appendNumber(out, number);
  return platform::bytesOf(out);
}

platform::Data RJSONDataSerializer::serializeString(const std::string& text) const {
  std::string out;
  appendString(out, text);
  return platform::bytesOf(out);
}

platform::Data RJSONDataSerializer::serializeArray(const platform::Array& array) const {
  return serializeObject(Value(array));
}

platform::Data RJSONDataSerializer::serializeDictionary(const platform::Dictionary& dict) const {
  return serializeObject(Value(dict));
}

// The bytes written by the data serializer are turned back into text.
std::string RJSONSerializer::serializeObject(const Value& value) const {
  return platform::textOf(serializer_.serializeObject(value));
}

std::string RJSONSerializer::serializeArray(const platform::Array& array) const {
  return serializeObject(Value(array));
}

std::string RJSONSerializer::serializeDictionary(const platform::Dictionary& dict) const {
  return serializeObject(Value(dict));
}
