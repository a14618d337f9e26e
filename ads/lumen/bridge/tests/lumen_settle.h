#pragma once
// Waiting in a Lumen test until everything set off is done: both workers
// (whose signals are spaced on the clock, so it moves on by a little while
// they wait), the network and the main loop.

#include "ads/lumen/controller/LMController.h"
#include "ads/lumen/store/LMAsyncCommandManager.h"
#include "platform/net/url_loader.h"
#include "platform/runloop/run_loop.h"
#include "platform/testing/wait.h"

inline bool lumenSettled() {
  auto& c = LMController::sharedController();
  return platform::testutil::waitUntil([&c] {
    platform::RunLoop::main().pumpUntilIdle(0.35);
    return c.ioRequestManager().isIdle() && c.dbQueryManager().isIdle() &&
           platform::net::URLConnection::loadsInProgress() == 0 && !platform::RunLoop::main().hasPendingWork();
  });
}
