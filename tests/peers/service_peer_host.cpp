/*
 * Serves each given peer on a loopback host of its own, wrapped in ServedPeer so that every peer
 * writes to one shared RequestLog whose sink sees each line as it is written. The constructor
 * builds each wrapper and its PeerHost together and records the name and address in `served`,
 * whose index matches `peers`; settings() relies on that match to pair each peer with its own
 * address. The destructor tells every peer to stop before the hosts are torn down.
 */
#include "tests/peers/service_peer_host.h"

#include <httplib.h>

#include <stdexcept>

#include "tests/peers/peer_host.h"
#include "tests/peers/request_line.h"

namespace peers {
namespace {

// A peer as `service_peers` serves it: its log goes to the shared one, and
// whatever it does not serve is logged as such and answered 404.
class ServedPeer : public ServicePeer {
 public:
  ServedPeer(std::unique_ptr<ServicePeer> peer, RequestLog& shared) : peer_(std::move(peer)), shared_(shared) {}
  std::string name() const override { return peer_->name(); }
  void mount(httplib::Server& server, RequestLog&) override {
    // Each connection is closed after one request.
    server.set_keep_alive_max_count(1);
    // The peer's own routes are added first, and the catch-all patterns after them, so the
    // catch-all takes only what the peer leaves; the log passed in is ignored in favour of the
    // shared one.
    peer_->mount(server, shared_);
    const std::string peerName = name();
    RequestLog* log = &shared_;
    auto unknown = [peerName, log](const httplib::Request& req, httplib::Response& res) {
      log->write(requestLine(peerName, req, {{"route", "unknown"}}));
      res.status = 404;
    };
    server.Get(".*", unknown);
    server.Post(".*", unknown);
    server.Put(".*", unknown);
    server.Delete(".*", unknown);
    server.Patch(".*", unknown);
  }
  std::vector<std::pair<std::string, std::string>> settings(const std::string& baseURL) const override {
    return peer_->settings(baseURL);
  }
  void stop() override { peer_->stop(); }

 private:
  std::unique_ptr<ServicePeer> peer_;
  RequestLog& shared_;
};

}  // namespace

struct ServicePeerHost::Impl {
  RequestLog log;
  std::vector<std::unique_ptr<ServicePeer>> peers;  // each wrapped to log to the shared log
  std::vector<std::unique_ptr<PeerHost>> hosts;
  std::vector<ServicePeerHost::Served> served;
};

ServicePeerHost::ServicePeerHost(std::vector<std::unique_ptr<ServicePeer>> peers, RequestLog::Sink sink, int firstPort)
    : impl_(std::make_unique<Impl>()) {
  impl_->log.setSink(std::move(sink));
  int index = 0;
  for (auto& peer : peers) {
    auto served = std::make_unique<ServedPeer>(std::move(peer), impl_->log);
    // With firstPort 8000 the third peer (index 2) listens on 8002; 0 gives every host 0, a free
    // port of its own.
    auto host = std::make_unique<PeerHost>(*served, firstPort > 0 ? firstPort + index : 0);
    impl_->served.push_back({served->name(), host->baseURL()});
    impl_->peers.push_back(std::move(served));
    impl_->hosts.push_back(std::move(host));
    ++index;
  }
}

ServicePeerHost::~ServicePeerHost() {
  // Held-back replies are let go first, then the hosts are cleared while the peers they were built
  // from still exist.
  for (auto& peer : impl_->peers) peer->stop();
  impl_->hosts.clear();
}

const std::vector<ServicePeerHost::Served>& ServicePeerHost::served() const { return impl_->served; }

std::vector<std::pair<std::string, std::string>> ServicePeerHost::settings() const {
  std::vector<std::pair<std::string, std::string>> out;
  for (size_t i = 0; i < impl_->peers.size(); ++i)
    for (auto& s : impl_->peers[i]->settings(impl_->served[i].baseURL)) out.push_back(std::move(s));
  return out;
}

std::vector<std::string> ServicePeerHost::lines() const { return impl_->log.lines(); }

}  // namespace peers
