// The bowler's side of the lane: balls of four colours with their roll frames
// and reflections, the hands holding the ball, and the pins in every pose.
#include <cmath>
#include <string>

#include "bundle/gen/art.h"
#include "bundle/gen/layout.h"

namespace art {
namespace {

using namespace layout;

struct BallSet {
  const char* ball;         // frame 1
  const char* frames;       // frames 02..13
  const char* reflection;
  const char* hand;         // "<hand>_left_3" ... "<hand>_right_3"
  Rgb colour;
  int canvas;
  double cx, cy, r;         // the ball in its canvas; it sits on the registration point
};

// Colour 0 black, 1 red, 2 green, 3 purple: the game's order.
const BallSet kSets[4] = {
    {"Black_ball", "Blackballframes", "ball_reflection_black", "Black_ballhand", hex(0x2b2b3a), kBallCanvas, 36, 41, 36},
    {"Red_ball", "Red_ballframes", "Red_ball_reflection", "Red_ballhand", hex(0xc41a1a), kBallCanvas, 36, 41, 36},
    {"Green_ball", "Green_ballframes", "Green_ball_reflection", "Green_ballhand", hex(0x1fa23c), kBallCanvas, 36, 41,
     36},
    {"Purple_ball", "Purple_ballframes", "Purple_ball_reflection", "Purple_ballhand", hex(0x7b2fbf), kPurpleCanvas, 37,
     42, 37},
};

void rollFrames(Writer& out, const BallSet& s) {
  for (int k = 0; k < 13; ++k) {
    Canvas c(s.canvas, s.canvas);
    ball(c.cr, s.cx, s.cy, s.r, s.colour, k / 13.0);
    char name[64];
    if (k == 0)
      std::snprintf(name, sizeof name, "%s", s.ball);
    else
      std::snprintf(name, sizeof name, "%s%02d", s.frames, k + 1);
    out.save(name, c);
  }
  // The reflection hangs below the centre, where the game puts the ball's foot;
  // the game draws it a little larger than the ball, so the ball in it is smaller.
  Canvas c(s.canvas, s.canvas);
  cairo_t* cr = c.cr;
  const double mid = s.canvas / 2.0, r = s.r * 0.78;
  cairo_save(cr);
  cairo_translate(cr, 0, mid);
  cairo_scale(cr, 1, 0.7);
  ball(cr, s.cx, r, r, shade(s.colour, 0.8), 0.6, 0.5);
  cairo_restore(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_DEST_IN);
  cairo_pattern_t* fade = cairo_pattern_create_linear(0, mid, 0, s.canvas);
  cairo_pattern_add_color_stop_rgba(fade, 0, 0, 0, 0, 1);
  cairo_pattern_add_color_stop_rgba(fade, 1, 0, 0, 0, 0.15);
  cairo_set_source(cr, fade);
  cairo_paint(cr);
  cairo_pattern_destroy(fade);
  out.save(s.reflection, c);
}

// Hands under the ball, the arms coming up from the foot of the stage towards
// the middle of the screen; o = -3 .. 3 is how far the hands are off centre.
void hands(Writer& out, const BallSet& s) {
  static const char* suffix[7] = {"_left_3", "_left_2", "_left_1", "", "_right_1", "_right_2", "_right_3"};
  static const int regX[7] = {108, 102, 96, 90, 83, 77, 70};
  const Rgb skin = hex(0xe8b48a), sleeve = kTeal;
  for (int i = 0; i < 7; ++i) {
    const int o = i - 3;
    Canvas c(180, 172);
    cairo_t* cr = c.cr;
    const double bx = regX[i] + o * 6.0, by = 82, br = 40;
    // Forearms: thick strokes from the foot of the picture up under the ball,
    // leaning against the offset (the bowler stands in the middle).
    for (int side = -1; side <= 1; side += 2) {
      const double baseX = regX[i] - o * 8.0 + side * 40, baseY = 184;
      const double wristX = bx + side * 24, wristY = by + 34;
      for (int pass = 0; pass < 2; ++pass) {
        cairo_move_to(cr, baseX, baseY);
        cairo_curve_to(cr, baseX, baseY - 30, wristX + side * 6, wristY + 30, wristX, wristY);
        set(cr, pass == 0 ? shade(skin, 0.6) : skin);
        cairo_set_line_width(cr, pass == 0 ? 27 : 24);
        cairo_stroke(cr);
      }
      // palm under the ball
      ellipse(cr, wristX - side * 4, wristY - 4, 15, 10);
      set(cr, shade(skin, 0.92));
      cairo_fill(cr);
      // shirt sleeve with a cream cuff
      cairo_move_to(cr, baseX - 20, 172);
      cairo_line_to(cr, baseX - 17, 150);
      cairo_line_to(cr, baseX + 17, 150);
      cairo_line_to(cr, baseX + 20, 172);
      cairo_close_path(cr);
      set(cr, sleeve);
      cairo_fill(cr);
      cairo_rectangle(cr, baseX - 18, 150, 36, 5);
      set(cr, kCream);
      cairo_fill(cr);
    }
    ball(cr, bx, by, br, s.colour, 0.02);
    // thumbs and fingers round the lower sides of the ball
    for (int side = -1; side <= 1; side += 2) {
      for (int f = 0; f < 4; ++f) {
        const double a = M_PI / 2 + side * (0.55 + f * 0.22);
        const double fx = bx + std::cos(a) * (br - 3), fy = by + std::sin(a) * (br - 3);
        ellipse(cr, fx, fy, 6, 4.5);
        set(cr, skin);
        cairo_fill_preserve(cr);
        set(cr, shade(skin, 0.62));
        cairo_set_line_width(cr, 1);
        cairo_stroke(cr);
      }
    }
    out.save(std::string(s.hand) + suffix[i], c);
  }
}

// A pin in its canvas, base at the centre.
void pinPicture(Writer& out, const std::string& name, double ax, double ay, bool lit, int visibleFromBase = 0) {
  Canvas c(kPinCanvasW, kPinCanvasH);
  const double bx = kPinCanvasW / 2.0, by = kPinCanvasH / 2.0;
  if (visibleFromBase > 0) {
    cairo_rectangle(c.cr, 0, by - visibleFromBase, kPinCanvasW, visibleFromBase + 2);
    cairo_clip(c.cr);
  }
  // a soft contact shadow for upright pins
  if (std::fabs(ax) < 1 && ay < 0) {
    ellipse(c.cr, bx, by, kPinW * 0.55, 2);
    set(c.cr, Rgb{0, 0, 0}, 0.25);
    cairo_fill(c.cr);
  }
  pinAxis(c.cr, bx, by, ax, ay, kPinH * 0.38, lit);
  out.save(name, c);
}

void pins(Writer& out) {
  pinPicture(out, "standing_pin", 0, -kPinH, true);
  pinPicture(out, "dark_pin", 0, -kPinH, false);
  // Upright pins cut short for reflections that run under the setter's.
  const int cuts[10] = {33, 31, 29, 27, 25, 23, 21, 19, 17, 15};
  for (int h : cuts) pinPicture(out, "pin" + std::to_string(h), 0, -kPinH, true, h);
  // Direction d in eighths of a turn (0 across to the right, 2 away from the
  // bowler, 4 to the left, 6 towards the bowler); lean level 0..3 (3 lying).
  for (int d = 0; d < 8; ++d) {
    for (int level = 0; level < 4; ++level) {
      const double tilt = level * M_PI / 6, dir = d * M_PI / 4;
      const double ax = kPinH * std::sin(tilt) * std::cos(dir);
      const double ay = -kPinH * std::cos(tilt) - kPinH * std::sin(tilt) * std::sin(dir) * 0.3;
      std::string name = "angle_" + std::to_string(d);
      if (level > 0) name += "_0" + std::to_string(level + 1);
      pinPicture(out, name, ax, ay, true);
    }
  }
}

}  // namespace

void paintPlayers(Writer& out) {
  for (const BallSet& s : kSets) {
    rollFrames(out, s);
    hands(out, s);
  }
  pins(out);
}

}  // namespace art
