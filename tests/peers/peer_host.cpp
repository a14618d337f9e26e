#include "tests/peers/peer_host.h"

#include <httplib.h>

#include <chrono>
#include <stdexcept>
#include <thread>

namespace peers {

struct PeerHost::Impl {
  httplib::Server server;
  RequestLog log;
  std::thread thread;
  int port = 0;
};

PeerHost::PeerHost(ServicePeer& peer, int port) : impl_(std::make_unique<Impl>()) {
  peer.mount(impl_->server, impl_->log);
  if (port > 0) {
    if (!impl_->server.bind_to_port("127.0.0.1", port)) throw std::runtime_error("PeerHost: port in use");
    impl_->port = port;
  } else {
    impl_->port = impl_->server.bind_to_any_port("127.0.0.1");
    if (impl_->port <= 0) throw std::runtime_error("PeerHost: cannot listen on 127.0.0.1");
  }
  Impl* impl = impl_.get();
  impl->thread = std::thread([impl] { impl->server.listen_after_bind(); });
  // stop() only reaches a running loop: wait for it, so the destructor cannot hang.
  for (int i = 0; i < 5000 && !impl->server.is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

PeerHost::~PeerHost() {
  impl_->server.stop();
  if (impl_->thread.joinable()) impl_->thread.join();
}

int PeerHost::port() const { return impl_->port; }
std::string PeerHost::baseURL() const { return "http://127.0.0.1:" + std::to_string(impl_->port); }
RequestLog& PeerHost::log() { return impl_->log; }

}  // namespace peers
