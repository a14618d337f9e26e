#include "game/tests/game_fixture.h"

namespace game_test {
namespace {

TEST_F(GameFixture, ProjectionRowsAndCentreLine) {
  g->calc(180, 0, 5999, 0, 3);
  const float row5999 = g->dispYtbl[3];
  g->calc(180, 0, 6000, 0, 3);
  EXPECT_EQ(g->dispYtbl[3], 142.0f);
  EXPECT_NEAR(row5999, 142.0f, 1.0f);
  for (float z : {-600.0f, 0.0f, 3000.0f, 6180.0f, 6446.0f}) {
    g->calc(180, 0, z, 0, 1);
    EXPECT_EQ(g->dispXtbl[1], 240.0f) << "z " << z;
  }
  g->calc(100, 0, 7000, 0, 2);
  EXPECT_EQ(g->Ztbl[2], 0.0f);
  g->calc(100, 0, -600, 0, 2);
  EXPECT_EQ(g->Ztbl[2], 10.0f);
  // A point exactly at the vanishing row does not divide by zero.
  g->calc(180, 0, -1604, 0, 0);
  EXPECT_EQ(g->pictbl[0], 0);
}

// Points a restored game may hold, far from where play puts them: the
// arithmetic must not overflow on the way to the screen.
TEST_F(GameFixture, FarPointsProjectWithoutOverflow) {
  // Just short of the vanishing row the row is 646397.
  g->calc(100000, 0, -1603, 0, 4);
  EXPECT_FLOAT_EQ(g->dispXtbl[4], 196776404.0f);
  EXPECT_FLOAT_EQ(g->dispYtbl[4], 646397.0f);

  // A pin head 50000 units from its base: fully tilted, heading +x.
  g->setPins();
  g->p_X2[0] = g->p_X[0] + 50000;
  g->sortObjects();
  EXPECT_EQ(g->p_tilt[0], 3);
  EXPECT_EQ(g->p_dspang[0], 0);
  EXPECT_EQ(g->pictbl[1], g->pinbase + 3);
}

TEST_F(GameFixture, RestingPinsShowTheUprightPicture) {
  g->setPins();
  g->fluorescent = 31;
  g->sortObjects();
  for (int j = 0; j < 10; ++j) {
    EXPECT_EQ(g->p_dspang[j], 64) << "pin " << j + 1;
    EXPECT_EQ(g->p_tilt[j], 0);
    EXPECT_EQ(g->pictbl[j + 1], g->standpic);
    EXPECT_EQ(g->sprite[g->pinPool + j + 1].member, g->standpic);
  }
  g->fluorescent = 5;
  g->sortObjects();
  EXPECT_EQ(g->pictbl[1], g->standpic + 1);
}

TEST_F(GameFixture, TopplingPinPicksAnAngledPicture) {
  g->setPins();
  g->p_X2[0] = g->p_X[0] + 70;  // the head has moved 70 units to +x: tilted, heading 0
  g->sortObjects();
  EXPECT_EQ(g->p_tilt[0], 2);
  EXPECT_EQ(g->p_dspang[0], 0);
  EXPECT_EQ(g->pictbl[1], g->pinbase + 2);
}

TEST_F(GameFixture, BallDepthOnLaneAndInGutter) {
  g->ballenab = 1;
  g->ballX = 180;
  g->ballY = 0;
  g->ballZ = 3000;
  g->sortObjects();
  EXPECT_EQ(g->sprite[g->pinPool].locZ, 60);
  EXPECT_LT(g->sprite[g->reflections].locH, 1000);  // the ball's reflection shows
  g->gutter = 1;
  g->ballY = 10;
  g->sortObjects();
  EXPECT_EQ(g->sprite[g->pinPool].locZ, -41);
  EXPECT_GE(g->sprite[g->reflections].locH, 1000);
  g->ballenab = 0;
  g->sortObjects();
  EXPECT_GE(g->sprite[g->pinPool].locH, 1000);
}

}  // namespace
}  // namespace game_test
