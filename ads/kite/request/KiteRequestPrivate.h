#pragma once
// What a request holds, and its part of the ad parameters the SDK script
// turns into the ad URL.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ads/kite/request/KiteAdNetworkExtras.h"
#include "ads/kite/request/KiteLocation.h"
#include "ads/kite/request/KiteRequest.h"

class KiteRequestPrivate : public KiteRequest {
 public:
  KiteRequestPrivate();
  // A copy; the keyword array and the extras map are shared with `other`.
  explicit KiteRequestPrivate(const KiteRequestPrivate& other);
  std::shared_ptr<KiteRequest> copy() const override;

  bool isTesting() const override { return testing_; }
  void setTesting(bool t) override { testing_ = t; }
  int gender() const override { return gender_; }
  void setGender(int g) override { gender_ = g; }
  std::optional<platform::Date> birthday() const override { return birthday_; }
  void setBirthday(std::optional<platform::Date> d) override { birthday_ = d; }
  void setBirthdayWithMonthDayYear(int month, int day, int year) override;
  std::shared_ptr<std::vector<std::string>> keywords() const override { return keywords_; }
  void setKeywords(std::shared_ptr<std::vector<std::string>> k) override { keywords_ = std::move(k); }
  void addKeyword(const std::string& word) override;
  void setLocationWithLatitudeLongitudeAccuracy(float latitude, float longitude, float accuracy) override;
  void setLocationWithDescription(const std::string& text) override;
  const std::optional<KiteLocation>& location() const { return location_; }
  std::optional<platform::Dictionary> additionalParameters() const override;
  void setAdditionalParameters(std::optional<platform::Dictionary> p) override;
  std::optional<platform::Dictionary> mediationExtras() const override { return mediationExtras_; }
  void setMediationExtras(std::optional<platform::Dictionary> e) override { mediationExtras_ = std::move(e); }

  void registerAdNetworkExtras(std::shared_ptr<KiteAdNetworkExtras> extras);
  std::shared_ptr<KiteAdNetworkExtras> adNetworkExtrasFor(const std::string& className) const;
  void removeAdNetworkExtrasFor(const std::string& className);

  int counter() const { return counter_; }
  void setCounter(int c) { counter_ = c; }

  std::optional<std::string> genderString() const;
  // "yyyyMMdd" in the device's calendar (UTC here).
  std::optional<std::string> birthdayString() const;

  // The request's keys of the ad parameters. This reads (and resets) the
  // session statistics: call it once per ad load.
  platform::Dictionary parameters() const;
  // What an error may carry: the non-personal keys, with a statistics
  // snapshot that changes nothing.
  platform::Dictionary parametersForError() const;

  // True when the system version is at least major.minor.
  static bool deviceAtLeastMinimumOSMajorVersionMinorVersion(int major, int minor);

 private:
  platform::Dictionary requestKeys(bool personal) const;

  bool testing_ = false;
  int gender_ = 0;
  std::optional<platform::Date> birthday_;
  std::shared_ptr<std::vector<std::string>> keywords_;
  int counter_ = 0;
  std::optional<KiteLocation> location_;
  std::optional<platform::Dictionary> mediationExtras_;
  std::shared_ptr<std::map<std::string, std::shared_ptr<KiteAdNetworkExtras>>> networkExtrasMap_;
};
