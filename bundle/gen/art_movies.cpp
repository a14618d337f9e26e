// The TV movies' pictures: cartoon cards and figures for the tav lanes, neon
// cards for the star lanes. Sizes come from the scenes table.
#include <algorithm>
#include <cmath>
#include <functional>
#include <string>

#include "bundle/gen/art.h"
#include "bundle/gen/scenes.h"

namespace art {
namespace {

using scenes::movieSize;

// Looks up the picture's size in the scenes table by its own name and makes a canvas of that size.
// It then hands the cairo context and that width and height to the painter and saves the canvas
// under the same name, so every painter below draws in coordinates relative to its table size.
void draw(Writer& out, const std::string& name, const std::function<void(cairo_t*, double, double)>& paint) {
  const scenes::Size s = movieSize(name);
  Canvas c(s.w, s.h);
  paint(c.cr, s.w, s.h);
  out.save(name, c);
}

// Paints the whole surface in a, then adds one wedge per slot of 2π/rays, each half a slot wide,
// and fills all of them at once in b. For example, with 18 rays each slot is 20° and each wedge
// 10°, so turn 0.5 shifts every wedge by 10° and the rays and gaps swap places.
void sunburst(cairo_t* cr, double cx, double cy, double r, int rays, double turn, Rgb a, Rgb b) {
  set(cr, a);
  cairo_paint(cr);
  for (int i = 0; i < rays; ++i) {
    const double a0 = (i + turn) * 2 * M_PI / rays;
    cairo_move_to(cr, cx, cy);
    cairo_arc(cr, cx, cy, r, a0, a0 + M_PI / rays);
    cairo_close_path(cr);
  }
  set(cr, b);
  cairo_fill(cr);
}

// A tav card: a warm sunburst, a cream frame and a title.
void tavCard(cairo_t* cr, double w, double h, const std::string& title, double turn, Rgb tone) {
  // The rays come from a point at 55% of the height with a radius of the full width; backgrounds
  // pass an empty title so only the rays and frame are drawn.
  sunburst(cr, w / 2, h * 0.55, w, 18, turn, shade(tone, 0.8), tone);
  roundRect(cr, 3, 3, w - 6, h - 6, 10);
  set(cr, kCream);
  cairo_set_line_width(cr, 4);
  cairo_stroke(cr);
  if (!title.empty()) signText(cr, title, w / 2, 24, 22, kCream, kWoodDark);
}

// A star card: night blue, twinkles and a neon title.
void starCard(cairo_t* cr, double w, double h, const std::string& title, int step, Rgb neon) {
  set(cr, hex(0x0d0b2a));
  cairo_paint(cr);
  // The seed is fixed, so the 40 twinkles sit in the same places on every frame. Only step changes
  // which third of them are bright: step 1 lights i = 2, 5, 8 and so on, and step 2 lights i = 1,
  // 4, 7, so stepping cycles the light through three groups.
  Rng rng(99);
  for (int i = 0; i < 40; ++i) {
    const double x = rng.unit() * w, y = rng.unit() * h;
    const bool on = (i + step) % 3 == 0;
    sparkle(cr, x, y, on ? 4 : 2, 4, Rgb{1, 1, 1}, on ? 0.9 : 0.4);
  }
  if (!title.empty()) neonText(cr, title, w / 2, 24, 20, neon, true);
}

void turkey(cairo_t* cr, double cx, double cy, double s, int step, bool neon) {
  // The bob is at most 4% of s, and its phase advances 0.9 rad per step; the stride below uses the
  // same phase so the body and legs move together.
  const double bob = std::sin(step * 0.9) * s * 0.04;
  // Everything is drawn around the origin after this translate; the matching restore keeps the
  // shift from reaching the caller's later drawing.
  cairo_save(cr);
  cairo_translate(cr, cx, cy + bob);
  // tail fan
  for (int i = 0; i < 7; ++i) {
    // The seven feathers spread from 1.15π to 1.85π, which in cairo's downward y is the upper
    // half. Each one is a triangle 0.24 rad wide and 0.45·s long, starting just left of the body
    // centre.
    const double a = M_PI * (0.15 + 0.7 * i / 6.0) + M_PI;
    cairo_move_to(cr, -s * 0.1, 0);
    cairo_line_to(cr, -s * 0.1 + std::cos(a - 0.12) * s * 0.45, std::sin(a - 0.12) * s * 0.45);
    cairo_line_to(cr, -s * 0.1 + std::cos(a + 0.12) * s * 0.45, std::sin(a + 0.12) * s * 0.45);
    cairo_close_path(cr);
    const Rgb c = i % 2 ? kNeonOrange : hex(0x8a4a1c);
    // Unlit feathers are filled alternately orange and brown; neon feathers are only outlined,
    // alternately orange and pink.
    if (neon) {
      set(cr, i % 2 ? kNeonOrange : kNeonPink);
      cairo_set_line_width(cr, 2);
      cairo_stroke(cr);
    } else {
      set(cr, c);
      cairo_fill(cr);
    }
  }
  // body and head
  ellipse(cr, 0, s * 0.05, s * 0.22, s * 0.2);
  if (neon) {
    set(cr, kNeonCyan);
    cairo_set_line_width(cr, 2.5);
    cairo_stroke(cr);
  } else {
    set(cr, hex(0x6b3a1a));
    cairo_fill(cr);
  }
  // Head, wattle and eye are filled in this order, so each later shape sits on top of the one
  // before it.
  ellipse(cr, s * 0.2, -s * 0.12, s * 0.08, s * 0.08);
  set(cr, neon ? kNeonCyan : hex(0x7a4a2a));
  cairo_fill(cr);
  ellipse(cr, s * 0.25, -s * 0.04, s * 0.03, s * 0.06);  // wattle
  set(cr, kEnamel);
  cairo_fill(cr);
  ellipse(cr, s * 0.22, -s * 0.14, s * 0.015, s * 0.015);
  set(cr, Rgb{0, 0, 0});
  cairo_fill(cr);
  // legs, striding with the step
  const double swing = std::sin(step * 0.9) * s * 0.08;
  // With leg at -1 and 1, the two feet swing in opposite directions by the same amount. Both lines
  // are stroked together once the loop ends.
  for (int leg = -1; leg <= 1; leg += 2) {
    cairo_move_to(cr, leg * s * 0.05, s * 0.22);
    cairo_line_to(cr, leg * s * 0.05 + leg * swing, s * 0.42);
  }
  set(cr, kGold);
  // The width never drops below 1.5, so legs stay visible on small turkeys.
  cairo_set_line_width(cr, std::max(1.5, s * 0.03));
  cairo_stroke(cr);
  cairo_restore(cr);
}

void can(cairo_t* cr, double x, double y, double w, double h, Rgb colour, bool lit, bool neon) {
  roundRect(cr, x, y, w, h, w * 0.25);
  // The neon can is only an outline, drawn at 30% shade when not lit, and returns before the
  // gradient.
  if (neon) {
    set(cr, lit ? colour : shade(colour, 0.3));
    cairo_set_line_width(cr, 2);
    cairo_stroke(cr);
    return;
  }
  // The gradient runs across the width only, dark at the left edge, brightest at 40% and dark
  // again at the right, which makes the can look round. A cream band then covers the middle fifth
  // of its height.
  cairo_pattern_t* g = cairo_pattern_create_linear(x, 0, x + w, 0);
  cairo_pattern_add_color_stop_rgb(g, 0, shade(colour, 0.6).r, shade(colour, 0.6).g, shade(colour, 0.6).b);
  cairo_pattern_add_color_stop_rgb(g, 0.4, shade(colour, 1.3).r, shade(colour, 1.3).g, shade(colour, 1.3).b);
  cairo_pattern_add_color_stop_rgb(g, 1, shade(colour, 0.7).r, shade(colour, 0.7).g, shade(colour, 0.7).b);
  cairo_set_source(cr, g);
  cairo_fill(cr);
  cairo_pattern_destroy(g);
  cairo_rectangle(cr, x + 1, y + h * 0.4, w - 2, h * 0.2);
  set(cr, kCream);
  cairo_fill(cr);
}

// The level runs from 0 to 1 and gives the fraction of the glass that is full. The liquid's top is
// at y + mh·(1 − level), so a level of 0.6 fills the lower 60%.
void mug(cairo_t* cr, double w, double h, double level, bool neon) {
  const double x = 6, y = 10, mw = w - 24, mh = h - 16;
  if (!neon) {
    roundRect(cr, x, y + mh * (1 - level), mw, mh * level, 4);
    set(cr, kGold, 0.95);
    cairo_fill(cr);
    // Foam is drawn only above 0.7; with the tav frames at k/5, that means frames 4 and 5.
    if (level > 0.7) {  // foam
      for (int i = 0; i < 4; ++i) ellipse(cr, x + 6 + i * mw / 4, y + mh * (1 - level) + 2, mw / 6, 6);
      set(cr, Rgb{1, 1, 0.97});
      cairo_fill(cr);
    }
  } else {
    // The neon liquid is inset 3 px and drawn at half alpha, with no foam.
    cairo_rectangle(cr, x + 3, y + mh * (1 - level), mw - 6, mh * level - 3);
    set(cr, kGold, 0.5);
    cairo_fill(cr);
  }
  // The glass outline is stroked after the liquid so it lies over it. The handle is the right
  // half-circle centred on the glass's right edge.
  roundRect(cr, x, y, mw, mh, 5);
  set(cr, neon ? kNeonCyan : Rgb{0.9, 0.95, 1}, neon ? 1 : 0.8);
  cairo_set_line_width(cr, 3);
  cairo_stroke(cr);
  cairo_arc(cr, x + mw, y + mh / 2, mh * 0.22, -M_PI / 2, M_PI / 2);
  cairo_stroke(cr);
}

// Two pins with a ball between them; `t` moves the ball and topples the pins.
void pickup(cairo_t* cr, double w, double h, double gap, double t, Rgb ballColour) {
  const double base = h - 22;
  const double lx = w / 2 - gap, rx = w / 2 + gap;
  // hit ramps from 0 to 1 as t goes from 0.45 to 0.85; at t = 0.65 it is 0.5. The left pin slides
  // right by up to 0.6·gap as hit grows. The right pin's value stays 0 until hit passes 0.6, which
  // is t ≈ 0.69.
  const double hit = std::clamp((t - 0.45) / 0.4, 0.0, 1.0);
  pin(cr, lx + hit * gap * 0.6, base, 54, hit * 1.3, 0, true);
  pin(cr, rx, base, 54, hit > 0.6 ? (hit - 0.6) * 3 : 0, 0, true);
  // The ball travels 80 px from 40 px left of the left pin and stops once t reaches 0.55. From t
  // 0.7 on it is not drawn.
  const double bx = lx - 40 + std::min(t, 0.55) * 80, by = base - 14;
  if (t < 0.7) ball(cr, bx, by, 13, ballColour, t * 2);
}

void tav(Writer& out) {
  const Rgb orange = hex(0xf0a040), teal = hex(0x3aa0a0), red = hex(0xd04830), gold = hex(0xf0c040);
  draw(out, "Tav_6_pack_background", [&](cairo_t* cr, double w, double h) {
    tavCard(cr, w, h, "", 0, teal);
    wood(cr, 0, h - 40, w, 40, kWood, false, 3);
  });
  for (int k = 1; k <= 4; ++k) {
    draw(out, "Tav_6_pack_frame_" + std::to_string(k), [&](cairo_t* cr, double w, double h) {
      roundRect(cr, 4, h - 44, w - 8, 40, 6);
      set(cr, kEnamel);
      cairo_fill(cr);
      for (int i = 0; i < 6; ++i) {
        // Only the first k + 2 cans are lifted, by 10 or 4 px depending on the parity of i + k, so
        // the lifts alternate from frame to frame. For k = 1, cans 0, 1 and 2 lift 10, 4 and 10
        // px, and cans 3 to 5 rest.
        const double lift = (i < k + 2) ? ((i + k) % 2 ? 10 : 4) : 0;
        can(cr, 10 + i * 19.5, h - 74 - lift, 17, 40, hex(0xc0c8d0), true, false);
      }
      text(cr, "6", w / 2, h - 16, 16, true, 1, kCream);
    });
  }
  draw(out, "Tav_6_pack_text", [&](cairo_t* cr, double w, double h) { signText(cr, "SIX-PACK!", w / 2, h / 2, 34, kGold, kWoodDark); });
  // Five frames fill the mug from 0.2 to 1.0.
  for (int k = 1; k <= 5; ++k)
    draw(out, "Tav_beer_frame_" + std::to_string(k),
         [&](cairo_t* cr, double w, double h) { mug(cr, w, h, k / 5.0, false); });
  draw(out, "Tav_turkey_screen", [&](cairo_t* cr, double w, double h) {
    cairo_pattern_t* g = cairo_pattern_create_linear(0, 0, 0, h);
    cairo_pattern_add_color_stop_rgb(g, 0, 0.55, 0.8, 0.95);
    cairo_pattern_add_color_stop_rgb(g, 1, 1, 0.9, 0.6);
    cairo_set_source(cr, g);
    cairo_paint(cr);
    cairo_pattern_destroy(g);
    ellipse(cr, w * 0.3, h + 10, w * 0.6, 50);
    set(cr, hex(0x6aa040));
    cairo_fill(cr);
    // The fence posts every 22 px and the rail share the one brown fill that follows.
    for (double x = 8; x < w; x += 22) cairo_rectangle(cr, x, h - 50, 5, 30);
    cairo_rectangle(cr, 0, h - 44, w, 4);
    set(cr, hex(0xa06a3a));
    cairo_fill(cr);
    signText(cr, "TURKEY!", w / 2, 24, 24, kGold, kWoodDark);
  });
  // Eleven frames step the bob and stride phase by 0.9 rad each, with the turkey scaled to 95% of
  // the width.
  for (int k = 1; k <= 11; ++k)
    draw(out, "Tav_Turkey_" + std::to_string(k),
         [&](cairo_t* cr, double w, double h) { turkey(cr, w / 2, h * 0.48, w * 0.95, k, false); });
  draw(out, "Tav_Turkey_shadow", [&](cairo_t* cr, double w, double h) {
    // The ellipse is inset 1 px, presumably so the edge stays inside the canvas.
    ellipse(cr, w / 2, h / 2, w / 2 - 1, h / 2 - 1);
    set(cr, Rgb{0, 0, 0}, 0.35);
    cairo_fill(cr);
  });
  for (int k = 1; k <= 2; ++k)
    draw(out, "Tav_perfect_game_frame_" + std::to_string(k), [&](cairo_t* cr, double w, double h) {
      // Turns of 0.5 and 1.0 offset the rays by half a slot between the two frames.
      tavCard(cr, w, h, "PERFECT GAME", k * 0.5, gold);
      signText(cr, "300", w / 2, h * 0.6, 56, kCream, kEnamel);
      for (int i = 0; i < 8; ++i)
        sparkle(cr, 20 + ((i * 37 + k * 13) % int(w - 40)), 50 + ((i * 53 + k * 29) % int(h - 70)), 8, 4,
                Rgb{1, 1, 1}, 0.9);
    });
  draw(out, "Tav_300_background", [&](cairo_t* cr, double w, double h) { tavCard(cr, w, h, "", 0, red); });
  for (int k = 1; k <= 10; ++k)
    draw(out, "Tav_300_frame_" + std::to_string(k), [&](cairo_t* cr, double w, double h) {
      // The number grows from "3" (frames 1–2) to "30" (3–4) to "300" (5–10). Odd frames are 4 px
      // larger, the number turns gold from frame 5, and a sparkle appears from frame 6.
      const std::string digits = k < 3 ? "3" : k < 5 ? "30" : "300";
      signText(cr, digits, w / 2, h / 2, 52 + (k % 2) * 4, k >= 5 ? kGold : kCream, kEnamel);
      if (k >= 6) sparkle(cr, w - 20, 20, 12, 4, Rgb{1, 1, 1});
    });
  for (int side = 0; side < 2; ++side)
    draw(out, side ? "Tav_curtains_right" : "Tav_curtain_left", [&](cairo_t* cr, double w, double h) {
      // Each 12-px pleat gets its own dark–light–dark gradient, and a 10-px gold band is drawn
      // across the top.
      for (double x = 0; x < w; x += 12) {
        cairo_pattern_t* g = cairo_pattern_create_linear(x, 0, x + 12, 0);
        cairo_pattern_add_color_stop_rgb(g, 0, 0.45, 0.05, 0.08);
        cairo_pattern_add_color_stop_rgb(g, 0.5, 0.85, 0.15, 0.2);
        cairo_pattern_add_color_stop_rgb(g, 1, 0.45, 0.05, 0.08);
        cairo_rectangle(cr, x, 0, 12, h);
        cairo_set_source(cr, g);
        cairo_fill(cr);
        cairo_pattern_destroy(g);
      }
      cairo_rectangle(cr, 0, 0, w, 10);
      set(cr, kGold);
      cairo_fill(cr);
    });
  draw(out, "Tav_high_background", [&](cairo_t* cr, double w, double h) {
    tavCard(cr, w, h, "", 0.25, hex(0x8040a0));
    // Three translucent triangles, each narrowing to a point at the top, are spaced 0.3·w apart.
    for (int i = 0; i < 3; ++i) {
      cairo_move_to(cr, w * (0.2 + 0.3 * i), 0);
      cairo_line_to(cr, w * (0.1 + 0.3 * i), h);
      cairo_line_to(cr, w * (0.35 + 0.3 * i), h);
      cairo_close_path(cr);
      set(cr, Rgb{1, 1, 0.8}, 0.18);
      cairo_fill(cr);
    }
  });
  const std::pair<const char*, const char*> highs[3] = {{"Tav_high_game_screen", "NEW HIGH GAME!"},
                                                        {"Tav_high_average_screen", "HIGH AVERAGE!"},
                                                        {"Tav_high_series_screen", "HIGH SERIES!"}};
  for (const auto& [name, text] : highs)
    draw(out, name, [&, label = text](cairo_t* cr, double w, double h) {
      roundRect(cr, 2, 2, w - 4, h - 4, 12);
      set(cr, kNight, 0.8);
      cairo_fill(cr);
      // The font size is scaled so the label fits in w − 20 and is never above 24. For example, a
      // label 300 wide at size 24 in a 220 canvas gives 24·200/300 = 16.
      const double size = std::min(24.0, 24.0 * (w - 20) / textWidth(cr, label, 24, true));
      signText(cr, label, w / 2, h / 2, size, kGold, kEnamel);
    });
  for (int k = 1; k <= 9; ++k)
    draw(out, "Tav_split_pickup_frame_" + std::to_string(k), [&](cairo_t* cr, double w, double h) {
      tavCard(cr, w, h, k >= 7 ? "SPLIT PICKUP!" : "", k * 0.1, orange);
      // Nine frames take t from 0 to 1 in steps of 1/8, and the title appears from frame 7.
      pickup(cr, w, h, 56, (k - 1) / 8.0, kEnamel);
    });
  for (int k = 1; k <= 5; ++k)
    draw(out, "Tav_field_goal_frame_" + std::to_string(k), [&](cairo_t* cr, double w, double h) {
      tavCard(cr, w, h, "FIELD GOAL!", k * 0.1, hex(0x60a050));
      pin(cr, w / 2 - 60, h - 20, 60, 0, 0, true);
      pin(cr, w / 2 + 60, h - 20, 60, 0, 0, true);
      cairo_rectangle(cr, w / 2 - 62, h - 60, 124, 4);
      set(cr, kGold);
      cairo_fill(cr);
      // Over five frames the ball rises 70 px and shrinks from radius 14 to 8 as it moves away,
      // passing over the gold bar at h − 60 between the pins.
      const double t = (k - 1) / 4.0;
      ball(cr, w / 2, h - 30 - t * 70, 14 - t * 6, kEnamel, t);
    });
  for (int k = 1; k <= 8; ++k)
    draw(out, "Tav_7_10_pickup_frame_" + std::to_string(k), [&](cairo_t* cr, double w, double h) {
      tavCard(cr, w, h, k >= 6 ? "7-10 PICKUP!" : "", k * 0.1, teal);
      // The 7-10 pickup uses a wider 80 px gap, takes t over eight frames and shows its title from
      // frame 6.
      pickup(cr, w, h, 80, (k - 1) / 7.0, kEnamel);
    });
  for (int k = 1; k <= 5; ++k)
    draw(out, "Tav_200_game_frame_" + std::to_string(k), [&](cairo_t* cr, double w, double h) {
      tavCard(cr, w, h, "", k * 0.2, orange);
      signText(cr, "200", w / 2, h * 0.45, 50 + k * 2, kCream, kEnamel);
      signText(cr, "GAME!", w / 2, h * 0.78, 24, kGold, kWoodDark);
    });
}

// These are the star lanes' neon versions, made with the same helpers and neon flags, and with
// fewer frames.
void star(Writer& out) {
  for (int k = 1; k <= 2; ++k)
    draw(out, "Star_Turkey_" + std::to_string(k), [&](cairo_t* cr, double w, double h) {
      starCard(cr, w, h, "TURKEY!", k, kNeonOrange);
      // The star turkey has a fixed size of 90 rather than one taken from w, and its phase moves
      // three steps per frame.
      turkey(cr, w / 2, h * 0.62, 90, k * 3, true);
    });
  for (int k = 1; k <= 7; ++k)
    draw(out, "Star_Six_pack_" + std::to_string(k), [&](cairo_t* cr, double w, double h) {
      starCard(cr, w, h, k == 7 ? "SIX-PACK!" : "", k, kNeonPink);
      // Can i is lit when i < k − 1: none on frame 1, five by frame 6, and all six on frame 7 with
      // the title.
      for (int i = 0; i < 6; ++i) can(cr, 30 + i * 33, h - 80, 24, 52, kNeonCyan, i < k - 1 || k == 7, true);
    });
  for (int k = 1; k <= 13; ++k)
    draw(out, "Star_300_" + std::to_string(k), [&](cairo_t* cr, double w, double h) {
      starCard(cr, w, h, "", k, kNeonPink);
      // Here "30" starts at frame 4 and "300" at frame 7.
      const std::string digits = k < 4 ? "3" : k < 7 ? "30" : "300";
      neonText(cr, digits, w / 2, h / 2 + 6, 62 + (k % 3) * 3, k >= 7 ? kGold : kNeonPink, true);
    });
  for (int k = 1; k <= 3; ++k)
    draw(out, "Star_split_pickup_" + std::to_string(k), [&](cairo_t* cr, double w, double h) {
      starCard(cr, w, h, "SPLIT PICKUP!", k, kNeonCyan);
      pickup(cr, w, h, 56, (k - 1) / 2.0, kNeonPink);
    });
  for (int k = 1; k <= 2; ++k)
    draw(out, "Star_PG_" + std::to_string(k), [&](cairo_t* cr, double w, double h) {
      starCard(cr, w, h, "PERFECT GAME", k, kGold);
      neonText(cr, "300", w / 2, h * 0.62, 56, k == 1 ? kNeonPink : kNeonCyan, true);
    });
  for (int k = 1; k <= 2; ++k)
    draw(out, "Star_7_10_" + std::to_string(k), [&](cairo_t* cr, double w, double h) {
      starCard(cr, w, h, "7-10 PICKUP!", k, kNeonCyan);
      // t 0.3 shows the ball rolling before the hit. At t 0.9 hit is already 1 and the ball is no
      // longer drawn.
      pickup(cr, w, h, 80, k == 1 ? 0.3 : 0.9, kNeonPink);
    });
  for (int k = 1; k <= 4; ++k)
    draw(out, "Star_200_" + std::to_string(k), [&](cairo_t* cr, double w, double h) {
      starCard(cr, w, h, "", k, kNeonPink);
      neonText(cr, "200", w / 2, h * 0.45, 50 + k * 2, k % 2 ? kNeonPink : kGold, true);
      neonText(cr, "GAME!", w / 2, h * 0.8, 22, kNeonCyan, true);
    });
  for (int k = 1; k <= 4; ++k)
    draw(out, "Star_field_goal_" + std::to_string(k), [&](cairo_t* cr, double w, double h) {
      starCard(cr, w, h, "FIELD GOAL!", k, kNeonOrange);
      pin(cr, w / 2 - 60, h - 20, 60, 0, 0, true);
      pin(cr, w / 2 + 60, h - 20, 60, 0, 0, true);
      const double t = (k - 1) / 3.0;
      ball(cr, w / 2, h - 30 - t * 70, 14 - t * 6, kNeonPink, t);
    });
  for (int k = 1; k <= 5; ++k)
    draw(out, "Star_high_" + std::to_string(k), [&](cairo_t* cr, double w, double h) {
      starCard(cr, w, h, "", k, kGold);
      // The beam's foot sweeps from 0.1·w to 0.9·w over five frames, while its top stays at the
      // centre.
      const double x = w * (0.1 + 0.2 * (k - 1));
      cairo_move_to(cr, w / 2, 0);
      cairo_line_to(cr, x - 40, h);
      cairo_line_to(cr, x + 40, h);
      cairo_close_path(cr);
      set(cr, Rgb{0.8, 0.9, 1}, 0.2);
      cairo_fill(cr);
    });
  const std::pair<const char*, const char*> highs[3] = {
      {"Star_high_game", "NEW HIGH GAME!"}, {"Star_high_average", "HIGH AVERAGE!"}, {"Star_high_series", "HIGH SERIES!"}};
  for (const auto& [name, text] : highs)
    draw(out, name, [&, label = text](cairo_t* cr, double w, double h) {
      // The same fit-to-width sizing as the tav screens is used, with a 24 px margin.
      const double size = std::min(24.0, 24.0 * (w - 24) / textWidth(cr, label, 24, true));
      neonText(cr, label, w / 2, h / 2, size, kGold, true);
    });
  for (int k = 1; k <= 4; ++k)
    draw(out, "Star_Beer_" + std::to_string(k),
         [&](cairo_t* cr, double w, double h) { mug(cr, w, h, k / 4.0, true); });
}

}  // namespace

// The tav pictures are made before the star ones; each is saved under the name whose size the
// scenes table gives.
void paintMovies(Writer& out) {
  tav(out);
  star(out);
}

}  // namespace art
