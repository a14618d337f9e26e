/*
 * Sets up and updates entries of a caller-owned ButtonRec table, each picked by its number. A
 * button's currentmem is the member its sprite channel shows. Init and turnOff/turnOn take it from
 * offmem or onmem. The touch read switches it to touchmem while a touch lands in the button's
 * area. showButtonNumSpriteArray then copies it onto the channel.
 */
#include "stage/Button.h"

void Button::initButtonNumOffOnTouchedDisabled(ButtonRec* buttons, int num, int off, int on, int touched,
                                               int disabled) {
  ButtonRec& b = buttons[num];
  b.offmem = off;
  b.onmem = on;
  b.touchmem = touched;
  b.disablemem = disabled;
  b.currentmem = off;
  b.state = false;
  b.touched = false;
  b.enable = true;
  b.sprite = 0;
  // A left edge of 9999 makes the hit test use the sprite's own box; defaultRectNum puts this mark
  // back.
  b.touchRect = {9999, 0, 0, 0};
  b.link.clear();
}

void Button::releaseTouchNum(ButtonRec* buttons, int num) { buttons[num].touched = false; }
void Button::enableButtonNum(ButtonRec* buttons, int num) { buttons[num].enable = true; }
void Button::disableButtonNum(ButtonRec* buttons, int num) { buttons[num].enable = false; }
void Button::defaultRectNum(ButtonRec* buttons, int num) { buttons[num].touchRect.left = 9999; }

void Button::turnOffButtonNum(ButtonRec* buttons, int num) {
  buttons[num].state = false;
  buttons[num].currentmem = buttons[num].offmem;
}

void Button::turnOnButtonNum(ButtonRec* buttons, int num) {
  buttons[num].state = true;
  buttons[num].currentmem = buttons[num].onmem;
}

void Button::showButtonNumSpriteArray(ButtonRec* buttons, int num, DirSprite* sprites) {
  const ButtonRec& b = buttons[num];
  // A sprite index outside the channel table shows nothing.
  if (b.sprite < 0 || b.sprite >= kDirSpriteCount) return;
  sprites[b.sprite].visible = true;
  sprites[b.sprite].member = b.currentmem;
}

bool Button::readButtonNumSpriteArrayTouchpoint(ButtonRec* buttons, int num, DirSprite* sprites,
                                                stage::Point touch) {
  ButtonRec& b = buttons[num];
  if (b.sprite < 0 || b.sprite >= kDirSpriteCount) return false;
  const DirSprite& s = sprites[b.sprite];
  // A disabled button, or one whose channel is hidden, falls back to its off member and reports no
  // touch.
  if (!b.enable || !s.visible) {
    b.currentmem = b.offmem;
    return false;
  }
  DirRect area;
  if (b.touchRect.left == 9999) {
    area = {s.left, s.top, s.right, s.bottom};
  } else {
    // A custom rectangle is relative to the sprite's location: touchRect {-10,-10,10,10} on a
    // sprite at locH 100, locV 50 tests x 90..110 and y 40..60.
    const float h = static_cast<float>(s.locH), v = static_cast<float>(s.locV);
    area = {b.touchRect.left + h, b.touchRect.top + v, b.touchRect.right + h, b.touchRect.bottom + v};
  }
  // Reset before testing, so a touch that has left the area drops back to the on or off look.
  b.currentmem = b.state ? b.onmem : b.offmem;
  b.touched = false;
  if (area.left <= touch.x && touch.x < area.right && area.top <= touch.y && touch.y < area.bottom) {
    b.touched = true;
    b.currentmem = b.touchmem;
  }
  return b.touched;
}
