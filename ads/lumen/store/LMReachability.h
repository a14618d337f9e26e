#pragma once
// Whether the device can reach the network, and how, from the platform's
// reachability flags. One shared instance serves the SDK; each host name or
// address it is asked about keeps a query. Change notifications are off in
// this SDK, so no query is ever scheduled on a run loop.

#include <netinet/in.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "ads/lumen/store/LMReachabilityQuery.h"
#include "platform/net/reachability.h"

class LMReachability {
 public:
  enum NetworkStatus { kNotReachable = 0, kReachableViaCarrierDataNetwork = 1, kReachableViaWiFiNetwork = 2 };

  static LMReachability& sharedReachability();

  int internetConnectionStatus();
  int localWiFiConnectionStatus();
  // Throws when neither a host name nor an address is set.
  int remoteHostStatus();
  bool isHostReachable(const std::string& host);
  bool isNetworkAvailableFlags(uint32_t* flags);
  bool isAdHocWiFiNetworkAvailableFlags(uint32_t* flags);
  static bool isReachableWithoutRequiringConnection(uint32_t flags);
  // A dotted IPv4 text as a socket address; false for anything else.
  static bool addressFromStringAddress(const std::string& text, sockaddr_in* address);

  const std::optional<std::string>& hostName() const { return hostName_; }
  void setHostName(std::optional<std::string> host) { hostName_ = std::move(host); }
  const std::optional<std::string>& address() const { return address_; }
  void setAddress(std::optional<std::string> address) { address_ = std::move(address); }
  bool networkStatusNotificationsEnabled() const { return notificationsEnabled_; }
  void setNetworkStatusNotificationsEnabled(bool on) { notificationsEnabled_ = on; }

  // The query of a host name or an address, made (and asked to schedule
  // itself on the current run loop) on first use; null for an empty or
  // invalid address.
  LMReachabilityQuery* reachabilityRefForHostName(const std::string& hostName);
  LMReachabilityQuery* reachabilityRefForAddress(const std::string& address);
  const std::map<std::string, std::unique_ptr<LMReachabilityQuery>>& reachabilityQueries() const {
    return reachabilityQueries_;
  }
  // Takes every query off every run loop it was scheduled on.
  void stopListeningForReachabilityChanges();

  // Back to the first state (tests).
  void reset();

 private:
  LMReachabilityQuery* queryFor(const std::string& key, const platform::net::ReachabilityTarget& target);
  bool addressFlags(const char* dotted, uint32_t* flags);

  bool notificationsEnabled_ = false;
  std::optional<std::string> hostName_;
  std::optional<std::string> address_;
  // The queries so far, by their host name or address text.
  std::map<std::string, std::unique_ptr<LMReachabilityQuery>> reachabilityQueries_;
};
