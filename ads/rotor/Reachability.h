#pragma once
// Whether a host, an address, the internet or the local Wi-Fi link can be
// reached now, and through what. The flags come from a probe that tests replace.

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
  static constexpr uint32_t kFlagReachable = 0x2;
  static constexpr uint32_t kFlagConnectionRequired = 0x4;
  static constexpr uint32_t kFlagConnectionOnTraffic = 0x8;
  static constexpr uint32_t kFlagInterventionRequired = 0x10;
  static constexpr uint32_t kFlagIsDirect = 0x20000;
  static constexpr uint32_t kFlagIsWWAN = 0x40000;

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

  bool isLocalWiFi() const { return localWiFiRef_; }
  const Target& target() const { return target_; }
  // The probe's flags now; empty when they cannot be read.
  std::optional<uint32_t> currentFlags() const;

 private:
  explicit Reachability(Target target) : target_(std::move(target)) {}

  bool localWiFiRef_ = false;
  Target target_;
  std::unique_ptr<platform::net::ReachabilityMonitor> monitor_;
};
