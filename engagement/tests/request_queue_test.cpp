// The request queue against a loopback server: one request in flight,
// batches of stored events, signatures, failures, restarts and replies that
// keep stored requests.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>

#include "engagement/KDCoreDataRequestStore.h"
#include "engagement/KDNetworkStatusManager.h"
#include "engagement/KDRequestQueue.h"
#include "engagement/KDRequestUtils.h"
#include "engagement/KDURLUtils.h"
#include "engagement/tests/engagement_fixture.h"
#include "http/GH_DownloadCache.h"
#include "platform/files/files.h"
#include "platform/foundation/notification_center.h"
#include "platform/net/http_stream.h"
#include "platform/net/reachability.h"
#include "platform/runloop/clock.h"
#include "platform/runloop/run_loop.h"
#include "platform/testing/wait.h"
#include "platform/testing/temp_dir.h"
#include "tests/peers/http_client_peer.h"
#include "tests/peers/refused_port.h"

using peers::HttpClientPeer;
using platform::Dictionary;

using platform::testutil::waitUntil;

namespace {

struct RecordingSender : KDRequestSender {
  bool performRequestCallback(const std::string& selector, const std::shared_ptr<GH_HTTPRequest>& r) override {
    calls.push_back(selector + " " + std::to_string(r->responseStatusCode()));
    return true;
  }
  std::vector<std::string> calls;
};

struct RecordingDelegate : KDRequestQueueDelegate {
  void requestQueueDidTransitionToNetworkState(KDRequestQueue*, int32_t s) override { network.push_back(s); }
  std::vector<int32_t> network;
};

int countOf(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

class RequestQueue : public ::testing::Test {
 protected:
  void SetUp() override {
    GH_HTTPRequest::setNetworkRunLoopForTesting(platform::RunLoop::currentShared());
    auto& m = KDNetworkStatusManager::sharedSingleton();
    m.setRequestStore(std::make_unique<KDCoreDataRequestStore>(dir.path() / KDCoreDataRequestStore::kFileName));
    m.setBatchSize(100);  // as the session sets it on WiFi
    platform::net::setReachabilityProbe([this](const platform::net::ReachabilityTarget&) -> std::optional<uint32_t> {
      return reachable ? platform::net::kReachabilityReachable : 0u;
    });
    startServer();
    ctx.session.localSessionId_ = m.createLocalSession();
  }
  void TearDown() override {
    GH_DownloadCache::freeCache();
    if (dataDirBefore) platform::files::setDataDir(*dataDirBefore);
    queue.reset();
    if (server) server->peer().releaseStalled();
    host.reset();
    platform::net::setReachabilityProbe(nullptr);
    KDNetworkStatusManager::sharedSingleton().setRequestStore(nullptr);
    KDNetworkStatusManager::sharedSingleton().setBatchSize(0);
    GH_HTTPRequest::setNetworkRunLoopForTesting(nullptr);
    platform::net::closeIdleHttpConnections();
  }

  void startServer(int port = 0) {
    server = std::make_unique<peers::HttpClientPeerServer>();
    // The server answers on its own port; the API address follows it.
    ctx.config.server = server->baseURL();
    (void)port;
  }
  KDRequestQueue& makeQueue() {
    queue = std::make_unique<KDRequestQueue>();
    queue->setDelegate(&delegate);
    return *queue;
  }
  void sendEvent(const std::string& name, bool reliable = true) {
    queue->sendRequestWithDelegateUrlMethodParametersCallbackDataSuccessCallbackFailureCallbackReliable(
        &sender, KDURLUtils::urlBaseForSendEvent(), "POST", Dictionary{{"event", name}},
        Dictionary{{"_event", name}, {"_smRequestType", "Log Action " + name}}, "eventDidSucceed:", "eventDidFail:",
        reliable);
  }
  // The HTTP client's shared download cache, in this test's folder.
  void cacheInTestFolder() {
    dataDirBefore = platform::files::dataDir();
    platform::files::setDataDir(dir.path() / "data");
    GH_DownloadCache::freeCache();
  }
  // The data folder the other tests use comes back when this test's goes:
  // what later tests store must not land in a folder already removed.
  std::optional<std::filesystem::path> dataDirBefore;
  // Nothing more is under way than the `held` transfers a stalled server keeps.
  static void settle(size_t held = 0) {
    ASSERT_TRUE(platform::testutil::settle([held] { return GH_HTTPRequest::sharedQueue().operationCount() <= held; }));
  }
  bool idle() { return queue->queueState() == KDRequestQueue::QueueIdle && !queue->currentRequest(); }
  std::vector<HttpClientPeer::Received> received() { return server->peer().received(); }
  std::string path(const std::string& url) { return KDURLUtils::splitURL(url)->path; }
  std::string syncPath() { return path(KDURLUtils::urlBaseForSync()); }
  std::string eventsPath() { return path(KDURLUtils::urlBaseForSendEvent()); }
  void json(const std::string& p, const std::string& body, int status = 200, bool stall = false) {
    server->peer().setScript(p, {.status = status, .headers = {{"Content-Type", "application/json"}}, .body = body,
                                 .stall = stall});
  }
  // Checks the body's signature the way the server does.
  void expectSigned(const HttpClientPeer::Received& r, const std::string& sessionId = "") {
    const auto [body, sig] = kdtest::splitSignature(r.body);
    EXPECT_EQ(kdtest::expectedSignature(r.method, ctx.config.server, r.path, body, kdtest::kAppId, sessionId), sig)
        << r.path << " " << body;
  }

  std::atomic<bool> reachable{true};
  platform::ScopedVirtualClock clock;
  kdtest::ScopedContext ctx;
  platform::testutil::TempDir dir;
  std::unique_ptr<peers::HttpClientPeerServer> server;
  std::unique_ptr<peers::PeerHost> host;
  std::unique_ptr<KDRequestQueue> queue;
  RecordingSender sender;
  RecordingDelegate delegate;
};

TEST_F(RequestQueue, OlderEventsGoOutInSignedBatchesOfAHundredOneAtATime) {
  auto& m = KDNetworkStatusManager::sharedSingleton();
  for (int i = 0; i < 250; ++i) {
    clock->advance(1);
    m.registerRequestWithUrlWithParamStringWithMethodWithUserInfoWithPriorityWithEventName(
        KDURLUtils::urlBaseForSendEvent(), std::nullopt, "POST", "{}", std::nullopt, "ev" + std::to_string(i));
  }
  m.createServerSessionWithLocalId("srv-old", *ctx.session.localSessionId_);
  // The next run: a new store object and a new current session.
  m.setRequestStore(std::make_unique<KDCoreDataRequestStore>(dir.path() / KDCoreDataRequestStore::kFileName));
  ctx.session.localSessionId_ = m.createLocalSession();
  ctx.session.sessionId_ = "srv-new";

  json(syncPath(), "{\"logging\":false}", 200, /*stall=*/true);
  makeQueue();
  EXPECT_EQ(KDRequestQueue::QueueRunning, queue->queueState());  // the store is not empty
  queue->reconnect();
  ASSERT_TRUE(waitUntil([&] { return received().size() == 1; }));
  settle(1);  // the first batch is held: nothing else may start meanwhile
  EXPECT_EQ(1u, received().size());
  EXPECT_EQ(KDRequestQueue::NetworkConnecting, queue->networkState());
  server->peer().releaseStalled();
  ASSERT_TRUE(waitUntil([&] { return idle(); }));

  auto got = received();
  ASSERT_EQ(3u, got.size());
  std::vector<int> sizes;
  for (const auto& r : got) {
    EXPECT_EQ("POST", r.method);
    EXPECT_EQ(syncPath(), r.path);
    sizes.push_back(countOf(r.body, "events[][name]="));
    EXPECT_NE(std::string::npos, r.body.find("&session[id]=srv-old&session[started_at]="));
    expectSigned(r, "srv-new");
  }
  EXPECT_EQ((std::vector<int>{100, 100, 50}), sizes);
  EXPECT_TRUE(std::regex_search(got[0].body, std::regex("^events\\[\\]\\[name\\]=ev0&events\\[\\]\\[z\\]=\\d+&")));
  EXPECT_EQ(0, m.queueSize());
  EXPECT_EQ(KDRequestQueue::NetworkOnline, queue->networkState());
  EXPECT_EQ(3u, ctx.session.replies.size());  // every JSON reply reaches the session
  EXPECT_EQ((std::vector<bool>{false, false, false}), ctx.config.loggingSwitches);
}

TEST_F(RequestQueue, RequestsQueuedWhileOneIsInFlightAllGoInOrder) {
  json(eventsPath(), "{}", 200, /*stall=*/true);
  makeQueue();
  sendEvent("first");
  ASSERT_TRUE(waitUntil([&] { return received().size() == 1; }));
  sendEvent("stored");
  queue->sendRequestWithDelegateUrlMethodParametersCallbackDataSuccessCallbackFailureCallbackReliable(
      &sender, KDURLUtils::urlBaseForAchievementsList(), "GET", Dictionary{{"a", 1}}, Dictionary{}, "userDidLoad:",
      std::nullopt, /*reliable=*/false);
  EXPECT_EQ(1u, queue->pendingCount());
  settle(1);
  EXPECT_EQ(1u, received().size());
  server->peer().releaseStalled();
  ASSERT_TRUE(waitUntil([&] { return idle() && received().size() == 3; }));

  auto got = received();
  EXPECT_NE(std::string::npos, got[0].body.find("event=first"));
  // The unreliable one waited its turn, then the store drained.
  EXPECT_EQ(path(KDURLUtils::urlBaseForAchievementsList()), got[1].path);
  EXPECT_NE(std::string::npos, got[2].body.find("event=stored"));
  for (const auto& r : got)
    if (r.method == "POST") expectSigned(r);
  EXPECT_EQ((std::vector<std::string>{"eventDidSucceed: 200", "userDidLoad: 200", "eventDidSucceed: 200"}),
            sender.calls);
  EXPECT_EQ(0, KDNetworkStatusManager::sharedSingleton().queueSize());
}

TEST_F(RequestQueue, StoredRequestsSurviveARestartAndDrainWhenTheNetworkReturns) {
  // The server is away: its port answers nothing.
  server.reset();
  peers::RefusedPort away;
  ctx.config.server = away.baseURL();
  makeQueue();
  sendEvent("strike");
  ASSERT_TRUE(waitUntil([&] { return !sender.calls.empty(); }));
  EXPECT_EQ("eventDidFail: 0", sender.calls[0]);
  EXPECT_EQ(KDRequestQueue::NetworkOffline, queue->networkState());
  // Arriving while offline, each tries the store again (oldest first) and fails again.
  for (const char* name : {"spare", "turkey"}) {
    sendEvent(name);
    EXPECT_EQ(KDRequestQueue::NetworkConnecting, queue->networkState());
    ASSERT_TRUE(waitUntil([&] { return queue->networkState() == KDRequestQueue::NetworkOffline; }));
  }
  EXPECT_EQ(3, KDNetworkStatusManager::sharedSingleton().queueSize());

  // Restart: the queue and the store object go, the file stays.
  queue.reset();
  auto& m = KDNetworkStatusManager::sharedSingleton();
  m.freeStore();
  m.setRequestStore(std::make_unique<KDCoreDataRequestStore>(dir.path() / KDCoreDataRequestStore::kFileName));
  ctx.session.localSessionId_ = m.createLocalSession();
  makeQueue();
  delegate.network.clear();

  // Still no network: nothing moves.
  reachable = false;
  platform::net::notifyReachabilityChanged();
  settle();
  EXPECT_EQ(KDRequestQueue::NetworkOffline, queue->networkState());

  // The server comes back (on a port of its own), and so does the network.
  server = std::make_unique<peers::HttpClientPeerServer>();
  ctx.config.server = server->baseURL();
  json(syncPath(), "{}");
  reachable = true;
  platform::net::notifyReachabilityChanged();
  ASSERT_TRUE(waitUntil([&] { return received().size() == 1 && idle(); }));
  auto got = received();
  EXPECT_EQ(syncPath(), got[0].path);
  EXPECT_TRUE(std::regex_search(got[0].body, std::regex("^events\\[\\]\\[name\\]=strike&events\\[\\]\\[z\\]=\\d+&"
                                                        "events\\[\\]\\[name\\]=spare&.*events\\[\\]\\[name\\]=turkey")))
      << got[0].body;
  expectSigned(got[0]);
  EXPECT_EQ(0, m.queueSize());
  EXPECT_EQ((std::vector<int32_t>{KDRequestQueue::NetworkConnecting, KDRequestQueue::NetworkOnline}),
            delegate.network);
}

TEST_F(RequestQueue, ServerTroubleKeepsStoredRequestsOtherErrorsDropThem) {
  const std::pair<int, bool> cases[] = {{500, true}, {503, true}, {408, true}, {429, true},
                                        {400, false}, {404, false}, {200, false}};
  makeQueue();
  for (const auto& [status, kept] : cases) {
    SCOPED_TRACE(status);
    json(eventsPath(), "{}", status);
    sender.calls.clear();
    sendEvent("e" + std::to_string(status));
    ASSERT_TRUE(waitUntil([&] { return !sender.calls.empty() && idle(); }));
    EXPECT_EQ("eventDidSucceed: " + std::to_string(status), sender.calls[0]);  // callers read the status
    EXPECT_EQ(kept ? 1 : 0, KDNetworkStatusManager::sharedSingleton().queueSize());
    EXPECT_EQ(KDRequestQueue::NetworkOnline, queue->networkState());
    if (kept) {
      // The kept request waits out its back-off, not in a loop; the next one goes at once.
      json(eventsPath(), "{}", 200);
      sendEvent("next");
      ASSERT_TRUE(waitUntil([&] { return received().size() == 2 && idle(); }));
      EXPECT_EQ(1, KDNetworkStatusManager::sharedSingleton().queueSize());
      clock->advance(KDCoreDataRequestStore::kFirstRetryDelay);
      ASSERT_TRUE(waitUntil([&] { return received().size() == 3 && idle(); }));
      EXPECT_EQ(0, KDNetworkStatusManager::sharedSingleton().queueSize());
    }
    server->peer().releaseStalled();
    server = std::make_unique<peers::HttpClientPeerServer>();
    ctx.config.server = server->baseURL();
  }
}

TEST_F(RequestQueue, ARequestTheServerKeepsRefusingBacksOffHoldsBackNoOtherAndIsDroppedAfterItsLastTry) {
  auto& m = KDNetworkStatusManager::sharedSingleton();
  const std::string bad = server->baseURL() + "/v5/awards.json";
  // Stored earlier (offline, or in a run before): the refused one first.
  clock->advance(1);
  m.registerRequestWithUrlWithParamStringWithMethodWithUserInfoWithPriorityWithEventName(bad, std::nullopt, "GET", "{}",
                                                                                        std::nullopt, std::nullopt);
  for (const char* name : {"spare", "strike"}) {
    clock->advance(1);
    m.registerRequestWithUrlWithParamStringWithMethodWithUserInfoWithPriorityWithEventName(
        KDURLUtils::urlBaseForSendEvent(), std::nullopt, "POST",
        std::string("{\"_postString\":\"event=") + name + "\"}", std::nullopt, std::string(name));
  }
  json(path(bad), "{}", 503);
  json(eventsPath(), "{}");
  makeQueue();
  queue->reconnect();
  ASSERT_TRUE(waitUntil([&] { return received().size() == 3 && idle(); }));
  auto got = received();
  EXPECT_EQ(path(bad), got[0].path);
  EXPECT_NE(std::string::npos, got[1].body.find("event=spare"));
  EXPECT_NE(std::string::npos, got[2].body.find("event=strike"));
  EXPECT_EQ(1, m.queueSize());

  // Each try waits twice as long as the one before; none goes early.
  testing::internal::CaptureStderr();
  double wait = KDCoreDataRequestStore::kFirstRetryDelay;
  for (int attempt = 2; attempt <= KDCoreDataRequestStore::kMaxAttempts; ++attempt) {
    SCOPED_TRACE(attempt);
    clock->advance(wait - 1);
    settle();
    EXPECT_EQ(size_t(attempt + 1), received().size());
    clock->advance(1);
    ASSERT_TRUE(waitUntil([&] { return received().size() == size_t(attempt + 2) && idle(); }));
    EXPECT_EQ(path(bad), received().back().path);
    wait = std::min(wait * 2, KDCoreDataRequestStore::kMaxRetryDelay);
  }
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(0, m.queueSize());
  EXPECT_NE(std::string::npos, log.find("dropped: the server refused it 8 times")) << log;
  clock->advance(KDCoreDataRequestStore::kMaxRetryDelay * 2);
  settle();
  EXPECT_EQ(size_t(KDCoreDataRequestStore::kMaxAttempts + 2), received().size());
}

// A request refused in one run waits out its back-off in the store; when the
// next run comes before that ends, the request goes once it ends, not at the
// run after.
TEST_F(RequestQueue, ARequestOfAnEarlierRunGoesWhenItsBackOffEnds) {
  auto& m = KDNetworkStatusManager::sharedSingleton();
  json(eventsPath(), "{}", 503);
  makeQueue();
  sendEvent("strike");
  ASSERT_TRUE(waitUntil([&] { return !sender.calls.empty() && idle(); }));
  ASSERT_EQ(1, m.queueSize());

  // The next run: a new queue, store object and session.
  queue.reset();
  m.freeStore();
  m.setRequestStore(std::make_unique<KDCoreDataRequestStore>(dir.path() / KDCoreDataRequestStore::kFileName));
  ctx.session.localSessionId_ = m.createLocalSession();
  json(syncPath(), "{}");
  makeQueue();
  queue->reconnect();
  settle();
  EXPECT_EQ(1u, received().size());  // still waiting
  clock->advance(KDCoreDataRequestStore::kFirstRetryDelay);
  ASSERT_TRUE(waitUntil([&] { return received().size() == 2 && idle(); }));
  EXPECT_EQ(syncPath(), received().back().path);
  EXPECT_NE(std::string::npos, received().back().body.find("events[][name]=strike"));
  EXPECT_EQ(0, m.queueSize());
}

// With no store to keep them, reliable requests are kept in memory under the
// same rules: a refused one goes again after its back-off, one that failed
// on the way goes again once the network is back.
TEST_F(RequestQueue, WithoutAStoreReliableRequestsAreStillSentAgain) {
  // A file where the store's folder should be: the store cannot open.
  std::ofstream(dir.path() / "blocked") << "not a folder";
  auto store = std::make_unique<KDCoreDataRequestStore>(dir.path() / "blocked" / KDCoreDataRequestStore::kFileName);
  auto* disabled = store.get();
  KDNetworkStatusManager::sharedSingleton().setRequestStore(std::move(store));
  json(eventsPath(), "{}", 503);
  makeQueue();
  sendEvent("strike");
  ASSERT_TRUE(waitUntil([&] { return !sender.calls.empty() && idle(); }));
  ASSERT_TRUE(disabled->persistentStoreDisabled());
  EXPECT_EQ("eventDidSucceed: 503", sender.calls[0]);

  json(eventsPath(), "{}");
  clock->advance(KDCoreDataRequestStore::kFirstRetryDelay - 1);
  settle();
  EXPECT_EQ(1u, received().size());
  clock->advance(1);
  ASSERT_TRUE(waitUntil([&] { return received().size() == 2 && idle(); }));
  EXPECT_NE(std::string::npos, received()[1].body.find("event=strike"));
  expectSigned(received()[1]);
  clock->advance(KDCoreDataRequestStore::kMaxRetryDelay);
  settle();
  EXPECT_EQ(2u, received().size());  // delivered: not again

  // Lost on the way: sent again when the network returns.
  server->peer().setScript(eventsPath(), {.body = std::string(1000, 'x'), .reset = true});
  sendEvent("spare");
  ASSERT_TRUE(waitUntil([&] { return queue->networkState() == KDRequestQueue::NetworkOffline; }));
  json(eventsPath(), "{}");
  ASSERT_FALSE(sender.calls.empty());
  EXPECT_EQ("eventDidFail: 200", sender.calls.back());  // the answer broke off
  ASSERT_EQ(3u, received().size());
  reachable = false;
  platform::net::notifyReachabilityChanged();
  settle();
  reachable = true;
  platform::net::notifyReachabilityChanged();
  ASSERT_TRUE(waitUntil([&] { return received().size() == 4 && idle(); }));
  EXPECT_NE(std::string::npos, received()[3].body.find("event=spare"));
}

// A server that takes an API request and never answers is waited for 30 s,
// then asked once more (on the virtual clock).
TEST_F(RequestQueue, ASilentServerIsAskedTwiceForTheRequestsTimeOut) {
  const std::string path = "/v5/silent.json";
  json(path, "{}", 200, /*stall=*/true);
  auto r = KDRequestUtils::baseRequestWithUrlWithMethod(server->baseURL() + path, "GET");
  bool failed = false;
  r->setFailureBlock([&] { failed = true; });
  r->startAsynchronous();
  auto asked = [&] {
    size_t n = 0;
    for (const auto& got : received()) n += got.path == path;
    return n;
  };
  ASSERT_TRUE(waitUntil([&] { return asked() == 1; }));
  auto wait = [&](int seconds) {
    for (int i = 0; i < seconds; ++i) {
      clock->advance(1);
      settle(1);
    }
  };
  wait(29);
  EXPECT_EQ(asked(), 1u);
  wait(2);
  ASSERT_TRUE(waitUntil([&] { return asked() == 2; }));
  wait(27);
  EXPECT_FALSE(failed);
  wait(4);
  EXPECT_TRUE(waitUntil([&] { return failed; }));
  server->peer().releaseStalled();
}

// A request kept in the store for the download cache (a page preload) goes
// through the shared cache when it is sent again, as when it was first made.
TEST_F(RequestQueue, AStoredCachedRequestGoesThroughTheDownloadCache) {
  cacheInTestFolder();
  auto* shared = static_cast<GH_CacheDelegate*>(GH_DownloadCache::sharedCache().get());
  EXPECT_EQ(KDRequestUtils::cachedRequestWithURL(server->baseURL() + "/made")->downloadCache().get(), shared);
  auto& m = KDNetworkStatusManager::sharedSingleton();
  m.registerRequestWithUrlWithParamStringWithMethodWithUserInfoWithPriorityWithEventName(
      server->baseURL() + "/page.html", std::nullopt, "GET", "{\"_preloadRequest\":\"YES\"}", std::nullopt,
      std::nullopt);
  auto stored = m.nextRequest();
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->downloadCache().get(), shared);
}

TEST_F(RequestQueue, SuspendCancelsTheRequestInFlightAndStopsTheDrain) {
  json(eventsPath(), "{}", 200, /*stall=*/true);
  makeQueue();
  sendEvent("a");
  ASSERT_TRUE(waitUntil([&] { return received().size() == 1; }));
  sendEvent("b", /*reliable=*/false);
  queue->suspend();
  EXPECT_EQ(KDRequestQueue::QueueSuspended, queue->queueState());
  EXPECT_EQ(0u, queue->pendingCount());
  EXPECT_FALSE(queue->makeNextRequest());
  server->peer().releaseStalled();
  settle();
  EXPECT_EQ(1u, received().size());
  EXPECT_TRUE(sender.calls.empty());
  EXPECT_EQ(1, KDNetworkStatusManager::sharedSingleton().queueSize());  // kept for a later session
}

}  // namespace
