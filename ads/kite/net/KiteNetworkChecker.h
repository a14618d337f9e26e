#pragma once
// The kind of network the device is on, kept up to date from the platform's
// reachability of one host (a setting), for ad requests to name it. Reports
// arrive on the main run loop; read it on the main thread.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace platform::net {
class ReachabilityMonitor;
}

class KiteNetworkChecker {
 public:
  enum NetworkType : int { kNotKnown = 0, kNotReachable = 1, kReachable = 2, kReachableViaCellular = 3 };
  // Flag bits read from a report.
  static constexpr uint32_t kFlagReachable = 0x2;
  static constexpr uint32_t kFlagIsWWAN = 0x40000;

  // Made and enabled on first use; lives for the process.
  static KiteNetworkChecker& sharedChecker();

  KiteNetworkChecker();
  ~KiteNetworkChecker();
  KiteNetworkChecker(const KiteNetworkChecker&) = delete;
  KiteNetworkChecker& operator=(const KiteNetworkChecker&) = delete;

  bool isEnabled() const { return networkRef_ != nullptr; }
  void setEnabled(bool enabled);
  void startNetworkChecking();
  void stopNetworkChecking();
  // One reachability report.
  void setNetworkTypeFromFlags(uint32_t flags);

  int networkType() const { return networkType_; }
  // "wi" when reachable, "ed" over the cellular network, none otherwise.
  std::optional<std::string> networkTypeString() const;
  unsigned changeCount() const { return changeCount_; }

  // The flags a report gives for `host`: the platform's, with a loopback
  // host always reachable while the network is on.
  static uint32_t flagsForHost(const std::string& host, uint32_t probed);

 private:
  std::unique_ptr<platform::net::ReachabilityMonitor> networkRef_;
  int networkType_ = kNotKnown;
  unsigned changeCount_ = 0;
  unsigned generation_ = 0;  // of the monitor a first report is meant for
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
