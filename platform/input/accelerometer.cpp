/*
 * Process-wide accelerometer that reports a settable tilt to one delegate on a repeating
 * main-run-loop timer. Changing the interval or the delegate restarts the timer, and with no
 * delegate none runs. Each delivery stamps the tilt with monotonic clock time, and a registered
 * instance reset returns the shared object to its defaults.
 */
#include "platform/input/accelerometer.h"

#include <cmath>

#include "platform/foundation/instances.h"
#include "platform/runloop/clock.h"
#include "platform/runloop/run_loop.h"

namespace platform::input {

Accelerometer& Accelerometer::shared() {
  static Accelerometer* a = new Accelerometer;
  return *a;
}

void Accelerometer::setUpdateInterval(double seconds) {
  // The phone clamps to what the hardware can do; keep it finite and positive.
  if (!std::isfinite(seconds) || seconds <= 0) seconds = 1.0 / 100;
  interval_ = seconds;
  restart();
}

void Accelerometer::setDelegate(AccelerometerDelegate* delegate) {
  delegate_ = delegate;
  restart();
}

void Accelerometer::setTilt(double x, double y, double z) {
  tilt_.x = x;
  tilt_.y = y;
  tilt_.z = z;
}

void Accelerometer::restart() {
  if (timer_) timer_->invalidate();
  timer_.reset();
  if (!delegate_) return;
  // The old timer is invalidated first, so at most one timer delivers at a time.
  timer_ = RunLoop::main().scheduleTimer(interval_, true, [this](Timer&) { deliver(); });
}

void Accelerometer::deliver() {
  if (!delegate_) return;
  Acceleration a = tilt_;
  a.timestamp = Clock::shared().monotonicSeconds();
  delegate_->accelerometerDidAccelerate(*this, a);
}

void Accelerometer::resetForTesting() {
  if (timer_) timer_->invalidate();
  timer_.reset();
  delegate_ = nullptr;
  interval_ = 0.1;
  tilt_ = Acceleration{};
  level_.reset();
}

namespace {
[[maybe_unused]] const bool kAccelerometerResets =
    registerInstanceReset([] { Accelerometer::shared().resetForTesting(); });
}  // namespace

}  // namespace platform::input
