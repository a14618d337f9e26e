/*
 * Parses the bridge's read-notification URLs, builds the script that fetches the notification
 * object, and turns the page's typed JSON values into plain values. Arrays are translated
 * recursively, item by item. Image values are base64-decoded and must decode as a picture.
 */
#include "engagement/KDJSBridge.h"

#include <cctype>

#include "platform/foundation/strings.h"
#include "platform/image/image.h"

std::optional<std::string> KDJSBridge::getJSNotificationId(const std::string& url) {
  const std::string prefix = kReadNotificationPrefix;
  if (url.rfind(prefix, 0) != 0) return std::nullopt;
  std::string id = url.substr(url.find('=') + 1);
  if (id.empty()) return std::nullopt;
  for (unsigned char c : id)
    if (!std::isalnum(c) && c != '_' && c != '-') return std::nullopt;
  return id;
}

// The id is spliced in unquoted, so only ids accepted by `getJSNotificationId` belong here.
std::string KDJSBridge::readNotificationScript(const std::string& id) {
  return "JSBridge_getJsonStringForObjectWithId(" + id + ")";
}

platform::Value KDJSBridge::translateDictionary(const platform::Value& dictionary) {
  platform::Dictionary out;
  if (dictionary.isDictionary())
    for (const auto& [key, value] : dictionary.dictionary()) out.set(key, translateObject(value));
  return platform::Value(std::move(out));
}

platform::Value KDJSBridge::translateObject(const platform::Value& typed) {
  const std::string type = typed["type"].asString();
  const platform::Value& value = typed["value"];
  if (type == "string") return value;
  // A number sent as text is parsed with `strtod`, and unparseable text gives 0.
  if (type == "number") {
    if (value.isString()) return platform::Value(std::strtod(value.string().c_str(), nullptr));
    return platform::Value(value.asDouble());
  }
  if (type == "boolean") {
    // Boolean text is true only for "true" or a nonzero integer, so "yes" is false.
    if (value.isString()) return platform::Value(value.string() == "true" || std::atoi(value.string().c_str()) != 0);
    return platform::Value(value.asBool());
  }
  if (type == "image") {
    auto data = dataWithBase64EncodedString(value.stringOr());
    if (!data || !platform::image::decode(data->data(), data->size())) return {};
    return platform::Value(std::move(*data));
  }
  if (type == "array") {
    platform::Array items;
    // The array reads "obj0" up to one less than the entry count, so its keys must run without
    // gaps.
    const size_t n = value.isDictionary() ? value.count() : 0;
    for (size_t i = 0; i < n; ++i) items.push_back(translateObject(value["obj" + std::to_string(i)]));
    return platform::Value(std::move(items));
  }
  return {};
}

std::optional<platform::Data> KDJSBridge::dataWithBase64EncodedString(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  std::string clean;
  for (unsigned char c : *text) {
    if (std::isspace(c) || c == '=') continue;
    if (!std::isalnum(c) && c != '+' && c != '/') return std::nullopt;
    clean.push_back(static_cast<char>(c));
  }
  // One leftover character carries only 6 bits, less than a byte, so such a length cannot be
  // valid. For example, "QQ==" is cleaned to "QQ", whose length 2 is accepted.
  if (clean.size() % 4 == 1) return std::nullopt;
  return platform::base64DecodeLenient(clean);
}
