/*
 * Drives the main run loop on a virtual clock installed by the fixture. It checks turn order,
 * timer ordering and lifetimes, delayed-call cancellation, cross-thread posting and waiting,
 * worker loops, the blocking run variants and extra per-thread loops. Time moves only when
 * pumpUntilIdle, run or runFor advance the virtual clock, or when a test advances it, so expected
 * times are exact. resetMainForTesting before and after each test empties the main loop and makes
 * the test thread its main thread.
 */
#include "platform/runloop/run_loop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/runloop/clock.h"

namespace platform {
namespace {

class RunLoopTest : public ::testing::Test {
 protected:
  void SetUp() override { RunLoop::resetMainForTesting(); }
  void TearDown() override { RunLoop::resetMainForTesting(); }

  double now() { return clock_->monotonicSeconds(); }

  // Declared before loop_, so the virtual clock is in place while the fixture is built. loop_
  // stays valid across resets because the main loop is never replaced.
  ScopedVirtualClock clock_;
  RunLoop& loop_ = RunLoop::main();
  std::vector<std::string> log_;
};

TEST_F(RunLoopTest, TimersFireInDueOrderAndFifoForEqualTimes) {
  std::vector<double> firedAt;
  auto add = [&](double delay, std::string name) {
    loop_.scheduleTimer(delay, false, [this, &firedAt, name](Timer&) {
      log_.push_back(name);
      firedAt.push_back(now());
    });
  };
  // a1, a2 and the delayed call a3 share due time 1.0 and fire in the order they were scheduled.
  add(2.0, "c");
  add(1.0, "a1");
  add(0.5, "first");
  add(1.0, "a2");
  loop_.performAfterDelay(this, 1.0, [&] { log_.push_back("a3"); firedAt.push_back(now()); });
  loop_.pumpUntilIdle();
  EXPECT_EQ(log_, (std::vector<std::string>{"first", "a1", "a2", "a3", "c"}));
  EXPECT_EQ(firedAt, (std::vector<double>{0.5, 1.0, 1.0, 1.0, 2.0}));
  EXPECT_FALSE(loop_.nextFireTime().has_value());
}

TEST_F(RunLoopTest, OneShotTimerLifetime) {
  int fired = 0;
  // The loop keeps a timer alive even when the caller drops it.
  loop_.scheduleTimer(1, false, [&](Timer&) { ++fired; });
  auto cancelled = loop_.scheduleTimer(1, false, [&](Timer&) { fired += 100; });
  auto kept = loop_.scheduleTimer(2, false, [&](Timer&) { ++fired; });
  cancelled->invalidate();
  EXPECT_FALSE(cancelled->isValid());
  // runOnce never advances the clock, and at time 0 nothing with delay 1 is due.
  EXPECT_FALSE(loop_.runOnce());  // nothing due yet
  loop_.pumpUntilIdle();
  EXPECT_EQ(fired, 2);
  EXPECT_FALSE(kept->isValid());  // a fired one-shot timer is spent
}

TEST_F(RunLoopTest, RepeatingTimerKeepsCadenceAndSkipsMissedTicks) {
  std::vector<double> firedAt;
  auto t = loop_.scheduleTimer(1.0, true, [&](Timer&) { firedAt.push_back(now()); });
  // Fires at 1, 2 and 3. The next, at 4, lies past the 3.5 limit, so the pump stops.
  loop_.pumpUntilIdle(3.5);
  EXPECT_EQ(firedAt, (std::vector<double>{1, 2, 3}));
  EXPECT_DOUBLE_EQ(t->fireTime(), 4.0);

  // Fall well behind: one firing, then the cadence restarts from now.
  clock_->advanceTo(13.75);
  firedAt.clear();
  // Due 4 is behind 13.75, so it fires once and is re-keyed to 13.75 + 1 = 14.75, which is not yet
  // due; the next turn runs nothing.
  EXPECT_TRUE(loop_.runOnce());
  EXPECT_EQ(firedAt.size(), 1u);
  EXPECT_DOUBLE_EQ(t->fireTime(), 14.75);
  EXPECT_FALSE(loop_.runOnce());
  t->invalidate();
  loop_.pumpUntilIdle();
  EXPECT_EQ(firedAt.size(), 1u);
}

TEST_F(RunLoopTest, TimerCanInvalidateOrRescheduleItselfWhileFiring) {
  int ticks = 0;
  loop_.scheduleTimer(0.5, true, [&](Timer& t) {
    // The third tick, at 1.5, invalidates the repeater from inside its callback, so it is not
    // reinserted.
    if (++ticks == 3) t.invalidate();
  });
  std::vector<double> moved;
  auto m = loop_.scheduleTimer(1.0, false, [&](Timer& t) {
    moved.push_back(now());
    // The first firing at 1.0 moves it to 11.0. The second does not re-arm, so the timer is spent.
    if (moved.size() < 2) t.setFireIn(10);  // a one-shot timer may re-arm itself
  });
  loop_.pumpUntilIdle();
  EXPECT_EQ(ticks, 3);
  EXPECT_EQ(moved, (std::vector<double>{1.0, 11.0}));

  // setFireIn from outside moves a pending timer.
  double at = -1;
  auto later = loop_.scheduleTimer(5, false, [&](Timer&) { at = now(); });
  // Scheduled at 11 for 16, then moved to 11 + 2 = 13 before it fires.
  later->setFireIn(2);
  loop_.pumpUntilIdle();
  EXPECT_EQ(at, now());
  EXPECT_DOUBLE_EQ(at, 13.0);
}

TEST_F(RunLoopTest, DelayedCallsCancelPerTarget) {
  int a = 0, b = 0;
  int keyA = 0, keyB = 0;
  loop_.performAfterDelay(&keyA, 1, [&] { ++a; });
  loop_.performAfterDelay(&keyB, 1, [&] { ++b; });
  loop_.performAfterDelay(&keyA, 3, [&] { ++a; });
  // A call due earlier cancels the rest of its own target's calls.
  loop_.performAfterDelay(&keyB, 0.5, [&] { loop_.cancelPreviousPerformRequests(&keyA); });
  loop_.scheduleTimer(2, false, [&](Timer&) { ++b; });  // timers are not delayed calls of any target
  // Matches nothing: the only null targets belong to timers, which this call leaves alone.
  loop_.cancelPreviousPerformRequests(nullptr);
  loop_.pumpUntilIdle();
  // The keyB call at 0.5 cancels both keyA calls before they are due. b counts the keyB call at 1
  // and the timer at 2.
  EXPECT_EQ(a, 0);
  EXPECT_EQ(b, 2);
}

TEST_F(RunLoopTest, ZeroDelayCallRunsOnALaterTurnNotInline) {
  loop_.performAfterDelay(this, 0, [&] {
    log_.push_back("outer");
    loop_.performAfterDelay(this, 0, [&] { log_.push_back("inner"); });
  });
  EXPECT_TRUE(log_.empty());
  // The inner call is keyed during the turn with a seq past the turn's snapshot, so it waits for
  // the next runOnce even though it is already due.
  EXPECT_TRUE(loop_.runOnce());
  EXPECT_EQ(log_, (std::vector<std::string>{"outer"}));
  EXPECT_TRUE(loop_.runOnce());
  EXPECT_EQ(log_, (std::vector<std::string>{"outer", "inner"}));
}

TEST_F(RunLoopTest, TurnRunsPostsThenTimersThenEndOfTurnWork) {
  loop_.scheduleTimer(0, false, [&](Timer&) {
    log_.push_back("timer");
    loop_.postAtEndOfTurn([&] { log_.push_back("release"); });
    loop_.post([&] { log_.push_back("next turn"); });
  });
  loop_.postAtEndOfTurn([&] { log_.push_back("end"); });
  loop_.post([&] { log_.push_back("post"); });
  EXPECT_TRUE(loop_.hasPendingWork());
  EXPECT_TRUE(loop_.runOnce());
  // release, queued by the timer, still runs this turn after end because the end-of-turn queue is
  // drained until empty. The timer's post lands after the turn's batch was taken.
  EXPECT_EQ(log_, (std::vector<std::string>{"post", "timer", "end", "release"}));
  EXPECT_TRUE(loop_.runOnce());
  ASSERT_FALSE(log_.empty());
  EXPECT_EQ(log_.back(), "next turn");
  EXPECT_FALSE(loop_.runOnce());
}

TEST_F(RunLoopTest, PostWithWaitFromOwnThreadRunsInline) {
  bool ran = false;
  // On the loop's own thread a waiting post runs inline. Without wait, performOnMainThread queues
  // even here.
  loop_.post([&] { ran = true; }, /*wait=*/true);
  EXPECT_TRUE(ran);
  performOnMainThread([&] { log_.push_back("queued"); }, false);
  EXPECT_TRUE(log_.empty());
  loop_.runOnce();
  EXPECT_EQ(log_.size(), 1u);
}

TEST_F(RunLoopTest, CrossThreadPostsRunInOrderOnTheLoop) {
  std::vector<int> seen;
  std::vector<bool> onMain;
  std::thread worker([&] {
    EXPECT_FALSE(RunLoop::isMainThread());
    for (int i = 0; i < 50; ++i) {
      // Every tenth post waits, so the worker blocks until the main loop has run that task and,
      // since the queue is FIFO, every task before it.
      bool wait = i % 10 == 9;
      performOnMainThread(
          [&, i] {
            seen.push_back(i);
            onMain.push_back(RunLoop::isMainThread());
          },
          wait);
    }
    // The stop travels through the same queue, so it runs after all 50 tasks.
    loop_.post([&] { loop_.stop(); });
  });
  // No timers pending: run() blocks for the posts without touching virtual time.
  loop_.run();
  worker.join();
  ASSERT_EQ(seen.size(), 50u);
  for (int i = 0; i < 50; ++i) EXPECT_EQ(seen[i], i);
  for (bool b : onMain) EXPECT_TRUE(b);
  // With no timer to jump to, run() only waited for posts and never moved the virtual clock.
  EXPECT_EQ(now(), 0.0);
}

TEST_F(RunLoopTest, RunUntilWaitsForOtherThreadsWithoutMovingVirtualTime) {
  bool timedOut = false;
  loop_.scheduleTimer(30, false, [&](Timer&) { timedOut = true; });  // a request's time-out
  bool replied = false;
  std::thread worker([&] { performOnMainThread([&] { replied = true; }, false); });
  // The reply arrives as a post that wakes the loop. runUntil never advances the virtual clock, so
  // the 30 s time-out does not fire.
  EXPECT_TRUE(loop_.runUntil([&] { return replied; }));
  worker.join();
  EXPECT_FALSE(timedOut);
  EXPECT_EQ(now(), 0.0);
  // Nothing coming: gives up after its real-time limit.
  EXPECT_FALSE(loop_.runUntil([] { return false; }, 0.01));
}

TEST_F(RunLoopTest, BlockingRunJumpsVirtualTimeToTimers) {
  loop_.scheduleTimer(1000, false, [&](Timer&) { log_.push_back("late"); });
  loop_.scheduleTimer(3600 * 24, false, [&](Timer&) { loop_.stop(); });
  // No real waiting takes place: the virtual clock jumps to 1000, then to 86400, where the stop
  // runs.
  loop_.run();
  EXPECT_EQ(log_, (std::vector<std::string>{"late"}));
  EXPECT_EQ(now(), 3600.0 * 24);
}

TEST_F(RunLoopTest, RunForStopsAtItsEnd) {
  for (double d : {1.0, 3.0, 7.0}) {
    loop_.scheduleTimer(d, false, [&, d](Timer&) { log_.push_back(std::to_string(int(d))); });
  }
  // The clock jumps to 1 and 3, then to the end at 5 because 7 lies beyond it. The 7 s timer stays
  // pending.
  loop_.runFor(5);
  EXPECT_EQ(log_, (std::vector<std::string>{"1", "3"}));
  EXPECT_EQ(now(), 5.0);
  // stop() ends the run after its turn, even a long one.
  loop_.post([&] { loop_.stop(); });
  // The stop runs in the first turn, and the flag is seen before any wait, so the clock stays at
  // 5.
  loop_.runFor(1000);
  EXPECT_EQ(now(), 5.0);
}

TEST_F(RunLoopTest, PumpUntilIdleHonoursItsLimit) {
  loop_.scheduleTimer(10, false, [&](Timer&) { log_.push_back("10"); });
  loop_.scheduleTimer(100, false, [&](Timer&) { log_.push_back("100"); });
  // The limit is 0 + 50. After the 10 s timer fires, the next one at 100 is past it.
  loop_.pumpUntilIdle(50);
  EXPECT_EQ(log_, (std::vector<std::string>{"10"}));
  EXPECT_EQ(now(), 10.0);
  ASSERT_TRUE(loop_.nextFireTime().has_value());
  EXPECT_EQ(*loop_.nextFireTime(), 100.0);
}

TEST_F(RunLoopTest, ExceptionInAHandlerDoesNotStopTheLoop) {
  loop_.scheduleTimer(1, false, [&](Timer&) { throw std::runtime_error("boom"); });
  loop_.scheduleTimer(2, false, [&](Timer&) { log_.push_back("after"); });
  // The loop reports the non-standard exception and the runtime_error on stderr, and the later
  // timer still runs.
  loop_.post([] { throw 42; });
  loop_.pumpUntilIdle();
  EXPECT_EQ(log_, (std::vector<std::string>{"after"}));
}

TEST_F(RunLoopTest, WorkerThreadRunsItsOwnLoop) {
  std::promise<std::shared_ptr<RunLoop>> started;
  std::promise<void> finished;
  detachThread("test worker", [&] {
    // Off the main thread, current() creates the worker's own loop.
    RunLoop& mine = RunLoop::current();
    EXPECT_NE(&mine, &RunLoop::main());
    EXPECT_TRUE(mine.isCurrent());
    started.set_value(RunLoop::currentShared());
    mine.run();
    finished.set_value();
  });
  std::shared_ptr<RunLoop> worker = started.get_future().get();
  EXPECT_FALSE(worker->isCurrent());
  std::thread::id ranOn;
  // The loop belongs to another thread, so the caller blocks until the worker has run the task.
  worker->post([&] { ranOn = std::this_thread::get_id(); }, /*wait=*/true);
  EXPECT_NE(ranOn, std::this_thread::get_id());
  // The worker hands a result back to the main loop.
  worker->post([&] { performOnMainThread([&] { log_.push_back("back on main"); }, false); });
  worker->post([w = worker.get()] { w->stop(); });
  finished.get_future().wait();
  // The worker's post to the main loop was only queued; this turn runs it.
  loop_.runOnce();
  EXPECT_EQ(log_, (std::vector<std::string>{"back on main"}));
}

TEST_F(RunLoopTest, WaitingPostToAThreadThatEndsIsReleased) {
  std::promise<std::shared_ptr<RunLoop>> started;
  std::promise<void> go;
  std::thread worker([&] {
    started.set_value(RunLoop::currentShared());
    go.get_future().wait();  // ends without ever running its loop
  });
  std::shared_ptr<RunLoop> loop = started.get_future().get();
  std::thread poster([&] { loop->post([] {}, /*wait=*/true); });
  while (!loop->hasPendingWork()) std::this_thread::yield();
  go.set_value();
  // At thread exit the worker's thread-local holder resets the loop, dropping the post and
  // breaking its promise, so the poster's wait returns.
  worker.join();
  poster.join();
  EXPECT_FALSE(loop->hasPendingWork());
}

TEST_F(RunLoopTest, ResetReleasesWaitersOfDroppedPosts) {
  std::promise<void> posted;
  std::thread waiter([&] {
    loop_.post([] {}, true);  // would block forever if the reset lost it
  });
  while (!loop_.hasPendingWork()) std::this_thread::yield();
  // The reset drops the queued post, and destroying it releases the waiter's future.
  RunLoop::resetMainForTesting();
  waiter.join();
  SUCCEED();
}


// Frames on an uneven clock: mostly on time, some slow, some dropped; the same
// seed gives the same times.
TEST(UnevenClockTest, FrameTimesAreUnevenAndRepeatable) {
  auto run = [](std::uint32_t seed) {
    RunLoop::resetMainForTesting();
    // Each run gets a fresh main loop and a freshly seeded clock, so runs with the same seed can
    // be compared exactly.
    auto clock = std::make_shared<UnevenClock>(seed, 1.0 / 30);
    Clock::install(clock);
    RunLoop& loop = RunLoop::main();
    std::vector<double> frames;
    auto frame = loop.scheduleTimer(1.0 / 30, true, [&](Timer&) { frames.push_back(clock->monotonicSeconds()); });
    // A delayed call stops the run at 20 s; an even 1/30 s cadence would give about 600 frames.
    loop.performAfterDelay(&frames, 20.0, [&] { loop.stop(); });
    loop.run();
    frame->invalidate();
    Clock::install(nullptr);
    RunLoop::resetMainForTesting();
    return frames;
  };
  const std::vector<double> frames = run(5);
  ASSERT_GT(frames.size(), 300u);
  EXPECT_LT(frames.size(), 600u);  // some were dropped
  int onTime = 0, slow = 0, dropped = 0;
  // Gaps are sorted into on time (within 5 ms of 1/30 s), slow (up to 1.5 frames) and dropped
  // (more than 1.5 frames).
  for (size_t i = 1; i < frames.size(); ++i) {
    const double dt = frames[i] - frames[i - 1];
    EXPECT_GT(dt, 0.0);
    if (std::abs(dt - 1.0 / 30) < 0.005) ++onTime;
    if (dt > 1.0 / 30 + 0.005 && dt < 1.5 / 30) ++slow;
    if (dt > 1.5 / 30) ++dropped;
  }
  EXPECT_GT(onTime, static_cast<int>(frames.size()) / 3);
  EXPECT_GT(slow, 5);
  EXPECT_GT(dropped, 5);
  // The same seed gives the same times; another seed gives different ones.
  EXPECT_EQ(run(5), frames);
  EXPECT_NE(run(6), frames);
}

// A loop of its own for the thread, as a run-loop mode: running it runs what
// was scheduled on it, and the thread's loop keeps its work for later.
TEST_F(RunLoopTest, AFurtherLoopOfTheThreadRunsOnlyItsOwnWork) {
  RunLoop& loop = RunLoop::current();
  // Owned by the same thread as the main loop, so isCurrent() holds, but it has queues of its own.
  auto mode = RunLoop::makeForCurrentThread();
  EXPECT_TRUE(mode->isCurrent());
  EXPECT_NE(mode.get(), &loop);
  std::vector<std::string> ran;
  loop.post([&] { ran.push_back("thread's post"); });
  loop.scheduleTimer(0, false, [&](Timer&) { ran.push_back("thread's timer"); });
  mode->post([&] { ran.push_back("mode's post"); });
  mode->scheduleTimer(0, false, [&](Timer&) { ran.push_back("mode's timer"); });
  // A waiting post from another thread to the mode loop; that thread stays blocked until runUntil
  // runs it.
  std::thread other([&] { mode->post([&] { ran.push_back("posted from elsewhere"); }, /*wait=*/true); });
  // runUntil runs turns of the mode loop only, and done waits for the three entries it should add.
  const bool done = mode->runUntil([&] { return ran.size() == 3; }, 10);
  other.join();
  ASSERT_TRUE(done);
  // The other thread's post may land before or after the timer fires.
  std::vector<std::string> own = ran;
  std::erase(own, "posted from elsewhere");
  EXPECT_EQ(own, (std::vector<std::string>{"mode's post", "mode's timer"}));
  EXPECT_EQ(std::count(ran.begin(), ran.end(), "posted from elsewhere"), 1);
  // The thread's post and zero-delay timer waited in the main loop and both run in this one turn.
  loop.runOnce();
  EXPECT_EQ(ran.size(), 5u);
}

}  // namespace
}  // namespace platform
