#pragma once
// A mediation configuration: the JSON body of a mediation response, naming
// the ad networks to try in order and the pings to send.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ads/kite/core/kite_limits.h"
#include "ads/kite/mediation/KiteMAdNetworkConfig.h"
#include "ads/kite/request/KiteAdType.h"
#include "platform/foundation/error.h"
#include "platform/foundation/value.h"

class KiteMConfig {
 public:
  // Null with `error` set when the body was no JSON object, lacks its
  // network list, or names a network without a usable id. Networks without
  // a usable adapter are logged and kept (they are skipped in turn).
  static std::shared_ptr<KiteMConfig> initWithAppKeyConfigDictErrorReturn(
      const std::string& appKey, const std::optional<platform::Dictionary>& configDict, platform::Error* error);

  static KiteAdType peekAdTypeFromConfig(const platform::Dictionary& config);
  static KiteAdType adTypeFromString(const std::optional<std::string>& text);
  // A number, or a string read as its leading integer; false for anything else.
  static bool intValNumberOrString(int* out, const platform::Value& object);

  const std::vector<std::shared_ptr<KiteMAdNetworkConfig>>& adNetworkConfigs() const { return adNetworkConfigs_; }
  double refreshInterval() const { return refreshInterval_; }
  int bannerAnimationType() const { return bannerAnimationType_; }
  double adNetworkTimeout() const { return adNetworkTimeout_; }
  const std::optional<platform::Array>& impressionUrls() const { return impressionUrls_; }
  const std::optional<platform::Array>& clickUrls() const { return clickUrls_; }
  const std::optional<platform::Array>& noFillUrls() const { return noFillUrls_; }
  const KiteAdType& adType() const { return adType_; }
  const std::string& appKey() const { return appKey_; }
  const std::optional<std::string>& qdata() const { return qdata_; }
  void setQdata(std::optional<std::string> q) { qdata_ = std::move(q); }
  std::string description() const;

  explicit KiteMConfig(std::string appKey) : appKey_(std::move(appKey)) {}

 private:
  bool parseConfigErrorReturn(const platform::Dictionary& config, platform::Error* error);
  bool parseSettingsConfigError(const platform::Dictionary& settings);

  std::vector<std::shared_ptr<KiteMAdNetworkConfig>> adNetworkConfigs_;
  std::optional<platform::Array> impressionUrls_;
  std::optional<platform::Array> clickUrls_;
  std::optional<platform::Array> noFillUrls_;
  double refreshInterval_ = 0;
  int bannerAnimationType_ = 8;
  double adNetworkTimeout_ = kite::limits::kNetworkAttemptSeconds;
  std::optional<std::string> qdata_;
  KiteAdType adType_ = KiteAdType::bannerAdTypeForSize(kKiteAdSizeInvalid);
  std::string appKey_;
};
