#include <filesystem>
#include <string>

#include "game/tests/game_fixture.h"
#include "tests/games/ten_pin.h"
#include "platform/files/files.h"
#include "platform/testing/temp_dir.h"
#include "platform/foundation/user_defaults.h"

namespace game_test {
namespace {

// A data folder of the test's own. What the game saved into it is on disk
// before it goes, and the folder the other tests use comes back, so nothing
// stored later lands in a folder already removed.
class OwnDataFolder {
 public:
  OwnDataFolder() : before_(platform::files::dataDir()) { platform::files::setDataDir(dir_.path()); }
  ~OwnDataFolder() {
    platform::UserDefaults::resetShared();
    platform::files::waitForWrites();
    platform::files::setDataDir(before_);
  }
  OwnDataFolder(const OwnDataFolder&) = delete;
  OwnDataFolder& operator=(const OwnDataFolder&) = delete;

 private:
  platform::testutil::TempDir dir_;
  std::filesystem::path before_;
};

class StateMachine : public GameFixture {
 protected:
  // Runs frames until the state is reached; false after `limit` frames.
  bool runUntil(int state, int limit = 400) {
    for (int i = 0; i < limit; ++i) {
      if (g->bwl_state == state) return true;
      g->frameTimer += 1;
      g->BowlingGameLogic();
    }
    return g->bwl_state == state;
  }

  // From the aiming state: the roll ends with `pins` down, then the deck is
  // cycled up to the next aim (or the end of the game).
  void rollAndCycle(int pins) {
    ASSERT_EQ(g->bwl_state, BWL_AIM);
    knock(pins);
    g->bwl_state = BWL_BALL_DONE;
    for (int i = 0; i < 600; ++i) {
      g->frameTimer += 1;
      g->BowlingGameLogic();
      if (g->bwl_state == BWL_AIM || g->bwl_state == BWL_GAME_OVER) return;
    }
    FAIL() << "the deck cycle did not come back to aiming; state " << g->bwl_state;
  }
};

TEST_F(StateMachine, WaitingForPlayersLastsOneFrame) {
  g->bwl_state = BWL_WAIT_PLAYERS;
  g->players = 0;
  g->BowlingGameLogic();
  EXPECT_EQ(g->bwl_state, BWL_START_GAME);
  EXPECT_EQ(g->PAVolume, 100);
}

TEST_F(StateMachine, TimerResetsOnTheRunAfterAChange) {
  g->bwl_state = static_cast<BowlState>(21);  // no handler
  g->bwl_oldState = static_cast<BowlState>(21);
  g->bwl_stateTimer = 40;
  g->BowlingGameLogic();
  EXPECT_EQ(g->bwl_state, 21);
  EXPECT_EQ(g->bwl_stateTimer, 41);
  g->bwl_state = BWL_WAIT_PLAYERS;
  EXPECT_EQ(g->bwl_stateTimer, 41);
  g->BowlingGameLogic();
  EXPECT_EQ(g->bwl_stateTimer, 1);  // reset, then counted
}

TEST_F(StateMachine, StrikesExplanationHoldsTheStart) {
  startGame(1, PLAY_STRIKES_IN_A_ROW);
  g->missesRemaining = -1;
  g->showStrikesExplanation = 1;
  for (int i = 0; i < 5; ++i) g->BowlingGameLogic();
  EXPECT_EQ(g->bwl_state, BWL_START_GAME);
  g->showStrikesExplanation = 0;
  g->BowlingGameLogic();
  EXPECT_EQ(g->bwl_state, BWL_LIGHTS_ON);
  EXPECT_EQ(g->missesRemaining, 3);
  EXPECT_EQ(g->sweeperHeight, 50);
}

TEST_F(StateMachine, BallsCycleThroughTheDeck) {
  startGame(1);
  ASSERT_TRUE(runUntil(BWL_AIM));
  EXPECT_EQ(g->fluorescent, 31);
  EXPECT_EQ(g->handV, 576);
  EXPECT_EQ(g->ballcnt, 1);

  rollAndCycle(3);
  EXPECT_EQ(g->bwl_state, BWL_AIM);
  EXPECT_EQ(g->score1.count, 1);
  EXPECT_EQ(g->ballcnt, 2);
  EXPECT_EQ(g->setterball, 2);
  EXPECT_EQ(g->leftstanding, 7);

  rollAndCycle(7);
  EXPECT_EQ(g->score1.count, 2);
  EXPECT_EQ(g->gameFrame, 2);
  EXPECT_EQ(g->ballcnt, 1);
  EXPECT_EQ(g->setterball, 1);
  EXPECT_EQ(g->leftstanding, 10);

  rollAndCycle(10);  // a strike ends the frame
  EXPECT_EQ(g->gameFrame, 3);
  EXPECT_EQ(g->computeScore(g->score1, 2), -1);
}

TEST_F(StateMachine, WholeGameReachesGameOver) {
  startGame(2);
  ASSERT_TRUE(runUntil(BWL_AIM));
  for (int ball = 0; ball < 40 && g->bwl_state != BWL_GAME_OVER; ++ball) rollAndCycle(4);
  EXPECT_EQ(g->bwl_state, BWL_GAME_OVER);
  EXPECT_EQ(g->score1.count, 20);
  EXPECT_EQ(g->score2.count, 20);
  EXPECT_EQ(g->computeScore(g->score2, 10), 80);
}

// The tenth frame through the state machine itself: a mark there earns a bonus
// ball on a fresh rack, an open tenth ends the game at its second ball.
TEST_F(StateMachine, TenthFrameBonusBallIsPlayedThroughTheDeck) {
  struct Case {
    const char* what;
    std::vector<int> tenth;
  };
  const Case cases[] = {
      {"strike, then a spare", {10, 7, 3}},
      {"spare, then a strike", {6, 4, 10}},
      {"three strikes", {10, 10, 10}},
      {"strike, then two balls at one rack", {10, 4, 5}},
      {"open", {3, 4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    startGame(1);
    ASSERT_TRUE(runUntil(BWL_AIM));
    std::vector<int> balls(18, 1);
    for (int i = 0; i < 18; ++i) rollAndCycle(1);
    ASSERT_EQ(g->gameFrame, 10);
    for (size_t i = 0; i < c.tenth.size(); ++i) {
      ASSERT_EQ(g->bwl_state, BWL_AIM) << "before tenth-frame ball " << i + 1;
      EXPECT_EQ(g->ballcnt, static_cast<int>(i) + 1);
      rollAndCycle(c.tenth[i]);
      balls.push_back(c.tenth[i]);
    }
    EXPECT_EQ(g->bwl_state, BWL_GAME_OVER);
    ASSERT_EQ(g->score1.count, static_cast<int>(balls.size()));
    for (size_t i = 0; i < balls.size(); ++i) EXPECT_EQ(g->score1.val[i + 1], balls[i]) << "ball " << i + 1;
    const e2e::TenPinCount expected = e2e::countTenPin(balls);
    ASSERT_TRUE(expected.gameComplete && expected.error.empty()) << expected.error;
    EXPECT_EQ(g->computeScore(g->score1, 10), expected.total);
  }
}

// The tenth frame's third ball, played through the deck: the frame ends
// there, with its closing movie (a perfect game's, which also enters the
// honour list) or the score sheet.
TEST_F(StateMachine, TheTenthFramesThirdBallClosesTheGame) {
  struct Case {
    const char* what;
    int firstNine;  // pins of each ball of frames 1-9 (10: one strike a frame)
    bool perfect;
  };
  const Case cases[] = {{"a perfect game", 10, true}, {"three strikes after nine open frames", 1, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    startGame(1);
    ASSERT_TRUE(runUntil(BWL_AIM));
    while (g->gameFrame < 10) {
      rollAndCycle(c.firstNine);
      ASSERT_NE(g->bwl_state, BWL_GAME_OVER);
    }
    for (int ball = 1; ball <= 3; ++ball) {
      ASSERT_EQ(g->bwl_state, BWL_AIM) << "ball " << ball;
      ASSERT_EQ(g->ballcnt, ball);
      g->scoreseq = 8;
      rollAndCycle(10);
    }
    ASSERT_EQ(g->bwl_state, BWL_GAME_OVER);
    EXPECT_EQ(g->computeScore(g->score1, 10), c.perfect ? 300 : 18 + 30);
    EXPECT_EQ(g->Names300[0], c.perfect ? "Bowler1" : "");
    EXPECT_EQ(g->scoreseq, c.perfect ? 59 : 18) << "the closing movie, or the score sheet";
  }
}

TEST_F(StateMachine, GameOverSequence) {
  startGame(1);
  g->bwl_state = BWL_GAME_OVER;
  g->fluorescent = 31;
  g->sweeperHeight = 0;
  g->settercnt = 8;
  for (int i = 0; i <= 15; ++i) g->BowlingGameLogic();
  EXPECT_EQ(g->member[341].text, "GameOver_Text");
  EXPECT_TRUE(g->sprite[296].visible);
  EXPECT_TRUE(g->sprite[297].visible);
  EXPECT_EQ(g->settercnt, 0);
  EXPECT_EQ(g->sweeperHeight, 50);
  g->bwl_stateTimer = 600;
  g->BowlingGameLogic();
  EXPECT_EQ(g->member[341].text, "GameOver_Loading");
  EXPECT_EQ(g->fluorescent, 5);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(g->sprite[g->pinPool + i].member, 116);
  EXPECT_TRUE(g->calculatedAchievements);
}

// A frame that closes at once (a strikes-game ball) holds its close while
// the frame timer runs from 1 to 19, then the sweep comes.
TEST_F(StateMachine, AClosedFrameHoldsEighteenFramesBeforeTheSweep) {
  startGame(1, PLAY_STRIKES_IN_A_ROW);
  ASSERT_TRUE(runUntil(BWL_AIM));
  knock(10);
  g->bwl_state = BWL_BALL_DONE;
  ASSERT_TRUE(runUntil(BWL_FRAME_DONE));
  ASSERT_EQ(g->frameTimer, 1);
  int held = 0;
  while (g->bwl_state == BWL_FRAME_DONE && held < 100) {
    g->frameTimer += 1;
    g->BowlingGameLogic();
    ++held;
  }
  EXPECT_EQ(g->bwl_state, BWL_SWEEP_OUT);
  EXPECT_EQ(held, 18);
}

// The scoreboard comes up at the sequence's 602nd step, two after the loading text.
TEST_F(StateMachine, TheScoreboardComesUpAtTheSixHundredAndSecondStep) {
  OwnDataFolder data;
  platform::UserDefaults::resetShared();
  startGame(1);
  g->score1 = listOf({10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 3});
  g->bwl_state = BWL_GAME_OVER;
  testing::internal::CaptureStdout();
  int shownAt = -1;
  for (int step = 0; step < 700 && shownAt < 0; ++step) {
    g->BowlingGameLogic();
    if (g->leaderboardView) shownAt = step;
  }
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(shownAt, 602);
  g->leaderboardView.reset();
}

// A TV movie on the score sheet holds the game-over sequence, wherever it falls
// around the last ball: the bowler's record is kept and the scoreboard comes up,
// each exactly once.
TEST_F(StateMachine, GameOverStepsRunOnceWhereverATVMovieFalls) {
  OwnDataFolder data;
  struct Case {
    const char* name;
    int movieAt;  // frame of the game-over sequence the movie starts on; -1: none
  };
  const Case cases[] = {{"no movie", -1},          {"a replay still on as the game ends", 0},
                        {"a movie from the first step", 1}, {"a movie between the first steps", 3},
                        {"a movie under the placard", 20},  {"a movie as the loading text shows", 599},
                        {"a movie after the scoreboard came up", 610}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    platform::UserDefaults::resetShared();
    GameFixture::SetUp();
    startGame(1);
    g->score1 = listOf({10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 3});
    const int total = g->computeScore(g->score1, 10);
    g->bwl_state = BWL_GAME_OVER;
    testing::internal::CaptureStdout();
    for (int f = 0; f < 1300; ++f) {
      if (f == c.movieAt) {
        g->scrollV = 280;
        g->TVMovieListLength = 0;
        for (int k = 0; k < 30; ++k)  // thirty blank frames
          for (int v : {0, 1, 0, 0, 0, 0, 0, 0}) g->TVMovieList[g->TVMovieListLength++] = v;
        g->TVMovieCnt = 0;
      }
      if (g->scrollV != 0) g->doTVMovie();  // as the sheet steps it, before the state machine
      g->BowlingGameLogic();
    }
    const std::string out = testing::internal::GetCapturedStdout();
    size_t ends = 0;
    for (size_t at = out.find("TRACK GAME END"); at != std::string::npos; at = out.find("TRACK GAME END", at + 1))
      ++ends;
    EXPECT_EQ(ends, 1u);
    const platform::Value& record = g->playersData["BOWLER1"];
    EXPECT_TRUE(record.isArray()) << "no record kept";
    if (record.isArray()) {
      EXPECT_EQ(record[0].asInt(), total);
      EXPECT_EQ(record[3].asInt(), 1) << "games counted";
    }
    EXPECT_EQ(platform::UserDefaults::shared().integerForKey("LastGameScore"), total);
    g->leaderboardView.reset();
  }
  platform::UserDefaults::resetShared();
}

TEST_F(GameFixture, HandsRiseAndSnap) {
  g->handV = 492;
  g->handsUp(480);
  EXPECT_EQ(g->handV, 480);
  g->handV = 650;
  int frames = 0;
  while (g->handV != 480 && frames < 100) {
    g->handsUp(480);
    ++frames;
  }
  EXPECT_EQ(frames, 14);
  g->handV = 480;
  g->handsDown(576);
  EXPECT_EQ(g->handV, 492);
}

TEST_F(GameFixture, HandPictureFollowsThePosition) {
  g->playernum = 1;
  g->ballColor[0] = 1;
  const struct {
    int h;
    int offset;
  } cases[] = {{240, 0}, {120, -3}, {279, 0}, {280, 1}, {464, 3}, {16, -3}};
  for (const auto& c : cases) {
    g->handH = c.h;
    g->showHands();
    EXPECT_EQ(g->sprite[g->handspr].member, g->handpic + g->colorOffset + c.offset) << "handH " << c.h;
    EXPECT_EQ(g->sprite[g->handspr].locH, c.h);
  }
}

TEST_F(GameFixture, HandsTrackTheFingerWithinTheLane) {
  g->movie.mouseDown = true;
  g->hardTouchPoint = CGPoint{470, 200};
  g->hardDragPoint = CGPoint{470, 200};
  g->softDragPoint = CGPoint{470, 200};
  g->handH = 240;
  for (int i = 0; i < 100; ++i) g->justHands();
  EXPECT_EQ(g->handH, 464);
  // A flick under way (finger moved up 20 or more): the hands stay.
  g->hardDragPoint.y = 180;
  g->softDragPoint.x = 100;
  g->justHands();
  EXPECT_EQ(g->handH, 464);
}

TEST_F(GameFixture, StageScrollFollowsTheHands) {
  const struct {
    int h;
    int scroll;
    int expected;
  } cases[] = {{100, 80, 40}, {240, 10, 80}, {400, 80, 140}, {20, 80, 0}, {464, 0, 160}};
  for (const auto& c : cases) {
    g->handH = c.h;
    g->scrollH = c.scroll;
    g->doScrollH();
    EXPECT_EQ(g->scrollH, c.expected) << "handH " << c.h;
  }
}

// No network game is ever set up: every network-play hook leaves the game as
// it was, and those with an answer answer 0.
TEST_F(GameFixture, NetworkPlayHooksChangeNothing) {
  startGame(2);
  bowl(7);
  const int state = g->bwl_state, ball = g->ballcnt, players = g->players;
  const std::vector<int> before = marks();
  EXPECT_EQ(g->makeServerString(1, 2), 0);
  EXPECT_EQ(g->parseServerString("1,2,3", 3), 0);
  EXPECT_EQ(g->convertState(g->bwl_state), 0);
  EXPECT_EQ(g->getNextRoll(), 0);
  g->setUpGame(2);
  g->addNewPlayer(3, 1);
  g->disableOnePlayer(1, 0);
  g->countPlayers();
  g->sendRollRequest(1);
  g->getESresults(0, 1);
  g->doSyncAction(4, 2);
  EXPECT_EQ(g->bwl_state, state);
  EXPECT_EQ(g->ballcnt, ball);
  EXPECT_EQ(g->players, players);
  EXPECT_EQ(marks(), before);
}

}  // namespace
}  // namespace game_test
