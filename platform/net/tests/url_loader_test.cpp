/*
 * Tests for the asynchronous URLConnection and for sendSynchronousRequest, run against local test
 * peers. They check the order of delegate callbacks, redirects, cookies, time-outs on a virtual
 * clock, refused loads, cancellation, cache policies, many loads at once, and body caps and
 * holding back against a misbehaving server. Recorder writes each callback down as a string, so a
 * test can compare whole call sequences, while Collector only counts bytes. The fixture resets the
 * main loop, settings, cookie store and URL cache before each test, and its load helper turns the
 * main loop until the delegate has seen a finish or a failure.
 */
#include "platform/net/url_loader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/foundation/settings.h"
#include "platform/net/cookie_store.h"
#include "platform/runloop/clock.h"
#include "platform/runloop/run_loop.h"
#include "platform/testing/wait.h"
#include "tests/peers/hostile_peer.h"
#include "tests/peers/http_peer.h"
#include "tests/peers/refused_port.h"
#include "platform/foundation/strings.h"

namespace {

using namespace platform;
using namespace platform::net;
using Reply = peers::HttpPeer::Reply;


// Writes down every call, in order.
struct Recorder : URLConnectionDelegate {
  // One entry per callback. A run of data callbacks shows up as a single "data" entry.
  std::vector<std::string> calls;
  std::vector<URLResponse> redirects;
  std::optional<URLResponse> response;
  std::string body;
  std::optional<Error> error;
  bool finished = false;
  // When false, the redirect hook returns nullopt at the first hop. The test at the "/two" load
  // shows that this hands the redirect answer over as the final response.
  bool followRedirects = true;
  // Set to cancel from inside the response callback, which lets a test check that no data or
  // finish arrives afterwards.
  bool cancelOnResponse = false;

  // Called with a null redirect for the first send and with the redirect answer for each hop.
  // Returning the request goes on with it, and returning nullopt declines the hop.
  std::optional<URLRequest> connectionWillSendRequestRedirectResponse(URLConnection&, const URLRequest& request,
                                                                      const URLResponse* redirect) override {
    if (!redirect) {
      calls.push_back("will-send");
      return request;
    }
    calls.push_back("redirect " + std::to_string(redirect->statusCode) + " -> " + request.url);
    redirects.push_back(*redirect);
    if (!followRedirects) return std::nullopt;
    return request;
  }
  void connectionDidReceiveResponse(URLConnection& c, const URLResponse& r) override {
    calls.push_back("response " + std::to_string(r.statusCode));
    response = r;
    if (cancelOnResponse) c.cancel();
  }
  void connectionDidReceiveData(URLConnection&, const Data& d) override {
    // Merging data calls that follow each other keeps the expected sequences the same however the
    // body was split into chunks.
    if (calls.back() != "data") calls.push_back("data");
    body += platform::textOf(d);
  }
  void connectionDidFinishLoading(URLConnection&) override {
    calls.push_back("finish");
    finished = true;
  }
  void connectionDidFailWithError(URLConnection&, const Error& e) override {
    calls.push_back("fail " + std::to_string(e.code));
    error = e;
  }
  // A load has ended once either terminal callback has come, finish or failure.
  bool ended() const { return finished || error.has_value(); }
};

class URLLoaderTest : public ::testing::Test {
 protected:
  // Shared singletons are cleared so that cookies or cached answers from an earlier test cannot
  // change a later one. For example, CachePolicies counts exactly 4 requests, which only holds
  // with an empty cache.
  void SetUp() override {
    RunLoop::resetMainForTesting();
    Settings::shared().reset();
    CookieStore::shared().deleteAllCookies();
    URLCache::shared().removeAllCachedResponses();
  }
  void TearDown() override { Settings::shared().reset(); }

  // Loads to the end on the main loop, without moving a virtual clock.
  std::unique_ptr<Recorder> load(URLRequest request, bool follow = true) {
    auto rec = std::make_unique<Recorder>();
    rec->followRedirects = follow;
    auto c = URLConnection::create(std::move(request), rec.get());
    // A load that has not ended within the limit of 10 fails through EXPECT_TRUE rather than
    // ASSERT, so the caller still gets the recorder back. The connection is released when the
    // helper returns.
    EXPECT_TRUE(RunLoop::main().runUntil([&] { return rec->ended(); }, 10));
    return rec;
  }

  // Each test gets its own peer, whose requests() lists what it received in order.
  peers::HttpPeer peer;
};

TEST_F(URLLoaderTest, GetAndPostAsynchronously) {
  peer.setReply("/get", {200, "hello", false, {{"X-Thing", "1"}}, "application/x-page; charset=UTF-8"});
  peer.setReply("/post", {201, "made", false});

  auto got = load(URLRequest(peer.baseURL() + "/get?q=1"));
  EXPECT_EQ(got->calls, (std::vector<std::string>{"will-send", "response 200", "data", "finish"}));
  EXPECT_EQ(got->body, "hello");
  EXPECT_EQ(got->response->url, peer.baseURL() + "/get?q=1");
  // The MIME type drops the charset parameter, and the encoding name is lowered from "UTF-8" to
  // "utf-8".
  EXPECT_EQ(got->response->mimeType, "application/x-page");
  EXPECT_EQ(got->response->textEncodingName, "utf-8");
  // 5 is the length of "hello".
  EXPECT_EQ(got->response->expectedContentLength, 5);
  // Header names are matched without case.
  EXPECT_EQ(got->response->headers.get("x-thing"), "1");
  EXPECT_EQ(got->response->headers.get("CONTENT-TYPE"), "application/x-page; charset=UTF-8");

  URLRequest post(peer.baseURL() + "/post");
  post.method = "POST";
  post.headers.set("Content-Type", "application/octet-stream");
  post.headers.set("X-Mine", "yes");
  // The length argument keeps the embedded NUL, so the 3-byte body checks that POST bodies go out
  // byte for byte.
  const std::string payload("a\0b", 3);
  post.body.assign(payload.begin(), payload.end());
  auto made = load(post);
  EXPECT_TRUE(made->finished);
  EXPECT_EQ(made->response->statusCode, 201);
  EXPECT_EQ(made->body, "made");

  // Both loads reached the peer, in the order they were made.
  const auto seen = peer.requests();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].method, "GET");
  EXPECT_EQ(seen[1].method, "POST");
  EXPECT_EQ(seen[1].body, payload);
  EXPECT_EQ(seen[1].header("content-type"), "application/octet-stream");
  EXPECT_EQ(seen[1].header("x-mine"), "yes");
}

TEST_F(URLLoaderTest, DelegateHearsOnALaterTurnOnTheStartingLoop) {
  peer.setReply("/a", {200, "x", false});
  Recorder rec;
  auto c = URLConnection::create(URLRequest(peer.baseURL() + "/a"), &rec);
  // create makes no callback inside itself; the first one only comes on a turn of the loop.
  EXPECT_TRUE(rec.calls.empty());
  ASSERT_TRUE(RunLoop::main().runUntil([&] { return rec.ended(); }));
  EXPECT_TRUE(c->isFinished());
}

TEST_F(URLLoaderTest, SynchronousGetAndPost) {
  peer.setReply("/s", {200, "sync body", false, {{"Set-Cookie", "k=v"}}});
  const auto ok = sendSynchronousRequest(URLRequest(peer.baseURL() + "/s"));
  ASSERT_TRUE(ok.succeeded()) << ok.error->localizedDescription();
  EXPECT_EQ(ok.response->statusCode, 200);
  EXPECT_EQ(platform::textOf(ok.body), "sync body");

  URLRequest post(peer.baseURL() + "/s");
  post.method = "POST";
  post.body = {'x', '=', '1'};
  const auto posted = sendSynchronousRequest(post);
  EXPECT_TRUE(posted.succeeded());
  ASSERT_EQ(peer.requests().size(), 2u);
  EXPECT_EQ(peer.requests()[1].body, "x=1");
  // From another thread too.
  SyncResult fromThread;
  // The same call works on a thread that is not the main one.
  std::thread([&] { fromThread = sendSynchronousRequest(URLRequest(peer.baseURL() + "/s")); }).join();
  EXPECT_EQ(platform::textOf(fromThread.body), "sync body");
}

TEST_F(URLLoaderTest, RedirectsAreReportedHopByHopOrFollowed) {
  peer.setReply("/one", {302, "", false, {{"Location", "/two"}, {"X-Hop", "1"}}});
  peer.setReply("/two", {301, "moved", false, {{"Location", "/three"}, {"X-Hop", "2"}}});
  peer.setReply("/three", {200, "arrived", false});

  auto followed = load(URLRequest(peer.baseURL() + "/one"));
  // The relative Location "/two" is resolved against the request URL. Each hop calls the hook
  // before the final 200 arrives.
  EXPECT_EQ(followed->calls, (std::vector<std::string>{"will-send", "redirect 302 -> " + peer.baseURL() + "/two",
                                                       "redirect 301 -> " + peer.baseURL() + "/three", "response 200",
                                                       "data", "finish"}));
  ASSERT_EQ(followed->redirects.size(), 2u);
  EXPECT_EQ(followed->redirects[0].headers.get("x-hop"), "1");
  EXPECT_EQ(followed->redirects[1].headers.get("X-HOP"), "2");
  EXPECT_EQ(followed->body, "arrived");
  EXPECT_EQ(followed->response->url, peer.baseURL() + "/three");

  // Declining a hop delivers that redirect answer as the response.
  auto stopped = load(URLRequest(peer.baseURL() + "/two"), /*follow=*/false);
  EXPECT_EQ(stopped->response->statusCode, 301);
  EXPECT_EQ(stopped->body, "moved");
  EXPECT_TRUE(stopped->finished);

  // A POST answered by 303 goes on as a GET without its body.
  peer.setReply("/form", {303, "", false, {{"Location", "/three"}}});
  URLRequest post(peer.baseURL() + "/form");
  post.method = "POST";
  post.body = {'a'};
  const auto sync = sendSynchronousRequest(post);
  EXPECT_EQ(platform::textOf(sync.body), "arrived");
  ASSERT_FALSE(peer.requests().empty());
  EXPECT_EQ(peer.requests().back().method, "GET");
  EXPECT_EQ(peer.requests().back().body, "");

  // A redirect to another scheme is refused.
  peer.setReply("/evil", {302, "", false, {{"Location", "file:///etc/passwd"}}});
  auto evil = load(URLRequest(peer.baseURL() + "/evil"));
  ASSERT_TRUE(evil->error);
  EXPECT_EQ(evil->error->code, kURLErrorUnsupportedURL);

  // A loop ends.
  peer.setReply("/loop", {302, "", false, {{"Location", "/loop"}}});
  const auto looped = sendSynchronousRequest(URLRequest(peer.baseURL() + "/loop"));
  ASSERT_FALSE(looped.succeeded());
  EXPECT_EQ(looped.error->code, kURLErrorHTTPTooManyRedirects);
}

TEST_F(URLLoaderTest, CookiesAreKeptAndSentBackUnlessTurnedOff) {
  // Two Set-Cookie headers on one redirect answer are both stored.
  peer.setReply("/login", {302, "", false, {{"Set-Cookie", "session=abc; Path=/"}, {"Set-Cookie", "theme=dark"}, {"Location", "/home"}}});
  peer.setReply("/home", {200, "home", false});
  auto rec = load(URLRequest(peer.baseURL() + "/login"));
  EXPECT_TRUE(rec->finished);
  // The cookie set by the redirect answer already goes with the next hop.
  ASSERT_FALSE(peer.requests().empty());
  // Both stored cookies are joined with "; " into one Cookie header on the /home request.
  EXPECT_EQ(peer.requests().back().header("Cookie"), "session=abc; theme=dark");

  URLRequest plain(peer.baseURL() + "/home");
  // With handlesCookies off, no Cookie header is sent, and the store still holds the two cookies
  // from before.
  plain.handlesCookies = false;
  sendSynchronousRequest(plain);
  ASSERT_FALSE(peer.requests().empty());
  EXPECT_EQ(peer.requests().back().header("Cookie"), "");
  EXPECT_EQ(CookieStore::shared().allCookies().size(), 2u);
}

TEST_F(URLLoaderTest, IdleTimeOutOnTheInstalledClock) {
  // While this object lives, time only moves when advance is called.
  ScopedVirtualClock clock;
  peer.setReply("/slow", {200, "late", true});
  // The second argument, 5, is the idle time-out that this test runs out.
  URLRequest request(peer.baseURL() + "/slow", 5);
  Recorder rec;
  auto c = URLConnection::create(request, &rec);
  // Waiting until the request has reached the peer means the load is under way before the clock
  // moves.
  ASSERT_TRUE(platform::testutil::waitUntil([&] { return peer.requests().size() == 1; }));
  // 4 is below the limit of 5, so no time-out is due yet.
  clock->advance(4);
  // Not yet: the load is still waiting.
  RunLoop::main().runUntil([&] { return rec.ended(); }, 0.1);
  EXPECT_FALSE(rec.ended());
  // 4 + 1.5 = 5.5, past the limit of 5.
  clock->advance(1.5);
  ASSERT_TRUE(RunLoop::main().runUntil([&] { return rec.ended(); }));
  ASSERT_TRUE(rec.error);
  EXPECT_EQ(rec.error->code, kURLErrorTimedOut);
  // Only the first send and the failure are reported: no response and no data.
  EXPECT_EQ(rec.calls, (std::vector<std::string>{"will-send", "fail -1001"}));

  // The synchronous form: the caller blocks until the clock passes the limit.
  std::optional<SyncResult> sync;
  // This thread blocks inside the call, and the main thread moves the clock by 3, which is past
  // the limit of 2.
  std::thread waiter([&] { sync = sendSynchronousRequest(URLRequest(peer.baseURL() + "/slow", 2)); });
  while (peer.requests().size() < 2) std::this_thread::yield();
  clock->advance(3);
  waiter.join();
  ASSERT_FALSE(sync->succeeded());
  EXPECT_EQ(sync->error->code, kURLErrorTimedOut);

  // When the blocked caller is the one who moves the clock, nothing else
  // will: a silent server is then timed out in real time.
  const auto blocked = sendSynchronousRequest(URLRequest(peer.baseURL() + "/slow", 0.2));
  ASSERT_FALSE(blocked.succeeded());
  EXPECT_EQ(blocked.error->code, kURLErrorTimedOut);
}

TEST_F(URLLoaderTest, RefusedLoadsFailWithTheirCode) {
  struct Case {
    std::string url;
    bool noNetwork;
    long code;
  } cases[] = {
      {"file:///etc/passwd", false, kURLErrorUnsupportedURL},
      {"ftp://127.0.0.1/x", false, kURLErrorUnsupportedURL},
      {"javascript:alert(1)", false, kURLErrorUnsupportedURL},
      {"http://127.0.0.1/a b", false, kURLErrorUnsupportedURL},
      {peer.baseURL() + "/x", true, kURLErrorNotConnectedToInternet},
  };
  for (const Case& k : cases) {
    // The setting is written for every case, so only the last case turns the network off. TearDown
    // resets it afterwards.
    Settings::shared().set("no-network", k.noNetwork ? "1" : "0");
    auto rec = load(URLRequest(k.url));
    ASSERT_TRUE(rec->error) << k.url;
    EXPECT_EQ(rec->error->domain, kURLErrorDomain);
    EXPECT_EQ(rec->error->code, k.code) << k.url;
    EXPECT_FALSE(rec->response);
    // The synchronous form fails with the same code.
    EXPECT_EQ(sendSynchronousRequest(URLRequest(k.url)).error->code, k.code) << k.url;
  }
  // No refused load reaches the peer, not even the no-network one aimed at the peer's own URL.
  EXPECT_TRUE(peer.requests().empty());
}

TEST_F(URLLoaderTest, CancelReportsNothingAfterwards) {
  // A large body keeps the transfer going across several reads.
  peer.setReply("/a", {200, std::string(100000, 'a'), false});
  Recorder before, during, after;
  // A baseline is taken so the count checks do not depend on loads left over from elsewhere.
  const size_t loads = URLConnection::loadsInProgress();
  auto early = URLConnection::create(URLRequest(peer.baseURL() + "/a"), &before);
  EXPECT_EQ(loads + 1, URLConnection::loadsInProgress());
  // Cancelling before any turn of the loop removes the load from the count. The second cancel does
  // not lower it again, as the check below shows.
  early->cancel();
  early->cancel();
  EXPECT_EQ(loads, URLConnection::loadsInProgress());
  during.cancelOnResponse = true;
  auto mid = URLConnection::create(URLRequest(peer.baseURL() + "/a"), &during);
  auto marker = URLConnection::create(URLRequest(peer.baseURL() + "/a"), &after);
  // The marker's end and a second recorded call on the cancelling load show that both have been
  // served.
  ASSERT_TRUE(RunLoop::main().runUntil([&] { return after.ended() && !during.calls.empty() && during.calls.size() > 1; }));
  // Let anything still in flight arrive.
  auto last = load(URLRequest(peer.baseURL() + "/a"));
  EXPECT_TRUE(before.calls.empty());
  // Cancelling inside the response callback stops all later callbacks, data and finish included.
  EXPECT_EQ(during.calls, (std::vector<std::string>{"will-send", "response 200"}));
  EXPECT_EQ(after.body.size(), 100000u);
  // The cancelled connection can still report its request.
  EXPECT_TRUE(mid->currentRequest().url.size() > 0);
  // Ended, failed or cancelled: none is counted as in progress any more.
  EXPECT_EQ(loads, URLConnection::loadsInProgress());
}

TEST_F(URLLoaderTest, CachePolicies) {
  // max-age=60 makes /c fresh for the rest of the test; /nc has no lifetime.
  peer.setReply("/c", {200, "v1", false, {{"Cache-Control", "max-age=60"}}});
  peer.setReply("/nc", {200, "n1", false});
  EXPECT_EQ(load(URLRequest(peer.baseURL() + "/c"))->body, "v1");
  EXPECT_EQ(load(URLRequest(peer.baseURL() + "/nc"))->body, "n1");
  // The new replies tell a cached answer (v1, n1) apart from a new fetch (v2, n2).
  peer.setReply("/c", {200, "v2", false, {{"Cache-Control", "max-age=60"}}});
  peer.setReply("/nc", {200, "n2", false});

  auto with = [&](const std::string& path, CachePolicy policy) {
    URLRequest r(peer.baseURL() + path);
    r.cachePolicy = policy;
    return sendSynchronousRequest(r);
  };
  // Fresh answers come from the cache; answers without a lifetime are asked for again.
  EXPECT_EQ(platform::textOf(with("/c", CachePolicy::UseProtocolCachePolicy).body), "v1");
  EXPECT_EQ(platform::textOf(with("/nc", CachePolicy::UseProtocolCachePolicy).body), "n2");
  // ReturnCacheDataElseLoad finds the cached /c answer, so it does not load.
  EXPECT_EQ(platform::textOf(with("/c", CachePolicy::ReturnCacheDataElseLoad).body), "v1");
  // Reloading skips the cache and reaches the peer.
  EXPECT_EQ(platform::textOf(with("/c", CachePolicy::ReloadIgnoringLocalAndRemoteCacheData).body), "v2");
  // With nothing cached and loading forbidden, the load fails without any request.
  const auto missing = with("/never", CachePolicy::ReturnCacheDataDontLoad);
  ASSERT_FALSE(missing.succeeded());
  EXPECT_EQ(missing.error->code, kURLErrorResourceUnavailable);
  const size_t asked = peer.requests().size();
  // The 4 requests are the first loads of /c and /nc, the new fetch of /nc and the reload of /c.
  // The two cached answers and /never never reach the peer.
  EXPECT_EQ(asked, 4u);
}

TEST_F(URLLoaderTest, FiftyTransfersAtOnce) {
  for (int i = 0; i < 50; ++i) peer.setReply("/n" + std::to_string(i), {200, "body " + std::to_string(i), false});
  std::vector<std::unique_ptr<Recorder>> recs;
  std::vector<std::shared_ptr<URLConnection>> conns;
  for (int i = 0; i < 50; ++i) {
    recs.push_back(std::make_unique<Recorder>());
    conns.push_back(URLConnection::create(URLRequest(peer.baseURL() + "/n" + std::to_string(i)), recs.back().get()));
  }
  // All 50 are counted before any turn of the loop.
  EXPECT_EQ(50u, URLConnection::loadsInProgress());
  ASSERT_TRUE(RunLoop::main().runUntil(
      [&] { return std::all_of(recs.begin(), recs.end(), [](const auto& r) { return r->ended(); }); }, 20));
  // Each body matches its own path, so answers are not mixed up between loads.
  for (int i = 0; i < 50; ++i) EXPECT_EQ(recs[i]->body, "body " + std::to_string(i));
  EXPECT_EQ(0u, URLConnection::loadsInProgress());
}

TEST_F(URLLoaderTest, ConnectionRefusedFails) {
  peers::RefusedPort refused;
  // RefusedPort provides an address where connections are refused, which gives the cannot-connect
  // code.
  auto rec = load(URLRequest(refused.baseURL() + "/x"));
  ASSERT_TRUE(rec->error);
  EXPECT_EQ(rec->error->code, kURLErrorCannotConnectToHost);
}

// Against a server that misbehaves: a body that never ends and a gzip bomb
// stop at the body cap, a trickle and a silent server end at the deadline, and
// a fast server is held back to what the receiver takes.

// Counts what comes.
struct Collector : URLConnectionDelegate {
  // Total bytes over all data callbacks.
  size_t received = 0;
  int dataCalls = 0;
  // The largest single delivery, used to check how much is handed over per turn.
  size_t largestCall = 0;
  std::optional<Error> error;
  bool finished = false;
  void connectionDidReceiveData(URLConnection&, const Data& d) override {
    received += d.size();
    ++dataCalls;
    largestCall = std::max(largestCall, d.size());
  }
  void connectionDidFinishLoading(URLConnection&) override { finished = true; }
  void connectionDidFailWithError(URLConnection&, const Error& e) override { error = e; }
  bool ended() const { return finished || error.has_value(); }
};

// Adds a misbehaving server next to the plain peer of the base fixture.
class HostileServer : public URLLoaderTest {
 protected:
  peers::HostilePeerServer server;
};

TEST_F(HostileServer, EndlessBodyAndBombStopAtTheCap) {
  // 4 << 20 is 4 MiB.
  constexpr size_t kCap = 4u << 20;
  const struct {
    const char* what;
    size_t cap;  // 0: the loader's own
    bool synchronous;
  } cases[] = {
      {"endless", kCap, false}, {"endless", kCap, true}, {"bomb", kCap, false},
      {"bomb", kCap, true},     {"bomb", 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.what) + (c.synchronous ? " sync" : " async") + " cap " + std::to_string(c.cap));
    // The server is shared by all cases, so only what it sent after this point counts toward this
    // case.
    const size_t sentBefore = server.peer().bytesSent();
    URLRequest request(server.url(c.what));
    // A cap of 0 leaves maxBodyBytes unset, so the loader's kDefaultMaxBodyBytes applies, as the
    // next line mirrors.
    if (c.cap) request.maxBodyBytes = c.cap;
    const size_t cap = c.cap ? c.cap : kDefaultMaxBodyBytes;
    std::optional<Error> error;
    size_t kept = 0;
    if (c.synchronous) {
      const SyncResult result = sendSynchronousRequest(request);
      error = result.error;
      kept = result.body.size();
    } else {
      Collector rec;
      auto connection = URLConnection::create(request, &rec);
      ASSERT_TRUE(testutil::waitUntil([&] { return rec.ended(); }));
      error = rec.error;
      kept = rec.received;
    }
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code, kURLErrorDataLengthExceedsMaximum);
    // The delivered body never goes past the cap, even for a compressed body that grows when
    // unpacked.
    EXPECT_LE(kept, cap);
    // The transfer stopped: the server did not go on sending for long.
    EXPECT_LT(server.peer().bytesSent() - sentBefore, cap + (32u << 20));
  }
}

// A plain server's body past the cap: it arrives faster than the loop takes
// it, so the transfer is held back and goes on past the cap when resumed.
TEST_F(URLLoaderTest, ABodyPastTheCapFailsAlsoWhenItWasHeldBack) {
  // 16 MiB of body against a cap of 8 MiB.
  peer.setReply("/big", Reply{200, std::string(16u << 20, 'b')});
  URLRequest request(peer.baseURL() + "/big");
  request.maxBodyBytes = 8u << 20;
  Collector rec;
  auto connection = URLConnection::create(request, &rec);
  ASSERT_TRUE(testutil::waitUntil([&] { return rec.ended(); }));
  ASSERT_TRUE(rec.error);
  EXPECT_EQ(rec.error->code, kURLErrorDataLengthExceedsMaximum);
  // At most 8 MiB is handed over before the failure.
  EXPECT_LE(rec.received, request.maxBodyBytes);
}

TEST_F(HostileServer, TrickleEndsAtTheDeadlineOnTheInstalledClock) {
  ScopedVirtualClock clock;
  // The idle time-out of 60 is far above the deadline of 5, so only the deadline can end this
  // load.
  URLRequest request(server.url("drip?every_ms=5"), 60);
  request.deadlineSeconds = 5;
  Collector rec;
  auto connection = URLConnection::create(request, &rec);
  // Each byte is a sign of life: the idle time-out never comes.
  ASSERT_TRUE(testutil::waitUntil([&] { return rec.received >= 3; }));
  // 5.5 is past the deadline of 5 but far below the idle limit of 60.
  clock->advance(5.5);
  ASSERT_TRUE(testutil::waitUntil([&] { return rec.ended(); }));
  ASSERT_TRUE(rec.error);
  EXPECT_EQ(rec.error->code, kURLErrorTimedOut);
  // The load is never reported as finished.
  EXPECT_FALSE(rec.finished);
}

TEST_F(HostileServer, SynchronousLoadsEndAtTheDeadline) {
  // Real time here: the blocked caller is the one who would move a virtual
  // clock. The deadline is short and the idle time-out long.
  for (const char* what : {"drip?every_ms=5", "silent"}) {
    // Each server is run both with and without a virtual clock installed.
    for (bool virtualClock : {false, true}) {
      SCOPED_TRACE(std::string(what) + (virtualClock ? " virtual clock" : " real clock"));
      std::optional<ScopedVirtualClock> clock;
      // The optional installs the virtual clock only for that case, and it is removed at the end
      // of the iteration.
      if (virtualClock) clock.emplace();
      URLRequest request(server.url(what), 60);
      // 0.3 seconds of real time bounds each case.
      request.deadlineSeconds = 0.3;
      const SyncResult result = sendSynchronousRequest(request);
      ASSERT_TRUE(result.error);
      EXPECT_EQ(result.error->code, kURLErrorTimedOut);
    }
  }
}

TEST_F(HostileServer, AFastServerIsHeldBackToWhatTheLoopTakes) {
  URLRequest request(server.url("endless"));
  // 1 << 30 is 1 GiB, a cap this test never reaches.
  request.maxBodyBytes = size_t{1} << 30;
  Collector rec;
  auto connection = URLConnection::create(request, &rec);
  // The count waited for is counted from this request.
  ASSERT_TRUE(testutil::waitUntil([&] { return server.peer().requestCount() == 1; }));
  // The loop stands still while more than a megabyte arrives and waits. What
  // the turns above handed over does not count: it no longer waits.
  const auto waiting = [&] { return server.peer().bytesSent() - rec.received; };
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (waiting() < (1u << 20) + (64u << 10) && std::chrono::steady_clock::now() < giveUp) std::this_thread::yield();
  ASSERT_GE(waiting(), (1u << 20) + (64u << 10));
  // Then each turn hands over what came, in one call. The loader may not have
  // read the network yet when the first turns run: turn on until it has.
  for (int turn = 1; turn <= 20 || (rec.dataCalls == 0 && std::chrono::steady_clock::now() < giveUp); ++turn) {
    const int calls = rec.dataCalls;
    RunLoop::main().runOnce();
    // No turn makes more than one data call.
    EXPECT_LE(rec.dataCalls - calls, 1) << "turn " << turn;
    if (rec.dataCalls == 0) std::this_thread::yield();
  }
  EXPECT_GE(rec.dataCalls, 1);
  // What waits for the loop stays near a megabyte (one read of the network may come on top).
  EXPECT_LE(rec.largestCall, (1u << 20) + (256u << 10));
  connection->cancel();
  // Cancelling makes neither a finish nor a failure callback.
  EXPECT_FALSE(rec.ended());
}

}  // namespace
