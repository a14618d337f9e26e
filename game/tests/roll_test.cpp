/*
 * Drives a throw through the game object's 2D path: computeThrow turns the oldest touch sample and
 * the release point into a speed and heading, throwBall and rollBall carry the ball down the lane
 * until rollBall hands it to the 3D scene, and end3D brings the pins back into the 2D model. Roll
 * starts a one-player game in record control mode; HandOver also attaches a Bowling3D scene with
 * ten racked pins. Tests write the touch ring, release point and ball fields directly before each
 * call.
 */
#include <cmath>

#include "engine/lane/Bowling3D.h"
#include "engine/lane/ObjInst.h"
#include "game/tests/game_fixture.h"

namespace game_test {
namespace {

class Roll : public GameFixture {
 protected:
  void SetUp() override {
    GameFixture::SetUp();
    startGame(1);
    g->controlMode = CONTROL_RECORD;
  }
  // A flick from `from` to the release point, the only sample before the release.
  bool flick(CGPoint from, CGPoint release) {
    // Unwrapped with index 1, slot 0 is the only sample and so the oldest, the one measured
    // against the release point.
    g->touchFIFOwrapped = 0;
    g->touchFIFOindex = 1;
    g->touchList[0] = from;
    g->hardReleasePoint = release;
    return g->computeThrow();
  }
};

TEST_F(Roll, FlickSpeedAndHeading) {
  // Rises of 39 and 40 pixels give speeds 19 and 20; only the second is accepted as a throw.
  EXPECT_FALSE(flick({240, 239}, {240, 200}));
  EXPECT_EQ(g->ballspd, 19);
  EXPECT_TRUE(flick({240, 240}, {240, 200}));
  EXPECT_EQ(g->ballspd, 20);
  EXPECT_FLOAT_EQ(g->ballangle, 64.0f);
  EXPECT_TRUE(flick({240, 300}, {240, 100}));
  EXPECT_EQ(g->ballspd, 60);
  // Going 600 right while rising 200 gives heading 15 and its mirror gives 113, each 49 away from
  // the straight-up 64.
  EXPECT_TRUE(flick({0, 300}, {600, 100}));
  EXPECT_FLOAT_EQ(g->ballangle, 15.0f);
  EXPECT_TRUE(flick({600, 300}, {0, 100}));
  EXPECT_FLOAT_EQ(g->ballangle, 113.0f);
  // Once the ring has wrapped, the oldest sample is the next one to be written.
  g->touchFIFOwrapped = 1;
  g->touchFIFOindex = 3;
  g->touchList[3] = CGPoint{240, 400};
  g->hardReleasePoint = CGPoint{240, 300};
  EXPECT_TRUE(g->computeThrow());
  EXPECT_EQ(g->ballspd, 50);
}

TEST_F(Roll, HandToLane) {
  // These fit (h - 16) * 359 / 448 truncated: 240 gives 224 * 359 / 448 = 179.5, read as 179.
  EXPECT_FLOAT_EQ(g->HtoX(16), 0.0f);
  EXPECT_FLOAT_EQ(g->HtoX(240), 179.0f);
  EXPECT_FLOAT_EQ(g->HtoX(464), 359.0f);
}

TEST_F(Roll, ReleaseStartsTheDrawBackOrCancelsIt) {
  g->scrollV = 0;
  flick({240, 300}, {240, 100});
  g->releaseFlag = 0;
  g->releaseMouse();
  EXPECT_EQ(g->drawBack, 1);
  EXPECT_EQ(g->releaseFlag, 1);

  g->releaseFlag = 0;
  g->drawBack = 1;
  // The oldest sample now lies only 10 pixels below the release point the flick above left, and
  // the throw is called off.
  g->touchList[0] = CGPoint{240, 110};
  g->bwl_state = BWL_AIM;
  g->releaseMouse();
  EXPECT_EQ(g->bwl_state, BWL_HANDS_UP);
  EXPECT_EQ(g->drawBack, 0);
  EXPECT_EQ(g->releaseFlag, 0);
}

TEST_F(Roll, StraightThrowReachesTheHandOver) {
  for (int speed : {60, 20}) {
    flick({240, static_cast<float>(240 + 2 * speed)}, {240, 240});
    g->handH = 240;
    ASSERT_TRUE(g->throwBall());
    EXPECT_EQ(g->ballState[0], 69);
    EXPECT_FLOAT_EQ(g->ballX, 179.0f);
    int advances = 0;
    // The 500 cap ends the loop if the ball never reaches 5880; three times the speed needs a
    // third of the advances.
    while (g->ballZ < 5880.0f && advances < 500) {
      g->rollBall();
      ++advances;
    }
    EXPECT_EQ(advances, speed == 60 ? 27 : 81) << "speed " << speed;
    g->rollBall();  // the hand-over
    EXPECT_TRUE(g->doing3D());
    EXPECT_FLOAT_EQ(g->saveSpd, static_cast<float>(speed));
    EXPECT_EQ(g->ballenab, 0);
    EXPECT_EQ(g->ball3Dspd, speed);
    g->run3D = 0;
  }
}

TEST_F(Roll, WideBallEndsInTheGutter) {
  flick({240, 300}, {240, 100});
  g->throwBall();
  // From x 370 one roll puts the ball in the gutter at 380, heading straight at 64.
  g->ballX = 370;
  g->ballZ = 1000;
  g->rollBall();
  EXPECT_FLOAT_EQ(g->ballX, 380.0f);
  EXPECT_FLOAT_EQ(g->ballangle, 64.0f);
  EXPECT_EQ(g->gutter, 1);
  EXPECT_EQ(g->ballState[0], 64);
  for (int i = 0; i < 20; ++i) {
    g->rollBall();
    g->allowCurve();
  }
  EXPECT_FLOAT_EQ(g->ballX, 380.0f);
  EXPECT_FLOAT_EQ(g->ballY, 15.0f);
}

TEST_F(Roll, CurveSamplesStayInsideTheList) {
  flick({240, 300}, {240, 100});
  g->throwBall();
  // Speed 20 means more rolls, and so more curve samples, before z 3500.
  g->ballspd = 20;
  while (g->ballZ < 3500) {
    g->rollBall();
    g->allowCurve();
  }
  EXPECT_GT(g->curveRecord.count, 0);
  EXPECT_LE(g->curveRecord.count, MAXLISTSIZE);
  EXPECT_EQ(g->curveRecord.count % 2, 0);
}

class HandOver : public Roll {
 protected:
  void SetUp() override {
    Roll::SetUp();
    g->pinView3D = &scene;
    for (int i = 0; i < 10; ++i) {
      scene.pPinInst[i] = new ObjInst();
      scene.pPinInst[i]->Mat.e42 = 0.20505f;
      g->last3DpinSetup[i] = 1;
    }
  }
  // Clearing the pointer keeps g from holding the address of scene once the fixture is gone.
  void TearDown() override { g->pinView3D = nullptr; }
  Bowling3D scene;
};

TEST_F(HandOver, PinsComeBackIntoTheTwoDimensionalModel) {
  bool standing[10];
  for (bool& s : standing) s = true;
  // Pin 1 stands but leans: knocked after all.
  scene.pPinInst[0]->Mat.e21 = 0.09f;
  // Pin 2 lies with its head towards +x: heading 180.
  standing[1] = false;
  scene.pPinInst[1]->Mat.e21 = 1.0f;
  scene.pPinInst[1]->Mat.e23 = 0.0f;
  scene.pPinInst[1]->Mat.e42 = 0.05f;
  // Pin 3 lies with its head along +z: heading 90.
  standing[2] = false;
  scene.pPinInst[2]->Mat.e21 = 0.0f;
  scene.pPinInst[2]->Mat.e23 = 1.0f;
  scene.pPinInst[2]->Mat.e42 = 0.05f;
  // Pin 4 fell into the pit.
  standing[3] = false;
  scene.pPinInst[3]->Mat.e42 = -3.0f;
  // Pin 10 was not racked: it stays down whatever the scene says.
  g->last3DpinSetup[9] = 0;
  g->run3D = 1;

  // The leaning pin 1 counts as down with second speed 5, and the pit pin is placed at z 6800, y
  // 24.
  g->end3D(standing);
  EXPECT_EQ(g->p_standing[0], 0);
  EXPECT_FLOAT_EQ(g->p_spd2[0], 5.0f);
  EXPECT_EQ(g->p_tilt[1], 3);
  EXPECT_EQ(g->p_dspang[1], 128);
  EXPECT_EQ(g->p_dspang[2], 64);
  EXPECT_FLOAT_EQ(g->p_Z[3], 6800.0f);
  EXPECT_FLOAT_EQ(g->p_Y[3], 24.0f);
  EXPECT_EQ(g->p_standing[4], 1);
  EXPECT_EQ(g->p_standing[9], 0);
  EXPECT_FALSE(g->doing3D());
  EXPECT_EQ(g->bwl_state, BWL_BALL_DONE);
  EXPECT_EQ(g->scrollH, 80);
}

TEST_F(HandOver, StandingFlagsAreACopy) {
  leave({1, 2, 3});
  // The flags come back by value, so clearing p_standing afterwards leaves them unchanged.
  const std::array<bool, 10> flags = g->readPinStanding();
  g->p_standing[0] = 0;
  EXPECT_TRUE(flags[0]);
  EXPECT_FALSE(flags[5]);
}

TEST_F(HandOver, GutterSoundOncePerThrow) {
  g->ball3DZ = 0.0f;
  g->gutter = 0;
  ObjInst ball;
  ball.Mat.e42 = 0.0f;
  ball.Mat.e43 = 0.5f;
  g->process3Dsounds(0, &ball);
  EXPECT_EQ(g->gutter, 1);
  // A ball beside the lane before the pins rules out the field-goal movie.
  g->allowFieldGoalMovie = 1;
  ball.Mat.e41 = 0.5f;
  g->process3Dsounds(0, &ball);
  EXPECT_EQ(g->allowFieldGoalMovie, 0);
}

}  // namespace
}  // namespace game_test
