#pragma once
// Whole-value JSON writing: an array or a dictionary to compact (or
// human-readable) UTF-8 text.

#include <optional>
#include <string>

#include "platform/foundation/error.h"
#include "platform/foundation/value.h"

inline constexpr const char* kGH_JsonWriterErrorDomain = "org.morvane.GH_JsonWriter.ErrorDomain";

class GH_JsonWriter {
 public:
  GH_JsonWriter() = default;

  std::optional<platform::Data> dataWithObject(const platform::Value& value);
  std::optional<std::string> stringWithObject(const platform::Value& value);
  std::optional<std::string> stringWithObjectError(const platform::Value& value, platform::Error* error);

  const std::string& error() const { return _error; }
  unsigned maxDepth() const { return _maxDepth; }
  void setMaxDepth(unsigned d) { _maxDepth = d; }
  bool sortKeys() const { return _sortKeys; }
  void setSortKeys(bool on) { _sortKeys = on; }
  bool humanReadable() const { return _humanReadable; }
  void setHumanReadable(bool on) { _humanReadable = on; }

 private:
  std::string _error;
  unsigned _maxDepth = 32;
  bool _sortKeys = false;
  bool _humanReadable = false;
};
