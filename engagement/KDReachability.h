#pragma once
// Whether the engagement server can be reached, and through what: the SDK's
// status numbers (1 WWAN, 2 Wi-Fi) over the platform's one reachability. A started notifier posts
// "KDNetworkReachabilityChangedNotification" (sender: this object) on the
// default centre, on the run loop of the thread that started it.

#include <netinet/in.h>

#include <cstdint>
#include <memory>
#include <string>

#include "platform/net/reachability.h"

class KDReachability {
 public:
  static constexpr const char* kReachabilityChangedNotification = "KDNetworkReachabilityChangedNotification";
  // Status values.
  enum : int32_t { NotReachable = 0, ReachableViaWWAN = 1, ReachableViaWiFi = 2 };

  static std::unique_ptr<KDReachability> reachabilityWithHostName(const std::string& hostName);
  static std::unique_ptr<KDReachability> reachabilityWithAddress(const sockaddr_in& address);
  static std::unique_ptr<KDReachability> reachabilityForInternetConnection();
  static std::unique_ptr<KDReachability> reachabilityForLocalWiFi();
  ~KDReachability();

  // What is probed: the host name, the dotted address, "InternetConnection"
  // or "LocalWiFiConnection".
  const std::string& key() const { return key_; }

  bool startNotifier();
  void stopNotifier();

  int32_t currentReachabilityStatus() const;
  bool isReachable() const { return currentReachabilityStatus() != NotReachable; }
  bool isReachableViaWWAN() const { return currentReachabilityStatus() == ReachableViaWWAN; }
  bool isReachableViaWiFi() const { return currentReachabilityStatus() == ReachableViaWiFi; }
  // 0 when the flags cannot be read.
  uint32_t reachabilityFlags() const;
  bool isConnectionRequired() const;
  bool connectionRequired() const { return isConnectionRequired(); }
  bool isConnectionOnDemand() const;
  bool isInterventionRequired() const;
  bool isEqual(const KDReachability& other) const { return key_ == other.key_; }

  int32_t networkStatusForFlags(uint32_t flags) const;

 private:
  KDReachability(std::string key, std::unique_ptr<platform::net::NetworkReachability> reference);

  std::string key_;
  std::unique_ptr<platform::net::NetworkReachability> reference_;
};
