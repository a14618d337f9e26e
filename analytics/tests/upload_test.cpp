#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include "analytics/tests/analytics_fixture.h"
#include "platform/foundation/settings.h"
#include "platform/runloop/threads.h"
#include "tests/peers/hostile_peer.h"
#include "platform/testing/wait.h"
#include "tests/peers/peer_host.h"

using analytics_test::AnalyticsFixture;

namespace {

class UploadTest : public AnalyticsFixture {
 protected:
  void SetUp() override {
    AnalyticsFixture::SetUp();
    TallyHTTPEater::setTransport(nullptr);  // the network, to the collector on loopback
    server_ = std::make_unique<peers::PeerHost>(peer_);
    port_ = server_->port();
    platform::Settings::shared().set("analytics-url", server_->baseURL() + "/aas.do");
  }
  void TearDown() override {
    peer_.shutdown();
    waitForUploads();
    server_.reset();
    AnalyticsFixture::TearDown();
  }
  // Saves a finished session whose application version names it.
  void saveSession(const std::string& name) {
    clock_->advance(1);
    TallySession::addToSavedSessions(std::make_shared<TallySession>("K", name));
  }
  std::vector<std::string> savedNames() {
    std::vector<TallySessionItem> items;
    for (auto& r : TallySession::savedSessions()) items.emplace_back(r);
    std::vector<std::string> out;
    for (const auto& s : parse(TallySession::dataForSessions(items, false, false, false, false)).sessions)
      out.push_back(s.appVersion);
    return out;
  }
  static std::vector<std::string> names(const peers::AnalyticsPeer::Report& r) {
    std::vector<std::string> out;
    for (const auto& s : r.sessions) out.push_back(s.appVersion);
    return out;
  }

  peers::AnalyticsPeer peer_;
  std::unique_ptr<peers::PeerHost> server_;
  int port_ = 0;
};

TEST_F(UploadTest, EachReplyStatusIsHandledAsItSays) {
  struct Case {
    int status;
    bool delivered;
  } cases[] = {{200, true}, {204, true}, {302, false}, {304, false}, {404, false}, {500, false}, {503, false}};
  auto current = TallySession::createActiveTallySession("K");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    TallySession::setSavedSessions({});
    saveSession("s");
    peer_.setStatus(c.status);
    TallySession::sendSessionsToServerForAppRing();
    EXPECT_EQ(c.delivered, savedNames().empty());
    EXPECT_EQ(c.delivered, current->internetAvailable());
  }
  EXPECT_TRUE(peer_.refusals().empty());
  EXPECT_TRUE(TallySession::sentSession());
}

TEST_F(UploadTest, DebugLogNamesTheResponseAsItArrives) {
  TallySession::createActiveTallySession("K");
  saveSession("s");
  TallyUtil::setDebugLogEnabled(true);
  ::testing::internal::CaptureStderr();
  TallySession::sendSessionsToServerForAppRing();
  const std::string log = ::testing::internal::GetCapturedStderr();
  TallyUtil::setDebugLogEnabled(false);
  EXPECT_NE(std::string::npos, log.find("TallyAnalytics: HTTP connection delegate received response[URL: " +
                                        server_->baseURL() + "/aas.do"))
      << log;
  EXPECT_NE(std::string::npos, log.find("status code: 200]")) << log;
  // And kept under its time, for a later run to read in place of the network's.
  const auto kept = TallyHTTPResponse::readFromURL(
      (platform::files::documentsDir() / ("tallyResponse" + std::to_string(static_cast<long long>(clock_->wallSeconds()))))
          .string());
  ASSERT_TRUE(kept);
  EXPECT_EQ(200, kept->statusCode());
}

TEST_F(UploadTest, OnlyOneUploadAtATimeAndTheOtherIsSkipped) {
  TallySession::createActiveTallySession("K");
  saveSession("a");
  peer_.holdReplies(true);
  std::thread first([] { TallySession::sendSessionsToServerForAppRing(); });
  ASSERT_TRUE(peer_.waitForRequests(1));
  TallyUtil::setDebugLogEnabled(true);
  ::testing::internal::CaptureStderr();
  TallySession::sendSessionsToServerForAppRing();  // returns at once
  const std::string log = ::testing::internal::GetCapturedStderr();
  TallyUtil::setDebugLogEnabled(false);
  EXPECT_NE(std::string::npos, log.find("Could not acquire network lock. Skipping"));
  EXPECT_EQ(1, peer_.requestCount());
  peer_.holdReplies(false);
  first.join();
  EXPECT_EQ(1, peer_.requestCount());
  EXPECT_TRUE(savedNames().empty());
}

TEST_F(UploadTest, SessionsSavedWhileAnUploadRunsAreKept) {
  TallySession::createActiveTallySession("K");
  saveSession("sent");
  peer_.holdReplies(true);
  std::thread upload([] { TallySession::sendSessionsToServerForAppRing(); });
  ASSERT_TRUE(peer_.waitForRequests(1));
  saveSession("meanwhile");
  peer_.holdReplies(false);
  upload.join();
  ASSERT_EQ(1u, peer_.acceptedReports().size());
  EXPECT_EQ(std::vector<std::string>{"sent"}, names(peer_.acceptedReports()[0]));
  EXPECT_EQ(std::vector<std::string>{"meanwhile"}, savedNames());
}

TEST_F(UploadTest, WithTheCollectorDownOrCuttingNothingIsLostAndAllArriveOnceItIsBack) {
  auto current = TallySession::createActiveTallySession("K");
  saveSession("one");
  saveSession("two");
  server_.reset();  // down: nothing listens
  TallySession::sendSessionsToServerForAppRing();
  EXPECT_FALSE(current->internetAvailable());
  EXPECT_EQ((std::vector<std::string>{"one", "two"}), savedNames());

  server_ = std::make_unique<peers::PeerHost>(peer_, port_);
  peer_.cutNext(1);  // the reply's head comes, then the connection closes
  saveSession("three");
  TallySession::sendSessionsToServerForAppRing();
  EXPECT_EQ(1, peer_.requestCount());
  EXPECT_FALSE(current->internetAvailable());
  EXPECT_EQ((std::vector<std::string>{"one", "two", "three"}), savedNames());

  TallySession::sendSessionsToServerForAppRing();
  ASSERT_EQ(1u, peer_.acceptedReports().size());
  EXPECT_EQ((std::vector<std::string>{"one", "two", "three"}), names(peer_.acceptedReports()[0]));
  EXPECT_TRUE(current->internetAvailable());
  EXPECT_TRUE(savedNames().empty());
}

TEST_F(UploadTest, PauseReportCarriesTheCurrentSessionAndKeepsTheSavedOnes) {
  TallyAnalytics::startSession("QK4TZ8WNRP2HVD7XCM3B");
  waitForUploads();  // the start-up report (nothing saved yet)
  ASSERT_TRUE(peer_.waitForRequests(1));
  saveSession("saved");
  TallyAnalytics::logEventTimed("PLAY_CLASSIC", true);
  clock_->advance(4);
  post("UIApplicationWillResignActiveNotification");
  waitForUploads();
  ASSERT_EQ(2u, peer_.acceptedReports().size());
  const auto report = peer_.acceptedReports()[1];
  EXPECT_EQ("QK4TZ8WNRP2HVD7XCM3B", report.apiKey);
  ASSERT_EQ(2u, report.sessions.size());
  EXPECT_EQ("saved", report.sessions[0].appVersion);
  ASSERT_EQ(1u, report.sessions[1].events.size());
  EXPECT_EQ("PLAY_CLASSIC", report.sessions[1].events[0].name);
  EXPECT_EQ(4000, report.sessions[1].events[0].duration);
  // Not examined: the saved session goes again with the next report.
  EXPECT_EQ(std::vector<std::string>{"saved"}, savedNames());
  EXPECT_EQ(0u, platform::background::openTaskCount());
}

// The additional-info report goes out in the background with the saved
// sessions only; its reply is not looked at, so they stay saved.
TEST_F(UploadTest, AdditionalInfoReportSendsTheSavedSessionsAndKeepsThem) {
  auto current = TallySession::createActiveTallySession("K");
  saveSession("saved");
  current->setInternetAvailable(false);
  TallySession::sendSessionsToServerForAdditionalInfo();
  ASSERT_TRUE(peer_.waitForRequests(1));
  // The background send is answered before the test ends.
  ASSERT_TRUE(platform::testutil::waitUntil([&] { return peer_.inFlight() == 0; }));
  ASSERT_EQ(1u, peer_.readReports().size());
  EXPECT_EQ(std::vector<std::string>{"saved"}, names(peer_.readReports()[0]));
  EXPECT_EQ(std::vector<std::string>{"saved"}, savedNames());
  EXPECT_FALSE(current->internetAvailable());
}

TEST_F(UploadTest, TheEndpointIsASettingAndHttpsIsUsedWhenItSaysSo) {
  platform::Settings::shared().set("analytics-url", "http://collector.test/aas.do");
  EXPECT_EQ("http://collector.test/aas.do", TallyAnalytics::serverURL());
  TallyAnalytics::setServerURL("http://elsewhere.test/aas.do");
  TallyAnalytics::setSecureTransportEnabled(true);
  EXPECT_EQ("https://collector.test/aas.do", TallyAnalytics::serverURL());
  TallyAnalytics::setSecureTransportEnabled(false);
  EXPECT_EQ("http://collector.test/aas.do", TallyAnalytics::serverURL());
  TallyAnalytics::resetForTesting();
  platform::Settings::shared().set("analytics-url", "https://collector.test/aas.do");
  EXPECT_EQ("https://collector.test/aas.do", TallyAnalytics::serverURL());
  platform::Settings::shared().unset("analytics-url");
  // The test run points every service at loopback; the default shows without it.
  unsetenv(platform::Settings::environmentName("analytics-url").c_str());
  EXPECT_EQ(TallyAnalytics::kDefaultServerURL, TallyAnalytics::serverURL());
  EXPECT_TRUE(std::string_view(TallyAnalytics::kDefaultServerURL).starts_with("http://"));
  EXPECT_TRUE(std::string_view(TallyAnalytics::kDefaultServerURL).ends_with("/aas.do"));

  // An http collector spoken to in https: no delivery.
  platform::Settings::shared().set("analytics-url", "https://127.0.0.1:" + std::to_string(port_) + "/aas.do");
  auto current = TallySession::createActiveTallySession("K");
  saveSession("kept");
  TallySession::sendSessionsToServerForAppRing();
  EXPECT_FALSE(current->internetAvailable());
  EXPECT_EQ(std::vector<std::string>{"kept"}, savedNames());
}

// A collector that misbehaves: a reply that never ends or inflates to a
// gigabyte is cut at the reply cap, and a trickling or silent one holds the
// quit-time report no longer than its bound. Nothing saved is lost either way.
class HostileCollector : public UploadTest {
 protected:
  void TearDown() override {
    hostile_.peer().shutdown();
    UploadTest::TearDown();
  }
  peers::HostilePeerServer hostile_;
};

TEST_F(HostileCollector, EndlessOrBombReplyFailsTheUploadAndKeepsTheSessions) {
  auto current = TallySession::createActiveTallySession("K");
  saveSession("kept");
  for (const char* what : {"endless", "bomb"}) {
    SCOPED_TRACE(what);
    current->setInternetAvailable(true);
    platform::Settings::shared().set("analytics-url", hostile_.url(what));
    TallySession::sendSessionsToServerForAppRing();
    EXPECT_FALSE(current->internetAvailable());
    EXPECT_EQ(std::vector<std::string>{"kept"}, savedNames());
  }
}

TEST_F(HostileCollector, QuitTimeReportIsBoundedWhateverTheServerDoes) {
  // What the report asks of the transport: the whole exchange within the bound.
  TallyHTTPEater::setTransport(transport_);
  TallySession::createActiveTallySession("K");
  TallySession::sendSessionsToServerForEndOfSession();
  ASSERT_EQ(1u, transport_->taken().size());
  EXPECT_GT(transport_->taken()[0].deadlineSeconds, 0);
  EXPECT_LE(transport_->taken()[0].deadlineSeconds, TallySession::kEndOfSessionUploadSeconds);

  // And over the network: a trickle that keeps the idle time-out from ever
  // coming, and a server that never answers, both let the quit go on.
  TallyHTTPEater::setTransport(nullptr);
  saveSession("kept");
  for (const char* what : {"drip?every_ms=20", "silent"}) {
    SCOPED_TRACE(what);
    platform::Settings::shared().set("analytics-url", hostile_.url(what));
    TallySession::sendSessionsToServerForEndOfSession();
    EXPECT_EQ(std::vector<std::string>{"kept"}, savedNames());
  }
  EXPECT_EQ(2, hostile_.peer().requestCount());
}

// Consumes what its script says, and notes what it was handed.
class ScriptedParser : public TallyAdParser {
 public:
  explicit ScriptedParser(size_t consume) : consume_(consume) {}
  size_t parseDataBufferLength(const uint8_t* data, size_t length) override {
    handed.emplace_back(data, length);
    return consume_;
  }
  std::vector<std::pair<const uint8_t*, size_t>> handed;

 private:
  size_t consume_;
};

TEST(TallyReplyBlocks, ParsersGetTheUnreadBytesOnlyAndCannotReadPastTheEnd) {
  const platform::Data body{0x01, 0x02, 0xAA, 0xBB, 0x02, 0x01, 0xCC, 0x99, 0x99};
  ScriptedParser ring(4), video(1000), deck(3);
  TallySession::setAppRingAdParser(&ring);
  TallySession::setVideoAdParser(&video);
  TallySession::setAppDeckAdParser(&deck);
  TallySession::readReplyBlocks(body, true, true, true, false);
  ASSERT_EQ(1u, ring.handed.size());
  EXPECT_EQ(body.data(), ring.handed[0].first);
  EXPECT_EQ(9u, ring.handed[0].second);
  // The video parser starts where the first stopped, and its 1000 is held to the 5 bytes it had.
  ASSERT_EQ(1u, video.handed.size());
  EXPECT_EQ(body.data() + 4, video.handed[0].first);
  EXPECT_EQ(5u, video.handed[0].second);
  EXPECT_TRUE(deck.handed.empty());  // nothing left for another block

  // A parser that takes nothing ends the reading; an unknown tag ends it at once.
  ScriptedParser idle(0);
  TallySession::setAppDeckAdParser(&idle);
  TallySession::readReplyBlocks(platform::Data{0x02, 0x01, 0x02, 0x01}, false, false, true, false);
  EXPECT_EQ(1u, idle.handed.size());
  ring.handed.clear();
  TallySession::readReplyBlocks(platform::Data{0x07, 0x07, 0x01, 0x02}, true, false, false, false);
  TallySession::readReplyBlocks(platform::Data{0x01}, true, false, false, false);
  EXPECT_TRUE(ring.handed.empty());
  for (auto* set : {&TallySession::setAppRingAdParser, &TallySession::setVideoAdParser,
                    &TallySession::setAppDeckAdParser, &TallySession::setReEngageAdParser})
    set(nullptr);
}

}  // namespace
