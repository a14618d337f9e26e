/*
 * Implements call-out locking, operations with observers and completion blocks, a queue that runs
 * each operation on its own detached thread, and a process-wide background task registry. Each
 * user callback (main, observers, completions, expiry handlers) runs through guarded, so an
 * exception is printed to stderr and swallowed. The queue's state lives in a shared State. Each
 * worker holds a shared_ptr to it, and when its operation returns it removes that operation from
 * running, dispatches more under the same lock and wakes idle waiters. Operations and the registry
 * copy callbacks out under their mutex and call them without it held.
 */
#include "platform/runloop/threads.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <thread>

#include "platform/runloop/run_loop.h"

namespace platform {

namespace {

// Catches std::exception (printing what()) and anything else, so a throwing callback ends only
// itself and the caller goes on to its next step.
void guarded(const char* what, const std::function<void()>& fn) {
  try {
    fn();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "[threads] exception escaped %s: %s\n", what, e.what());
  } catch (...) {
    std::fprintf(stderr, "[threads] unknown exception escaped %s\n", what);
  }
}

}  // namespace

// ---- CallOutMutex ----

void CallOutMutex::lock() {
  // Only the holding thread can see its own id in owner_, because owner_ is set after mutex_ is
  // taken and cleared before it is released; re-entry then only bumps the depth.
  if (heldByCurrentThread()) {
    ++depth_;
    return;
  }
  mutex_.lock();
  owner_ = std::this_thread::get_id();
  depth_ = 1;
}

bool CallOutMutex::try_lock() {
  if (heldByCurrentThread()) {
    ++depth_;
    return true;
  }
  if (!mutex_.try_lock()) return false;
  owner_ = std::this_thread::get_id();
  depth_ = 1;
  return true;
}

void CallOutMutex::unlock() {
  // Only the outermost unlock clears the owner and frees mutex_: depth 2 goes to 1 and returns,
  // then 1 goes to 0 and releases.
  if (--depth_ > 0) return;
  owner_ = std::thread::id{};
  mutex_.unlock();
}

// Drops every level at once and returns the count, so reacquire can restore exactly that depth
// after the call-out.
int CallOutMutex::releaseAll() {
  const int depth = depth_;
  depth_ = 0;
  owner_ = std::thread::id{};
  mutex_.unlock();
  return depth;
}

// Blocks like a first lock, then restores the saved depth rather than 1, so the caller's
// outstanding unlocks still balance.
void CallOutMutex::reacquire(int depth) {
  mutex_.lock();
  owner_ = std::this_thread::get_id();
  depth_ = depth;
}

// ---- Operation ----

void Operation::start() {
  // The exchange makes start one-shot: whichever caller, worker or cancelAllOperations, flips
  // started_ first does the work, and any later call returns.
  if (started_.exchange(true)) return;
  // A cancelled operation skips Executing and main but still goes through every finishing step
  // below.
  if (!cancelled_) {
    executing_ = true;
    notify(Event::Executing);
    guarded("an operation", [this] { main(); });
    executing_ = false;
  }
  std::function<void()> completion;
  {
    // Setting finished_ and taking the completion under the same lock that waitUntilFinished waits
    // with means no waiter misses the wake-up, and the completion can run only once.
    std::lock_guard<std::mutex> lock(mutex_);
    finished_ = true;
    completion = std::move(completion_);
    completion_ = nullptr;
  }
  // Waiters are woken before the Finished observers and the completion run.
  finishedCv_.notify_all();
  notify(Event::Finished);
  if (completion) guarded("a completion block", completion);
}

void Operation::setCompletionBlock(std::function<void()> block) {
  std::lock_guard<std::mutex> lock(mutex_);
  completion_ = std::move(block);
}

void Operation::addObserver(Observer observer) {
  std::lock_guard<std::mutex> lock(mutex_);
  observers_.push_back(std::move(observer));
}

void Operation::waitUntilFinished() {
  std::unique_lock<std::mutex> lock(mutex_);
  finishedCv_.wait(lock, [this] { return finished_.load(); });
}

void Operation::notify(Event e) {
  // Observers are copied under the lock and called without it, so one may add observers or set a
  // completion without deadlocking; ones added meanwhile are not called this time.
  std::vector<Observer> observers;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    observers = observers_;
  }
  for (auto& o : observers) guarded("an operation observer", [&] { o(*this, e); });
}

// ---- OperationQueue ----

struct OperationQueue::State : std::enable_shared_from_this<OperationQueue::State> {
  struct Entry {
    std::shared_ptr<Operation> op;
    // Breaks ties between equal priorities: the lower seq, meaning added earlier, wins.
    uint64_t seq;
  };

  mutable std::mutex mutex;
  std::condition_variable idle;
  std::string name;
  int maxCount = kDefaultMaxConcurrentOperationCount;
  bool suspended = false;
  uint64_t nextSeq = 0;
  std::vector<Entry> pending;
  std::vector<std::shared_ptr<Operation>> running;

  // Default: the hardware thread count but at least 4, so 2 cores give 4, 16 give 16, and an
  // unknown count (0) gives 4; otherwise maxCount, at least 1.
  size_t limit() const {
    if (maxCount == kDefaultMaxConcurrentOperationCount) {
      return std::max(4u, std::thread::hardware_concurrency());
    }
    return static_cast<size_t>(std::max(1, maxCount));
  }

  bool contains(const Operation* op) const {
    for (auto& e : pending) {
      if (e.op.get() == op) return true;
    }
    for (auto& r : running) {
      if (r.get() == op) return true;
    }
    return false;
  }

  // Starts queued operations while there is room.
  void dispatchLocked() {
    // Runs with mutex held. Each pass picks the best pending entry by a linear scan, moves it to
    // running and starts it on a detached thread, until suspended, full or out of work.
    while (!suspended && running.size() < limit() && !pending.empty()) {
      auto best = pending.begin();
      for (auto it = pending.begin(); it != pending.end(); ++it) {
        auto p = static_cast<int>(it->op->queuePriority());
        auto bp = static_cast<int>(best->op->queuePriority());
        if (p > bp || (p == bp && it->seq < best->seq)) best = it;
      }
      std::shared_ptr<Operation> op = best->op;
      pending.erase(best);
      running.push_back(op);
      // The thread keeps State alive through self. After start() returns, it frees its slot and
      // dispatches under one lock, so the slot is refilled before idle waiters wake.
      std::thread([self = shared_from_this(), op] {
        op->start();
        {
          std::lock_guard<std::mutex> lock(self->mutex);
          self->running.erase(std::find(self->running.begin(), self->running.end(), op));
          self->dispatchLocked();
        }
        self->idle.notify_all();
      }).detach();
    }
  }
};

OperationQueue::OperationQueue() : state_(std::make_shared<State>()) {}

OperationQueue::~OperationQueue() {
  cancelAllOperations();
  std::unique_lock<std::mutex> lock(state_->mutex);
  // Only running needs checking: cancelAllOperations has already emptied pending.
  state_->idle.wait(lock, [this] { return state_->running.empty(); });
}

void OperationQueue::setName(std::string name) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->name = std::move(name);
}

std::string OperationQueue::name() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->name;
}

void OperationQueue::setMaxConcurrentOperationCount(int count) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  // Any value below 1 other than -1 becomes 1, so 0 gives 1; a raised limit starts waiting work at
  // once.
  state_->maxCount = count == kDefaultMaxConcurrentOperationCount ? count : std::max(1, count);
  state_->dispatchLocked();
}

int OperationQueue::maxConcurrentOperationCount() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->maxCount;
}

void OperationQueue::addOperation(std::shared_ptr<Operation> op) {
  // Null, finished and executing operations are rejected before locking; contains then rejects a
  // second add to this queue.
  if (!op || op->isFinished() || op->isExecuting()) return;
  std::lock_guard<std::mutex> lock(state_->mutex);
  if (state_->contains(op.get())) return;
  state_->pending.push_back(State::Entry{std::move(op), state_->nextSeq++});
  state_->dispatchLocked();
}

std::shared_ptr<Operation> OperationQueue::addOperationWithBlock(std::function<void()> block) {
  auto op = std::make_shared<BlockOperation>(std::move(block));
  addOperation(op);
  return op;
}

void OperationQueue::cancelAllOperations() {
  std::vector<State::Entry> dropped;
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    // Swapping pending out under the lock empties it, so no worker's dispatch can start those;
    // running operations are only flagged and end on their own.
    dropped.swap(state_->pending);
    for (auto& r : state_->running) r->cancel();
  }
  // Queued ones finish here without running (observers and completions still hear of it).
  for (auto& e : dropped) {
    e.op->cancel();
    // Runs start() on the calling thread without the queue lock: cancelled, so main is skipped but
    // observers and completion run.
    e.op->start();
  }
  // pending is now empty, so waiters whose running list is also empty can return.
  state_->idle.notify_all();
}

void OperationQueue::waitUntilAllOperationsAreFinished() {
  std::unique_lock<std::mutex> lock(state_->mutex);
  state_->idle.wait(lock, [this] { return state_->pending.empty() && state_->running.empty(); });
}

size_t OperationQueue::operationCount() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->pending.size() + state_->running.size();
}

std::vector<std::shared_ptr<Operation>> OperationQueue::operations() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  // Running operations first, then pending ones in the order added, not in priority order.
  std::vector<std::shared_ptr<Operation>> all(state_->running);
  for (auto& e : state_->pending) all.push_back(e.op);
  return all;
}

void OperationQueue::setSuspended(bool suspended) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->suspended = suspended;
  state_->dispatchLocked();
}

bool OperationQueue::isSuspended() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->suspended;
}

// ---- Background tasks ----

namespace background {

namespace {

struct OpenTask {
  std::function<void()> expiry;
  std::string name;
};

struct Registry {
  std::mutex mutex;
  // Ids start at 1 and only grow, so kInvalidBackgroundTask (0) is never handed out and no id is
  // reused.
  BackgroundTaskId nextId = 1;
  std::map<BackgroundTaskId, OpenTask> open;
};

Registry& registry() {
  static Registry* r = new Registry();  // never destroyed: threads may end tasks at exit
  return *r;
}

}  // namespace

BackgroundTaskId beginTask(std::function<void()> expiryHandler, std::string name) {
  Registry& r = registry();
  std::lock_guard<std::mutex> lock(r.mutex);
  BackgroundTaskId id = r.nextId++;
  r.open.emplace(id, OpenTask{std::move(expiryHandler), std::move(name)});
  return id;
}

void endTask(BackgroundTaskId id) {
  OpenTask ended;  // its handler is destroyed outside the lock
  Registry& r = registry();
  std::lock_guard<std::mutex> lock(r.mutex);
  auto it = r.open.find(id);
  // An unknown or already ended id changes nothing.
  if (it == r.open.end()) return;
  ended = std::move(it->second);
  r.open.erase(it);
}

size_t openTaskCount() {
  Registry& r = registry();
  std::lock_guard<std::mutex> lock(r.mutex);
  return r.open.size();
}

bool isOpen(BackgroundTaskId id) {
  Registry& r = registry();
  std::lock_guard<std::mutex> lock(r.mutex);
  return r.open.count(id) != 0;
}

void expireAllTasks() {
  if (!RunLoop::isMainThread()) {
    // Off the main thread it reruns itself on the main thread and waits, so handlers only ever run
    // there.
    performOnMainThread([] { expireAllTasks(); }, /*wait=*/true);
    return;
  }
  Registry& r = registry();
  std::vector<std::pair<BackgroundTaskId, std::function<void()>>> handlers;
  {
    std::lock_guard<std::mutex> lock(r.mutex);
    // A snapshot: tasks begun while the handlers run are not expired this time.
    for (auto& [id, task] : r.open) handlers.emplace_back(id, task.expiry);
  }
  for (auto& [id, handler] : handlers) {
    // isOpen is checked before each handler, so a task ended by an earlier handler is skipped; no
    // registry lock is held, so handlers may call endTask.
    if (isOpen(id) && handler) guarded("a background task's expiry handler", handler);
  }
  for (auto& [id, handler] : handlers) {
    // Any task still open after every handler has run is ended here, as rude is in the test.
    if (isOpen(id)) {
      std::fprintf(stderr, "[threads] background task %llu was not ended by its expiry handler; ending it\n",
                   static_cast<unsigned long long>(id));
      endTask(id);
    }
  }
}

}  // namespace background

}  // namespace platform
