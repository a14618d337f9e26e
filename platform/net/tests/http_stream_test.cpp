#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <vector>

#include "platform/net/http_stream.h"
#include "platform/net/url_error.h"
#include "platform/runloop/run_loop.h"
#include "platform/testing/wait.h"
#include "tests/peers/http_client_peer.h"

using platform::net::HttpReadStream;
using platform::net::HttpRequestMessage;
using peers::HttpClientPeer;

namespace {

struct Result {
  std::optional<platform::net::HttpResponseHead> head;
  std::string body;
  std::optional<platform::Error> error;
  bool ended = false;
};

// Runs one stream to its end on the calling thread's loop.
Result exchange(HttpReadStream& stream) {
  Result r;
  bool done = false;
  stream.setClient(
      [&](HttpReadStream::Event e) {
        uint8_t buf[4096];
        if (e == HttpReadStream::HasBytesAvailable || e == HttpReadStream::EndEncountered)
          while (stream.hasBytesAvailable()) r.body.append(reinterpret_cast<char*>(buf), stream.read(buf, sizeof buf));
        if (e == HttpReadStream::EndEncountered) {
          r.ended = true;
          done = true;
        }
        if (e == HttpReadStream::ErrorOccurred) {
          r.error = stream.error();
          done = true;
        }
      },
      platform::RunLoop::currentShared());
  EXPECT_TRUE(stream.open());
  EXPECT_TRUE(platform::RunLoop::current().runUntil([&] { return done; }, 20));
  r.head = stream.responseHead();
  return r;
}

std::string header(const platform::net::HttpResponseHead& h, const std::string& name) {
  for (const auto& [k, v] : h.headers)
    if (strcasecmp(k.c_str(), name.c_str()) == 0) return v;
  return "";
}

}  // namespace

// Chunked transfer coding is removed; gzip content coding is kept for the client.
TEST(HttpStream, TransferCodingRemovedContentCodingKept) {
  peers::HttpClientPeerServer server;
  const std::string text(50000, 'q');
  server.peer().setScript("/gz", {.headers = {{"X-Test", "1"}}, .body = text, .chunked = true, .gzip = true});
  HttpReadStream stream(HttpRequestMessage{"GET", server.baseURL() + "/gz", "HTTP/1.1", {{"Accept-Encoding", "gzip"}}});
  Result r = exchange(stream);
  ASSERT_TRUE(r.ended);
  ASSERT_TRUE(r.head);
  EXPECT_EQ(r.head->status, 200);
  EXPECT_EQ(r.head->statusLine, "HTTP/1.1 200 OK");
  EXPECT_EQ(header(*r.head, "Content-Encoding"), "gzip");
  EXPECT_EQ(header(*r.head, "X-Test"), "1");
  ASSERT_GE(r.body.size(), 2u);
  EXPECT_EQ(static_cast<uint8_t>(r.body[0]), 0x1f);  // still gzip
  EXPECT_LT(r.body.size(), text.size());
}

TEST(HttpStream, BodyPulledThroughTheReaderAndOnlyOurHeadersSent) {
  peers::HttpClientPeerServer server;
  const std::string body = "name=value&x=1";
  size_t pos = 0;
  HttpReadStream stream(
      HttpRequestMessage{"POST", server.baseURL() + "/echo", "HTTP/1.1", {{"Content-Length", std::to_string(body.size())}}},
      [&](uint8_t* buf, size_t max) -> long {
        // One byte a call, as a throttled body would give.
        if (pos >= body.size() || max == 0) return 0;
        buf[0] = static_cast<uint8_t>(body[pos++]);
        return 1;
      },
      body.size());
  Result r = exchange(stream);
  ASSERT_TRUE(r.ended);
  EXPECT_EQ(r.body, body);
  EXPECT_TRUE(stream.requestBytesSent());
  EXPECT_EQ(stream.bodyBytesSent(), body.size());
  auto got = server.peer().received();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].method, "POST");
  EXPECT_EQ(got[0].headers.count("Content-Type"), 0u);
  EXPECT_EQ(got[0].headers.count("Expect"), 0u);
}

TEST(HttpStream, NoRedirectsFollowedAndConnectionsReusedById) {
  peers::HttpClientPeerServer server;
  server.peer().setScript("/moved", {.status = 302, .headers = {{"Location", "/elsewhere"}}, .body = "moved"});
  for (int i = 0; i < 2; ++i) {
    HttpReadStream stream(HttpRequestMessage{"GET", server.baseURL() + "/moved"});
    stream.setPersistentConnection(7);
    Result r = exchange(stream);
    ASSERT_TRUE(r.ended);
    EXPECT_EQ(r.head->status, 302);
    EXPECT_EQ(r.body, "moved");
  }
  HttpReadStream other(HttpRequestMessage{"GET", server.baseURL() + "/moved"});
  exchange(other);
  auto got = server.peer().received();
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].path, "/moved");
  EXPECT_EQ(got[0].remotePort, got[1].remotePort);  // one connection for id 7
  EXPECT_NE(got[2].remotePort, got[0].remotePort);  // a stream without an id has its own
  platform::net::closeIdleHttpConnections();
}

TEST(HttpStream, DroppedConnectionAndRefusedConnectionAreErrors) {
  peers::HttpClientPeerServer server;
  server.peer().setScript("/reset", {.body = std::string(10000, 'r'), .reset = true});
  HttpReadStream stream(HttpRequestMessage{"GET", server.baseURL() + "/reset"});
  Result r = exchange(stream);
  ASSERT_TRUE(r.error);
  EXPECT_FALSE(r.ended);

  HttpReadStream bad(HttpRequestMessage{"GET", "ftp://127.0.0.1/x"});
  EXPECT_FALSE(bad.open());
  EXPECT_TRUE(bad.error());
}

// A method is sent as it stands, so one that is not a token (a line break
// would add header lines of its own) is refused before anything goes out.
TEST(HttpStream, AMethodThatIsNotATokenIsRefused) {
  peers::HttpClientPeerServer server;
  for (const char* method : {"GET\r\nX-Injected: yes", "POST\n", "GE T", "", "GET:"}) {
    SCOPED_TRACE(method);
    HttpReadStream stream(HttpRequestMessage{method, server.baseURL() + "/x"});
    EXPECT_FALSE(stream.open());
    ASSERT_TRUE(stream.error());
    EXPECT_EQ(stream.error()->code, platform::net::kURLErrorBadURL);
  }
  EXPECT_TRUE(server.peer().received().empty());
  HttpReadStream custom(HttpRequestMessage{"OPTIONS", server.baseURL() + "/x"});
  Result r = exchange(custom);
  EXPECT_TRUE(r.ended);
  ASSERT_EQ(server.peer().received().size(), 1u);
  EXPECT_EQ(server.peer().received()[0].method, "OPTIONS");
}

// The caller's body reader throws on the transfer thread: that exchange fails,
// the thread goes on with the next.
TEST(HttpStream, ABodyReaderThatThrowsFailsItsExchangeAlone) {
  peers::HttpClientPeerServer server;
  HttpReadStream stream(
      HttpRequestMessage{"POST", server.baseURL() + "/echo", "HTTP/1.1", {{"Content-Length", "5"}}},
      [](uint8_t*, size_t) -> long { throw std::runtime_error("the body file went away"); }, 5);
  Result r = exchange(stream);
  EXPECT_TRUE(r.error);
  EXPECT_FALSE(r.ended);
  HttpReadStream next(HttpRequestMessage{"GET", server.baseURL() + "/echo"});
  EXPECT_TRUE(exchange(next).ended);
}

// A stalled exchange holds its transfer thread only: a stream opened right
// after it runs on another, even while a thread sat idle when both were opened.
TEST(HttpStream, AStalledExchangeHoldsUpNoOtherStream) {
  peers::HttpClientPeerServer server;
  server.peer().setScript("/stall", {.stall = true});
  server.peer().setScript("/ok", {.body = "ok"});
  HttpReadStream warmUp(HttpRequestMessage{"GET", server.baseURL() + "/ok"});
  ASSERT_TRUE(exchange(warmUp).ended);  // leaves a thread idle
  for (int round = 0; round < 3; ++round) {
    HttpReadStream stalled(HttpRequestMessage{"GET", server.baseURL() + "/stall"});
    HttpReadStream next(HttpRequestMessage{"GET", server.baseURL() + "/ok"});
    ASSERT_TRUE(stalled.open());
    Result r = exchange(next);
    ASSERT_TRUE(r.ended) << "round " << round;
    EXPECT_EQ(r.body, "ok");
  }
}

namespace {

// A port that takes connections (the kernel completes them) but never reads
// or answers: a request sent there waits for its answer until stopped.
struct SilentPort {
  int fd = -1;
  int port = 0;
  SilentPort() {
    fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 8) != 0) return;
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
  }
  ~SilentPort() { ::close(fd); }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port) + "/silent"; }
};

}  // namespace

// Exit with transfers under way and idle kept-alive connections: the
// transfers stop, every libcurl handle is freed before the leak check (a
// sanitizer build fails the exit code otherwise), and the exit ends in
// bounded time (the alarm kills an exit that hangs).
TEST(HttpStreamDeathTest, ExitStopsTransfersAndFreesTheirHandles) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        ::alarm(60);
        peers::HttpClientPeerServer server;
        server.peer().setScript("/kept", {.body = "kept"});
        HttpReadStream kept(HttpRequestMessage{"GET", server.baseURL() + "/kept"});
        kept.setPersistentConnection(41);
        if (!exchange(kept).ended) std::_Exit(3);

        SilentPort silent;
        std::vector<std::unique_ptr<HttpReadStream>> streams;
        for (int i = 0; i < 3; ++i) {
          streams.push_back(std::make_unique<HttpReadStream>(HttpRequestMessage{"GET", silent.url()}));
          if (!streams.back()->open()) std::_Exit(4);
        }
        if (!platform::testutil::waitUntil([&] {
              for (auto& s : streams)
                if (!s->requestBytesSent()) return false;
              return true;
            }))
          std::_Exit(5);
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}
