/*
 * Tests LeaderboardUtil against the LeaderboardFixture, which supplies the settings, a user
 * defaults store that reopened() reads back from disk, a clock the test can advance, and
 * table/scores helpers that read one score table. The tests cover how the setters persist, how bit
 * zero of the submit status flags gates submissions, when default rows are seeded, which table a
 * game's score goes to, the lookup fallbacks, upsell tracking through the main or application
 * delegate, the bundled settings file, and network probing against a local HTTP peer. Each test
 * builds its own LeaderboardUtil, and the util's constructor reads the stored flags.
 */
#include <gtest/gtest.h>

#include "bundle/bundle_paths.h"
#include "leaderboard/LeaderboardUtil.h"
#include "leaderboard/tests/leaderboard_fixture.h"
#include "platform/foundation/property_list.h"
#include "platform/foundation/settings.h"
#include "platform/ui/application.h"
#include "platform/ui/url_opener.h"
#include "tests/peers/http_peer.h"
#include "tests/peers/refused_port.h"

namespace {

using leaderboard_test::LeaderboardFixture;
using leaderboard_test::settings;

// Keeps every info dictionary handed to trackBuyFull, in call order. Its answer to
// answersTrackBuyFull is fixed at construction, so a test can build one delegate that accepts the
// tracking call and one that declines it.
class RecordingDelegate : public LeaderboardMainDelegate {
 public:
  explicit RecordingDelegate(bool answersTrack) : answersTrack_(answersTrack) {}
  bool answersTrackBuyFull() const override { return answersTrack_; }
  void trackBuyFull(const platform::Dictionary& info) override { tracked.push_back(info); }
  std::vector<platform::Dictionary> tracked;

 private:
  bool answersTrack_;
};

using LeaderboardUtilTest = LeaderboardFixture;

// The keys on disk do not all match the setter names: setModeView writes GameModeView,
// setGameStamp writes GlobalGameStamp and setLocalSubmitStatus writes GameStatus.
TEST_F(LeaderboardUtilTest, SettersWriteTheirUserDefaultsKeys) {
  LeaderboardUtil util(settings());
  util.setLastGameScore(187);
  util.setGlobalSubmitStatus(1);
  util.setModeView(1);
  util.setGameStamp("2010-11-18 12:34:56 +0000");
  util.setLastGameMode(1);
  util.setLocalSubmitStatus(3);
  util.storeSubmitStatusFlags(2);  // synchronises everything written so far

  // reopened() reads the stored file afresh, so only values that reached disk pass the checks
  // below.
  auto disk = reopened();
  struct Case {
    const char* key;
    platform::Value value;
  } cases[] = {{"LastGameScore", 187},  {"GlobalSubmitStatus", 1}, {"GameModeView", 1},
               {"GlobalGameStamp", "2010-11-18 12:34:56 +0000"},  {"LastGameMode", 1},
               {"GameStatus", 3},       {"LeaderboardStatusFlags", 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    if (c.value.isString())
      EXPECT_EQ(c.value.string(), disk->stringForKey(c.key).value_or("<none>"));
    else
      EXPECT_EQ(c.value.asInt(), disk->integerForKey(c.key));
  }
  EXPECT_EQ(187, util.getLastGameScore());
  EXPECT_EQ(1, util.getModeView());
  EXPECT_EQ("2010-11-18 12:34:56 +0000", util.getGameStamp().value_or(""));
  EXPECT_EQ(2, util.submitStatusFlags());
}

// The flags key must be absent beforehand; constructing the util stores a 0 integer and writes it
// to disk.
TEST_F(LeaderboardUtilTest, FreshInstallStoresZeroFlags) {
  EXPECT_TRUE(defaults().objectForKey("LeaderboardStatusFlags").isNull());
  LeaderboardUtil util(settings());  // construction reads the flags
  EXPECT_EQ(0, util.readSubmitStatusFlags());
  EXPECT_TRUE(reopened()->objectForKey("LeaderboardStatusFlags").isInteger());
  EXPECT_EQ(0, reopened()->integerForKey("LeaderboardStatusFlags"));
}

// The highlights are reset to two keys before each status, so each case starts from the same list:
// statuses 1 and 3 clear it, while 0 and 2 leave both keys.
TEST_F(LeaderboardUtilTest, LocalSubmitStatusOneAndThreeEmptyTheHighlights) {
  LeaderboardUtil util(settings());
  for (int status : {0, 1, 2, 3}) {
    SCOPED_TRACE(status);
    defaults().setObject("localhighlights", platform::Array{"k1", "k2"});
    util.setLocalSubmitStatus(status);
    EXPECT_EQ(status, defaults().integerForKey("GameStatus"));
    bool emptied = status == 1 || status == 3;
    EXPECT_EQ(emptied ? 0u : 2u, defaults().objectForKey("localhighlights").count());
  }
}

// This is the same key that submitScore stores as highlightkey in the test below, so the two tests
// stay tied to one date.
TEST_F(LeaderboardUtilTest, HighlightKeyFromTheDateText) {
  EXPECT_EQ("201001101812345610000", LeaderboardUtil::highlightKeyForDate(platform::Date{leaderboard_test::kNow}));
}

// An empty classic table is seeded with ten default rows (200 down to 20 in steps of 20, named
// Default0 and on). The new 150 is then sorted in descending order between 160 and 140, at index
// 3. Only the player's row has an unsigned score and a highlight key, which sets it apart from the
// seeded rows.
TEST_F(LeaderboardUtilTest, FirstSubmissionSeedsSortsAndSetsBitZero) {
  LeaderboardUtil util(settings());
  util.setModeView(0);
  util.setLastGameMode(0);
  util.submitScore(150, std::string("Ann"));

  auto rows = table("ClassicScores");
  ASSERT_EQ(11u, rows.size());
  EXPECT_EQ((std::vector<int64_t>{200, 180, 160, 150, 140, 120, 100, 80, 60, 40, 20}), scores("ClassicScores"));
  const platform::Value& mine = rows[3];
  EXPECT_EQ("Ann", mine["name"].asString());
  EXPECT_TRUE(mine["score"].isUnsigned());
  EXPECT_TRUE(mine["date"].isDate());
  EXPECT_EQ("201001101812345610000", mine["highlightkey"].asString());
  EXPECT_FALSE(rows[0]["score"].isUnsigned());     // seeded rows are signed
  EXPECT_TRUE(rows[0]["highlightkey"].isNull());   // and have no highlight key
  EXPECT_EQ("Default0", rows[0]["name"].asString());

  EXPECT_EQ(1, util.submitStatusFlags() & 1);
  auto disk = reopened();
  EXPECT_EQ(1, disk->integerForKey("LeaderboardStatusFlags") & 1);
  ASSERT_EQ(1u, disk->objectForKey("localhighlights").count());
  EXPECT_EQ("201001101812345610000", disk->objectForKey("localhighlights")[size_t{0}].asString());
  EXPECT_EQ(11u, disk->objectForKey("ClassicScores").count());
}

// Once bit zero is set, the second submission leaves the table exactly as it was.
TEST_F(LeaderboardUtilTest, BitZeroBlocksASecondRowUntilCleared) {
  LeaderboardUtil util(settings());
  util.submitScore(150, std::string("Ann"));
  auto before = table("ClassicScores");
  util.submitScore(300, std::string("Bob"));
  EXPECT_EQ(before, table("ClassicScores"));

  util.storeSubmitStatusFlags(0);  // the game clears it before each player
  // Moves the clock on so Bob's row gets a different date from Ann's, and so a second highlight
  // key.
  clock_->advance(1);
  util.submitScore(300, std::string("Bob"));
  auto rows = table("ClassicScores");
  ASSERT_EQ(12u, rows.size());
  EXPECT_EQ("Bob", rows[0]["name"].asString());
  EXPECT_EQ(2u, defaults().objectForKey("localhighlights").count());
}

// An empty table, or one of eight rows or fewer, is replaced by the ten defaults plus the new row.
// A table of nine rows is kept. When ClassicScores_Erase is 1 no defaults are added, so the count
// is just the old rows plus one.
TEST_F(LeaderboardUtilTest, SeedingDependsOnTheRowCountAndTheEraseFlag) {
  struct Case {
    size_t existingRows;
    int erased;
    size_t expectedRows;
  } cases[] = {
      {0, 0, 11},  // empty: ten defaults plus the new row
      {8, 0, 11},  // eight or fewer: replaced by the defaults
      {9, 0, 10},  // nine: kept as it is
      {0, 1, 1},   // erased by the player: never seeded again
      {3, 1, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.existingRows << " rows, erased " << c.erased);
    // Removes the flags left by the previous case; otherwise bit zero would block this case's
    // submission.
    defaults().removeObject("LeaderboardStatusFlags");
    platform::Array rows;
    for (size_t i = 0; i < c.existingRows; ++i)
      rows.push_back(platform::Dictionary{{"name", "Old"}, {"score", 5}, {"date", platform::Date{1}}});
    defaults().setObject("ClassicScores", rows);
    defaults().setInteger("ClassicScores_Erase", c.erased);
    LeaderboardUtil util(settings());
    util.submitScore(7, std::string("New"));
    EXPECT_EQ(c.expectedRows, table("ClassicScores").size());
  }
}

// The erase flag keeps default rows out, so the table holds only these two rows. The flags are
// cleared between the submissions so that the second one is written.
TEST_F(LeaderboardUtilTest, EmptyOrMissingNameIsStoredAsPlayer) {
  LeaderboardUtil util(settings());
  defaults().setInteger("ClassicScores_Erase", 1);
  util.submitScore(10, std::nullopt);
  util.storeSubmitStatusFlags(0);
  util.submitScore(20, std::string(""));
  auto rows = table("ClassicScores");
  ASSERT_EQ(2u, rows.size());
  EXPECT_EQ("Player", rows[0]["name"].asString());
  EXPECT_EQ("Player", rows[1]["name"].asString());
}

// The table follows the last game mode (1, strikes), not the viewed mode. The strikes table gets
// its ten defaults plus the new 4, while the classic table stays unchanged.
TEST_F(LeaderboardUtilTest, StrikesGameGoesToItsOwnTableAndLeavesTheViewedOneAlone) {
  LeaderboardUtil util(settings());
  // A classic table full of real scores, while the screen happens to view classic.
  platform::Array classic;
  for (int i = 0; i < 12; ++i) classic.push_back(platform::Dictionary{{"name", "Real"}, {"score", 300 - i}});
  defaults().setObject("ClassicScores", classic);
  util.setModeView(0);
  util.setLastGameMode(1);
  util.submitScore(4, std::string("Sam"));

  EXPECT_EQ(classic, table("ClassicScores"));
  EXPECT_EQ((std::vector<int64_t>{9, 8, 7, 6, 5, 4, 4, 3, 2, 1, 1}), scores("StrikesScores"));
}

// An unknown mode such as 7 falls back to placeholder strings. The base URL comes from the staging
// entry because the settings are not live.
TEST_F(LeaderboardUtilTest, ModeLookupsFallBack) {
  LeaderboardUtil util(settings());
  EXPECT_EQ("GID001", util.GetGameId(1));
  EXPECT_EQ("<No Title Found>", util.GetGameId(7));
  EXPECT_EQ("<No Title Found>", util.GetGameTitle(7));
  EXPECT_EQ("No_Key_Found", util.GetGameDefaultName(7));
  EXPECT_EQ("No_Key_Found", util.GetGameKey(7));
  EXPECT_EQ("http://127.0.0.1:2", util.ServerBaseUrl().value_or(""));  // not live: staging

  // With no settings there are no modes and no URL, yet submitScore still writes. It writes to the
  // table named by the key fallback, and with no defaults to seed, that table holds only the new
  // row.
  LeaderboardUtil empty{platform::Value{}};  // no settings at all
  EXPECT_TRUE(empty.GameModes().empty());
  EXPECT_FALSE(empty.ServerBaseUrl());
  empty.submitScore(5, std::string("X"));
  EXPECT_EQ(1u, table("No_Key_Found").size());
}

// Every call opens the store link, tracked or not: three calls give three links. Only indexes 0
// and 1 print a line and reach the delegate, with whereSelected set to play_menu or upsell_menu.
TEST_F(LeaderboardUtilTest, UpsellTrackingGoesToTheMainOrApplicationDelegateAndOpensTheStore) {
  LeaderboardUtil util(settings());
  auto opener = std::make_shared<platform::ui::UrlOpenRecorder>();
  RecordingDelegate app(true), game(false);
  util.setApplicationDelegate(&app);

  ::testing::internal::CaptureStdout();
  util.doUpsellTracking(0);  // no main delegate: the application delegate answers
  util.doUpsellTracking(1);
  util.doUpsellTracking(2);  // no tracking call, still the store link
  std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ("TRACK UPSELL MENU \nTRACK UPSELL INTERSTITIAL \n", out);
  ASSERT_EQ(2u, app.tracked.size());
  EXPECT_EQ("play_menu", app.tracked[0].get("whereSelected").asString());
  EXPECT_EQ("start", app.tracked[0].get("action").asString());
  EXPECT_EQ("upsell_menu", app.tracked[1].get("whereSelected").asString());
  EXPECT_EQ(3u, opener->opened.size());
  EXPECT_EQ("http://127.0.0.1:9/paid", opener->opened[0]);

  // Once a main delegate is set it is asked instead of the application delegate. This one
  // declines, so nothing is printed or tracked, but the store link still opens.
  util.setMainDelegate(&game);  // the game does not take the call: nothing printed
  ::testing::internal::CaptureStdout();
  util.doUpsellTracking(0);
  EXPECT_EQ("", ::testing::internal::GetCapturedStdout());
  EXPECT_EQ(2u, app.tracked.size());
  EXPECT_EQ(4u, opener->opened.size());
}

// Is both an application delegate and a leaderboard delegate, so the running application's
// delegate can answer tracking calls. It counts through a pointer because the object is moved into
// the application.
class TrackingAppDelegate : public platform::ui::ApplicationDelegate, public LeaderboardMainDelegate {
 public:
  bool answersTrackBuyFull() const override { return true; }
  void trackBuyFull(const platform::Dictionary&) override { ++*tracked; }
  int* tracked = nullptr;
};

// With neither delegate set, delegateForCalls falls back to the running application's delegate,
// and it is null before a launch and after a reset.
TEST_F(LeaderboardUtilTest, RunningApplicationsDelegateIsTheFallback) {
  LeaderboardUtil util(settings());
  EXPECT_EQ(nullptr, util.delegateForCalls());
  int tracked = 0;
  auto app = std::make_unique<TrackingAppDelegate>();
  app->tracked = &tracked;
  TrackingAppDelegate* appPtr = app.get();
  platform::ui::Application::shared().launch(std::move(app));
  EXPECT_EQ(appPtr, util.delegateForCalls());
  ::testing::internal::CaptureStdout();
  util.doUpsellTracking(1);
  EXPECT_EQ("TRACK UPSELL INTERSTITIAL \n", ::testing::internal::GetCapturedStdout());
  EXPECT_EQ(1, tracked);
  // Resets the shared application so later tests do not find this delegate.
  platform::ui::Application::shared().resetForTesting();
  EXPECT_EQ(nullptr, util.delegateForCalls());
}

// Checks the built bundle plist by its shape rather than its values: live, two modes with
// six-character IDs, distinct table names and one banner. populateScoreBoard then seeds ten
// default rows into the mode 0 table.
TEST_F(LeaderboardUtilTest, BundleSettingsFileReadsAsExpected) {
  auto root = platform::plist::readFile(std::filesystem::path(bundle::kBuiltResourceDir) / "Leaderboard.plist");
  ASSERT_TRUE(root);
  LeaderboardUtil util(*root);
  EXPECT_TRUE(util.IsLive());
  EXPECT_EQ("http://127.0.0.1:8080", util.ServerBaseUrl().value_or(""));
  ASSERT_EQ(2u, util.GameModes().size());
  for (int mode : {0, 1}) {
    EXPECT_EQ(6u, util.GetGameId(mode).size());
    EXPECT_NE("No_Key_Found", util.GetGameDefaultName(mode));
  }
  EXPECT_NE(util.GetGameDefaultName(0), util.GetGameDefaultName(1));
  ASSERT_EQ(1u, util.DefaultBanner().size());
  EXPECT_EQ(6u, util.DefaultBanner()[0][size_t{0}].asString().size());
  util.setModeView(0);
  util.populateScoreBoard();
  EXPECT_EQ(10u, table(util.GetGameDefaultName(0)).size());
}

// The probe asks the home page of the host the setting names.
TEST_F(LeaderboardUtilTest, NetworkIsAvailableWhenTheProbedHomePageHasABody) {
  LeaderboardUtil util(settings());
  peers::HttpPeer peer;
  peers::RefusedPort refused;
  // Availability depends on whether the response has a body, not on its status: a 503 with "busy"
  // counts as available, and a 200 with an empty body does not.
  struct Case {
    const char* name;
    std::string url;
    peers::HttpPeer::Reply reply;
    bool available;
  } cases[] = {
      {"a page", peer.baseURL() + "/", {200, "<html>home</html>"}, true},
      {"an empty page", peer.baseURL() + "/", {200, ""}, false},
      {"an error page with a body", peer.baseURL() + "/", {503, "busy"}, true},
      {"no server", refused.baseURL() + "/", {}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    peer.setReply("/", c.reply);
    // The probe target is read from the shared settings on each call, so each case can point it at
    // a new URL; it is unset at the end.
    platform::Settings::shared().set(LeaderboardUtil::kProbeURLSetting, c.url);
    EXPECT_EQ(c.available, util.NetworkIsAvailable());
  }
  const auto asked = peer.requests();
  // There are three requests because the refused port never reaches the peer.
  ASSERT_EQ(3u, asked.size());
  EXPECT_EQ("GET", asked[0].method);
  EXPECT_EQ("/", asked[0].path);
  platform::Settings::shared().unset(LeaderboardUtil::kProbeURLSetting);
}

}  // namespace
