#include "ads/rotor/Reachability.h"

#include <arpa/inet.h>

#include "platform/foundation/notification_center.h"
#include "platform/runloop/run_loop.h"

void Reachability::setProbe(Probe probe) { platform::net::setReachabilityProbe(std::move(probe)); }

std::unique_ptr<Reachability> Reachability::reachabilityWithHostName(const std::string& hostName) {
  if (hostName.empty()) return nullptr;
  Target t;
  t.hostName = hostName;
  return std::unique_ptr<Reachability>(new Reachability(t));
}

std::unique_ptr<Reachability> Reachability::reachabilityWithAddress(const sockaddr_in& address) {
  Target t;
  t.address = address;
  return std::unique_ptr<Reachability>(new Reachability(t));
}

std::unique_ptr<Reachability> Reachability::reachabilityForInternetConnection() {
  sockaddr_in zero{};
  zero.sin_family = AF_INET;
  return reachabilityWithAddress(zero);
}

std::unique_ptr<Reachability> Reachability::reachabilityForLocalWiFi() {
  sockaddr_in linkLocal{};
  linkLocal.sin_family = AF_INET;
  linkLocal.sin_addr.s_addr = htonl(0xA9FE0000u);  // 169.254.0.0
  auto r = reachabilityWithAddress(linkLocal);
  r->localWiFiRef_ = true;
  return r;
}

Reachability::~Reachability() { stopNotifer(); }

bool Reachability::startNotifer() {
  if (!monitor_) {
    monitor_ = std::make_unique<platform::net::ReachabilityMonitor>(target_, [this](uint32_t) {
      platform::NotificationCenter::defaultCenter().post(kNetworkReachabilityChangedNotification, this);
    });
  }
  return monitor_->schedule(platform::RunLoop::current());
}

void Reachability::stopNotifer() {
  if (monitor_) monitor_->unschedule();
}

std::optional<uint32_t> Reachability::currentFlags() const { return platform::net::reachabilityFlags(target_); }

NetworkStatus Reachability::currentReachabilityStatus() const {
  auto flags = currentFlags();
  if (!flags) return NotReachable;
  return localWiFiRef_ ? localWiFiStatusForFlags(*flags) : networkStatusForFlags(*flags);
}

bool Reachability::connectionRequired() const {
  auto flags = currentFlags();
  return flags && (*flags & kFlagConnectionRequired);
}

NetworkStatus Reachability::networkStatusForFlags(uint32_t flags) const {
  if (!(flags & kFlagReachable)) return NotReachable;
  if (flags & kFlagIsWWAN) return ReachableViaWWAN;
  if ((flags & kFlagConnectionOnTraffic) && !(flags & kFlagInterventionRequired)) return ReachableViaWiFi;
  if (!(flags & kFlagConnectionRequired)) return ReachableViaWiFi;
  return NotReachable;
}

NetworkStatus Reachability::localWiFiStatusForFlags(uint32_t flags) const {
  return (flags & kFlagReachable) && (flags & kFlagIsDirect) ? ReachableViaWiFi : NotReachable;
}
