/*
 * Keeps one process-wide clock. A registry, created once and never freed, holds the system clock,
 * an atomic pointer to the clock installed last and every clock ever installed. shared() reads
 * that pointer without locking, and install() writes it under the mutex. VirtualClock moves only
 * through compare-exchange loops, and UnevenClock wraps one, adding seeded lateness to forward
 * jumps made on the main thread.
 */
#include "platform/runloop/clock.h"

#include "platform/runloop/run_loop.h"

#include <cmath>
#include <mutex>
#include <thread>
#include <vector>

namespace platform {

namespace {

struct ClockRegistry {
  std::mutex mutex;
  std::shared_ptr<Clock> system = std::make_shared<SystemClock>();
  // Null means shared() falls back to the system clock.
  std::atomic<Clock*> active{nullptr};
  // Every clock ever installed stays alive so references handed out by
  // current() never dangle; tests install a handful per run.
  std::vector<std::shared_ptr<Clock>> kept;
};

ClockRegistry& registry() {
  static ClockRegistry* r = new ClockRegistry();  // never destroyed: used from exiting threads
  return *r;
}

}  // namespace

Clock& Clock::shared() {
  ClockRegistry& r = registry();
  // Acquire pairs with the release store in install(), so a newly installed clock is seen fully
  // built.
  Clock* c = r.active.load(std::memory_order_acquire);
  return c ? *c : *r.system;
}

void Clock::install(std::shared_ptr<Clock> clock) {
  ClockRegistry& r = registry();
  std::lock_guard<std::mutex> lock(r.mutex);
  if (!clock) {
    r.active.store(nullptr, std::memory_order_release);
    return;
  }
  Clock* raw = clock.get();
  bool known = false;
  // Installing the same clock again does not grow kept.
  for (auto& k : r.kept) known = known || k.get() == raw;
  if (!known) r.kept.push_back(std::move(clock));
  r.active.store(raw, std::memory_order_release);
}

double SystemClock::monotonicSeconds() const {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

double SystemClock::wallSeconds() const {
  using namespace std::chrono;
  return duration<double>(system_clock::now().time_since_epoch()).count();
}

void SystemClock::sleepFor(double seconds) {
  // The negated test also turns away NaN.
  if (!(seconds > 0)) return;
  if (seconds > 1e7) seconds = 1e7;  // keeps the nanosecond conversion in range
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

double VirtualClock::monotonicSeconds() const { return now_.load(); }

double VirtualClock::wallSeconds() const { return wall0_ + now_.load(); }

void VirtualClock::advanceTo(double monotonic) {
  if (!std::isfinite(monotonic)) return;
  double cur = now_.load();
  // Retries while another thread moves now_, and stops once now_ is already at or past the target,
  // so time never goes back.
  while (monotonic > cur && !now_.compare_exchange_weak(cur, monotonic)) {
  }
}

void VirtualClock::advance(double seconds) {
  if (!(seconds > 0) || !std::isfinite(seconds)) return;
  double cur = now_.load();
  // Adding inside the compare-exchange keeps two concurrent advances from losing one.
  while (!now_.compare_exchange_weak(cur, cur + seconds)) {
  }
}

// Unlike advanceTo, this may move time backwards.
void VirtualClock::setMonotonic(double seconds) {
  if (!std::isfinite(seconds)) return;
  now_.store(seconds);
}

UnevenClock::UnevenClock(std::uint32_t seed, double frameSeconds, double wallStart)
    : inner_(wallStart), frame_(frameSeconds > 0 ? frameSeconds : 1.0 / 30), state_(seed * 2654435761ull + 1) {}

double UnevenClock::nextLateness() {
  // A 64-bit LCG: the same numbers on every platform and library.
  state_ = state_ * 6364136223846793005ull + 1442695040888963407ull;
  const double u = static_cast<double>(state_ >> 11) / 9007199254740992.0;  // [0, 1)
  const double v = static_cast<double>((state_ >> 3) & 0xFF) / 256.0;
  // With a 1/30 s frame, a slow frame is late by 0.004 to about 0.024 s.
  if (u < 0.70) return v * 0.004;                    // on time, give or take
  if (u < 0.95) return 0.004 + v * 0.6 * frame_;     // a slow frame
  // v*2 truncates to 0 or 1, so the jump is one or two frames late, plus up to 0.01 s.
  return frame_ * (1 + static_cast<int>(v * 2)) + v * 0.01;  // one or two frames dropped
}

void UnevenClock::advanceTo(double monotonic) {
  if (!std::isfinite(monotonic)) return;
  if (monotonic > inner_.monotonicSeconds() && RunLoop::main().isCurrent()) monotonic += nextLateness();
  inner_.advanceTo(monotonic);
}

}  // namespace platform
