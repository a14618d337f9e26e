#pragma once
// A server that misbehaves on purpose, for the time-outs and size caps of the
// clients. Any method, any path under these:
//   /hostile/endless  200 with a chunked body that never ends
//   /hostile/bomb     200, "Content-Encoding: gzip", about 1 MB that inflates to 1 GB of zeros
//   /hostile/drip     200 with a chunked body of one byte every `every_ms` (query, 1000 by default)
//   /hostile/silent   reads the request and never answers
//   /hostile/picture  200, a PNG of noise about 1.2 MB long (any query)
//   /hostile/page/<name>  200, an ad page (a 320 x 50 banner) whose script
//                     misbehaves: see creative()
// Nothing ends until the client goes away or the peer shuts down. The request
// is checked for what it can be: the bomb only goes to a client that accepts gzip.

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/peers/peer_host.h"
#include "tests/peers/service_peer.h"

namespace peers {

class HostilePeer : public ServicePeer {
 public:
  HostilePeer();
  ~HostilePeer() override;

  std::string name() const override { return "hostile"; }
  void mount(httplib::Server& server, RequestLog& log) override;
  std::vector<std::pair<std::string, std::string>> settings(const std::string&) const override { return {}; }
  void stop() override { shutdown(); }

  // Lets every answer still going end (the peer is going away).
  void shutdown();
  // Body bytes written to clients so far, over all requests.
  size_t bytesSent() const;
  int requestCount() const;

  // The bomb's bytes and the size they inflate to.
  static const std::string& gzipBomb();
  static constexpr size_t kBombInflatedSize = size_t{1} << 30;
  // The picture's bytes: 640 x 480 pixels of noise, stored without compression.
  static const std::string& noisePicture();

  // The ad page `name` with its pictures asked of `base` (this peer's
  // address), or nothing for an unknown name. Each is a banner whose script,
  // once loaded: "reload" reloads the page from a timer of no delay; "selfnav"
  // navigates to its own address on load; "deepchain" builds a chain of
  // objects a million deep, its head kept; "vibrate" asks the AdKite SDK 50
  // times for a vibration; "pictures" asks 300 times for /hostile/picture;
  // "busy" loops for ever after 3 s; "append" appends a million elements;
  // "timers" changes its text from a timer of no delay that sets the next.
  static std::optional<std::string> creative(const std::string& name, const std::string& base);

  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

// One HostilePeer on an unused loopback port; answers still going are let go first.
class HostilePeerServer {
 public:
  HostilePeerServer() : host_(peer_) {}
  ~HostilePeerServer() { peer_.shutdown(); }
  HostilePeer& peer() { return peer_; }
  std::string url(const std::string& what) const { return host_.baseURL() + "/hostile/" + what; }

 private:
  HostilePeer peer_;
  PeerHost host_;
};

}  // namespace peers
