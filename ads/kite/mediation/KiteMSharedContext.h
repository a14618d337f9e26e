#pragma once
// The mediation's process-wide sequence counter (shared with the ad URLs of
// mediated ad units) and the session id its pings carry.

#include <cstdint>
#include <mutex>
#include <string>

class KiteMSharedContext {
 public:
  static KiteMSharedContext& sharedInstance();

  // The statistics' session id.
  uint64_t sessionId() const;
  // The current number as text ("1" first), then one more; never reset.
  std::string getSeqNumAndIncrement();

 private:
  std::mutex mu_;
  uint32_t seqNum_ = 1;
};
