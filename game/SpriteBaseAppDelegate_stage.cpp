// Small stage utilities shared by the game's handlers.

#include <cmath>
#include <cstdlib>

#include "game/SpriteBaseAppDelegate.h"

RollRecord SpriteBaseAppDelegate::initRoll() { return RollRecord{}; }

void SpriteBaseAppDelegate::initFloatArray(float* array, float value, int count) {
  for (int i = 0; i < count; ++i) array[i] = value;
}

void SpriteBaseAppDelegate::initIntArray(int* array, int value, int count) {
  for (int i = 0; i < count; ++i) array[i] = value;
}

// Points on any of the four edges count as inside.
bool SpriteBaseAppDelegate::inside(const DirRect& rect, CGPoint point) {
  return rect.left <= point.x && point.x <= rect.right && rect.top <= point.y && point.y <= rect.bottom;
}

// One wrap either way, so inputs from -256 to 511 land in 0-255: -10 becomes 246, and 300 becomes
// 44.
int SpriteBaseAppDelegate::circ(int angle) {
  if (angle < 0) angle += 256;
  if (angle >= 256) angle -= 256;
  return angle;
}

float SpriteBaseAppDelegate::circ(float degrees) {
  if (!std::isfinite(degrees)) return 0.0f;
  // fmod keeps the sign of degrees, so -30 becomes 330 and 725 becomes 5; the last check catches a
  // tiny negative that rounds up to 360 when 360 is added.
  degrees = std::fmod(degrees, 360.0f);
  if (degrees < 0) degrees += 360.0f;
  if (degrees >= 360.0f) degrees -= 360.0f;
  return degrees;
}

float SpriteBaseAppDelegate::setHit(int hitterIn, int hitteeIn, float a, float b) {
  hitter = hitterIn;
  hittee = hitteeIn;
  return a - b;
}

// Adds c only while a is in [0, b), so fall(5, 10, 2) is 7 and fall(12, 10, 2) stays 12.
float SpriteBaseAppDelegate::fall(float a, float b, float c) { return (a >= 0 && a < b) ? a + c : a; }

void SpriteBaseAppDelegate::sizespr(int spr, int width, int height) {
  sprite[spr].width = static_cast<uint32_t>(width);
  sprite[spr].height = static_cast<uint32_t>(height);
}

void SpriteBaseAppDelegate::showspr(int spr, int mem, int h, int v) {
  sprite[spr].member = mem;
  sprite[spr].locH = h;
  sprite[spr].locV = v;
  spriteVlist[spr] = v;
}

// The sign of step decides which side the limit bounds: addvar(95, 10, 100) is 100, and addvar(5,
// -10, 0) is 0. A step of 0 takes the lower-bound branch, so a value below limit is raised to it.
int SpriteBaseAppDelegate::addvar(int value, int step, int limit) {
  const int v = value + step;
  if (step >= 1) return v > limit ? limit : v;
  return v < limit ? limit : v;
}

void SpriteBaseAppDelegate::spritesOff() {
  for (int i = 1; i <= 48; ++i) {
    sprite[i].locH = 4000;
    sprite[i].puppet = true;
  }
}

void SpriteBaseAppDelegate::puppetAll() {
  for (int i = 1; i <= 23; ++i)
    if (i != 12) sprite[i].puppet = false;
  for (int i = 24; i <= 47; ++i) sprite[i].puppet = true;
  if (lastSpriteChannel >= 100) {
    const int last = lastSpriteChannel > kDirSpriteCount ? kDirSpriteCount : lastSpriteChannel;
    for (int i = 99; i < last; ++i) sprite[i].puppet = true;
  }
}

void SpriteBaseAppDelegate::unpuppetAll() {
  for (int i = 1; i <= 297; ++i) sprite[i].puppet = false;
}

// Hidden sprites sit 4000 points right of their place; the 1000 threshold means a second show or
// hide leaves the sprite where it is.
void SpriteBaseAppDelegate::spriteShow(int spr) {
  if (spr < 0 || spr >= kDirSpriteCount) return;
  DirSprite& s = sprite[spr];
  if (!s.puppet) s.puppet = true;
  if (s.locH > 1000) s.locH -= 4000;
}

void SpriteBaseAppDelegate::spriteHide(int spr) {
  if (spr < 0 || spr >= kDirSpriteCount) return;
  DirSprite& s = sprite[spr];
  if (!s.puppet) s.puppet = true;
  if (s.locH < 1000) s.locH += 4000;
}
