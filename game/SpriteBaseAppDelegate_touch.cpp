// Touches from the application object: turned into landscape stage points,
// kept as a short history for the throw, and handed to the button handler.

#include "game/SpriteBaseAppDelegate.h"
#include "game/stage_channels.h"
#include "stage/Button.h"

// Orientation 1 maps (100, 50) to (430, 100), and orientation 2 maps it to (50, 220); any other
// value leaves the point as it is.
CGPoint SpriteBaseAppDelegate::translateLocation(float x, float y) const {
  switch (movie.orientation) {
    case 1: return CGPoint{480.0f - y, x};
    case 2: return CGPoint{y, 320.0f - x};
    default: return CGPoint{x, y};
  }
}

CGPoint SpriteBaseAppDelegate::softPoint(CGPoint hard) const {
  return CGPoint{hard.x + static_cast<float>(movie.stageLeft), hard.y - static_cast<float>(movie.stageTop)};
}

// The index is wrapped into 0-7 before use, whatever value it holds; touchFIFOwrapped is set once
// the eighth slot is written and the index comes back to 0.
void SpriteBaseAppDelegate::trackTouch(float x, float y) {
  touchFIFOindex = (touchFIFOindex % 8 + 8) % 8;
  touchList[touchFIFOindex] = CGPoint{x, y};
  touchFIFOindex = (touchFIFOindex + 1) % 8;
  if (touchFIFOindex == 0) touchFIFOwrapped = 1;
}

void SpriteBaseAppDelegate::handleTap(float x, float y) {
  if (quitting || run3D) return;
  userTimeout = 0;
  hardTouchPoint = hardDragPoint = translateLocation(x, y);
  softTouchPoint = softPoint(hardTouchPoint);
  softDragPoint = softPoint(hardDragPoint);
  movie.mouseDown = true;
  interfaceButtons(hardTouchPoint.x, hardTouchPoint.y, softTouchPoint.x, softTouchPoint.y, 0);
  // Cleared after the button handler, so the tap becomes the first entry of a fresh history.
  touchFIFOindex = 0;
  touchFIFOwrapped = 0;
  trackTouch(hardTouchPoint.x, hardTouchPoint.y);
}

void SpriteBaseAppDelegate::handleGrab(float x, float y) {
  if (quitting || run3D) return;
  userTimeout = 0;
  hardDragPoint = translateLocation(x, y);
  softDragPoint = softPoint(hardDragPoint);
  movie.mouseDown = true;
  // Unlike a tap, a drag is recorded before the button handler runs.
  trackTouch(hardDragPoint.x, hardDragPoint.y);
  interfaceButtons(hardDragPoint.x, hardDragPoint.y, softDragPoint.x, softDragPoint.y, 1);
}

void SpriteBaseAppDelegate::handleThrow(float x, float y) {
  if (run3D) {
    // The end of a touch is never a throw here, but the finger is up.
    movie.mouseDown = false;
    return;
  }
  if (quitting) return;
  userTimeout = 0;
  hardReleasePoint = translateLocation(x, y);
  softReleasePoint = softPoint(hardReleasePoint);
  movie.mouseDown = false;
  interfaceButtons(hardReleasePoint.x, hardReleasePoint.y, softReleasePoint.x, softReleasePoint.y, 2);
  // Every button's touch is released after the handler has seen the release.
  for (int b = 0; b < kButtonCount; ++b) Button::releaseTouchNum(buttonTable, b);
}

void SpriteBaseAppDelegate::gameScreenTouch(float hardX, float hardY, CGPoint soft, int type) {
  Button::readButtonNumSpriteArrayTouchpoint(buttonTable, 4, sprite.get(), soft);
  // The menu opens on release, and only if the tap that started the touch had y under 95; the test
  // reads that tap's point, not the release point.
  if (type == 2 && buttonTable[button::kMenu].touched && hardTouchPoint.y < 95) {
    Button::turnOffButtonNum(buttonTable, button::kMenu);
    stopAllSounds();
    clickSound();
    sprite[channel::kMenuButton].visible = false;
    restoreState = _state;
    cameFromGame = 1;
    initInfo();
  }
  // Unless a ball is rolling, a tap in the top strip between x 80 and 245 sets scoreseq to 18,
  // which showScore takes as the start of the sheet's scroll down.
  if (type == 0 && hardY < 95 && hardX > 80 && hardX < 245 && bwl_state != BWL_ROLLING) {
    clickSound();
    scoreseq = 18;
    buttonTable[button::kPauseYes].currentmem = 3;
    buttonTable[button::kPauseNo].currentmem = 5;
  }
  // Below the top strip, only taps and releases reach mouseDown and mouseUp; drags (type 1) are
  // not forwarded here.
  if (hardY >= 95) {
    if (type == 0) mouseDown();
    if (type == 2) mouseUp();
  }
}

void SpriteBaseAppDelegate::handleCancel() {
  movie.mouseDown = false;
  for (int b = 0; b < kButtonCount; ++b) Button::releaseTouchNum(buttonTable, b);
}
