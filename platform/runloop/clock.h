#pragma once
// The one clock all time comes from. Tests install a VirtualClock and advance it.

#include <atomic>
#include <chrono>
#include <cstdint>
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
  // True when time moves only when told to (run loops then jump to their next
  // timer instead of waiting in real time).
  virtual bool isVirtual() const { return false; }
  // Moves a virtual clock forward to `monotonic` (never backwards); no effect on
  // a real clock.
  virtual void advanceTo(double /*monotonic*/) {}

  // The process-wide clock (a SystemClock until something else is installed).
  // Thread-safe. The reference stays valid for the life of the process, even
  // after another clock is installed.
  static Clock& shared();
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
// The wall clock moves with the monotonic one: wall = wallStart + monotonic.
class VirtualClock final : public Clock {
 public:
  explicit VirtualClock(double wallStart = 1.7e9) : wall0_(wallStart) {}
  double monotonicSeconds() const override;
  double wallSeconds() const override;
  void sleepFor(double seconds) override { advance(seconds); }
  bool isVirtual() const override { return true; }
  void advanceTo(double monotonic) override;
  // Negative amounts are ignored: monotonic time never goes back.
  void advance(double seconds);
  void setMonotonic(double seconds);

 private:
  double wall0_;
  std::atomic<double> now_{0};
};

// A virtual clock that runs like a real display's frames: each jump the main
// thread's loop makes to its next timer lands a little late, now and then a
// frame or two late, so frame times are uneven and input falls at varying
// points between frames. The lateness comes from `seed` alone, so a run that
// makes the same jumps sees the same times. Other threads' jumps, and sleeps,
// are exact.
class UnevenClock final : public Clock {
 public:
  UnevenClock(std::uint32_t seed, double frameSeconds, double wallStart = 1.7e9);
  double monotonicSeconds() const override { return inner_.monotonicSeconds(); }
  double wallSeconds() const override { return inner_.wallSeconds(); }
  void sleepFor(double seconds) override { inner_.advance(seconds); }
  bool isVirtual() const override { return true; }
  void advanceTo(double monotonic) override;
  // The next lateness in seconds (the same sequence for the same seed).
  double nextLateness();

 private:
  VirtualClock inner_;
  double frame_;
  std::uint64_t state_;
};

// Installs a fresh VirtualClock for the life of a scope (tests), then restores
// the system clock.
class ScopedVirtualClock {
 public:
  explicit ScopedVirtualClock(double wallStart = 1.7e9)
      : clock_(std::make_shared<VirtualClock>(wallStart)) {
    Clock::install(clock_);
  }
  ~ScopedVirtualClock() { Clock::install(nullptr); }
  ScopedVirtualClock(const ScopedVirtualClock&) = delete;
  ScopedVirtualClock& operator=(const ScopedVirtualClock&) = delete;
  VirtualClock& clock() { return *clock_; }
  VirtualClock* operator->() { return clock_.get(); }

 private:
  std::shared_ptr<VirtualClock> clock_;
};

}  // namespace platform
