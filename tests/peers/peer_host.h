#pragma once
// Serves one ServicePeer on 127.0.0.1 for the life of the object, so a test
// can talk to a peer the way `service_peers` serves it. A given port lets a
// test take a peer down and bring it back where it was.

#include <memory>
#include <string>

#include "tests/peers/service_peer.h"

namespace peers {

class PeerHost {
 public:
  // Mounts `peer` and starts listening on `port` (0: any free one); throws
  // when the port cannot be had.
  explicit PeerHost(ServicePeer& peer, int port = 0);
  // Stops the server. A peer holding requests back must let them go first.
  ~PeerHost();
  PeerHost(const PeerHost&) = delete;
  PeerHost& operator=(const PeerHost&) = delete;

  int port() const;
  // "http://127.0.0.1:<port>".
  std::string baseURL() const;
  RequestLog& log();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace peers
