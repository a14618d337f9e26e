/*
 * Wraps one platform reachability reference made by one of four factories and turns its raw flag
 * bits into a NetworkStatus. Flags are read anew on each query, not cached. startNotifer relays
 * every change to the default notification center with this object as sender, and the destructor
 * stops it.
 */
#include "ads/rotor/Reachability.h"

#include "platform/foundation/notification_center.h"
#include "platform/runloop/run_loop.h"

void Reachability::setProbe(Probe probe) { platform::net::setReachabilityProbe(std::move(probe)); }

std::unique_ptr<Reachability> Reachability::reachabilityWithHostName(const std::string& hostName) {
  auto reference = platform::net::NetworkReachability::forHostName(hostName);
  // Only the host-name factory can return null; the others wrap whatever the platform returns.
  if (!reference) return nullptr;
  return std::unique_ptr<Reachability>(new Reachability(std::move(reference)));
}

std::unique_ptr<Reachability> Reachability::reachabilityWithAddress(const sockaddr_in& address) {
  return std::unique_ptr<Reachability>(new Reachability(platform::net::NetworkReachability::forAddress(address)));
}

std::unique_ptr<Reachability> Reachability::reachabilityForInternetConnection() {
  return std::unique_ptr<Reachability>(new Reachability(platform::net::NetworkReachability::forInternetConnection()));
}

std::unique_ptr<Reachability> Reachability::reachabilityForLocalWiFi() {
  return std::unique_ptr<Reachability>(new Reachability(platform::net::NetworkReachability::forLocalWiFi()));
}

// Stopped here so the callback holding `this` cannot post after destruction.
Reachability::~Reachability() { stopNotifer(); }

bool Reachability::startNotifer() {
  // The callback's flags are dropped; observers read currentFlags themselves.
  return reference_->startNotifier([this](uint32_t) {
    platform::NotificationCenter::defaultCenter().post(kNetworkReachabilityChangedNotification, this);
  });
}

void Reachability::stopNotifer() { reference_->stopNotifier(); }

std::optional<uint32_t> Reachability::currentFlags() const { return reference_->flags(); }

NetworkStatus Reachability::currentReachabilityStatus() const {
  auto flags = currentFlags();
  // Flags that cannot be read count as not reachable.
  if (!flags) return NotReachable;
  return isLocalWiFi() ? localWiFiStatusForFlags(*flags) : networkStatusForFlags(*flags);
}

bool Reachability::connectionRequired() const {
  auto flags = currentFlags();
  return flags && (*flags & kFlagConnectionRequired);
}

NetworkStatus Reachability::networkStatusForFlags(uint32_t flags) const {
  if (!(flags & kFlagReachable)) return NotReachable;
  if (flags & kFlagIsWWAN) return ReachableViaWWAN;
  // Reachable with connection required and on-traffic set, but no intervention, counts as Wi-Fi;
  // connection required alone falls through to NotReachable.
  if ((flags & kFlagConnectionOnTraffic) && !(flags & kFlagInterventionRequired)) return ReachableViaWiFi;
  if (!(flags & kFlagConnectionRequired)) return ReachableViaWiFi;
  return NotReachable;
}

NetworkStatus Reachability::localWiFiStatusForFlags(uint32_t flags) const {
  // Both bits are needed: reachable without direct is NotReachable.
  return (flags & kFlagReachable) && (flags & kFlagIsDirect) ? ReachableViaWiFi : NotReachable;
}
