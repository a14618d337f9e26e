#pragma once
// Run loops: the main thread's loop (timers, delayed calls, work posted from any
// thread) and loops for worker threads. Timers run on Clock::current().

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace platform {

class RunLoop;

// A scheduled timer; invalidate() cancels it (safe from the loop's own thread).
class Timer {
 public:
  virtual ~Timer() = default;
  virtual void invalidate() = 0;
  virtual bool isValid() const = 0;
  virtual double interval() const = 0;
  // Moves the next firing to now + seconds.
  virtual void setFireIn(double seconds) = 0;
};

class RunLoop {
 public:
  using Task = std::function<void()>;

  virtual ~RunLoop() = default;

  // The main thread's loop (the thread that first called main()).
  static RunLoop& main();
  // The loop of the calling thread, created on first use.
  static RunLoop& current();
  static bool isMainThread();

  // Timers: fire after `seconds`, then every `seconds` when repeating.
  virtual std::shared_ptr<Timer> scheduleTimer(double seconds, bool repeats, std::function<void(Timer&)> fire) = 0;

  // A delayed call that can be cancelled by its target (any pointer used as a key).
  virtual void performAfterDelay(const void* target, double seconds, Task task) = 0;
  virtual void cancelPreviousPerformRequests(const void* target) = 0;

  // Thread-safe: queues the task for this loop's next turn. With wait, blocks
  // until it has run (runs at once when called from the loop's own thread).
  virtual void post(Task task, bool wait = false) = 0;
  // Runs at the end of the current turn ("released at the end of this turn").
  virtual void postAtEndOfTurn(Task task) = 0;

  // Runs due timers and posted work once; returns true when anything ran.
  virtual bool runOnce() = 0;
  // Runs until stop(); sleeps on Clock::current() until the next timer or post.
  virtual void run() = 0;
  // Runs for `seconds` of clock time (or until stop()).
  virtual void runFor(double seconds) = 0;
  virtual void stop() = 0;

  // For tests on a VirtualClock: runs everything that is due, advancing the clock
  // to each next timer, until nothing is pending within `maxSeconds` from now.
  virtual void pumpUntilIdle(double maxSeconds = 3600) = 0;

  // Thread-safe wake from a blocking run().
  virtual void wake() = 0;
};

// Starts a detached worker thread with its own run loop; `body` runs first.
void detachThread(std::string name, std::function<void()> body);

// Runs `task` on the main loop. From the main thread, immediately.
void performOnMainThread(std::function<void()> task, bool wait);

}  // namespace platform
