#include "ads/kite/request/KiteLocation.h"

#include <cmath>
#include <cstdint>
#include <cstdio>

#include "ads/kite/core/KiteSettings.h"
#include "ads/kite/core/KiteStringEncoding.h"
#include "platform/crypto/crypto.h"
#include "platform/foundation/settings.h"
#include "platform/foundation/strings.h"
#include "platform/runloop/clock.h"

namespace {

constexpr double kLocationEpsilon = 1.1920928955078125e-7;

// Truncated towards zero and saturated to a signed 32-bit integer.
long saturate32(double v) {
  if (std::isnan(v)) return 0;
  if (v >= 2147483647.0) return 2147483647L;
  if (v <= -2147483648.0) return -2147483647L - 1;
  return static_cast<long>(std::trunc(v));
}

std::optional<platform::Data> locationKey() {
  const std::string hex = platform::Settings::shared().get(kKiteLocationKeySetting, kite::kDefaultLocationKeyHex);
  auto key = KiteStringEncoding::hexStringEncoding()->decode(platform::toLowerAscii(hex));
  if (!key || key->size() != 16) return std::nullopt;
  return key;
}

}  // namespace

KiteLocation::KiteLocation() : timestamp_(platform::Clock::shared().wallSeconds()) {}

std::optional<KiteLocation> KiteLocation::initWithLatitudeLongitudeAccuracy(float latitude, float longitude,
                                                                            float accuracy) {
  KiteLocation l;
  l.latitude_ = latitude;
  l.longitude_ = longitude;
  l.accuracy_ = accuracy;
  if (!l.isPreciseLocation()) return std::nullopt;
  return l;
}

std::optional<KiteLocation> KiteLocation::initWithDescription(const std::string& text) {
  if (text.empty()) return std::nullopt;
  KiteLocation l;
  l.description_ = text;
  return l;
}

bool KiteLocation::isPreciseLocation() const {
  const double lat = std::fabs(latitude_), lon = std::fabs(longitude_);
  return lat <= 90 && lon <= 180 && lat > kLocationEpsilon && lon > kLocationEpsilon;
}

std::string KiteLocation::description() const {
  if (description_) return *description_;
  if (!isPreciseLocation()) return "";
  char buf[64];
  std::snprintf(buf, sizeof buf, "%f,%f", static_cast<double>(latitude_), static_cast<double>(longitude_));
  return buf;
}

bool KiteLocation::isEqual(const KiteLocation& other) const {
  if (isPreciseLocation() != other.isPreciseLocation()) return false;
  if (!isPreciseLocation()) return description() == other.description();
  auto near = [](float a, float b) { return std::fabs(static_cast<double>(a) - b) <= kLocationEpsilon; };
  return near(latitude_, other.latitude_) && near(longitude_, other.longitude_) && near(accuracy_, other.accuracy_);
}

std::optional<std::string> KiteLocation::oolongRepresentation() const {
  const double t = timestamp_;
  const std::string head = "role: 6 producer: 24 historical_role: 1 historical_producer: 12 timestamp: ";
  auto websafe = KiteStringEncoding::rfc4648Base64WebsafeStringEncoding();
  websafe->setDoPad(false);
  if (!isPreciseLocation()) {
    std::string place = description();
    for (char& c : place)
      if (c == '"') c = '\'';
    return "a+" + websafe->encodeString(head + platform::format("%.0f", t * 1000000) + " loc: \"" + place + "\"");
  }
  std::string text = head + platform::format("%.0f latlng <latitude_e7: %ld longitude_e7: %ld> radius: %ld",
                                             t * 1000000, saturate32(latitude_ * 10000000.0),
                                             saturate32(longitude_ * 10000000.0), saturate32(accuracy_ * 1000.0));
  const size_t n = 16 - text.size() % 16;
  text.append(n, static_cast<char>(n));
  platform::Data iv;
  for (int i = 1; i <= 4; ++i) {
    const auto u = static_cast<uint32_t>(static_cast<int32_t>(saturate32(t * i)));
    for (int b = 0; b < 4; ++b) iv.push_back(static_cast<uint8_t>(u >> (8 * b)));
  }
  const auto key = locationKey();
  if (!key) return std::nullopt;
  const auto cipher = platform::crypto::aes128CbcEncrypt(*key, iv, platform::Data(text.begin(), text.end()),
                                                         platform::crypto::Padding::None);
  if (!cipher) return std::nullopt;
  platform::Data all = iv;
  all.insert(all.end(), cipher->begin(), cipher->end());
  return "e1+" + websafe->encode(all);
}
