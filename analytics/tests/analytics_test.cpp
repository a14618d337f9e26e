/*
 * Tests of the agent's public entry points, each against a fresh sandboxed agent: starting a
 * session and refusing repeats, key trimming, timed events, event and error limits, the life-cycle
 * notifications that pause, resume and end sessions, settings carried into later sessions, upload
 * time-outs, the heartbeat, error guarding and page-view throttling. Sessions are driven through
 * TallyAnalytics and checked on the current session or on the saved records, which are read back
 * with the collector's own report parser. Time moves only through the virtual clock, so durations
 * such as 2000 ms come out exact.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "analytics/tests/analytics_fixture.h"
#include "platform/foundation/error.h"

namespace fs = std::filesystem;

namespace {

class AnalyticsTest : public analytics_test::AnalyticsFixture {
 protected:
  // The saved session records, read with the collector's reader.
  std::vector<peers::AnalyticsPeer::Session> saved() {
    // Each stored record is wrapped as an item and all are put in one report with the four ad
    // flags off, then parsed, so a test sees what an upload of the saved list would carry.
    std::vector<TallySessionItem> items;
    for (auto& r : TallySession::savedSessions()) items.emplace_back(r);
    return parse(TallySession::dataForSessions(items, false, false, false, false)).sessions;
  }
  // Start time in milliseconds since 1970, truncated by the cast; the sandbox starts near 1.3e9 s,
  // giving about 1.3e12 ms, the unit the parsed report uses for startTime.
  static int64_t ms(const std::shared_ptr<TallySession>& s) {
    return static_cast<int64_t>(s->startTime().secondsSince1970 * 1000.0);
  }
};

TEST_F(AnalyticsTest, SecondStartIsRefusedWithAnAlertAndKeepsTheFirstSession) {
  // Spaces are removed everywhere in the key, not only at its ends: "AB CD  EF" becomes "ABCDEF".
  TallyAnalytics::startSession("AB CD  EF");
  auto first = TallySession::currentSession();
  ASSERT_TRUE(first);
  EXPECT_EQ("ABCDEF", TallyAnalytics::apiKey());
  EXPECT_EQ("ABCDEF", first->apiKey());
  EXPECT_TRUE(TallyUtil::shownAlerts().empty());

  // The first refusal, with debug logging on, writes its line to stderr; the second, with logging
  // off, writes nothing, yet both raise an alert.
  TallyUtil::setDebugLogEnabled(true);
  ::testing::internal::CaptureStderr();
  TallyAnalytics::startSession("OTHERKEY");
  std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(std::string::npos, log.find("TallyAnalytics: startSession called already. Returning."));

  TallyUtil::setDebugLogEnabled(false);
  ::testing::internal::CaptureStderr();
  TallyAnalytics::startSession("THIRD");
  log = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(std::string::npos, log.find("startSession called already"));

  auto alerts = TallyUtil::shownAlerts();
  ASSERT_EQ(2u, alerts.size());  // one per refused call, whatever the logging
  EXPECT_EQ("", alerts[0].title);
  EXPECT_EQ("startSession has been called already. It should only be called once.", alerts[0].message);
  EXPECT_EQ("Cancel", alerts[0].cancelButton);
  // Neither refused call replaces the first session or its key.
  EXPECT_EQ(first, TallySession::currentSession());
  EXPECT_EQ("ABCDEF", TallyAnalytics::apiKey());
}

TEST_F(AnalyticsTest, OnlySpacesAreTrimmedFromTheKey) {
  // Only spaces go: the tab inside the key stays.
  TallyAnalytics::startSession(" KEY\tONE ");
  EXPECT_EQ("KEY\tONE", TallyAnalytics::apiKey());
}

TEST_F(AnalyticsTest, TimedEventRunsUntilItsEnd) {
  // With no session started there is nowhere to record the event, and none is created for it.
  TallyAnalytics::logEventTimed("PLAY_CLASSIC", true);  // before the start: dropped quietly
  EXPECT_FALSE(TallySession::currentSession());

  TallyAnalytics::startSession("QK4TZ8WNRP2HVD7XCM3B");
  TallyAnalytics::logEventTimed("PLAY_CLASSIC", true);
  TallyAnalytics::logEventTimed("PLAY_STRIKES_IN_A_ROW", false);
  // Ending PLAY_CLASSIC 5 s of virtual time later gives 5000 ms; ending a name never opened adds
  // no entry, so the log stays at two.
  clock_->advance(5.0);
  TallyAnalytics::endTimedEventWithParameters("PLAY_CLASSIC", std::nullopt);
  TallyAnalytics::endTimedEventWithParameters("NOT_OPEN", std::nullopt);

  auto events = TallySession::currentSession()->eventLog();
  ASSERT_EQ(2u, events.size());
  EXPECT_EQ("PLAY_CLASSIC", events[0].name());
  EXPECT_TRUE(events[0].timed());
  EXPECT_FALSE(events[0].isUnterminated());
  EXPECT_FALSE(events[0].automaticallyEnded());
  EXPECT_EQ(5000, events[0].duration());
  EXPECT_FALSE(events[1].timed());
  EXPECT_EQ(0, events[1].duration());
  EXPECT_EQ(1, TallySession::currentSession()->eventCounts().get("PLAY_CLASSIC").asInt());
}

TEST_F(AnalyticsTest, EventsOverTheParameterLimitAreRefused) {
  TallyAnalytics::startSession("K");
  platform::Dictionary ten, eleven;
  // Ten parameters are taken; one more refuses the whole event, as does an empty name, and a
  // refusal leaves eventLogComplete false.
  for (int i = 0; i < 10; ++i) ten.set("p" + std::to_string(i), i);
  eleven = ten;
  eleven.set("p10", 10);
  TallyAnalytics::logEventWithParameters("ok", ten);
  TallyAnalytics::logEventWithParameters("refused", eleven);
  TallyAnalytics::logEvent("");
  auto s = TallySession::currentSession();
  ASSERT_EQ(1u, s->eventLog().size());
  EXPECT_EQ("ok", s->eventLog()[0].name());
  EXPECT_FALSE(s->eventLogComplete());
}

TEST_F(AnalyticsTest, LifeCycleNotificationsPauseResumeAndEnd) {
  transport_->status = 500;  // nothing delivered: every ended session stays saved
  TallyAnalytics::startSession("K");
  auto first = TallySession::currentSession();
  // The activation right after launch finds no pause to end.
  post("UIApplicationDidBecomeActiveNotification");  // the activation after launch changes nothing
  EXPECT_EQ(first, TallySession::currentSession());
  EXPECT_FALSE(first->pauseTime());

  TallyAnalytics::logEventTimed("PLAY_CLASSIC", true);
  clock_->advance(2.0);
  post("UIApplicationWillResignActiveNotification");
  // Resigning active sets both pause and end time, and ends open timed events automatically at
  // that moment: 2 s after they began, so 2000 ms.
  ASSERT_TRUE(first->pauseTime());
  ASSERT_TRUE(first->endTime());
  auto ev = first->eventLog().at(0);
  EXPECT_TRUE(ev.automaticallyEnded());
  EXPECT_EQ(2000, ev.duration());

  // A gap of exactly 10 s continues the session and adds 10000 ms of pause; 10.001 s below ends
  // it, saves it, and starts a new one.
  clock_->advance(10.0);  // exactly the continue threshold: same session
  post("UIApplicationDidBecomeActiveNotification");
  EXPECT_EQ(first, TallySession::currentSession());
  EXPECT_FALSE(first->pauseTime());
  EXPECT_EQ(10000, first->totalPauseIntervalMillis());

  // The game's own end after the pause finds no open event and changes nothing.
  TallyAnalytics::endTimedEventWithParameters("PLAY_CLASSIC", std::nullopt);
  EXPECT_EQ(2000, first->eventLog().at(0).duration());

  post("UIApplicationWillResignActiveNotification");
  clock_->advance(10.001);
  post("UIApplicationDidBecomeActiveNotification");
  auto second = TallySession::currentSession();
  ASSERT_TRUE(second);
  EXPECT_NE(first, second);
  ASSERT_EQ(1u, saved().size());
  EXPECT_EQ(ms(first), saved()[0].startTime);

  // Terminating ends and saves the second session and leaves no current one.
  post("UIApplicationWillTerminateNotification");
  EXPECT_FALSE(TallySession::currentSession());
  ASSERT_EQ(2u, saved().size());
  EXPECT_EQ(ms(second), saved()[1].startTime);
  EXPECT_TRUE(second->endTime());

  // The agent counts as started for the rest of the process, so this call is refused with an alert
  // and creates nothing.
  TallyAnalytics::startSession("K");  // the agent stays started after the end
  EXPECT_FALSE(TallySession::currentSession());
  EXPECT_EQ(1u, TallyUtil::shownAlerts().size());
}

TEST_F(AnalyticsTest, SettingsGivenBeforeTheStartReachEverySession) {
  TallyAnalytics::setUserID("player-7");
  TallyAnalytics::setGender("f");
  TallyAnalytics::setSessionReportsOnPauseEnabled(false);
  // With 0 continue seconds, even a 0.001 s pause starts a new session, which still takes the
  // settings given before the start.
  TallyAnalytics::setSessionContinueSeconds(0);
  TallyAnalytics::startSession("K");
  auto s = TallySession::currentSession();
  EXPECT_EQ("player-7", s->userID());
  // The gender text "f" is kept as 0.
  EXPECT_EQ(0, s->gender());
  EXPECT_FALSE(s->sessionReportsOnPauseEnabled());
  EXPECT_TRUE(s->sessionReportsOnCloseEnabled());

  post("UIApplicationWillResignActiveNotification");
  clock_->advance(0.001);
  post("UIApplicationDidBecomeActiveNotification");
  auto next = TallySession::currentSession();
  ASSERT_NE(s, next);
  EXPECT_EQ("player-7", next->userID());
  EXPECT_FALSE(next->sessionReportsOnPauseEnabled());

  TallyAnalytics::setAppVersion("9.9");  // too late: alert, nothing kept
  EXPECT_FALSE(TallyAnalytics::appVersion());
  ASSERT_EQ(1u, TallyUtil::shownAlerts().size());
  EXPECT_EQ("TallyAnalytics: Please call setAppVersion before startSession.", TallyUtil::shownAlerts()[0].message);
}

// Reports go by POST to the collector: the start-up one may wait 20 s for
// its answer, those of a pause and of the end 5 s.
TEST_F(AnalyticsTest, EachReportIsAllowedItsTimeOut) {
  TallyAnalytics::startSession("K");
  // Waiting after the start-up and pause uploads keeps the requests in the order start, pause,
  // end, matched against {20, 5, 5}.
  waitForUploads();
  post("UIApplicationWillResignActiveNotification");
  waitForUploads();
  post("UIApplicationWillTerminateNotification");
  const auto taken = transport_->taken();
  ASSERT_EQ(3u, taken.size());
  const int32_t timeOuts[] = {20, 5, 5};
  for (size_t i = 0; i < taken.size(); ++i) {
    EXPECT_EQ("POST", taken[i].method);
    EXPECT_EQ(TallyAnalytics::serverURL(), taken[i].url);
    EXPECT_EQ(timeOuts[i], taken[i].timeoutSeconds) << i;
  }
}

TEST_F(AnalyticsTest, HeartBeatIsPostedEverySecond) {
  int beats = 0;
  int tag = 0;
  auto token = platform::NotificationCenter::defaultCenter().addObserver(
      "TallyHeartBeatNotification", nullptr, [&](const platform::Notification&) { ++beats; }, &tag);
  TallyAnalytics::startSession("K");
  // Running the loop 3.5 s of virtual time gives beats at 1, 2 and 3 s.
  platform::RunLoop::current().pumpUntilIdle(3.5);
  EXPECT_EQ(3, beats);
  // Removed because the observer captures locals by reference.
  platform::NotificationCenter::defaultCenter().removeObserver(token);
}

}  // namespace

namespace {

TEST(TallyGuard, CaughtErrorsAreLoggedOnlyWithBothSwitchesOn) {
  struct Case {
    bool debug, showErrors, logged;
  } cases[] = {{false, false, false}, {true, false, false}, {false, true, false}, {true, true, true}};
  for (const auto& c : cases) {
    // The four cases cover every combination of the two switches; only both on lets the
    // exception's name reach stderr.
    SCOPED_TRACE(::testing::Message() << c.debug << c.showErrors);
    TallyUtil::setDebugLogEnabled(c.debug);
    TallyUtil::setShowErrorInLogEnabled(c.showErrors);
    ::testing::internal::CaptureStderr();
    EXPECT_NO_THROW(tallyGuard([] { throw platform::Exception("BadThing", "went wrong"); }));
    // A thrown non-exception value is swallowed too.
    EXPECT_NO_THROW(tallyGuard([] { throw 42; }));
    std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(c.logged, log.find("BadThing") != std::string::npos) << log;
  }
  // Both switches are process-wide and would leak into later tests.
  TallyUtil::setDebugLogEnabled(false);
  TallyUtil::setShowErrorInLogEnabled(false);
}

}  // namespace

namespace {

class RecordingTest : public analytics_test::AnalyticsFixture {};

TEST_F(RecordingTest, EventLimits) {
  TallyAnalytics::startSession("K");
  auto s = TallySession::currentSession();
  // One hundred distinct names fill the name table while the log is still complete.
  for (int i = 0; i < 100; ++i) TallyAnalytics::logEvent("name" + std::to_string(i));
  EXPECT_TRUE(s->eventLogComplete());
  TallyAnalytics::logEvent("name100");  // a 101st name: neither counted nor logged
  EXPECT_FALSE(s->eventCounts().contains("name100"));
  EXPECT_EQ(100u, s->eventLog().size());
  EXPECT_FALSE(s->eventLogComplete());
  TallyAnalytics::logEvent("name5");  // a known name still counts and logs
  EXPECT_EQ(2, s->eventCounts().get("name5").asInt());
  // The log then holds 101 entries; 899 more make 1000, and the next is only counted: name7
  // reaches 1 + 899 + 1 = 901.
  for (int i = 0; i < 899; ++i) TallyAnalytics::logEvent("name7");
  EXPECT_EQ(1000u, s->eventLog().size());
  TallyAnalytics::logEvent("name7");  // the 1001st: counted, not logged
  EXPECT_EQ(1000u, s->eventLog().size());
  EXPECT_EQ(901, s->eventCounts().get("name7").asInt());

  TallyAnalytics::setEventLoggingEnabled(false);
  auto fresh = std::make_shared<TallySession>("K", "1");
  // With logging off a session still counts each event but logs none.
  fresh->setEventLoggingEnabled(false);
  fresh->recordEventWithParameters("x", std::nullopt);
  EXPECT_EQ(1, fresh->eventCounts().get("x").asInt());
  EXPECT_TRUE(fresh->eventLog().empty());
}

TEST_F(RecordingTest, ErrorsBeyondTheTenthAreOnlyCountedAndEachIsSaved) {
  TallyAnalytics::startSession("K");
  auto s = TallySession::currentSession();
  for (int i = 0; i < 11; ++i)
    TallyAnalytics::logErrorMessageException("E" + std::to_string(i), "m",
                                             std::make_exception_ptr(platform::Exception("Bad", "why")));
  // All eleven count; only the first ten are kept, with "type: reason" text and log ids from 1.
  EXPECT_EQ(11, s->totalErrorCount());
  ASSERT_EQ(10u, s->errors().size());
  EXPECT_EQ("Bad: why", s->errors()[0].exception);
  EXPECT_EQ(1, s->errors()[0].errorLogId);
  // The session on disk has seen the eleventh too.
  EXPECT_EQ(11, TallySession::readArchivedCurrentSession()->totalErrorCount());
}

// Ages from 1 to 150 years are taken; any other leaves the age as it was.
TEST_F(RecordingTest, AgesFromOneTo150AreTaken) {
  auto s = std::make_shared<TallySession>("K", "1");
  // Zero, 151 and negative years leave the age unset.
  for (int32_t years : {0, 151, -1}) {
    s->setAge(years);
    EXPECT_FALSE(s->age()) << years;
  }
  s->setAge(150);
  ASSERT_TRUE(s->age());
  // The age is kept as a date, so years 150 and 1 give dates about 149 years apart; two days of
  // tolerance cover leap-year rounding.
  const platform::Date oldest = *s->age();
  s->setAge(151);
  EXPECT_EQ(oldest, *s->age());
  s->setAge(1);
  ASSERT_TRUE(s->age());
  EXPECT_NEAR(149 * 365.2425 * 86400, s->age()->secondsSince1970 - oldest.secondsSince1970, 2 * 86400);
}

TEST_F(RecordingTest, PausesEndOpenTimedEventsAndMoveOnlyTheirOwnEnds) {
  TallyAnalytics::startSession("K");
  auto s = TallySession::currentSession();
  TallyAnalytics::logEventTimed("PLAY_CLASSIC", true);
  TallyAnalytics::logEventTimed("OWN_END", true);
  clock_->advance(1);
  TallyAnalytics::endTimedEventWithParameters("OWN_END", platform::Dictionary{{"k", platform::Value(1)}});
  clock_->advance(1);
  post("UIApplicationWillResignActiveNotification");
  // PLAY_CLASSIC is ended by the pause at 2 s; OWN_END was ended by the application at 1 s.
  EXPECT_EQ(2000, s->eventLog()[0].duration());
  EXPECT_TRUE(s->eventLog()[0].automaticallyEnded());
  clock_->advance(5);
  post("UIApplicationDidBecomeActiveNotification");  // within 10 s: the same session goes on
  clock_->advance(3);
  post("UIApplicationWillResignActiveNotification");  // the second pause moves the automatic end again
  auto events = s->eventLog();
  // The second pause moves the automatic end to 2 + 5 + 3 = 10 s from the start, the paused 5 s
  // included.
  EXPECT_EQ(10000, events[0].duration());
  EXPECT_EQ(1000, events[1].duration());  // ended by the application: its end stays
  EXPECT_FALSE(events[1].automaticallyEnded());
  EXPECT_EQ(1, events[1].parameters()->get("k").asInt());
}

}  // namespace

namespace {

TEST_F(RecordingTest, TheApplicationKeyNeverReachesTheLog) {
  TallyUtil::setDebugLogEnabled(true);
  ::testing::internal::CaptureStderr();
  TallyAnalytics::startSession("QK4TZ8WNRP2HVD7XCM3B");
  waitForUploads();
  TallyAnalytics::logEvent("PLAY_CLASSIC");
  post("UIApplicationWillTerminateNotification");
  const std::string log = ::testing::internal::GetCapturedStderr();
  TallyUtil::setDebugLogEnabled(false);
  // The key shows only as its length, 20 characters, in the debug log.
  EXPECT_NE(std::string::npos, log.find("Start session called with apiKey[(20 characters)]"));
  EXPECT_EQ(std::string::npos, log.find("QK4TZ8WNRP2HVD7XCM3B"));
}

// An impression is named by where the session keeps it, and a session says
// when it goes away.
TEST_F(AnalyticsTest, DebugLogNamesImpressionsAndTheSessionsEnd) {
  auto session = std::make_shared<TallySession>("K", "1.0");
  TallyUtil::setDebugLogEnabled(true);
  ::testing::internal::CaptureStderr();
  // The same bytes twice: the first is recorded, the second replaces it.
  session->recordAdImpression(platform::Data{1, 2, 3});
  session->recordAdImpression(platform::Data{1, 2, 3});
  // Dropping the only owner destroys the session, which logs its end.
  session.reset();
  const std::string log = ::testing::internal::GetCapturedStderr();
  TallyUtil::setDebugLogEnabled(false);
  const auto recorded = log.find("TallyAnalytics: Recording ad impression [0x");
  const auto replaced = log.find("TallyAnalytics: Replacing ad impression [0x");
  const auto gone = log.find("TallyAnalytics: dealloc session");
  ASSERT_NE(std::string::npos, recorded) << log;
  ASSERT_NE(std::string::npos, replaced) << log;
  ASSERT_NE(std::string::npos, gone) << log;
  // The three lines must appear in this order in the captured text.
  EXPECT_LT(recorded, replaced);
  EXPECT_LT(replaced, gone);
}

}  // namespace

namespace {

// A page view counts only when more than 0.3 s passed since the last counted
// one: exactly 0.3 s is still too soon. Wall time starts at 0 here, where
// such differences come out exact.
TEST(PageViews, CountOnlyMoreThanThreeTenthsOfASecondApart) {
  // A plain test with its own sandbox at wall time 0, since no fixture sets one up.
  platform::testutil::Sandbox sandbox(0);
  auto session = TallySession::createActiveTallySession("K");
  const struct {
    double at;
    int32_t count;
  } views[] = {{0, 1}, {0.3, 1}, {0.30001, 2}, {0.6, 2}, {0.60002, 3}};
  for (const auto& v : views) {
    sandbox.clock().setMonotonic(v.at);
    TallyAnalytics::logPageView();
    EXPECT_EQ(v.count, session->pageViewCount()) << v.at;
  }
  // Clears the session so it does not reach later tests, which this test has no fixture teardown
  // to do.
  TallySession::setCurrentSession(nullptr);
}

}  // namespace
