#pragma once
// The one clock all time comes from. Tests install a VirtualClock and advance it.

#include <atomic>
#include <chrono>
#include <memory>

namespace platform {

class Clock {
 public:
  virtual ~Clock() = default;
  // Seconds since an arbitrary fixed origin, monotonic.
  virtual double monotonicSeconds() const = 0;
  // Seconds since 1970 (wall clock).
  virtual double wallSeconds() const = 0;
  // Blocks the calling thread for a duration of this clock's time.
  virtual void sleepFor(double seconds) = 0;

  // The process-wide clock (a SystemClock until something else is installed).
  static Clock& current();
  // Installs a clock for the whole process; nullptr restores the system clock.
  static void install(std::shared_ptr<Clock> clock);
};

class SystemClock final : public Clock {
 public:
  double monotonicSeconds() const override;
  double wallSeconds() const override;
  void sleepFor(double seconds) override;
};

// Time moves only when told to; sleepFor advances it at once.
class VirtualClock final : public Clock {
 public:
  explicit VirtualClock(double wallStart = 1.7e9) : wall0_(wallStart) {}
  double monotonicSeconds() const override;
  double wallSeconds() const override;
  void sleepFor(double seconds) override { advance(seconds); }
  void advance(double seconds);
  void setMonotonic(double seconds);

 private:
  double wall0_;
  std::atomic<double> now_{0};
};

}  // namespace platform
