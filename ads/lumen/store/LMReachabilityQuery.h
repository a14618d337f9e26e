#pragma once
// One host name or address the SDK's reachability asks about: the platform's
// reference for it and the run loops its change reports are scheduled on
// (none while notifications are off, as they are in this SDK). Main thread.

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/net/reachability.h"

namespace platform {
class RunLoop;
}

// Posted (no object) on the default centre when a scheduled query's flags change.
inline constexpr const char* kNetworkReachabilityChangedNotification = "kNetworkReachabilityChangedNotification";

class LMReachabilityQuery {
 public:
  LMReachabilityQuery(std::string hostNameOrAddress, platform::net::ReachabilityTarget reachabilityRef)
      : hostNameOrAddress_(std::move(hostNameOrAddress)), reachabilityRef_(std::move(reachabilityRef)) {}
  ~LMReachabilityQuery();
  LMReachabilityQuery(const LMReachabilityQuery&) = delete;
  LMReachabilityQuery& operator=(const LMReachabilityQuery&) = delete;

  const std::string& hostNameOrAddress() const { return hostNameOrAddress_; }
  const platform::net::ReachabilityTarget& reachabilityRef() const { return reachabilityRef_; }
  std::vector<platform::RunLoop*> runLoops() const;

  // Schedules change reports on `loop` only while the shared reachability has
  // notifications on, and once per loop.
  void scheduleOnRunLoop(platform::RunLoop& loop);
  bool isScheduledOnRunLoop(const platform::RunLoop& loop) const;
  // Registers the change report for `reachabilityRef` on `loop`; the loop, or
  // null when it cannot take it.
  platform::RunLoop* startListeningForReachabilityChangesOnRunLoop(const platform::net::ReachabilityTarget& reachabilityRef,
                                                                  platform::RunLoop& loop);
  // Off every loop it was scheduled on.
  void unscheduleFromRunLoops();

 private:
  std::string hostNameOrAddress_;
  platform::net::ReachabilityTarget reachabilityRef_;
  std::vector<std::pair<platform::RunLoop*, std::unique_ptr<platform::net::ReachabilityMonitor>>> runLoops_;
};
