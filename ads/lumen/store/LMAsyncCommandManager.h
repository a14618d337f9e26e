#pragma once
// A worker thread and the queue it drains: commands run one at a time, in the
// order added; results go back to the main thread. A command that throws
// fails alone (its callback hears the failure, the worker goes on).

#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "ads/lumen/core/lumen_limits.h"
#include "ads/lumen/store/LMAsyncCommandQueue.h"

class LMAsyncCommandManager {
 public:
  // How long the manager's end waits for the command under way before it
  // lets the thread finish it alone.
  static constexpr double kQuitSeconds = lumen::limits::kWorkerQuitSeconds;

  // Starts the worker at once; returns once it listens to its queue.
  explicit LMAsyncCommandManager(std::shared_ptr<LMAsyncCommandQueue> commandQueue,
                                 std::string threadName = "Unnamed thread");
  // Shuts down and waits for the worker to end, at most kQuitSeconds after
  // the first shutdown(); a worker still busy then is let go (it keeps what
  // its command uses and ends by itself).
  ~LMAsyncCommandManager();
  LMAsyncCommandManager(const LMAsyncCommandManager&) = delete;
  LMAsyncCommandManager& operator=(const LMAsyncCommandManager&) = delete;

  void sendAsyncCommand(std::unique_ptr<LMAsyncCommand> command);
  // Main thread: runs an invocation with its result.
  static void invokeCallback(const LMInvocation& invocation, const LMResult* result);
  // Drops every pending command; one already running finishes.
  void reset();
  // Stops the worker after its last drain; what is still queued, or sent
  // later, never runs.
  void shutdown();

  // Nothing queued and nothing running (results may still be on their way
  // to the main thread).
  bool isIdle() const;

  LMAsyncCommandQueue& commandQueue() { return *commandQueue_; }
  const std::string& threadName() const { return threadName_; }
  // Workers of this process let go at their manager's end while still busy.
  static unsigned workersLetGo();

 private:
  struct Worker;

  std::shared_ptr<LMAsyncCommandQueue> commandQueue_;
  std::string threadName_;
  // What the thread uses, shared with it so that it may outlive the manager.
  std::shared_ptr<Worker> worker_;
  std::thread commandExecThread_;
  std::atomic<bool> shutDown_{false};
  double quitDeadline_ = 0;  // steady-clock seconds, set by the first shutdown()
};
