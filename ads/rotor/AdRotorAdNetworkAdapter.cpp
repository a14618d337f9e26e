/*
 * Base behaviour for ad network adapters: it holds the rotor's delegate, view and configs, and
 * offers helpers that read the delegate's optional answers with fallbacks. getAd and
 * stopBeingDelegate log and throw, so a subclass must override both; rotation only logs. The modal
 * helpers keep the view's modal flag in step with the delegate's present and dismiss calls.
 * helperDelegateValueForSelector turns a getter name into a platform::Value and hands unknown
 * names to the delegate's own lookup.
 */
#include "ads/rotor/AdRotorAdNetworkAdapter.h"

#include <ctime>

#include "ads/rotor/AdRotorError.h"
#include "ads/rotor/AdRotorView.h"
#include "platform/foundation/error.h"
#include "platform/runloop/clock.h"

// Delegate and view are raw pointers and may be null; every helper below checks them before use.
AdRotorAdNetworkAdapter::AdRotorAdNetworkAdapter(AdRotorDelegate* delegate, AdRotorView* view,
                                                 std::shared_ptr<AdRotorConfig> config,
                                                 std::shared_ptr<AdRotorAdNetworkConfig> networkConfig)
    : adRotorDelegate_(delegate),
      adRotorView_(view),
      adRotorConfig_(std::move(config)),
      networkConfig_(std::move(networkConfig)) {}

// Throws an exception named NSInvalidArgumentException after a critical log, so calling it on an
// adapter that doesn't override it fails at once.
void AdRotorAdNetworkAdapter::getAd() {
  AdRotorLogCrit("Subclass of AdRotorAdNetworkAdapter must implement -getAd.");
  throw platform::Exception("NSInvalidArgumentException", "unrecognized selector sent to instance: getAd");
}

void AdRotorAdNetworkAdapter::stopBeingDelegate() {
  AdRotorLogCrit("Subclass of AdRotorAdNetworkAdapter must implement -stopBeingDelegate.");
  throw platform::Exception("NSInvalidArgumentException", "unrecognized selector sent to instance: stopBeingDelegate");
}

void AdRotorAdNetworkAdapter::rotateToOrientation(int orientation) {
  AdRotorLogDebug("rotate to orientation %d called for adapter %s", orientation, className().c_str());
}

// Sets the view's modal flag before telling the delegate; the dismissal helper runs the same two
// steps in reverse, so the flag stays true across both delegate calls.
void AdRotorAdNetworkAdapter::helperNotifyDelegateOfFullScreenModal() {
  if (adRotorView_) adRotorView_->setShowingModalView(true);
  if (adRotorDelegate_) adRotorDelegate_->adRotorWillPresentFullScreenModal();
}

void AdRotorAdNetworkAdapter::helperNotifyDelegateOfFullScreenModalDismissal() {
  if (adRotorDelegate_) adRotorDelegate_->adRotorDidDismissFullScreenModal();
  if (adRotorView_) adRotorView_->setShowingModalView(false);
}

namespace {

using ColorAnswer = std::optional<std::optional<platform::ui::Color>>;

// An answer counts only when both of its levels hold a value: a's colour wins, then b's, then the
// fallback, which may itself be empty.
std::optional<platform::ui::Color> firstColor(const ColorAnswer& a, const ColorAnswer& b,
                                              const std::optional<platform::ui::Color>& fallback) {
  if (a && *a) return **a;
  if (b && *b) return **b;
  return fallback;
}

}  // namespace

// The delegate's second getter is asked only when the first gives no colour; the config's colour
// comes last, and the result is nullopt when there is no config either.
std::optional<platform::ui::Color> AdRotorAdNetworkAdapter::helperBackgroundColorToUse() {
  ColorAnswer a, b;
  if (adRotorDelegate_) {
    a = adRotorDelegate_->adRotorAdBackgroundColor();
    if (!(a && *a)) b = adRotorDelegate_->backgroundColor();
  }
  return firstColor(a, b, adRotorConfig_ ? adRotorConfig_->backgroundColor() : std::nullopt);
}

std::optional<platform::ui::Color> AdRotorAdNetworkAdapter::helperTextColorToUse() {
  ColorAnswer a, b;
  if (adRotorDelegate_) {
    a = adRotorDelegate_->adRotorTextColor();
    if (!(a && *a)) b = adRotorDelegate_->textColor();
  }
  return firstColor(a, b, adRotorConfig_ ? adRotorConfig_->textColor() : std::nullopt);
}

// Unlike the other two colours, this one has no second getter and no config fallback: no answer
// from the delegate means nullopt.
std::optional<platform::ui::Color> AdRotorAdNetworkAdapter::helperSecondaryTextColorToUse() {
  if (!adRotorDelegate_) return std::nullopt;
  auto a = adRotorDelegate_->adRotorSecondaryTextColor();
  return a ? *a : std::nullopt;
}

// Counts UTC calendar years and subtracts one when the month and day of birth have not yet come
// round. Example: tm_year 100 at birth and 124 now, same month, born on day 15, today day 14,
// gives 24 - 1 = 23; on day 15 it gives 24. A birth after now gives zero or less.
int AdRotorWholeYearsBetween(platform::Date birth, platform::Date now) {
  auto split = [](platform::Date d) {
    const time_t t = static_cast<time_t>(d.secondsSince1970);
    std::tm tm{};
    gmtime_r(&t, &tm);
    return tm;
  };
  const std::tm b = split(birth), n = split(now);
  int years = n.tm_year - b.tm_year;
  if (n.tm_mon < b.tm_mon || (n.tm_mon == b.tm_mon && n.tm_mday < b.tm_mday)) --years;
  return years;
}

// Returns -1 when there is no delegate or it gives no date; otherwise returns the age at the
// current wall-clock time.
int AdRotorAdNetworkAdapter::helperCalculateAge() {
  if (!adRotorDelegate_) return -1;
  auto dob = adRotorDelegate_->dateOfBirth();
  if (!dob || !*dob) return -1;
  return AdRotorWholeYearsBetween(**dob, platform::Date{platform::Clock::shared().wallSeconds()});
}

namespace {

// A colour becomes a dictionary of its red, green, blue and alpha components; an answer that is
// empty at either level becomes an empty Value.
platform::Value colorValue(const std::optional<std::optional<platform::ui::Color>>& answer) {
  if (!answer || !*answer) return {};
  const platform::ui::Color& c = **answer;
  return platform::Value(platform::Dictionary{
      {"red", c.red}, {"green", c.green}, {"blue", c.blue}, {"alpha", c.alpha}});
}

platform::Value stringValue(const std::optional<std::string>& answer) {
  return answer ? platform::Value(*answer) : platform::Value();
}

}  // namespace

// Each known getter name is answered from its typed delegate getter and converted, with location
// becoming latitude, longitude and horizontal accuracy. With no delegate, or for an unknown name
// that adRotorValueForSelector cannot answer, the result is an empty Value.
platform::Value AdRotorAdNetworkAdapter::helperDelegateValueForSelector(const std::string& selector) {
  AdRotorDelegate* d = adRotorDelegate_;
  if (!d) return {};
  if (selector == "adRotorAdBackgroundColor") return colorValue(d->adRotorAdBackgroundColor());
  if (selector == "backgroundColor") return colorValue(d->backgroundColor());
  if (selector == "adRotorTextColor") return colorValue(d->adRotorTextColor());
  if (selector == "textColor") return colorValue(d->textColor());
  if (selector == "adRotorSecondaryTextColor") return colorValue(d->adRotorSecondaryTextColor());
  if (selector == "dateOfBirth") {
    auto dob = d->dateOfBirth();
    return dob && *dob ? platform::Value(**dob) : platform::Value();
  }
  if (selector == "adRotorCurrentOrientation") {
    auto o = d->adRotorCurrentOrientation();
    return o ? platform::Value(*o) : platform::Value();
  }
  if (selector == "locationInfo") {
    auto where = d->locationInfo();
    if (!where) return {};
    return platform::Value(platform::Dictionary{{"latitude", where->latitude},
                                                {"longitude", where->longitude},
                                                {"accuracy", where->horizontalAccuracy}});
  }
  if (selector == "adRotorConfigURL") return stringValue(d->adRotorConfigURL());
  if (selector == "adRotorImpMetricURL") return stringValue(d->adRotorImpMetricURL());
  if (selector == "adRotorClickMetricURL") return stringValue(d->adRotorClickMetricURL());
  if (selector == "adRotorCustomAdURL") return stringValue(d->adRotorCustomAdURL());
  if (selector == "kitePublisherCompanyName") return stringValue(d->kitePublisherCompanyName());
  if (selector == "kitePublisherAppName") return stringValue(d->kitePublisherAppName());
  if (selector == "kitePublisherApplicationAppleID") return stringValue(d->kitePublisherApplicationAppleID());
  if (selector == "adRotorApplicationKey") return platform::Value(d->adRotorApplicationKey());
  return d->adRotorValueForSelector(selector).value_or(platform::Value());
}
