// A whole ball through the real lane scene: racked, thrown from the 2D roll,
// simulated, mapped back and scored.

#include "game/tests/game_fixture.h"

namespace game_test {
namespace {

class LaneRoll : public LaneSceneFixture {
 protected:

  bool runUntil(int state, int limit = 600) {
    for (int i = 0; i < limit && g->bwl_state != state; ++i) {
      g->frameTimer += 1;
      g->BowlingGameLogic();
      // The ball comes back on the ball return while the deck is cycled.
      if (g->bwl_state == BWL_HANDS_UP) g->ballState[g->playernum - 1] = 9;
    }
    return g->bwl_state == state;
  }

  // A straight flick from the hands at `handH`, then the roll to the end.
  void bowlFrom(int handH, int speed) {
    ASSERT_TRUE(runUntil(BWL_AIM));
    g->handH = handH;
    g->touchFIFOwrapped = 0;
    g->touchList[0] = CGPoint{240, static_cast<float>(200 + 2 * speed)};
    g->hardReleasePoint = CGPoint{240, 200};
    ASSERT_TRUE(g->throwBall());
    g->bwl_state = BWL_ROLLING;
    for (int i = 0; i < 200 && !g->doing3D(); ++i) {
      g->rollBall();
      g->allowCurve();
    }
    ASSERT_TRUE(g->doing3D());
    // The application object's share: step the scene until the roll is over.
    bool flags[10];
    const std::array<bool, 10> racked = g->readPinStanding();
    std::copy(racked.begin(), racked.end(), flags);
    for (int frame = 0; frame < 2000; ++frame) {
      g->process3Dsounds(scene.GetPinHeight(), scene.GetBallInst());
      scene.UpdateScene(1.0 / 30.0);
      if (scene.GetPinsStanding(flags)) break;
    }
    scene.ResetWorld();
    g->end3D(flags);
    ASSERT_EQ(g->bwl_state, BWL_BALL_DONE);
  }

};

TEST_F(LaneRoll, CentreBallIsScoredFromTheScene) {
  bowlFrom(240, 60);
  ASSERT_TRUE(runUntil(BWL_AIM));
  ASSERT_EQ(g->score1.count, 1);
  const int knocked = static_cast<int>(g->score1.val[1]) % 100;
  EXPECT_GE(knocked, 5);  // a fast ball through the head pin
  if (knocked < 10) {
    EXPECT_EQ(g->leftstanding, 10 - knocked);
  }
}

TEST_F(LaneRoll, GutterBallKnocksNothing) {
  bowlFrom(16, 40);
  EXPECT_EQ(g->gutter, 1);
  ASSERT_TRUE(runUntil(BWL_AIM));
  ASSERT_EQ(g->score1.count, 1);
  EXPECT_EQ(static_cast<int>(g->score1.val[1]), 0);
  EXPECT_EQ(g->leftstanding, 10);
}

}  // namespace
}  // namespace game_test
