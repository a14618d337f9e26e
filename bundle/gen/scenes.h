#pragma once
// The scenery animations as geometry: where each picture of the neighbouring
// lanes and of the TV movies stands and how big its canvas is. The pictures are
// drawn to these sizes and the animation lists place them by the same numbers.

#include <algorithm>
#include <cmath>
#include <string>

#include "bundle/gen/layout.h"

namespace scenes {

using layout::kLanePitch;

// side: -1 the left neighbour, +1 the right one.
inline double neighbourLaneX(int side) { return side * kLanePitch + 180; }
inline double neighbourGutterX(int side) { return side < 0 ? -kLanePitch + 360 + 42 : kLanePitch - 42; }
inline double neighbourReturnX() { return layout::kLaneR + layout::kGutter + 21; }

// The neighbour's pin deck picture: its canvas and its top-left on the stage.
inline constexpr int kDeckW = layout::kSideDeckW, kDeckH = layout::kSideDeckH;
inline constexpr int kDeckBaseInCanvas = 44;  // canvas row of the head pin's base
inline double deckLeft(int side) { return layout::sideDeckCentreX(side) - kDeckW / 2.0; }
inline double deckTop() { return layout::kSideDeckBase - kDeckBaseInCanvas; }

// A rolling ball picture: square canvas, the ball centred in it.
struct BallSpot {
  double x, y;  // centre of the ball on the stage
  int canvas;   // canvas size
  double r;     // ball radius
};
inline BallSpot ballAt(double laneX, double z) {
  const double row = layout::rowOfZ(z);
  const double d = std::max(9.0, layout::ballSize(row));
  const double r = d / 2;
  return BallSpot{layout::screenX(laneX, row), row - r, static_cast<int>(std::ceil(d)) + 2, r};
}
// Frame j of n of a ball rolling from z0 to z1 along lane x.
inline BallSpot rollFrame(double laneX, double z0, double z1, int j, int n) {
  return ballAt(laneX, z0 + (z1 - z0) * j / std::max(1, n - 1));
}
inline constexpr double kRollZ0 = 2600, kRollZ1 = 6200;     // down the neighbour's lane
inline constexpr double kGutterZ0 = 2600, kGutterZ1 = 6500;  // along its gutter
inline constexpr double kReturnZ0 = 6400, kReturnZ1 = 900;   // the right neighbour's return, coming back

// The neighbour's setter and sweep bar (the same machinery as ours, at their deck).
using layout::kSetterH;
using layout::kSetterW;
inline constexpr int kSweepW = layout::kSweeperW, kSweepH = layout::kSweeperH;
inline int sweepWidth(int k) { return kSweepW - 2 * k; }  // LeftSweep100 + k, k = 0..6

// The neighbours' light strips, at the stage's outer edges beyond their lanes
// (a 372-point column anywhere nearer stands over our own lane and gutter,
// flashing at the screen's edge), and the "six down" sign.
inline constexpr int kStripW = 22, kStripH = 372;
inline double stripCentreX(int side) { return side < 0 ? kStripW / 2.0 : 480 - kStripW / 2.0; }
inline constexpr double kStripCentreY = 290;
inline constexpr int kSignSize = 44;
inline double signCentreX(int side) { return layout::sideDeckCentreX(side); }
// Over the neighbour's lane number, which it stands in for while it blinks
// (half over it, the number's top showed between the sign and the masking).
inline constexpr double kSignCentreY = 62;

// TV movies: full pictures fill the TV's screen; the rest are figures on it.
inline constexpr int kCardW = layout::kTvScreenW - 8, kCardH = layout::kTvScreenH - 8;
inline constexpr double kCardX = layout::kTvScreenX, kCardY = layout::kTvScreenY;

struct Size {
  int w, h;
};
// The canvas size of a TV-movie picture, by name.
inline Size movieSize(const std::string& name) {
  auto starts = [&](const char* p) { return name.rfind(p, 0) == 0; };
  if (starts("Tav_Turkey_shadow")) return {80, 22};
  if (starts("Tav_Turkey_")) return {96, 96};
  if (starts("Tav_6_pack_frame_")) return {132, 92};
  if (starts("Tav_6_pack_text")) return {220, 50};
  if (starts("Tav_beer_frame_") || starts("Star_Beer_")) return {70, 96};
  if (starts("Tav_300_frame_")) return {200, 96};
  if (starts("Tav_curtain")) return {kCardW / 2 + 4, kCardH};
  if (starts("Tav_high_game_screen") || starts("Tav_high_average_screen") || starts("Tav_high_series_screen") ||
      starts("Star_high_game") || starts("Star_high_average") || starts("Star_high_series"))
    return {220, 64};
  return {kCardW, kCardH};
}

}  // namespace scenes
