#pragma once
// Whether a host, an address, the internet or the local Wi-Fi link can be
// reached now, and through what: the mediation's status numbers (1 Wi-Fi,
// 2 WWAN) over the platform's one reachability.

#include <netinet/in.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/net/reachability.h"

// Posted with the Reachability object as sender whenever its flags change
// between startNotifer and stopNotifer.
inline constexpr const char* kNetworkReachabilityChangedNotification = "kNetworkReachabilityChangedNotification";

// Status values of currentReachabilityStatus.
enum NetworkStatus : int { NotReachable = 0, ReachableViaWiFi = 1, ReachableViaWWAN = 2 };

class Reachability {
 public:
  // Flag bits of a probe's answer.
  static constexpr uint32_t kFlagReachable = platform::net::kReachabilityReachable;
  static constexpr uint32_t kFlagConnectionRequired = platform::net::kReachabilityConnectionRequired;
  static constexpr uint32_t kFlagConnectionOnTraffic = platform::net::kReachabilityConnectionOnTraffic;
  static constexpr uint32_t kFlagInterventionRequired = platform::net::kReachabilityInterventionRequired;
  static constexpr uint32_t kFlagIsDirect = platform::net::kReachabilityIsDirect;
  static constexpr uint32_t kFlagIsWWAN = platform::net::kReachabilityIsWWAN;

  // What a probe is asked about: a host name, or an IPv4 address.
  using Target = platform::net::ReachabilityTarget;
  // Answers the current flags for a target; empty when they cannot be read.
  using Probe = platform::net::ReachabilityProbe;
  // Replaces the platform's probe for the whole process; an empty function
  // restores the default, which looks at the machine's network interfaces.
  static void setProbe(Probe probe);

  static std::unique_ptr<Reachability> reachabilityWithHostName(const std::string& hostName);
  static std::unique_ptr<Reachability> reachabilityWithAddress(const sockaddr_in& address);
  static std::unique_ptr<Reachability> reachabilityForInternetConnection();
  static std::unique_ptr<Reachability> reachabilityForLocalWiFi();

  ~Reachability();

  // Reports changes as kNetworkReachabilityChangedNotification on the current
  // thread's run loop (spelled as the mediation's callers spell it); false
  // when that loop cannot take it.
  bool startNotifer();
  void stopNotifer();

  NetworkStatus currentReachabilityStatus() const;
  bool connectionRequired() const;
  NetworkStatus networkStatusForFlags(uint32_t flags) const;
  NetworkStatus localWiFiStatusForFlags(uint32_t flags) const;

  bool isLocalWiFi() const { return reference_->isLocalWiFi(); }
  const Target& target() const { return reference_->target(); }
  // The probe's flags now; empty when they cannot be read.
  std::optional<uint32_t> currentFlags() const;

 private:
  explicit Reachability(std::unique_ptr<platform::net::NetworkReachability> reference)
      : reference_(std::move(reference)) {}

  std::unique_ptr<platform::net::NetworkReachability> reference_;
};
