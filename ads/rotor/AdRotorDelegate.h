#pragma once
// What the mediation banner asks of and tells the application. The key and the
// presenting controller are required; everything else is optional.

#include <optional>
#include <string>

#include "platform/foundation/value.h"
#include "platform/ui/geometry.h"

namespace platform::ui {
class ViewController;
}
class AdRotorView;

// A last known position, in degrees, and how far off it may be, in metres.
struct AdRotorLocation {
  double latitude = 0;
  double longitude = 0;
  double horizontalAccuracy = 0;
};

class AdRotorDelegate {
 public:
  virtual ~AdRotorDelegate() = default;

  virtual std::string adRotorApplicationKey() = 0;
  virtual platform::ui::ViewController* viewControllerForPresentingModalView() = 0;

  // Notifications.
  virtual void adRotorDidReceiveAd(AdRotorView* /*adRotorView*/) {}
  virtual void adRotorDidFailToReceiveAdUsingBackup(AdRotorView* /*adRotorView*/, bool /*yesOrNo*/) {}
  virtual void adRotorDidAnimateToNewAdIn(AdRotorView* /*adRotorView*/) {}
  virtual void adRotorReceivedNotificationAdsAreOff(AdRotorView* /*adRotorView*/) {}
  // The view, or null from a fetch made without a view.
  virtual void adRotorDidReceiveConfig(AdRotorView* /*adRotorView*/) {}
  virtual void adRotorWillPresentFullScreenModal() {}
  virtual void adRotorDidDismissFullScreenModal() {}
  // A "generic" ration handed to the application (spelled as the server's
  // SDKs spell it); only called when answersAdRotorReceivedRequestForDeveloperToFufill().
  virtual bool answersAdRotorReceivedRequestForDeveloperToFufill() { return false; }
  virtual void adRotorReceivedRequestForDeveloperToFufill(AdRotorView* /*adRotorView*/) {}

  // Values asked by the view; empty = the delegate does not answer.
  virtual std::optional<std::string> adRotorConfigURL() { return std::nullopt; }
  virtual std::optional<std::string> adRotorImpMetricURL() { return std::nullopt; }
  virtual std::optional<std::string> adRotorClickMetricURL() { return std::nullopt; }

  // Values the adapters may ask; empty = the delegate does not answer. A colour
  // answered as "nil" is an optional holding an empty optional.
  virtual std::optional<std::optional<platform::ui::Color>> adRotorAdBackgroundColor() { return std::nullopt; }
  virtual std::optional<std::optional<platform::ui::Color>> backgroundColor() { return std::nullopt; }
  virtual std::optional<std::optional<platform::ui::Color>> adRotorTextColor() { return std::nullopt; }
  virtual std::optional<std::optional<platform::ui::Color>> textColor() { return std::nullopt; }
  virtual std::optional<std::optional<platform::ui::Color>> adRotorSecondaryTextColor() { return std::nullopt; }
  // Empty optional inside = answers with no date.
  virtual std::optional<std::optional<platform::Date>> dateOfBirth() { return std::nullopt; }
  virtual std::optional<int> adRotorCurrentOrientation() { return std::nullopt; }
  // Where house ads are asked for (replacing "/custom.php" on the configuration server).
  virtual std::optional<std::string> adRotorCustomAdURL() { return std::nullopt; }
  virtual std::optional<AdRotorLocation> locationInfo() { return std::nullopt; }
  virtual std::optional<std::string> kitePublisherCompanyName() { return std::nullopt; }
  virtual std::optional<std::string> kitePublisherAppName() { return std::nullopt; }
  virtual std::optional<std::string> kitePublisherApplicationAppleID() { return std::nullopt; }
  // Any other value an ad network may ask the application for, by the name of
  // the operation that gives it ("gender", "keywords", ...); empty = does not answer.
  virtual std::optional<platform::Value> adRotorValueForSelector(const std::string& /*selector*/) {
    return std::nullopt;
  }
};
