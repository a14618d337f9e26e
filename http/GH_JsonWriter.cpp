#include "http/GH_JsonWriter.h"

#include "http/GH_JsonStreamWriter.h"

std::optional<std::string> GH_JsonWriter::stringWithObject(const platform::Value& value) {
  _error.clear();
  GH_JsonStreamWriterAccumulator accumulator;
  GH_JsonStreamWriter writer;
  writer.setSortKeys(_sortKeys);
  writer.setMaxDepth(_maxDepth);
  writer.setHumanReadable(_humanReadable);
  writer.setDelegate(&accumulator);
  bool ok;
  if (value.isDictionary()) {
    ok = writer.writeObject(value.dictionary());
  } else if (value.isArray()) {
    ok = writer.writeArray(value.array());
  } else {
    _error = "Not valid type for JSON";
    return std::nullopt;
  }
  if (!ok) {
    _error = writer.error();
    return std::nullopt;
  }
  return accumulator.takeData();
}

std::optional<platform::Data> GH_JsonWriter::dataWithObject(const platform::Value& value) {
  auto text = stringWithObject(value);
  if (!text) return std::nullopt;
  return platform::Data(text->begin(), text->end());
}

std::optional<std::string> GH_JsonWriter::stringWithObjectError(const platform::Value& value, platform::Error* error) {
  auto result = stringWithObject(value);
  if (!result && error) {
    platform::Dictionary info;
    info.set("NSLocalizedDescription", _error);
    *error = platform::Error{kGH_JsonWriterErrorDomain, 0, platform::Value(std::move(info))};
  }
  return result;
}
