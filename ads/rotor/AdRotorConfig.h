#pragma once
// The mediation configuration of one application key: display settings and
// the "rations" (one per ad network, each with a weight, a priority and the
// network's key), parsed from the server's JSON in either of its two formats.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/error.h"
#include "platform/foundation/value.h"
#include "platform/ui/geometry.h"

class AdRotorConfig;
class AdRotorView;
class AdRotorDelegate;
class AdRotorAdNetworkAdapter;
class AdRotorAdNetworkConfig;

// Network types of the configuration's "type" field.
enum AdRotorAdNetworkType : int {
  AdRotorAdNetworkTypeAdKite = 1,
  AdRotorAdNetworkTypeHopnet = 2,
  AdRotorAdNetworkTypeVidnet = 3,
  AdRotorAdNetworkTypeMedianet = 4,
  AdRotorAdNetworkTypeRailnet = 5,
  AdRotorAdNetworkTypeMilnet = 6,
  AdRotorAdNetworkTypeLumen = 7,
  AdRotorAdNetworkTypeQuadnet = 8,
  AdRotorAdNetworkTypeCustom = 9,
  AdRotorAdNetworkType10 = 10,
  AdRotorAdNetworkTypeClixnet = 11,
  AdRotorAdNetworkType12 = 12,
  AdRotorAdNetworkType13 = 13,
  AdRotorAdNetworkTypeKitePublisher = 14,
  AdRotorAdNetworkTypeKiteDisplay = 15,
  AdRotorAdNetworkTypeGeneric = 16,
  AdRotorAdNetworkTypeEvent = 17,
  AdRotorAdNetworkTypeMobinet = 18,
  AdRotorAdNetworkTypeIAd = 19,
};

// An adapter class: its network type, its name and how to make one.
struct AdRotorAdapterClass {
  using Factory = std::function<std::shared_ptr<AdRotorAdNetworkAdapter>(
      AdRotorDelegate*, AdRotorView*, std::shared_ptr<AdRotorConfig>, std::shared_ptr<AdRotorAdNetworkConfig>)>;
  int networkType = 0;
  std::string name;
  Factory make;
};

// Holds an adapter class as a registry value.
class AdRotorClassWrapper {
 public:
  explicit AdRotorClassWrapper(AdRotorAdapterClass c) : theClass_(std::move(c)) {}
  const AdRotorAdapterClass& theClass() const { return theClass_; }

 private:
  AdRotorAdapterClass theClass_;
};

// Network type -> the adapter class serving it. The shared registry starts
// with the adapters built into the library; a later registration of a type
// replaces the earlier one.
class AdRotorAdNetworkRegistry {
 public:
  static AdRotorAdNetworkRegistry& sharedRegistry();
  void registerClass(AdRotorAdapterClass adapterClass);
  // Tests: forget a type.
  void unregisterNetworkType(int networkType);
  const AdRotorClassWrapper* adapterClassFor(int networkType) const;

 private:
  std::map<int, std::unique_ptr<AdRotorClassWrapper>> adapterDict_;
};

// Registers the adapters of this library (generic, event, house ads, and the
// system banner where the system has one) in `registry`.
void AdRotorRegisterBuiltInAdapters(AdRotorAdNetworkRegistry& registry);

// The shared value readers: a number or a string (read as its leading number)
// yields true and sets `out`; anything else, null and a missing value
// (nullptr) yield false and leave `out` alone. Numbers that are not finite are
// refused.
bool AdRotorReadInteger(const platform::Value* obj, long& out);
bool AdRotorReadDouble(const platform::Value* obj, double& out);
bool AdRotorReadFloat(const platform::Value* obj, float& out);

// "red", "green", "blue" (0-255, all required) and an optional "alpha" (as is, default 1).
std::optional<platform::ui::Color> AdRotorColorWithDict(const platform::Value& dict);

// One ration.
class AdRotorAdNetworkConfig {
 public:
  // Empty (with `error` set, or a warning logged when `error` is null) when the
  // ration lacks a field, has an invalid one or names a type without adapter.
  static std::shared_ptr<AdRotorAdNetworkConfig> initWithDictionaryAdNetworkRegistryError(
      const platform::Dictionary& dict, const AdRotorAdNetworkRegistry& registry, platform::Error* error);

  int networkType() const { return networkType_; }
  const std::string& nid() const { return nid_; }
  const std::string& networkName() const { return networkName_; }
  double trafficPercentage() const { return trafficPercentage_; }
  int priority() const { return priority_; }
  // Empty when the ration has no "key".
  const std::optional<platform::Dictionary>& credentials() const { return credentials_; }
  const AdRotorAdapterClass& adapterClass() const { return adapterClass_; }
  // The credentials' "pubid"; empty without credentials or without that entry.
  std::optional<std::string> pubId() const;
  std::string description() const;

 private:
  int networkType_ = 0;
  std::string nid_;
  std::string networkName_;
  double trafficPercentage_ = 0;
  int priority_ = 0;
  std::optional<platform::Dictionary> credentials_;
  AdRotorAdapterClass adapterClass_;
};

// Told when a configuration has arrived or failed. All optional.
class AdRotorConfigDelegate {
 public:
  virtual ~AdRotorConfigDelegate() = default;
  // A base URL replacing the default configuration server; empty = not answered.
  virtual std::optional<std::string> adRotorConfigURL() { return std::nullopt; }
  virtual void adRotorConfigDidReceiveConfig(AdRotorConfig* /*config*/) {}
  virtual void adRotorConfigDidFailError(AdRotorConfig* /*config*/, const platform::Error& /*error*/) {}
};

// The application version the server is told.
inline constexpr int kAdRotorAppVersion = 320;

// Setting naming the configuration server's base ("http://host[:port]");
// "/getInfo.php" is added.
inline constexpr const char* kAdRotorConfigServerSetting = "adrotor-config-server";
// Setting naming the metrics server's base; "/exmet.php" and "/exclick.php" are added.
inline constexpr const char* kAdRotorMetricsServerSetting = "adrotor-metrics-server";
// Setting: whether the device allows location services ("1" by default).
inline constexpr const char* kAdRotorLocationServicesSetting = "location-services";
std::string AdRotorDefaultConfigServer();
std::string AdRotorDefaultMetricsServer();

// `base` with its query and fragment replaced by `query` ("?a=b").
std::string AdRotorURLWithQuery(const std::string& base, const std::string& query);
// The host of an http(s) URL; empty when there is none.
std::string AdRotorHostOfURL(const std::string& url);

class AdRotorConfig {
 public:
  AdRotorConfig(const std::string& appKey, AdRotorConfigDelegate* delegate);

  const std::string& appKey() const { return appKey_; }
  const std::string& configURL() const { return configURL_; }
  bool isLegacy() const { return legacy_; }
  bool adsAreOff() const { return adsAreOff_; }
  const std::vector<std::shared_ptr<AdRotorAdNetworkConfig>>& adNetworkConfigs() const { return adNetworkConfigs_; }
  // Empty when a colour dictionary of the configuration was incomplete.
  const std::optional<platform::ui::Color>& backgroundColor() const { return backgroundColor_; }
  const std::optional<platform::ui::Color>& textColor() const { return textColor_; }
  double refreshInterval() const { return refreshInterval_; }
  bool locationOn() const { return locationOn_; }
  int bannerAnimationType() const { return bannerAnimationType_; }
  int fullscreenWaitInterval() const { return fullscreenWaitInterval_; }
  int fullscreenMaxAds() const { return fullscreenMaxAds_; }
  bool hasConfig() const { return hasConfig_; }
  AdRotorAdNetworkRegistry* adNetworkRegistry() const { return adNetworkRegistry_; }
  void setAdNetworkRegistry(AdRotorAdNetworkRegistry* r) { adNetworkRegistry_ = r; }

  // Parses the server's reply once; tells the delegates on success.
  bool parseConfigError(const platform::Data& data, platform::Error* error);

  bool addDelegate(AdRotorConfigDelegate* delegate);
  bool removeDelegate(AdRotorConfigDelegate* delegate);
  bool hasDelegate(AdRotorConfigDelegate* delegate) const;
  void notifyDelegatesOfFailure(const platform::Error& error);

  std::string description() const;

 private:
  bool parseNewConfigError(const platform::Dictionary& dict, platform::Error* error);
  bool parseLegacyConfigError(const platform::Array& array, platform::Error* error);
  bool parseExtraConfigError(const platform::Dictionary& extra, platform::Error* error);
  void notifyDelegates(const std::function<void(AdRotorConfigDelegate*)>& call);

  std::string appKey_;
  std::string configURL_;
  bool legacy_ = false;
  bool adsAreOff_ = false;
  std::vector<std::shared_ptr<AdRotorAdNetworkConfig>> adNetworkConfigs_;
  std::optional<platform::ui::Color> backgroundColor_ = platform::ui::Color{0.3f, 0.3f, 0.3f, 1.0f};
  std::optional<platform::ui::Color> textColor_ = platform::ui::Color{1, 1, 1, 1};
  double refreshInterval_ = 60.0;
  bool locationOn_ = true;
  int bannerAnimationType_ = 8;
  int fullscreenWaitInterval_ = 60;
  int fullscreenMaxAds_ = 2;
  std::vector<AdRotorConfigDelegate*> delegates_;
  bool hasConfig_ = false;
  AdRotorAdNetworkRegistry* adNetworkRegistry_ = nullptr;
};
