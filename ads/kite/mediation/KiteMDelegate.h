#pragma once
// What the mediation tells and asks the one who runs it (the glue of an ad object).

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ads/kite/request/KiteLocation.h"
#include "platform/foundation/error.h"
#include "platform/foundation/value.h"

namespace platform::ui {
class View;
class ViewController;
}  // namespace platform::ui

class KiteAdNetworkExtras;

class KiteMDelegate {
 public:
  virtual ~KiteMDelegate() = default;

  virtual platform::ui::ViewController* viewControllerForPresentingModalView() = 0;
  virtual void kitemDidReceiveAd(std::shared_ptr<platform::ui::View> view) = 0;
  virtual void kitemDidReceiveInterstitial(std::shared_ptr<void> interstitial) = 0;
  virtual void kitemDidFailToReceiveAdWithError(const platform::Error& error) = 0;
  virtual void kitemWillPresentFullScreenModal() = 0;
  virtual void kitemWillDismissFullScreenModal() = 0;
  virtual void kitemDidDismissFullScreenModal() = 0;
  virtual void kitemWillPresentInterstitial() = 0;
  virtual void kitemWillDismissInterstitial() = 0;
  virtual void kitemDidDismissInterstitial() = 0;
  virtual void kitemWillLeaveApplication() = 0;
  virtual bool kitemTestMode() = 0;
  // The extras object registered under that class name, or null.
  virtual std::shared_ptr<KiteAdNetworkExtras> networkExtrasFor(const std::string& className) = 0;
  virtual int userGender() = 0;
  virtual std::optional<platform::Date> userBirthday() = 0;
  virtual std::optional<KiteLocation> userLocation() = 0;
  virtual std::vector<std::string> userKeywords() = 0;
};
