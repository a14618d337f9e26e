#pragma once
// Holds a fake server's replies back: a fixed delay, and a hold that keeps
// every reply waiting until released. A peer's handler calls pass() before
// it answers; tests use it to play a slow or unreachable server.

#include <condition_variable>
#include <mutex>

namespace peers {

class ReplyGate {
 public:
  ~ReplyGate() { shutdown(); }

  // Replies wait at pass() until release().
  void hold();
  // Lets the waiting replies go; later ones pass at once.
  void release();
  void setHeld(bool held) { held ? hold() : release(); }
  bool isHeld() const;
  // Every reply first waits this long (milliseconds).
  void setDelayMs(int ms);
  // Lets everything through for good (the peer is going away).
  void shutdown();

  // Blocks for the delay and while held; false when shut down meanwhile.
  bool pass();
  // Replies waiting at pass() right now.
  int waiting() const;

 private:
  mutable std::mutex mu_;
  std::condition_variable changed_;
  bool held_ = false;
  bool stopping_ = false;
  int delayMs_ = 0;
  int waiting_ = 0;
};

}  // namespace peers
