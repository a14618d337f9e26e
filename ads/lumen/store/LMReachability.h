#pragma once
// Whether the device can reach the network, and how, from the platform's
// reachability flags. One shared instance serves the SDK; it only answers
// questions (change notifications are never switched on in this SDK).

#include <netinet/in.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>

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
  bool networkStatusNotificationsEnabled() const { return false; }

  // Back to the first state (tests).
  void reset();

 private:
  std::optional<uint32_t> flagsFor(const std::string& key, const platform::net::ReachabilityTarget& target);
  bool addressFlags(const char* dotted, uint32_t* flags);

  std::optional<std::string> hostName_;
  std::optional<std::string> address_;
  // The targets asked about so far, by their host name or address text.
  std::map<std::string, platform::net::ReachabilityTarget> reachabilityQueries_;
};
