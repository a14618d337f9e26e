#pragma once
// Where things stand on the stage. Shared by the pictures, the frame score and
// the animation lists, so that a picture and the numbers that place it agree.
//
// The stage is portrait, 320 x 480, y downwards. The lane screens live in a
// world 480 wide that the game scrolls by 0..160 (the stage's left edge).

#include <algorithm>
#include <cmath>

namespace layout {

inline constexpr int kStageW = 320;
inline constexpr int kStageH = 480;
inline constexpr int kWorldW = 480;

// The game's flat perspective: the screen row of a deck point at depth z and
// the screen x of lane x on a row (the game's own formulas, in floats here).
inline double rowOfZ(double z) {
  if (z < 6000) return 646340.0 / (z + 1604.0) + 57.0;
  return 143.0 - (z - 5900.0) / 70.0;
}
inline double zOfRow(double y) {  // the inverse, for rows below the deck (y > 142)
  return 646340.0 / (y - 57.0) - 1604.0;
}
inline double laneScale(double row) { return (305.0 * row - 20000.0) / 100000.0; }
inline double screenX(double laneX, double row) { return laneScale(row) * (laneX - 180.0) + 240.0; }
// The ball's drawn size at a screen row (the game sizes its ball sprite so).
inline double ballSize(double row) { return (186.0 * (row - 150.0)) / 1300.0 + 15.0; }

// Lane geometry in lane units (360 = the lane's 40 inches).
inline constexpr double kLaneL = 0, kLaneR = 360;
inline constexpr double kGutter = 84;      // gutter width
inline constexpr double kLanePitch = 570;  // centre to centre of neighbouring lanes
inline constexpr double kReturnX = -104;   // the ball-return rail, between us and the left lane

// Screen rows.
inline constexpr int kVanishY = 66;        // where the lane edges meet
inline constexpr int kMaskingBottom = 86;  // bottom edge of the masking unit over the pin decks
inline constexpr int kPitRow = 134;        // back edge of the deck
inline constexpr int kDeckFront = 142;     // front edge of the deck (z 6000)
inline constexpr int kFoulRow = 460;       // z 0

// Pins: an upright pin is this tall; its pictures are registered at the base.
inline constexpr int kPinW = 14;
inline constexpr int kPinH = 35;
inline constexpr int kPinCanvasW = 80;  // room for a lying pin
inline constexpr int kPinCanvasH = 72;

// The ball pictures: the ball sits on its registration point.
inline constexpr int kBallCanvas = 78;       // black, red, green (ball 72 across)
inline constexpr int kPurpleCanvas = 80;     // purple (ball 74 across)

// The setter and sweeper (the game places them at x 240).
inline constexpr int kSetterW = 112, kSetterH = 40;  // drawn above its registration point
inline constexpr int kSweeperW = 114, kSweeperH = 24;

// Score sheet (world x; screen y when the sheet is down, scroll 280).
inline constexpr int kSheetScroll = 280;
inline constexpr int kGridX = 126;      // left edge of frame 1
inline constexpr int kFrameW = 22;
inline constexpr int kGridW = 232;      // ten frames, the last 34 wide
inline constexpr int kGridH = 25;
inline constexpr int kGridTop0 = 69;    // row k at kGridTop0 + 39 k
inline constexpr int kRowPitch = 39;
inline constexpr int kNameRowY = 62;    // a bowler's name, above the row
inline constexpr int kSheetX = 84, kSheetY = 30, kSheetW = 312, kSheetH = 200;
inline constexpr int kTvX = 240, kTvY = 136, kTvW = 300, kTvH = 200;  // centre when shown
inline constexpr int kTvScreenX = 240, kTvScreenY = 134, kTvScreenW = 256, kTvScreenH = 164;

// Digits of the sheet: glyph codes 0-9 digits, 10 spare, 11 strike, 12 miss
// (hyphen), 13 period, 14-20 split digits 2-8 in a circle.
inline constexpr int kGlyphW = 10, kGlyphH = 11;
inline constexpr int kSplitGlyphW = 11;

// Frame panel: a strip at the right edge, the name on it, the frame number below.
inline constexpr int kPanelY = 40;
inline constexpr int kPanelFrameY = 70;

// The left and right neighbours' pin decks (world), for the side animations.
inline constexpr int kSideDeckW = 104, kSideDeckH = 64;
inline double sideDeckCentreX(int side) { return screenX(side < 0 ? -kLanePitch + 180 : kLanePitch + 180, 138); }
inline constexpr int kSideDeckBase = 138;  // screen row of the neighbours' pins

// Ball-return path: 86 points from the pit to where the rail leaves the world.
inline constexpr int kReturnPoints = 86;
struct ReturnPoint {
  int x, y, w, h;
};
inline ReturnPoint returnPoint(int k) {
  const double z0 = 6450, z1 = 760;
  const double z = z0 + (z1 - z0) * k / (kReturnPoints - 1);
  const double row = rowOfZ(z);
  const double size = std::max(11.0, ballSize(row));
  return ReturnPoint{static_cast<int>(std::lround(screenX(kReturnX, row))), static_cast<int>(std::lround(row)),
                     static_cast<int>(std::lround(size)), static_cast<int>(std::lround(size))};
}

// Pin-indicator lights on the masking unit: pin i (1..10) in the rack's triangle.
struct Point {
  int x, y;
};
inline Point pinLight(int pin) {
  static const int col[10] = {0, -1, 1, -2, 0, 2, -3, -1, 1, 3};
  static const int row[10] = {3, 2, 2, 1, 1, 1, 0, 0, 0, 0};
  return Point{240 + col[pin - 1] * 7, 30 + row[pin - 1] * 9};
}
inline Point pinLightReflection(int pin) {
  Point p = pinLight(pin);
  return Point{p.x, 2 * kDeckFront - p.y};
}
inline constexpr Point kBallLight[2] = {{214, 60}, {266, 60}};
inline constexpr Point kBallLightRefl[2] = {{214, 2 * kDeckFront - 60}, {266, 2 * kDeckFront - 60}};

}  // namespace layout
