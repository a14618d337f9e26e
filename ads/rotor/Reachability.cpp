#include "ads/rotor/Reachability.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>

#include <mutex>

namespace {

std::mutex gProbeMutex;
Reachability::Probe gProbe;

// Reachable when an interface other than loopback is up; a link-local target
// also needs an IPv4 address on that link.
std::optional<uint32_t> interfaceProbe(const Reachability::Target& target) {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return std::nullopt;
  const bool wantsLinkLocal =
      !target.hostName && (ntohl(target.address.sin_addr.s_addr) & 0xFFFF0000u) == 0xA9FE0000u;
  bool up = false;
  bool onLink = false;
  for (ifaddrs* i = list; i; i = i->ifa_next) {
    if (!i->ifa_addr || !(i->ifa_flags & IFF_UP) || !(i->ifa_flags & IFF_RUNNING) || (i->ifa_flags & IFF_LOOPBACK))
      continue;
    if (i->ifa_addr->sa_family == AF_INET || i->ifa_addr->sa_family == AF_INET6) up = true;
    if (i->ifa_addr->sa_family == AF_INET) onLink = true;
  }
  freeifaddrs(list);
  if (!up) return 0u;
  uint32_t flags = Reachability::kFlagReachable;
  if (wantsLinkLocal && onLink) flags |= Reachability::kFlagIsDirect;
  return flags;
}

}  // namespace

void Reachability::setProbe(Probe probe) {
  std::lock_guard<std::mutex> lock(gProbeMutex);
  gProbe = std::move(probe);
}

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

std::optional<uint32_t> Reachability::currentFlags() const {
  Probe probe;
  {
    std::lock_guard<std::mutex> lock(gProbeMutex);
    probe = gProbe;
  }
  return probe ? probe(target_) : interfaceProbe(target_);
}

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
