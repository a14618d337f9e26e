/*
 * Keeps an ordered list of reset callbacks that other files register during static initialisation,
 * and runs them newest first when asked.
 */
#include "platform/foundation/instances.h"

#include <mutex>
#include <vector>

namespace platform {

namespace {

struct Registry {
  std::mutex mu;
  std::vector<std::function<void()>> resets;
};

Registry& resetRegistry() {
  // Built on first use and never destroyed, so registration works whatever order the static
  // initialisers run in.
  static auto* r = new Registry;  // used from static initialisers of other files
  return *r;
}

}  // namespace

bool registerInstanceReset(std::function<void()> reset) {
  std::lock_guard<std::mutex> lock(resetRegistry().mu);
  resetRegistry().resets.push_back(std::move(reset));
  return true;
}

void resetProcessInstances() {
  std::vector<std::function<void()>> resets;
  {
    std::lock_guard<std::mutex> lock(resetRegistry().mu);
    // The copy runs outside the lock, so a reset that registers another does not deadlock. A
    // callback added during the run waits for the next call.
    resets = resetRegistry().resets;
  }
  for (auto it = resets.rbegin(); it != resets.rend(); ++it) (*it)();
}

}  // namespace platform
