#pragma once
// Runs the client's "driver" script in a hidden page. Here only its start and
// stop as the client manager sees them; the page and its bridge join it later.

#include <cstdint>

class LMClientDriver {
 public:
  // Starts the page when a client is installed (the client manager asks).
  void startup() { ++startupCount_; }
  void shutdown() {}
  int state() const { return state_; }
  void setState(int state) { state_ = state; }
  // How often the manager asked for a start (once per launch with a client,
  // or once when the first client arrives).
  int startupCount() const { return startupCount_; }

 private:
  int state_ = 0;
  int startupCount_ = 0;
};
