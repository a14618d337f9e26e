/*
 * Keeps one platform monitor per run loop a query is scheduled on, and each monitor posts the
 * reachability-changed notification when its flags change. Scheduling happens only while the
 * shared reachability has notifications on, and at most once per loop. Destroying a query
 * unschedules all its monitors.
 */
#include "ads/lumen/store/LMReachabilityQuery.h"

#include <algorithm>

#include "ads/lumen/store/LMReachability.h"
#include "platform/foundation/notification_center.h"
#include "platform/runloop/run_loop.h"

LMReachabilityQuery::~LMReachabilityQuery() { unscheduleFromRunLoops(); }

std::vector<platform::RunLoop*> LMReachabilityQuery::runLoops() const {
  std::vector<platform::RunLoop*> loops;
  for (const auto& [loop, monitor] : runLoops_) loops.push_back(loop);
  return loops;
}

bool LMReachabilityQuery::isScheduledOnRunLoop(const platform::RunLoop& loop) const {
  return std::any_of(runLoops_.begin(), runLoops_.end(), [&](const auto& entry) { return entry.first == &loop; });
}

void LMReachabilityQuery::scheduleOnRunLoop(platform::RunLoop& loop) {
  if (!LMReachability::sharedReachability().networkStatusNotificationsEnabled() || isScheduledOnRunLoop(loop)) return;
  startListeningForReachabilityChangesOnRunLoop(reachabilityRef_, loop);
}

platform::RunLoop* LMReachabilityQuery::startListeningForReachabilityChangesOnRunLoop(
    const platform::net::ReachabilityTarget& reachabilityRef, platform::RunLoop& loop) {
  auto monitor = std::make_unique<platform::net::ReachabilityMonitor>(reachabilityRef, [](uint32_t) {
    platform::NotificationCenter::defaultCenter().post(kNetworkReachabilityChangedNotification);
  });
  // A monitor that cannot be scheduled is dropped, so the loop is not recorded and a later call
  // may try again.
  if (!monitor->schedule(loop)) return nullptr;
  runLoops_.emplace_back(&loop, std::move(monitor));
  return &loop;
}

void LMReachabilityQuery::unscheduleFromRunLoops() {
  // Each monitor is unscheduled before the list is emptied, so the monitors are destroyed only
  // after they are off their loops.
  for (auto& [loop, monitor] : runLoops_) monitor->unschedule();
  runLoops_.clear();
}
