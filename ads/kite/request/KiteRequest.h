#pragma once
// The public ad request. Every request is in fact a KiteRequestPrivate, which
// holds the values; the operations here do nothing on their own.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/value.h"

class KiteRequest {
 public:
  virtual ~KiteRequest() = default;
  // A new request with no values (a KiteRequestPrivate).
  static std::shared_ptr<KiteRequest> request();
  // "kite-sdk-i-v6.1.4".
  static std::string sdkVersion();
  virtual std::shared_ptr<KiteRequest> copy() const = 0;

  virtual bool isTesting() const { return false; }
  virtual void setTesting(bool) {}
  virtual int gender() const { return 0; }
  virtual void setGender(int) {}
  virtual std::optional<platform::Date> birthday() const { return std::nullopt; }
  virtual void setBirthday(std::optional<platform::Date>) {}
  virtual void setBirthdayWithMonthDayYear(int, int, int) {}
  virtual std::shared_ptr<std::vector<std::string>> keywords() const { return nullptr; }
  virtual void setKeywords(std::shared_ptr<std::vector<std::string>>) {}
  virtual void addKeyword(const std::string&) {}
  virtual void setLocationWithLatitudeLongitudeAccuracy(float, float, float) {}
  virtual void setLocationWithDescription(const std::string&) {}
  virtual std::optional<platform::Dictionary> additionalParameters() const { return std::nullopt; }
  virtual void setAdditionalParameters(std::optional<platform::Dictionary>) {}
  virtual std::optional<platform::Dictionary> mediationExtras() const { return std::nullopt; }
  virtual void setMediationExtras(std::optional<platform::Dictionary>) {}

 protected:
  KiteRequest() = default;
  KiteRequest(const KiteRequest&) = default;
};
