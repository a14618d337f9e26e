/*
 * Turns typed values into a versioned property-list archive and back. KeyedArchiver stores each
 * value under its key as a {kind, value} dictionary, and toValue wraps those with the format
 * marker, version and class name for plist::write or plist::writeFile. KeyedUnarchiver checks that
 * frame in fromValue, and each decode call then accepts an entry only when its kind tag matches.
 * Dates inside objects travel as one-key {"$date": seconds} dictionaries so their fractions
 * survive the writer's whole-second dates.
 */
#include "platform/foundation/keyed_archive.h"

#include <cmath>

#include "platform/foundation/property_list.h"

namespace platform {
namespace {

constexpr const char* kMarker = "$archive";
constexpr const char* kMarkerValue = "keyed";
constexpr const char* kDateKey = "$date";

// Property-list dates keep whole seconds only: dates travel as tagged reals.
Value wrapDates(const Value& v) {
  // Only Date values are replaced, at any depth; e.g. a date of 12.5 becomes {"$date": 12.5}, a
  // real the writer keeps whole, where a date element would be floored to 12.
  switch (v.type()) {
    case Value::Type::Date:
      return Value(Dictionary{{kDateKey, Value(v.date().secondsSince1970)}});
    case Value::Type::Array: {
      Array out;
      out.reserve(v.array().size());
      for (const auto& item : v.array()) out.push_back(wrapDates(item));
      return Value(std::move(out));
    }
    case Value::Type::Dictionary: {
      Dictionary out;
      for (const auto& [k, item] : v.dictionary()) out.set(k, wrapDates(item));
      return Value(std::move(out));
    }
    default:
      return v;
  }
}

Value unwrapDates(const Value& v) {
  switch (v.type()) {
    case Value::Type::Array: {
      Array out;
      out.reserve(v.array().size());
      for (const auto& item : v.array()) out.push_back(unwrapDates(item));
      return Value(std::move(out));
    }
    case Value::Type::Dictionary: {
      const Dictionary& d = v.dictionary();
      // Only a one-entry $date dictionary holding a finite real turns back into a Date; any other
      // dictionary is copied with its items unwrapped.
      if (d.size() == 1 && d.get(kDateKey).isReal() && std::isfinite(d.get(kDateKey).asDouble()))
        return Value(Date{d.get(kDateKey).asDouble()});
      Dictionary out;
      for (const auto& [k, item] : d) out.set(k, unwrapDates(item));
      return Value(std::move(out));
    }
    default:
      return v;
  }
}

// The kind tag is what entry() compares on reading, so encode and decode must use the same tag
// strings.
Value tagged(const char* kind, Value v) { return Value(Dictionary{{"kind", Value(kind)}, {"value", std::move(v)}}); }

}  // namespace

void KeyedArchiver::encodeInt32(const std::string& key, int32_t v) { values_.set(key, tagged("i32", Value(v))); }
void KeyedArchiver::encodeInt64(const std::string& key, int64_t v) {
  values_.set(key, tagged("i64", Value(static_cast<long long>(v))));
}
void KeyedArchiver::encodeDouble(const std::string& key, double v) { values_.set(key, tagged("f64", Value(v))); }
void KeyedArchiver::encodeFloat(const std::string& key, float v) {
  values_.set(key, tagged("f32", Value(static_cast<double>(v))));
}
void KeyedArchiver::encodeBool(const std::string& key, bool v) { values_.set(key, tagged("bool", Value(v))); }
void KeyedArchiver::encodeDate(const std::string& key, Date v) {
  // Stored as a real, not a Date, so the fraction survives the writer's flooring.
  values_.set(key, tagged("date", Value(v.secondsSince1970)));
}
void KeyedArchiver::encodeObject(const std::string& key, const Value& v) {
  values_.set(key, tagged("obj", wrapDates(v)));
}

Value KeyedArchiver::toValue() const {
  return Value(Dictionary{{kMarker, Value(kMarkerValue)},
                          {"version", Value(static_cast<long long>(KeyedUnarchiver::kFormatVersion))},
                          {"class", Value(className_)},
                          {"values", Value(values_)}});
}

std::optional<std::string> KeyedArchiver::archivedText(std::string* error) const {
  return plist::write(toValue(), error);
}

bool KeyedArchiver::writeToFile(const std::filesystem::path& path, std::string* error) const {
  return plist::writeFile(path, toValue(), error);
}

std::optional<KeyedUnarchiver> KeyedUnarchiver::fromValue(const Value& v) {
  if (!v.isDictionary() || v["$archive"].asString() != kMarkerValue) return std::nullopt;
  const Value& version = v["version"];
  // With kFormatVersion 1, only version 1 passes; a version 2 document is refused as a whole.
  if (!version.isInteger() || version.asInt() < 1 || version.asInt() > kFormatVersion) return std::nullopt;
  if (!v["class"].isString() || !v["values"].isDictionary()) return std::nullopt;
  KeyedUnarchiver out;
  out.className_ = v["class"].string();
  out.values_ = v["values"].dictionary();
  return out;
}

std::optional<KeyedUnarchiver> KeyedUnarchiver::fromText(std::string_view text, std::string* error) {
  auto root = plist::read(text, error);
  if (!root) return std::nullopt;
  auto out = fromValue(*root);
  // Parse failures keep plist::read's message; only a readable document that is not an archive
  // gets this one.
  if (!out && error) *error = "not a keyed archive of a known version";
  return out;
}

std::optional<KeyedUnarchiver> KeyedUnarchiver::fromFile(const std::filesystem::path& path, std::string* error) {
  auto root = plist::readFile(path, error);
  if (!root) return std::nullopt;
  auto out = fromValue(*root);
  if (!out && error) *error = "not a keyed archive of a known version";
  return out;
}

const Value* KeyedUnarchiver::entry(std::string_view key, const char* kind) const {
  const Value* e = values_.find(key);
  // A wrong kind reads as absent: an i64 entry asked for through decodeInt32 gives nullptr here.
  if (!e || !e->isDictionary() || (*e)["kind"].asString() != kind) return nullptr;
  return e->dictionary().find("value");
}

// True whatever the entry's kind, so it can be true where every decode returns its default.
bool KeyedUnarchiver::containsValueForKey(std::string_view key) const { return values_.contains(key); }

int32_t KeyedUnarchiver::decodeInt32(std::string_view key) const {
  const Value* v = entry(key, "i32");
  if (!v || !v->isInteger()) return 0;
  const int64_t n = v->asInt();
  // Out-of-range values give 0 rather than a truncated number.
  return n < INT32_MIN || n > INT32_MAX ? 0 : static_cast<int32_t>(n);
}

int64_t KeyedUnarchiver::decodeInt64(std::string_view key) const {
  const Value* v = entry(key, "i64");
  // Unsigned integers, which the reader makes only above INT64_MAX, read as 0.
  return v && v->isInteger() && !v->isUnsigned() ? v->asInt() : 0;
}

double KeyedUnarchiver::decodeDouble(std::string_view key) const {
  const Value* v = entry(key, "f64");
  return v && v->isReal() ? v->asDouble() : 0.0;
}

float KeyedUnarchiver::decodeFloat(std::string_view key) const {
  const Value* v = entry(key, "f32");
  return v && v->isReal() ? static_cast<float>(v->asDouble()) : 0.0f;
}

bool KeyedUnarchiver::decodeBool(std::string_view key) const {
  const Value* v = entry(key, "bool");
  return v && v->isBool() && v->asBool();
}

std::optional<Date> KeyedUnarchiver::decodeDate(std::string_view key) const {
  const Value* v = entry(key, "date");
  // NaN and infinities, which the reader accepts as reals, read as no date.
  if (!v || !v->isReal() || !std::isfinite(v->asDouble())) return std::nullopt;
  return Date{v->asDouble()};
}

Value KeyedUnarchiver::decodeObject(std::string_view key) const {
  const Value* v = entry(key, "obj");
  return v ? unwrapDates(*v) : Value();
}

}  // namespace platform
