#pragma once
// Serves one peer on 127.0.0.1 for a test, on a port of its own or a given one
// (so a test can take a peer down and bring it back where it was).

#include <memory>
#include <string>

#include "tests/peers/service_peer.h"

namespace peers {

class PeerServer {
 public:
  explicit PeerServer(ServicePeer& peer, int port = 0);
  ~PeerServer();  // stops listening and waits for the server thread
  PeerServer(const PeerServer&) = delete;
  PeerServer& operator=(const PeerServer&) = delete;

  int port() const;
  std::string baseURL() const;  // "http://127.0.0.1:<port>"
  RequestLog& log();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace peers
