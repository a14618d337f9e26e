// A swipe on the lane as the player makes it: touches through the routing, the
// frame handlers and the state machine each frame, the draw-back, the 2D roll,
// the lane scene's share of the roll and back to the ball-done state.

#include <optional>

#include "game/tests/game_fixture.h"
#include "platform/input/accelerometer.h"

namespace game_test {
namespace {

class Swipe : public LaneSceneFixture {
 protected:
  void SetUp() override {
    LaneSceneFixture::SetUp();
    g->movie.orientation = 0;  // view points are stage points
  }

  // One frame of the game screen without drawing, or of the 3D step while the
  // lane scene has the ball (as the application object runs them).
  void frame() {
    ++frames;
    if (g->doing3D()) {
      if (!racked) {
        const std::array<bool, 10> flags = g->readPinStanding();
        std::copy(flags.begin(), flags.end(), standing);
        racked = true;
        return;
      }
      g->process3Dsounds(scene.GetPinHeight(), scene.GetBallInst());
      scene.UpdateScene(1.0 / 30.0);
      if (!scene.GetPinsStanding(standing)) return;
      scene.ResetWorld();
      g->end3D(standing);
      racked = false;
      return;
    }
    g->prepareFrame();
    g->exitFrame();
    g->enterFrame();
    if (g->bwl_state == BWL_HANDS_UP) g->ballState[g->playernum - 1] = 9;
  }
  bool runUntil(int state, int limit = 900) {
    for (int i = 0; i < limit && g->bwl_state != state; ++i) frame();
    return g->bwl_state == state;
  }
  // Runs frames until `done` holds; false after `limit` frames.
  template <class F>
  bool runWhile(F notDone, int limit = 900) {
    for (int i = 0; i < limit && notDone(); ++i) frame();
    return !notDone();
  }

  // A flick straight up the stage from (x, 300): 200 units up gives speed 60,
  // no sideways travel gives heading 64.
  void swipe(float x = 240) {
    g->handleTap(x, 300);
    frame();
    g->handleGrab(x, 260);
    frame();
    g->handleGrab(x, 180);
    g->handleThrow(x, 100);
  }

  bool standing[10] = {};
  bool racked = false;
  int frames = 0;
};

TEST_F(Swipe, OneRollFromTheFlickToTheKnockedRack) {
  ASSERT_TRUE(runUntil(BWL_AIM));
  g->handleTap(240, 300);
  for (int i = 0; i < 20; ++i) frame();
  EXPECT_EQ(g->handV, 480) << "the finger in the throwing area raises the hands";
  g->handleGrab(240, 260);
  frame();
  g->handleGrab(240, 180);
  g->handleThrow(240, 100);
  EXPECT_EQ(g->ballspd, 60);
  EXPECT_FLOAT_EQ(g->ballangle, 64.0f);
  EXPECT_EQ(g->drawBack, 1);
  EXPECT_EQ(g->releaseFlag, 1);
  EXPECT_FALSE(g->movie.mouseDown);

  // The draw-back: 14 units a frame from 480 to beyond 734, then the throw.
  int drawBackFrames = 0;
  ASSERT_TRUE(runWhile([&] { return g->bwl_state == BWL_AIM && ++drawBackFrames; }));
  EXPECT_EQ(g->bwl_state, BWL_ROLLING);
  EXPECT_EQ(drawBackFrames, 20) << "19 steps to 746 and the frame that throws";
  EXPECT_EQ(g->handV, 746);
  EXPECT_FLOAT_EQ(g->ballX, g->HtoX(240));

  // The 2D roll: 240 units a frame from -600, handed over past 5880.
  int rollFrames = 0;
  ASSERT_TRUE(runWhile([&] { return !g->doing3D() && ++rollFrames; }));
  EXPECT_EQ(rollFrames, 28) << "27 advances and the hand-over frame";
  EXPECT_FLOAT_EQ(g->saveZ, -600.0f + 27 * 240.0f);
  EXPECT_EQ(g->bwl_state, BWL_ROLLING);

  // The 3D phase: the state machine waits; touches are ignored.
  ASSERT_TRUE(g->doing3D());
  frame();
  const unsigned timeout = g->userTimeout;
  const CGPoint touched = g->hardTouchPoint;
  g->handleTap(100, 200);
  g->handleGrab(120, 150);
  EXPECT_FALSE(g->movie.mouseDown);
  EXPECT_EQ(g->userTimeout, timeout);
  EXPECT_FLOAT_EQ(g->hardTouchPoint.x, touched.x);
  EXPECT_FLOAT_EQ(g->hardTouchPoint.y, touched.y);
  ASSERT_TRUE(runWhile([&] { return g->doing3D(); }, 2000));

  EXPECT_EQ(g->bwl_state, BWL_BALL_DONE);
  int down = 0;
  for (char p : g->p_standing) down += p == 0;
  EXPECT_GE(down, 7) << "a straight ball at full speed through the pocket";
  EXPECT_EQ(g->ballspd, 0);
  EXPECT_FLOAT_EQ(g->ballZ, 6800.0f);

  // And the deck cycle takes over: the first ball is counted after the setter.
  ASSERT_TRUE(runUntil(BWL_SETTER_UP));
  ASSERT_GE(g->score1.count, 1);
  EXPECT_EQ(static_cast<int>(g->score1.val[1]) % 100, down);
}

TEST_F(Swipe, FingerIsUpAfterTheRollWhateverHappenedToTheTouch) {
  struct Case {
    const char* name;
    void (*during3D)(SpriteBaseAppDelegate&);
  };
  const Case cases[] = {
      {"held through the phase", [](SpriteBaseAppDelegate&) {}},
      {"ended during the phase", [](SpriteBaseAppDelegate& g) { g.handleThrow(240, 100); }},
      {"cancelled during the phase", [](SpriteBaseAppDelegate& g) { g.handleCancel(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    ASSERT_TRUE(runUntil(BWL_AIM));
    swipe();
    ASSERT_TRUE(runWhile([&] { return !g->doing3D(); }));
    // A finger comes down on the screen as the ball reaches the pins (the
    // application object drops the begin, the game flow must not see it).
    g->movie.mouseDown = true;
    frame();
    c.during3D(*g);
    ASSERT_TRUE(runWhile([&] { return g->doing3D(); }, 2000));
    EXPECT_FALSE(g->movie.mouseDown);
    EXPECT_EQ(g->testMouse(), 0);
  }
}

TEST_F(Swipe, CancelledTouchIsNoThrowAndLowersTheHands) {
  ASSERT_TRUE(runUntil(BWL_AIM));
  g->handleTap(240, 300);
  for (int i = 0; i < 20; ++i) frame();
  ASSERT_EQ(g->handV, 480);
  g->handleGrab(240, 260);
  g->handleCancel();
  EXPECT_FALSE(g->movie.mouseDown);
  for (int i = 0; i < 12; ++i) frame();
  EXPECT_EQ(g->bwl_state, BWL_AIM);
  EXPECT_EQ(g->releaseFlag, 0);
  EXPECT_EQ(g->drawBack, 0);
  EXPECT_EQ(g->handV, 576) << "no finger down: the hands sink";
}

TEST_F(Swipe, TiltCurvesTheBallAfterTwoThousand) {
  // The same flick, once level and once tilted by 0.2 g after the throw: the
  // heading changes by 1.5 units per unit of difference and frame past z 2000.
  auto rollWithTilt = [&](float tilt, float* headingAtHandOver) {
    TearDown();
    SetUp();
    const float level[3] = {0, 0, -1};
    for (int i = 0; i < 60; ++i) g->UpdateAccel(1, level);
    ASSERT_TRUE(runUntil(BWL_AIM));
    swipe();
    ASSERT_TRUE(runUntil(BWL_ROLLING));
    const float tilted[3] = {tilt, 0, -1};
    while (g->ballZ <= 2000 && !g->doing3D()) {
      EXPECT_FLOAT_EQ(g->ballangle, 64.0f) << "no curve before z 2000 at z " << g->ballZ;
      g->UpdateAccel(1, tilted);
      frame();
    }
    for (int i = 0; i < 100 && !g->doing3D(); ++i) {
      g->UpdateAccel(1, tilted);
      frame();
    }
    ASSERT_TRUE(g->doing3D());
    *headingAtHandOver = g->saveAng;
  };
  float level = 0, right = 0, left = 0;
  rollWithTilt(0.0f, &level);
  const float levelX = g->saveX;
  rollWithTilt(0.2f, &right);
  const float rightX = g->saveX;
  rollWithTilt(-0.2f, &left);
  const float leftX = g->saveX;

  EXPECT_FLOAT_EQ(level, 64.0f);
  EXPECT_LT(right, 64.0f) << "tilting to +x lowers the heading";
  EXPECT_GT(left, 64.0f);
  EXPECT_GT(rightX, levelX) << "a heading below 64 drifts towards +x";
  EXPECT_LT(leftX, levelX);
  // The curve acts only inside the window 48..80.
  EXPECT_GT(right, 48.0f - 0.2f * 1.5f - 0.01f);
  EXPECT_LT(left, 80.0f + 0.2f * 1.5f + 0.01f);
}

// With keys for tilt, a key held from before the flick hooks the ball from the
// release on; a phone already tilted at the release does not (its hook is the
// change of tilt since then).
TEST_F(Swipe, ATiltKeyHeldThroughTheReleaseHooksTheBall) {
  auto rollHeld = [&](bool keysTilt, float* headingAtHandOver) {
    TearDown();
    SetUp();
    platform::input::Accelerometer::shared().setLevelTilt(
        keysTilt ? std::optional<platform::input::Acceleration>(platform::input::Acceleration{}) : std::nullopt);
    const float held[3] = {0.5f, 0, -0.866f};
    for (int i = 0; i < 300; ++i) g->UpdateAccel(1, held);  // held long since
    ASSERT_TRUE(runUntil(BWL_AIM));
    swipe();
    ASSERT_TRUE(runUntil(BWL_ROLLING));
    for (int i = 0; i < 200 && !g->doing3D(); ++i) {
      g->UpdateAccel(1, held);
      frame();
    }
    ASSERT_TRUE(g->doing3D());
    *headingAtHandOver = g->saveAng;
  };
  struct LevelBack {
    ~LevelBack() { platform::input::Accelerometer::shared().setLevelTilt(std::nullopt); }
  } levelBack;
  float keys = 0, phone = 0;
  rollHeld(true, &keys);
  rollHeld(false, &phone);
  EXPECT_LT(keys, 64.0f - 1.0f) << "the held key hooks towards +x";
  EXPECT_FLOAT_EQ(phone, 64.0f);
}

}  // namespace
}  // namespace game_test
