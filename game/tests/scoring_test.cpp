/*
 * Plays whole games and single scoring calls through the shared fixture, checking totals, frame
 * glyphs, split and 7-10 handling, honour lists, streak bonuses, the strikes-in-a-row mode and the
 * pin rack. Parameterised cases bowl each listed ball in order and compare the frame-10 total and
 * partial total with the expected score. Other tests stand pins with leave() and close the ball
 * with finishBall(), or hand lists built by listOf() straight to the scoring methods. Each marks()
 * check follows a computeScore call or a bowled ball and reads six values: three mark boxes, then
 * up to three total digits.
 */
#include <string>
#include <vector>

#include "game/tests/game_fixture.h"

namespace game_test {
namespace {

// A named ball list and the total it must score once those balls have ended the game; the name
// also becomes the test's suffix.
struct GameCase {
  const char* name;
  std::vector<int> balls;
  int total;
};

// Lets gtest print a failing case by its name rather than as raw bytes.
void PrintTo(const GameCase& c, std::ostream* os) { *os << c.name; }

class ScoringGames : public GameFixture, public ::testing::WithParamInterface<GameCase> {};

TEST_P(ScoringGames, WholeGameScoresAndEnds) {
  const GameCase& c = GetParam();
  startGame(1);
  for (size_t i = 0; i < c.balls.size(); ++i) {
    // Catches a game that ends too soon, before later balls are bowled into a finished game.
    ASSERT_NE(g->bwl_state, BWL_GAME_OVER) << "game ended early, before ball " << i + 1;
    bowl(c.balls[i]);
  }
  EXPECT_EQ(g->bwl_state, BWL_GAME_OVER);
  // Every ball, fill balls included, must land in the first bowler's list.
  EXPECT_EQ(g->score1.count, static_cast<int>(c.balls.size()));
  EXPECT_EQ(g->computeScore(g->score1, 10), c.total);
  // A finished game has no frame waiting on bonus balls, so the partial and full totals must
  // agree.
  EXPECT_EQ(g->computePartialScore(g->score1, 10), c.total);
}

// Concatenates `times` copies of frame, then tail; repeat({9, 1}, 10, {9}) gives 21 balls, ten
// frames of 9 + 1 + 9 = 190.
std::vector<int> repeat(std::vector<int> frame, int times, std::vector<int> tail = {}) {
  std::vector<int> out;
  for (int i = 0; i < times; ++i) out.insert(out.end(), frame.begin(), frame.end());
  out.insert(out.end(), tail.begin(), tail.end());
  return out;
}

// In tenthStrikeThenSpare the nine gutter frames score 0 and X, 7, 3 gives 20; tenthOpenNoBonus
// ends after 3, 4 with 7.
INSTANTIATE_TEST_SUITE_P(
    Games, ScoringGames,
    ::testing::Values(GameCase{"perfect", repeat({10}, 12), 300},
                      GameCase{"nineSpares", repeat({9, 1}, 10, {9}), 190},
                      GameCase{"ninesOpen", repeat({9, 0}, 10), 90},
                      GameCase{"gutterGame", repeat({0, 0}, 10), 0},
                      GameCase{"strikeSpareAlternating", repeat({10, 5, 5}, 5, {10}), 200},
                      GameCase{"tenthStrikeThenSpare", repeat({0, 0}, 9, {10, 7, 3}), 20},
                      GameCase{"tenthSpareThenStrike", repeat({0, 0}, 9, {0, 10, 10}), 20},
                      GameCase{"tenthOpenNoBonus", repeat({0, 0}, 9, {3, 4}), 7}),
    [](const ::testing::TestParamInfo<GameCase>& info) { return std::string(info.param.name); });

// The alternating game above ends X, 5/, ... with frame 10 = 5, 5, X; spell it out.
TEST_F(GameFixture, AlternatingStrikeSpareEndsWithSpareAndFill) {
  startGame(1);
  // Each X, 5, 5 group fills two frames, so five groups reach frame 10, which is the last 5, 5
  // spare.
  bowlAll({10, 5, 5, 10, 5, 5, 10, 5, 5, 10, 5, 5, 10, 5, 5});
  // Frame 10 was 5, 5 and is owed a fill ball.
  EXPECT_NE(g->bwl_state, BWL_GAME_OVER);
  bowl(10);
  EXPECT_EQ(g->bwl_state, BWL_GAME_OVER);
  EXPECT_EQ(g->computeScore(g->score1, 10), 200);
  // Frame 10 shows 5, a spare mark (10), a strike mark (11), then digits 2, 0, 0 for 200.
  EXPECT_EQ(marks(), (std::vector<int>{5, 10, 11, 2, 0, 0}));
}

TEST_F(GameFixture, MarksAndDigitsOfSingleFrames) {
  // Twelve strikes.
  DirList perfect = listOf({10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10});
  EXPECT_EQ(g->computeScore(perfect, 10), 300);
  EXPECT_EQ(marks(), (std::vector<int>{11, 11, 11, 3, 0, 0}));
  // Frame 1 of a perfect game is 10 + 10 + 10 = 30: one strike in the middle box, digits 3 and 0.
  EXPECT_EQ(g->computeScore(perfect, 1), 30);
  EXPECT_EQ(marks(), (std::vector<int>{-1, 11, -1, 3, 0, -1}));

  DirList late = listOf({10, 10, 10, 10, 10, 10, 10, 10, 10, 7, 3, 10});
  // Frames 1-7 give 210, frame 8 (X, X, 7) 27, frame 9 (X, 7, 3) 20 and frame 10 (7, 3, X) 20:
  // 277.
  EXPECT_EQ(g->computeScore(late, 10), 277);
  EXPECT_EQ(marks(), (std::vector<int>{7, 10, 11, 2, 7, 7}));

  // A strike still waiting for its bonus balls: no total, no digits.
  DirList waiting = listOf({10, 4});
  // -1 stands for a frame total that cannot be known yet.
  EXPECT_EQ(g->computeScore(waiting, 1), -1);
  EXPECT_EQ(marks(), (std::vector<int>{-1, 11, -1, -1, -1, -1}));

  // An open 0, 0 frame: a miss mark, and no digits for a zero total.
  DirList open = listOf({0, 0});
  EXPECT_EQ(g->computeScore(open, 1), 0);
  // Glyph 12 is the miss mark for the second ball.
  EXPECT_EQ(marks(), (std::vector<int>{0, 12, -1, -1, -1, -1}));

  // A first ball with one ball only: the last complete total is returned.
  DirList half = listOf({3, 4, 5});
  // Frame 2 has only its first ball, so frame 1's total, 3 + 4 = 7, comes back.
  EXPECT_EQ(g->computeScore(half, 2), 7);
}

TEST_F(GameFixture, SplitIsFlaggedInTheListButNotCounted) {
  startGame(1);
  leave({4, 6});
  finishBall();
  // The 4-6 leave means 8 pins fell, stored with the split flag as 108.
  EXPECT_FLOAT_EQ(g->score1.val[1], 108.0f);
  EXPECT_EQ(g->splitStanding, 1);
  EXPECT_EQ(g->split710, 0);
  bowl(0);
  EXPECT_EQ(g->computeScore(g->score1, 1), 8);
  // Glyph 20 marks a split first ball; the frame counts 8 + 0 = 8, not the flagged value.
  EXPECT_EQ(marks(), (std::vector<int>{20, 12, -1, 8, -1, -1}));
  // The raw sum keeps the split flag.
  EXPECT_EQ(g->totalScore(g->score1), 108);
  // The raw sum keeps the flag: 108 + 2 = 110.
  EXPECT_EQ(g->totalScore(listOf({108, 2})), 110);
  EXPECT_EQ(g->totalScore(Director::blankList()), 0);
}

TEST_F(GameFixture, SplitTable) {
  struct Case {
    std::initializer_list<int> standing;
    bool split;
  };
  // A standing head pin rules out a split, as do a single pin and the adjacent 2-3 pair.
  const Case cases[] = {
      {{7, 10}, true},  {{4, 6}, true},  {{8, 10}, true},  {{7, 9}, true},  {{2, 7}, true},
      {{2, 7, 8}, true},  // pin 8 is "either" for 2-7
      {{1, 7, 10}, false},  // the head pin stands
      {{10}, false},      {{5}, false},  {{}, false},      {{2, 3}, false},
  };
  for (const Case& c : cases) {
    leave(c.standing);
    EXPECT_EQ(g->allSplits() != 0, c.split) << "standing count " << c.standing.size();
  }
}

TEST_F(GameFixture, SevenTenConversionInTheTenthEntersTheNameOnce) {
  startGame(1);
  // Eighteen gutter balls close frames 1 to 9, so the next ball opens frame 10.
  bowlAll(std::vector<int>(18, 0));
  ASSERT_EQ(g->gameFrame, 10);
  leave({7, 10});
  finishBall();
  EXPECT_EQ(g->split710, 1);
  // Taking both remaining pins converts the 7-10 into a spare.
  knock(2);
  finishBall();
  EXPECT_EQ(g->Names710[0], "Bowler1");
  // Only place 0 holds the name, so the conversion was entered once.
  for (int i = 1; i < 5; ++i) EXPECT_EQ(g->Names710[i], "") << "place " << i;
  // The conversion earned a third ball.
  EXPECT_NE(g->bwl_state, BWL_GAME_OVER);
  bowl(3);
  EXPECT_EQ(g->bwl_state, BWL_GAME_OVER);
  // Frame 10 is 8 + 2 for the spare plus the fill ball 3: 13.
  EXPECT_EQ(g->computeScore(g->score1, 10), 13);
}

TEST_F(GameFixture, SevenTenConversionEarlierPlaysPickupMovie) {
  startGame(1);
  leave({7, 10});
  finishBall();
  // Starting from 8 makes a movie start visible as the change to 59.
  g->scoreseq = 8;
  knock(2);
  finishBall();
  EXPECT_EQ(g->Names710[0], "Bowler1");
  EXPECT_EQ(g->Names710[1], "");
  EXPECT_EQ(g->scoreseq, 59);  // a TV movie started
  // The spare ends the strike streak, so the running count is back to 0.
  EXPECT_EQ(g->turkeylist[0], 0);
}

TEST_F(GameFixture, HonourListDropsTheOldestName) {
  for (int i = 0; i < 5; ++i) g->Names300[i] = "old" + std::to_string(i);
  g->screenName[2] = "New";
  // The five names shift up one place, dropping old0, and the new name takes place 4.
  g->markUp300(2);
  EXPECT_EQ(g->Names300[0], "old1");
  EXPECT_EQ(g->Names300[4], "New");
}

TEST_F(GameFixture, PerfectGameEntersTheHonourList) {
  startGame(1);
  bowlAll(std::vector<int>(12, 10));
  EXPECT_EQ(g->Names300[0], "Bowler1");
  EXPECT_EQ(g->Names300[1], "");
}

TEST_F(GameFixture, TurkeyAndSixpackCounting) {
  startGame(1);
  bowlAll(std::vector<int>(9, 10));
  // Strike 3 is a turkey, strike 6 a six-pack, strike 9 neither.
  EXPECT_EQ(g->turkeyBonus, 1);
  EXPECT_EQ(g->sixpackBonus, 1);
  // turkeylist[0] holds the running streak of strikes.
  EXPECT_EQ(g->turkeylist[0], 9);
  bowl(3);
  EXPECT_EQ(g->turkeylist[0], 0);
}

// A six-pack is every sixth strike in a row, not the sixth alone: twelve in a
// row are two, each worth 500 in the strikes game.
TEST_F(GameFixture, EverySixthStrikeInARowIsASixpack) {
  startGame(1, PLAY_STRIKES_IN_A_ROW);
  bowlAll(std::vector<int>(12, 10));
  EXPECT_EQ(g->turkeylist[0], 12);
  EXPECT_EQ(g->turkeyBonus, 1);
  EXPECT_EQ(g->sixpackBonus, 2);
  g->drawScore();
  // Twelve strikes at 10 each, 50 for the turkey and 500 for each of two six-packs: 1170.
  EXPECT_EQ(g->strikesTotalScore, 12 * 10 + 50 + 2 * 500);
  bowlAll(std::vector<int>(6, 10));
  // Six more strikes make eighteen in a row, the third six-pack.
  EXPECT_EQ(g->sixpackBonus, 3);
}

TEST_F(GameFixture, TenthFrameBonusBookkeeping) {
  startGame(1);
  bowlAll(std::vector<int>(18, 0));
  bowl(10);
  EXPECT_EQ(g->frm10mark[0], 1);
  // A strike in the tenth earns more balls, so ballcnt climbs to 3 before the game can end.
  EXPECT_EQ(g->ballcnt, 2);
  bowl(10);
  EXPECT_EQ(g->ballcnt, 3);
  EXPECT_NE(g->bwl_state, BWL_GAME_OVER);
  bowl(4);
  EXPECT_EQ(g->bwl_state, BWL_GAME_OVER);
  EXPECT_EQ(g->computeScore(g->score1, 10), 24);
  // Once the game ends, the tenth-frame mark and the mark list are cleared.
  EXPECT_EQ(g->frm10mark[0], 0);
  EXPECT_EQ(g->marklist[0], 0);
}

TEST_F(GameFixture, StrikesModeEndsAtTheMissThatUsesTheLastMiss) {
  startGame(1, PLAY_STRIKES_IN_A_ROW);
  // With one miss left, the first ball that is not a strike ends the game.
  g->missesRemaining = 1;
  bowlAll({10, 10, 10});
  EXPECT_EQ(g->strikeCount, 3);
  EXPECT_EQ(g->turkeyBonus, 1);
  EXPECT_NE(g->bwl_state, BWL_GAME_OVER);
  bowl(6);
  EXPECT_EQ(g->missesRemaining, 0);
  EXPECT_EQ(g->bwl_state, BWL_GAME_OVER);
  // The strikes game keeps no ball list.
  EXPECT_EQ(g->score1.count, 0);
}

TEST_F(GameFixture, StrikesModeGivesThreeMisses) {
  startGame(1, PLAY_STRIKES_IN_A_ROW);
  ASSERT_EQ(g->missesRemaining, 3);
  bowl(0);
  bowl(10);
  bowl(9);
  EXPECT_NE(g->bwl_state, BWL_GAME_OVER);
  // Misses 0 and 9 use two of three; the frame number does not move in this mode.
  EXPECT_EQ(g->gameFrame, 1);
  bowl(2);
  EXPECT_EQ(g->bwl_state, BWL_GAME_OVER);
  EXPECT_EQ(g->strikeCount, 1);
}

TEST_F(GameFixture, SetScoreSeqKeepsMovieSequences) {
  // Sequences 59 and 61 survive setScoreSeq, while 8 is replaced.
  for (int held : {59, 61}) {
    g->scoreseq = held;
    g->setScoreSeq(18);
    EXPECT_EQ(g->scoreseq, held);
  }
  g->scoreseq = 8;
  g->setScoreSeq(18);
  EXPECT_EQ(g->scoreseq, 18);
}

TEST_F(GameFixture, BallOfAnUnknownBowlerRecordsNothing) {
  startGame(1);
  // Player 7 matches none of the four score lists, so the ball is recorded nowhere.
  g->playernum = 7;
  knock(3);
  g->ballScore();
  g->testResult();
  EXPECT_EQ(g->score1.count + g->score2.count + g->score3.count + g->score4.count, 0);
}

TEST_F(GameFixture, RackAndRollRecord) {
  g->setPins();
  EXPECT_EQ(g->leftstanding, 10);
  EXPECT_FLOAT_EQ(g->p_X[6], 41.0f);
  EXPECT_FLOAT_EQ(g->p_Z[9], 6446.0f);
  EXPECT_FLOAT_EQ(g->p_Y[0], -45.0f);
  leave({1, 5});
  g->gutter = 1;
  g->gutterZ = 5000.0f;
  g->allowPinCollisions = 1;
  // Writes 1 for each standing pin and 0 for each fallen one, copies gutterZ and turns pin
  // collisions off.
  g->completeRollRecord();
  EXPECT_EQ(g->rollRecord.pinsStanding[0], 1);
  EXPECT_EQ(g->rollRecord.pinsStanding[1], 0);
  EXPECT_EQ(g->rollRecord.pinsStanding[4], 1);
  EXPECT_FLOAT_EQ(g->rollRecord.gutter, 5000.0f);
  EXPECT_EQ(g->allowPinCollisions, 0);
}

TEST_F(GameFixture, PinLightsFollowTheStandingPins) {
  leave({1, 10});
  g->showPinLights();
  // A lit pin light sits on screen below x = 1000; lights of fallen pins are parked at 1000 or
  // beyond.
  EXPECT_LT(g->sprite[g->lightspr].locH, 1000);
  EXPECT_LT(g->sprite[g->lightRefl + 9].locH, 1000);
  EXPECT_GE(g->sprite[g->lightspr + 4].locH, 1000);
  g->clearPinLights();
  for (int i = 0; i < 10; ++i) EXPECT_GE(g->sprite[g->lightspr + i].locH, 1000);
}

}  // namespace
}  // namespace game_test
