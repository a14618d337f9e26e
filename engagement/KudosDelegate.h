#pragma once
// What the engagement SDK tells the application. Every operation is optional;
// the default bodies do nothing. Delivered on the main run loop, except the
// view and controller questions, which are asked on the caller's thread.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/error.h"
#include "platform/foundation/value.h"
#include "platform/ui/geometry.h"

class Kudos;
class KDActivity;
class KDAchievementData;
class KDUser;

namespace platform::ui {
class View;
class ViewController;
}  // namespace platform::ui

class KudosDelegate {
 public:
  virtual ~KudosDelegate() = default;

  virtual void kudosDidFinishPlayingMediaForActivity(Kudos* /*kudos*/, KDActivity* /*activity*/) {}
  virtual void kudosWillStartPlayingMediaForActivity(Kudos* /*kudos*/, KDActivity* /*activity*/) {}
  virtual void kudosDidUpdateUser(Kudos* /*kudos*/, KDUser* /*user*/) {}
  virtual void kudosDidUpdateUserInfo(Kudos* /*kudos*/, const platform::Dictionary& /*userInfo*/) {}
  virtual void kudosDidDismissActivity(Kudos* /*kudos*/, KDActivity* /*activity*/) {}
  virtual void kudosWillDismissActivity(Kudos* /*kudos*/, KDActivity* /*activity*/) {}
  virtual void kudosDidPresentActivity(Kudos* /*kudos*/, KDActivity* /*activity*/) {}
  virtual void kudosWillPresentActivity(Kudos* /*kudos*/, KDActivity* /*activity*/) {}
  virtual void kudosActivityUnavailable(Kudos* /*kudos*/, int32_t /*type*/) {}
  // Empty when the delegate does not answer; a null controller is an answer
  // (the activity then goes to the key window).
  virtual std::optional<std::shared_ptr<platform::ui::ViewController>> kudosViewControllerForActivity(
      Kudos* /*kudos*/, int32_t /*type*/) {
    return std::nullopt;
  }
  virtual std::shared_ptr<platform::ui::View> kudosViewForActivity(Kudos* /*kudos*/, int32_t /*type*/) {
    return nullptr;
  }
  // Empty when the delegate does not answer; the achievement is then presented.
  virtual std::optional<bool> kudosShouldAutopresentActivity(Kudos* /*kudos*/, int32_t /*type*/) {
    return std::nullopt;
  }
  virtual void kudosDidFailWithError(Kudos* /*kudos*/, const platform::Error& /*error*/) {}
  virtual void kudosDidTransitionToState(Kudos* /*kudos*/, int32_t /*state*/) {}

  // Not declared by the protocol, but sent to a delegate that answers it.
  virtual void kudosAchievementDidBecomeAvailable(Kudos* /*kudos*/,
                                                  const std::shared_ptr<KDAchievementData>& /*achievement*/) {}
  // Asked of the privileged facade's delegate by the activity layer.
  virtual void kudosUserTappedOnActivity(Kudos* /*kudos*/, KDActivity* /*activity*/) {}
  // Where a framed activity page of `size` is centred; a negative coordinate means no centre.
  virtual std::optional<platform::ui::Point> kudosCenterForActivityWithSize(Kudos* /*kudos*/, KDActivity* /*activity*/,
                                                                           platform::ui::Size /*size*/) {
    return std::nullopt;
  }
};

// The SDK's class-level messages (the facade's deprecated delegate receives
// them; by default that is the facade itself). Optional, like the above.
class KudosClassDelegate {
 public:
  virtual ~KudosClassDelegate() = default;
  virtual void kudosDidFail(const platform::Error& /*error*/) {}
  virtual void kudosDidInitialize() {}
  virtual void userInfoDidChange(const platform::Dictionary& /*player*/) {}
  virtual void sessionEventDidComplete(const std::string& /*event*/) {}
  virtual void interactableWillShow(bool /*willShow*/) {}
  virtual void interactableDisplayStarted() {}
  virtual void interactableWillClose() {}
  virtual void interactableDidClose() {}
  virtual void interactableDidStartLoad() {}
  virtual void interactableDidFinishLoad() {}
  virtual void userDidPerformInteraction() {}
};
