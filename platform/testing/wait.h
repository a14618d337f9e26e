#pragma once
// Waiting in a test for what another thread (a fake server) does: the current
// run loop is turned every few milliseconds of real time until `done` holds;
// the virtual clock stands still meanwhile. False when it never does.

#include <functional>

#include "platform/runloop/run_loop.h"

namespace platform::testutil {

inline bool waitUntil(const std::function<bool()>& done) {
  for (int i = 0; i < 2000; ++i)
    if (platform::RunLoop::current().runUntil(done, 0.01)) return true;
  return false;
}

}  // namespace platform::testutil
