#include "engagement/KDReachability.h"

#include <arpa/inet.h>

#include "platform/foundation/notification_center.h"
#include "platform/foundation/strings.h"
#include "platform/runloop/run_loop.h"

using namespace platform::net;

KDReachability::KDReachability(std::string key, ReachabilityTarget target)
    : key_(std::move(key)), target_(std::move(target)) {}

KDReachability::~KDReachability() { stopNotifier(); }

std::unique_ptr<KDReachability> KDReachability::reachabilityWithHostName(const std::string& hostName) {
  if (hostName.empty()) return nullptr;
  ReachabilityTarget t;
  t.hostName = hostName;
  return std::unique_ptr<KDReachability>(new KDReachability(hostName, std::move(t)));
}

std::unique_ptr<KDReachability> KDReachability::reachabilityWithAddress(const sockaddr_in& address) {
  ReachabilityTarget t;
  t.address = address;
  const uint32_t a = ntohl(address.sin_addr.s_addr);
  const std::string key = platform::format("%d.%d.%d.%d", static_cast<int>(a >> 24), static_cast<int>((a >> 16) & 0xFF),
                                           static_cast<int>((a >> 8) & 0xFF), static_cast<int>(a & 0xFF));
  return std::unique_ptr<KDReachability>(new KDReachability(key, std::move(t)));
}

std::unique_ptr<KDReachability> KDReachability::reachabilityForInternetConnection() {
  sockaddr_in zero{};
  zero.sin_family = AF_INET;
  auto r = reachabilityWithAddress(zero);
  r->key_ = "InternetConnection";
  return r;
}

std::unique_ptr<KDReachability> KDReachability::reachabilityForLocalWiFi() {
  sockaddr_in linkLocal{};
  linkLocal.sin_family = AF_INET;
  linkLocal.sin_addr.s_addr = htonl(0xA9FE0000u);  // 169.254.0.0
  auto r = reachabilityWithAddress(linkLocal);
  r->key_ = "LocalWiFiConnection";
  return r;
}

bool KDReachability::startNotifier() {
  monitor_ = std::make_unique<ReachabilityMonitor>(target_, [this](uint32_t) {
    platform::NotificationCenter::defaultCenter().post(kReachabilityChangedNotification, this);
  });
  return monitor_->schedule(platform::RunLoop::current());
}

void KDReachability::stopNotifier() {
  if (monitor_) monitor_->unschedule();
  monitor_.reset();
}

uint32_t KDReachability::reachabilityFlags() const { return platform::net::reachabilityFlags(target_).value_or(0); }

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
  if (key_ == "LocalWiFiConnection") return (flags & kReachabilityIsDirect) ? ReachableViaWiFi : NotReachable;
  if (flags & kReachabilityIsWWAN) return ReachableViaWWAN;
  const uint32_t rest = flags & ~(kReachabilityReachable | kReachabilityIsDirect | kReachabilityIsLocalAddress);
  if (rest == (kReachabilityTransientConnection | kReachabilityConnectionRequired)) return NotReachable;
  if (rest == 0 || rest == kReachabilityTransientConnection) return ReachableViaWiFi;
  return (rest & kReachabilityConnectionRequired) ? ReachableViaWiFi : NotReachable;
}
