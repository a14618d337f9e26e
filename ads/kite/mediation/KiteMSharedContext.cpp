/*
 * Holds the process-wide mediation context: one shared instance, released when instances are
 * reset. Its session id comes from the statistics singleton, and its sequence counter hands out
 * numbers as text under a mutex.
 */
#include "ads/kite/mediation/KiteMSharedContext.h"

#include "ads/kite/core/kite_shared.h"
#include "ads/kite/net/KiteStatistics.h"
#include "platform/foundation/instances.h"

namespace {
const bool kContextResetRegistered =
    platform::registerInstanceReset([] { kite::SharedInstance<KiteMSharedContext>::release(); });
}

KiteMSharedContext& KiteMSharedContext::sharedInstance() {
  (void)kContextResetRegistered;
  return kite::SharedInstance<KiteMSharedContext>::get();
}

uint64_t KiteMSharedContext::sessionId() const { return KiteStatistics::sharedStatistics().sessionId(); }

std::string KiteMSharedContext::getSeqNumAndIncrement() {
  std::lock_guard<std::mutex> lock(mu_);
  return std::to_string(seqNum_++);
}
