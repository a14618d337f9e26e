#include "tests/peers/service_peer_host.h"

#include <httplib.h>

#include <chrono>
#include <stdexcept>
#include <thread>

#include "tests/peers/request_line.h"

namespace peers {

struct ServicePeerHost::Impl {
  struct Running {
    std::unique_ptr<ServicePeer> peer;
    std::unique_ptr<httplib::Server> server;
    std::thread thread;
  };
  RequestLog log;
  std::vector<Running> running;
  std::vector<Served> served;
};

ServicePeerHost::ServicePeerHost(std::vector<std::unique_ptr<ServicePeer>> peers, RequestLog::Sink sink, int firstPort)
    : impl_(std::make_unique<Impl>()) {
  impl_->log.setSink(std::move(sink));
  int index = 0;
  for (auto& peer : peers) {
    Impl::Running r;
    r.peer = std::move(peer);
    r.server = std::make_unique<httplib::Server>();
    r.server->set_keep_alive_max_count(1);
    r.peer->mount(*r.server, impl_->log);
    // Anything the peer does not serve is logged as such and answered 404.
    const std::string name = r.peer->name();
    RequestLog* log = &impl_->log;
    auto unknown = [name, log](const httplib::Request& req, httplib::Response& res) {
      log->write(requestLine(name, req, {{"route", "unknown"}}));
      res.status = 404;
    };
    r.server->Get(".*", unknown);
    r.server->Post(".*", unknown);
    r.server->Put(".*", unknown);
    r.server->Delete(".*", unknown);
    r.server->Patch(".*", unknown);
    int port = 0;
    if (firstPort > 0) {
      port = firstPort + index;
      if (!r.server->bind_to_port("127.0.0.1", port)) port = -1;
    } else {
      port = r.server->bind_to_any_port("127.0.0.1");
    }
    if (port <= 0) throw std::runtime_error("service_peers: cannot listen on 127.0.0.1 for " + name);
    httplib::Server* server = r.server.get();
    r.thread = std::thread([server] { server->listen_after_bind(); });
    for (int i = 0; i < 5000 && !server->is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    impl_->served.push_back({name, "http://127.0.0.1:" + std::to_string(port)});
    impl_->running.push_back(std::move(r));
    ++index;
  }
}

ServicePeerHost::~ServicePeerHost() {
  for (auto& r : impl_->running) r.server->stop();
  for (auto& r : impl_->running)
    if (r.thread.joinable()) r.thread.join();
}

const std::vector<ServicePeerHost::Served>& ServicePeerHost::served() const { return impl_->served; }

std::vector<std::pair<std::string, std::string>> ServicePeerHost::settings() const {
  std::vector<std::pair<std::string, std::string>> out;
  for (size_t i = 0; i < impl_->running.size(); ++i)
    for (auto& s : impl_->running[i].peer->settings(impl_->served[i].baseURL)) out.push_back(std::move(s));
  return out;
}

std::vector<std::string> ServicePeerHost::lines() const { return impl_->log.lines(); }

}  // namespace peers
