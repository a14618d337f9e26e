/*
 * Tests KDSession's life cycle against a fake backend and a local HTTP peer, with the HTTP
 * client's network work run on the test's own loop. SetUp resets the shared session, gives it a
 * FakeBackend aimed at the peer, makes one Recorder both the session delegate and the Kudos class
 * delegate, and sets canned replies for the start, end and events paths. Each test drives the
 * session through startSession, endSession, posted notifications or logAction, then pumps the loop
 * with pumpUntil until the state it waits for. Checks read the recorded states and errors, the
 * requests the peer saw and the fake backend's counters. As the tests use them, state 0 is
 * stopped, 1 online, 2 starting without a server session, and 3 ending.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "engagement/KDSession.h"
#include "engagement/Kudos.h"
#include "engagement/tests/fake_backend.h"
#include "http/GH_DownloadCache.h"
#include "http/GH_HTTPRequest.h"
#include "http/GH_JsonLog.h"
#include "http/GH_JsonStreamWriter.h"
#include "platform/foundation/device.h"
#include "platform/foundation/notification_center.h"
#include "platform/runloop/run_loop.h"
#include "platform/testing/sandbox.h"
#include "tests/peers/http_peer.h"

namespace {

// Passed to startSession and the fake backend and also part of the start path the peer answers, so
// all three must agree.
constexpr const char* kAppId = "7d2f0b9e4a61c8355e0fa2d7c19b64e08f3a5d21";

// The session's delegate, and the SDK's class-level delegate that errors go to.
class Recorder : public KDSessionDelegate, public KudosClassDelegate {
 public:
  // Kept in order; tests compare whole sequences, such as {2, 1, 3, 0} for one start and end.
  void sessionDidTransitionToState(KDSession*, int32_t s) override { states.push_back(s); }
  void kudosDidFail(const platform::Error& e) override { errors.push_back(e); }
  void sessionAchievementDidBecomeAvailable(KDSession*, std::shared_ptr<KDAchievementData>) override { ++achievements; }
  std::vector<int32_t> states;
  std::vector<platform::Error> errors;
  int achievements = 0;
};

// Status and body go out as given; a 204 with an empty body is how the end reply signals no
// content.
peers::HttpPeer::Reply json(int status, std::string body) {
  peers::HttpPeer::Reply r;
  r.status = status;
  r.body = std::move(body);
  r.contentType = "application/json";
  return r;
}

// The session on the test's own loop (the network thread is the main loop
// here), talking to a fake queue over an HTTP peer.
class SessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Without this, replies would be handled on a separate network loop and pumping the main loop
    // would never see them.
    GH_HTTPRequest::setNetworkRunLoopForTesting(platform::RunLoop::currentShared());
    GH_DownloadCache::freeCache();  // made again in this test's caches folder
    if (getenv("KD_TEST_LOG")) Kudos::sharedInstance()->setLogLevel(3);
    // At this version entering the background ends the session; OlderSystemsNeverEndTheSession
    // lowers it to 4.1 to see the opposite.
    platform::Device::shared().setSystemVersion("4.3");
    // The session is a process-wide object shared by every test, so it is reset here and again in
    // TearDown, keeping no state from one test to the next.
    session_ = KDSession::currentSession();
    session_->resetForTesting();
    backend_ = std::make_shared<enggtest::FakeBackend>(session_, peer_.baseURL(), kAppId);
    session_->setBackend(backend_);
    session_->setDelegate(&recorder_);
    // Errors reported through the class delegate land in recorder_.errors; TearDown hands this
    // role back to the shared instance.
    Kudos::setClassDelegate(&recorder_);
    // The start reply's id and uuid become the session id and the user login string; the 204 end
    // reply makes the backend remove the stored session.
    peer_.setReply(std::string("/v5/apps/") + kAppId + "/session.json", json(200, R"({"id":"srv-1","uuid":"u-9"})"));
    peer_.setReply("/v5/session.json", json(204, ""));
    peer_.setReply("/v5/events.json", json(200, "{}"));
  }
  void TearDown() override {
    // The session outlives this fixture, so it must hold no pointer to recorder_ once the fixture
    // is destroyed.
    session_->setDelegate(nullptr);
    Kudos::setClassDelegate(Kudos::sharedInstance());
    session_->resetForTesting();
    session_->setBackend(nullptr);
    backend_.reset();  // cancels what is in flight
    // Page loads still queued in the HTTP client finish before their server goes.
    pumpUntil([] { return GH_HTTPRequest::sharedQueue().operationCount() == 0; });
    platform::RunLoop::main().pumpUntilIdle(120);
  }
  // Runs the loop (the HTTP client's too) until `done`, moving the virtual
  // clock on in small steps while it waits, so the client's status checks run.
  bool pumpUntil(const std::function<bool()>& done) {
    // At most 200 rounds, each running the loop for up to 0.05 and then moving the virtual clock
    // 0.25, so a wait covers at most 50 of virtual time.
    for (int i = 0; i < 200 && !done(); ++i) {
      if (platform::RunLoop::main().runUntil(done, 0.05)) break;
      sandbox_.clock().advance(0.25);
    }
    // Checked again so that false means the wait ran out; callers wrap it in ASSERT_TRUE.
    return done();
  }
  // Exact path match, kept in the order the peer received them.
  std::vector<peers::HttpPeer::Request> requestsTo(const std::string& path) const {
    std::vector<peers::HttpPeer::Request> out;
    for (auto& r : peer_.requests())
      if (r.path == path) out.push_back(r);
    return out;
  }
  std::string startPath() const { return std::string("/v5/apps/") + kAppId + "/session.json"; }
  // A failed ASSERT here leaves only this helper, so the calling test keeps running after it.
  void startOnline() {
    session_->startSession(kAppId);
    ASSERT_TRUE(pumpUntil([&] { return session_->sessionState() == 1; }));
  }
  void endAndWait() {
    session_->endSession();
    ASSERT_TRUE(pumpUntil([&] { return session_->sessionState() == 0; }));
  }

  // Declared first, so it is built before the peer and destroyed after it; its clock is the one
  // pumpUntil advances.
  platform::testutil::Sandbox sandbox_;
  peers::HttpPeer peer_;
  // Not owned: it points at the shared session from currentSession().
  KDSession* session_ = nullptr;
  std::shared_ptr<enggtest::FakeBackend> backend_;
  Recorder recorder_;
};

TEST_F(SessionTest, StartGoesOnlineAndEndSendsTheEndRequestThenCleansUp) {
  startOnline();
  // Starting (2), then online (1) once the start reply gives a server id.
  EXPECT_EQ((std::vector<int32_t>{2, 1}), recorder_.states);
  EXPECT_EQ("srv-1", session_->sessionId().value_or(""));
  EXPECT_EQ("u-9", KDSession::userloginString().value_or(""));
  EXPECT_EQ(std::vector<std::string>{"srv-1"}, backend_->serverSessions);
  EXPECT_EQ(100, backend_->batchSize);  // the fake reports WiFi
  auto starts = requestsTo(startPath());
  ASSERT_EQ(1u, starts.size());
  EXPECT_EQ("POST", starts[0].method);
  // The percent-encoded form of device[platform]=ios in the form body.
  EXPECT_NE(std::string::npos, starts[0].body.find("device%5Bplatform%5D=ios"));

  endAndWait();
  auto ends = requestsTo("/v5/session.json");
  ASSERT_EQ(1u, ends.size());
  // The end goes as a POST carrying _method=DELETE in its body.
  EXPECT_NE(std::string::npos, ends[0].body.find("_method=DELETE"));
  EXPECT_EQ(backend_->localSessions, backend_->removedSessions);  // 204: the stored session goes
  EXPECT_EQ((std::vector<int32_t>{2, 1, 3, 0}), recorder_.states);
  EXPECT_FALSE(session_->sessionId());
  EXPECT_EQ(1, backend_->storesFreed);
}

TEST_F(SessionTest, TheLibrariesAndOrientationNotificationsAreSetUpAtStartAndTheJSONCacheGoesAtCleanUp) {
  platform::Device& device = platform::Device::shared();
  while (device.isGeneratingDeviceOrientationNotifications()) device.endGeneratingDeviceOrientationNotifications();
  GH_JsonStreamWriter::cleanUpJSON();
  std::vector<std::string> lines;
  gh_log::setLogSink([&](const std::string& l) { lines.push_back(l); });
  // Needed for the JSON library's own line to reach the sink.
  Kudos::sharedInstance()->setLogLevel(3);
  int turns = 0;
  // Registered under `this` so that removeObserver(this) at the end drops exactly this observer.
  platform::NotificationCenter::defaultCenter().addObserver(
      platform::kDeviceOrientationDidChangeNotification, nullptr, [&](const platform::Notification&) { ++turns; },
      this);

  startOnline();
  EXPECT_TRUE(GH_JsonStreamWriter::hasStringCache());
  // The JSON library logs behind the facade's level.
  EXPECT_NE(lines.end(), std::find(lines.begin(), lines.end(),
                                   "+[GH_JsonStreamWriter setUpJSON] [Line 66] +[GH_JsonStreamWriter setUpJSON] "
                                   "NSCache supported"));
  EXPECT_TRUE(device.isGeneratingDeviceOrientationNotifications());
  // While notifications are being generated, a change posts one notification, so turns goes from 0
  // to 1.
  device.setOrientation(3);
  EXPECT_EQ(3, device.orientation());
  EXPECT_EQ(1, turns);
  // The description shows the server id, and "(null)" once the end has cleared it.
  EXPECT_EQ("<KDSession:srv-1>", session_->description());

  endAndWait();
  EXPECT_FALSE(GH_JsonStreamWriter::hasStringCache());
  EXPECT_EQ("<KDSession:(null)>", session_->description());

  platform::NotificationCenter::defaultCenter().removeObserver(this);
  Kudos::sharedInstance()->setLogLevel(0);
  gh_log::setLogSink(nullptr);
  device.reset();
}

TEST_F(SessionTest, AnExpiredEndTaskIsForgottenAndTheNextEndBeginsItsOwn) {
  startOnline();
  session_->endSession();
  const platform::BackgroundTaskId first = session_->sessionEndTask();
  ASSERT_NE(platform::kInvalidBackgroundTask, first);
  EXPECT_TRUE(platform::background::isOpen(first));
  // Expiry makes the session forget its task id, but the end request already queued still goes
  // out.
  platform::background::expireAllTasks();
  EXPECT_EQ(platform::kInvalidBackgroundTask, session_->sessionEndTask());
  EXPECT_FALSE(platform::background::isOpen(first));
  ASSERT_TRUE(pumpUntil([&] { return session_->sessionState() == 0; }));
  EXPECT_EQ(1u, requestsTo("/v5/session.json").size());  // the end request still went

  startOnline();
  session_->endSession();
  const platform::BackgroundTaskId second = session_->sessionEndTask();
  EXPECT_NE(platform::kInvalidBackgroundTask, second);
  // Each end opens a fresh background task, closed once the clean-up is done.
  EXPECT_NE(first, second);
  ASSERT_TRUE(pumpUntil([&] { return session_->sessionState() == 0; }));
  EXPECT_EQ(platform::kInvalidBackgroundTask, session_->sessionEndTask());
  EXPECT_FALSE(platform::background::isOpen(second));
}

TEST_F(SessionTest, EndAnsweredWithoutNoContentKeepsTheStoredSession) {
  peer_.setReply("/v5/session.json", json(200, "{}"));
  startOnline();
  endAndWait();
  // Only a 204 reply removes the stored session; a 200 keeps it.
  EXPECT_TRUE(backend_->removedSessions.empty());
}

TEST_F(SessionTest, RefusedAndIneligibleStartsReportTheirCodesAndEndWithoutAnEndRequest) {
  struct Case {
    const char* reply;
    long code;
  };
  // A reply without an id is refused with code 100; one whose player is not eligible fails with
  // 101.
  for (const Case& c : {Case{R"({"message":"no"})", 100}, Case{R"({"id":"s","player":{"eligible":false}})", 101}}) {
    SCOPED_TRACE(c.code);
    recorder_.errors.clear();
    peer_.setReply(startPath(), json(200, c.reply));
    session_->startSession(kAppId);
    // Waits for both, since the error and the return to state 0 need not arrive in the same turn
    // of the loop.
    ASSERT_TRUE(pumpUntil([&] { return !recorder_.errors.empty() && session_->sessionState() == 0; }));
    EXPECT_EQ(c.code, recorder_.errors[0].code);
    EXPECT_EQ(Kudos::kErrorDomain, recorder_.errors[0].domain);
    EXPECT_TRUE(requestsTo("/v5/session.json").empty());
  }
}

TEST_F(SessionTest, AValidSessionAfterARefusedOneSendsItsEnd) {
  // "{}" has no id, so this start is refused and the session is marked invalid.
  peer_.setReply(startPath(), json(200, "{}"));
  session_->startSession(kAppId);
  ASSERT_TRUE(pumpUntil([&] { return !recorder_.errors.empty() && session_->sessionState() == 0; }));
  peer_.setReply(startPath(), json(200, R"({"id":"srv-2"})"));
  startOnline();
  // The valid start clears the invalid mark, which is why its end request is sent, exactly once.
  EXPECT_FALSE(session_->invalidSession());
  endAndWait();
  EXPECT_EQ(1u, requestsTo("/v5/session.json").size());
}

TEST_F(SessionTest, BackgroundEndsAndForegroundStartsAgain) {
  startOnline();
  auto& center = platform::NotificationCenter::defaultCenter();
  center.post(platform::kApplicationDidEnterBackgroundNotification);
  ASSERT_TRUE(pumpUntil([&] { return session_->sessionState() == 0; }));
  EXPECT_EQ(1u, requestsTo("/v5/session.json").size());
  center.post(platform::kApplicationWillEnterForegroundNotification);
  ASSERT_TRUE(pumpUntil([&] { return session_->sessionState() == 1; }));
  // The foreground brings a second start request and a second local session.
  EXPECT_EQ(2u, requestsTo(startPath()).size());
  EXPECT_EQ(2u, backend_->localSessions.size());
}

TEST_F(SessionTest, AStartWhileEndingRestartsAfterTheCleanUpAndAStartWhileOnlineDoesNot) {
  startOnline();
  session_->startSession(kAppId);  // online: only marks a restart, which the end clears
  EXPECT_TRUE(session_->shouldRestart());
  session_->endSession();
  // Ending is entered at once, before any reply, and it clears the restart mark set while online.
  EXPECT_EQ(3, session_->sessionState());
  EXPECT_FALSE(session_->shouldRestart());
  session_->startSession(kAppId);  // while ending: honoured after the clean-up
  // The start made while ending runs only after the clean-up, giving a second start request.
  ASSERT_TRUE(pumpUntil([&] { return requestsTo(startPath()).size() == 2 && session_->sessionState() == 1; }));
  EXPECT_EQ(1u, requestsTo("/v5/session.json").size());
}

TEST_F(SessionTest, OlderSystemsNeverEndTheSession) {
  startOnline();
  platform::Device::shared().setSystemVersion("4.1");
  platform::NotificationCenter::defaultCenter().post(platform::kApplicationDidEnterBackgroundNotification);
  // On 4.1 the background notification leaves the session online and sends no end request.
  platform::RunLoop::main().pumpUntilIdle(1);
  EXPECT_EQ(1, session_->sessionState());
  EXPECT_TRUE(requestsTo("/v5/session.json").empty());
}

TEST_F(SessionTest, ActionsAreSentWhileRunningAndStoredBeforeAStartAndWhileEnding) {
  session_->logAction("turkey");  // stopped
  ASSERT_EQ(1u, backend_->stored.size());
  EXPECT_EQ("turkey", backend_->stored[0].parameters.get("event").asString());
  // Before any start, actions are stored rather than sent, marked reliable.
  EXPECT_TRUE(backend_->stored[0].reliable);

  startOnline();
  session_->logAction("sixpack");
  session_->logAction("score30");
  ASSERT_TRUE(pumpUntil([&] { return requestsTo("/v5/events.json").size() == 2; }));
  auto events = requestsTo("/v5/events.json");
  EXPECT_EQ("event=sixpack", events[0].body);
  EXPECT_EQ("event=score30", events[1].body);
  for (const auto& call : backend_->sent)
    if (call.url.find("events.json") != std::string::npos) {
      EXPECT_TRUE(call.reliable);
      // Each event's callback data names it "Log Action " plus its event name.
      EXPECT_EQ("Log Action " + call.parameters.get("event").asString(), call.callbackData.get("_smRequestType").asString());
    }

  backend_->canEnd = false;  // something left to sync: ends without the request
  session_->endSession();
  // With canEnd false the session stops at once, without waiting for any reply.
  EXPECT_EQ(0, session_->sessionState());
  // The list holds the stored action too, in logging order.
  EXPECT_EQ((std::vector<std::string>{"turkey", "sixpack", "score30"}), session_->loggedActions());
}

TEST_F(SessionTest, ActionsWhileEndingAreStored) {
  startOnline();
  session_->endSession();  // the end request is on its way
  ASSERT_EQ(3, session_->sessionState());
  // While ending, the queue lets only the end request through.
  EXPECT_FALSE(session_->requestQueueShouldSendRequest(platform::Dictionary{{"_event", "x"}}));
  EXPECT_TRUE(session_->requestQueueShouldSendRequest(platform::Dictionary{{"_sessionEndRequest", "YES"}}));
  // While ending, an action is stored instead of sent, so no events request reaches the peer.
  session_->logAction("score70");
  ASSERT_EQ(1u, backend_->stored.size());
  EXPECT_EQ("score70", backend_->stored[0].parameters.get("event").asString());
  ASSERT_TRUE(pumpUntil([&] { return session_->sessionState() == 0; }));
  EXPECT_TRUE(requestsTo("/v5/events.json").empty());
}

TEST_F(SessionTest, ForecastInTheStartReplyPreloadsEachPageToItsOwnFile) {
  peer_.setReply("/pages/a.html", peers::HttpPeer::Reply{200, "<p>A</p>"});
  peer_.setReply("/pages/b", peers::HttpPeer::Reply{200, "<p>B</p>"});
  const std::string base = peer_.baseURL();
  // Three forecast entries but two URLs: the portal entry reuses a.html, so each page is fetched
  // only once.
  peer_.setReply(startPath(),
                 json(200, R"({"id":"s","ad_forecast":[)"
                           R"({"event_name":"turkey","distance":2,"preload_url":")" + base + R"(/pages/a.html"},)"
                           R"({"event_name":"sixpack","distance":1,"preload_url":")" + base + R"(/pages/b"},)"
                           R"({"ad_type":"portal","preload_url":")" + base + R"(/pages/a.html"}]})"));
  startOnline();
  auto a = base + "/pages/a.html", b = base + "/pages/b";
  ASSERT_TRUE(pumpUntil([&] {
    return KDContentCache::cachedResponseDataForURL(a) && KDContentCache::cachedResponseDataForURL(b);
  }));
  EXPECT_EQ(2u, requestsTo("/pages/a.html").size() + requestsTo("/pages/b").size());  // each URL once
  // Distinct URLs are cached under distinct files.
  EXPECT_NE(*KDContentCache::pathForURL(a), *KDContentCache::pathForURL(b));
  auto page = KDContentCache::cachedResponseDataForURL(b);
  EXPECT_EQ("<p>B</p>", std::string(page->begin(), page->end()));

  // The forecast counts: one "sixpack" earns its achievement.
  session_->logAction("sixpack");
  // The forecast gave "sixpack" a distance of 1, so one logged sixpack makes the achievement
  // available and tells the delegate once.
  EXPECT_TRUE(session_->activityDataManager().isAvailableAchievement());
  EXPECT_EQ(1, recorder_.achievements);
}

TEST_F(SessionTest, RequestsWaitForAServerSessionWhileOffline) {
  // Port 1 has no listener, so the start cannot reach a server; backend_ is replaced so TearDown
  // detaches this one.
  backend_ = std::make_shared<enggtest::FakeBackend>(session_, "http://127.0.0.1:1", kAppId);  // nobody listens
  session_->setBackend(backend_);
  session_->startSession(kAppId);
  // Waits until the backend reports itself offline (0) after trying to send.
  ASSERT_TRUE(pumpUntil([&] { return backend_->networkState() == 0 && !backend_->sent.empty(); }));
  platform::RunLoop::main().pumpUntilIdle(1);
  // With no server id the session stays in state 2.
  EXPECT_EQ(2, session_->sessionState());
  // No server id yet: an action's request waits, the start goes again.
  EXPECT_FALSE(session_->requestQueueShouldSendRequest(platform::Dictionary{{"_event", "x"}}));
  EXPECT_TRUE(session_->requestQueueShouldReconnect());
  EXPECT_FALSE(session_->requestQueueShouldSendRequest(platform::Dictionary{{"_sessionStartRequest", "yes"}}));
}

TEST_F(SessionTest, SentRequestsAreAnnouncedOnThePrivateCenter) {
  std::vector<platform::Value> seen;
  // The session's own center, not the default one; nothing posted on the default center is seen
  // here.
  session_->notificationCenter().addObserver(kKDSessionSentRequestNotification, nullptr,
                                             [&](const platform::Notification& n) { seen.push_back(n.userInfo); }, this);
  startOnline();
  session_->notificationCenter().removeObserver(this);
  // Only the start request has been sent by the time the session is online.
  ASSERT_EQ(1u, seen.size());
  EXPECT_EQ("Session Start", seen[0]["requestType"].asString());
  EXPECT_EQ(startPath(), seen[0]["url"].asString());
}

}  // namespace
