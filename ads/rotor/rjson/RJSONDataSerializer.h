#pragma once
// The mediation's JSON writer: compact UTF-8 text, members in the
// dictionary's order, pre-serialised text put in unchanged. Kept with the
// reader; the mediation's own log lines print values through it.

#include <string>

#include "platform/foundation/value.h"

// JSON text that the writer puts in as it stands. It travels inside values
// (arrays, dictionaries) as a one-entry dictionary holding data under
// kMarker, which only this class makes: JSON read from outside never holds data.
class CSerializedJSONData {
 public:
  static constexpr const char* kMarker = "CSerializedJSONData";
  explicit CSerializedJSONData(platform::Data data) : data_(std::move(data)) {}
  const platform::Data& data() const { return data_; }
  platform::Value value() const { return platform::Value(platform::Dictionary{{kMarker, platform::Value(data_)}}); }
  // The text a value made by value() carries; null for any other value.
  static const platform::Data* dataIn(const platform::Value& v);

 private:
  platform::Data data_;
};

class RJSONDataSerializer {
 public:
  static RJSONDataSerializer serializer() { return {}; }
  // Throws platform::Exception ("NSGenericException") for a date, the one
  // value kind JSON cannot hold.
  platform::Data serializeObject(const platform::Value& value) const;
  platform::Data serializeNull() const;
  platform::Data serializeNumber(const platform::Value& number) const;
  platform::Data serializeString(const std::string& text) const;
  platform::Data serializeArray(const platform::Array& array) const;
  platform::Data serializeDictionary(const platform::Dictionary& dict) const;
  platform::Data serializeObject(const CSerializedJSONData& serialized) const { return serialized.data(); }
};

// The same, as text.
class RJSONSerializer {
 public:
  static RJSONSerializer serializer() { return {}; }
  std::string serializeObject(const platform::Value& value) const;
  std::string serializeArray(const platform::Array& array) const;
  std::string serializeDictionary(const platform::Dictionary& dict) const;

 private:
  RJSONDataSerializer serializer_;
};
