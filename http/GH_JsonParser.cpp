#include "http/GH_JsonParser.h"

#include "http/GH_JsonStreamParser.h"
#include "http/GH_JsonStreamParserAdapter.h"

std::optional<platform::Value> GH_JsonParser::parseBytes(std::string_view text) {
  GH_JsonStreamParserAccumulator accumulator;
  GH_JsonStreamParserAdapter adapter;
  adapter.setDelegate(&accumulator);
  GH_JsonStreamParser parser;
  parser.setMaxDepth(_maxDepth);
  parser.setDelegate(&adapter);
  switch (parser.parse(text)) {
    case GH_JsonParserComplete: return accumulator.takeValue();
    case GH_JsonParserWaitingForData: _error = "Unexpected end of input"; return std::nullopt;
    default: _error = parser.error(); return std::nullopt;
  }
}

std::optional<platform::Value> GH_JsonParser::objectWithData(const platform::Data* data) {
  if (!data) {
    _error = "Input was 'nil'";
    return std::nullopt;
  }
  return parseBytes(std::string_view(reinterpret_cast<const char*>(data->data()), data->size()));
}

std::optional<platform::Value> GH_JsonParser::objectWithString(std::optional<std::string_view> string) {
  if (!string) {
    _error = "Input was 'nil'";
    return std::nullopt;
  }
  return parseBytes(*string);
}

std::optional<platform::Value> GH_JsonParser::objectWithStringError(std::optional<std::string_view> string,
                                                                    platform::Error* error) {
  auto result = objectWithString(string);
  if (!result && error) {
    platform::Dictionary info;
    info.set("NSLocalizedDescription", _error);
    *error = platform::Error{kGH_JsonParserErrorDomain, 0, platform::Value(std::move(info))};
  }
  return result;
}
