#include "platform/runloop/prefetch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

namespace {

using platform::Prefetch;

// A job that waits for its release: lets a test hold a helper inside a job.
struct Gate {
  std::promise<void> entered, released;
  std::shared_future<void> release{released.get_future().share()};
  Prefetch<int>::Work job(int value) {
    return [this, value] {
      entered.set_value();
      release.wait();
      return value;
    };
  }
};

TEST(Prefetch, HandsEachResultOutOnceAndRunsEachKeyOnce) {
  std::atomic<int> runs{0};
  Prefetch<std::string> p;
  auto job = [&](std::string v) {
    return [&runs, v] {
      ++runs;
      return v;
    };
  };
  p.start({{"a", job("A")}, {"b", job("B")}, {"a", job("again")}}, 2);
  p.start({{"b", job("again")}}, 2);  // queued already: not run twice
  // Once started, a job's result is waited for (one not started yet would be
  // left to the caller: see below).
  while (runs.load() < 2) std::this_thread::yield();
  EXPECT_EQ(p.take("a"), "A");
  EXPECT_EQ(p.take("b"), "B");
  EXPECT_FALSE(p.take("a"));        // taken
  EXPECT_FALSE(p.take("unknown"));  // never asked for
  EXPECT_EQ(p.pending(), 0u);
  p.drop();
  EXPECT_EQ(runs, 2);
}

TEST(Prefetch, TakeWaitsForAJobUnderWayAndSkipsOneNotStarted) {
  Gate gate;
  std::atomic<bool> queuedRan{false};
  Prefetch<int> p;
  p.start({{"running", gate.job(1)}, {"queued", [&] {
                                        queuedRan = true;
                                        return 2;
                                      }}},
          1);
  gate.entered.get_future().wait();
  // The one helper is busy: the queued job is the caller's to do, and is
  // not done behind its back.
  EXPECT_FALSE(p.take("queued"));
  std::thread releaser([&] { gate.released.set_value(); });
  EXPECT_EQ(p.take("running"), 1);
  releaser.join();
  p.drop();
  EXPECT_FALSE(queuedRan);
}

TEST(Prefetch, AFailedJobLeavesTheWorkToTheCaller) {
  std::atomic<bool> goodStarted{false};
  Prefetch<int> p;
  p.start({{"bad", []() -> int { throw std::runtime_error("unreadable"); }}, {"good", [&] {
                                                                              goodStarted = true;
                                                                              return 7;
                                                                            }}},
          1);
  while (!goodStarted) std::this_thread::yield();
  EXPECT_EQ(p.take("good"), 7);  // the same helper went on after the failure
  EXPECT_FALSE(p.take("bad"));
}

TEST(Prefetch, KeepsNoMoreThanTheLimitWaiting) {
  std::atomic<int> made{0};
  Prefetch<int> p(1);
  auto job = [&](int v) {
    return [&made, v] {
      ++made;
      return v;
    };
  };
  p.start({{"first", job(1)}, {"second", job(2)}}, 1);
  while (made.load() < 1) std::this_thread::yield();
  // One result is waiting, so the helper holds back: the second is still
  // queued, and taking it hands it back to the caller.
  EXPECT_FALSE(p.take("second"));
  EXPECT_EQ(p.take("first"), 1);
  p.drop();
  EXPECT_EQ(made, 1);
}

struct Tracked {
  static inline std::atomic<int> live{0};
  int value = 0;
  explicit Tracked(int v) : value(v) { ++live; }
  Tracked(const Tracked& o) : value(o.value) { ++live; }
  Tracked(Tracked&& o) noexcept : value(o.value) { ++live; }
  Tracked& operator=(const Tracked&) = default;
  Tracked& operator=(Tracked&&) noexcept = default;
  ~Tracked() { --live; }
};

TEST(Prefetch, DropFreesWhatWasNotTakenAndTheHelpersCanStartAgain) {
  std::atomic<bool> made{false};
  {
    Prefetch<Tracked> p;
    p.start({{"a", [&] {
                made = true;
                return Tracked(1);
              }}},
            1);
    while (!made) std::this_thread::yield();
    p.drop();
    EXPECT_EQ(Tracked::live, 0);  // made, never taken, freed
    EXPECT_FALSE(p.take("a"));
    p.start({}, 1);  // helpers first, jobs later
    std::atomic<bool> bStarted{false};
    p.start({{"b", [&] {
                bStarted = true;
                return Tracked(5);
              }}},
            1);
    while (!bStarted) std::this_thread::yield();
    auto b = p.take("b");
    ASSERT_TRUE(b);
    EXPECT_EQ(b->value, 5);
    p.start({{"c", [] { return Tracked(6); }}}, 1);
  }
  EXPECT_EQ(Tracked::live, 0);  // the destructor drops what is left
}

}  // namespace
