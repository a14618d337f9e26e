#pragma once
// The locked first-in, first-out queue a worker drains, and the signal that
// wakes it: at most once every 0.3 s, later adds wait for a re-fire on the
// adding thread's run loop.

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>

#include "ads/lumen/store/LMAsyncCommand.h"

// The worker's wait: woken by a signal, a stop, or after its turn runs out.
class LMCommandRunLoop {
 public:
  enum class RunResult { HandledSource, TimedOut, Stopped };
  RunResult runInMode(double seconds);
  void signal();
  void stop();

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool signalled_ = false;
  bool stopped_ = false;
};

class LMAsyncCommandQueue : public std::enable_shared_from_this<LMAsyncCommandQueue> {
 public:
  static constexpr double kFireInterval = 0.3;

  explicit LMAsyncCommandQueue(int initialCapacity = 4);
  virtual ~LMAsyncCommandQueue();
  LMAsyncCommandQueue(const LMAsyncCommandQueue&) = delete;
  LMAsyncCommandQueue& operator=(const LMAsyncCommandQueue&) = delete;

  void addCommand(std::unique_ptr<LMAsyncCommand> command, bool fire = true);
  // The first command, now the caller's; empty when the queue is empty.
  std::unique_ptr<LMAsyncCommand> nextCommand();
  unsigned numPendingCommands() const;
  // Drops every pending command without running it.
  void flush();
  // Wakes the worker now, or on a re-fire when the last signal is too recent.
  void fire();
  // Throws when there is no source or the queue is already attached.
  void attachToRunLoop(LMCommandRunLoop* runLoop);
  void invalidate();

 protected:
  // Subclasses create their source in their constructor.
  void createRunLoopSource() { runLoopSource_ = true; }

 private:
  mutable std::mutex commandQueueLock_;
  std::deque<std::unique_ptr<LMAsyncCommand>> commandQueue_;
  // Guards the source, the run loop and the fire time, which the adding
  // thread and the worker both touch.
  mutable std::mutex stateLock_;
  bool runLoopSource_ = false;
  LMCommandRunLoop* runLoop_ = nullptr;
  double lastFiredTime_ = 0;
  bool everFired_ = false;
};

class LMIORequestQueue final : public LMAsyncCommandQueue {
 public:
  LMIORequestQueue() { createRunLoopSource(); }
};

class LMDBQueryQueue final : public LMAsyncCommandQueue {
 public:
  LMDBQueryQueue() { createRunLoopSource(); }
};
