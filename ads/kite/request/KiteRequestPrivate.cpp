/*
 * Holds the values behind every KiteRequest and turns them into request parameters. requestKeys
 * gathers the SDK version, network type, test flag and extras, plus gender, birthday, keywords and
 * an encrypted location when personal. parameters() adds statistics and the counter, while
 * parametersForError() uses only the non-personal keys with a statistics snapshot. Additional
 * parameters live as a KiteAdKiteExtras in the extras map.
 */
#include "ads/kite/request/KiteRequestPrivate.h"

#include <cmath>
#include <ctime>
#include <limits>

#include "ads/kite/core/KiteMacros.h"
#include "ads/kite/core/KiteSDKVersion.h"
#include "ads/kite/core/KiteSettings.h"
#include "ads/kite/core/KiteStringEncoding.h"
#include "ads/kite/net/KiteNetworkChecker.h"
#include "ads/kite/net/KiteStatistics.h"
#include "ads/kite/request/KiteAdKiteExtras.h"
#include "platform/crypto/crypto.h"
#include "platform/foundation/device.h"
#include "platform/foundation/settings.h"
#include "platform/foundation/strings.h"
#include "platform/runloop/clock.h"

namespace {

constexpr float kEpsilon = 1.1920928955078125e-7f;

// Truncated towards zero and saturated to a signed 32-bit integer.
long saturate32(double v) {
  // For example 3e9 gives 2147483647, -2.7 gives -2 and NaN gives 0.
  if (std::isnan(v)) return 0;
  if (v >= 2147483647.0) return 2147483647L;
  if (v <= -2147483648.0) return -2147483647L - 1;
  return static_cast<long>(std::trunc(v));
}

std::optional<platform::Data> locationKey() {
  const std::string hex = platform::Settings::shared().get(kKiteLocationKeySetting, kite::kDefaultLocationKeyHex);
  auto enc = KiteStringEncoding::hexStringEncoding();
  auto key = enc->decode(platform::toLowerAscii(hex));
  // A setting that does not decode as hex to exactly 16 bytes yields no key, and the encoded
  // location is then left out.
  if (!key || key->size() != 16) return std::nullopt;
  return key;
}

}  // namespace

std::shared_ptr<KiteRequest> KiteRequest::request() { return std::make_shared<KiteRequestPrivate>(); }

std::string KiteRequest::sdkVersion() { return kite::sdkVersion(); }

KiteRequestPrivate::KiteRequestPrivate()
    : networkExtrasMap_(std::make_shared<std::map<std::string, std::shared_ptr<KiteAdNetworkExtras>>>()) {}

// The extras map and keyword list pointers are copied, so the copy shares them with the original.
// The setAdditionalParameters call below therefore registers its new extras object where both
// requests see it.
KiteRequestPrivate::KiteRequestPrivate(const KiteRequestPrivate& other) : KiteRequestPrivate() {
  testing_ = other.testing_;
  networkExtrasMap_ = other.networkExtrasMap_;
  mediationExtras_ = other.mediationExtras_;
  setAdditionalParameters(other.additionalParameters());
  gender_ = other.gender_;
  birthday_ = other.birthday_;
  location_ = other.location_;
  keywords_ = other.keywords_;
}

std::shared_ptr<KiteRequest> KiteRequestPrivate::copy() const { return std::make_shared<KiteRequestPrivate>(*this); }

void KiteRequestPrivate::setBirthdayWithMonthDayYear(int month, int day, int year) {
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = 12;
  // Sets noon UTC of the given date. timegm normalises out-of-range fields, so month 13 becomes
  // January of the next year.
  birthday_ = platform::Date{static_cast<double>(timegm(&t))};
}

void KiteRequestPrivate::addKeyword(const std::string& word) {
  if (word.empty()) return;
  // The list exists only after the first nonempty word, so keywords() stays null until then;
  // duplicates are kept.
  if (!keywords_) keywords_ = std::make_shared<std::vector<std::string>>();
  keywords_->push_back(word);
}

void KiteRequestPrivate::setLocationWithLatitudeLongitudeAccuracy(float latitude, float longitude, float accuracy) {
  // Imprecise coordinates, or an empty text below, clear any earlier location.
  location_ = KiteLocation::initWithLatitudeLongitudeAccuracy(latitude, longitude, accuracy);
}

void KiteRequestPrivate::setLocationWithDescription(const std::string& text) {
  location_ = KiteLocation::initWithDescription(text);
}

std::optional<platform::Dictionary> KiteRequestPrivate::additionalParameters() const {
  // DFPExtras is read first; an extras object without parameters is skipped, letting the next name
  // answer.
  for (const char* name : {"DFPExtras", "KiteAdKiteExtras"})
    if (auto e = std::dynamic_pointer_cast<KiteAdKiteExtras>(adNetworkExtrasFor(name)))
      if (e->additionalParameters()) return e->additionalParameters();
  return std::nullopt;
}

void KiteRequestPrivate::setAdditionalParameters(std::optional<platform::Dictionary> p) {
  // Always registers a new KiteAdKiteExtras, even for none, replacing the earlier one; a DFPExtras
  // entry with parameters still wins on reading.
  auto extras = std::make_shared<KiteAdKiteExtras>();
  extras->setAdditionalParameters(std::move(p));
  registerAdNetworkExtras(extras);
}

void KiteRequestPrivate::registerAdNetworkExtras(std::shared_ptr<KiteAdNetworkExtras> extras) {
  if (!extras) {
    KiteMacros::pubLog("Must specify extras for registerAdNetworkExtras:.");
    return;
  }
  (*networkExtrasMap_)[extras->className()] = std::move(extras);
}

std::shared_ptr<KiteAdNetworkExtras> KiteRequestPrivate::adNetworkExtrasFor(const std::string& className) const {
  auto it = networkExtrasMap_->find(className);
  return it == networkExtrasMap_->end() ? nullptr : it->second;
}

void KiteRequestPrivate::removeAdNetworkExtrasFor(const std::string& className) {
  networkExtrasMap_->erase(className);
}

std::optional<std::string> KiteRequestPrivate::genderString() const {
  // Only 1 and 2 are sent; any other value leaves cust_gender out.
  if (gender_ == 1) return "1";
  if (gender_ == 2) return "2";
  return std::nullopt;
}

std::optional<std::string> KiteRequestPrivate::birthdayString() const {
  if (!birthday_) return std::nullopt;
  // Floored so a fractional time belongs to its earlier second, then printed as the UTC date with
  // a four-digit year and a two-digit month and day.
  const std::time_t t = static_cast<std::time_t>(std::floor(birthday_->secondsSince1970));
  std::tm tm{};
  gmtime_r(&t, &tm);
  return platform::format("%04d%02d%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
}

std::optional<std::string> kiteOolongRepresentation(const KiteLocation& location, double timestamp) {
  const std::string head = "role: 6 producer: 24 historical_role: 1 historical_producer: 12 timestamp: ";
  auto websafe = KiteStringEncoding::rfc4648Base64WebsafeStringEncoding();
  websafe->setDoPad(false);
  // Without precise coordinates the place text goes unencrypted. Its double quotes are turned into
  // single ones so they cannot end the quoted loc field.
  if (!location.isPreciseLocation()) {
    std::string place = location.description();
    for (char& c : place)
      if (c == '"') c = '\'';
    return "a+" + websafe->encodeString(head + platform::format("%.0f", timestamp * 1000000) + " loc: \"" + place +
                                        "\"");
  }
  // The timestamp goes in microseconds, the coordinates times 10^7 and the accuracy times 1000,
  // each saturated to 32 bits; latitude 45.5 gives 455000000.
  std::string text = head + platform::format("%.0f latlng <latitude_e7: %ld longitude_e7: %ld> radius: %ld",
                                             timestamp * 1000000, saturate32(location.latitude() * 10000000.0),
                                             saturate32(location.longitude() * 10000000.0),
                                             saturate32(location.accuracy() * 1000.0));
  // Pads to a multiple of 16 with n bytes of value n, where n runs from 1 to 16, so a text already
  // a multiple gains a full block. This is why the cipher adds no padding.
  const size_t n = 16 - text.size() % 16;
  text.append(n, static_cast<char>(n));
  platform::Data iv;
  // The IV is the timestamp times 1 to 4, each truncated to 32 bits and stored little-endian, so
  // 1000.9 gives 1000, 2001, 3002 and 4003.
  for (int i = 1; i <= 4; ++i) {
    const auto v = static_cast<int32_t>(saturate32(timestamp * i));
    const auto u = static_cast<uint32_t>(v);
    for (int b = 0; b < 4; ++b) iv.push_back(static_cast<uint8_t>(u >> (8 * b)));
  }
  const auto key = locationKey();
  // Without a key or a successful encryption nothing is returned, and uule is left out.
  if (!key) return std::nullopt;
  const auto cipher =
      platform::crypto::aes128CbcEncrypt(*key, iv, platform::Data(text.begin(), text.end()), platform::crypto::Padding::None);
  if (!cipher) return std::nullopt;
  // The output is the IV followed by the ciphertext, in websafe base64 without padding.
  platform::Data all = iv;
  all.insert(all.end(), cipher->begin(), cipher->end());
  return "e1+" + websafe->encode(all);
}

platform::Dictionary KiteRequestPrivate::requestKeys(bool personal) const {
  platform::Dictionary p;
  p.set("js", platform::Value(KiteRequest::sdkVersion()));
  if (auto net = KiteNetworkChecker::sharedChecker().networkTypeString()) p.set("net", platform::Value(*net));
  if (testing_) p.set("adtest", platform::Value("on"));
  if (auto extras = additionalParameters()) p.set("extras", platform::Value(*extras));
  if (mediationExtras_) p.set("mediation_extras", platform::Value(*mediationExtras_));
  if (personal) {
    if (auto g = genderString()) p.set("cust_gender", platform::Value(*g));
    if (auto b = birthdayString()) p.set("cust_age", platform::Value(*b));
    if (keywords_) {
      platform::Array kw;
      for (const auto& k : *keywords_) kw.push_back(platform::Value(k));
      p.set("kw", platform::Value(std::move(kw)));
    }
    if (location_) {
      // The clock is read on each call, so the encoded location changes between calls.
      const double now = platform::Clock::shared().wallSeconds();
      if (auto uule = kiteOolongRepresentation(*location_, now)) p.set("uule", platform::Value(*uule));
    }
  }
  return p;
}

platform::Dictionary KiteRequestPrivate::parameters() const {
  platform::Dictionary p = requestKeys(true);
  for (const auto& [k, v] : KiteStatistics::sharedStatistics().parameters()) p.set(k, v);
  p.set("preqs", platform::Value(counter_));
  return p;
}

platform::Dictionary KiteRequestPrivate::parametersForError() const {
  platform::Dictionary p = requestKeys(false);
  for (const auto& [k, v] : KiteStatistics::sharedStatistics().parametersSnapshot()) p.set(k, v);
  p.set("preqs", platform::Value(counter_));
  return p;
}

bool KiteRequestPrivate::deviceAtLeastMinimumOSMajorVersionMinorVersion(int major, int minor) {
  const std::string v = platform::Device::shared().systemVersion();
  int ma = 0, mi = 0;
  // Missing parts read as 0, so "17" is 17.0; 16.4 meets (16, 0) while 15.9 does not.
  std::sscanf(v.c_str(), "%d.%d", &ma, &mi);
  return ma > major || (ma == major && mi >= minor);
}
