#include "platform/runloop/clock.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

TEST(ClockTest, VirtualClockMovesOnlyWhenTold) {
  VirtualClock clock(1000.0);
  EXPECT_EQ(clock.monotonicSeconds(), 0.0);
  EXPECT_EQ(clock.wallSeconds(), 1000.0);
  clock.advance(2.5);
  clock.sleepFor(0.5);
  EXPECT_EQ(clock.monotonicSeconds(), 3.0);
  EXPECT_EQ(clock.wallSeconds(), 1003.0);
  // Monotonic time never goes back, and nonsense amounts are ignored.
  clock.advance(-4);
  clock.advanceTo(1.0);
  clock.advance(std::numeric_limits<double>::infinity());
  clock.advance(std::numeric_limits<double>::quiet_NaN());
  EXPECT_EQ(clock.monotonicSeconds(), 3.0);
  clock.advanceTo(10.0);
  EXPECT_EQ(clock.monotonicSeconds(), 10.0);
  EXPECT_TRUE(clock.isVirtual());
}

TEST(ClockTest, InstallReplacesProcessClockAndNullRestoresSystem) {
  auto virt = std::make_shared<VirtualClock>(5.0);
  Clock::install(virt);
  EXPECT_EQ(&Clock::shared(), virt.get());
  virt->advance(7);
  EXPECT_EQ(Clock::shared().wallSeconds(), 12.0);
  Clock::install(nullptr);
  EXPECT_FALSE(Clock::shared().isVirtual());
  // The system wall clock is somewhere after 2020.
  EXPECT_GT(Clock::shared().wallSeconds(), 1.5e9);
  double a = Clock::shared().monotonicSeconds();
  double b = Clock::shared().monotonicSeconds();
  EXPECT_LE(a, b);
}

TEST(ClockTest, ReferenceFromCurrentOutlivesReinstall) {
  {
    ScopedVirtualClock scoped;
    Clock& held = Clock::shared();
    scoped->advance(3);
    Clock::install(std::make_shared<VirtualClock>());
    // The earlier clock is kept alive for anyone still holding it.
    EXPECT_EQ(held.monotonicSeconds(), 3.0);
  }
  EXPECT_FALSE(Clock::shared().isVirtual());
}

}  // namespace
}  // namespace platform
