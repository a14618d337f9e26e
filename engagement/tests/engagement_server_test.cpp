// The request pipeline against the fake engagement server, which reads the
// form strictly and checks every signature with its own key.
#include <gtest/gtest.h>

#include "engagement/KDCoreDataRequestStore.h"
#include "engagement/KDNetworkStatusManager.h"
#include "engagement/KDRequestQueue.h"
#include "engagement/KDURLUtils.h"
#include "engagement/Kudos.h"
#include "engagement/tests/engagement_fixture.h"
#include "platform/net/http_stream.h"
#include "platform/net/reachability.h"
#include "platform/runloop/clock.h"
#include "platform/runloop/run_loop.h"
#include "platform/testing/temp_dir.h"
#include "tests/peers/engagement_peer.h"
#include "tests/peers/peer_host.h"

using platform::Dictionary;

namespace {

// Each callback is recorded as "selector status", and the parsed JSON reply is kept from the
// request's userInfo under "_jsonResponseObject", so a test can read server-assigned fields such
// as the session id. It answers true for every callback.
struct Sender : KDRequestSender {
  bool performRequestCallback(const std::string& selector, const std::shared_ptr<GH_HTTPRequest>& r) override {
    calls.push_back(selector + " " + std::to_string(r->responseStatusCode()));
    last = r->userInfo()["_jsonResponseObject"];
    return true;
  }
  std::vector<std::string> calls;
  platform::Value last;
};

class EngagementServer : public ::testing::Test {
 protected:
  // The network run loop and a reachability probe that always answers reachable are installed
  // before any request exists. The peer checks signatures with testKey, the same key TestSession
  // signs with. config.server is pointed at the peer host because the configured server address is
  // part of the signed text.
  void SetUp() override {
    GH_HTTPRequest::setNetworkRunLoopForTesting(platform::RunLoop::currentShared());
    platform::net::setReachabilityProbe(
        [](const platform::net::ReachabilityTarget&) -> std::optional<uint32_t> { return platform::net::kReachabilityReachable; });
    peer.setSigningKey(kdtest::testKey());
    ctx.config.server = host.baseURL();
    // These device values make up the body of every session start. Several of them, such as
    // "iPhone OS", "wifi" and "transaction_info", are exactly what the logging test later searches
    // the log for.
    ctx.session.deviceData_ = Dictionary{{"device", Dictionary{{"platform", "iPhone OS"},
                                                               {"platform_version", "4.3"},
                                                               {"model", "iPhone"},
                                                               {"band", "GSM"},
                                                               {"sdkVersion", "1.3.8"},
                                                               {"connection", "wifi"},
                                                               {"transaction_info", "none"}}}};
    auto& m = KDNetworkStatusManager::sharedSingleton();
    // The store file lives in a fresh temporary directory. A batch size of 100 is what splits 250
    // stored events into the 100, 100, 50 batches checked below.
    m.setRequestStore(std::make_unique<KDCoreDataRequestStore>(dir.path() / KDCoreDataRequestStore::kFileName));
    m.setBatchSize(100);
    ctx.session.localSessionId_ = m.createLocalSession();
  }
  // The queue is destroyed before the shared manager's store and batch size are cleared. Then the
  // global probe, run loop and idle connections are reset, so the next test starts from defaults.
  void TearDown() override {
    queue.reset();
    KDNetworkStatusManager::sharedSingleton().setRequestStore(nullptr);
    KDNetworkStatusManager::sharedSingleton().setBatchSize(0);
    platform::net::setReachabilityProbe(nullptr);
    GH_HTTPRequest::setNetworkRunLoopForTesting(nullptr);
    platform::net::closeIdleHttpConnections();
  }
  // Runs the current loop for up to 2000 turns of at most 0.01 each and returns true as soon as
  // done holds.
  bool waitUntil(const std::function<bool()>& done) {
    for (int i = 0; i < 2000; ++i)
      if (platform::RunLoop::current().runUntil(done, 0.01)) return true;
    return false;
  }
  // Counting callbacks alone could end a wait while a follow-up request is still out. Idle also
  // requires the queue state to be idle and no request to be in progress.
  bool idle() { return queue->queueState() == KDRequestQueue::QueueIdle && !queue->currentRequest(); }
  void send(const std::string& url, const std::string& method, const platform::Value& params, bool reliable,
            Dictionary callbackData = {}) {
    queue->sendRequestWithDelegateUrlMethodParametersCallbackDataSuccessCallbackFailureCallbackReliable(
        &sender, url, method, params, callbackData, "didSucceed:", "didFail:", reliable);
  }
  // A session start, as the session sends it; the server's id becomes the session's.
  void startSession() {
    // The wait compares against this count, so only this start's callback satisfies it, not an
    // earlier one.
    const size_t before = sender.calls.size();
    send(KDURLUtils::urlBaseForSessionStart(), "POST", ctx.session.deviceData_, false,
         Dictionary{{"_sessionStartRequest", "yes"}});
    ASSERT_TRUE(waitUntil([&] { return sender.calls.size() > before && idle(); }));
    ASSERT_EQ("didSucceed: 200", sender.calls.back());
    // The reply's "id" becomes the session id used by later requests. The manager is then told
    // which local session that server id belongs to.
    ctx.session.sessionId_ = sender.last["id"].asString();
    KDNetworkStatusManager::sharedSingleton().createServerSessionWithLocalId(*ctx.session.sessionId_,
                                                                            *ctx.session.localSessionId_);
  }

  // Members are built top to bottom and destroyed in reverse. So ctx installs the config and
  // session before the queue is made, and the queue goes before the peer, host and context.
  platform::ScopedVirtualClock clock;
  kdtest::ScopedContext ctx;
  platform::testutil::TempDir dir;
  peers::EngagementPeer peer;
  peers::PeerHost host{peer};
  std::unique_ptr<KDRequestQueue> queue = std::make_unique<KDRequestQueue>();
  Sender sender;
};

// Four request shapes must each be accepted and signed correctly: a POST session start, a reliable
// POST event, a GET whose parameters are given out of name order with a value holding a space and
// a comma, and a PUT with a nested dictionary.
TEST_F(EngagementServer, SignedRequestsOfEveryShapeAreTaken) {
  startSession();
  send(KDURLUtils::urlBaseForSendEvent(), "POST", Dictionary{{"event", "turkey"}}, true, Dictionary{{"_event", "turkey"}});
  send(KDURLUtils::urlBaseForAchievementsList(), "GET", Dictionary{{"b", "2"}, {"a", "x y,z"}}, false);
  send(KDURLUtils::urlBaseForSessionUpdate(), "PUT", Dictionary{{"session", Dictionary{{"orientation", "dynamic"}}}},
       false);
  ASSERT_TRUE(waitUntil([&] { return sender.calls.size() == 4 && idle(); }));
  EXPECT_EQ((std::vector<std::string>{"didSucceed: 200", "didSucceed: 200", "didSucceed: 200", "didSucceed: 200"}),
            sender.calls);
  EXPECT_TRUE(peer.refusals().empty()) << peer.refusals().front();
  for (const auto& r : peer.requests()) EXPECT_TRUE(r.signedOk) << r.path << " " << r.problem;
  EXPECT_EQ(4u, peer.requests().size());
}

// While the peer is offline, 250 events go into the store. The queue is then rebuilt over the same
// file, as on a new run. After a session start the store drains in batches of batchSize 100, so
// 250 becomes 100, 100 and 50, and the events arrive in their original order.
TEST_F(EngagementServer, OlderEventsReachTheServerAsBatchesOf100And100And50) {
  startSession();
  auto& m = KDNetworkStatusManager::sharedSingleton();
  // Reported while the server was away: stored, not sent.
  peer.setOffline(true);
  for (int i = 0; i < 250; ++i) {
    // The virtual clock moves one unit between events.
    clock->advance(1);
    send(KDURLUtils::urlBaseForSendEvent(), "POST", Dictionary{{"event", "e" + std::to_string(i)}}, true,
         Dictionary{{"_event", "e" + std::to_string(i)}});
  }
  ASSERT_TRUE(waitUntil([&] { return queue->networkState() == KDRequestQueue::NetworkOffline; }));
  // The first went out and failed; every one is stored.
  EXPECT_EQ(250, m.queueSize());

  // The next run.
  queue.reset();
  // This is the same path as in SetUp, so the events stored above are what the new store reads.
  m.setRequestStore(std::make_unique<KDCoreDataRequestStore>(dir.path() / KDCoreDataRequestStore::kFileName));
  ctx.session.localSessionId_ = m.createLocalSession();
  peer.setOffline(false);
  queue = std::make_unique<KDRequestQueue>();
  startSession();  // the store drains behind it
  ASSERT_TRUE(waitUntil([&] { return idle() && m.queueSize() == 0; }));
  EXPECT_EQ((std::vector<size_t>{100, 100, 50}), peer.batchSizes());
  auto events = peer.events();
  ASSERT_EQ(250u, events.size());
  for (size_t i = 0; i < events.size(); ++i) EXPECT_EQ("e" + std::to_string(i), events[i].name);
  EXPECT_TRUE(peer.refusals().empty()) << peer.refusals().front();
}

TEST_F(EngagementServer, TheLoggingARepliesSwitchesOnShowsNoSignatureKeyOrDeviceData) {
  // The peer asks for logging in each reply. Three replies produce three true values in
  // loggingSwitches.
  peer.setLogging(true);
  Kudos::sharedInstance()->setLogLevel(3);  // what the switch does with the real settings object
  testing::internal::CaptureStderr();
  startSession();
  send(KDURLUtils::urlBaseForSendEvent(), "POST", Dictionary{{"event", "turkey"}}, true, Dictionary{{"_event", "turkey"}});
  send(KDURLUtils::urlBaseForAchievementsList(), "GET", Dictionary{{"a", "1"}}, false);
  // The result is kept and stderr capture is ended before the assertion. That way a failed wait
  // still ends the capture and resets the log level.
  const bool done = waitUntil([&] { return sender.calls.size() == 3 && idle(); });
  const std::string log = testing::internal::GetCapturedStderr();
  Kudos::sharedInstance()->setLogLevel(0);
  ASSERT_TRUE(done);
  EXPECT_EQ((std::vector<bool>{true, true, true}), ctx.config.loggingSwitches);
  EXPECT_NE(std::string::npos, log.find("Send request")) << log;
  for (const char* secret : {"sig=", "iPhone+OS", "iPhone OS", "transaction_info", "wifi", "login-sess"})
    EXPECT_EQ(std::string::npos, log.find(secret)) << secret << " in\n" << log;
}

TEST_F(EngagementServer, AnUnknownApplicationIdIsRefusedWithCode102) {
  // This id has 40 characters but is unknown to the peer. The reply comes back through the success
  // selector with status 404, and its JSON carries code 102.
  ctx.session.apiKey_ = std::string(40, 'a');
  send(KDURLUtils::urlBaseForSessionStart(), "POST", ctx.session.deviceData_, false);
  ASSERT_TRUE(waitUntil([&] { return !sender.calls.empty() && idle(); }));
  EXPECT_EQ("didSucceed: 404", sender.calls[0]);
  EXPECT_EQ(102, sender.last["code"].asInt());
}

}  // namespace
