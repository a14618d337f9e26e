/*
 * Converts between JSON text and platform values through a fresh KiteJSONCodec on each call, and
 * throws away the codec's error. An absent input gives an absent result. The read functions also
 * give an absent result when the parsed top-level value has the wrong kind: "[1,2]" yields an
 * array from readJsonIntoArray but nothing from readJsonIntoDictionary.
 */
#include "ads/kite/KiteMacros.h"

#include "ads/kite/KiteJSONCodec.h"

namespace {

std::optional<std::string> jsonify(const platform::Value& v) {
  KiteJSONCodec codec;
  platform::Error error;
  return codec.stringWithObjectError(v, &error).value_or("");
}

std::optional<platform::Value> read(const std::optional<std::string>& text) {
  KiteJSONCodec codec;
  platform::Error error;
  return codec.objectWithStringError(text, &error);
}

}  // namespace

std::optional<std::string> KiteMacros::jsonifyDictionary(const std::optional<platform::Dictionary>& dictionary) {
  if (!dictionary) return std::nullopt;
  return jsonify(platform::Value(*dictionary));
}

std::optional<std::string> KiteMacros::jsonifyArray(const std::optional<platform::Array>& array) {
  if (!array) return std::nullopt;
  return jsonify(platform::Value(*array));
}

std::optional<platform::Dictionary> KiteMacros::readJsonIntoDictionary(const std::optional<std::string>& text) {
  auto v = read(text);
  if (!v || !v->isDictionary()) return std::nullopt;
  return v->dictionary();
}

std::optional<platform::Array> KiteMacros::readJsonIntoArray(const std::optional<std::string>& text) {
  auto v = read(text);
  if (!v || !v->isArray()) return std::nullopt;
  return v->array();
}
