#pragma once
// Serves a set of ServicePeers on loopback, each on a port of its own, and
// gathers their request logs into one sink. What `service_peers` runs; tests
// use it the same way.

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tests/peers/service_peer.h"

namespace peers {

// Every peer `service_peers` serves, in the order listed in peer_list.cpp.
std::vector<std::unique_ptr<ServicePeer>> makeServicePeers();

class ServicePeerHost {
 public:
  // `firstPort` 0 takes any free ports; otherwise peer i listens on firstPort + i.
  // Throws std::runtime_error when a port cannot be had.
  ServicePeerHost(std::vector<std::unique_ptr<ServicePeer>> peers, RequestLog::Sink sink, int firstPort = 0);
  ~ServicePeerHost();
  ServicePeerHost(const ServicePeerHost&) = delete;
  ServicePeerHost& operator=(const ServicePeerHost&) = delete;

  struct Served {
    std::string name;
    std::string baseURL;
  };
  const std::vector<Served>& served() const;
  // Every peer's settings for its address, in peer order.
  std::vector<std::pair<std::string, std::string>> settings() const;
  // Every line logged so far, in order.
  std::vector<std::string> lines() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace peers
