#pragma once
// Operation queues (work run on worker threads, a bounded number at a time)
// and background tasks (work the application asks to finish after it leaves
// the foreground, with an expiry the system, or a test, can trigger).

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace platform {

// A recursive lock whose holder can let go of it entirely while it calls out
// (to a delegate, a block, its owner), so that no lock of a lower layer is
// held across a call into a higher one: the order is always caller before
// callee. Its own thread may take it again at any depth, as with
// std::recursive_mutex.
class CallOutMutex {
 public:
  void lock();
  bool try_lock();
  void unlock();
  // True when the calling thread holds it.
  bool heldByCurrentThread() const { return owner_.load() == std::this_thread::get_id(); }

  // Runs `fn` with every level the calling thread holds released, then takes
  // them all again (also when `fn` throws). Not held: just runs `fn`.
  template <class F>
  decltype(auto) unlocked(F&& fn) {
    if (!heldByCurrentThread()) return fn();
    struct Relock {
      CallOutMutex& m;
      int depth;
      ~Relock() { m.reacquire(depth); }
    } relock{*this, releaseAll()};
    return fn();
  }

 private:
  int releaseAll();
  void reacquire(int depth);

  std::mutex mutex_;
  std::atomic<std::thread::id> owner_{};
  int depth_ = 0;
};

enum class OperationQueuePriority { VeryLow = -8, Low = -4, Normal = 0, High = 4, VeryHigh = 8 };

class Operation : public std::enable_shared_from_this<Operation> {
 public:
  enum class Event { Executing, Finished };
  // Called on the thread where the change happens (a queue's worker thread);
  // post to the main loop before touching main-thread state.
  using Observer = std::function<void(Operation&, Event)>;

  virtual ~Operation() = default;

  // The work. Long work checks isCancelled() now and then.
  virtual void main() = 0;

  // Runs the operation on the calling thread (a queue does this on a worker).
  // A cancelled operation finishes without running main(); a second start does nothing.
  void start();
  void cancel() { cancelled_ = true; }
  bool isCancelled() const { return cancelled_; }
  bool isExecuting() const { return executing_; }
  bool isFinished() const { return finished_; }

  OperationQueuePriority queuePriority() const { return priority_; }
  // Takes effect for operations not yet started.
  void setQueuePriority(OperationQueuePriority p) { priority_ = p; }

  // Runs on the worker after the operation has finished.
  void setCompletionBlock(std::function<void()> block);
  void addObserver(Observer observer);
  void waitUntilFinished();

 private:
  std::atomic<bool> cancelled_{false};
  std::atomic<bool> executing_{false};
  std::atomic<bool> finished_{false};
  std::atomic<bool> started_{false};
  std::atomic<OperationQueuePriority> priority_{OperationQueuePriority::Normal};
  std::mutex mutex_;
  std::condition_variable finishedCv_;
  std::function<void()> completion_;
  std::vector<Observer> observers_;

  void notify(Event e);
};

class BlockOperation final : public Operation {
 public:
  explicit BlockOperation(std::function<void()> block) : block_(std::move(block)) {}
  void main() override {
    if (block_) block_();
  }

 private:
  std::function<void()> block_;
};

class OperationQueue {
 public:
  // No fixed limit: the queue picks one from the machine.
  static constexpr int kDefaultMaxConcurrentOperationCount = -1;

  OperationQueue();
  // Cancels what has not started and waits for what is running.
  ~OperationQueue();
  OperationQueue(const OperationQueue&) = delete;
  OperationQueue& operator=(const OperationQueue&) = delete;

  void setName(std::string name);
  std::string name() const;

  // Values below 1 other than the default are treated as 1.
  void setMaxConcurrentOperationCount(int count);
  int maxConcurrentOperationCount() const;

  // Higher priority first, then in the order added. Adding an operation that
  // has already been started or added elsewhere is ignored.
  void addOperation(std::shared_ptr<Operation> op);
  std::shared_ptr<Operation> addOperationWithBlock(std::function<void()> block);

  // Cancels every queued and running operation; queued ones finish at once.
  void cancelAllOperations();
  // Blocks until the queue is empty (forever when suspended with work queued).
  void waitUntilAllOperationsAreFinished();

  // Queued and running operations.
  size_t operationCount() const;
  std::vector<std::shared_ptr<Operation>> operations() const;

  // A suspended queue starts nothing new.
  void setSuspended(bool suspended);
  bool isSuspended() const;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

// Background tasks: begin returns an id (never kInvalidBackgroundTask); the
// caller ends it when done. Expiry runs each open task's handler on the main
// thread; a task its handler leaves open is then ended for it.
using BackgroundTaskId = uint64_t;
constexpr BackgroundTaskId kInvalidBackgroundTask = 0;

namespace background {

BackgroundTaskId beginTask(std::function<void()> expiryHandler, std::string name = "");
// Unknown or already ended ids are ignored.
void endTask(BackgroundTaskId id);
size_t openTaskCount();
bool isOpen(BackgroundTaskId id);
// Runs the expiry of every open task: from the main thread at once, from any
// other thread on the main loop (waiting for it).
void expireAllTasks();

}  // namespace background

}  // namespace platform
