#pragma once
// The watcher thread of a multi-part effect: runs one function on a detached
// thread and deletes itself when the function returns.

#include <pthread.h>

#include <atomic>

class OpenALThread {
 public:
  using Function = void (*)(void* argument);

  // Records the creating thread's scheduling priority as the base.
  OpenALThread(Function function, void* argument, int priority = 31, bool fixedPriority = false,
               bool deleteWhenFinished = true);

  // Starts the thread; prints a line and does nothing when it already runs.
  // With delete-when-finished on, the object is gone once the function returns.
  void Start();
  bool IsRunning() const { return running_; }

  int basePriority() const { return basePriority_; }
  int priority() const { return priority_; }

 private:
  static void* Entry(void* self);
  void SetPriority();

  pthread_t thread_{};
  std::atomic<bool> running_{false};
  int basePriority_ = 0;
  Function function_;
  void* argument_;
  int priority_;
  bool fixedPriority_;
  bool deleteWhenFinished_;
};
