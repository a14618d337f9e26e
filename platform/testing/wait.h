#pragma once
// Waiting in a test for what another thread (a fake server) does: the current
// run loop is turned every few milliseconds of real time until `done` holds;
// the virtual clock stands still meanwhile. False when it never does.

#include <functional>

#include "platform/runloop/clock.h"
#include "platform/runloop/run_loop.h"

namespace platform::testutil {

inline bool waitUntil(const std::function<bool()>& done) {
  for (int i = 0; i < 2000; ++i)
    if (platform::RunLoop::current().runUntil(done, 0.01)) return true;
  return false;
}

// Waiting for nothing more to happen: turns the current run loop until it has
// nothing to do at this moment (no posted work, no timer due on the clock) and
// `quiet` holds for the work outside it (loads in flight, queued transfers).
// What is still to come then waits on the clock, which stands still.
inline bool settle(const std::function<bool()>& quiet) {
  return waitUntil([&quiet] {
    platform::RunLoop& loop = platform::RunLoop::current();
    const auto next = loop.nextFireTime();
    return quiet() && !loop.hasPendingWork() && !(next && *next <= platform::Clock::shared().monotonicSeconds());
  });
}

}  // namespace platform::testutil
