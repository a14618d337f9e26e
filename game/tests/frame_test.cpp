/*
 * Drives single calls of gameLogic, mouseDown, prepareFrame and setMod on a one-bowler classic
 * game that GameFixture starts and this fixture puts in BWL_AIM. Each test sets a few fields, runs
 * one handler and reads the counters or sprites it moved. _frameTimer advances on menu and game
 * frames but not when inactive or paused, frameTimer advances only on game frames, and stateTimer
 * is 0 on the frame the state changes. The last tests check the small arithmetic helpers with
 * worked values.
 */
#include "game/tests/game_fixture.h"

namespace game_test {
namespace {

class FrameHandlers : public GameFixture {
 protected:
  void SetUp() override {
    GameFixture::SetUp();
    startGame(1);
    g->bwl_state = BWL_AIM;
  }
};

// With the screen inactive, none of the three timers advances.
TEST_F(FrameHandlers, InactiveStateRunsNothing) {
  g->_state = SCREEN_INACTIVE;
  g->_frameTimer = 10;
  g->userTimeout = 3;
  g->frameTimer = 5;
  g->gameLogic();
  EXPECT_EQ(g->_frameTimer, 10);
  EXPECT_EQ(g->userTimeout, 3u);
  EXPECT_EQ(g->frameTimer, 5);
}

TEST_F(FrameHandlers, GameFrameRunsTheHandlers) {
  // 65535 plus one wraps to 0.
  g->_frameTimer = 65535;
  g->gameLogic();
  EXPECT_EQ(g->_frameTimer, 0);  // kept to 16 bits
  EXPECT_EQ(g->frameTimer, 1);
  EXPECT_EQ(g->frameInit, 1);
  // One game frame raises frameTimer, frameInit and userTimeout to 1 each.
  EXPECT_EQ(g->userTimeout, 1u);
  g->gameLogic();
  EXPECT_EQ(g->frameTimer, 2);
}

TEST_F(FrameHandlers, PausedGameStandsStill) {
  g->gamePaused = 1;
  g->_frameTimer = 7;
  g->stateTimer = 4;
  // oldState is set equal to _state so a state change cannot explain the stillness; the pause
  // alone holds every timer.
  g->oldState = g->_state;
  g->gameLogic();
  EXPECT_EQ(g->_frameTimer, 7);
  EXPECT_EQ(g->stateTimer, 4);
  EXPECT_EQ(g->userTimeout, 0u);
  EXPECT_EQ(g->frameTimer, 0);
}

TEST_F(FrameHandlers, MenuFrameDrawsOnly) {
  g->_state = SCREEN_TROPHY_ROOM;
  g->gameLogic();
  // A menu screen advances _frameTimer but not the game's frameTimer.
  EXPECT_EQ(g->frameTimer, 0);
  EXPECT_EQ(g->_frameTimer, 1);
  EXPECT_EQ(g->stateTimer, 0);  // the state changed this frame
  g->gameLogic();
  EXPECT_EQ(g->stateTimer, 1);
}

TEST_F(FrameHandlers, QuitStateBecomesAMenuFrameThatStillEntersFrames) {
  // State 11 becomes state 1 on its first frame, with quitting set and sprite 298 shown.
  g->_state = static_cast<ScreenState>(11);
  g->gameLogic();
  EXPECT_EQ(g->_state, 1);
  EXPECT_TRUE(g->quitting);
  EXPECT_TRUE(g->sprite[298].visible);
  g->gameLogic();
  // gameLogic treats 1 as a menu frame; the stage is drawn as a game screen.
  EXPECT_EQ(g->frameTimer, 1);
}

// The game-over timer ignores touches up to 15; from 16 a touch jumps it to 599, and at 599 it
// stays there.
TEST_F(FrameHandlers, TouchDuringGameOverSkipsToTheScoreboard) {
  g->bwl_state = BWL_GAME_OVER;
  g->bwl_stateTimer = 15;
  g->mouseDown();
  EXPECT_EQ(g->bwl_stateTimer, 15);
  g->bwl_stateTimer = 16;
  g->mouseDown();
  EXPECT_EQ(g->bwl_stateTimer, 599);
  g->bwl_stateTimer = 599;
  g->mouseDown();
  EXPECT_EQ(g->bwl_stateTimer, 599);
}

TEST_F(FrameHandlers, TouchDismissesStrikesExplanationAndRearmsThrow) {
  g->showStrikesExplanation = 1;
  g->releaseFlag = 1;
  // A held touch at (200, 120): one mouseDown both clears the explanation and zeroes releaseFlag.
  g->movie.mouseDown = true;
  g->hardDragPoint = CGPoint{200, 120};
  g->mouseDown();
  EXPECT_FALSE(g->showStrikesExplanation);
  EXPECT_EQ(g->releaseFlag, 0);
}

TEST_F(FrameHandlers, DraggingDownDrawsBack) {
  g->movie.mouseDown = true;
  g->hardTouchPoint = CGPoint{200, 100};
  // A drag 41 pixels below the touch point sets drawBack and 40 does not, so the threshold is more
  // than 40.
  g->hardDragPoint = CGPoint{200, 141};
  g->scrollV = 0;
  g->prepareFrame();
  EXPECT_EQ(g->drawBack, 1);

  g->drawBack = 0;
  g->hardDragPoint = CGPoint{200, 140};
  g->prepareFrame();
  EXPECT_EQ(g->drawBack, 0);
}

TEST_F(FrameHandlers, StrikesExplanationChannels) {
  g->gameMode = PLAY_STRIKES_IN_A_ROW;
  g->showStrikesExplanation = 1;
  // The off-stage position 4100 is brought to 100 while the explanation shows; once the flag is
  // cleared, channel 91 is hidden.
  g->sprite[90].locH = 4100;
  g->prepareFrame();
  EXPECT_TRUE(g->sprite[90].visible);
  EXPECT_EQ(g->sprite[90].locH, 100);
  g->showStrikesExplanation = 0;
  g->prepareFrame();
  EXPECT_FALSE(g->sprite[91].visible);
}

TEST_F(FrameHandlers, SteeringTarget) {
  g->handH = 240;
  g->softDragPoint = CGPoint{300, 150};
  // Without tilt the target is the drag's x, 300, and the 60-pixel gap from handH 240 gives a step
  // of 12.
  g->setMod(false);
  EXPECT_FLOAT_EQ(g->trackHval, 300.0f);
  EXPECT_FLOAT_EQ(g->modH, 12.0f);
  g->_accelerometer[0] = 0.25;
  g->accelAtThrow[0] = 0.0f;
  // With tilt, a reading of 0.25 against 0 at the throw moves the target to 360.
  g->setMod(true);
  EXPECT_FLOAT_EQ(g->trackHval, 360.0f);
  g->softDragPoint = CGPoint{241, 150};
  g->setMod(false);
  EXPECT_FLOAT_EQ(g->modH, 1.0f);  // never slower than one unit a frame
}

TEST_F(FrameHandlers, SmallUtilities) {
  // Integer circ wraps into 0..255 and float circ into 0..360: -30 becomes 330 and 725 becomes 5.
  EXPECT_EQ(g->circ(-1), 255);
  EXPECT_EQ(g->circ(256), 0);
  EXPECT_EQ(g->circ(511), 255);
  EXPECT_FLOAT_EQ(g->circ(-30.0f), 330.0f);
  EXPECT_FLOAT_EQ(g->circ(725.0f), 5.0f);
  // addvar clamps the sum to the limit from either side: 8+5 is capped at 10, and 8-5 is raised to
  // 5.
  EXPECT_EQ(g->addvar(8, 5, 10), 10);
  EXPECT_EQ(g->addvar(8, -5, 5), 5);
  // fall moves toward the target by the step without passing it: 3 plus 2 reaches 5, and 5 stays
  // at 5.
  EXPECT_FLOAT_EQ(g->fall(3, 5, 2), 5.0f);
  EXPECT_FLOAT_EQ(g->fall(5, 5, 2), 5.0f);
  // A point on the rectangle's edge counts as inside; half a pixel past it does not.
  EXPECT_TRUE(g->inside(DirRect{0, 0, 10, 10}, CGPoint{10, 10}));
  EXPECT_FALSE(g->inside(DirRect{0, 0, 10, 10}, CGPoint{10.5f, 10}));
  // setHit returns 7 here, nine minus two, and stores its first two arguments in hitter and
  // hittee.
  EXPECT_FLOAT_EQ(g->setHit(3, 4, 9, 2), 7.0f);
  EXPECT_EQ(g->hitter, 3);
  EXPECT_EQ(g->hittee, 4);
}

}  // namespace
}  // namespace game_test
