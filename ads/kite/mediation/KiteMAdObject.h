#pragma once
// The ad object as the mediation glue reaches it: its type, load state and
// banner, its delegate manager's calls, and the values of its request. The
// banner's ad object implements it and owns the glue.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ads/kite/request/KiteAdType.h"
#include "ads/kite/request/KiteLocation.h"
#include "platform/foundation/error.h"
#include "platform/foundation/value.h"

namespace platform::ui {
class View;
class ViewController;
}  // namespace platform::ui

class KiteAdNetworkExtras;

class KiteMAdObject {
 public:
  virtual ~KiteMAdObject() = default;

  virtual KiteAdType adType() const = 0;
  // Load states: 6 loaded, 7 failed.
  virtual void changeState(int state) = 0;
  // Puts the view that shows the ad into the banner.
  virtual void setViewForAdUsingView(std::shared_ptr<platform::ui::View> view) = 0;
  virtual platform::ui::ViewController* rootViewController() const = 0;
  // The ad object's own failure path (failed state, next reload armed, the
  // delegate told).
  virtual void didFailToReceiveAdWithError(const platform::Error& error) = 0;

  // Its delegate manager's calls to the application.
  virtual void delegateManagerDidReceiveAd() = 0;
  virtual void delegateManagerDidFailToReceiveAdWithError(const platform::Error& error) = 0;
  virtual void delegateManagerWillPresentScreen() = 0;
  virtual void delegateManagerWillDismissScreen() = 0;
  virtual void delegateManagerDidDismissScreen() = 0;
  virtual void delegateManagerWillLeaveApplication() = 0;

  // Its request's values.
  virtual bool isTesting() const = 0;
  virtual int gender() const = 0;
  virtual std::optional<platform::Date> birthday() const = 0;
  virtual std::optional<KiteLocation> location() const = 0;
  virtual std::vector<std::string> keywords() const = 0;
  virtual std::shared_ptr<KiteAdNetworkExtras> adNetworkExtrasFor(const std::string& className) const = 0;
};
