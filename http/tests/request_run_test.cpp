// Requests against the fake server: synchronous and queued, bodies in memory
// and in files, gzip both ways, connection reuse, cancel, time-outs.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "http/GH_DataCompressor.h"
#include "http/GH_HTTPRequest.h"
#include "platform/net/cookie_store.h"
#include "platform/net/http_stream.h"
#include "platform/runloop/clock.h"
#include "platform/runloop/run_loop.h"
#include "platform/testing/wait.h"
#include "tests/peers/http_client_peer.h"
#include "platform/foundation/strings.h"

using peers::HttpClientPeer;

using platform::testutil::waitUntil;

namespace {

class Recorder : public GH_HTTPRequestDelegate {
 public:
  void requestStarted(GH_HTTPRequest*) override { ++started; }
  void requestFinished(GH_HTTPRequest*) override { ++finished; }
  void requestFailed(GH_HTTPRequest*) override { ++failed; }
  int started = 0, finished = 0, failed = 0;
};

class RequestRun : public ::testing::Test {
 protected:
  void SetUp() override {
    // The network work runs on this thread's loop, so the test drives it.
    GH_HTTPRequest::setNetworkRunLoopForTesting(platform::RunLoop::currentShared());
  }
  void TearDown() override {
    GH_HTTPRequest::setNetworkRunLoopForTesting(nullptr);
    platform::net::closeIdleHttpConnections();
  }
  bool waitFor(const std::shared_ptr<GH_HTTPRequest>& r) {
    return platform::RunLoop::current().runUntil([&] { return r->isFinished(); }, 20);
  }
  // For conditions another thread changes without waking this loop (what the
  // server has seen): looks again every few milliseconds.
  peers::HttpClientPeerServer server;
};

}  // namespace

TEST_F(RequestRun, GetWithGzipAnswerSynchronouslyAndQueued) {
  const std::string text(20000, 'g');
  server.peer().setScript("/gz", {.headers = {{"X-Kind", "gz"}}, .body = text, .chunked = true, .gzip = true});
  auto r = GH_HTTPRequest::requestWithURL(server.baseURL() + "/gz");
  Recorder rec;
  r->setDelegate(&rec);
  r->startSynchronous();
  ASSERT_FALSE(r->error()) << r->error()->localizedDescription();
  EXPECT_EQ(r->responseStatusCode(), 200);
  EXPECT_EQ(r->responseStatusMessage(), "HTTP/1.1 200 OK");
  EXPECT_EQ((*r->responseHeaders()).get("X-Kind").asString(), "gz");
  EXPECT_EQ(r->responseString(), text);
  EXPECT_LT(r->rawResponseData().size(), text.size());
  EXPECT_EQ(rec.started, 1);
  EXPECT_EQ(rec.finished, 1);
  auto got = server.peer().received();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].headers.find("Accept-Encoding")->second, "gzip");

  auto queued = GH_HTTPRequest::requestWithURL(server.baseURL() + "/gz");
  bool failed = false;
  queued->setFailureBlock([&] { failed = true; });
  queued->startAsynchronous();
  ASSERT_TRUE(waitFor(queued));
  EXPECT_FALSE(failed);
  EXPECT_TRUE(queued->responseString() == text);
  EXPECT_FALSE(queued->isExecuting());
}

TEST_F(RequestRun, PostsGzipBodiesFromMemoryAndFromFiles) {
  // In memory, compressed: the server inflates what it got.
  auto r = GH_HTTPRequest::requestWithURL(server.baseURL() + "/echo");
  r->setShouldCompressRequestBody(true);
  const std::string payload(30000, 'p');
  r->appendPostData(platform::bytesOf(payload));
  r->startSynchronous();
  ASSERT_FALSE(r->error());
  EXPECT_EQ(r->requestMethod(), "POST");  // a GET with a body
  EXPECT_TRUE(r->responseString() == payload);

  // Streamed from a file, compressed, and run through the queue.
  auto dir = std::filesystem::temp_directory_path() / ("gh_post_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string fileText = std::string(300000, 'f') + "end";
  std::ofstream(dir / "body.txt") << fileText;
  auto f = GH_HTTPRequest::requestWithURL(server.baseURL() + "/echo");
  f->setShouldStreamPostDataFromDisk(true);
  f->setShouldCompressRequestBody(true);
  f->appendPostDataFromFile((dir / "body.txt").string());
  bool completed = false;
  f->setCompletionBlock([&] { completed = true; });
  f->startAsynchronous();
  ASSERT_TRUE(waitFor(f));
  ASSERT_FALSE(f->error()) << f->error()->localizedDescription();
  EXPECT_TRUE(completed);
  EXPECT_TRUE(f->responseString() == fileText);
  EXPECT_TRUE(f->didCreateTemporaryPostDataFile());

  // Plain file body, not compressed.
  auto p = GH_HTTPRequest::requestWithURL(server.baseURL() + "/echo");
  p->setPostBodyFilePath((dir / "body.txt").string());
  p->setShouldStreamPostDataFromDisk(true);
  p->startSynchronous();
  EXPECT_TRUE(p->responseString() == fileText);
  std::filesystem::remove_all(dir);

  auto got = server.peer().received();
  ASSERT_EQ(got.size(), 3u);
  for (const auto& g : got) {
    EXPECT_EQ(g.method, "POST");
    EXPECT_TRUE(g.bodyValid);
  }
  EXPECT_EQ(got[0].headers.find("Content-Encoding")->second, "gzip");
  EXPECT_EQ(got[2].headers.count("Content-Encoding"), 0u);
}

TEST_F(RequestRun, ConnectionsAreReusedById) {
  server.peer().setScript("/a", {.body = "one"});
  auto first = GH_HTTPRequest::requestWithURL(server.baseURL() + "/a");
  first->startSynchronous();
  auto second = GH_HTTPRequest::requestWithURL(server.baseURL() + "/a");
  second->startSynchronous();
  ASSERT_FALSE(second->error());
  EXPECT_EQ(first->connectionInfo()["id"].asInt(), second->connectionInfo()["id"].asInt());
  EXPECT_FALSE(second->connectionInfo().dictionary().contains("request"));  // idle again
  auto got = server.peer().received();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].remotePort, got[1].remotePort);  // the same TCP connection

  // A server that closes the connection: the next request takes a new id.
  server.peer().setScript("/close", {.body = "bye", .keepAlive = false});
  auto closing = GH_HTTPRequest::requestWithURL(server.baseURL() + "/close");
  closing->startSynchronous();
  auto after = GH_HTTPRequest::requestWithURL(server.baseURL() + "/a");
  after->startSynchronous();
  EXPECT_NE(after->connectionInfo()["id"].asInt(), closing->connectionInfo()["id"].asInt());

  // A URL without a host never joins the pool.
  auto nohost = GH_HTTPRequest::requestWithURL("http:///nohost");
  nohost->startSynchronous();
  EXPECT_TRUE(nohost->error());
  EXPECT_TRUE(nohost->connectionInfo().isNull());
}

TEST_F(RequestRun, CancelReportsItsCode) {
  platform::ScopedVirtualClock clock;
  server.peer().setScript("/stall", {.body = "late", .stall = true});
  auto r = GH_HTTPRequest::requestWithURL(server.baseURL() + "/stall");
  Recorder rec;
  r->setDelegate(&rec);
  r->start();
  ASSERT_TRUE(waitUntil([&] { return server.peer().received().size() == 1; }));
  r->cancel();
  ASSERT_TRUE(waitFor(r));
  ASSERT_TRUE(r->error());
  EXPECT_EQ(r->error()->domain, "GH_HTTPRequestErrorDomain");
  EXPECT_EQ(r->error()->code, 4);
  EXPECT_EQ(r->error()->localizedDescription(), "The request was cancelled");
  EXPECT_TRUE(r->isCancelled());
  EXPECT_EQ(rec.failed, 1);
  EXPECT_EQ(rec.finished, 0);
}

// A GET is sent again after a time-out; a POST whose bytes went out is not
// (the server would act on it twice).
TEST_F(RequestRun, TimeOutRetriesOnlyWhatIsSafeToRepeat) {
  platform::ScopedVirtualClock clock;
  server.peer().setScript("/stall", {.body = "late", .stall = true});
  struct Case {
    bool post;
    size_t expectedSends;
  } cases[] = {{false, 2}, {true, 1}};
  size_t before = 0;
  for (const auto& c : cases) {
    auto r = GH_HTTPRequest::requestWithURL(server.baseURL() + "/stall");
    r->setNumberOfTimesToRetryOnTimeout(1);
    if (c.post) r->appendPostData(platform::bytesOf("pay once"));
    r->start();
    for (size_t sent = 1; sent <= c.expectedSends; ++sent) {
      ASSERT_TRUE(waitUntil([&] { return server.peer().received().size() == before + sent; }));
      clock->advance(10.5);
      platform::RunLoop::current().runOnce();
    }
    ASSERT_TRUE(waitFor(r));
    ASSERT_TRUE(r->error());
    EXPECT_EQ(r->error()->code, 2);
    EXPECT_EQ(r->error()->localizedDescription(), "The request timed out");
    EXPECT_EQ(server.peer().received().size(), before + c.expectedSends) << (c.post ? "POST" : "GET");
    before = server.peer().received().size();
  }
}

TEST_F(RequestRun, ConnectionFailureAndBadURL) {
  auto r = GH_HTTPRequest::requestWithURL(std::nullopt);
  r->startSynchronous();
  ASSERT_TRUE(r->error());
  EXPECT_EQ(r->error()->code, 5);
  EXPECT_EQ(r->error()->localizedDescription(), "Unable to create request (bad url?)");

  server.peer().setScript("/reset", {.body = std::string(10000, 'r'), .reset = true});
  auto reset = GH_HTTPRequest::requestWithURL(server.baseURL() + "/reset");
  reset->startSynchronous();
  ASSERT_TRUE(reset->error());
  EXPECT_EQ(reset->error()->code, 1);
}

// Cookies the answer sets are read for the URL: refused ones are left out,
// kept ones go to the cookie store and the session.
TEST_F(RequestRun, ResponseCookiesAreReadForTheURL) {
  server.peer().setScript("/c", {.headers = {{"Set-Cookie", "kept=1; Path=/; Max-Age=60"},
                                             {"Set-Cookie", "foreign=2; Domain=elsewhere.example"},
                                             {"Set-Cookie", "novalue"}},
                                 .body = "ok"});
  GH_HTTPRequest::clearSession();
  auto r = GH_HTTPRequest::requestWithURL(server.baseURL() + "/c");
  r->startSynchronous();
  ASSERT_FALSE(r->error());
  auto cookies = r->responseCookies();
  ASSERT_EQ(cookies.size(), 1u);
  EXPECT_EQ(cookies[0].name, "kept");
  EXPECT_EQ(cookies[0].domain, "127.0.0.1");
  EXPECT_EQ(GH_HTTPRequest::sessionCookies().size(), 1u);
  EXPECT_EQ(platform::net::CookieStore::shared().cookieHeaderForURL(server.baseURL() + "/"), "kept=1");

  auto off = GH_HTTPRequest::requestWithURL(server.baseURL() + "/c");
  off->setUseCookiePersistence(false);
  GH_HTTPRequest::clearSession();
  off->startSynchronous();
  EXPECT_EQ(off->responseCookies().size(), 1u);
  EXPECT_TRUE(GH_HTTPRequest::sessionCookies().empty());
  platform::net::CookieStore::shared().deleteAllCookies();
}
