/*
 * Implements the worker's wakeup and its first-in, first-out queue. LMCommandRunLoop pairs a mutex
 * and a condition variable with two flags: signal() sets a one-shot flag that runInMode()
 * consumes, and stop() sets a flag that is never cleared. LMAsyncCommandQueue keeps its commands
 * in a deque under one lock, and its run-loop link and fire timing under a second lock, so adding
 * and draining never wait on signalling. fire() signals at most once per kFireInterval; otherwise
 * it schedules itself again on the calling thread's run loop.
 */
#include "ads/lumen/store/LMAsyncCommandQueue.h"

#include <chrono>

#include "platform/foundation/error.h"
#include "platform/runloop/clock.h"
#include "platform/runloop/run_loop.h"

LMCommandRunLoop::RunResult LMCommandRunLoop::runInMode(double seconds) {
  std::unique_lock<std::mutex> lock(mu_);
  // The predicate ignores spurious wakeups, and it sees a signal sent before the wait began
  // because signalled_ keeps it.
  cv_.wait_for(lock, std::chrono::duration<double>(seconds), [this] { return signalled_ || stopped_; });
  // Stopped takes precedence over a pending signal, and because stopped_ stays set, every later
  // call returns Stopped at once.
  if (stopped_) return RunResult::Stopped;
  if (signalled_) {
    // Cleared so that one signal wakes one turn; several signals sent before a wait count as one.
    signalled_ = false;
    return RunResult::HandledSource;
  }
  return RunResult::TimedOut;
}

void LMCommandRunLoop::signal() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    signalled_ = true;
  }
  cv_.notify_all();
}

void LMCommandRunLoop::stop() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    stopped_ = true;
  }
  cv_.notify_all();
}

LMAsyncCommandQueue::LMAsyncCommandQueue(int /*initialCapacity*/) {}

LMAsyncCommandQueue::~LMAsyncCommandQueue() = default;

void LMAsyncCommandQueue::addCommand(std::unique_ptr<LMAsyncCommand> command, bool fire) {
  if (!command) return;
  {
    std::lock_guard<std::mutex> lock(commandQueueLock_);
    commandQueue_.push_back(std::move(command));
  }
  // The command is in the deque before the worker is signalled, so the drain that follows the wake
  // finds it.
  if (fire) this->fire();
}

std::unique_ptr<LMAsyncCommand> LMAsyncCommandQueue::nextCommand() {
  std::lock_guard<std::mutex> lock(commandQueueLock_);
  if (commandQueue_.empty()) return nullptr;
  auto command = std::move(commandQueue_.front());
  commandQueue_.pop_front();
  return command;
}

unsigned LMAsyncCommandQueue::numPendingCommands() const {
  std::lock_guard<std::mutex> lock(commandQueueLock_);
  return static_cast<unsigned>(commandQueue_.size());
}

void LMAsyncCommandQueue::flush() {
  std::deque<std::unique_ptr<LMAsyncCommand>> dropped;
  {
    std::lock_guard<std::mutex> lock(commandQueueLock_);
    // The swap happens under the lock and the destruction outside it, so a command's destructor
    // that calls back into this queue does not find the lock held.
    dropped.swap(commandQueue_);
  }
  // Released outside the lock, last first.
  while (!dropped.empty()) dropped.pop_back();
}

void LMAsyncCommandQueue::fire() {
  const double now = platform::Clock::shared().monotonicSeconds();
  double wait = 0;
  {
    std::lock_guard<std::mutex> lock(stateLock_);
    // With no source or no run loop (not yet attached, or invalidated), the command stays queued
    // with no wake.
    if (!runLoopSource_ || !runLoop_) return;
    const double since = now - lastFiredTime_;
    // A re-fire lands at the end of the interval; rounding must not make it early.
    if (!everFired_ || since >= kFireInterval - 1e-9) {
      everFired_ = true;
      lastFiredTime_ = now;
      runLoop_->signal();
      return;
    }
    wait = kFireInterval - since;
  }
  // Too soon after the last signal: try again when the interval is over.
  std::weak_ptr<LMAsyncCommandQueue> weak = weak_from_this();
  // Passing this as the target lets cancelPreviousPerformRequests(queue) in the manager's
  // destructor remove the re-fire.
  platform::RunLoop::current().performAfterDelay(this, wait, [weak] {
    if (auto queue = weak.lock()) queue->fire();
  });
}

void LMAsyncCommandQueue::attachToRunLoop(LMCommandRunLoop* runLoop) {
  std::lock_guard<std::mutex> lock(stateLock_);
  // Only a subclass constructor that calls createRunLoopSource() sets the source.
  if (!runLoopSource_)
    throw platform::Exception("NSInternalInconsistencyException",
                              "LMAsyncCommandQueue subclass forgot to initialize the runLoopSource instance variable!");
  // A queue may be attached to one run loop only; a second attach throws.
  if (runLoop_)
    throw platform::Exception("NSInternalInconsistencyException",
                              "Attempt to attach LMAsyncCommandQueue to more than one run loop violates implementation "
                              "assumptions of having  a one-to-one mapping of LMAsyncCommandQueue instances to run "
                              "loops.");
  runLoop_ = runLoop;
}

void LMAsyncCommandQueue::invalidate() {
  std::lock_guard<std::mutex> lock(stateLock_);
  // Done under stateLock_, so a concurrent fire() either signals before the stop or finds no run
  // loop and returns.
  runLoopSource_ = false;
  if (runLoop_) runLoop_->stop();
  runLoop_ = nullptr;
}
