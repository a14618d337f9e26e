#pragma once
// A worker thread and the queue it drains: commands run one at a time, in the
// order added; results go back to the main thread.

#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "ads/lumen/store/LMAsyncCommandQueue.h"

class LMAsyncCommandManager {
 public:
  // Starts the worker at once; returns once it listens to its queue.
  explicit LMAsyncCommandManager(std::shared_ptr<LMAsyncCommandQueue> commandQueue,
                                 std::string threadName = "Unnamed thread");
  // Shuts down and waits for the worker to end.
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
  bool isIdle() const { return !busy_ && commandQueue_->numPendingCommands() == 0; }

  LMAsyncCommandQueue& commandQueue() { return *commandQueue_; }
  const std::string& threadName() const { return threadName_; }

 private:
  void lmCommandExecThreadMain();

  std::shared_ptr<LMAsyncCommandQueue> commandQueue_;
  std::string threadName_;
  LMCommandRunLoop runLoop_;
  std::thread commandExecThread_;
  std::atomic<bool> shutDown_{false};
  std::atomic<bool> busy_{false};
};
