#pragma once
// Lets go of an object at the end of the main loop's turn, for objects that
// may still be running a call (an adapter reporting through its connector)
// when their owner drops them.

#include <memory>

#include "platform/runloop/run_loop.h"

namespace kite {

template <class T>
void releaseAtEndOfTurn(std::shared_ptr<T> object) {
  if (object) platform::RunLoop::main().postAtEndOfTurn([object = std::move(object)] {});
}

}  // namespace kite
