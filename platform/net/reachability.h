#pragma once
// Whether a host or an address can be reached now, and through what: flags
// from a probe (the machine's network interfaces, none while the "no-network"
// setting is on; tests replace it), and monitors that report on a run loop
// when the flags change. This is the one probe: the SDKs' reachability
// classes are façades over NetworkReachability and keep only their own
// status rules.

#include <netinet/in.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace platform {
class RunLoop;
}

namespace platform::net {

// Flag bits of a probe's answer.
inline constexpr uint32_t kReachabilityTransientConnection = 1u << 0;
inline constexpr uint32_t kReachabilityReachable = 1u << 1;
inline constexpr uint32_t kReachabilityConnectionRequired = 1u << 2;
inline constexpr uint32_t kReachabilityConnectionOnTraffic = 1u << 3;
inline constexpr uint32_t kReachabilityInterventionRequired = 1u << 4;
inline constexpr uint32_t kReachabilityConnectionOnDemand = 1u << 5;
inline constexpr uint32_t kReachabilityIsLocalAddress = 1u << 16;
inline constexpr uint32_t kReachabilityIsDirect = 1u << 17;
inline constexpr uint32_t kReachabilityIsWWAN = 1u << 18;

// What is probed: a host name, or an IPv4 address.
struct ReachabilityTarget {
  std::optional<std::string> hostName;
  sockaddr_in address{};
};

// Answers the current flags for a target; empty when they cannot be read.
using ReachabilityProbe = std::function<std::optional<uint32_t>(const ReachabilityTarget&)>;
// Replaces the probe for the whole process (an empty one restores the
// interfaces); the monitors then look again.
void setReachabilityProbe(ReachabilityProbe probe);
std::optional<uint32_t> reachabilityFlags(const ReachabilityTarget& target);
// Every scheduled monitor looks at its flags again (the network changed).
void notifyReachabilityChanged();

// A loopback host ("localhost", 127.0.0.0/8, ::1) or address: always
// reachable, local and direct, whatever other interfaces are up.
bool isLoopbackTarget(const ReachabilityTarget& target);

class ReachabilityMonitor {
 public:
  using Callback = std::function<void(uint32_t flags)>;
  ReachabilityMonitor(ReachabilityTarget target, Callback callback);
  ~ReachabilityMonitor();
  ReachabilityMonitor(const ReachabilityMonitor&) = delete;
  ReachabilityMonitor& operator=(const ReachabilityMonitor&) = delete;

  // Reports flag changes on `loop` until unscheduled (or destroyed).
  bool schedule(RunLoop& loop);
  void unschedule();
  const ReachabilityTarget& target() const;

  struct State;  // shared with the change notifier

 private:
  std::shared_ptr<State> state_;
};

// One watched target: a host name, an address, the default route (the zero
// address) or the link-local network, its flags now, and change reports on
// the run loop of the thread that starts the notifier.
class NetworkReachability {
 public:
  // Empty for an empty host name.
  static std::unique_ptr<NetworkReachability> forHostName(const std::string& hostName);
  static std::unique_ptr<NetworkReachability> forAddress(const sockaddr_in& address);
  static std::unique_ptr<NetworkReachability> forInternetConnection();
  static std::unique_ptr<NetworkReachability> forLocalWiFi();
  ~NetworkReachability();
  NetworkReachability(const NetworkReachability&) = delete;
  NetworkReachability& operator=(const NetworkReachability&) = delete;

  const ReachabilityTarget& target() const { return target_; }
  bool isLocalWiFi() const { return localWiFi_; }
  // The address as "%d.%d.%d.%d".
  static std::string dottedQuad(const sockaddr_in& address);

  // Empty when they cannot be read.
  std::optional<uint32_t> flags() const { return reachabilityFlags(target_); }
  bool connectionRequired() const { return (flags().value_or(0) & kReachabilityConnectionRequired) != 0; }

  // Reports each change of the flags on the current thread's run loop until
  // stopped; false when that loop cannot take it.
  bool startNotifier(ReachabilityMonitor::Callback onChange);
  void stopNotifier();

 private:
  NetworkReachability(ReachabilityTarget target, bool localWiFi) : target_(std::move(target)), localWiFi_(localWiFi) {}

  ReachabilityTarget target_;
  bool localWiFi_ = false;
  std::unique_ptr<ReachabilityMonitor> monitor_;
};

}  // namespace platform::net
