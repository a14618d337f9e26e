#pragma once
// What the SDK tells its host; every operation is optional.

#include <string>

class LumenDelegate {
 public:
  virtual ~LumenDelegate() = default;
  virtual void lumenAdReadyForSlotNamed(const std::string& /*slotName*/) {}
  virtual void lumenFullScreenDisplayWillOpen() {}
  virtual void lumenFullScreenDisplayWillClose() {}
  virtual void lumenDidReceiveMemoryWarning() {}
  // The ad opened its landing page (in its browser, or in another
  // application): what a host counts as the ad's click.
  virtual void lumenClickthroughDidOpenForSlotNamed(const std::string& /*slotName*/) {}
};
