#include "tests/peers/peer_host.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>

namespace {

// Answers GET /<name> with the name; keeps idle connections for an hour.
class EchoPeer : public peers::ServicePeer {
 public:
  std::string name() const override { return "echo"; }
  void mount(httplib::Server& server, peers::RequestLog&) override {
    server.set_keep_alive_timeout(3600);
    server.Get(R"(/(\w+))", [](const httplib::Request& req, httplib::Response& res) {
      res.set_content(req.matches[1].str(), "text/plain");
    });
  }
  std::vector<std::pair<std::string, std::string>> settings(const std::string&) const override { return {}; }
};

class RawClient {
 public:
  explicit RawClient(int port) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0;
  }
  ~RawClient() { ::close(fd_); }
  bool connected() const { return connected_; }
  bool send(const std::string& s) { return ::send(fd_, s.data(), s.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(s.size()); }
  // Reads until `needle` has arrived (true) or the server closed (false);
  // a silent server fails it after ten seconds.
  bool readUntil(const std::string& needle) {
    while (received.find(needle) == std::string::npos) {
      if (!readSome()) return false;
    }
    return true;
  }
  // True when the server has closed its side.
  bool closedByServer() {
    while (readSome()) {
    }
    return eof_;
  }

  std::string received;

 private:
  bool readSome() {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, 10000) <= 0) return false;
    char buf[1024];
    ssize_t n = ::recv(fd_, buf, sizeof(buf), 0);
    if (n <= 0) {
      eof_ = n == 0;
      return false;
    }
    received.append(buf, static_cast<size_t>(n));
    return true;
  }
  int fd_;
  bool connected_ = false;
  bool eof_ = false;
};

TEST(PeerHost, ServesRequestsSentBackToBackAndDropsIdleConnectionsWhenItStops) {
  EchoPeer peer;
  auto host = std::make_unique<peers::PeerHost>(peer);
  RawClient client(host->port());
  ASSERT_TRUE(client.connected());

  // Two requests in one write: the second is already read when the first is answered.
  ASSERT_TRUE(client.send("GET /first HTTP/1.1\r\nHost: x\r\n\r\nGET /second HTTP/1.1\r\nHost: x\r\n\r\n"));
  ASSERT_TRUE(client.readUntil("second"));
  EXPECT_NE(client.received.find("first"), std::string::npos);
  // Kept alive: a later request on the same connection is answered too.
  ASSERT_TRUE(client.send("GET /third HTTP/1.1\r\nHost: x\r\n\r\n"));
  ASSERT_TRUE(client.readUntil("third"));

  // The connection is idle and may stay so for an hour: stopping does not wait for it.
  host.reset();
  EXPECT_TRUE(client.closedByServer());
}

}  // namespace
