/*
 * Holds the adapter registry, the readers that turn loosely typed JSON values into numbers and
 * colours, and the parsing of one application's mediation configuration.
 * AdRotorConfig::parseConfigError deserializes the server's data and sends an array to the legacy
 * parser and a dictionary to the new one. Both parsers read display settings through
 * parseExtraConfigError and turn each ration into an AdRotorAdNetworkConfig, which needs the
 * registry to hold an adapter class for its network type. A ration that fails is logged and
 * skipped rather than failing the whole configuration. Only a successful parse sets hasConfig_ and
 * tells the delegates, and after that the object refuses further data.
 */
#include "ads/rotor/AdRotorConfig.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>

#include "ads/rotor/AdRotorError.h"
#include "ads/rotor/rjson/RJSONDataSerializer.h"
#include "ads/rotor/rjson/RJSONDeserializer.h"
#include "ads/rotor/rotor_limits.h"
#include "platform/foundation/settings.h"
#include "platform/foundation/strings.h"
#include "platform/net/url.h"

using platform::Dictionary;
using platform::Value;

// ---------------------------------------------------------------------------
// Registry

AdRotorAdNetworkRegistry& AdRotorAdNetworkRegistry::sharedRegistry() {
  // The registry is built once, on first use, with the built-in adapters already in it, and is
  // never freed.
  static AdRotorAdNetworkRegistry* registry = [] {
    auto* r = new AdRotorAdNetworkRegistry();
    AdRotorRegisterBuiltInAdapters(*r);
    return r;
  }();
  return *registry;
}

void AdRotorAdNetworkRegistry::registerClass(AdRotorAdapterClass adapterClass) {
  const int type = adapterClass.networkType;
  adapterDict_[type] = std::make_unique<AdRotorClassWrapper>(std::move(adapterClass));
}

void AdRotorAdNetworkRegistry::unregisterNetworkType(int networkType) { adapterDict_.erase(networkType); }

const AdRotorClassWrapper* AdRotorAdNetworkRegistry::adapterClassFor(int networkType) const {
  auto it = adapterDict_.find(networkType);
  // Null when no class serves the type; the ration parser treats that as an unsupported network.
  return it == adapterDict_.end() ? nullptr : it->second.get();
}

// ---------------------------------------------------------------------------
// Value readers

namespace {

// The leading decimal number of a string, as the platform's string-to-number
// reads do: blanks, a sign, digits, a fraction and an exponent; 0 when none.
double leadingDouble(const std::string& s) {
  // Examples: " 12.5e3px" gives 12500, "-.5" gives -0.5, and "abc" gives 0.
  size_t i = 0;
  while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
  const size_t start = i;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  size_t digits = 0;
  while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i, ++digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i, ++digits;
  }
  // A lone sign or point, such as "-" or ".", yields 0 here and never reaches strtod.
  if (digits == 0) return 0;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    size_t j = i + 1;
    if (j < s.size() && (s[j] == '+' || s[j] == '-')) ++j;
    // An 'e' with no digit after it is left out of the span, so "3e" and "3e+" both read as 3.
    if (j < s.size() && std::isdigit(static_cast<unsigned char>(s[j]))) {
      while (j < s.size() && std::isdigit(static_cast<unsigned char>(s[j]))) ++j;
      i = j;
    }
  }
  // strtod sees only the span found above, so trailing text never changes the value.
  return std::strtod(s.substr(start, i - start).c_str(), nullptr);
}

long clampToLong(double v) {
  // NaN maps to 0 and values past the long range saturate at its ends; inside the range the cast
  // cuts toward zero, so 2.9 gives 2 and -2.9 gives -2.
  if (std::isnan(v)) return 0;
  if (v >= static_cast<double>(LONG_MAX)) return LONG_MAX;
  if (v <= static_cast<double>(LONG_MIN)) return LONG_MIN;
  return static_cast<long>(v);
}

// Within the range of a long (a double past it has no integer value here).
bool fitsLong(double v) { return v > -9223372036854775808.0 && v < 9223372036854775808.0; }

// Saturates at the int range, so 3000000000 becomes INT_MAX instead of wrapping.
int clampToInt(long v) { return static_cast<int>(std::clamp<long>(v, INT_MIN, INT_MAX)); }

// Strings go through leadingDouble, so "abc" is accepted as 0. Infinite or NaN results are
// refused, including those from strings such as "1e999".
std::optional<double> numberOf(const Value* obj) {
  if (!obj) return std::nullopt;
  double v;
  if (obj->isNumber()) {
    v = obj->asDouble();
  } else if (obj->isString()) {
    v = leadingDouble(obj->string());
  } else {
    return std::nullopt;
  }
  if (!std::isfinite(v)) return std::nullopt;
  return v;
}

}  // namespace

bool AdRotorReadInteger(const Value* obj, long& out) {
  if (obj && obj->isInteger()) {
    out = static_cast<long>(obj->asInt());
    return true;
  }
  if (obj && obj->isString()) {
    // Whole digits only, so long runs are seen instead of losing precision.
    const std::string& s = obj->string();
    size_t i = 0;
    while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
    errno = 0;
    char* end = nullptr;
    // strtol accepts a sign and stops at the first non-digit, so " 42abc" gives 42, "-7" gives -7
    // and "2.9" gives 2.
    long v = std::strtol(s.c_str() + i, &end, 10);
    // A run of digits past what a long holds is no integer a server meant.
    if (errno == ERANGE) return false;
    // A string with no leading digits, such as "abc", still succeeds, as 0.
    out = (end == s.c_str() + i) ? 0 : v;
    return true;
  }
  auto v = numberOf(obj);
  // Non-integer numbers such as 2.9 arrive here; a value at or beyond ±2^63 returns false instead
  // of being clamped.
  if (!v || !fitsLong(*v)) return false;
  out = clampToLong(*v);
  return true;
}

bool AdRotorReadDouble(const Value* obj, double& out) {
  auto v = numberOf(obj);
  if (!v) return false;
  out = *v;
  return true;
}

bool AdRotorReadFloat(const Value* obj, float& out) {
  auto v = numberOf(obj);
  if (!v) return false;
  out = static_cast<float>(*v);
  return true;
}

std::optional<platform::ui::Color> AdRotorColorWithDict(const Value& dict) {
  if (!dict.isDictionary()) return std::nullopt;
  const Dictionary& d = dict.dictionary();
  long r, g, b;
  // A component such as 510 is divided by 255 with no clamping and becomes 2.0. If any of the
  // three is missing or unreadable, there is no colour.
  if (!AdRotorReadInteger(d.find("red"), r) || !AdRotorReadInteger(d.find("green"), g) ||
      !AdRotorReadInteger(d.find("blue"), b))
    return std::nullopt;
  float alpha = 1.0f;
  // The result is ignored: on failure AdRotorReadFloat leaves alpha untouched, so it stays 1.
  AdRotorReadFloat(d.find("alpha"), alpha);
  return platform::ui::Color{static_cast<float>(r / 255.0f), static_cast<float>(g / 255.0f),
                             static_cast<float>(b / 255.0f), alpha};
}

// ---------------------------------------------------------------------------
// URLs and settings

std::string AdRotorDefaultConfigServer() {
  // The production host is given by the setting; this default never resolves.
  return platform::Settings::shared().get(kAdRotorConfigServerSetting, "http://config.adrotor.example");
}

std::string AdRotorDefaultMetricsServer() {
  return platform::Settings::shared().get(kAdRotorMetricsServerSetting, "http://metrics.adrotor.example");
}

std::string AdRotorURLWithQuery(const std::string& base, const std::string& query) {
  // Nothing is put between the base and `query`, so callers pass a query that already begins with
  // "?", as the constructor does.
  return platform::net::urlWithoutQuery(base) + query;
}

std::string AdRotorHostOfURL(const std::string& url) {
  const auto parts = platform::net::parseURL(url);
  // A URL that does not parse yields an empty host.
  return parts ? parts->hostName() : std::string();
}

// ---------------------------------------------------------------------------
// Rations

namespace {

// Stores the error, or logs it at the warning level when the caller takes none.
bool refuse(platform::Error* error, const std::string& text) {
  if (error) {
    *error = AdRotorError::errorWithCodeDescription(AdRotorConfigBadContent, text);
  } else {
    AdRotorLogWarn("%s", text.c_str());
  }
  // Always false, so a caller can write `return refuse(...)`.
  return false;
}

}  // namespace

std::shared_ptr<AdRotorAdNetworkConfig> AdRotorAdNetworkConfig::initWithDictionaryAdNetworkRegistryError(
    const Dictionary& dict, const AdRotorAdNetworkRegistry& registry, platform::Error* error) {
  const Value* type = dict.find("type");
  const Value* nid = dict.find("nid");
  const Value* nname = dict.find("nname");
  const Value* weight = dict.find("weight");
  const Value* priority = dict.find("priority");
  // "weight" is not required; a ration without a readable weight keeps a weight of 0.
  if (!type || !nid || !nname || !priority) {
    refuse(error, "Ad network config has no network type, network id, network name, or priority");
    return nullptr;
  }
  auto cfg = std::make_shared<AdRotorAdNetworkConfig>();
  long v = 0;
  // A type that cannot be read leaves 0, which the validity check below rejects.
  if (AdRotorReadInteger(type, v)) cfg->networkType_ = clampToInt(v);
  // nid and nname must be JSON strings; a number such as 5 makes the ration invalid, unlike type
  // and priority, which may also be numbers or numeric strings.
  const bool hasNid = nid->isString();
  const bool hasName = nname->isString();
  if (hasNid) cfg->nid_ = nid->string();
  if (hasName) cfg->networkName_ = nname->string();
  double w = 0;
  if (AdRotorReadDouble(weight, w)) cfg->trafficPercentage_ = w;
  v = 0;
  if (AdRotorReadInteger(priority, v)) cfg->priority_ = clampToInt(v);
  // A priority of 0 is invalid, whether the server wrote 0 or sent something unreadable.
  if (cfg->networkType_ == 0 || !hasNid || !hasName || cfg->priority_ == 0) {
    refuse(error, "Ad network config has invalid network type, network id, network name or priority");
    return nullptr;
  }
  if (const Value* key = dict.find("key")) {
    // A dictionary key is kept whole and a plain string becomes {"pubid": key}. Any other kind
    // leaves the credentials empty, so pubId() yields nothing.
    if (key->isDictionary()) {
      cfg->credentials_ = key->dictionary();
    } else if (key->isString()) {
      cfg->credentials_ = Dictionary{{"pubid", *key}};
    }
  }
  const AdRotorClassWrapper* wrapper = registry.adapterClassFor(cfg->networkType_);
  if (!wrapper) {
    refuse(error, platform::format("Ad network type %d not supported, no adapter found", cfg->networkType_));
    return nullptr;
  }
  // The adapter class is copied into the ration, so a later change to the registry does not alter
  // rations already parsed.
  cfg->adapterClass_ = wrapper->theClass();
  return cfg;
}

std::optional<std::string> AdRotorAdNetworkConfig::pubId() const {
  if (!credentials_) return std::nullopt;
  return credentials_->get("pubid").stringOr();
}

namespace {

// A value as the log shows it: strings as they are, anything else as its
// JSON text (a configuration holds nothing else).
std::string describeValue(const Value& v) {
  if (v.isString()) return v.string();
  try {
    return RJSONSerializer::serializer().serializeObject(v);
  } catch (const platform::Exception&) {
    return "(unprintable)";
  }
}

std::string describeColor(const std::optional<platform::ui::Color>& c) {
  if (!c) return "(null)";
  return platform::format("RGBA %g %g %g %g", c->red, c->green, c->blue, c->alpha);
}

}  // namespace

std::string AdRotorAdNetworkConfig::description() const {
  std::string creds;
  // When the credentials hold a "pubid", only that is shown. Otherwise every entry is listed as
  // key:value with a trailing space, for example "{a:1 b:x }".
  if (auto p = pubId()) {
    creds = *p;
  } else {
    creds = "{";
    if (credentials_) {
      for (const auto& [k, val] : *credentials_) creds += k + ":" + describeValue(val) + " ";
    }
    creds += "}";
  }
  return platform::format("name:%s type:%d nid:%s weight:%lf priority:%d creds:%s", networkName_.c_str(),
                          networkType_, nid_.c_str(), trafficPercentage_, priority_, creds.c_str());
}

// ---------------------------------------------------------------------------
// Configuration

AdRotorConfig::AdRotorConfig(const std::string& appKey, AdRotorConfigDelegate* delegate)
    : appKey_(appKey), adNetworkRegistry_(&AdRotorAdNetworkRegistry::sharedRegistry()) {
  // The delegate is added before it is asked for a URL. With no delegate, or an empty answer, the
  // default server plus "/getInfo.php" is the base.
  if (delegate) addDelegate(delegate);
  std::string base = AdRotorDefaultConfigServer() + "/getInfo.php";
  if (delegate) {
    // A delegate's URL replaces the whole base, path included.
    if (auto url = delegate->adRotorConfigURL(); url && !url->empty()) base = *url;
  }
  configURL_ = AdRotorURLWithQuery(
      base, platform::format("?appid=%s&appver=%d&client=1",
                             platform::percentEncode(appKey_, platform::kUrlUnreserved).c_str(), kAdRotorAppVersion));
}

bool AdRotorConfig::addDelegate(AdRotorConfigDelegate* delegate) {
  // Null and duplicate delegates are refused, so each delegate is told at most once per
  // notification.
  if (!delegate || hasDelegate(delegate)) return false;
  delegates_.push_back(delegate);
  return true;
}

bool AdRotorConfig::removeDelegate(AdRotorConfigDelegate* delegate) {
  auto it = std::find(delegates_.begin(), delegates_.end(), delegate);
  if (it == delegates_.end()) return false;
  delegates_.erase(it);
  return true;
}

bool AdRotorConfig::hasDelegate(AdRotorConfigDelegate* delegate) const {
  return std::find(delegates_.begin(), delegates_.end(), delegate) != delegates_.end();
}

void AdRotorConfig::notifyDelegates(const std::function<void(AdRotorConfigDelegate*)>& call) {
  // A delegate may leave (or go away) while another is told.
  const auto snapshot = delegates_;
  for (AdRotorConfigDelegate* d : snapshot) {
    // Skips a delegate that an earlier callback in the same round removed; a delegate added during
    // the round is not told until the next notification.
    if (hasDelegate(d)) call(d);
  }
}

void AdRotorConfig::notifyDelegatesOfFailure(const platform::Error& error) {
  notifyDelegates([&](AdRotorConfigDelegate* d) { d->adRotorConfigDidFailError(this, error); });
}

bool AdRotorConfig::parseConfigError(const platform::Data& data, platform::Error* error) {
  // Only success sets hasConfig_, so after a failure this may be called again with new data.
  if (hasConfig_) {
    if (error) *error = AdRotorError::errorWithCodeDescription(AdRotorConfigBadContent, "Already has config, will not parse");
    return false;
  }
  platform::Error jsonError;
  auto parsed = RJSONDeserializer::deserializer().deserialize(data, &jsonError);
  if (!parsed) {
    if (jsonError.domain.empty()) {
      // Text that holds no JSON value at all.
      jsonError = platform::Error{kRJSONDeserializerErrorDomain, kRJSONDeserializerErrorEmpty, Value()};
    }
    if (error) {
      *error = AdRotorError::errorWithCodeDescriptionUnderlyingError(
          AdRotorConfigDataError, "Error parsing config JSON from server", jsonError);
    }
    return false;
  }
  bool ok;
  if (parsed->isArray()) {
    // legacy_ is set before the legacy parse runs, so it stays true even if that parse fails.
    legacy_ = true;
    ok = parseLegacyConfigError(parsed->array(), error);
  } else if (parsed->isDictionary()) {
    ok = parseNewConfigError(parsed->dictionary(), error);
  } else {
    if (error) {
      *error = AdRotorError::errorWithCodeDescription(AdRotorConfigBadContent,
                                                      "Expected top-level dictionary in config data");
    }
    return false;
  }
  if (!ok) return false;
  // Set before the delegates are told, so a delegate reading hasConfig() sees true.
  hasConfig_ = true;
  notifyDelegates([&](AdRotorConfigDelegate* d) { d->adRotorConfigDidReceiveConfig(this); });
  return true;
}

bool AdRotorConfig::parseExtraConfigError(const Dictionary& extra, platform::Error* /*error*/) {
  // A colour dictionary that lacks a component empties the colour and replaces the default; a
  // value that is not a dictionary keeps the default.
  if (const Value* c = extra.find("background_color_rgb"); c && c->isDictionary()) {
    backgroundColor_ = AdRotorColorWithDict(*c);
  }
  if (const Value* c = extra.find("text_color_rgb"); c && c->isDictionary()) {
    textColor_ = AdRotorColorWithDict(*c);
  }
  // The second key of a pair counts only when the first is absent.
  auto firstOf = [&](const char* a, const char* b) {
    const Value* v = extra.find(a);
    return v ? v : extra.find(b);
  };
  long v = 0;
  // When the first key of a pair is present but unreadable, the second is not consulted. A value
  // of 30000 or more is stored as 0, while 45 stays 45.
  if (AdRotorReadInteger(firstOf("refresh_interval", "cycle_time"), v)) {
    refreshInterval_ = v >= 30000 ? 0.0 : static_cast<double>(v);
  }
  if (AdRotorReadInteger(extra.find("location_on"), v)) {
    locationOn_ = v != 0;
    // Even when the server asks for location, the location-services setting, true when unset, can
    // force it off.
    if (locationOn_ && !platform::Settings::shared().getBool(kAdRotorLocationServicesSetting, true)) {
      locationOn_ = false;
      AdRotorLogDebug("User disabled location services, set locationOn to NO");
    }
  }
  // Only 0 through 8 are taken; any other number leaves the previous value, 8 by default.
  if (AdRotorReadInteger(firstOf("transition", "banner_animation_type"), v) && v >= 0 && v <= 8) {
    bannerAnimationType_ = static_cast<int>(v);
  }
  // Neither value is range-checked beyond being clamped to int.
  if (AdRotorReadInteger(extra.find("fullscreen_wait_interval"), v)) fullscreenWaitInterval_ = clampToInt(v);
  if (AdRotorReadInteger(extra.find("fullscreen_max_ads"), v)) fullscreenMaxAds_ = clampToInt(v);
  // Always succeeds: a bad value is skipped and never refused.
  return true;
}

bool AdRotorConfig::parseNewConfigError(const Dictionary& dict, platform::Error* error) {
  const Value* extra = dict.find("extra");
  // A missing or non-dictionary "extra" only logs, and every display default stays.
  if (extra && extra->isDictionary()) {
    if (!parseExtraConfigError(extra->dictionary(), error)) return false;
  } else {
    AdRotorLogWarn("No extra info dict in ad network config");
  }
  // A configuration without a ration to try cannot be used: refused, so it
  // is not kept and is asked for again (an empty list is the server's own "no ads").
  const Value* rations = dict.find("rations");
  if (!rations || !rations->isArray()) {
    AdRotorLogError("No rations array in ad network config");
    return refuse(error, "No rations array in ad network config");
  }
  if (rations->array().empty()) {
    adsAreOff_ = true;
    return true;
  }
  adsAreOff_ = false;
  double total = 0.0;
  size_t read = 0;
  for (const Value& element : rations->array()) {
    // The count includes elements skipped as non-dictionaries or invalid rations. Exactly
    // kMaxRations elements are examined, and the next one triggers the warning.
    if (read++ == rotor::limits::kMaxRations) {
      AdRotorLogWarn("Only the first %zu rations of the ad network config are tried (kMaxRations)",
                     rotor::limits::kMaxRations);
      break;
    }
    if (!element.isDictionary()) {
      AdRotorLogWarn("Element in rations array is not a dictionary %s in ad network config",
                     describeValue(element).c_str());
      continue;
    }
    platform::Error rationError;
    auto ration = AdRotorAdNetworkConfig::initWithDictionaryAdNetworkRegistryError(element.dictionary(),
                                                                                    *adNetworkRegistry_, &rationError);
    if (!ration) {
      AdRotorLogWarn("Cannot create ad network config from %s: %s", describeValue(element).c_str(),
                     rationError.userInfo["NSLocalizedDescription"].asString("").c_str());
      continue;
    }
    // Weights are summed as given and never normalized, so they need not reach 100.
    total += ration->trafficPercentage();
    adNetworkConfigs_.push_back(std::move(ration));
  }
  // When every ration was skipped, the configuration is refused as if it had no list.
  if (adNetworkConfigs_.empty()) return refuse(error, "No usable ration in ad network config");
  // A total weight of 0 marks ads off but keeps the parsed rations.
  if (total == 0.0) adsAreOff_ = true;
  return true;
}

namespace {

int legacyNetworkType(const std::string& name) {
  static const std::map<std::string, int> kTypes = {
      {"adkite", 1},       {"hopnet", 2},       {"vidnet", 3},         {"medianet", 4},        {"railnet", 5},
      {"milnet", 6},       {"lumen", 7},        {"quadnet", 8},        {"custom", 9},          {"adrotor_10", 10},
      {"clixnet", 11},     {"adrotor_12", 12},  {"adrotor_13", 13},    {"kite_publisher", 14}, {"kite_display", 15},
      {"generic", 16},     {"mobinet", 18},
  };
  auto it = kTypes.find(name);
  // Unlisted names give 0, which the caller logs and skips; types 17 and 19 have no legacy name.
  return it == kTypes.end() ? 0 : it->second;
}

}  // namespace

bool AdRotorConfig::parseLegacyConfigError(const platform::Array& array, platform::Error* error) {
  Dictionary scratch;  // network name -> its values
  for (size_t index = 0; index < array.size(); ++index) {
    const Value& element = array[index];
    // A non-dictionary element fails the whole parse, even past index 3, because this check runs
    // before the index checks.
    if (!element.isDictionary()) {
      if (error) {
        *error = AdRotorError::errorWithCodeDescription(AdRotorConfigBadContent, "Expected dictionary in config data");
      }
      return false;
    }
    // Element 3 holds the display settings. Elements 0 to 2 hold network values keyed
    // "network_value", and any later element is ignored.
    if (index == 3) {
      if (!parseExtraConfigError(element.dictionary(), error)) return false;
      continue;
    }
    if (index > 3) {
      AdRotorLogWarn("Ignoring element at index %d in legacy config", static_cast<int>(index));
      continue;
    }
    for (const auto& [key, value] : element.dictionary()) {
      long v = 0;
      // An "empty_ration" of 100 ends parsing at once with ads off and success. Values gathered so
      // far never become rations, and later elements, including index 3, are not read.
      if (key == "empty_ration" && AdRotorReadInteger(&value, v) && v == 100) {
        adsAreOff_ = true;
        return true;
      }
      adsAreOff_ = false;
      // The last underscore splits the key, so "kite_publisher_key" yields the network
      // "kite_publisher" and the value name "key".
      const size_t underscore = key.rfind('_');
      std::string problem;
      if (underscore == std::string::npos) {
        problem = "Expected underscore delimiter in key '" + key + "'";
      } else if (underscore == 0) {
        problem = "Empty ad network name in key '" + key + "'";
      } else if (underscore + 1 == key.size()) {
        problem = "Empty value name in key '" + key + "'";
      }
      if (!problem.empty()) {
        if (error) *error = AdRotorError::errorWithCodeDescription(AdRotorConfigBadContent, problem);
        return false;
      }
      const std::string network = key.substr(0, underscore);
      std::string valueName = key.substr(underscore + 1);
      if (network == "dontcare") continue;
      // Renamed so that the shared ration parser finds the weight under its own field name.
      if (valueName == "ration") valueName = "weight";
      if (!scratch.contains(network)) scratch.set(network, Value(Dictionary()));
      // A key repeated in a later element overwrites the earlier value for that network.
      scratch.find(network)->mutableDictionary().set(valueName, value);
    }
  }

  if (const Value* adreel = scratch.find("adreel")) {
    AdRotorLogDebug("Processing AdReel config %s", describeValue(*adreel).c_str());
    std::vector<std::string> shares;
    for (const auto& [name, values] : scratch) {
      if (platform::hasPrefix(name, "adrotor_")) shares.push_back(name);
    }
    // The adreel weight is split evenly, in whole numbers, among every "adrotor_"-prefixed
    // network, replacing their own weights; for example, 50 over 3 shares gives 16 each. The
    // adreel key is given to each share when one is present.
    if (!shares.empty()) {
      long weight = 0;
      // An unreadable weight leaves 0, so every share gets 0.
      AdRotorReadInteger(adreel->dictionary().find("weight"), weight);
      const Value* key = adreel->dictionary().find("key");
      const Value share(static_cast<long long>(weight / static_cast<long>(shares.size())));
      const Value keyCopy = key ? *key : Value();
      for (const auto& name : shares) {
        Dictionary& d = scratch.find(name)->mutableDictionary();
        d.set("weight", share);
        if (key) d.set("key", keyCopy);
      }
    }
  }

  long long total = 0;
  for (const auto& [name, values] : scratch) {
    // adreel never becomes a ration itself; only its split reaches the shares.
    if (name == "adreel") continue;
    const int type = legacyNetworkType(name);
    if (type == 0) {
      AdRotorLogWarn("Unrecognized ad network '%s' in legacy config, ignored", name.c_str());
      continue;
    }
    // Name, nid and type are taken from the network name and override any values the server gave,
    // so "clixnet" gets nid "11" and type 11.
    Dictionary d = values.dictionary();
    d.set("nname", Value(name));
    d.set("nid", Value(std::to_string(type)));
    d.set("type", Value(type));
    platform::Error rationError;
    auto ration = AdRotorAdNetworkConfig::initWithDictionaryAdNetworkRegistryError(d, *adNetworkRegistry_, &rationError);
    if (!ration) {
      AdRotorLogWarn("Cannot create ad network config from %s: %s", name.c_str(),
                     rationError.userInfo["NSLocalizedDescription"].asString("").c_str());
      continue;
    }
    // The total is kept in whole numbers, cut toward zero after each addition.
    total = clampToLong(static_cast<double>(total) + ration->trafficPercentage());
    adNetworkConfigs_.push_back(std::move(ration));
  }
  // Unlike the new format, a result with no rations is not refused: it succeeds with ads off.
  if (total == 0) adsAreOff_ = true;
  return true;
}

std::string AdRotorConfig::description() const {
  std::string s = platform::format("AdRotorConfig %p:\n", static_cast<const void*>(this));
  s += platform::format("location_access:%d fg_color:%s bg_color:%s cycle_time:%lf transition:%d", locationOn_ ? 1 : 0,
                        describeColor(textColor_).c_str(), describeColor(backgroundColor_).c_str(), refreshInterval_,
                        bannerAnimationType_);
  s += " networks:";
  // After the display settings, each ration gets a line of its own.
  for (const auto& r : adNetworkConfigs_) s += "\n  " + r->description();
  return s;
}
