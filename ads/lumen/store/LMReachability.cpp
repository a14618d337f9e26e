/*
 * Answers reachability questions from the platform's flags through one shared instance. Each host
 * name or address text gets one query, stored under that text and made once. When a query is made,
 * it is asked to schedule itself on the current run loop, which it does only while notifications
 * are on. The status methods read the flags, apply the reachable-without-connection rule, and then
 * use the transient-connection flag to tell carrier data from Wi-Fi. remoteHostStatus needs
 * setHostName or setAddress first, and reset (run with the platform's instance resets) unschedules
 * and drops every query.
 */
#include "ads/lumen/store/LMReachability.h"

#include <arpa/inet.h>

#include "platform/foundation/error.h"
#include "platform/foundation/instances.h"
#include "platform/runloop/run_loop.h"

using platform::net::kReachabilityConnectionRequired;
using platform::net::kReachabilityIsDirect;
using platform::net::kReachabilityIsWWAN;
using platform::net::kReachabilityReachable;
using platform::net::kReachabilityTransientConnection;

namespace {
// The lambda runs the shared instance's reset whenever the platform runs its registered instance
// resets.
[[maybe_unused]] const bool kReachabilityResets =
    platform::registerInstanceReset([] { LMReachability::sharedReachability().reset(); });
}  // namespace

LMReachability& LMReachability::sharedReachability() {
  // Allocated once and never deleted, so the reference stays valid even during static destruction.
  static LMReachability* shared = new LMReachability();
  return *shared;
}

void LMReachability::reset() {
  // Every monitor is unscheduled before the map is cleared, so no change report is still on a run
  // loop when its query goes.
  stopListeningForReachabilityChanges();
  notificationsEnabled_ = false;
  hostName_.reset();
  address_.reset();
  reachabilityQueries_.clear();
}

void LMReachability::stopListeningForReachabilityChanges() {
  for (auto& [key, query] : reachabilityQueries_) query->unscheduleFromRunLoops();
}

bool LMReachability::isReachableWithoutRequiringConnection(uint32_t flags) {
  const bool reachable = flags & kReachabilityReachable;
  const bool needsConnection = flags & kReachabilityConnectionRequired;
  const bool wwan = flags & kReachabilityIsWWAN;
  // Reachable counts only if no connection is needed or the path is WWAN:
  // Reachable|ConnectionRequired gives false, and adding IsWWAN to it gives true.
  return reachable && !(needsConnection && !wwan);
}

bool LMReachability::addressFromStringAddress(const std::string& text, sockaddr_in* address) {
  if (text.empty()) return false;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  // inet_pton returns 1 only for a well-formed dotted IPv4 text; the address is written only on
  // success, and a null `address` just validates.
  if (inet_pton(AF_INET, text.c_str(), &a.sin_addr) != 1) return false;
  if (address) *address = a;
  return true;
}

LMReachabilityQuery* LMReachability::queryFor(const std::string& key, const platform::net::ReachabilityTarget& target) {
  auto it = reachabilityQueries_.find(key);
  // A query already stored under this text is returned as it is, without being rescheduled here.
  if (it == reachabilityQueries_.end()) {
    it = reachabilityQueries_.emplace(key, std::make_unique<LMReachabilityQuery>(key, target)).first;
    it->second->scheduleOnRunLoop(platform::RunLoop::current());
  }
  return it->second.get();
}

LMReachabilityQuery* LMReachability::reachabilityRefForHostName(const std::string& hostName) {
  if (hostName.empty()) return nullptr;
  platform::net::ReachabilityTarget target;
  target.hostName = hostName;
  return queryFor(hostName, target);
}

LMReachabilityQuery* LMReachability::reachabilityRefForAddress(const std::string& address) {
  platform::net::ReachabilityTarget target;
  if (!addressFromStringAddress(address, &target.address)) return nullptr;
  return queryFor(address, target);
}

bool LMReachability::addressFlags(const char* dotted, uint32_t* flags) {
  // Address texts that inet_pton rejects yield no query, and the method returns false with `flags`
  // untouched.
  LMReachabilityQuery* query = reachabilityRefForAddress(dotted);
  if (!query) return false;
  // A query made earlier is asked again to be on this run loop.
  query->scheduleOnRunLoop(platform::RunLoop::current());
  const auto f = platform::net::reachabilityFlags(query->reachabilityRef());
  // `flags` is written whenever the flags could be read, even when the verdict below is false.
  if (!f) return false;
  if (flags) *flags = *f;
  return isReachableWithoutRequiringConnection(*f);
}

bool LMReachability::isNetworkAvailableFlags(uint32_t* flags) { return addressFlags("0.0.0.0", flags); }

bool LMReachability::isAdHocWiFiNetworkAvailableFlags(uint32_t* flags) { return addressFlags("169.254.0.0", flags); }

int LMReachability::internetConnectionStatus() {
  uint32_t flags = 0;
  if (!isNetworkAvailableFlags(&flags)) return kNotReachable;
  // A direct (local-link) path does not count as internet, so it returns kNotReachable even when
  // the flags say reachable.
  if (flags & kReachabilityIsDirect) return kNotReachable;
  return (flags & kReachabilityTransientConnection) ? kReachableViaCarrierDataNetwork : kReachableViaWiFiNetwork;
}

int LMReachability::localWiFiConnectionStatus() {
  uint32_t flags = 0;
  if (!isAdHocWiFiNetworkAvailableFlags(&flags)) return kNotReachable;
  // Only a direct path counts as local Wi-Fi; a reachable non-direct path gives kNotReachable.
  return (flags & kReachabilityIsDirect) ? kReachableViaWiFiNetwork : kNotReachable;
}

int LMReachability::remoteHostStatus() {
  LMReachabilityQuery* query = nullptr;
  // A host name wins when both are set; the address is used only when no host name is set.
  if (hostName_) {
    query = reachabilityRefForHostName(*hostName_);
    if (!query)
      throw platform::Exception("NSInternalInconsistencyException",
                                "Failed to create SCNetworkReachabilityRef for host: " + *hostName_);
  } else if (address_) {
    // The address is validated before a query is looked up, so a bad text throws instead of
    // returning kNotReachable.
    if (!addressFromStringAddress(*address_, nullptr))
      throw platform::Exception("NSInternalInconsistencyException",
                                "Failed to convert an IP address string to a sockaddr_in: " + *address_);
    query = reachabilityRefForAddress(*address_);
  } else {
    throw platform::Exception("NSInternalInconsistencyException",
                              "No hostName or address specified. Cannot determine reachability.");
  }
  // Flags that cannot be read count as not reachable.
  const auto flags = query ? platform::net::reachabilityFlags(query->reachabilityRef()) : std::nullopt;
  if (!flags) return kNotReachable;
  if (!isReachableWithoutRequiringConnection(*flags)) return kNotReachable;
  return (*flags & kReachabilityTransientConnection) ? kReachableViaCarrierDataNetwork : kReachableViaWiFiNetwork;
}

bool LMReachability::isHostReachable(const std::string& host) {
  // Reads the flags once for a fresh target, without making or storing a query.
  platform::net::ReachabilityTarget target;
  target.hostName = host;
  const auto flags = platform::net::reachabilityFlags(target);
  return flags && isReachableWithoutRequiringConnection(*flags);
}
