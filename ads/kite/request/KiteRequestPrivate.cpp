#include "ads/kite/request/KiteRequestPrivate.h"

#include <cmath>
#include <ctime>
#include <limits>

#include "ads/kite/core/KiteMacros.h"
#include "ads/kite/core/KiteSDKVersion.h"
#include "ads/kite/core/KiteSettings.h"
#include "ads/kite/core/kite_value_text.h"
#include "ads/kite/net/KiteNetworkChecker.h"
#include "ads/kite/net/KiteStatistics.h"
#include "ads/kite/request/KiteAdKiteExtras.h"
#include "platform/foundation/dates.h"
#include "platform/foundation/device.h"
#include "platform/foundation/settings.h"
#include "platform/foundation/strings.h"
#include "platform/runloop/clock.h"


std::shared_ptr<KiteRequest> KiteRequest::request() { return std::make_shared<KiteRequestPrivate>(); }

std::string KiteRequest::sdkVersion() { return kite::sdkVersion(); }

KiteRequestPrivate::KiteRequestPrivate()
    : networkExtrasMap_(std::make_shared<std::map<std::string, std::shared_ptr<KiteAdNetworkExtras>>>()) {}

KiteRequestPrivate::KiteRequestPrivate(const KiteRequestPrivate& other) : KiteRequestPrivate() {
  testDevices_ = other.testDevices_;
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
  birthday_ = platform::Date{static_cast<double>(timegm(&t))};
}

void KiteRequestPrivate::addKeyword(const std::string& word) {
  if (word.empty()) return;
  if (!keywords_) keywords_ = std::make_shared<std::vector<std::string>>();
  keywords_->push_back(word);
}

void KiteRequestPrivate::setLocationWithLatitudeLongitudeAccuracy(float latitude, float longitude, float accuracy) {
  location_ = KiteLocation::initWithLatitudeLongitudeAccuracy(latitude, longitude, accuracy);
}

void KiteRequestPrivate::setLocationWithDescription(const std::string& text) {
  location_ = KiteLocation::initWithDescription(text);
}

std::optional<platform::Dictionary> KiteRequestPrivate::additionalParameters() const {
  for (const char* name : {"DFPExtras", "KiteAdKiteExtras"})
    if (auto e = std::dynamic_pointer_cast<KiteAdKiteExtras>(adNetworkExtrasFor(name)))
      if (e->additionalParameters()) return e->additionalParameters();
  return std::nullopt;
}

void KiteRequestPrivate::setAdditionalParameters(std::optional<platform::Dictionary> p) {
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
  if (gender_ == 1) return "1";
  if (gender_ == 2) return "2";
  return std::nullopt;
}

bool KiteRequestPrivate::isATestDevice() const {
  if (testDevices_)
    KiteMacros::pubLog(
        "Apple is deprecating deviceIds. This SDK does not use deviceId. Therefore the \"testDevices\" property is not "
        "supported. Use \"testing\" instead.");
  return false;
}

int KiteRequestPrivate::requestTypeFromString(const std::string& type) {
  if (type == "adsense") return 1;
  if (type == "adkite") return 2;
  if (type == "xfp") return 3;
  return 0;
}

std::string KiteRequestPrivate::description() const {
  std::string text = platform::format("KiteRequest<%p>: ", static_cast<const void*>(this));
  if (gender_ == 1) text += "\ngender:Male";
  if (gender_ == 2) text += "\ngender:Female";
  if (birthday_) text += "\nbirthday:" + platform::dates::description(*birthday_);
  if (location_) text += "\nlocation:" + location_->description();
  if (keywords_) {
    std::string words = "(";
    for (size_t i = 0; i < keywords_->size(); ++i) words += (i ? ", " : "") + (*keywords_)[i];
    text += "\nkeywords:" + words + ")";
  }
  if (auto extras = additionalParameters()) text += "\nadditionalParameters:" + kite::valueDescription(platform::Value(*extras));
  return text;
}

std::optional<std::string> KiteRequestPrivate::birthdayString() const {
  if (!birthday_) return std::nullopt;
  const std::time_t t = static_cast<std::time_t>(std::floor(birthday_->secondsSince1970));
  std::tm tm{};
  gmtime_r(&t, &tm);
  return platform::format("%04d%02d%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
}

platform::Dictionary KiteRequestPrivate::requestKeys(bool personal) const {
  platform::Dictionary p;
  p.set("js", platform::Value(KiteRequest::sdkVersion()));
  if (auto net = KiteNetworkChecker::sharedChecker().networkTypeString()) p.set("net", platform::Value(*net));
  if (testing_ || isATestDevice()) p.set("adtest", platform::Value("on"));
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
    if (location_)
      if (auto uule = location_->oolongRepresentation()) p.set("uule", platform::Value(*uule));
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
  std::sscanf(v.c_str(), "%d.%d", &ma, &mi);
  return ma > major || (ma == major && mi >= minor);
}
