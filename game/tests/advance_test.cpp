/*
 * Tests how the game moves from ball to ball, bowler to bowler and frame to frame, through the
 * fixture's startGame and bowl helpers and direct calls to nextPlayer, setBallcnt, spriteHide,
 * spriteShow and setControlMode. Each test then reads the game's fields: frame and ball counts,
 * whose turn it is, the game-over state, sprite positions and the control mode.
 */
#include "game/tests/game_fixture.h"

namespace game_test {
namespace {

TEST_F(GameFixture, EveryTurnOfOneBowlerStartsAFrame) {
  startGame(1);
  // Each frame is open at 3 and 3, so the ball counter reads 2 after the frame's first ball and 1
  // once the frame is closed.
  for (int frame = 1; frame <= 9; ++frame) {
    ASSERT_EQ(g->gameFrame, frame);
    bowl(3);
    EXPECT_EQ(g->ballcnt, 2);
    bowl(3);
    EXPECT_EQ(g->ballcnt, 1);
  }
  EXPECT_EQ(g->gameFrame, 10);
  bowl(1);
  bowl(1);
  EXPECT_EQ(g->bwl_state, BWL_GAME_OVER);
  EXPECT_EQ(g->frameDisplayState, 24);
  EXPECT_EQ(g->scoreseq, 18);
}

TEST_F(GameFixture, BowlersTakeTurnsWithinAFrame) {
  startGame(3);
  bowl(10);  // bowler 1 strikes: one ball ends the turn
  EXPECT_EQ(g->playernum, 2);
  EXPECT_EQ(g->gameFrame, 1);
  bowl(4);
  bowl(4);
  EXPECT_EQ(g->playernum, 3);
  bowl(1);
  bowl(1);
  EXPECT_EQ(g->playernum, 1);
  EXPECT_EQ(g->gameFrame, 2);
  EXPECT_EQ(g->score1.count, 1);
  EXPECT_EQ(g->score2.count, 2);
  EXPECT_EQ(g->score3.count, 2);
}

TEST_F(GameFixture, BowlersWhoAreOutArePassedOver) {
  startGame(3);
  // A player state of 36 marks bowler 2 as out, so bowler 1's turn passes straight to bowler 3.
  g->playerState[1] = 36;
  bowl(4);
  bowl(4);
  EXPECT_EQ(g->playernum, 3);
  g->playerState[0] = 36;
  bowl(4);
  bowl(4);
  // Bowler 1 is out too: the turn wraps to bowler 3 in a new frame.
  EXPECT_EQ(g->playernum, 3);
  EXPECT_EQ(g->gameFrame, 2);
}

TEST_F(GameFixture, EveryBowlerOutEndsTheGameInsteadOfLooping) {
  startGame(4);
  for (int& s : g->playerState) s = 36;
  g->nextPlayer();
  EXPECT_EQ(g->bwl_state, BWL_GAME_OVER);
  EXPECT_GE(g->playernum, 1);
  EXPECT_LE(g->playernum, 4);
  for (int m : g->marklist) EXPECT_EQ(m, 0);
}

TEST_F(GameFixture, DamagedPlayerCountStillAdvances) {
  startGame(1);
  // Nine bowlers are claimed but only one was started; the turn still comes back to bowler 1 and
  // the frame moves on.
  g->players = 9;
  g->playernum = 1;
  g->nextPlayer();
  EXPECT_EQ(g->playernum, 1);
  EXPECT_EQ(g->gameFrame, 2);
}

TEST_F(GameFixture, BallLightsShowWhichBallIsUp) {
  const int a = g->ballLightspr, ar = g->ballLightRefl;
  // spriteHide pushes a sprite 4000 to the right, so any locH under 1000 means the sprite is on
  // stage.
  auto shown = [&](int spr) { return g->sprite[spr].locH < 1000; };
  g->setterball = 1;
  g->setBallcnt(1);
  EXPECT_TRUE(shown(a));
  EXPECT_TRUE(shown(ar));
  EXPECT_FALSE(shown(a + 1));
  EXPECT_FALSE(shown(ar + 1));
  g->setterball = 2;
  g->setBallcnt(2);
  EXPECT_FALSE(shown(a));
  EXPECT_TRUE(shown(a + 1));
  EXPECT_TRUE(shown(ar + 1));
  g->setBallcnt(0);
  for (int spr : {a, a + 1, ar, ar + 1}) EXPECT_FALSE(shown(spr));
  EXPECT_EQ(g->ballcnt, 0);
}

TEST_F(GameFixture, SpriteHideAndShowAreIdempotent) {
  g->sprite[100].locH = 120;
  g->spriteHide(100);
  g->spriteHide(100);
  // Only the first hide moves it: 120 becomes 4120, and the second hide leaves it there.
  EXPECT_EQ(g->sprite[100].locH, 4120);
  EXPECT_TRUE(g->sprite[100].puppet);
  g->spriteShow(100);
  g->spriteShow(100);
  EXPECT_EQ(g->sprite[100].locH, 120);
}

TEST_F(GameFixture, ControlModeFollowsPlayerType) {
  g->playernum = 2;
  g->playerType[1] = 1;
  g->setControlMode();
  EXPECT_EQ(g->controlMode, CONTROL_RECORD);
  g->playerType[1] = 12;
  g->setControlMode();
  EXPECT_EQ(g->controlMode, CONTROL_REMOTE);
  g->playerType[1] = 2;
  g->setControlMode();
  EXPECT_EQ(g->controlMode, CONTROL_LOCAL);
}

}  // namespace
}  // namespace game_test
