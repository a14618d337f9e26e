// Projection and depth order of the lane objects, and the two-dimensional pin
// model: sliding, toppling, contacts, the pit and the pin setter.

#include <cmath>

#include "game/tests/game_fixture.h"

namespace game_test {
namespace {

class Pins : public GameFixture {
 protected:
  void SetUp() override {
    GameFixture::SetUp();
    startGame(1);
    g->controlMode = CONTROL_LOCAL;
    for (float& y : g->p_Y) y = 0;  // racked and set down on the deck
  }

  // Knocks pin `pin` (1..10) over with a base and head speed along `heading`.
  void knockPin(int pin, float speed, float heading = 64.0f) {
    const int i = pin - 1;
    g->p_standing[i] = 0;
    g->p_spd1[i] = speed;
    g->p_spd2[i] = speed * 0.7f;
    g->p_ang1[i] = heading;
    g->p_ang2[i] = heading;
  }

  void frame() {
    g->movePins();
    g->sortObjects();
  }

  const DirSprite& object(int slot) const { return g->sprite[g->pinPool + slot]; }
  const DirSprite& reflection(int slot) const { return g->sprite[g->reflections + slot]; }
};

TEST_F(Pins, ProjectionRowsColumnsAndDepth) {
  struct Case {
    float x, y, z;
    int row, column;
    float depth;
  };
  const Case cases[] = {
      {180, 0, 5999, 142, 240, 10},   // the two perspective rules meet at z 6000
      {180, 0, 6000, 142, 240, 10},
      {180, 0, -800, 860, 240, 10},   // near the bowler
      {180, 0, 6180, 139, 240, 400.0f / 48},
      {180, 0, 7000, 128, 240, 0},    // depth key never goes below 0
      {360, 0, 6180, 139, 280, 400.0f / 48},
      {0, 0, 6180, 139, 200, 400.0f / 48},
      {180, 20, 6500, 144, 240, 80.0f / 48},  // in the pit the drop shrinks with distance
      {180, -46, 6180, 93, 240, 400.0f / 48}, // lifted by the setter
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "x " << c.x << " y " << c.y << " z " << c.z);
    g->calc(c.x, c.y, c.z, 123, 4);
    EXPECT_EQ(static_cast<int>(g->dispYtbl[4]), c.row);
    EXPECT_EQ(static_cast<int>(g->dispXtbl[4]), c.column);
    EXPECT_FLOAT_EQ(g->Ztbl[4], c.depth);
    EXPECT_EQ(g->objYtbl[4], static_cast<int>(c.y));
    EXPECT_EQ(g->pictbl[4], 123);
  }
}

TEST_F(Pins, RackedPinsShowUprightPictures) {
  g->fluorescent = 5;
  g->sortObjects();
  for (int k = 1; k <= 10; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(g->p_dspang[k - 1], 64);
    EXPECT_EQ(g->p_tilt[k - 1], 0);
    EXPECT_EQ(object(k).member, g->standpic + 1);  // dark until the lights come on
    EXPECT_LT(object(k).locH, 1000);
    EXPECT_EQ(object(k).locZ, static_cast<int>(g->Ztbl[k] + g->pinPool));
  }
  // Back pins are drawn behind the head pin.
  EXPECT_LT(object(7).locZ, object(1).locZ);
  g->fluorescent = 31;
  g->sortObjects();
  EXPECT_EQ(object(1).member, g->standpic);
}

TEST_F(Pins, ToppledPinPictureFollowsItsHead) {
  struct Case {
    int dx, dz;
    int angle, tilt, picture;
  };
  const Case cases[] = {
      {100, 0, 0, 3, 127 + 3},       // lying towards the right
      {-100, 0, 128, 3, 127 + 19},   // towards the left
      {0, 100, 64, 3, 127 + 11},     // away down the lane
      {0, -100, 192, 3, 127 + 27},   // towards the bowler
      {0, 40, 64, 1, 127 + 9},       // just starting to fall
      {40, 40, 32, 1, 127 + 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "dx " << c.dx << " dz " << c.dz);
    g->setPins();
    for (float& y : g->p_Y) y = 0;
    g->p_standing[5] = 0;
    g->p_X2[5] = g->p_X[5] + static_cast<float>(c.dx);
    g->p_Z2[5] = g->p_Z[5] + static_cast<float>(c.dz);
    g->sortObjects();
    EXPECT_EQ(g->p_dspang[5], c.angle);
    EXPECT_EQ(g->p_tilt[5], c.tilt);
    EXPECT_EQ(object(6).member, c.picture);
  }
}

TEST_F(Pins, BallDepthVisibilityAndReflection) {
  g->ballX = 180;
  g->ballY = 0;
  g->ballZ = 3000;
  g->ballenab = 0;
  g->sortObjects();
  EXPECT_GT(object(0).locH, 1000);      // no ball in play: parked
  EXPECT_GT(reflection(0).locH, 1000);

  g->ballenab = 1;
  g->sortObjects();
  EXPECT_EQ(object(0).locH, 240);
  EXPECT_EQ(object(0).locZ, 60);
  EXPECT_LT(reflection(0).locH, 1000);
  EXPECT_EQ(reflection(0).locZ, g->ballLightRefl);
  EXPECT_EQ(reflection(0).member, g->colorOffset * g->ballColor[0] + 179);

  g->gutter = 1;
  g->ballY = 4;
  g->sortObjects();
  EXPECT_EQ(object(0).locZ, -41);       // behind the lane edge
  EXPECT_GT(reflection(0).locH, 1000);  // off the polished bed: no reflection
}

TEST_F(Pins, ReflectionsHiddenBehindFrontPinsAndInThePit) {
  g->sortObjects();
  EXPECT_EQ(reflection(5).locH, 4000);  // pin 1 stands in front of pin 5
  EXPECT_EQ(reflection(9).locH, 4000);
  EXPECT_EQ(reflection(8).locH, 4000);
  EXPECT_LT(reflection(7).locH, 1000);
  EXPECT_TRUE(reflection(7).flipV);
  EXPECT_FLOAT_EQ(reflection(7).blend, 40);

  g->p_standing[0] = 0;
  g->p_Z[0] = g->p_Z2[0] = 6600;  // in the pit
  g->p_Y[0] = 24;
  g->sortObjects();
  EXPECT_LT(reflection(5).locH, 1000);
  EXPECT_GT(reflection(1).locH, 1000);  // a pin below the deck has no reflection
  EXPECT_EQ(object(1).locZ, static_cast<int>(g->Ztbl[1] - 75));  // behind the deck
}

TEST_F(Pins, IntersectOnlyCountsHeldCorners) {
  struct Case {
    DirRect a, b, expect;
  };
  const Case cases[] = {
      {{0, 0, 10, 10}, {5, 5, 20, 20}, {5, 5, 10, 10}},
      {{0, 0, 10, 10}, {10, 10, 20, 20}, {10, 10, 10, 10}},  // corners touching count
      {{0, 0, 10, 10}, {11, 0, 20, 10}, {0, 0, 0, 0}},
      {{0, 10, 100, 20}, {40, 0, 60, 30}, {0, 0, 0, 0}},      // a plus sign is no contact
      {{0, 0, 100, 100}, {40, 40, 60, 60}, {40, 40, 60, 60}},
  };
  for (const Case& c : cases) {
    const DirRect r = g->intersect(c.a, c.b);
    EXPECT_EQ(r, c.expect) << r.left << "," << r.top << "," << r.right << "," << r.bottom;
  }
}

TEST_F(Pins, BallContactSetsPinHeadingAndDeflectsTheBall) {
  struct Case {
    int dx;
    int standingBefore;
    float heading;
  };
  const Case cases[] = {
      {0, 10, 64},            // dead on: straight down the lane
      {20, 10, 64 + 64.0f / 65 * 20},
      {-20, 10, 64 - 64.0f / 65 * 20},
      {65, 10, 128},          // clamped; the boxes only touch at the edge
      {-65, 10, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dx);
    g->setPins();
    for (float& y : g->p_Y) y = 0;
    g->ballWeight[0] = 5;  // 16 pounds
    g->ballX = g->p_X[0] + static_cast<float>(c.dx);
    g->ballZ = g->p_Z[0] - 60;
    g->ballY = 0;
    g->ballspd = 20;
    g->ballangle = 64;
    g->lasthit = 0;
    g->firstcoll = g->secondcoll = 0;
    g->testcoll(1, 1, true);
    EXPECT_FALSE(g->p_standing[0]);
    EXPECT_NEAR(g->p_ang1[0], c.heading, 0.01);
    EXPECT_FLOAT_EQ(g->p_spd1[0], 16.0f);  // 0.8 of the ball's speed
    EXPECT_NEAR(g->p_spd2[0], 11.2f, 0.001);
    EXPECT_FLOAT_EQ(g->p_ang2[0], 64);
    EXPECT_EQ(g->firstcoll, 1);
    if (c.dx > 0) {
      EXPECT_FLOAT_EQ(g->ballX, g->p_X[0] + c.dx + 3);
      EXPECT_FLOAT_EQ(g->ballangle, 61);
    } else {
      EXPECT_FLOAT_EQ(g->ballX, g->p_X[0] + c.dx - 12);  // dead on goes left
      EXPECT_FLOAT_EQ(g->ballangle, 67);
    }
  }
}

TEST_F(Pins, BallOffTheBedOrPastThePinsTouchesNothing) {
  g->ballX = g->p_X[0];
  g->ballZ = g->p_Z[0];
  g->ballY = 4;  // in the gutter
  g->ballspd = 20;
  g->docoll();
  for (int i = 0; i < 10; ++i) EXPECT_TRUE(g->p_standing[i]);

  g->ballY = 0;
  g->ballZ = g->p_Z[0] - 66;  // one unit short of the pin's box
  g->docoll();
  EXPECT_TRUE(g->p_standing[0]);
  g->ballZ += 1;
  g->docoll();
  EXPECT_FALSE(g->p_standing[0]);
}

TEST_F(Pins, BackRowPinGoesStraightAcrossOnTwoPinLeaves) {
  g->leftstanding = 2;
  g->ballX = g->p_X[6] + 35;  // offset about 34: heading about 98.5
  g->ballZ = g->p_Z[6] - 60;
  g->ballY = 0;
  g->ballspd = 20;
  g->testcoll(1, 7, true);
  EXPECT_FLOAT_EQ(g->p_ang1[6], 128);
}

TEST_F(Pins, SlidingPinFrictionAndDeckLimits) {
  struct Case {
    int tilt;
    float speed;
    int frames;
    float expect;
  };
  const Case cases[] = {
      {0, 16, 1, 14}, {0, 16, 5, 14},  // fast pins slow to 14 and then keep going
      {3, 6, 1, 4},   {3, 6, 5, 0},    // a lying pin grinds to a stop
      {0, 0, 3, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "tilt " << c.tilt << " speed " << c.speed);
    g->setPins();
    for (float& y : g->p_Y) y = 0;
    // The head pin sliding straight down the deck.
    g->p_standing[0] = 0;
    g->p_tilt[0] = c.tilt;
    g->p_spd1[0] = c.speed;
    g->p_ang1[0] = 64;
    for (int f = 0; f < c.frames; ++f) g->movePins();
    EXPECT_FLOAT_EQ(g->p_spd1[0], c.expect);
  }

  // A pin with no speed still drops into a gutter it lies in.
  g->setPins();
  g->p_standing[6] = 0;
  g->p_X[6] = -10;
  g->p_Y[6] = 0;
  g->movePins();
  EXPECT_FLOAT_EQ(g->p_Y[6], 4);
  g->movePins();
  EXPECT_FLOAT_EQ(g->p_Y[6], 4);

  // Beyond z 6700 the base keeps its depth while it still moves across.
  g->p_X[6] = 100;
  g->p_Z[6] = 6710;
  g->p_spd1[6] = 10;
  g->p_ang1[6] = 32;
  g->movePins();
  EXPECT_FLOAT_EQ(g->p_Z[6], 6710);
  EXPECT_GT(g->p_X[6], 100);
}

TEST_F(Pins, KnockedPinCarriesIntoThePinBehind) {
  for (float& y : g->p_Y) y = 0;
  knockPin(1, 20);
  g->allowPinCollisions = 1;
  for (int f = 0; f < 20 && g->p_standing[4]; ++f) frame();
  EXPECT_FALSE(g->p_standing[4]);        // pin 5 stands straight behind the head pin
  EXPECT_NEAR(g->p_ang1[4], 64, 1);
  EXPECT_GT(g->p_spd1[4], 0);
}

TEST_F(Pins, StrikeFallsSlidesAndEndsInThePit) {
  for (float& y : g->p_Y) y = 0;
  g->allowPinCollisions = 1;
  const float headings[10] = {64, 60, 70, 52, 64, 80, 40, 58, 72, 90};
  for (int pin = 1; pin <= 10; ++pin) knockPin(pin, 18 + pin % 3, headings[pin - 1]);
  bool fell[10] = {};
  for (int f = 0; f < 300; ++f) {
    frame();
    for (int i = 0; i < 10; ++i) fell[i] = fell[i] || g->p_tilt[i] >= 2;
  }
  for (int i = 0; i < 10; ++i) {
    SCOPED_TRACE(i + 1);
    EXPECT_TRUE(fell[i]);
    EXPECT_FLOAT_EQ(g->p_spd1[i], 0);
    const bool inPit = g->p_Z[i] >= 6481 && g->p_Y[i] == 24;
    const bool inGutter = (g->p_X[i] < 0 || g->p_X[i] > 360) && g->p_Y[i] >= 4;
    EXPECT_TRUE(inPit || inGutter) << "x " << g->p_X[i] << " z " << g->p_Z[i] << " y " << g->p_Y[i];
    if (inPit) {
      EXPECT_LT(object(i + 1).locZ, 0);  // drawn behind the deck
    }
  }
}

TEST_F(Pins, HeadingsOutsideOneTurnStayInsideTheTables) {
  // A restored game or the lane scene may hand back any heading.
  g->p_standing[0] = 0;
  g->p_spd1[0] = 10;
  g->p_spd2[0] = 5;
  g->p_ang1[0] = 64 + 256 * 3;
  g->p_ang2[0] = -192;
  g->movePins();
  EXPECT_FLOAT_EQ(g->p_X[0], 180);
  EXPECT_FLOAT_EQ(g->p_Z[0], 6190);
  EXPECT_FLOAT_EQ(g->p_Z2[0], 6185);
}

TEST_F(Pins, RecordedTurnWithoutCollisionsAllowedTouchesNothing) {
  for (float& y : g->p_Y) y = 0;
  g->controlMode = CONTROL_RECORD;
  g->allowPinCollisions = 0;
  knockPin(1, 20);
  for (int f = 0; f < 20; ++f) g->movePins();
  EXPECT_TRUE(g->p_standing[4]);
}

TEST_F(Pins, SetterCarriesOnlyStandingPins) {
  for (float& y : g->p_Y) y = 0;
  g->p_standing[0] = 0;
  g->p_Y[0] = 24;
  for (int cnt : {0, 20, 44}) {
    g->settercnt = cnt;
    g->showSetter(true);
    EXPECT_EQ(g->sprite[g->setterspr].locV, cnt + 58);
    EXPECT_EQ(g->sprite[g->setterspr].member, g->setterpic);
    EXPECT_EQ(g->sprite[g->setterRefl].locV, 192 - cnt / 2);
    EXPECT_FLOAT_EQ(g->sprite[g->setterRefl].blend, static_cast<float>(cnt + 50));
    EXPECT_FLOAT_EQ(g->p_Y[1], static_cast<float>(cnt - 46));
    EXPECT_FLOAT_EQ(g->p_Y[0], 24);
  }
  g->showSetter(false);
  EXPECT_FLOAT_EQ(g->p_Y[1], 0);
}

TEST_F(Pins, DeckCycleLiftsSweepsAndSetsThePins) {
  // A first ball that left pins 7-10 standing; the others lie in the pit.
  for (int i = 0; i < 6; ++i) {
    g->p_standing[i] = 0;
    g->p_Z[i] = g->p_Z2[i] = 6600;
    g->p_Y[i] = 24;
    g->p_tilt[i] = 3;
  }
  for (int i = 6; i < 10; ++i) g->p_Y[i] = 0;
  g->setterball = 1;
  g->sweeperHeight = 0;
  g->bwl_state = BWL_SETTER_DOWN;
  float lowest = 0;
  bool swept = false;
  for (int f = 0; f < 300 && g->bwl_state != BWL_NEXT_BALL; ++f) {
    g->BowlingGameLogic();
    for (int i = 6; i < 10; ++i) lowest = std::min(lowest, g->p_Y[i]);
    swept = swept || g->p_Y[0] == -150;
  }
  ASSERT_EQ(g->bwl_state, BWL_NEXT_BALL);
  EXPECT_FLOAT_EQ(lowest, -46);  // lifted clear of the sweep
  EXPECT_TRUE(swept);            // the fallen pins were cleared away
  for (int f = 0; f < 30; ++f) g->BowlingGameLogic();
  for (int i = 6; i < 10; ++i) {
    EXPECT_TRUE(g->p_standing[i]);
    EXPECT_FLOAT_EQ(g->p_Y[i], 0) << "pin " << i + 1;  // set back on the deck
  }
  for (int i = 0; i < 6; ++i) EXPECT_FALSE(g->p_standing[i]);
}

}  // namespace
}  // namespace game_test
