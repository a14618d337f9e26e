#pragma once
// Run loops: the main thread's loop (timers, delayed calls, work posted from any
// thread) and loops for worker threads. Timers run on Clock::shared().
//
// One turn (runOnce) runs, in this order: the work posted before the turn
// began, the timers and delayed calls that are due (earliest first, equal times
// in the order they were scheduled), then the end-of-turn work.
//
// On a VirtualClock a blocking run()/runFor() never waits in real time for a
// timer: it moves the clock forward to the next timer. It still waits in real
// time for work posted by other threads when no timer is pending.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

namespace platform {

class RunLoop;

// A scheduled timer; invalidate() cancels it (safe from any thread). The loop
// keeps a timer alive while it is valid: dropping the returned pointer does not
// cancel it.
class Timer {
 public:
  virtual ~Timer() = default;
  virtual void invalidate() = 0;
  virtual bool isValid() const = 0;
  virtual double interval() const = 0;
  // Moves the next firing to now + seconds.
  virtual void setFireIn(double seconds) = 0;
  // Clock time (monotonic seconds) of the next firing.
  virtual double fireTime() const = 0;
};

class RunLoop {
 public:
  using Task = std::function<void()>;

  virtual ~RunLoop() = default;

  // The main thread's loop. The main thread is the process's initial thread
  // (failing that, the first to call main() or isMainThread()).
  static RunLoop& main();
  // The loop of the calling thread, created on first use (main() on the main thread).
  static RunLoop& current();
  // The same, shared: a worker's loop ends with its thread, so other threads
  // that post to it later should hold it this way.
  static std::shared_ptr<RunLoop> currentShared();
  static bool isMainThread();
  // A further loop of the calling thread, as a run-loop mode of its own:
  // running it runs only what was scheduled on it, none of the thread's
  // other work (its loop's timers and posts wait meanwhile).
  static std::shared_ptr<RunLoop> makeForCurrentThread();
  // Tests: makes the calling thread the main thread and empties the main loop
  // (timers, delayed calls, posted and end-of-turn work are dropped; waiters
  // blocked on a dropped post are released); a quit request is forgotten.
  static void resetMainForTesting();

  // True when called from this loop's own thread.
  virtual bool isCurrent() const = 0;

  // Timers: fire after `seconds`, then every `seconds` when repeating. A repeating
  // timer that has fallen behind fires once and is rescheduled from now (no burst).
  virtual std::shared_ptr<Timer> scheduleTimer(double seconds, bool repeats, std::function<void(Timer&)> fire) = 0;

  // A delayed call that can be cancelled by its target (any pointer used as a key).
  virtual void performAfterDelay(const void* target, double seconds, Task task) = 0;
  virtual void cancelPreviousPerformRequests(const void* target) = 0;

  // Thread-safe: queues the task for this loop's next turn. With wait, blocks
  // until it has run (runs at once when called from the loop's own thread).
  virtual void post(Task task, bool wait = false) = 0;
  // Runs at the end of the current turn ("released at the end of this turn");
  // outside a turn, at the end of the next one.
  virtual void postAtEndOfTurn(Task task) = 0;

  // Runs due timers and posted work once; returns true when anything ran.
  virtual bool runOnce() = 0;
  // Runs until stop(); sleeps until the next timer or post.
  virtual void run() = 0;
  // Runs for `seconds` of clock time (or until stop()).
  virtual void runFor(double seconds) = 0;
  // Makes the innermost run()/runFor() return after its current turn. A stop
  // that comes while no run is active ends the next one after its first turn.
  virtual void stop() = 0;

  // For tests on a VirtualClock: runs everything that is due, advancing the clock
  // to each next timer, until nothing is pending within `maxSeconds` from now.
  virtual void pumpUntilIdle(double maxSeconds = 3600) = 0;

  // For tests waiting on other threads: runs posted work and due timers until
  // done() holds or `realSeconds` of real time have passed; a VirtualClock is
  // not moved (so time-outs do not fire while a reply is on its way). Returns done().
  virtual bool runUntil(const std::function<bool()>& done, double realSeconds = 10) = 0;

  // Thread-safe wake from a blocking run().
  virtual void wake() = 0;

  // Clock time of the earliest pending timer or delayed call, if any.
  virtual std::optional<double> nextFireTime() const = 0;
  // True when posted or end-of-turn work is waiting.
  virtual bool hasPendingWork() const = 0;
};

// Starts a detached worker thread with its own run loop; `body` runs first and
// may then run RunLoop::current(). An exception escaping `body` is logged.
void detachThread(std::string name, std::function<void()> body);
// The same, for a thread its owner joins.
std::thread startThread(std::string name, std::function<void()> body);

// Runs `task` on the main loop. With wait, blocks until done (runs at once on
// the main thread); without wait, it is queued even from the main thread.
void performOnMainThread(std::function<void()> task, bool wait);

// The program is ending (its own quit, or a stop signal): work that can hold
// the main thread for long (a page's script) stops early instead of finishing.
// Safe to call from a signal handler.
void noteQuitRequested();
bool quitRequested();

}  // namespace platform
