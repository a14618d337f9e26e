// The bowler's hands while aiming: following the finger, rising and sinking,
// the draw-back that launches the throw, and the aim record.

#include "game/SpriteBaseAppDelegate.h"
#include "game/stage_channels.h"

namespace {

int clampInt(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }

}  // namespace

int SpriteBaseAppDelegate::trackH(int x) {
  // Moves x one modH step toward trackHval, then clamps it to 16..464. Starting from 200, with a
  // target of 230 and a step of 6, x becomes 206.
  if (static_cast<float>(x) < trackHval) x = static_cast<int>(static_cast<float>(x) + modH);
  if (static_cast<float>(x) > trackHval) x = static_cast<int>(static_cast<float>(x) - modH);
  return clampInt(x, 16, 464);
}

void SpriteBaseAppDelegate::doScrollH() {
  const int h = handH;
  // The scroll follows the hand only inside each side band. With h at 100, scrollH is held at 40
  // or less. Any hand from 220 to 260 recentres the scroll at 80, and the result is clamped to
  // 0..160.
  if (h <= 139) {
    if (scrollH > h - 60) scrollH = h - 60;
  } else if (h <= 219) {
    if (scrollH < h - 140) scrollH = h - 140;
  }
  if (h >= 341) {
    if (scrollH < h - 260) scrollH = h - 260;
  } else if (h >= 261) {
    if (scrollH > h - 180) scrollH = h - 180;
  }
  if (h >= 220 && h <= 260) scrollH = 80;
  scrollH = clampInt(scrollH, 0, 160);
}

bool SpriteBaseAppDelegate::handsMayFollow() {
  // The hands follow only while a finger is down in the lane area, has not been dragged up 20 or
  // more, and is not on the menu button.
  return movie.mouseDown && mouseRange() && hardTouchPoint.y - hardDragPoint.y < 20 && !buttonTable[button::kMenu].touched;
}

void SpriteBaseAppDelegate::justHands() {
  setMod(false);
  if (handsMayFollow()) handH = trackH(handH);
}

void SpriteBaseAppDelegate::handsUp(int v) {
  if (controlMode == CONTROL_REMOTE) aimTimer = 0;
  handV -= 12;
  justHands();
  showHands();
  // After each 12-pixel step, handV snaps to the target once within 11. With a target of 600, a
  // handV of 620 goes to 608 and then snaps to 600, so it never overshoots.
  if (handV <= v + 11) handV = v;
}

void SpriteBaseAppDelegate::handsDown(int v) {
  handV += 12;
  justHands();
  showHands();
  if (handV >= v - 11) handV = v;
}

void SpriteBaseAppDelegate::showHands() {
  // The frame is picked by the distance from the centre in 40-pixel steps, clamped to -3..3. A
  // handH of 360 gives 3. The ball colour then selects a block of colorOffset members.
  int o = (handH - 240) / 40;
  o = clampInt(o, -3, 3);
  DirSprite& s = sprite[handspr];
  s.puppet = true;
  s.member = handpic + colorOffset * ballColor[currentPlayerIndex()] + o;
  s.locH = handH;
  s.locV = handV;
  spriteVlist[handspr] = handV;
}

void SpriteBaseAppDelegate::makeAimRecord() {
  aimRecord.aim = playernum;
  aimRecord.color = ballColor[currentPlayerIndex()];
  aimRecord.h = handH;
}

void SpriteBaseAppDelegate::moveHands() {
  setMod(false);
  if (controlMode == CONTROL_REMOTE) {
    // A remote turn first follows with the ball. Once a roll has been played back, the hand drops
    // 14 per frame and throws once it is past 734.
    if (rollPlayback.count < 1) {
      ballX = static_cast<float>(handH);
    } else if (handV > 734) {
      releaseFlag = 1;
      if (throwBall()) bwl_state = BWL_ROLLING;
    } else {
      handV += 14;
    }
    handH = trackH(handH);
    aimTimer += 1;
    return;
  }
  if (controlMode != CONTROL_RECORD) return;

  doScrollH();
  if (rolling) {
    curveH = static_cast<float>(trackH(static_cast<int>(curveH)));
  } else if (handsMayFollow()) {
    handH = trackH(handH);
  }
  if (drawBack) {
    // After the draw-back, the hand drops 14 per frame to past 734, then waits there until
    // releaseFlag allows the throw.
    if (handV > 734 && releaseFlag) {
      if (throwBall()) bwl_state = BWL_ROLLING;
    } else if (handV <= 734) {
      handV += 14;
    }
  } else {
    ballX = HtoX(handH);
  }
  // The aim is recorded and sent only when handH changes.
  if (handH != oldHandH) {
    makeAimRecord();
    sendMyAim();
    oldHandH = handH;
  }
  aimTimer += 1;
}
