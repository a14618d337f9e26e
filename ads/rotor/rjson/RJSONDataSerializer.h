#pragma once
// The mediation's JSON writer: compact UTF-8 text, members in the
// dictionary's order. Kept with the reader; nothing in the game writes JSON
// through it yet.

#include <string>

#include "platform/foundation/value.h"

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
