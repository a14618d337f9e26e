#include "http/KDJSONHelper.h"

#include "http/GH_JsonLog.h"
#include "http/GH_JsonParser.h"
#include "http/GH_JsonWriter.h"
#include "platform/foundation/strings.h"

std::optional<std::string> KDJSONHelper::JSONRepresentation(const platform::Value& object) {
  GH_JsonWriter writer;
  auto text = writer.stringWithObject(object);
  if (!text && gh_log::logLevel() == 3)
    gh_log::log(platform::format("%s [Line %d] -JSONRepresentation failed. Error is: %s",
                                 "+[KDJSONHelper JSONRepresentation:]", 40, writer.error().c_str()));
  return text;
}

std::optional<platform::Value> KDJSONHelper::JSONValue(std::optional<std::string_view> string) {
  GH_JsonParser parser;
  auto value = parser.objectWithString(string);
  if (!value && gh_log::logLevel() == 3)
    gh_log::log(platform::format("%s [Line %d] -JSONValue failed. Error is: %s", "+[KDJSONHelper JSONValue:]", 48,
                                 parser.error().c_str()));
  return value;
}
