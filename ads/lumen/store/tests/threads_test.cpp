// The two worker threads: commands run one at a time, in the order added,
// each queue on a thread of its own; the signal is spaced 0.3 s apart on the
// virtual clock; results come back on the main thread.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "ads/lumen/store/LMAsyncCommandManager.h"
#include "platform/foundation/error.h"
#include "platform/runloop/run_loop.h"
#include "platform/testing/sandbox.h"
#include "platform/testing/wait.h"

namespace {

using platform::RunLoop;

// A log of what ran and on which thread. Both workers append to it at once while the main thread
// polls size(), hence the lock.
struct Journal {
  std::mutex mu;
  std::vector<std::pair<std::string, std::thread::id>> ran;
  void add(std::string what) {
    std::lock_guard<std::mutex> lock(mu);
    ran.emplace_back(std::move(what), std::this_thread::get_id());
  }
  size_t size() {
    std::lock_guard<std::mutex> lock(mu);
    return ran.size();
  }
};

// A command that writes its name and thread to the journal, then passes its name to deliver with
// its context.
class Recorded final : public LMAsyncCommand {
 public:
  Recorded(Journal& journal, std::string what, std::shared_ptr<LMCallbackContext> context = nullptr)
      : LMAsyncCommand(kJSON), journal_(journal), what_(std::move(what)), context_(std::move(context)) {}
  void execute() override {
    journal_.add(what_);
    LMCallbackContext::deliver(context_, platform::Value(what_));
  }

 private:
  // Refers to the fixture's journal, so the command must run before the fixture ends.
  Journal& journal_;
  std::string what_;
  std::shared_ptr<LMCallbackContext> context_;
};

// One IO and one DB manager, each with its own queue type and thread name. They are declared after
// journal, so they are destroyed before the journal they write to.
class LumenThreadsTest : public ::testing::Test {
 protected:
  platform::testutil::Sandbox sandbox;
  Journal journal;
  LMAsyncCommandManager io{std::make_shared<LMIORequestQueue>(), "LMIORequestManager thread"};
  LMAsyncCommandManager db{std::make_shared<LMDBQueryQueue>(), "LMDBQueryManager thread"};

  std::unique_ptr<Recorded> command(std::string what, std::shared_ptr<LMCallbackContext> context = nullptr) {
    return std::make_unique<Recorded>(journal, std::move(what), std::move(context));
  }
  // Turns the main loop (moving the clock to each re-fire) until `count` commands ran.
  bool ranAll(size_t count) {
    return platform::testutil::waitUntil([&] {
      RunLoop::main().pumpUntilIdle(1);
      return journal.size() >= count;
    });
  }
};

TEST_F(LumenThreadsTest, CommandsRunInOrderEachQueueOnItsOwnThread) {
  constexpr int kEach = 40;
  for (int i = 0; i < kEach; ++i) {
    io.sendAsyncCommand(command("io" + std::to_string(i)));
    db.sendAsyncCommand(command("db" + std::to_string(i)));
    // The clock moves 0.1 s at i = 0, 7, 14, 21, 28 and 35, which mixes adds with the spacing
    // window. ranAll then drives the re-fires.
    if (i % 7 == 0) sandbox.clock().advance(0.1);
  }
  ASSERT_TRUE(ranAll(2 * kEach));
  std::vector<std::string> ioOrder, dbOrder;
  std::thread::id ioThread, dbThread;
  // The first thread seen for each prefix becomes the expected one, and every later command with
  // that prefix must match it.
  for (const auto& [what, thread] : journal.ran) {
    // rfind from position 0 is a prefix test.
    const bool isIO = what.rfind("io", 0) == 0;
    (isIO ? ioOrder : dbOrder).push_back(what);
    std::thread::id& expected = isIO ? ioThread : dbThread;
    if (expected == std::thread::id()) expected = thread;
    EXPECT_EQ(thread, expected) << what;
  }
  EXPECT_NE(ioThread, dbThread);
  EXPECT_NE(ioThread, std::this_thread::get_id());
  for (int i = 0; i < kEach; ++i) {
    EXPECT_EQ(ioOrder[i], "io" + std::to_string(i));
    EXPECT_EQ(dbOrder[i], "db" + std::to_string(i));
  }
}

TEST_F(LumenThreadsTest, AnAddSoonAfterASignalWaitsForTheRefire) {
  io.sendAsyncCommand(command("first"));
  // The worker must be past its drain: one still draining would take the
  // next command without a signal.
  ASSERT_TRUE(platform::testutil::waitUntil([&] { return journal.size() == 1 && io.isIdle(); }));
  // With 0.1 s gone since the first signal, 0.2 s of the 0.3 s spacing remains.
  sandbox.clock().advance(0.1);
  const double addedAt = sandbox.clock().monotonicSeconds();
  io.sendAsyncCommand(command("second"));
  // Not signalled yet: the re-fire waits on the main loop for the rest of the 0.3 s.
  ASSERT_TRUE(RunLoop::main().nextFireTime());
  // 0.3 − 0.1 = 0.2: the re-fire is due 0.2 s after the add.
  EXPECT_NEAR(*RunLoop::main().nextFireTime() - addedAt, 0.2, 1e-9);
  // Pumping 0.15 s stops short of the re-fire 0.2 s away, so the command is still queued.
  RunLoop::main().pumpUntilIdle(0.15);
  EXPECT_EQ(io.commandQueue().numPendingCommands(), 1u);
  ASSERT_TRUE(ranAll(2));
  EXPECT_EQ(journal.ran[1].first, "second");
}

TEST_F(LumenThreadsTest, ResetAndShutdownDropWhatIsPending) {
  auto& queue = io.commandQueue();
  // Commands are put on the queue directly rather than sent, and there are two of them before
  // reset.
  queue.addCommand(command("dropped-1"), false);
  queue.addCommand(command("dropped-2"), false);
  EXPECT_EQ(queue.numPendingCommands(), 2u);
  // reset empties the queue without running what was pending.
  io.reset();
  EXPECT_EQ(queue.numPendingCommands(), 0u);

  // The DB side gets a pending command, then a shutdown, then a send. Neither command may run.
  db.commandQueue().addCommand(command("never"), false);
  db.shutdown();
  db.sendAsyncCommand(command("after shutdown"));
  io.sendAsyncCommand(command("runs"));
  ASSERT_TRUE(ranAll(1));
  // Gives any late command the chance to run before the journal is checked for exactly one entry.
  EXPECT_TRUE(platform::testutil::settle([] { return true; }));
  ASSERT_EQ(journal.size(), 1u);
  EXPECT_EQ(journal.ran[0].first, "runs");
}

// The four kinds of context: a target that is passed the result, a target that gets null
// ("(nil)"), an invocation that is passed the result, and an invocation given a null pointer that
// supplies "kept" itself.
TEST_F(LumenThreadsTest, ResultsReachTheMainThreadAsTheContextSays) {
  std::vector<std::string> got;
  bool onMain = true;
  auto record = [&](const LMResult& r) {
    // Latches false if any callback runs off the main thread.
    onMain = onMain && RunLoop::isMainThread();
    got.push_back(r ? r->string() : "(nil)");
  };
  io.sendAsyncCommand(command("passed", LMCallbackContext::contextWithCallbackTargetCallbackSelectorPassResults(record, true)));
  io.sendAsyncCommand(command("withheld", LMCallbackContext::contextWithCallbackTargetCallbackSelectorPassResults(record, false)));
  io.sendAsyncCommand(command("invocation", LMCallbackContext::contextWithCallbackInvocationPassResults(
                                                [&](const LMResult* r) { record(r ? *r : LMResult()); }, true)));
  io.sendAsyncCommand(command("own argument", LMCallbackContext::contextWithCallbackInvocationPassResults(
                                                  [&](const LMResult* r) { record(r ? *r : LMResult("kept")); }, false)));
  ASSERT_TRUE(platform::testutil::waitUntil([&] {
    RunLoop::main().pumpUntilIdle(1);
    return got.size() == 4;
  }));
  EXPECT_TRUE(onMain);
  EXPECT_EQ(got, (std::vector<std::string>{"passed", "(nil)", "invocation", "kept"}));
}

// Throws from its work (a std::exception or anything else); its failure is
// the text "failed".
class Throwing final : public LMAsyncCommand {
 public:
  Throwing(bool standard, std::shared_ptr<LMCallbackContext> context)
      : LMAsyncCommand(kFileRead), standard_(standard), context_(std::move(context)) {}
  void execute() override {
    if (standard_) throw std::runtime_error("the disk said no");
    throw 42;
  }
  // Called in place of a result. The test expects one "failed" per throw, four in all.
  void fail() override { LMCallbackContext::deliver(context_, platform::Value("failed")); }

 private:
  bool standard_;
  std::shared_ptr<LMCallbackContext> context_;
};

// Each worker runs, in order, a std throw, a Recorded command, a non-std throw and another
// Recorded command.
TEST_F(LumenThreadsTest, ACommandThatThrowsFailsAloneAndTheWorkerGoesOn) {
  std::vector<std::string> got;
  auto record = [&](const LMResult& r) { got.push_back(r ? r->string() : "(nil)"); };
  auto context = [&] { return LMCallbackContext::contextWithCallbackTargetCallbackSelectorPassResults(record, true); };
  for (LMAsyncCommandManager* worker : {&io, &db}) {
    for (const bool standard : {true, false}) {
      worker->sendAsyncCommand(std::make_unique<Throwing>(standard, context()));
      worker->sendAsyncCommand(command(worker->threadName() + (standard ? " after std" : " after other"), context()));
    }
  }
  // Only Recorded commands write to the journal, so 4 means both workers got past both throws.
  ASSERT_TRUE(ranAll(4));
  ASSERT_TRUE(platform::testutil::waitUntil([&] {
    RunLoop::main().pumpUntilIdle(1);
    return got.size() == 8;
  }));
  // The two workers finish in any interleaving, so the results are sorted before being compared.
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, (std::vector<std::string>{"LMDBQueryManager thread after other", "LMDBQueryManager thread after std",
                                           "LMIORequestManager thread after other", "LMIORequestManager thread after std",
                                           "failed", "failed", "failed", "failed"}));
}

// Holds its worker until released (what a quit meets in a long command).
class Blocking final : public LMAsyncCommand {
 public:
  // State shared by the test and the worker thread. It is held through a shared_ptr so the thread
  // that is let go can still use it after the manager ends.
  struct Gate {
    std::mutex mu;
    std::condition_variable cv;
    bool entered = false, released = false, ended = false;
  };
  explicit Blocking(std::shared_ptr<Gate> gate) : LMAsyncCommand(kDatabaseQuery), gate_(std::move(gate)) {}
  // Announces entry, waits until released, then announces the end. All of this happens under the
  // gate's mutex.
  void execute() override {
    std::unique_lock<std::mutex> lock(gate_->mu);
    gate_->entered = true;
    gate_->cv.notify_all();
    gate_->cv.wait(lock, [this] { return gate_->released; });
    gate_->ended = true;
    gate_->cv.notify_all();
  }

 private:
  std::shared_ptr<Gate> gate_;
};

TEST(LumenWorkerQuit, AWorkerBusyPastTheQuitTimeIsLetGoNotWaitedFor) {
  platform::testutil::Sandbox sandbox;
  auto gate = std::make_shared<Blocking::Gate>();
  auto manager = std::make_unique<LMAsyncCommandManager>(std::make_shared<LMDBQueryQueue>(), "LMDBQueryManager thread");
  manager->sendAsyncCommand(std::make_unique<Blocking>(gate));
  {
    std::unique_lock<std::mutex> lock(gate->mu);
    // Waits for the command to be running, so the reset below meets a busy worker.
    ASSERT_TRUE(gate->cv.wait_for(lock, std::chrono::seconds(10), [&] { return gate->entered; }));
  }
  const unsigned letGoBefore = LMAsyncCommandManager::workersLetGo();
  // The end of the manager comes back while the command still runs.
  auto ended = std::async(std::launch::async, [&] { manager.reset(); });
  const bool returned = ended.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
  {
    std::lock_guard<std::mutex> lock(gate->mu);
    // Released after the wait either way, so the worker and the reset can both finish.
    gate->released = true;
  }
  gate->cv.notify_all();
  // Ensures the reset has returned before the counter is read.
  ended.wait();
  EXPECT_TRUE(returned);
  EXPECT_EQ(LMAsyncCommandManager::workersLetGo(), letGoBefore + 1);
  // The thread it let go finishes its command with what it holds.
  std::unique_lock<std::mutex> lock(gate->mu);
  // After release, the thread that was let go still finishes its command using the gate it holds.
  EXPECT_TRUE(gate->cv.wait_for(lock, std::chrono::seconds(10), [&] { return gate->ended; }));
}

// A queue subclass that sets no run loop source.
class SourcelessQueue final : public LMAsyncCommandQueue {};

// Attaching without a source throws with the reason given, and attaching the same queue a second
// time throws as well.
TEST(LumenQueue, AttachingIsCheckedOnce) {
  LMCommandRunLoop loop;
  SourcelessQueue sourceless;
  try {
    sourceless.attachToRunLoop(&loop);
    FAIL() << "attached without a source";
  } catch (const platform::Exception& e) {
    EXPECT_EQ(e.reason(), "LMAsyncCommandQueue subclass forgot to initialize the runLoopSource instance variable!");
  }
  LMIORequestQueue queue;
  queue.attachToRunLoop(&loop);
  try {
    queue.attachToRunLoop(&loop);
    FAIL() << "attached twice";
  } catch (const platform::Exception& e) {
    EXPECT_NE(e.reason().find("more than one run loop"), std::string::npos);
  }
}

}  // namespace
