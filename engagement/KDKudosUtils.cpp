/*
 * Base64 encoding with optional line breaks and strict decoding, hex digests chosen by algorithm
 * name, device identifiers, and colours read from parameter dictionaries. The advertising id and
 * MAC queries here always come back empty, so both MAC-derived helpers always return nothing.
 */
#include "engagement/KDKudosUtils.h"

#include <cstdlib>

#include "platform/crypto/crypto.h"
#include "platform/foundation/strings.h"

std::string KDKudosUtils::base64Encoding(const platform::Data& data) {
  return base64EncodingWithDataWithLineLength(data, 0);
}

// A newline follows each whole 4-character group once `lineLength` is reached, so lines round up
// to a multiple of 4. A `lineLength` of 10 gives 12-character lines, and output ending exactly on
// a line limit ends with a newline.
std::string KDKudosUtils::base64EncodingWithDataWithLineLength(const platform::Data& data, size_t lineLength) {
  const std::string plain = platform::base64Encode(data);
  if (lineLength == 0) return plain;
  std::string out;
  size_t line = 0;
  for (size_t i = 0; i < plain.size(); i += 4) {
    out += plain.substr(i, 4);
    line += 4;
    if (line >= lineLength) {
      out += '\n';
      line = 0;
    }
  }
  return out;
}

platform::Data KDKudosUtils::dataWithBase64EncodedString(const std::string& text) {
  // The platform's lenient reader also takes the URL-safe "-" and "_"; here they are strays.
  std::string standard;
  for (char c : text)
    if (c != '-' && c != '_') standard += c;
  return platform::base64DecodeLenient(standard);
}

// "none" returns the text unchanged. An unknown algorithm name returns an empty string, not the
// text.
std::string KDKudosUtils::hashedStringWithAlgorithm(const std::string& text, const std::string& algorithm) {
  using namespace platform::crypto;
  if (algorithm == "none") return text;
  if (algorithm == "sha1") return toHex(sha1(text), true);
  if (algorithm == "sha256") return toHex(sha256(text), true);
  if (algorithm == "sha512") return toHex(sha512(text), true);
  if (algorithm == "md5") return toHex(md5(text), true);
  return "";
}

std::string KDKudosUtils::advertisingIdentifierString() { return ""; }

std::optional<platform::Data> KDKudosUtils::macAddress() { return std::nullopt; }

std::optional<std::string> KDKudosUtils::macAddressAsString() {
  auto mac = macAddress();
  // Anything but exactly 6 bytes is refused.
  if (!mac || mac->size() != 6) return std::nullopt;
  const auto& m = *mac;
  return platform::format("%02X:%02X:%02X:%02X:%02X:%02X", m[0], m[1], m[2], m[3], m[4], m[5]);
}

std::optional<std::string> KDKudosUtils::hashedMacAddress() {
  auto mac = macAddress();
  if (!mac) return std::nullopt;
  return platform::crypto::toHex(platform::crypto::sha1(mac->data(), mac->size()));
}

namespace {

// The integer or float value of a number or of a number's text; 0 otherwise.
double numberOf(const platform::Value* v, bool integer) {
  if (!v) return 0;
  if (v->isString()) {
    const char* s = v->string().c_str();
    // Integer parsing truncates: "12.7" read as an integer gives 12.
    return integer ? static_cast<double>(std::strtol(s, nullptr, 10)) : std::strtod(s, nullptr);
  }
  if (!v->isNumber()) return 0;
  return integer ? static_cast<double>(v->asInt()) : v->asDouble();
}

}  // namespace

// Red, green and blue are read as integers from 0 to 255 and scaled to 0–1, so "r": 255 gives 1.0.
// Alpha is taken as a float as is. A missing key gives 0, so a missing "a" makes the colour fully
// transparent.
platform::ui::Color KDKudosUtils::getUIColorFromParams(const platform::Dictionary& params) {
  platform::ui::Color c;
  c.red = static_cast<float>(numberOf(params.find("r"), true) / 255.0);
  c.green = static_cast<float>(numberOf(params.find("g"), true) / 255.0);
  c.blue = static_cast<float>(numberOf(params.find("b"), true) / 255.0);
  c.alpha = static_cast<float>(numberOf(params.find("a"), false));
  return c;
}
