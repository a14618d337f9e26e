#pragma once
// What the engagement SDK tells the application. Every operation is optional;
// the default bodies do nothing. Delivered on the main run loop.

#include <cstdint>
#include <optional>

#include "platform/foundation/error.h"
#include "platform/foundation/value.h"

class Kudos;

class KudosDelegate {
 public:
  virtual ~KudosDelegate() = default;

  virtual void kudosDidUpdateUserInfo(Kudos* /*kudos*/, const platform::Dictionary& /*userInfo*/) {}
  virtual void kudosActivityUnavailable(Kudos* /*kudos*/, int32_t /*type*/) {}
  // Empty when the delegate does not answer; the achievement is then presented.
  virtual std::optional<bool> kudosShouldAutopresentActivity(Kudos* /*kudos*/, int32_t /*type*/) {
    return std::nullopt;
  }
  virtual void kudosDidFailWithError(Kudos* /*kudos*/, const platform::Error& /*error*/) {}
  virtual void kudosDidTransitionToState(Kudos* /*kudos*/, int32_t /*state*/) {}
};
