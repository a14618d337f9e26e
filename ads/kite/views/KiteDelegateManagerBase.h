#pragma once
// What the ad's web views and full-screen controllers tell the application,
// through the banner's delegate manager (which derives from this). Every call
// does nothing here, as a manager without a delegate would.

#include <optional>
#include <string>

#include "platform/foundation/error.h"

class KiteDelegateManagerBase {
 public:
  virtual ~KiteDelegateManagerBase() = default;
  virtual void didReceiveAd() {}
  virtual void didFailToReceiveAdWithError(const platform::Error&) {}
  virtual void willPresentScreen() {}
  virtual void willDismissScreen() {}
  virtual void didDismissScreen() {}
  virtual void willLeaveApplication() {}
  virtual void didReceiveAppEventWithInfo(const std::string& /*name*/, const std::optional<std::string>& /*info*/) {}
};
