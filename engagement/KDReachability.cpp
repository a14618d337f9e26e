/*
 * Wraps one platform reachability reference under a key that names what it probes, and turns its
 * raw flags into the SDK's status numbers. The factories build the reference and the key, and
 * startNotifier hooks a callback that posts the change notification with this object as sender.
 * Each status query reads the flags afresh, so nothing is cached between calls.
 */
#include "engagement/KDReachability.h"

#include "platform/foundation/notification_center.h"
#include "platform/runloop/run_loop.h"

using namespace platform::net;

KDReachability::KDReachability(std::string key, std::unique_ptr<NetworkReachability> reference)
    : key_(std::move(key)), reference_(std::move(reference)) {}

KDReachability::~KDReachability() { stopNotifier(); }

std::unique_ptr<KDReachability> KDReachability::reachabilityWithHostName(const std::string& hostName) {
  auto reference = NetworkReachability::forHostName(hostName);
  // Null when the platform cannot make a reference for the name; the other factories pass on
  // whatever the platform returns.
  if (!reference) return nullptr;
  return std::unique_ptr<KDReachability>(new KDReachability(hostName, std::move(reference)));
}

std::unique_ptr<KDReachability> KDReachability::reachabilityWithAddress(const sockaddr_in& address) {
  return std::unique_ptr<KDReachability>(
      new KDReachability(NetworkReachability::dottedQuad(address), NetworkReachability::forAddress(address)));
}

std::unique_ptr<KDReachability> KDReachability::reachabilityForInternetConnection() {
  return std::unique_ptr<KDReachability>(
      new KDReachability("InternetConnection", NetworkReachability::forInternetConnection()));
}

std::unique_ptr<KDReachability> KDReachability::reachabilityForLocalWiFi() {
  return std::unique_ptr<KDReachability>(new KDReachability("LocalWiFiConnection", NetworkReachability::forLocalWiFi()));
}

bool KDReachability::startNotifier() {
  // The flags handed to the callback are dropped; observers ask the sender for its current status
  // instead.
  return reference_->startNotifier(
      [this](uint32_t) { platform::NotificationCenter::defaultCenter().post(kReachabilityChangedNotification, this); });
}

void KDReachability::stopNotifier() { reference_->stopNotifier(); }

// Unreadable flags give 0, which networkStatusForFlags maps to NotReachable.
uint32_t KDReachability::reachabilityFlags() const { return reference_->flags().value_or(0); }

int32_t KDReachability::currentReachabilityStatus() const { return networkStatusForFlags(reachabilityFlags()); }

bool KDReachability::isConnectionRequired() const {
  return (reachabilityFlags() & kReachabilityConnectionRequired) != 0;
}

bool KDReachability::isConnectionOnDemand() const {
  const uint32_t f = reachabilityFlags();
  return (f & kReachabilityConnectionRequired) &&
         (f & (kReachabilityConnectionOnTraffic | kReachabilityConnectionOnDemand));
}

bool KDReachability::isInterventionRequired() const {
  const uint32_t f = reachabilityFlags();
  return (f & kReachabilityConnectionRequired) && (f & kReachabilityInterventionRequired);
}

int32_t KDReachability::networkStatusForFlags(uint32_t flags) const {
  if (!(flags & kReachabilityReachable)) return NotReachable;
  // The Wi-Fi probe needs a direct route: reachable without IsDirect counts as NotReachable.
  if (key_ == "LocalWiFiConnection") return (flags & kReachabilityIsDirect) ? ReachableViaWiFi : NotReachable;
  if (flags & kReachabilityIsWWAN) return ReachableViaWWAN;
  // Only the bits that say how the connection is made remain, e.g. Reachable|IsDirect leaves 0 and
  // so gives ReachableViaWiFi (2).
  const uint32_t rest = flags & ~(kReachabilityReachable | kReachabilityIsDirect | kReachabilityIsLocalAddress);
  // A transient connection that still has to be set up counts as not reachable.
  if (rest == (kReachabilityTransientConnection | kReachabilityConnectionRequired)) return NotReachable;
  if (rest == 0 || rest == kReachabilityTransientConnection) return ReachableViaWiFi;
  return (rest & kReachabilityConnectionRequired) ? ReachableViaWiFi : NotReachable;
}
