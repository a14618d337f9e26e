#pragma once
// The accelerometer: while it has a delegate it delivers the device's current
// tilt every update interval on the main run loop. On a desktop the tilt comes
// from keys; scripts and tests set it directly.

#include <memory>
#include <optional>

namespace platform {
class Timer;
}

namespace platform::input {

struct Acceleration {
  double timestamp = 0;
  double x = 0, y = 0, z = -1;  // g; lying flat, face up
};

class Accelerometer;

class AccelerometerDelegate {
 public:
  virtual ~AccelerometerDelegate() = default;
  virtual void accelerometerDidAccelerate(Accelerometer& accelerometer, const Acceleration& acceleration) = 0;
};

class Accelerometer {
 public:
  static Accelerometer& shared();

  double updateInterval() const { return interval_; }
  // Setting the interval or the delegate restarts delivery (one timer at most).
  void setUpdateInterval(double seconds);
  AccelerometerDelegate* delegate() const { return delegate_; }
  void setDelegate(AccelerometerDelegate* delegate);

  // The device's attitude as the next readings report it.
  void setTilt(double x, double y, double z);
  Acceleration tilt() const { return tilt_; }

  // Where keys stand in for the tilt (a desktop window), the reading of the
  // device lying level: a change of tilt can be counted from it, so a key
  // already held counts. None for a device held in the hand, whose level is
  // whatever it reads.
  std::optional<Acceleration> levelTilt() const { return level_; }
  void setLevelTilt(std::optional<Acceleration> level) { level_ = level; }

  // Delivers one reading now (the timer does this every interval).
  void deliver();
  void resetForTesting();

 private:
  void restart();

  double interval_ = 0.1;
  AccelerometerDelegate* delegate_ = nullptr;
  Acceleration tilt_;
  std::optional<Acceleration> level_;
  std::shared_ptr<Timer> timer_;
};

}  // namespace platform::input
