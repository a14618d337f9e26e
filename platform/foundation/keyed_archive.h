#pragma once
// Keyed archives: typed values (int32, int64, double, float, bool, date,
// object) under string keys, nested archives for contained objects, written
// as a versioned property-list document. The reader is defensive: a value of
// the wrong kind reads as absent, and a document that is not an archive of
// this format (or of a newer version) is refused as a whole.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/value.h"

namespace platform {

class KeyedArchiver {
 public:
  explicit KeyedArchiver(std::string className) : className_(std::move(className)) {}

  void encodeInt32(const std::string& key, int32_t v);
  void encodeInt64(const std::string& key, int64_t v);
  void encodeDouble(const std::string& key, double v);
  void encodeFloat(const std::string& key, float v);
  void encodeBool(const std::string& key, bool v);
  // Dates keep their fractions of a second.
  void encodeDate(const std::string& key, Date v);
  // Property-list values (dates inside keep their fractions too) or nested
  // archives (see toValue).
  void encodeObject(const std::string& key, const Value& v);

  // This archive as a value, to nest in another archive's object.
  Value toValue() const;
  // The document; nullopt when a value cannot be written (text that is not
  // UTF-8 or holds control characters, a null inside an object).
  std::optional<std::string> archivedText(std::string* error = nullptr) const;
  // Written atomically.
  bool writeToFile(const std::filesystem::path& path, std::string* error = nullptr) const;

 private:
  std::string className_;
  Dictionary values_;
};

class KeyedUnarchiver {
 public:
  static constexpr int64_t kFormatVersion = 1;

  static std::optional<KeyedUnarchiver> fromText(std::string_view text, std::string* error = nullptr);
  static std::optional<KeyedUnarchiver> fromFile(const std::filesystem::path& path, std::string* error = nullptr);
  // A nested archive made by KeyedArchiver::toValue.
  static std::optional<KeyedUnarchiver> fromValue(const Value& v);

  const std::string& className() const { return className_; }
  bool containsValueForKey(std::string_view key) const;
  // 0, false or none when the key is absent or holds another kind; an int64
  // that does not fit reads as 0 through decodeInt32.
  int32_t decodeInt32(std::string_view key) const;
  int64_t decodeInt64(std::string_view key) const;
  double decodeDouble(std::string_view key) const;
  float decodeFloat(std::string_view key) const;
  bool decodeBool(std::string_view key) const;
  std::optional<Date> decodeDate(std::string_view key) const;
  // Null when absent or not an object.
  Value decodeObject(std::string_view key) const;

 private:
  const Value* entry(std::string_view key, const char* kind) const;
  std::string className_;
  Dictionary values_;
};

}  // namespace platform
