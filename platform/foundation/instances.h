#pragma once
// Process-wide instances say how to return to their first state, so a test can
// start from a clean process without knowing every library the program links.

#include <functional>

namespace platform {

// Registers a reset (at static initialisation, from the instance's own source
// file, so only the instances a program links take part). Returns true.
bool registerInstanceReset(std::function<void()> reset);
// Runs every registered reset, the last registered first.
void resetProcessInstances();

}  // namespace platform
