/*
 * Gates replies with one mutex and one condition variable: setters change state under the lock and
 * notify, while pass blocks handler threads on it.
 */
#include "tests/peers/reply_gate.h"

#include <chrono>

namespace peers {

void ReplyGate::hold() {
  std::lock_guard<std::mutex> lock(mu_);
  held_ = true;
}

void ReplyGate::release() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    held_ = false;
  }
  // Notified after unlocking, so woken waiters can take the lock at once.
  changed_.notify_all();
}

bool ReplyGate::isHeld() const {
  std::lock_guard<std::mutex> lock(mu_);
  return held_;
}

void ReplyGate::setDelayMs(int ms) {
  std::lock_guard<std::mutex> lock(mu_);
  delayMs_ = ms;
}

void ReplyGate::shutdown() {
  {
    std::lock_guard<std::mutex> lock(mu_);
    stopping_ = true;
    held_ = false;
  }
  changed_.notify_all();
}

bool ReplyGate::pass() {
  std::unique_lock<std::mutex> lock(mu_);
  ++waiting_;
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(delayMs_);
  // The delay runs in full; only shutdown cuts it short, and release does not.
  changed_.wait_until(lock, until, [this] { return stopping_; });
  // Then waits out any hold; shutdown clears held_ too.
  changed_.wait(lock, [this] { return !held_ || stopping_; });
  --waiting_;
  return !stopping_;
}

int ReplyGate::waiting() const {
  std::lock_guard<std::mutex> lock(mu_);
  return waiting_;
}

}  // namespace peers
