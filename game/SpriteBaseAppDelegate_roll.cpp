// The throw and the 2D roll: the flick measured into speed and heading, the
// launch, the roll down the lane with its curve and gutters, and the hand-over
// to the lane scene near the pins.

#include <algorithm>
#include <cmath>

#include "engine/lane/Bowling3D.h"
#include "engine/math/Vec3f.h"
#include "game/SpriteBaseAppDelegate.h"
#include "platform/input/accelerometer.h"
#include "stage/Director.h"

bool SpriteBaseAppDelegate::computeThrow() {
  // Once the eight-slot touch buffer has wrapped, the write index is the oldest sample; before
  // that, slot 0 is.
  const int oldest = touchFIFOwrapped ? std::clamp(touchFIFOindex, 0, 7) : 0;
  const CGPoint first = touchList[oldest];
  // Speed is half the upward travel. For example, a flick from y 400 to a release at y 260 gives
  // 70, which is capped to 60. A flick of under 40 points up is no throw.
  ballspd = static_cast<int>((hardReleasePoint.y - first.y) * -0.5f + 0.0f);
  if (ballspd < 20) return false;
  if (ballspd >= 61) ballspd = 60;
  // Heading 64 is straight. Each 10 points of drift to the right takes 1 off, so 100 points right
  // gives 54. The result is clamped to 15..113.
  ballangle = (hardReleasePoint.x - first.x) / -10.0f + 64.0f;
  ballangle = std::clamp(ballangle, 15.0f, 113.0f);
  return true;
}

float SpriteBaseAppDelegate::HtoX(int h) {
  // Hand position h maps to lane x, truncated. For example, h 240 gives 224 × 359 / 448 = 179.5,
  // which becomes 179.
  return static_cast<float>(static_cast<int>(static_cast<double>(static_cast<float>(h - 16)) * 359.0 / 448.0));
}

void SpriteBaseAppDelegate::releaseMouse() {
  // A release is ignored while the view is scrolled or once a throw is already under way.
  if (scrollV != 0 || releaseFlag) return;
  if (computeThrow()) {
    drawBack = 1;
    releaseFlag = 1;
    return;
  }
  // A hand drawn back with no valid flick returns to hands-up.
  if (drawBack) bwl_state = BWL_HANDS_UP;
  drawBack = 0;
  releaseFlag = 0;
}

bool SpriteBaseAppDelegate::throwBall() {
  ballZ = -600.0f;
  ball3DZ = -10.0f;
  ballY = 0;
  falling = 0;
  gutter = 0;
  gutterZ = 0;
  rollcnt = 0;
  ballenab = 1;
  firstcoll = secondcoll = 0;
  pinSoundLevel = 0;
  crowdWatches = 1;
  crowdAlreadyStarted = 0;
  allowPinCollisions = 1;
  curveH = static_cast<float>(handH);
  curveBase = handH;

  if (controlMode == CONTROL_RECORD) {
    if (!computeThrow()) {
      bwl_state = BWL_HANDS_UP;
      ballspd = 0;
      drawBack = 0;
      releaseFlag = 0;
      // The touch point is moved far below every screen row, so renderScene's y ≥ 95 test turns
      // the menu button off.
      hardTouchPoint.y = 9999.0f;
      return false;
    }
    ballX = HtoX(handH);
    rolling = 1;
    // The hook counts the change of tilt from the release on. Where keys tilt
    // the device, a key already held counts too: the change is from level.
    if (const auto level = platform::input::Accelerometer::shared().levelTilt()) {
      accelAtThrow[0] = static_cast<float>(level->x);
      accelAtThrow[1] = static_cast<float>(level->y);
      accelAtThrow[2] = static_cast<float>(level->z);
    } else {
      for (int i = 0; i < 3; ++i) accelAtThrow[i] = static_cast<float>(_accelerometer[i]);
    }
  } else if (controlMode == CONTROL_REMOTE) {
    // A remote roll replays the recorded launch instead of measuring a flick.
    ballX = static_cast<float>(rollPlayback.throwX);
    ballspd = rollPlayback.throwSpeed;
    ballangle = static_cast<float>(rollPlayback.throwAngle);
    curveBase = rollPlayback.curveBase;
  }

  justThrewBall = 1;
  for (int i = 0; i < 3; ++i) stopSound(rollsnd + i);
  stopSound(guttersnd);
  playSound(throwsnd, 1.0f);

  const int p = currentPlayerIndex();
  // For example, frame 3, player 2, ball 1 records roll 321.
  rollRecord.roll = gameFrame * 100 + playernum * 10 + ballcnt;
  rollRecord.color = ballColor[p];
  rollRecord.weight = ballWeight[p];
  rollRecord.throwX = static_cast<int>(ballX);
  rollRecord.throwSpeed = ballspd;
  rollRecord.throwAngle = static_cast<int>(ballangle);
  rollRecord.curveBase = curveBase;
  ballState[p] = 69;
  return true;
}

int SpriteBaseAppDelegate::headingIndex() const {
  // The tables have 256 entries: keep the heading inside them whatever a save held.
  return std::clamp(static_cast<int>(ballangle + 0.5f), 0, 255);
}

void SpriteBaseAppDelegate::rollBall() {
  // The scroll eases to 80 by 2 per frame: 75, 77, 79, then 80, and 84, 82, 80.
  if (scrollH < 79) scrollH += 2;
  if (scrollH >= 82) scrollH -= 2;
  if (scrollH >= 79 && scrollH <= 81) scrollH = 80;
  rollcnt -= 1;
  // rollcnt cycles 11 down to 0.
  if (rollcnt < 0) rollcnt = 11;

  if (ballZ >= 5880.0f) {
    // This equals ballangle × π / 128, so the 256 headings span a full circle and 64 points
    // straight down the lane.
    const double a = (static_cast<double>(ballangle) * 90.0) * 3.14159 / 11520.0;
    // For example, speed 60 gives 10. A ball in the gutter also starts sinking.
    const float s = static_cast<float>(ballspd) / 6.0f;
    Vec3f velocity(0.0f - s * static_cast<float>(std::cos(a)), gutter ? -0.1f : 0.0f,
                   s * static_cast<float>(std::sin(a)));
    // Lane x 180 is the centre. For example, ballX 360 gives 20 × −0.0254 = −0.508. The ball then
    // steps back a quarter of its velocity.
    Vec3f position(((ballX - 180.0f) * 40.0f / 360.0f) * -0.0254f + 0.0f, 0.0f, -1.0f);
    position.X += velocity.X * -0.25f;
    position.Z += velocity.Z * -0.25f;
    if (pinView3D) pinView3D->ThrowBall(&position, &velocity, nullptr);
    start3D();
    saveX = ballX;
    saveZ = ballZ;
    saveSpd = static_cast<float>(ballspd);
    saveAng = ballangle;
    ballBehindPins();
    return;
  }

  oldBallZ = ballZ;
  if (ballangle < 0) ballangle = 0;
  // Each step is truncated before scaling, so a small heading component adds nothing.
  ballZ += static_cast<float>(4 * static_cast<int>(static_cast<float>(ballspd) * sinTbl[headingIndex()]));
  dorollsnd();
  if (controlMode == CONTROL_REMOTE && !gutter && rollPlayback.firstPinZ > 0 && ballZ >= rollPlayback.firstPinZ) {
    ballX = rollPlayback.firstPinX;
    ballZ = rollPlayback.firstPinZ;
    ballangle = rollPlayback.firstPinAng;
    ballspd = static_cast<int>(rollPlayback.firstPinSpd);
    // A negative firstPinZ stops this snap from running again on later frames.
    rollPlayback.firstPinZ = -1.0f;
  }
  ballX += static_cast<float>(static_cast<int>(static_cast<float>(ballspd) * cosTbl[headingIndex()]));

  if (controlMode != CONTROL_REMOTE) {
    // In local play, leaving x 0..359 puts the ball in the gutter.
    if (ballX < 0 || ballX >= 360) fallInGutter();
  } else {
    gutterZ = rollPlayback.gutter;
    if (gutterZ > 0 && !gutter && ballZ >= gutterZ) {
      ballZ = gutterZ;
      fallInGutter();
      if (ballY < 1.0f) ballY = 1.0f;
    }
  }

  if (falling) {
    const float floor = gutter ? 15.0f : 24.0f;
    // A falling ball drops 2 per frame, to 15 in the gutter or 24 otherwise.
    ballY = std::min(ballY + 2.0f, floor);
  }
}

void SpriteBaseAppDelegate::allowCurve() {
  setMod(true);
  if (ballZ < 3500) {
    if (controlMode == CONTROL_RECORD) {
      curveH = static_cast<float>(trackH(static_cast<int>(curveH)));
      // A point is recorded whenever Z crosses a multiple of 400. For example, 790 to 830 takes
      // the modulus from 390 to 30.
      const int now = static_cast<int>(ballZ) % 400;
      const int before = static_cast<int>(oldBallZ) % 400;
      // The list holds 50 items: a roll appends about 20.
      if (now < before && curveRecord.count <= MAXLISTSIZE - 2) {
        Director::add(&curveRecord, ballZ);
        Director::add(&curveRecord, curveH);
      }
    } else if (controlMode == CONTROL_REMOTE) {
      curveRecord = Director::blankList();
      for (int i = 0; i < 18; ++i) Director::add(&curveRecord, static_cast<float>(rollPlayback.curveRecord[i]));
      curveH = 0;
      // Pairs (Z, curve) from val[1]: the curve of the last pair at or before ballZ applies.
      for (int k = 1; k + 1 <= curveRecord.count; k += 2) {
        if (curveRecord.val[k] <= ballZ)
          curveH = curveRecord.val[k + 1];
        else
          break;
      }
    }
  }
  if (ballZ > 2000) {
    // Past Z 2000, a heading between 48 and 80 turns by −1.5 per unit of tilt change since the
    // throw.
    if (ballangle > 48 && ballangle < 80)
      ballangle += static_cast<float>((_accelerometer[0] - static_cast<double>(accelAtThrow[0])) * -1.5);
    if (gutter) ballangle = 64.0f;
  }
}

void SpriteBaseAppDelegate::fallInGutter() {
  // An x of exactly 0 is left in place.
  if (ballX < 0)
    ballX = -36.0f;
  else if (ballX > 0)
    ballX = 380.0f;
  if (ballY < 1.0f) ballY = 1.0f;
  falling = 1;
  ballangle = 64.0f;
  // The gutter sound plays only on the first fall of a roll.
  if (!gutter) playSound(guttersnd, 1.0f);
  gutter = 1;
  if (gutterZ == 0) gutterZ = ballZ;
  ballState[currentPlayerIndex()] = 64;
}

void SpriteBaseAppDelegate::dorollsnd() {
  if (!justThrewBall) return;
  // A new roll sound waits while any of the three plays. Clearing justThrewBall limits it to one
  // per throw.
  for (int i = 0; i < 3; ++i)
    if (soundIsPlaying(rollsnd + i)) return;
  playSound(rollsnd + random(3) - 1, 1.0f);
  justThrewBall = 0;
}
