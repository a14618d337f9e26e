#pragma once
// Whether a host or an address can be reached now, and through what: flags
// from a probe (the machine's network interfaces, none while the "no-network"
// setting is on; tests replace it), and monitors that report on a run loop
// when the flags change.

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

}  // namespace platform::net
