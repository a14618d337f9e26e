/*
 * Builds a mediation configuration from a parsed response dictionary. The factory parses into a
 * new config and returns null on failure. Parsing reads the ad type first, then the optional
 * settings (whose numbers may arrive as numbers or numeric strings), then qdata, and last the
 * ordered network list, where one bad entry can abort the whole config. Settings that are missing
 * or malformed keep the defaults set in the class.
 */
#include "ads/kite/mediation/KiteMConfig.h"

#include <cctype>
#include <climits>
#include <cmath>

#include "ads/kite/core/KiteMacros.h"
#include "ads/kite/core/kite_value_text.h"
#include "ads/kite/request/KiteRequestError.h"

namespace {

// A missing key and a non-array value both give an empty optional, so callers keep their previous
// value.
std::optional<platform::Array> arrayAt(const platform::Dictionary& d, std::string_view key) {
  const platform::Value& v = d.get(key);
  if (!v.isArray()) return std::nullopt;
  return v.array();
}

// Saturates instead of overflowing: NaN gives 0, 3e10 gives INT_MAX and -3e10 gives INT_MIN.
int clampToInt(double v) {
  if (std::isnan(v)) return 0;
  if (v >= static_cast<double>(INT_MAX)) return INT_MAX;
  if (v <= static_cast<double>(INT_MIN)) return INT_MIN;
  return static_cast<int>(v);
}

}  // namespace

std::shared_ptr<KiteMConfig> KiteMConfig::initWithAppKeyConfigDictErrorReturn(
    const std::string& appKey, const std::optional<platform::Dictionary>& configDict, platform::Error* error) {
  auto config = std::make_shared<KiteMConfig>(appKey);
  platform::Error e;
  // A missing dictionary is parsed as an empty one, which fails because it has no ad_networks.
  if (!config->parseConfigErrorReturn(configDict.value_or(platform::Dictionary{}), &e)) {
    if (error) *error = e;
    return nullptr;
  }
  return config;
}

KiteAdType KiteMConfig::peekAdTypeFromConfig(const platform::Dictionary& config) {
  const platform::Value& v = config.get("ad_type");
  return adTypeFromString(v.isString() ? std::optional<std::string>(v.string()) : std::nullopt);
}

KiteAdType KiteMConfig::adTypeFromString(const std::optional<std::string>& text) {
  // Matching is exact and case-sensitive. Any other text, such as "MREC", or no text at all gives
  // a banner of invalid size.
  if (text) {
    if (*text == "banner") return KiteAdType::bannerAdTypeForSize(kKiteAdSizeBanner);
    if (*text == "mrec") return KiteAdType::bannerAdTypeForSize(kKiteAdSizeMediumRectangle);
    if (*text == "fullbanner") return KiteAdType::bannerAdTypeForSize(kKiteAdSizeFullBanner);
    if (*text == "leaderboard") return KiteAdType::bannerAdTypeForSize(kKiteAdSizeLeaderboard);
    if (*text == "skyscraper") return KiteAdType::bannerAdTypeForSize(kKiteAdSizeSkyscraper);
    if (*text == "interstitial") return KiteAdType::interstitialAdType();
  }
  return KiteAdType::bannerAdTypeForSize(kKiteAdSizeInvalid);
}

bool KiteMConfig::intValNumberOrString(int* out, const platform::Value& object) {
  if (object.isNumber()) {
    *out = clampToInt(object.asDouble());
    return true;
  }
  if (!object.isString()) return false;
  // Leading blanks, a sign and digits; no digits reads as 0.
  const std::string& s = object.string();
  size_t i = 0;
  while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  long long value = 0;
  for (; i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])); ++i) {
    value = value * 10 + (s[i] - '0');
    // Capping at INT_MAX+1 keeps the long long from overflowing and lets "-2147483648" reach
    // INT_MIN exactly. For example, "99999999999" is capped and then clamped to INT_MAX, and "
    // -12ab" gives -12.
    if (value > static_cast<long long>(INT_MAX) + 1) value = static_cast<long long>(INT_MAX) + 1;
  }
  *out = clampToInt(static_cast<double>(negative ? -value : value));
  return true;
}

bool KiteMConfig::parseSettingsConfigError(const platform::Dictionary& settings) {
  int n = 0;
  // Values of 30000 or more become 0, so 45000 gives 0 while 20000 stays 20000. A non-numeric
  // string also reads as 0.
  if (intValNumberOrString(&n, settings.get("refresh"))) refreshInterval_ = n >= 30000 ? 0 : n;
  // Converts milliseconds to seconds, so 2500 gives 2.5.
  if (intValNumberOrString(&n, settings.get("ad_network_timeout_millis"))) adNetworkTimeout_ = n / 1000.0;
  // Values outside 0..8 are ignored, and the previous type (8 by default) stays.
  if (intValNumberOrString(&n, settings.get("ad_transition_anim")) && n >= 0 && n <= 8) bannerAnimationType_ = n;
  if (auto a = arrayAt(settings, "imp_urls")) impressionUrls_ = std::move(a);
  if (auto a = arrayAt(settings, "click_urls")) clickUrls_ = std::move(a);
  if (auto a = arrayAt(settings, "nofill_urls")) noFillUrls_ = std::move(a);
  return true;
}

bool KiteMConfig::parseConfigErrorReturn(const platform::Dictionary& config, platform::Error* error) {
  adType_ = peekAdTypeFromConfig(config);
  const platform::Value& settings = config.get("settings");
  if (settings.isDictionary()) parseSettingsConfigError(settings.dictionary());
  if (const platform::Value* q = config.find("qdata")) qdata_ = kite::plainText(*q);

  const platform::Value& networks = config.get("ad_networks");
  if (!networks.isArray()) {
    *error = KiteRequestError::errorWithCode(kKiteErrorMediationDataError);
    return false;
  }
  for (const auto& entry : networks.array()) {
    if (!entry.isDictionary()) continue;
    platform::Error entryError;
    // -1 marks no error: if the network parser leaves it unchanged, the entry succeeded.
    entryError.code = -1;
    auto network = KiteMAdNetworkConfig::initWithDictionaryError(entry.dictionary(), &entryError);
    if (network) adNetworkConfigs_.push_back(network);
    if (entryError.code == -1) continue;
    if (entryError.code == kKiteErrorMediationAdapterError) {
      KiteMacros::pubLog(entryError.localizedDescription());
      continue;
    }
    *error = entryError;
    return false;
  }
  return true;
}

std::string KiteMConfig::description() const {
  std::string out = "KiteMConfig:\nqdata:" + qdata_.value_or("(null)") + " adTypeString:" + adType_.description() +
                    " refresh:" + std::to_string(refreshInterval_) +
                    " transition:" + std::to_string(bannerAnimationType_) + " ad_networks:(";
  for (size_t i = 0; i < adNetworkConfigs_.size(); ++i) out += (i ? ", " : "") + adNetworkConfigs_[i]->description();
  return out + ")";
}
