// The neighbouring lanes: their pin decks in every step of a strike or a
// spare, their balls rolling and in the gutter, the green ball on the right
// neighbour's return, their setter and sweep, and the light strips and signs.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "bundle/gen/art.h"
#include "bundle/gen/scenes.h"

namespace art {
namespace {

using namespace scenes;

const double kSpotX[10] = {180, 126, 234, 72, 180, 288, 18, 126, 234, 342};
const double kSpotZ[10] = {6180, 6274, 6274, 6368, 6368, 6368, 6446, 6446, 6446, 6446};
const Rgb kPurple = hex(0x7b2fbf), kGreen = hex(0x1fa23c);

std::string numbered(const char* prefix, int n, int width) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%s%0*d", prefix, width, n);
  return buf;
}

// One step of the neighbour's deck: which pins stand, which are falling (and
// how far, t 0..1), and where the ball is (-1 none, 0..1 from the front of the
// deck into the pit).
void deck(Writer& out, const std::string& name, int side, unsigned standing, unsigned falling, double t,
          double ballT, Rgb ballColour) {
  Canvas c(kDeckW, kDeckH);
  cairo_t* cr = c.cr;
  const double left = deckLeft(side), top = deckTop();
  const double laneOff = side * layout::kLanePitch;
  auto at = [&](double laneX, double z, double& x, double& y) {
    const double row = layout::rowOfZ(z);
    x = layout::screenX(laneX + laneOff, row) - left;
    y = row - top;
  };
  // the lamp over the neighbour's deck lights it a little
  cairo_pattern_t* glow = cairo_pattern_create_radial(kDeckW / 2.0, kDeckBaseInCanvas - 6, 4, kDeckW / 2.0,
                                                      kDeckBaseInCanvas - 6, kDeckW / 2.0);
  cairo_pattern_add_color_stop_rgba(glow, 0, 1, 0.95, 0.8, 0.16);
  cairo_pattern_add_color_stop_rgba(glow, 1, 1, 0.95, 0.8, 0.0);
  cairo_rectangle(cr, 0, 0, kDeckW, kDeckH);
  cairo_set_source(cr, glow);
  cairo_fill(cr);
  cairo_pattern_destroy(glow);
  // back row first, so nearer pins cover farther ones
  for (int i = 9; i >= 0; --i) {
    const unsigned bit = 1u << i;
    double x, y;
    at(kSpotX[i], kSpotZ[i], x, y);
    if (standing & bit) {
      pinAxis(cr, x, y, 0, -layout::kPinH, layout::kPinH * 0.38, true);
    } else if (falling & bit) {
      const double away = kSpotX[i] < 180 ? -1 : kSpotX[i] > 180 ? 1 : (i % 2 ? -1 : 1);
      const double tilt = std::min(1.0, t * 1.7) * M_PI / 2;
      const double px = x + away * t * 16, py = y - t * 5 + std::max(0.0, t - 0.6) * 20;
      const double alpha = t < 0.7 ? 1.0 : std::max(0.0, (1.0 - t) / 0.3);
      if (alpha > 0.02) {
        cairo_save(cr);
        cairo_rectangle(cr, 0, 0, kDeckW, kDeckBaseInCanvas + 6);  // the pit swallows them
        cairo_clip(cr);
        pinAxis(cr, px, py, away * layout::kPinH * std::sin(tilt), -layout::kPinH * std::cos(tilt) * 0.9,
                layout::kPinH * 0.38, true, alpha);
        cairo_restore(cr);
      }
    }
  }
  if (ballT >= 0) {
    double x, y;
    at(180, 6100 + ballT * 450, x, y);
    const double r = std::max(4.5, layout::ballSize(layout::rowOfZ(6100 + ballT * 450)) / 2);
    if (ballT < 0.9) ball(cr, x, y - r, r, ballColour, ballT * 3);
  }
  out.save(name, c);
}

constexpr unsigned kAll = 0x3ff;
constexpr unsigned kSixDown = (1u << 0) | (1u << 1) | (1u << 2) | (1u << 4) | (1u << 5) | (1u << 8);  // 1 2 3 5 6 9
constexpr unsigned kLeftFour = kAll & ~kSixDown;                                                      // 4 7 8 10

// A sequence of deck steps: the ball comes in over the first few, the pins fall over the rest.
void deckRun(Writer& out, const char* prefix, int first, int last, int side, unsigned before, unsigned knocked,
             Rgb colour, int numberWidth = 3) {
  const int n = last - first + 1;
  for (int k = 0; k < n; ++k) {
    const double p = double(k) / std::max(1, n - 1);
    const double ballT = p < 0.45 ? p / 0.45 : -1;
    const double t = std::clamp((p - 0.12) / 0.7, 0.0, 1.0);
    const unsigned fallingNow = t > 0 ? knocked : 0;
    deck(out, numbered(prefix, first + k, numberWidth), side, before & ~fallingNow, fallingNow, t, ballT, colour);
  }
}

void ballRun(Writer& out, const char* prefix, int first, int count, double laneX, double z0, double z1, Rgb colour) {
  for (int j = 0; j < count; ++j) {
    const BallSpot b = rollFrame(laneX, z0, z1, j, count);
    Canvas c(b.canvas, b.canvas);
    ball(c.cr, b.canvas / 2.0, b.canvas / 2.0, b.r, colour, j / 7.0);
    out.save(numbered(prefix, first + j, 4), c);
  }
}

void strip(Writer& out, const std::string& name, int canvasW, Rgb colour, int phase) {
  Canvas c(canvasW, kStripH);
  cairo_t* cr = c.cr;
  const double x0 = canvasW - kStripW;  // the strip keeps to the right of a wider canvas
  roundRect(cr, x0 + 3, 0, kStripW - 6, kStripH, 8);
  set(cr, kNight, 0.85);
  cairo_fill(cr);
  for (int i = 0; i < 18; ++i) {
    const bool lit = phase < 0 || (i + phase) % 2 == 0;
    ellipse(cr, x0 + kStripW / 2.0, 12 + i * 20.3, 7, 7);
    set(cr, lit ? colour : shade(colour, 0.3), lit ? 0.35 : 0.8);
    cairo_fill(cr);
    ellipse(cr, x0 + kStripW / 2.0, 12 + i * 20.3, 4.5, 4.5);
    set(cr, lit ? shade(colour, 1.5) : shade(colour, 0.35));
    cairo_fill(cr);
  }
  out.save(name, c);
}

void neighbourMachinery(Writer& out) {
  {
    Canvas c(kSetterW, kSetterH);
    cairo_t* cr = c.cr;
    roundRect(cr, 2, 2, kSetterW - 4, kSetterH - 4, 4);
    cairo_pattern_t* g = cairo_pattern_create_linear(0, 0, 0, kSetterH);
    cairo_pattern_add_color_stop_rgb(g, 0, 0.35, 0.36, 0.4);
    cairo_pattern_add_color_stop_rgb(g, 1, 0.7, 0.7, 0.74);
    cairo_set_source(cr, g);
    cairo_fill(cr);
    cairo_pattern_destroy(g);
    cairo_rectangle(cr, 2, kSetterH - 10, kSetterW - 4, 8);
    set(cr, kTeal);
    cairo_fill(cr);
    out.save("LeftSetter", c);
  }
  for (int k = 0; k <= 6; ++k) {
    const int w = sweepWidth(k);
    Canvas c(w, kSweepH);
    cairo_t* cr = c.cr;
    roundRect(cr, 1, 2, w - 2, kSweepH - 4, 3);
    set(cr, kCream);
    cairo_fill(cr);
    for (int i = 0; i < 8; ++i) {
      cairo_move_to(cr, 6 + i * (w - 12) / 8.0, kSweepH - 3);
      cairo_line_to(cr, 14 + i * (w - 12) / 8.0, 3);
    }
    set(cr, kTeal);
    cairo_set_line_width(cr, 4);
    cairo_stroke(cr);
    out.save("LeftSweep" + std::to_string(100 + k), c);
  }
  for (int k = 0; k < 2; ++k) {
    Canvas c(kSweepW, kSweepH);
    roundRect(c.cr, 1, 2, kSweepW - 2, kSweepH - 4, 3);
    set(c.cr, kCream, k ? 0.25 : 0.4);
    cairo_fill(c.cr);
    out.save(k ? "LeftSweepRefl2" : "LeftSweepRefl", c);
  }
  {
    Canvas c(kSignSize, kSignSize);
    roundRect(c.cr, 1, 1, kSignSize - 2, kSignSize - 2, 8);
    set(c.cr, kNight, 1.0);
    cairo_fill(c.cr);
    neonText(c.cr, "6", kSignSize / 2.0, kSignSize / 2.0, 30, kNeonCyan, true);
    out.save("sixdown", c);
  }
  {
    Canvas c(16, 16);
    cairo_pattern_t* g = cairo_pattern_create_radial(8, 8, 0, 8, 8, 8);
    cairo_pattern_add_color_stop_rgba(g, 0, 1, 1, 0.85, 1);
    cairo_pattern_add_color_stop_rgba(g, 1, 1, 0.6, 0.2, 0);
    cairo_arc(c.cr, 8, 8, 8, 0, 2 * M_PI);
    cairo_set_source(c.cr, g);
    cairo_fill(c.cr);
    cairo_pattern_destroy(g);
    out.save("bowling_light", c);
  }
  // The light strips: the star set (gutterlights and fourScore registered on
  // their own points), and the tav set, registered at their middles.
  strip(out, "gutterlights", kStripW, kGold, -1);
  strip(out, "fourScore", kStripW, kNeonCyan, 0);
  strip(out, "fourScore2", kStripW, kNeonCyan, 1);
  strip(out, "gutterlights_tav", kStripW, kNeonOrange, -1);
  strip(out, "fourScore_tav", kStripW, kNeonOrange, 0);
  strip(out, "fourScore2_tav", 2 * kStripW + 2, kNeonOrange, 1);
}

}  // namespace

void paintSideLanes(Writer& out) {
  // left neighbour, purple ball
  deck(out, "strike_L_001", -1, kAll, 0, 0, -1, kPurple);
  deckRun(out, "strike_L_", 2, 30, -1, kAll, kAll, kPurple);
  deckRun(out, "spare_L_", 1, 23, -1, kAll, kSixDown, kPurple);
  deckRun(out, "spare_L_", 114, 143, -1, kLeftFour, kLeftFour, kPurple);
  ballRun(out, "purple", 6, 14, neighbourLaneX(-1), kRollZ0, kRollZ1, kPurple);
  ballRun(out, "gutterball_purple", 6, 18, neighbourGutterX(-1), kGutterZ0, kGutterZ1, kPurple);
  // right neighbour, green ball
  deck(out, "strike_R_001", 1, kAll, 0, 0, -1, kGreen);
  deckRun(out, "strike_R_", 4, 30, 1, kAll, kAll, kGreen);
  deckRun(out, "spare_R_", 1, 23, 1, kAll, kSixDown, kGreen);
  deckRun(out, "spare_R_", 113, 143, 1, kLeftFour, kLeftFour, kGreen);
  ballRun(out, "green", 10, 15, neighbourLaneX(1), kRollZ0, kRollZ1, kGreen);
  ballRun(out, "gutterball_green", 10, 22, neighbourGutterX(1), kGutterZ0, kGutterZ1, kGreen);
  ballRun(out, "return_Green", 1, 18, neighbourReturnX(), kReturnZ0, kReturnZ1, kGreen);
  neighbourMachinery(out);
}

}  // namespace art
