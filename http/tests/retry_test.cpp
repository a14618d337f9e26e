// Retries and limits: a file download that stalls is asked again for the rest
// with Range after the time-out, and the retries are bounded; a connection
// dropped before any answer is tried once more on a new one. Against a
// server that misbehaves, a body that never ends and a gzip bomb stop at the
// size caps (kept in memory, inflated as it comes or later, or written to a
// file), and a trickling or silent server ends at the request's total
// time-out though the idle one never comes.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <set>
#include <thread>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "http/GH_HTTPRequest.h"
#include "platform/net/http_stream.h"
#include "platform/runloop/clock.h"
#include "platform/runloop/run_loop.h"
#include "platform/testing/wait.h"
#include "platform/testing/temp_dir.h"
#include "tests/peers/hostile_peer.h"
#include "tests/peers/http_client_peer.h"
#include "tests/peers/loopback_socket.h"

using peers::HttpClientPeer;

using platform::testutil::waitUntil;

namespace {

class Retries : public ::testing::Test {
 protected:
  void SetUp() override { GH_HTTPRequest::setNetworkRunLoopForTesting(platform::RunLoop::currentShared()); }
  void TearDown() override {
    GH_HTTPRequest::setNetworkRunLoopForTesting(nullptr);
    platform::net::closeIdleHttpConnections();
  }
  platform::ScopedVirtualClock clock;
  platform::testutil::TempDir dir;
  peers::HttpClientPeerServer server;
};

}  // namespace

TEST_F(Retries, StalledFileDownloadResumesWithRangeAfterTheTimeOut) {
  std::string text;
  for (int i = 0; i < 30000; ++i) text += static_cast<char>('A' + i % 23);
  const struct {
    int retries;
    bool completes;
  } cases[] = {{1, true}, {0, false}};
  for (const auto& c : cases) {
    const size_t before = server.peer().received().size();
    server.peer().setScript("/slow", {.body = text, .stallAfterBytes = 12000, .ranges = true});
    const auto dest = dir.path() / ("slow" + std::to_string(c.retries));
    const auto temp = dir.path() / ("slow.part" + std::to_string(c.retries));
    auto r = GH_HTTPRequest::requestWithURL(server.baseURL() + "/slow");
    r->setDownloadDestinationPath(dest.string());
    r->setTemporaryFileDownloadPath(temp.string());
    r->setAllowResumeForFileDownloads(true);
    r->setNumberOfTimesToRetryOnTimeout(c.retries);
    r->start();
    ASSERT_TRUE(waitUntil([&] { return r->totalBytesRead() == 12000; }));
    clock->advance(10.5);
    platform::RunLoop::current().runOnce();
    ASSERT_TRUE(waitUntil([&] { return r->isFinished(); }));
    const auto got = server.peer().received();
    if (c.completes) {
      ASSERT_FALSE(r->error()) << r->error()->localizedDescription();
      EXPECT_EQ(r->retryCount(), 1);
      ASSERT_EQ(got.size(), before + 2);
      EXPECT_EQ(got.back().headers.find("Range")->second, "bytes=12000-");
      std::ifstream in(dest, std::ios::binary);
      std::stringstream ss;
      ss << in.rdbuf();
      EXPECT_TRUE(ss.str() == text);
    } else {
      ASSERT_TRUE(r->error());
      EXPECT_EQ(r->error()->code, 2);
      EXPECT_EQ(got.size(), before + 1);
      EXPECT_FALSE(std::filesystem::exists(dest));
      // What arrived stays for a later resume.
      EXPECT_EQ(std::filesystem::file_size(temp), 12000u);
    }
  }
}

namespace {

class HostileServer : public Retries {
 protected:
  peers::HostilePeerServer hostile;
};

}  // namespace

TEST_F(HostileServer, EndlessBodyAndBombStopAtTheCaps) {
  constexpr uint64_t kCap = 4u << 20;
  const struct {
    const char* what;
    bool waitToInflate;
    bool toFile;
    uint64_t cap;  // 0: the request's own
  } cases[] = {
      {"endless", true, false, kCap}, {"endless", true, true, kCap}, {"bomb", true, false, kCap},
      {"bomb", false, false, kCap},   {"bomb", true, true, kCap},    {"bomb", false, true, kCap},
      {"bomb", true, false, 0},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.what) + (c.waitToInflate ? " inflated later" : " inflated as it comes") +
                 (c.toFile ? " to a file" : " in memory"));
    const size_t sentBefore = hostile.peer().bytesSent();
    auto r = GH_HTTPRequest::requestWithURL(hostile.url(c.what));
    r->setShouldWaitToInflateCompressedResponses(c.waitToInflate);
    const auto dest = dir.path() / ("body" + std::to_string(n++));
    if (c.toFile) r->setDownloadDestinationPath(dest.string());
    if (c.cap) {
      r->setMaximumResponseSize(c.cap);
      r->setMaximumDownloadSize(c.cap);
    }
    const uint64_t cap = c.cap ? c.cap : GH_HTTPRequest::kDefaultMaximumResponseSize;
    r->start();
    ASSERT_TRUE(waitUntil([&] { return r->isFinished(); }));
    ASSERT_TRUE(r->error());
    EXPECT_EQ(r->error()->code, GH_ResponseTooLargeErrorType);
    EXPECT_LE(r->responseData().size(), cap);
    EXPECT_FALSE(std::filesystem::exists(dest));
    EXPECT_LT(hostile.peer().bytesSent() - sentBefore, cap + (32u << 20));
  }
}

TEST_F(HostileServer, TrickleAndSilenceEndAtTheTotalTimeOut) {
  for (const char* what : {"drip?every_ms=5", "silent"}) {
    SCOPED_TRACE(what);
    auto r = GH_HTTPRequest::requestWithURL(hostile.url(what));
    r->setTimeOutSeconds(60);
    r->setTotalTimeOutSeconds(5);
    const int asked = hostile.peer().requestCount();
    r->start();
    ASSERT_TRUE(waitUntil([&] { return hostile.peer().requestCount() > asked; }));
    if (std::string(what) != "silent") {
      ASSERT_TRUE(waitUntil([&] { return r->totalBytesRead() >= 3; }));
    }
    clock->advance(5.5);
    platform::RunLoop::current().runOnce();
    ASSERT_TRUE(waitUntil([&] { return r->isFinished(); }));
    ASSERT_TRUE(r->error());
    EXPECT_EQ(r->error()->code, GH_RequestTimedOutErrorType);
  }
}

namespace {

// A server that answers "ok" on keep-alive connections, except that the
// requests whose numbers (from 1, over all connections) are listed are read
// and then met with a closed connection and no answer: what a server that
// dropped an idle connection looks like to the client that reused it.
class DroppingServer {
 public:
  explicit DroppingServer(std::set<int> drops) : drops_(std::move(drops)) {
    listen_ = peers::listenOnLoopback(8, &port_);
    if (listen_ < 0) return;
    acceptor_ = std::thread([this] { acceptLoop(); });
  }
  ~DroppingServer() {
    stop_ = true;
    if (acceptor_.joinable()) acceptor_.join();
    for (auto& t : connections_) t.join();
    ::close(listen_);
  }
  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
  int requests() const { return requests_; }
  int connections() const { return connectionCount_; }

 private:
  // Waits for `fd` to be readable, giving up when the server stops.
  bool readable(int fd) {
    while (!stop_) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 20) > 0) return true;
    }
    return false;
  }
  void acceptLoop() {
    while (readable(listen_)) {
      const int fd = ::accept(listen_, nullptr, nullptr);
      if (fd < 0) continue;
      ++connectionCount_;
      connections_.emplace_back([this, fd] { serve(fd); });
    }
  }
  void serve(int fd) {
    std::string in;
    char buf[4096];
    for (;;) {
      size_t end;
      while ((end = in.find("\r\n\r\n")) == std::string::npos) {
        if (!readable(fd)) return (void)::close(fd);
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0) return (void)::close(fd);
        in.append(buf, static_cast<size_t>(n));
      }
      size_t bodyLength = 0;
      const std::string head = in.substr(0, end);
      if (auto at = head.find("Content-Length: "); at != std::string::npos)
        bodyLength = std::stoul(head.substr(at + 16));
      while (in.size() < end + 4 + bodyLength) {
        if (!readable(fd)) return (void)::close(fd);
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0) return (void)::close(fd);
        in.append(buf, static_cast<size_t>(n));
      }
      in.erase(0, end + 4 + bodyLength);
      if (drops_.count(++requests_)) return (void)::close(fd);
      const std::string answer = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";
      if (::write(fd, answer.data(), answer.size()) != static_cast<ssize_t>(answer.size())) return (void)::close(fd);
    }
  }

  std::set<int> drops_;
  int listen_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> requests_{0}, connectionCount_{0};
  std::thread acceptor_;
  std::vector<std::thread> connections_;  // only the acceptor touches it until the join
};

}  // namespace

// A connection found dead before any answer (a reused one, or a new one the
// server drops at once) is tried once more on a fresh one; a second silent
// drop, or a body that already went out, fails with the connection-failure
// code instead of being sent again and again.
// Real time here: a virtual clock would run the status timer's time-outs while
// the loop waits for the socket.
TEST(DroppedConnections, ReusedOneIsRetriedOnceOnANewOne) {
  struct NetworkOnThisLoop {
    NetworkOnThisLoop() { GH_HTTPRequest::setNetworkRunLoopForTesting(platform::RunLoop::currentShared()); }
    ~NetworkOnThisLoop() {
      GH_HTTPRequest::setNetworkRunLoopForTesting(nullptr);
      platform::net::closeIdleHttpConnections();
    }
  } network;
  const struct {
    const char* name;
    bool reused;  // a first request leaves the connection in the pool
    std::set<int> drops;
    bool post;
    bool fails;
    int maxRequests;
  } cases[] = {
      {"one drop", true, {2}, false, false, 3},
      {"every later request dropped", true, {2, 3, 4, 5, 6}, false, true, 4},
      {"body already sent", true, {2}, true, true, 2},
      {"a new connection dropped", false, {1}, false, false, 2},
      {"a new connection dropped twice", false, {1, 2}, false, true, 2},
      {"a new connection dropped after the body", false, {1}, true, true, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    platform::net::closeIdleHttpConnections();
    DroppingServer peer(c.drops);
    if (c.reused) {
      auto first = GH_HTTPRequest::requestWithURL(peer.url("/a"));
      first->startSynchronous();
      ASSERT_FALSE(first->error());
    }
    auto again = GH_HTTPRequest::requestWithURL(peer.url("/a"));
    if (c.post) again->appendPostData(platform::Data{'p', 'a', 'y'});
    again->startSynchronous();
    if (c.fails) {
      ASSERT_TRUE(again->error());
      EXPECT_EQ(again->error()->code, 1);
    } else {
      ASSERT_FALSE(again->error()) << again->error()->localizedDescription();
      EXPECT_EQ(again->responseString(), "ok");
      EXPECT_EQ(peer.connections(), 2);
    }
    EXPECT_LE(peer.requests(), c.maxRequests);
    EXPECT_GE(peer.requests(), std::min(c.maxRequests, 2));
  }
}
