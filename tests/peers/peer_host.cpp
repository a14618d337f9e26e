#include "tests/peers/peer_host.h"

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <thread>

namespace peers {
namespace {

int toMs(time_t sec, time_t usec) { return static_cast<int>(sec * 1000 + usec / 1000); }

// Waits for `events` on `sock` up to `timeoutMs`, or until `stopFd` turns
// readable. 1: ready; 0: timed out; -1: error or stopping.
int waitFor(int sock, short events, int timeoutMs, int stopFd) {
  pollfd fds[2] = {{sock, events, 0}, {stopFd, POLLIN, 0}};
  for (;;) {
    int n = ::poll(fds, stopFd >= 0 ? 2 : 1, timeoutMs);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return n;
    if (stopFd >= 0 && (fds[1].revents & POLLIN)) return -1;
    return 1;
  }
}

void addressOf(int sock, bool peer, std::string& ip, int& port) {
  sockaddr_storage addr{};
  socklen_t len = sizeof(addr);
  int rc = peer ? ::getpeername(sock, reinterpret_cast<sockaddr*>(&addr), &len)
                : ::getsockname(sock, reinterpret_cast<sockaddr*>(&addr), &len);
  if (rc != 0) return;
  char text[INET6_ADDRSTRLEN] = {};
  if (addr.ss_family == AF_INET) {
    auto* in = reinterpret_cast<sockaddr_in*>(&addr);
    ::inet_ntop(AF_INET, &in->sin_addr, text, sizeof(text));
    port = ntohs(in->sin_port);
  } else if (addr.ss_family == AF_INET6) {
    auto* in6 = reinterpret_cast<sockaddr_in6*>(&addr);
    ::inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof(text));
    port = ntohs(in6->sin6_port);
  }
  ip = text;
}

// One accepted connection, read through a buffer kept for the connection's
// life so that a request sent right behind another is not lost.
class ConnectionStream : public httplib::Stream {
 public:
  ConnectionStream(int sock, int readTimeoutMs, int writeTimeoutMs)
      : sock_(sock), readTimeoutMs_(readTimeoutMs), writeTimeoutMs_(writeTimeoutMs) {}

  bool hasBuffered() const { return off_ < end_; }

  bool is_readable() const override { return hasBuffered() || waitFor(sock_, POLLIN, readTimeoutMs_, -1) > 0; }
  bool is_writable() const override { return waitFor(sock_, POLLOUT, writeTimeoutMs_, -1) > 0; }

  ssize_t read(char* ptr, size_t size) override {
    if (!hasBuffered()) {
      if (!is_readable()) return -1;
      ssize_t n;
      do n = ::recv(sock_, buffer_, sizeof(buffer_), 0);
      while (n < 0 && errno == EINTR);
      if (n <= 0) return n;
      off_ = 0;
      end_ = static_cast<size_t>(n);
    }
    size_t n = std::min(size, end_ - off_);
    std::memcpy(ptr, buffer_ + off_, n);
    off_ += n;
    return static_cast<ssize_t>(n);
  }

  ssize_t write(const char* ptr, size_t size) override {
    if (!is_writable()) return -1;
    ssize_t n;
    do n = ::send(sock_, ptr, size, MSG_NOSIGNAL);
    while (n < 0 && errno == EINTR);
    return n;
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override { addressOf(sock_, true, ip, port); }
  void get_local_ip_and_port(std::string& ip, int& port) const override { addressOf(sock_, false, ip, port); }
  socket_t socket() const override { return sock_; }

 private:
  int sock_;
  int readTimeoutMs_;
  int writeTimeoutMs_;
  char buffer_[4096];
  size_t off_ = 0;
  size_t end_ = 0;
};

}  // namespace

// The library's server waits out the keep-alive time-out of every idle
// connection before it stops, so a test would wait seconds on each client
// that keeps its connection open. This one serves connections the same way
// (keep-alive count and time-outs as set) but drops idle ones at stop.
class PeerServer : public httplib::Server {
 public:
  PeerServer() : stopFd_(::eventfd(0, EFD_CLOEXEC)) {
    if (stopFd_ < 0) throw std::runtime_error("PeerHost: no eventfd");
  }
  ~PeerServer() override { ::close(stopFd_); }

  // The library listens with a backlog of five: more clients connecting at
  // once lose their SYN and retry a second later.
  void widenBacklog() { ::listen(svr_sock_, SOMAXCONN); }

  void stopNow() {
    stopping_ = true;
    uint64_t one = 1;
    while (::write(stopFd_, &one, sizeof(one)) < 0 && errno == EINTR) {
    }
    stop();
  }

 private:
  bool process_and_close_socket(socket_t sock) override {
    ConnectionStream stream(sock, toMs(read_timeout_sec_, read_timeout_usec_),
                            toMs(write_timeout_sec_, write_timeout_usec_));
    bool ok = false;
    for (size_t left = keep_alive_max_count_; left > 0 && !stopping_; --left) {
      if (!stream.hasBuffered() && waitFor(sock, POLLIN, static_cast<int>(keep_alive_timeout_sec_ * 1000), stopFd_) <= 0)
        break;
      bool closed = false;
      ok = process_request(stream, left == 1 || stopping_, closed, nullptr);
      if (!ok || closed) break;
    }
    ::shutdown(sock, SHUT_RDWR);
    ::close(sock);
    return ok;
  }

  int stopFd_;
  std::atomic<bool> stopping_{false};
};

struct PeerHost::Impl {
  PeerServer server;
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
  impl_->server.widenBacklog();
  Impl* impl = impl_.get();
  impl->thread = std::thread([impl] { impl->server.listen_after_bind(); });
  // stop() only reaches a running loop: wait for it, so the destructor cannot hang.
  for (int i = 0; i < 5000 && !impl->server.is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

PeerHost::~PeerHost() {
  impl_->server.stopNow();
  if (impl_->thread.joinable()) impl_->thread.join();
}

int PeerHost::port() const { return impl_->port; }
std::string PeerHost::baseURL() const { return "http://127.0.0.1:" + std::to_string(impl_->port); }
RequestLog& PeerHost::log() { return impl_->log; }

}  // namespace peers
