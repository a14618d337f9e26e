#pragma once
// Says, for a test's life, which kind of network is up: every target but
// loopback answers through it (loopback stays reachable and local), and the
// machine's own interfaces answer again afterwards. The machine itself never
// reports WWAN. Header only: the user links platform_net.

#include <cstdint>
#include <optional>

#include <arpa/inet.h>

#include "platform/net/reachability.h"

namespace platform::testutil {

class ScopedNetworkKind {
 public:
  enum class Kind { None, WiFi, WWAN };

  explicit ScopedNetworkKind(Kind kind) { set(kind); }
  ~ScopedNetworkKind() { platform::net::setReachabilityProbe(nullptr); }
  ScopedNetworkKind(const ScopedNetworkKind&) = delete;
  ScopedNetworkKind& operator=(const ScopedNetworkKind&) = delete;

  // Monitors scheduled on run loops hear of the change when those loops turn.
  void set(Kind kind) {
    using namespace platform::net;
    setReachabilityProbe([kind](const ReachabilityTarget& target) -> std::optional<uint32_t> {
      if (isLoopbackTarget(target)) return kReachabilityReachable | kReachabilityIsLocalAddress | kReachabilityIsDirect;
      const bool linkLocal =
          !target.hostName && (ntohl(target.address.sin_addr.s_addr) & 0xFFFF0000u) == 0xA9FE0000u;
      switch (kind) {
        case Kind::None: return 0u;
        case Kind::WiFi: return kReachabilityReachable | (linkLocal ? kReachabilityIsDirect : 0u);
        case Kind::WWAN: return kReachabilityReachable | kReachabilityIsWWAN;
      }
      return 0u;
    });
  }
};

}  // namespace platform::testutil
