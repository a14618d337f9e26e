// One frame of the game flow: counters, the menu/game split, and the three
// frame handlers of the lane stage; the touch hooks of the lane.

#include <cmath>

#include "game/SpriteBaseAppDelegate.h"

namespace {

// Menu screens draw only; every other non-zero state is a game screen.
bool isMenuFrame(int state) {
  return (state >= 1 && state <= 5) || state == 9 || state == 10 || state == 11 || state == 14 || state == 15;
}

}  // namespace

void SpriteBaseAppDelegate::gameLogic() {
  PAVolume = static_cast<int>(_soundVolume);
  if (_state == SCREEN_INACTIVE) return;

  if (!gamePaused) {
    // The frame timer wraps from 65535 back to 0.
    _frameTimer = (_frameTimer + 1) & 0xFFFF;
    userTimeout += 1;
    stateTimer += 1;
  }
  // This check runs after the increment, so a screen's first frame sees stateTimer at 0.
  if (_state != oldState) {
    oldState = _state;
    stateTimer = 0;
  }

  // Menu screens skip the music checks, prepareFrame and exitFrame, and are only rendered.
  if (isMenuFrame(_state)) {
    renderScene();
    return;
  }

  if (!gamePaused) {
    // After more than 600 unpaused frames, userTimeout fades the music out. While userTimeout is
    // below 2, music quieter than 0.8 is restarted at 0.8, except at game over.
    if (userTimeout > 600) fadeOutMusic();
    if (bwl_state != BWL_GAME_OVER && userTimeout < 2 && songVol < 0.8f) {
      stopMusic();
      playMusic(0.8f);
    }
    prepareFrame();
    exitFrame();
  }
  renderScene();
}

void SpriteBaseAppDelegate::prepareFrame() {
  if (bwl_state == BWL_UNUSED_14 || bwl_state == BWL_UNUSED_20 || gamePaused) return;

  if (gameMode == PLAY_STRIKES_IN_A_ROW) {
    for (int c : {90, 91, 92}) {
      if (showStrikesExplanation) {
        sprite[c].visible = true;
        // A channel parked past 2000 is moved 4000 to the left, so 2240 becomes -1760.
        if (sprite[c].locH > 2000) sprite[c].locH -= 4000;
      } else {
        sprite[c].visible = false;
      }
    }
  }

  if (testMouse()) {
    // A drag more than 40 pixels below the touch point starts the draw-back, but only when there
    // is no vertical scroll.
    if (hardDragPoint.y - hardTouchPoint.y > 40 && scrollV == 0) drawBack = 1;
  }
  if (bwl_state == BWL_AIM && releaseFlag == 0) {
    // While aiming and before release, a finger dragged more than 64 pixels upward and then above
    // y 95 starts the draw-back and releases the touch.
    if (hardTouchPoint.y - hardDragPoint.y > 64 && !mouseRange()) {
      drawBack = 1;
      releaseMouse();
    }
  }

  doScroll();
  showFade();
  showFrameNumber();
  randomPA();
  doLeftAnimation();
  doRightAnimation();
  showBallReturn();
  crowdReaction();
  showNeon();
}

void SpriteBaseAppDelegate::enterFrame() {
  if (bwl_state == BWL_UNUSED_14 || bwl_state == BWL_UNUSED_20 || bwl_state == BWL_UNUSED_21) return;
  doAmbience();
  if (gamePaused) return;
  revealMenuButton();
  animateBall();
  showScore();
  frameTimer += 1;
  BowlingGameLogic();
  frameInit = 1;
}

void SpriteBaseAppDelegate::exitFrame() { sortObjects(); }

void SpriteBaseAppDelegate::mouseDown() {
  if (bwl_state == BWL_UNUSED_14) return;
  showStrikesExplanation = 0;
  if (bwl_state == BWL_AIM && testMouse()) releaseFlag = 0;
  // A touch between 16 and 598 on the game-over timer jumps it to 599, which ends the wait early.
  if (bwl_state == BWL_GAME_OVER && bwl_stateTimer >= 16 && bwl_stateTimer <= 598) bwl_stateTimer = 599;
}

void SpriteBaseAppDelegate::mouseUp() {
  if (bwl_state == BWL_UNUSED_14) return;
  releaseMouse();
}

int SpriteBaseAppDelegate::testMouse() { return (movie.mouseDown && mouseRange()) ? 1 : 0; }

// Only touches at y 95 or lower on the stage count as lane touches.
bool SpriteBaseAppDelegate::mouseRange() { return hardDragPoint.y >= 95.0f; }

void SpriteBaseAppDelegate::setMod(bool steerByAccelerometer) {
  // With the accelerometer, the change in x tilt since the throw is scaled by 480 around the
  // centre 240. A change of 0.1 gives 288.
  if (steerByAccelerometer)
    trackHval = static_cast<float>((_accelerometer[0] - accelAtThrow[0]) * 480.0 + 240.0);
  else
    trackHval = softDragPoint.x;
  // A remote turn aims at the recorded h until a roll has been played back. After that the hand
  // holds its place.
  if (controlMode == CONTROL_REMOTE) trackHval = rollPlayback.count == 0 ? static_cast<float>(aimRecord.h)
                                                                         : static_cast<float>(handH);
  // The step is a fifth of the distance, never under 1. With a target of 300 and handH 240, the
  // step is 12.
  modH = std::fabs(trackHval - static_cast<float>(handH)) / 5.0f;
  if (modH < 1.0f) modH = 1.0f;
}
