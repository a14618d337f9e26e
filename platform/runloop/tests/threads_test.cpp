/*
 * Exercises CallOutMutex, OperationQueue, Operation, startThread and the background task registry
 * from the test thread and from worker threads, synchronizing through atomics, mutexes and the
 * Gate below. Gate holds operations inside their bodies, so a test can inspect the queue while a
 * known number of them are running. BackgroundTaskTest runs RunLoop::main() on the test thread so
 * that expiry, triggered elsewhere, has a main loop to land on. It also expires leftover tasks
 * before each case, because the registry is process-wide.
 */
#include "platform/runloop/threads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/runloop/run_loop.h"

namespace platform {
namespace {

// A gate the operations wait at until the test opens it.
class Gate {
 public:
  // The predicate makes the order of wait and open irrelevant: a waiter that arrives after open()
  // returns at once.
  void wait() {
    std::unique_lock<std::mutex> lock(m_);
    cv_.wait(lock, [this] { return open_; });
  }
  // The flag is set under the lock so no waiter can miss it between its check and its sleep; every
  // waiter is then woken outside the lock.
  void open() {
    {
      std::lock_guard<std::mutex> lock(m_);
      open_ = true;
    }
    cv_.notify_all();
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  bool open_ = false;
};

// While the holder calls out, another thread can take the lock; afterwards
// the holder has every level back and gives them up one unlock at a time.
TEST(CallOutMutexTest, CallOutReleasesEveryLevelAndTakesThemBack) {
  // Two guards give depth 2, so unlocked() must drop both levels for the other thread to get in,
  // and restore both so that each guard's unlock balances.
  CallOutMutex m;
  std::lock_guard<CallOutMutex> outer(m);
  {
    std::lock_guard<CallOutMutex> inner(m);
    EXPECT_TRUE(m.heldByCurrentThread());
    bool otherTookIt = false;
    const int answer = m.unlocked([&] {
      EXPECT_FALSE(m.heldByCurrentThread());
      // The other thread blocks until the mutex is free, so this join would hang if any level were
      // still held during the call.
      std::thread other([&] {
        std::lock_guard<CallOutMutex> lock(m);
        otherTookIt = true;
      });
      other.join();
      return 42;
    });
    EXPECT_EQ(answer, 42);
    EXPECT_TRUE(otherTookIt);
    EXPECT_TRUE(m.heldByCurrentThread());
  }
  EXPECT_TRUE(m.heldByCurrentThread());  // the outer level is still held
  // After the inner guard ends, depth is 1, so a try_lock from another thread must fail: it is not
  // the owner and the mutex is still taken.
  std::atomic<bool> tried{false}, got{false};
  std::thread other([&] {
    got = m.try_lock();
    if (got) m.unlock();
    tried = true;
  });
  other.join();
  EXPECT_TRUE(tried);
  EXPECT_FALSE(got);
  // Not held: the call simply runs.
  CallOutMutex free;
  EXPECT_EQ(free.unlocked([] { return 7; }), 7);
}

TEST(OperationQueueTest, MaxConcurrentCountIsRespected) {
  OperationQueue queue;
  queue.setMaxConcurrentOperationCount(2);
  Gate gate;
  std::atomic<int> active{0}, peak{0}, done{0};
  // Eight operations against a limit of 2: the first two block at the gate, so peak records the
  // most that ever ran at once.
  for (int i = 0; i < 8; ++i) {
    queue.addOperationWithBlock([&] {
      int now = ++active;
      int p = peak.load();
      // Raises peak to now only when now is larger; a failed exchange reloads p, and the loop
      // checks again.
      while (now > p && !peak.compare_exchange_weak(p, now)) {
      }
      gate.wait();
      --active;
      ++done;
    });
  }
  while (active.load() < 2) std::this_thread::yield();
  // Two are held at the gate and six are pending, and operationCount counts both: 2 + 6 = 8.
  EXPECT_EQ(queue.operationCount(), 8u);
  gate.open();
  queue.waitUntilAllOperationsAreFinished();
  EXPECT_EQ(done.load(), 8);
  EXPECT_EQ(peak.load(), 2);
  EXPECT_EQ(queue.operationCount(), 0u);
}

// What an operation, its observer or its completion throws ends that operation
// alone: the queue's thread goes on with the next.
TEST(OperationQueueTest, AnOperationThatThrowsEndsAloneAndTheQueueGoesOn) {
  OperationQueue queue;
  queue.setMaxConcurrentOperationCount(1);
  std::atomic<int> ran{0};
  // Main, the observer (called for both events) and the completion each throw, covering both the
  // std::exception and the catch-all paths in guarded.
  auto throwing = std::make_shared<BlockOperation>([] { throw std::runtime_error("the operation broke"); });
  throwing->addObserver([](Operation&, Operation::Event) { throw 7; });
  throwing->setCompletionBlock([] { throw std::bad_alloc(); });
  queue.addOperation(throwing);
  queue.addOperationWithBlock([&] { ++ran; });
  queue.waitUntilAllOperationsAreFinished();
  EXPECT_TRUE(throwing->isFinished());
  EXPECT_EQ(ran.load(), 1);
}

// A thread's body that throws ends as if it had returned; its owner joins it.
TEST(ThreadsTest, AThreadBodyThatThrowsEndsItsThreadAlone) {
  std::thread t = startThread("throwing body", [] { throw std::runtime_error("the body broke"); });
  t.join();
  std::atomic<bool> next{false};
  // Reaching this line shows the first thread's throw did not end the process, and a new thread
  // still starts and runs.
  startThread("next body", [&] { next = true; }).join();
  EXPECT_TRUE(next.load());
}

TEST(OperationQueueTest, HigherPriorityFirstThenInOrderAdded) {
  OperationQueue queue;
  queue.setMaxConcurrentOperationCount(1);
  // Suspended, so all four wait in pending and dispatch chooses among them together; with a limit
  // of 1 they then run one at a time in pick order.
  queue.setSuspended(true);
  std::mutex m;
  std::vector<std::string> order;
  auto add = [&](std::string name, OperationQueuePriority p) {
    auto op = std::make_shared<BlockOperation>([&, name] {
      std::lock_guard<std::mutex> lock(m);
      order.push_back(name);
    });
    op->setQueuePriority(p);
    queue.addOperation(op);
    queue.addOperation(op);  // a second add of the same operation is ignored
  };
  add("low", OperationQueuePriority::Low);
  add("normal1", OperationQueuePriority::Normal);
  add("high", OperationQueuePriority::VeryHigh);
  add("normal2", OperationQueuePriority::Normal);
  // Four operations despite eight adds, because contains() finds each one on its second add.
  EXPECT_EQ(queue.operationCount(), 4u);
  queue.setSuspended(false);
  queue.waitUntilAllOperationsAreFinished();
  // VeryHigh (8) beats Normal (0), which beats Low (-4); the two Normal entries tie and go by seq,
  // and normal1 was added first.
  EXPECT_EQ(order, (std::vector<std::string>{"high", "normal1", "normal2", "low"}));
}

TEST(OperationQueueTest, CancelAllFinishesQueuedOnesWithoutRunningThem) {
  OperationQueue queue;
  queue.setMaxConcurrentOperationCount(1);
  Gate gate;
  std::atomic<bool> started{false};
  std::atomic<int> ranQueued{0}, finishedEvents{0}, completions{0};
  auto first = queue.addOperationWithBlock([&] {
    started = true;
    gate.wait();
  });
  std::vector<std::shared_ptr<Operation>> queued;
  for (int i = 0; i < 3; ++i) {
    auto op = std::make_shared<BlockOperation>([&] { ++ranQueued; });
    op->addObserver([&](Operation&, Operation::Event e) {
      if (e == Operation::Event::Finished) ++finishedEvents;
    });
    op->setCompletionBlock([&] { ++completions; });
    queue.addOperation(op);
    queued.push_back(op);
  }
  while (!started) std::this_thread::yield();
  // The three queued operations are started here on the test thread: cancelled, so main is
  // skipped, but their Finished observers and completions still run.
  queue.cancelAllOperations();
  EXPECT_TRUE(first->isCancelled());
  gate.open();
  queue.waitUntilAllOperationsAreFinished();
  EXPECT_EQ(ranQueued.load(), 0);
  // Each sends only Finished, never Executing, because start() skips that step for a cancelled
  // operation.
  EXPECT_EQ(finishedEvents.load(), 3);
  EXPECT_EQ(completions.load(), 3);
  for (auto& op : queued) EXPECT_TRUE(op->isFinished() && op->isCancelled());
  EXPECT_TRUE(first->isFinished());
}

TEST(OperationQueueTest, ObserversSeeExecutingThenFinishedThenCompletion) {
  OperationQueue queue;
  std::mutex m;
  std::vector<std::string> events;
  auto record = [&](std::string s) {
    std::lock_guard<std::mutex> lock(m);
    events.push_back(std::move(s));
  };
  auto op = std::make_shared<BlockOperation>([&] { record("main"); });
  op->addObserver([&](Operation& o, Operation::Event e) {
    if (e == Operation::Event::Executing) record(o.isExecuting() ? "executing" : "executing?");
    if (e == Operation::Event::Finished) record(o.isFinished() && !o.isExecuting() ? "finished" : "finished?");
  });
  op->setCompletionBlock([&] { record("completion"); });
  queue.addOperation(op);
  // This returns once finished_ is set, which can be before observers and the completion have run,
  // so the queue wait follows to be sure.
  op->waitUntilFinished();
  queue.waitUntilAllOperationsAreFinished();
  EXPECT_EQ(events, (std::vector<std::string>{"executing", "main", "finished", "completion"}));
  // A finished operation is not run again.
  queue.addOperation(op);
  // addOperation returns early for a finished operation, so nothing is queued and this wait
  // returns at once.
  queue.waitUntilAllOperationsAreFinished();
  EXPECT_EQ(events.size(), 4u);
}

TEST(OperationQueueTest, DestructionWaitsForRunningWork) {
  std::atomic<bool> finished{false};
  std::atomic<bool> started{false};
  {
    OperationQueue queue;
    // The queue is destroyed while this sleeps; the destructor waits until running is empty, so
    // finished must already be true.
    queue.addOperationWithBlock([&] {
      started = true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      finished = true;
    });
    while (!started) std::this_thread::yield();
  }
  EXPECT_TRUE(finished.load());
}

class BackgroundTaskTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RunLoop::resetMainForTesting();
    background::expireAllTasks();  // no leftovers from other tests
  }
  void TearDown() override { RunLoop::resetMainForTesting(); }
};

TEST_F(BackgroundTaskTest, ExpiryRunsHandlersOfOpenTasksOnTheMainThread) {
  std::vector<std::string> expired;
  // ended is closed before expiry, so its handler must not run; polite ends itself from its
  // handler; rude leaves itself open.
  BackgroundTaskId ended = background::beginTask([&] { expired.push_back("ended"); });
  BackgroundTaskId polite = 0;
  polite = background::beginTask([&] {
    expired.push_back(RunLoop::isMainThread() ? "polite" : "polite off main");
    background::endTask(polite);
  });
  BackgroundTaskId rude = background::beginTask([&] { expired.push_back("rude"); });
  EXPECT_NE(ended, kInvalidBackgroundTask);
  EXPECT_EQ(background::openTaskCount(), 3u);
  background::endTask(ended);
  background::endTask(ended);  // twice is harmless
  // An id that beginTask never returned is ignored as well.
  background::endTask(12345678);

  // Triggered from another thread: handlers still run on the main loop.
  std::thread trigger([&] {
    // From this non-main thread, expireAllTasks waits until the handlers have run on the main
    // loop, so the stop is posted only after them.
    background::expireAllTasks();
    RunLoop::main().post([] { RunLoop::main().stop(); });
  });
  // This is the main thread, as polite's handler confirms; run() processes the expiry and then the
  // stop.
  RunLoop::main().run();
  trigger.join();
  EXPECT_EQ(expired, (std::vector<std::string>{"polite", "rude"}));
  // The task its handler left open has been ended for it.
  EXPECT_FALSE(background::isOpen(rude));
  EXPECT_EQ(background::openTaskCount(), 0u);
}

}  // namespace
}  // namespace platform
