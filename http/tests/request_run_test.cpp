// Requests against the fake server: synchronous and queued, bodies in memory
// and in files, gzip both ways, connection reuse, cancel, time-outs.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "http/GH_DataCompressor.h"
#include "http/GH_HTTPRequest.h"
#include "platform/net/cookie_store.h"
#include "platform/net/http_stream.h"
#include "platform/runloop/clock.h"
#include "platform/runloop/run_loop.h"
#include "platform/testing/wait.h"
#include "tests/peers/deflate.h"
#include "tests/peers/http_client_peer.h"
#include "tests/peers/refused_port.h"
#include "tests/peers/loopback_socket.h"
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
  // The body file it made went once it was sent.
  EXPECT_FALSE(f->didCreateTemporaryPostDataFile());
  EXPECT_FALSE(f->postBodyFilePath());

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

// A request asked to go on in the background holds a background task while it
// runs: it ends the task when it finishes, and is cancelled when the task's
// time runs out. Others hold none.
TEST_F(RequestRun, BackgroundTaskLastsAsLongAsTheRequest) {
  server.peer().setScript("/stall", {.body = "late", .stall = true});
  server.peer().setScript("/quick", {.body = "done"});
  const struct {
    const char* path;
    bool background;
    bool expires;
  } cases[] = {{"/quick", true, false}, {"/stall", true, true}, {"/quick", false, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.path) + (c.background ? " in the background" : ""));
    const size_t before = platform::background::openTaskCount();
    auto r = GH_HTTPRequest::requestWithURL(server.baseURL() + c.path);
    r->setShouldContinueWhenAppEntersBackground(c.background);
    r->start();
    ASSERT_TRUE(waitUntil([&] { return r->isFinished() || server.peer().received().size() > 0; }));
    if (c.expires) {
      ASSERT_TRUE(waitUntil([&] { return platform::background::openTaskCount() == before + 1; }));
      platform::background::expireAllTasks();
    }
    ASSERT_TRUE(waitFor(r));
    if (c.expires) {
      ASSERT_TRUE(r->error());
      EXPECT_EQ(r->error()->code, 4);
    } else {
      EXPECT_FALSE(r->error());
    }
    EXPECT_EQ(platform::background::openTaskCount(), before);
  }
  server.peer().releaseStalled();
}

// A GET is sent again after a time-out; a POST whose bytes went out is not
// (the server would act on it twice). A request with a body is given half as
// long again.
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
      clock->advance(c.post ? 15.5 : 10.5);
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

// A server that hears a request and says nothing: past the time-out the
// request fails, one with a body (all of it gone at once) only after half as
// long again.
TEST_F(RequestRun, SilenceEndsARequestAfterTheTimeOutAndOneWithABodyLater) {
  platform::ScopedVirtualClock clock;
  server.peer().setScript("/quiet", {.body = "late", .stall = true});
  // Seconds after the status check that saw the body go (a quarter second
  // after the start): still waiting, then timed out (the check runs every
  // quarter second).
  const struct {
    bool body;
    double stillWaiting, timedOut;
  } cases[] = {{false, 9.7, 10.3}, {true, 14.7, 15.3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    const size_t before = server.peer().received().size();
    auto r = GH_HTTPRequest::requestWithURL(server.baseURL() + "/quiet");
    if (c.body) r->appendPostData(platform::bytesOf("small"));
    r->start();
    ASSERT_TRUE(waitUntil([&] { return server.peer().received().size() == before + 1; }));
    platform::RunLoop::current().runOnce();  // the status check sees what went out
    clock->advance(0.25);
    platform::RunLoop::current().runOnce();
    const double start = clock->monotonicSeconds();
    clock->advanceTo(start + c.stillWaiting);
    platform::RunLoop::current().runOnce();
    EXPECT_FALSE(r->isFinished());
    clock->advanceTo(start + c.timedOut);
    ASSERT_TRUE(waitFor(r));
    ASSERT_TRUE(r->error());
    EXPECT_EQ(r->error()->code, 2);
  }
}

TEST_F(RequestRun, ConnectionFailureAndBadURL) {
  // No URL, or one that names no host or port to go to.
  for (const std::optional<std::string>& url : std::initializer_list<std::optional<std::string>>{
           std::nullopt, "", "http://127.0.0.1:1:2/", "http:///nohost", "::not a url", "http://127.0.0.1:99999/"}) {
    SCOPED_TRACE(url.value_or("(none)"));
    auto r = GH_HTTPRequest::requestWithURL(url);
    r->startSynchronous();
    ASSERT_TRUE(r->error());
    EXPECT_EQ(r->error()->code, 5);
    EXPECT_EQ(r->error()->localizedDescription(), "Unable to create request (bad url?)");
  }
  EXPECT_TRUE(server.peer().received().empty());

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

// Stored cookies go out with later requests beside the request's own, and a
// cleared session takes its cookies out of the shared store as well.
TEST_F(RequestRun, StoredCookiesAreSentUntilTheSessionIsCleared) {
  GH_HTTPRequest::clearSession();
  platform::net::CookieStore::shared().deleteAllCookies();
  server.peer().setScript("/login", {.headers = {{"Set-Cookie", "sid=abc; Path=/"}}, .body = "ok"});
  server.peer().setScript("/page", {.body = "ok"});
  auto cookieSent = [&] {
    const auto got = server.peer().received();
    auto it = got.back().headers.find("Cookie");
    return it == got.back().headers.end() ? std::string("<none>") : it->second;
  };
  auto login = GH_HTTPRequest::requestWithURL(server.baseURL() + "/login");
  login->startSynchronous();
  ASSERT_FALSE(login->error());

  auto page = GH_HTTPRequest::requestWithURL(server.baseURL() + "/page");
  page->setRequestCookies({{"own", "1", "127.0.0.1", "/"}});
  page->startSynchronous();
  ASSERT_FALSE(page->error());
  EXPECT_EQ(cookieSent(), "own=1; sid=abc");
  auto bare = GH_HTTPRequest::requestWithURL(server.baseURL() + "/page");
  bare->setUseCookiePersistence(false);
  bare->startSynchronous();
  EXPECT_EQ(cookieSent(), "<none>");

  GH_HTTPRequest::clearSession();
  EXPECT_EQ(platform::net::CookieStore::shared().cookieHeaderForURL(server.baseURL() + "/page"), "");
  auto after = GH_HTTPRequest::requestWithURL(server.baseURL() + "/page");
  after->startSynchronous();
  EXPECT_EQ(cookieSent(), "<none>");
}

// However many cookies answers set, the store keeps at most 50 of a domain
// and 3000 in all, the oldest going first, and none longer than 4096 bytes:
// the Cookie header of later requests stays one a server takes.
TEST_F(RequestRun, CookiesAreKeptWithinTheBrowsersBounds) {
  GH_HTTPRequest::clearSession();
  auto& store = platform::net::CookieStore::shared();
  store.deleteAllCookies();
  // The store is the process's: whatever this test ends with, the next one
  // starts without its thousands of cookies.
  struct Emptied {
    platform::net::CookieStore& store;
    ~Emptied() {
      GH_HTTPRequest::clearSession();
      store.deleteAllCookies();
    }
  } emptied{store};
  // Other sites' cookies already stored: 2960 of them, oldest first.
  for (int i = 0; i < 2960; ++i) {
    platform::net::Cookie other;
    other.name = "o" + std::to_string(i);
    other.value = "1";
    other.domain = "site" + std::to_string(i / 50) + ".test";
    store.setCookie(other);
  }
  std::vector<std::pair<std::string, std::string>> flood;
  for (int i = 0; i < 2000; ++i) flood.emplace_back("Set-Cookie", "c" + std::to_string(i) + "=v; Path=/");
  flood.emplace_back("Set-Cookie", "big=" + std::string(4096, 'x') + "; Path=/");
  flood.emplace_back("Set-Cookie", "fits=" + std::string(4092, 'x') + "; Path=/");
  server.peer().setScript("/flood", {.headers = flood, .body = "ok"});
  server.peer().setScript("/page", {.body = "ok"});
  auto flooded = GH_HTTPRequest::requestWithURL(server.baseURL() + "/flood");
  flooded->startSynchronous();
  ASSERT_FALSE(flooded->error());
  auto page = GH_HTTPRequest::requestWithURL(server.baseURL() + "/page");
  page->startSynchronous();
  ASSERT_FALSE(page->error());

  const auto got = server.peer().received();
  const std::string sent = got.back().headers.find("Cookie")->second;
  std::vector<std::string> names;
  for (size_t at = 0; at < sent.size();) {
    const size_t end = std::min(sent.find("; ", at), sent.size());
    names.push_back(sent.substr(at, sent.find('=', at) - at));
    at = end + 2;
  }
  std::vector<std::string> newest;
  for (int i = 1951; i < 2000; ++i) newest.push_back("c" + std::to_string(i));
  newest.push_back("fits");
  EXPECT_EQ(names, newest);
  const auto all = store.allCookies();
  EXPECT_EQ(all.size(), 3000u);
  // The oldest of the other sites made room: the ten over the total.
  EXPECT_EQ(all.front().name, "o10");
  EXPECT_EQ(GH_HTTPRequest::sessionCookies().size(), 50u);
}

namespace {

// A server that takes a request's body only as fast as the test lets it, then
// answers "ok": an upload over a slow link.
class SlowReader {
 public:
  SlowReader() {
    listen_ = peers::listenOnLoopback(1, &port_, /*receiveBuffer=*/4096);
    if (listen_ < 0) return;
    thread_ = std::thread([this] { serve(); });
  }
  ~SlowReader() {
    allow(size_t(1) << 40);
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    ::close(listen_);
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/upload"; }
  // Lets `bytes` more of the body be read.
  void allow(size_t bytes) { allowed_ += bytes; }
  size_t bodyRead() const { return read_; }

 private:
  void serve() {
    int c = -1;
    while (!stop_ && c < 0) {
      pollfd p{listen_, POLLIN, 0};
      if (::poll(&p, 1, 20) > 0) c = ::accept(listen_, nullptr, nullptr);
    }
    if (c < 0) return;
    std::string head;
    char ch;
    while (head.find("\r\n\r\n") == std::string::npos && ::recv(c, &ch, 1, 0) == 1) head += ch;
    size_t length = 0;
    if (auto at = head.find("Content-Length: "); at != std::string::npos) length = std::stoul(head.substr(at + 16));
    std::vector<char> buf(4096);
    while (!stop_ && read_ < length) {
      const size_t room = std::min({buf.size(), length - read_, allowed_.load() - std::min(allowed_.load(), read_.load())});
      if (room == 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        continue;
      }
      const ssize_t n = ::recv(c, buf.data(), room, 0);
      if (n <= 0) break;
      read_ += static_cast<size_t>(n);
    }
    const std::string reply = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok";
    ::send(c, reply.data(), reply.size(), MSG_NOSIGNAL);
    ::close(c);
  }
  int listen_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<size_t> allowed_{0}, read_{0};
  std::thread thread_;
};

}  // namespace

// Body bytes going out count as activity: an upload still moving is not
// timed out however long it takes, and a time-out of 0 means none.
TEST_F(RequestRun, AnUploadStillSendingIsNotTimedOutAndZeroMeansNoTimeOut) {
  platform::ScopedVirtualClock clock;
  for (double timeOut : {10.0, 0.0}) {
    SCOPED_TRACE(timeOut);
    SlowReader server;
    const std::string body(24u << 20, 'u');
    auto r = GH_HTTPRequest::requestWithURL(server.url());
    r->appendPostData(platform::Data(body.begin(), body.end()));
    r->setTimeOutSeconds(timeOut);
    r->start();
    uint64_t sent = 0;
    ASSERT_TRUE(waitUntil([&] { return (sent = r->totalBytesSent()) > 0; }));
    // 40 s of the clock in steps of 4, with some of the body taken at each.
    for (int step = 0; step < 10; ++step) {
      server.allow(1u << 20);
      ASSERT_TRUE(waitUntil([&] { return r->totalBytesSent() > sent || r->isFinished(); }));
      sent = r->totalBytesSent();
      clock->advance(4);
      platform::RunLoop::current().runOnce();
      ASSERT_FALSE(r->isFinished()) << (r->error() ? r->error()->localizedDescription() : "finished");
    }
    server.allow(body.size());
    ASSERT_TRUE(waitFor(r));
    ASSERT_FALSE(r->error()) << r->error()->localizedDescription();
    EXPECT_EQ(200, r->responseStatusCode());
    EXPECT_EQ(body.size(), server.bodyRead());
  }
}

TEST_F(RequestRun, KeepAliveDecidesWhetherAConnectionIsReused) {
  // The fake server adds its own "Keep-Alive: timeout=5, max=<many>" after
  // the scripted one, which is read first.
  struct Case {
    const char* keepAlive;  // the answer's Keep-Alive header
    bool reused;
    double idleSeconds;     // how long the pooled connection may wait
  } cases[] = {
      {"timeout=5, max=5", false, 0},
      {"timeout=7, max=6", true, 7},
      {"timeout=0, max=10", true, 0},
  };
  int n = 0;
  for (const auto& c : cases) {
    const std::string path = "/ka" + std::to_string(n++);
    HttpClientPeer::Script script{.body = "k"};
    script.headers.emplace_back("Keep-Alive", c.keepAlive);
    server.peer().setScript(path, script);
    platform::net::closeIdleHttpConnections();
    const size_t before = server.peer().received().size();
    auto first = GH_HTTPRequest::requestWithURL(server.baseURL() + path);
    first->startSynchronous();
    ASSERT_FALSE(first->error()) << path;
    EXPECT_EQ(first->connectionCanBeReused(), c.reused) << path;
    if (c.reused) {
      EXPECT_EQ(first->persistentConnectionTimeoutSeconds(), c.idleSeconds) << path;
    }
    auto second = GH_HTTPRequest::requestWithURL(server.baseURL() + path);
    second->startSynchronous();
    ASSERT_FALSE(second->error()) << path;
    auto got = server.peer().received();
    ASSERT_EQ(got.size(), before + 2);
    // A timeout of 0 lets the connection go at once: only a positive one keeps it.
    const bool sameConnection = c.reused && c.idleSeconds > 0;
    EXPECT_EQ(got[before].remotePort == got[before + 1].remotePort, sameConnection) << path;
  }
}

TEST_F(RequestRun, AnHTTP10RequestKeptAliveReusesItsConnection) {
  server.peer().setScript("/one", {.body = "1"});
  std::vector<std::shared_ptr<GH_HTTPRequest>> requests;
  for (int i = 0; i < 2; ++i) {
    auto r = GH_HTTPRequest::requestWithURL(server.baseURL() + "/one");
    r->setUseHTTPVersionOne(true);
    r->addRequestHeaderValue("Connection", "Keep-Alive");
    r->startSynchronous();
    ASSERT_FALSE(r->error());
    requests.push_back(r);
  }
  EXPECT_TRUE(requests[0]->connectionCanBeReused());
  EXPECT_EQ(requests[0]->connectionInfo()["id"].asInt(), requests[1]->connectionInfo()["id"].asInt());
  EXPECT_EQ(requests[1]->connectionID().asInt(), requests[1]->connectionInfo()["id"].asInt());
  auto got = server.peer().received();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].remotePort, got[1].remotePort);
}

TEST_F(RequestRun, WhatThrowsWhileARequestIsMadeFailsItWithCode10) {
  struct Throwing : GH_HTTPRequestDelegate {
    bool platformKind = false;
    void requestStarted(GH_HTTPRequest*) override {
      if (platformKind) throw platform::Exception("BadState", "the delegate gave up", platform::Dictionary{{"step", 3}});
      throw std::runtime_error("out of luck");
    }
  };
  server.peer().setScript("/x", {.body = "x"});
  for (bool platformKind : {false, true}) {
    Throwing d;
    d.platformKind = platformKind;
    auto r = GH_HTTPRequest::requestWithURL(server.baseURL() + "/x");
    r->setDelegate(&d);
    EXPECT_NO_THROW(r->startSynchronous());
    ASSERT_TRUE(r->error());
    EXPECT_EQ(r->error()->code, GH_UnhandledExceptionError);
    EXPECT_EQ(r->error()->localizedDescription(), platformKind ? "BadState" : "std::exception");
    // The reason is the failure reason; what the exception carried goes with
    // the underlying code-10 error.
    EXPECT_EQ(r->error()->userInfo["NSLocalizedFailureReason"].asString(),
              platformKind ? "the delegate gave up" : "out of luck");
    EXPECT_EQ(r->error()->userInfo["NSUnderlyingError"]["code"].asInt(), GH_UnhandledExceptionError);
    EXPECT_EQ(r->error()->userInfo["NSUnderlyingError"]["step"].asInt(), platformKind ? 3 : 0);
    EXPECT_TRUE(r->isFinished());
  }
}

TEST_F(RequestRun, DownloadsCountTowardsTheMeasuredBandwidth) {
  // Later than any measurement made on the real clock before.
  platform::ScopedVirtualClock clock(platform::Clock::shared().wallSeconds() + 1000);
  GH_HTTPRequest::setMaxBandwidthPerSecond(0);  // not throttled: measured all the same
  clock->advance(2);
  GH_HTTPRequest::measureBandwidthUsage();  // a quiet second: nothing yet
  clock->advance(2);
  GH_HTTPRequest::measureBandwidthUsage();
  ASSERT_EQ(GH_HTTPRequest::averageBandwidthUsedPerSecond(), 0u);
  server.peer().setScript("/big", {.body = std::string(200000, 'b')});
  auto r = GH_HTTPRequest::requestWithURL(server.baseURL() + "/big");
  r->startSynchronous();
  ASSERT_FALSE(r->error());
  clock->advance(1.5);
  GH_HTTPRequest::measureBandwidthUsage();
  EXPECT_GE(GH_HTTPRequest::averageBandwidthUsedPerSecond(), 200000u);
}

TEST_F(RequestRun, TheCharsetNamesTheEncodingAndGzipIsFoundAnywhereInTheCoding) {
  // The text is the bytes as they came unless the charset is named (the
  // engagement server names none for its UTF-8).
  struct Case {
    const char* contentType;
    std::optional<unsigned> encoding;  // none: one of the platform's own for this name
    std::string body, text;
  } cases[] = {{"text/html; charset=UTF-8", 4u, "caf\xC3\xA9", "caf\xC3\xA9"},
               {"text/plain", 5u, "caf\xC3\xA9", "caf\xC3\xA9"},
               {"text/plain; charset=nonsense", 5u, "b", "b"},
               {"application/json;charset=windows-1252", 12u, "\x93q\x94", "\xE2\x80\x9Cq\xE2\x80\x9D"},
               {"text/plain; charset=ISO-8859-1", 5u, "caf\xE9", "caf\xC3\xA9"},
               {"text/plain; Charset=\"latin1\"", 5u, "caf\xE9", "caf\xC3\xA9"},
               {"text/plain; charset=iso-8859-15; format=flowed", std::nullopt, "\xA4", "\xE2\x82\xAC"},
               {"text/plain; charset=utf-16le", std::nullopt, std::string("o\0k\0", 4), "ok"},
               {"text/plain; charset=utf-8", 4u, "caf\xE9", "caf\xE9"}};  // not UTF-8 after all: as it came
  int n = 0;
  for (const auto& c : cases) {
    const std::string path = "/enc" + std::to_string(n++);
    server.peer().setScript(path, {.headers = {{"Content-Type", c.contentType}}, .body = c.body});
    auto r = GH_HTTPRequest::requestWithURL(server.baseURL() + path);
    r->startSynchronous();
    ASSERT_FALSE(r->error());
    if (c.encoding)
      EXPECT_EQ(r->responseEncoding(), *c.encoding) << c.contentType;
    else
      EXPECT_NE(r->responseEncoding(), 5u) << c.contentType;  // named, not the default
    EXPECT_EQ(r->responseString(), c.text) << c.contentType;
  }
  // A body gzipped under another name of the coding is still inflated.
  const std::string text = "inflated as it should be";
  server.peer().setScript("/xgzip", {.headers = {{"Content-Encoding", "x-gzip"}}, .body = peers::deflated(text, 31)});
  auto r = GH_HTTPRequest::requestWithURL(server.baseURL() + "/xgzip");
  r->setAllowCompressedResponse(false);  // no gzip asked for: the server's own choice
  r->startSynchronous();
  ASSERT_FALSE(r->error());
  EXPECT_TRUE(r->isResponseCompressed());
  EXPECT_EQ(r->responseString(), text);
}

TEST_F(RequestRun, AFailedSecureConnectionSaysItIsAnSSLProblem) {
  // The fake server speaks plain HTTP: the TLS handshake cannot succeed.
  const std::string secure = "https://127.0.0.1:" + std::to_string(server.port()) + "/x";
  auto r = GH_HTTPRequest::requestWithURL(secure);
  r->startSynchronous();
  ASSERT_TRUE(r->error());
  EXPECT_EQ(r->error()->code, GH_ConnectionFailureErrorType);
  EXPECT_EQ(r->error()->localizedDescription(),
            "A connection failure occurred: SSL problem (Possible causes may include a bad/expired/self-signed "
            "certificate, clock set to wrong date)");
  // A refused connection is no SSL problem.
  peers::RefusedPort nowhere;
  auto plain = GH_HTTPRequest::requestWithURL(nowhere.baseURL() + "/x");
  plain->startSynchronous();
  ASSERT_TRUE(plain->error());
  EXPECT_EQ(plain->error()->localizedDescription(), "A connection failure occurred");
}

TEST_F(RequestRun, TheDownloadProgressDelegateFollowsTheBody) {
  struct Progress : GH_ProgressDelegate {
    int64_t size = 0, received = 0;
    float first = -1, last = -1;
    void requestIncrementDownloadSizeBy(GH_HTTPRequest*, int64_t amount) override { size += amount; }
    void requestDidReceiveBytes(GH_HTTPRequest*, int64_t amount) override { received += amount; }
    void setProgress(float p) override {
      if (first < 0) first = p;
      last = p;
    }
  };
  const std::string body(300000, 'p');
  server.peer().setScript("/sized", {.body = body});
  server.peer().setScript("/chunked", {.body = body, .chunked = true});
  struct Case {
    const char* path;
    int64_t size;  // without a length: one step
  } cases[] = {{"/sized", 300000}, {"/chunked", 1}};
  for (const auto& c : cases) {
    Progress p;
    int64_t blockSize = 0;
    auto r = GH_HTTPRequest::requestWithURL(server.baseURL() + c.path);
    r->setDownloadProgressDelegate(&p);
    r->setDownloadSizeIncrementedBlock([&](int64_t amount) { blockSize += amount; });
    r->startSynchronous();
    ASSERT_FALSE(r->error()) << c.path;
    EXPECT_EQ(p.size, c.size) << c.path;
    EXPECT_EQ(blockSize, c.size) << c.path;
    EXPECT_EQ(p.received, c.size) << c.path;
    EXPECT_FLOAT_EQ(p.first, 0.0f) << c.path;  // set back as the connection opens
    EXPECT_FLOAT_EQ(p.last, 1.0f) << c.path;
  }
  // Cleared with the other listeners: a cancelled request tells it nothing more.
  Progress p;
  auto r = GH_HTTPRequest::requestWithURL(server.baseURL() + "/sized");
  r->setDownloadProgressDelegate(&p);
  r->clearDelegatesAndCancel();
  EXPECT_EQ(r->downloadProgressDelegate(), nullptr);
  EXPECT_EQ(r->copy()->downloadProgressDelegate(), nullptr);
}

// A HEAD request made for a main request speaks for it: the size it learns
// is the main request's, and its failure is the main request's failure.
TEST_F(RequestRun, AHeadRequestTellsItsMainRequestTheSizeAndTheFailure) {
  server.peer().setScript("/sized", {.body = std::string(1234, 's')});
  server.peer().setScript("/twenty", {.body = std::string(20, 't')});
  struct Case {
    const char* path;
    uint64_t contentLength;
    bool accurate;
    int64_t size;
  } cases[] = {{"/sized", 1234, true, 1234},
               // 20 bytes is what gzip makes of nothing: no size to go by.
               {"/twenty", 0, false, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto main = GH_HTTPRequest::requestWithURL(server.baseURL() + c.path);
    int64_t size = 0;
    main->setDownloadSizeIncrementedBlock([&](int64_t amount) { size += amount; });
    auto head = main->HEADRequest();
    int headsOwnReports = 0;
    head->setBytesReceivedBlock([&](uint64_t, uint64_t) { ++headsOwnReports; });
    head->startSynchronous();
    ASSERT_FALSE(head->error());
    EXPECT_EQ(headsOwnReports, 0);
    EXPECT_EQ(server.peer().received().back().method, "HEAD");
    EXPECT_EQ(main->contentLength(), c.contentLength);
    EXPECT_EQ(main->showAccurateProgress(), c.accurate);
    EXPECT_EQ(size, c.size);
  }

  peers::RefusedPort nowhere;
  auto main = GH_HTTPRequest::requestWithURL(nowhere.baseURL() + "/x");
  int failures = 0;
  main->setFailureBlock([&] { ++failures; });
  auto head = main->HEADRequest();
  head->startSynchronous();
  ASSERT_TRUE(head->error());
  ASSERT_TRUE(main->error());
  EXPECT_EQ(main->error()->code, GH_ConnectionFailureErrorType);
  EXPECT_EQ(failures, 1);
}
