// The game's hooks into its services: the scoreboard hand-off, analytics and
// engagement calls, ads, the conversion pings, the audio session and the
// accelerometer, and the rewards of a game.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ads/rotor/rgAdRotorView.h"
#include "platform/image/image.h"
#include "analytics/TallyAnalytics.h"
#include "analytics/TallySession.h"
#include "engagement/Kudos.h"
#include "engine/shell/WindowViewController.h"
#include "game/SpriteBaseAppDelegate.h"
#include "game/stage_channels.h"
#include "game/tests/game_fixture.h"
#include "leaderboard/LeaderboardUtil.h"
#include "leaderboard/LeaderboardView.h"
#include "platform/audio/audio_session.h"
#include "platform/files/files.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/device.h"
#include "platform/foundation/settings.h"
#include "platform/foundation/user_defaults.h"
#include "platform/input/accelerometer.h"
#include "platform/runloop/run_loop.h"
#include "platform/ui/application.h"
#include "stage/Director.h"
#include "tests/peers/http_peer.h"
#include "tests/peers/refused_port.h"
#include "platform/testing/sandbox.h"
#include "platform/testing/wait.h"
#include "platform/ui/transition.h"

namespace {

namespace fs = std::filesystem;

// A launched game with its own bundle and data folders.
class Hooks : public ::testing::Test {
 protected:
  // The launch-wide setup runs before each test; the engagement session is cleared and the
  // analytics session unset, so nothing logged in one test shows up in the next.
  void SetUp() override {
    SpriteBaseAppDelegate::initialize();
    session_ = KDSession::currentSession();
    session_->resetForTesting();
    TallySession::setCurrentSession(nullptr);
  }
  // The game is destroyed before the engagement thread is drained, so any work it posts while
  // shutting down finishes before the next test.
  void TearDown() override {
    g.reset();
    settleEngagement();
    TallySession::setCurrentSession(nullptr);
  }
  // Builds a new delegate, runs its launch path and blocks on the conversion pings, so their
  // markers and requests can be checked as soon as this returns.
  void launch() {
    g = std::make_unique<SpriteBaseAppDelegate>();
    g->applicationDidFinishLaunching();
    g->waitForConversionPings();
  }
  // Lets the engagement session's thread finish what the game posted to it.
  void settleEngagement() {
    // An empty task is posted to the session's thread, then the main loop runs until runOnce
    // reports nothing left, so replies posted back to the main thread are handled too.
    session_->thread().post([] {}, true);
    while (platform::RunLoop::main().runOnce()) {
    }
  }
  // Settles first, so that actions logged from the other thread are counted.
  std::vector<std::string> actions() {
    settleEngagement();
    return session_->loggedActions();
  }
  static void fill(DirList& list, std::initializer_list<float> balls) {
    list = Director::blankList();
    for (float b : balls) Director::add(&list, b);
  }
  // Ten frames of the same two balls, 20 entries in all.
  static void openFrames(DirList& list, float first, float second) {
    list = Director::blankList();
    for (int f = 0; f < 10; ++f) {
      Director::add(&list, first);
      Director::add(&list, second);
    }
  }
  // The fallback -99 matches none of the expected values, so an unset key fails its check.
  static int64_t storedInt(const char* key) { return platform::UserDefaults::shared().objectForKey(key).asInt(-99); }
  // The local board of classic games, filled past the few rows below which
  // the screen puts its default rows in their place.
  static void fillLocalBoard() {
    // Nine rows named House, each scoring 100, stored under the classic board's key.
    platform::Array rows;
    for (int i = 0; i < 9; ++i)
      rows.push_back(platform::Value(platform::Dictionary{{"name", platform::Value("House")}, {"score", platform::Value(100)}}));
    platform::UserDefaults& defaults = platform::UserDefaults::shared();
    defaults.setObject(LeaderboardUtil::sharedInstance().GetGameDefaultName(0), platform::Value(std::move(rows)));
    defaults.synchronize();
  }
  // Rows of that board under the name.
  static int rowsOnTheBoard(const std::string& name) {
    const platform::Value table =
        platform::UserDefaults::shared().objectForKey(LeaderboardUtil::sharedInstance().GetGameDefaultName(0));
    int n = 0;
    // Each row whose name matches exactly adds one, the bool counting as 1; a row without a name
    // reads as empty.
    for (size_t i = 0; i < table.count(); ++i) n += table[i]["name"].asString("") == name;
    return n;
  }

  // The sandbox is declared before root_, so it exists when root_ is initialised from it.
  platform::testutil::Sandbox sandbox_;
  fs::path root_ = sandbox_.root();
  KDSession* session_ = nullptr;
  std::unique_ptr<SpriteBaseAppDelegate> g;
};

TEST_F(Hooks, FinishedGameReachesTheLeaderboardKeysAndTheScreenReturnsToTheTitle) {
  launch();
  g->gameMode = PLAY_CLASSIC;
  g->players = 2;
  g->screenName[0] = "Ann";
  g->screenName[1] = "Bob";
  openFrames(g->score1, 6, 3);  // 90
  openFrames(g->score2, 105, 2);  // splits: 70, not 1070
  g->displayScoreboard(true);
  // Only the first bowler's total, 90, becomes LastGameScore, even with two bowlers.
  EXPECT_EQ(storedInt("LastGameScore"), 90);
  EXPECT_EQ(storedInt("LastGameMode"), 0);
  EXPECT_EQ(storedInt("GameModeView"), 0);
  // The game stores 0; the screen's local page then offers the global submission (1).
  EXPECT_EQ(storedInt("GlobalSubmitStatus"), 1);
  EXPECT_TRUE(platform::UserDefaults::shared().objectForKey("GlobalGameStamp").isString());

  // The scoreboard sits in front, in the window controller's view.
  ASSERT_TRUE(g->windowController);
  // The controller is the shared one, and the scoreboard is the last of its view's subviews, so it
  // is drawn in front.
  EXPECT_EQ(g->windowController.get(), WindowViewController::shared().get());
  ASSERT_TRUE(g->leaderboardView);
  platform::ui::View* host = g->windowController->view();
  EXPECT_EQ(g->leaderboardView->superview(), host);
  ASSERT_FALSE(host->subviews().empty());
  EXPECT_EQ(host->subviews().back().get(), g->leaderboardView.get());
  EXPECT_FALSE(g->leaderboardView->isHidden());
  EXPECT_FALSE(g->leaderboardView->submittedScore());
  // Showing the scoreboard sets leaderboardWasInterrupted; returning to the game clears it.
  EXPECT_TRUE(g->leaderboardWasInterrupted);

  // Its return button comes back through the leaderboard's main delegate.
  g->_state = SCREEN_GAME;
  // The return path hides the view and sends the game to the title screen.
  g->leaderboardView->returnToGame();
  EXPECT_TRUE(g->leaderboardView->isHidden());
  EXPECT_FALSE(g->leaderboardWasInterrupted);
  EXPECT_EQ(g->_state, SCREEN_TITLE);

  // A second visit reuses the screen.
  LeaderboardView* first = g->leaderboardView.get();
  // A second call, with false, reuses the same view object and leaves GlobalSubmitStatus at 1.
  g->displayScoreboard(false);
  EXPECT_EQ(g->leaderboardView.get(), first);
  EXPECT_FALSE(first->isHidden());
  EXPECT_EQ(storedInt("GlobalSubmitStatus"), 1);
}

// The achievement notice that comes with the scoreboard (a 300 x 96 frame)
// leaves the tabs and SUBMIT TO GLOBAL free: it sits over the score list.
TEST_F(Hooks, AnActivityNoticeOverTheScoreboardLeavesItsButtonsFree) {
  launch();
  const platform::ui::Size notice{300, 96};
  // Before any scoreboard exists the delegate gives no centre, leaving the placement to the
  // service.
  EXPECT_FALSE(g->kudosCenterForActivityWithSize(nullptr, nullptr, notice)) << "no scoreboard yet";
  g->gameMode = PLAY_CLASSIC;
  g->players = 1;
  g->screenName[0] = "Ann";
  openFrames(g->score1, 6, 3);
  g->displayScoreboard(true);
  ASSERT_TRUE(g->leaderboardView);
  ASSERT_NE(g->leaderboardView->globalSendButton(), nullptr);
  // With the scoreboard shown, the 96-high notice is centred at x 160, with its top no higher than
  // the submit button's bottom and its bottom no lower than 365.
  const std::optional<platform::ui::Point> centre = g->kudosCenterForActivityWithSize(nullptr, nullptr, notice);
  ASSERT_TRUE(centre);
  const float top = centre->y - notice.height / 2, bottom = centre->y + notice.height / 2;
  EXPECT_FLOAT_EQ(centre->x, 160);
  const platform::ui::Rect submit = g->leaderboardView->globalSendButton()->frame();
  EXPECT_GE(top, submit.origin.y + submit.size.height) << "over SUBMIT TO GLOBAL (and the tabs above it)";
  EXPECT_LE(bottom, 365) << "over CLEAR SCORES";
  // A page too tall for the list keeps the service's place; so does any page
  // once the scoreboard has gone.
  EXPECT_FALSE(g->kudosCenterForActivityWithSize(nullptr, nullptr, platform::ui::Size{300, 300}));
  g->leaderboardView->returnToGame();
  EXPECT_FALSE(g->kudosCenterForActivityWithSize(nullptr, nullptr, notice));
}

TEST_F(Hooks, TheScoreboardFlipsInFromTheLeftAndOutToTheRightInOneSecond) {
  launch();
  g->players = 1;
  // Runs the main loop for `seconds` of the test's clock.
  auto wait = [this](double seconds) {
    const double until = sandbox_.clock().monotonicSeconds() + seconds;
    platform::RunLoop::main().pumpUntilIdle(seconds);
    sandbox_.clock().advanceTo(until);
    platform::RunLoop::main().pumpUntilIdle(0);
  };
  g->displayScoreboard(false);
  platform::ui::View* host = g->windowController->view();
  EXPECT_FALSE(g->leaderboardView->isHidden());  // the change itself is at once
  EXPECT_TRUE(platform::ui::isTransitioning(host));
  // At 0.9 s the flip is still running and at 1.1 s it has ended, so it lasts between the two.
  wait(0.9);
  EXPECT_TRUE(platform::ui::isTransitioning(host));
  wait(0.2);
  EXPECT_FALSE(platform::ui::isTransitioning(host));

  // BackToGame hides the view at once and starts the outgoing flip, which has ended by 1.1 s.
  g->BackToGame();
  EXPECT_TRUE(g->leaderboardView->isHidden());
  EXPECT_TRUE(platform::ui::isTransitioning(host));
  wait(1.1);
  EXPECT_FALSE(platform::ui::isTransitioning(host));
}

TEST_F(Hooks, StrikesGameHandsOverItsOwnScore) {
  launch();
  g->gameMode = PLAY_STRIKES_IN_A_ROW;
  g->players = 1;
  // In the strikes mode LastGameScore takes strikesTotalScore, 14, not a frame total; mode 1 is
  // written to both mode keys and GameStatus becomes 3.
  g->strikesTotalScore = 14;
  g->displayScoreboard(true);
  EXPECT_EQ(storedInt("LastGameScore"), 14);
  EXPECT_EQ(storedInt("LastGameMode"), 1);
  EXPECT_EQ(storedInt("GameModeView"), 1);
  EXPECT_EQ(storedInt("GameStatus"), 3);
}

TEST_F(Hooks, GameStartAndEndAreTimedAnalyticsEvents) {
  launch();
  // The test's own session receives the events, and the mode decides each event's name.
  auto session = std::make_shared<TallySession>("key", "1.0");
  TallySession::setCurrentSession(session);
  struct Case {
    int mode;
    const char* event;
  };
  for (const Case& c : {Case{PLAY_CLASSIC, "PLAY_CLASSIC"}, Case{PLAY_STRIKES_IN_A_ROW, "PLAY_STRIKES_IN_A_ROW"}}) {
    g->gameMode = static_cast<GameMode>(c.mode);
    // Each call prints a line to stdout as well as logging its event.
    testing::internal::CaptureStdout();
    g->trackGameStart();
    g->trackGameEnd();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("TRACK GAME START\n"), std::string::npos);
    EXPECT_NE(out.find("TRACK GAME END\n"), std::string::npos);
    const std::vector<TallyEvent> log = session->eventLog();
    ASSERT_FALSE(log.empty());
    // The last event is named after the mode, timed, ended by trackGameEnd and has no parameters.
    EXPECT_EQ(log.back().name(), c.event);
    EXPECT_TRUE(log.back().timed());
    EXPECT_TRUE(log.back().ended().has_value()) << c.event;
    EXPECT_FALSE(log.back().parameters().has_value());
  }
}

TEST_F(Hooks, LeaderboardAdPlacementIsMadeOnceInTheGivenView) {
  platform::Settings::shared().set("company-name", "Maker");
  platform::Settings::shared().set("product-name", "Bowling");
  platform::Settings::shared().set("app-store-id", "123");
  launch();
  EXPECT_FALSE(g->leaderboardAdController);
  g->hideAd();  // nothing shown yet: nothing to address
  g->displayScoreboard(false);
  testing::internal::CaptureStdout();
  // The printed output must begin with this line.
  g->showLeaderboardAd(g->leaderboardView.get());
  EXPECT_EQ(testing::internal::GetCapturedStdout().find("show leaderboard ad \n"), 0u);
  rgAdRotorView* ad = g->leaderboardAdController.get();
  ASSERT_TRUE(ad);
  EXPECT_EQ(ad->superview(), g->leaderboardView.get());
  EXPECT_EQ(ad->viewControllerForPresentingModalView(), g->windowController.get());
  EXPECT_EQ(ad->adRotorApplicationKey(), "b63e0d1f9a2c47e85d10c3b7f4a96e2d");
  // The ad sits at y 410 and becomes the current ad controller.
  EXPECT_EQ(ad->adPosY(), 410);
  EXPECT_EQ(g->currentAdController, ad);

  // A second call, even without a view, keeps the first controller in its first host.
  g->showLeaderboardAd(nullptr);
  EXPECT_EQ(g->leaderboardAdController.get(), ad);  // the first view stays the host
  EXPECT_EQ(ad->superview(), g->leaderboardView.get());

  // The cover on the screen's bottom edge; the upsell switch changes its picture there.
  const fs::path resources = platform::Bundle::main().resourceDir();
  // When the bundle has no cover pictures, the test writes its own and removes them afterwards.
  const bool ownCovers = !fs::exists(resources / "mg_cover.png");
  if (ownCovers) {
    for (const char* name : {"mg_cover", "is_cover"}) {
      platform::image::Image img;
      // Both are 320 wide, mg_cover 70 tall and is_cover 90, with every byte 200.
      img.width = 320;
      img.height = name[0] == 'm' ? 70 : 90;
      img.rgba.assign(static_cast<size_t>(img.width) * img.height * 4, 200);
      ASSERT_TRUE(platform::image::writePng(resources / (std::string(name) + ".png"), img));
    }
  }
  g->showLeaderboardAd(nullptr);
  ASSERT_TRUE(ad->theCover());
  EXPECT_NE(std::string::npos, ad->theCover()->imageSource().find("mg_cover.png"));
  // Both pictures end at y 480 although their heights differ, so the cover is placed by its bottom
  // edge.
  EXPECT_EQ(480.0f, ad->theCover()->frame().origin.y + ad->theCover()->frame().size.height);
  g->switchToUpsell();
  EXPECT_NE(std::string::npos, ad->theCover()->imageSource().find("is_cover.png"));
  EXPECT_EQ(480.0f, ad->theCover()->frame().origin.y + ad->theCover()->frame().size.height);
  if (ownCovers)
    for (const char* name : {"mg_cover.png", "is_cover.png"}) fs::remove(resources / name);
  // Touches on the host's empty part reach the leaderboard screen.
  platform::ui::View* hit = g->leaderboardView->hitTest({160, 240}, nullptr);
  EXPECT_NE(nullptr, hit);
  EXPECT_NE(static_cast<platform::ui::View*>(ad), hit);
  EXPECT_FALSE(hit && hit->isDescendantOfView(ad));
}

TEST_F(Hooks, LaunchStartsTheEngagementSessionAndAsksForActivities) {
  launch();
  settleEngagement();
  // Launch makes the game the Kudos delegate and starts the session with this key.
  EXPECT_EQ(Kudos::sharedInstance()->delegate(), g.get());
  EXPECT_EQ(session_->apiKey().value_or(""), "7d9f5511ab998ecffc2e97c15d86467e42f3e61c");
  // The scoreboard asks for the achievement activity; offline, the SDK answers
  // that none is available, and the game notes it.
  testing::internal::CaptureStderr();
  // Offline, the scoreboard's request gets an unavailable reply, which the game writes to stderr.
  g->displayScoreboard(false);
  settleEngagement();
  EXPECT_NE(testing::internal::GetCapturedStderr().find("Activity Unavailable!!!"), std::string::npos);
}

TEST_F(Hooks, TwentyFirstBallOutlivesTerminationAndLaunch) {
  launch();
  g->gameMode = PLAY_CLASSIC;
  g->players = 2;
  g->playernum = 2;
  // Tenth frame, second bowler: 18 gutter balls, then three strikes, 21 entries in all.
  g->gameFrame = 10;
  g->ballcnt = 1;
  g->_state = SCREEN_GAME;
  g->bwl_state = BWL_AIM;
  g->score1 = Director::blankList();
  for (int i = 0; i < 18; ++i) Director::add(&g->score1, 0);
  for (float b : {10.0f, 10.0f, 10.0f}) Director::add(&g->score1, b);
  // Terminating saves the game; the shared defaults object is reset before the second launch,
  // which restores the game paused.
  g->applicationWillTerminate();

  g.reset();
  platform::UserDefaults::resetShared();
  launch();
  EXPECT_EQ(g->_state, SCREEN_PAUSE);
  ASSERT_EQ(g->score1.count, 21);
  // The restored list scores 30 in frame 10, from its three strikes.
  EXPECT_EQ(g->computeScore(g->score1, 10), 30);
}

// The scoreboard brought back after an interruption (the game was left while
// it showed) keeps its submit flags: the scores it took are not taken again.
TEST_F(Hooks, AnInterruptedScoreboardKeepsItsSubmitFlags) {
  launch();
  g->gameMode = PLAY_CLASSIC;
  g->players = 1;
  g->screenName[0] = "Ann";
  fill(g->score1, {10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10});  // 300: a row the board keeps
  fillLocalBoard();
  auto rows = [] { return rowsOnTheBoard("Ann"); };
  LeaderboardUtil& util = LeaderboardUtil::sharedInstance();
  // Flags 3 are stored before each showing, so both calls start alike.
  util.storeSubmitStatusFlags(3);
  g->leaderboardWasInterrupted = 1;
  // Marked as interrupted, the scoreboard keeps flags 3 and adds no row for the 300.
  g->displayScoreboard(true);
  EXPECT_EQ(3, storedInt("LeaderboardStatusFlags"));
  EXPECT_EQ(0, rows());

  util.storeSubmitStatusFlags(3);
  g->leaderboardWasInterrupted = 0;
  // Not interrupted, the same flags let the 300 be written once.
  g->displayScoreboard(true);
  EXPECT_EQ(1, rows());
}

// Left on its "Game over" card (made inactive, then ended) and resumed, a
// game is recorded once and goes to the board once.
TEST_F(Hooks, AGameLeftOnItsGameOverCardIsRecordedAndSubmittedOnce) {
  fillLocalBoard();
  launch();
  g->gameMode = PLAY_CLASSIC;
  g->players = 1;
  g->screenName[0] = "Ann";
  fill(g->score1, {10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10});  // 300: a row the board keeps
  g->_state = SCREEN_GAME;
  g->bwl_state = BWL_GAME_OVER;
  // Twenty frames in BWL_GAME_OVER bring up the game-over placard and record the game.
  for (int i = 0; i < 20; ++i) g->BowlingGameLogic();
  ASSERT_TRUE(g->sprite[channel::kGameOverPlacard].visible);
  // Records are read under the upper-cased name, and position 3 holds the count of games.
  auto gamesRecorded = [&] { return g->playersData["ANN"][size_t{3}].asInt(-1); };
  auto rows = [] { return rowsOnTheBoard("Ann"); };
  ASSERT_EQ(1, gamesRecorded());
  // Resigning and then terminating saves the game while it is on its card.
  g->applicationWillResignActive();
  g->applicationWillTerminate();

  g.reset();
  platform::UserDefaults::resetShared();
  launch();
  ASSERT_EQ(g->_state, SCREEN_PAUSE);
  ASSERT_EQ(g->bwl_state, BWL_GAME_OVER);
  // 700 frames are enough for the resumed card to end and the scoreboard to show; the count stays
  // at 1 and one row is added.
  for (int i = 0; i < 700; ++i) g->BowlingGameLogic();
  EXPECT_EQ(1, gamesRecorded());
  ASSERT_TRUE(g->leaderboardView);
  EXPECT_FALSE(g->leaderboardView->isHidden());
  EXPECT_EQ(1, rows());

  // Left again on the board and resumed: it is shown again, not sent again.
  g->applicationWillResignActive();
  g->applicationWillTerminate();
  g.reset();
  platform::UserDefaults::resetShared();
  launch();
  // The second resume shows the board again without recording or submitting again.
  for (int i = 0; i < 700; ++i) g->BowlingGameLogic();
  EXPECT_EQ(1, gamesRecorded());
  EXPECT_EQ(1, rows());
}

// ---- rewards ----

class Rewards : public game_test::GameFixture {
 protected:
  // The main run loop is fetched before the fixture builds the game, and Kudos is started with the
  // same key the launch test expects.
  void SetUp() override {
    platform::RunLoop::main();
    GameFixture::SetUp();
    session_ = KDSession::currentSession();
    session_->resetForTesting();
    kudos_ = Kudos::sharedInstance();
    kudos_->startSessionWithAppID("7d9f5511ab998ecffc2e97c15d86467e42f3e61c");
  }
  // Drains the session thread and the main loop, then clears the session for the next test.
  void TearDown() override {
    session_->thread().post([] {}, true);
    while (platform::RunLoop::main().runOnce()) {
    }
    session_->resetForTesting();
  }
  // Unlike Hooks::actions, this waits only on the session thread, not on the main loop.
  std::vector<std::string> actions() {
    session_->thread().post([] {}, true);
    return session_->loggedActions();
  }
  KDSession* session_ = nullptr;
  Kudos* kudos_ = nullptr;
};

TEST_F(Rewards, PerfectGamePlaysItsMovieAndReportsItsAchievements) {
  startGame(1);
  // Twelve strikes make 300.
  for (int i = 0; i < 12; ++i) bowl(10);
  EXPECT_EQ(g->computeScore(g->score1, 10), 300);
  EXPECT_EQ(g->Names300[0], "Bowler1");
  EXPECT_EQ(g->Names300[1], "");
  EXPECT_EQ(g->scoreseq, 59);  // a movie, not the score sheet
  g->calculateAchievements();
  g->calculateAchievements();  // once per game
  const std::vector<std::string> got = actions();
  ASSERT_GE(got.size(), 5u);
  // The strike-run achievements come first and the three score ones last.
  EXPECT_EQ(got[0], "turkey");
  EXPECT_EQ(got[1], "sixpack");
  EXPECT_EQ(std::vector<std::string>(got.end() - 3, got.end()),
            (std::vector<std::string>{"score30", "score70", "score150"}));
}

TEST_F(Rewards, SplitFlagsEarnNoScoreAchievements) {
  startGame(2);
  g->score1 = listOf({});
  g->score2 = listOf({});
  for (int f = 0; f < 10; ++f) {
    // A split of five pins down, then nothing: 50 pins, stored as 1050.
    Director::add(&g->score1, 105);
    Director::add(&g->score1, 0);
    Director::add(&g->score2, 2);
    Director::add(&g->score2, 0);
  }
  // Computing bowler 2's third frame fills trailsMEM; the copy taken next shows that
  // calculateAchievements leaves it as it was.
  g->computeScore(g->score2, 3);  // the sheet shows the third frame of bowler 2
  const DirList marks = g->trailsMEM;
  g->calculateAchievements();
  // Bowler 1's stored 1050 counts as 50 pins, which reaches score30 only, and bowler 2's 20 adds
  // nothing.
  EXPECT_EQ(actions(), (std::vector<std::string>{"score30"}));
  EXPECT_EQ(g->trailsMEM.count, marks.count);
  for (int i = 1; i <= marks.count; ++i) EXPECT_EQ(g->trailsMEM.val[i], marks.val[i]);
}

TEST_F(Rewards, ScoresBelowThirtyReportNothing) {
  startGame(1);
  // 27 pins, below 30.
  g->score1 = listOf({9, 0, 9, 0, 9});
  g->strikesTotalScore = 29;
  g->calculateAchievements();
  EXPECT_TRUE(actions().empty());
  // The strikes score counts on its own.
  g->calculatedAchievements = 0;
  // calculatedAchievements is cleared because it otherwise blocks a second report in the same
  // game; 75 then reaches the 30 and 70 steps but not 150.
  g->strikesTotalScore = 75;
  g->calculateAchievements();
  EXPECT_EQ(actions(), (std::vector<std::string>{"score30", "score70"}));
}

TEST_F(Rewards, HonourListsKeepTheLastFiveNames) {
  startGame(2);
  const char* names[] = {"A", "B", "C", "D", "E", "F"};
  // Six names alternate between bowlers 0 and 1, and each is marked on both lists.
  for (int i = 0; i < 6; ++i) {
    g->screenName[i % 2] = names[i];
    g->markUp300(i % 2);
    g->markUp710(i % 2);
  }
  for (int k = 0; k < 5; ++k) {
    // The oldest name, A, is dropped: B comes first and F last, so newer names go to the end.
    EXPECT_EQ(g->Names300[k], names[k + 1]);
    EXPECT_EQ(g->Names710[k], names[k + 1]);
  }
}

// ---- conversion pings ----

class Pings : public Hooks {
 protected:
  // The test host starts before the game is built; the game is created but not launched, so each
  // ping runs only when called.
  void SetUp() override {
    Hooks::SetUp();
    peer_ = std::make_unique<peers::HttpPeer>();
    platform::Settings::shared().set("app-store-id", "987654");
    g = std::make_unique<SpriteBaseAppDelegate>();
  }
  void TearDown() override {
    Hooks::TearDown();
    peer_.reset();
  }
  void useHosts() {
    // The AdKite host is given as host:port and the Lumen host as a base URL ending in a slash.
    platform::Settings::shared().set("adkite-conversion-host", peer_->hostAndPort());
    platform::Settings::shared().set("lumen-tracking-host", peer_->baseURL() + "/");
  }
  // Markers are files in the documents folder.
  static bool marker(const char* name) { return fs::exists(platform::files::documentsDir() / name); }
  // Calls one ping method on the game and returns what it printed.
  std::string run(void (SpriteBaseAppDelegate::*ping)()) {
    testing::internal::CaptureStdout();
    (g.get()->*ping)();
    return testing::internal::GetCapturedStdout();
  }
  std::unique_ptr<peers::HttpPeer> peer_;
};

TEST_F(Pings, AcceptedPingsLeaveMarkersAndSendNoDeviceIdentifier) {
  useHosts();
  peer_->setReply("/f0", {200, "1", false});
  peer_->setReply("/AdBridgeServer/track.htm", {200, "", false});
  EXPECT_EQ(run(&SpriteBaseAppDelegate::reportAppOpenToAdKite), "TRACKED CONVERSION FOR ADKITE\n");
  EXPECT_EQ(run(&SpriteBaseAppDelegate::trackDownload), "TRACKED CONVERSION FOR LUMEN\n");
  EXPECT_TRUE(marker("adkite_app_open"));
  EXPECT_TRUE(marker("lmDownloadTracked"));

  const auto seen = peer_->requests();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].path, "/f0");
  // isu is empty, and app_id takes 987654 from the app-store-id setting.
  EXPECT_EQ(seen[0].query, "isu=&md5=1&app_id=987654");
  EXPECT_EQ(seen[1].path, "/AdBridgeServer/track.htm");
  // Lumen's query carries 561208937 as appid, not the 987654 set in SetUp, and an empty did.
  EXPECT_EQ(seen[1].query, "did=&appid=561208937&action=dl");
  const std::string install = platform::Device::installIdentifier();
  // The install identifier appears in no query.
  for (const auto& r : seen) EXPECT_EQ(r.query.find(install), std::string::npos);
  EXPECT_FALSE(SpriteBaseAppDelegate::hashedISU().has_value());

  // Once per installation: the markers stop them.
  EXPECT_EQ(run(&SpriteBaseAppDelegate::reportAppOpenToAdKite), "");
  EXPECT_EQ(run(&SpriteBaseAppDelegate::trackDownload), "");
  EXPECT_EQ(peer_->requests().size(), 2u);
}

TEST_F(Pings, RefusedPingsSayNotTrackedAndAreTriedAgain) {
  useHosts();
  struct Case {
    int status;
    const char* body;
    bool adkiteTracked;
    bool lumenTracked;
  };
  // The first network wants a body with its 200; the second only the 200.
  const Case cases[] = {{500, "x", false, false}, {404, "", false, false}, {200, "", false, true}};
  for (const Case& c : cases) {
    // Both markers are removed each round, so no case can pass on an earlier one.
    fs::remove(platform::files::documentsDir() / "adkite_app_open");
    fs::remove(platform::files::documentsDir() / "lmDownloadTracked");
    peer_->setReply("/f0", {c.status, c.body, false});
    peer_->setReply("/AdBridgeServer/track.htm", {c.status, c.body, false});
    EXPECT_EQ(run(&SpriteBaseAppDelegate::reportAppOpenToAdKite),
              c.adkiteTracked ? "TRACKED CONVERSION FOR ADKITE\n" : "CONVERSION NOT TRACKED FOR ADKITE\n")
        << c.status;
    EXPECT_EQ(run(&SpriteBaseAppDelegate::trackDownload),
              c.lumenTracked ? "TRACKED CONVERSION FOR LUMEN\n" : "CONVERSION NOT TRACKED FOR LUMEN\n")
        << c.status;
    EXPECT_EQ(marker("adkite_app_open"), c.adkiteTracked) << c.status;
    EXPECT_EQ(marker("lmDownloadTracked"), c.lumenTracked) << c.status;
  }

  // A host that does not answer at all.
  peers::RefusedPort closed;
  // The port refuses connections: the ping fails without any reply and leaves no marker.
  platform::Settings::shared().set("adkite-conversion-host", "127.0.0.1:" + std::to_string(closed.port()));
  fs::remove(platform::files::documentsDir() / "adkite_app_open");
  EXPECT_EQ(run(&SpriteBaseAppDelegate::reportAppOpenToAdKite), "CONVERSION NOT TRACKED FOR ADKITE\n");
  EXPECT_FALSE(marker("adkite_app_open"));
}

// No hosts are set here, so both pings skip with a note on stderr and leave no marker.
TEST_F(Pings, WithoutHostsNothingIsSent) {
  testing::internal::CaptureStderr();
  EXPECT_EQ(run(&SpriteBaseAppDelegate::reportAppOpenToAdKite), "");
  EXPECT_EQ(run(&SpriteBaseAppDelegate::trackDownload), "");
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("ADKITE skipped: no host set"), std::string::npos);
  EXPECT_NE(err.find("LUMEN skipped: no host set"), std::string::npos);
  EXPECT_FALSE(marker("adkite_app_open"));
  EXPECT_FALSE(marker("lmDownloadTracked"));
}

TEST_F(Pings, LaunchSendsBothInTheBackground) {
  useHosts();
  peer_->setReply("/f0", {200, "1", false});
  peer_->setReply("/AdBridgeServer/track.htm", {200, "", false});
  // The game built in SetUp is replaced by a launched one; launch waits for the pings, so both
  // markers and requests exist when it returns.
  g.reset();
  launch();
  EXPECT_TRUE(marker("adkite_app_open"));
  EXPECT_TRUE(marker("lmDownloadTracked"));
  EXPECT_EQ(peer_->requests().size(), 2u);
}

// A server that takes the pings and never answers does not hold the game's
// end: they end at once, untracked, and are tried again at the next launch.
TEST_F(Pings, TheGameGoesWithoutWaitingForPingsNoServerAnswers) {
  useHosts();
  // The true flag makes the test host take the request and never reply.
  peer_->setReply("/f0", {200, "1", true});
  peer_->setReply("/AdBridgeServer/track.htm", {200, "", true});
  g->applicationDidFinishLaunching();
  // Both requests must reach the host before the game is destroyed.
  ASSERT_TRUE(platform::testutil::waitUntil([&] { return peer_->requests().size() == 2; }));
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  // Destroying the game cancels the pending pings instead of waiting, reports them untracked and
  // leaves no markers.
  g.reset();
  const std::string out = testing::internal::GetCapturedStdout();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(out.find("CONVERSION NOT TRACKED FOR ADKITE"), std::string::npos) << out;
  EXPECT_NE(out.find("CONVERSION NOT TRACKED FOR LUMEN"), std::string::npos) << out;
  EXPECT_NE(err.find("conversion ping for ADKITE failed: cancelled"), std::string::npos) << err;
  EXPECT_FALSE(marker("adkite_app_open"));
  EXPECT_FALSE(marker("lmDownloadTracked"));
}

// ---- audio session, accelerometer, key window ----

TEST_F(Hooks, LaunchSetsUpTheAudioSessionForMediaPlayback) {
  platform::audio::AudioSession& session = platform::audio::AudioSession::shared();
  launch();
  EXPECT_TRUE(session.isInitialized());
  // Launch registers at least one listener and makes the main window the key window.
  EXPECT_GE(session.listenerCount(), 1u);
  EXPECT_EQ(g->mainwindow, platform::ui::Application::shared().keyWindow());
}

TEST(AudioInterruptions, SessionGoesOffAndComesBackInMediaPlayback) {
  platform::audio::AudioSession& session = platform::audio::AudioSession::shared();
  // The listener is registered as launch does it, and the category is set to solo ambient so that
  // a change can be seen.
  session.initialize(audioInterruptionListener, nullptr);  // as launch registers it
  session.setCategory(platform::audio::kCategorySoloAmbient);
  const size_t start = session.activationHistory().size();
  // An end activates the session and switches it to media playback.
  audioInterruptionListener(nullptr, platform::audio::kEndInterruption);  // an end without a begin
  EXPECT_TRUE(session.isActive());
  EXPECT_EQ(session.category(), platform::audio::kCategoryMediaPlayback);
  session.setCategory(platform::audio::kCategorySoloAmbient);
  audioInterruptionListener(nullptr, platform::audio::kBeginInterruption);
  // Each of the two begins deactivates the session, adding false to the history.
  audioInterruptionListener(nullptr, platform::audio::kBeginInterruption);
  EXPECT_FALSE(session.isActive());
  EXPECT_EQ(session.category(), platform::audio::kCategorySoloAmbient);  // a begin leaves the category alone
  audioInterruptionListener(nullptr, 7);  // unknown states do nothing
  const std::vector<bool> history = session.activationHistory();
  // Only the events after the start point are compared: on, off, off.
  EXPECT_EQ(std::vector<bool>(history.begin() + static_cast<long>(start), history.end()),
            (std::vector<bool>{true, false, false}));
}

TEST_F(Hooks, BecomingActiveArmsTheAccelerometer) {
  platform::input::Accelerometer& accelerometer = platform::input::Accelerometer::shared();
  accelerometer.resetForTesting();
  launch();
  g->applicationDidBecomeActive();
  EXPECT_EQ(accelerometer.delegate(), g.get());
  // Readings are requested every 0.01 s.
  EXPECT_DOUBLE_EQ(accelerometer.updateInterval(), 0.01);
  accelerometer.setTilt(1.0, 0.5, -1.0);
  accelerometer.deliver();
  // A tilt of 1.0 and 0.5 arrives as 0.1 and 0.05, a tenth of each.
  EXPECT_DOUBLE_EQ(g->_accelerometer[0], 0.1);
  EXPECT_DOUBLE_EQ(g->_accelerometer[1], 0.05);
  g.reset();
  // Destroying the game unregisters it as the delegate.
  EXPECT_EQ(accelerometer.delegate(), nullptr);
  accelerometer.resetForTesting();
}

TEST_F(Hooks, DamagedStoredSaveIsIgnoredAndLeftAsItWas) {
  platform::Array stored;
  stored.push_back(platform::Value(81492));
  stored.push_back(platform::Value(1));
  // The stored array holds 365 values, zero except the first two and the 9 at index 32.
  for (int i = 2; i < 365; ++i) stored.push_back(platform::Value(i == 32 ? 9 : 0));  // nine players
  platform::UserDefaults::shared().setObject("Bowling3Dgamesave", platform::Value(stored));
  testing::internal::CaptureStderr();
  launch();
  EXPECT_NE(testing::internal::GetCapturedStderr().find("saved game ignored"), std::string::npos);
  EXPECT_EQ(g->_state, SCREEN_TITLE);
  EXPECT_NE(g->players, 9);
  // The rejected save stays in the defaults unchanged.
  EXPECT_EQ(platform::UserDefaults::shared().objectForKey("Bowling3Dgamesave"), platform::Value(stored));
}

TEST_F(Hooks, ASaveOrRecordsOfTheWrongTypeAreSkippedWithAWord) {
  platform::UserDefaults::shared().setObject("Bowling3Dgamesave", platform::Value(platform::Dictionary{{"a", 1}}));
  platform::UserDefaults::shared().setObject("BowlersPriorScores", platform::Value("ANN 300"));
  testing::internal::CaptureStderr();
  launch();
  const std::string log = testing::internal::GetCapturedStderr();
  // Each value of the wrong type is named in the log with its key, and the game still starts at
  // the title with a dictionary of records.
  EXPECT_NE(log.find("saved game \"Bowling3Dgamesave\" is a dictionary"), std::string::npos) << log;
  EXPECT_NE(log.find("players' records \"BowlersPriorScores\" are a string"), std::string::npos) << log;
  EXPECT_EQ(g->_state, SCREEN_TITLE);
  EXPECT_TRUE(g->playersData.isDictionary());
}

}  // namespace
