// The lane screens' scenery: the backdrop of each lane theme and the masks cut
// from the same drawing, the pin machinery, lights and the neon sign.
#include <cmath>
#include <functional>
#include <string>

#include "bundle/gen/art.h"
#include "bundle/gen/layout.h"

namespace art {
namespace {

using namespace layout;

// name is appended to every picture name a theme saves, and "tav" selects the neon lettering in
// maskingUnit. The colours set the wall, the lane boards, the masking unit and its stripe, and the
// neon accents.
struct Theme {
  std::string name;  // "tav" or "star"
  Rgb wall, wallInk, lane, masking, maskingInk, neon;
};

const Theme kTav{"tav", hex(0x5a2a14), hex(0xffa030), hex(0xd49350), hex(0x7a3c18), kNeonOrange, kNeonOrange};
const Theme kStar{"star", hex(0x1a1640), hex(0x9a7bff), hex(0xc4935c), hex(0x241c58), kNeonPink, kNeonPink};

// A quadrilateral of the lane floor between lane x a..b and screen rows y0..y1.
void floorQuad(cairo_t* cr, double a, double b, double y0, double y1) {
  // Each corner's x comes from screenX at that corner's own row, so both sides follow screenX's
  // mapping of lane x at each row.
  cairo_move_to(cr, screenX(a, y0), y0);
  cairo_line_to(cr, screenX(b, y0), y0);
  cairo_line_to(cr, screenX(b, y1), y1);
  cairo_line_to(cr, screenX(a, y1), y1);
  cairo_close_path(cr);
}

// off shifts lane x so one routine can draw all three lanes. The seed drives only the board
// shades, so each lane gets its own wood pattern.
void drawLane(cairo_t* cr, const Theme& t, double off, unsigned seed) {
  Rng rng(seed);
  const double top = kPitRow, bottom = kStageH;
  // gutters
  for (double g : {off - kGutter, off + kLaneR}) {
    floorQuad(cr, g, g + kGutter, top, bottom);
    cairo_pattern_t* p = cairo_pattern_create_linear(screenX(g, 400), 0, screenX(g + kGutter, 400), 0);
    cairo_pattern_add_color_stop_rgb(p, 0, 0.30, 0.30, 0.34);
    cairo_pattern_add_color_stop_rgb(p, 0.5, 0.10, 0.10, 0.12);
    cairo_pattern_add_color_stop_rgb(p, 1, 0.30, 0.30, 0.34);
    cairo_set_source(cr, p);
    cairo_fill(cr);
    cairo_pattern_destroy(p);
  }
  // capping beyond the right gutter
  floorQuad(cr, off + kLaneR + kGutter, off + kLanePitch - kGutter, top, bottom);
  set(cr, shade(t.masking, 0.9));
  cairo_fill(cr);
  // boards
  const int boards = 39;
  // Draws 39 boards across the lane, each drawn twice: once above the foul row, and once below it
  // as the approach, which is 12% paler with its own random shade. The two draws per board
  // interleave, so their order fixes the pattern.
  for (int i = 0; i < boards; ++i) {
    const double a = off + kLaneR * i / boards, b = off + kLaneR * (i + 1) / boards;
    floorQuad(cr, a, b, top, kFoulRow);
    set(cr, shade(t.lane, 0.92 + 0.16 * rng.unit()));
    cairo_fill(cr);
    floorQuad(cr, a, b, kFoulRow, bottom);  // the approach is paler
    set(cr, shade(shade(t.lane, 1.12), 0.95 + 0.08 * rng.unit()));
    cairo_fill(cr);
  }
  // All 40 seams are added to one path and stroked together.
  for (int i = 0; i <= boards; ++i) {
    const double x = off + kLaneR * i / boards;
    cairo_move_to(cr, screenX(x, top), top);
    cairo_line_to(cr, screenX(x, bottom), bottom);
  }
  set(cr, shade(t.lane, 0.6), 0.35);
  cairo_set_line_width(cr, 0.6);
  cairo_stroke(cr);
  // the pin deck is paler
  floorQuad(cr, off, off + kLaneR, kPitRow, kDeckFront);
  set(cr, shade(t.lane, 1.15), 0.8);
  cairo_fill(cr);
  // foul line, dots and arrows
  floorQuad(cr, off, off + kLaneR, kFoulRow - 1.5, kFoulRow + 1.5);
  set(cr, Rgb{0.1, 0.05, 0.02});
  cairo_fill(cr);
  const double dotRow = rowOfZ(756), arrowRow = rowOfZ(1620);
  // Markers go on boards 5, 10, … 35: x at (5i - 0.5)/39 of the lane is the centre of board 5i.
  // The dots lie on rowOfZ(756) and are sized by laneScale there.
  for (int i = 1; i < 8; ++i) {
    const double x = off + kLaneR * (5 * i - 0.5) / boards;
    ellipse(cr, screenX(x, dotRow), dotRow, 2.2 * laneScale(dotRow), 1.2 * laneScale(dotRow));
    set(cr, Rgb{0.15, 0.07, 0.03});
    cairo_fill(cr);
    // Depth runs 1, 2, 3, 4, 3, 2, 1 for i from 1 to 7, so the arrows sit from z 1680 to 1860 in a
    // V with the middle one deepest. Only that middle arrow takes the neon colour.
    const double depth = (i <= 4 ? i : 8 - i);
    const double r0 = rowOfZ(1620 + depth * 60);
    const double s = laneScale(r0);
    cairo_move_to(cr, screenX(x, r0), r0 - 8 * s);
    cairo_line_to(cr, screenX(x, r0) + 3.5 * s, r0 + 4 * s);
    cairo_line_to(cr, screenX(x, r0) - 3.5 * s, r0 + 4 * s);
    cairo_close_path(cr);
    set(cr, i == 4 ? t.neon : Rgb{0.2, 0.08, 0.03});
    cairo_fill(cr);
    (void)arrowRow;
  }
  // the pin spots
  static const double spotX[10] = {180, 126, 234, 72, 180, 288, 18, 126, 234, 342};
  static const double spotZ[10] = {6180, 6274, 6274, 6368, 6368, 6368, 6446, 6446, 6446, 6446};
  // Ten spots in lane units, in four rows by z holding one, two, three and four pins.
  for (int i = 0; i < 10; ++i) {
    const double r = rowOfZ(spotZ[i]);
    ellipse(cr, screenX(off + spotX[i], r), r, 2.2, 0.8);
    set(cr, Rgb{0.25, 0.12, 0.05}, 0.6);
    cairo_fill(cr);
  }
  // polish: a soft sheen down the middle of the lane
  floorQuad(cr, off + 60, off + 300, kDeckFront, kFoulRow);
  // The sheen spans lane x 60 to 300, between the deck front and the foul row. It is transparent
  // at the deck, brightest 30% of the way down and faint at the foul line.
  cairo_pattern_t* p = cairo_pattern_create_linear(0, kDeckFront, 0, kFoulRow);
  cairo_pattern_add_color_stop_rgba(p, 0, 1, 1, 1, 0.0);
  cairo_pattern_add_color_stop_rgba(p, 0.3, 1, 1, 1, 0.16);
  cairo_pattern_add_color_stop_rgba(p, 1, 1, 1, 1, 0.04);
  cairo_set_source(cr, p);
  cairo_fill(cr);
  cairo_pattern_destroy(p);
}

// The whole world of one theme: wall, pits, three lanes, ball-return rail.
void drawWorld(cairo_t* cr, const Theme& t) {
  // wall and ceiling
  cairo_pattern_t* g = cairo_pattern_create_linear(0, 0, 0, kPitRow);
  // The wall gradient runs from 60% of the wall colour at the top to the full colour at kPitRow.
  // It fills the whole canvas, so rows below kPitRow take the end colour.
  cairo_pattern_add_color_stop_rgb(g, 0, shade(t.wall, 0.6).r, shade(t.wall, 0.6).g, shade(t.wall, 0.6).b);
  cairo_pattern_add_color_stop_rgb(g, 1, t.wall.r, t.wall.g, t.wall.b);
  cairo_rectangle(cr, 0, 0, kWorldW, kStageH);
  cairo_set_source(cr, g);
  cairo_fill(cr);
  cairo_pattern_destroy(g);
  // the dark pits behind the decks
  for (int k = -1; k <= 1; ++k) {
    const double off = k * kLanePitch;
    floorQuad(cr, off - kGutter, off + kLaneR + kGutter, kMaskingBottom - 2, kPitRow + 1);
    cairo_new_path(cr);
    const double l = screenX(off - kGutter, kPitRow), r = screenX(off + kLaneR + kGutter, kPitRow);
    // The pit is a screen-aligned rectangle between the gutter edges' screen x at kPitRow. It
    // reaches from just above kMaskingBottom to just past kPitRow and darkens toward the top.
    cairo_rectangle(cr, l, kMaskingBottom - 4, r - l, kPitRow - kMaskingBottom + 5);
    cairo_pattern_t* pit = cairo_pattern_create_linear(0, kMaskingBottom, 0, kPitRow);
    cairo_pattern_add_color_stop_rgb(pit, 0, 0.02, 0.01, 0.02);
    cairo_pattern_add_color_stop_rgb(pit, 1, 0.10, 0.06, 0.08);
    cairo_set_source(cr, pit);
    cairo_fill(cr);
    cairo_pattern_destroy(pit);
    // curtain folds
    for (double x = l + 4; x < r; x += 7) {
      // Vertical folds every 7 units across the pit, stroked together.
      cairo_move_to(cr, x, kMaskingBottom);
      cairo_line_to(cr, x, kPitRow - 6);
    }
    set(cr, Rgb{0.2, 0.12, 0.16}, 0.5);
    cairo_set_line_width(cr, 2);
    cairo_stroke(cr);
  }
  // floors of the three lanes
  for (int k = -1; k <= 1; ++k) drawLane(cr, t, k * kLanePitch, 100 + k);
  // the ball-return rail between our lane and the left one
  for (double dx : {-10.0, 10.0}) {
    // The rail is two lines, 10 units either side of kReturnX, each mapped through screenX at the
    // top and bottom rows.
    cairo_move_to(cr, screenX(kReturnX + dx, kPitRow), kPitRow);
    cairo_line_to(cr, screenX(kReturnX + dx, kStageH), kStageH);
  }
  set(cr, Rgb{0.85, 0.85, 0.9});
  cairo_set_line_width(cr, 1.5);
  cairo_stroke(cr);
}

// Clip to our lane with its gutters, from the deck's back edge down.
void clipOurLane(cairo_t* cr) {
  // The clip covers the lane and both gutters, from kPitRow to the stage bottom.
  floorQuad(cr, -kGutter, kLaneR + kGutter, kPitRow, kStageH);
  cairo_clip(cr);
}

void maskingUnit(cairo_t* cr, const Theme& t) {
  // The masking unit fills from the top down to kMaskingBottom, lightening downward. Three bands
  // run across its foot: the theme stripe from 16 to 11 above the bottom, cream from 9 to 6, and
  // chrome in the last 3.
  cairo_pattern_t* g = cairo_pattern_create_linear(0, 0, 0, kMaskingBottom);
  cairo_pattern_add_color_stop_rgb(g, 0, shade(t.masking, 0.7).r, shade(t.masking, 0.7).g, shade(t.masking, 0.7).b);
  cairo_pattern_add_color_stop_rgb(g, 1, shade(t.masking, 1.1).r, shade(t.masking, 1.1).g, shade(t.masking, 1.1).b);
  cairo_rectangle(cr, 0, 0, kWorldW, kMaskingBottom);
  cairo_set_source(cr, g);
  cairo_fill(cr);
  cairo_pattern_destroy(g);
  // retro stripes across the bottom and chrome trim
  cairo_rectangle(cr, 0, kMaskingBottom - 16, kWorldW, 5);
  set(cr, t.maskingInk, 0.85);
  cairo_fill(cr);
  cairo_rectangle(cr, 0, kMaskingBottom - 9, kWorldW, 3);
  set(cr, kCream, 0.8);
  cairo_fill(cr);
  cairo_rectangle(cr, 0, kMaskingBottom - 3, kWorldW, 3);
  set(cr, kChrome);
  cairo_fill(cr);
  // lane numbers over the neighbours, and the theme's sign
  const double leftX = sideDeckCentreX(-1), rightX = sideDeckCentreX(1);
  signText(cr, "11", leftX, 62, 22, kCream, shade(t.masking, 0.4));
  signText(cr, "13", rightX, 62, 22, kCream, shade(t.masking, 0.4));
  // tav gets the two neon words. Any other theme gets a row of 14 gold sparkles at three heights,
  // alternating between two sizes.
  if (t.name == "tav") {
    neonText(cr, "TAVRELON", 156, 14, 13, kNeonOrange, true);
    neonText(cr, "LANES", 322, 14, 13, kNeonOrange, true);
  } else {
    for (int i = 0; i < 14; ++i) sparkle(cr, 10 + i * 35, 10 + (i % 3) * 5, 3 + (i % 2) * 2, 4, kGold, 0.7);
  }
  // the pin-indicator plate with its unlit bulbs, and the two ball lamps
  roundRect(cr, 212, 20, 56, 46, 8);
  set(cr, kNight, 0.92);
  cairo_fill_preserve(cr);
  set(cr, kChrome);
  cairo_set_line_width(cr, 1.5);
  cairo_stroke(cr);
  // Ten unlit bulbs go at pinLight(1) to pinLight(10), and each kBallLight point gets a dark lamp
  // in a chrome ring.
  for (int pin = 1; pin <= 10; ++pin) {
    const Point p = pinLight(pin);
    ellipse(cr, p.x, p.y, 3, 3);
    set(cr, Rgb{0.35, 0.3, 0.25});
    cairo_fill(cr);
  }
  for (const Point& p : kBallLight) {
    ellipse(cr, p.x, p.y, 7, 7);
    set(cr, kChrome);
    cairo_fill(cr);
    ellipse(cr, p.x, p.y, 5, 5);
    set(cr, Rgb{0.3, 0.22, 0.1});
    cairo_fill(cr);
  }
  // The labels 1 and 2 sit 14 units outside the first and second ball lamps.
  text(cr, "1", kBallLight[0].x - 14, kBallLight[0].y, 9, true, 1, kCream, 0.8);
  text(cr, "2", kBallLight[1].x + 14, kBallLight[1].y, 9, true, 1, kCream, 0.8);
}

// Saves the full world, then cuts four masks from it and draws the masking unit on its own. Every
// name ends in the theme name, so the two themes never collide in the Writer.
void theme(Writer& out, const Theme& t) {
  // The world once; the masks are cut from it so that they match pixel for pixel.
  Canvas world(kWorldW, kStageH);
  drawWorld(world.cr, t);
  // Flushes the world's drawing before its surface is saved and then painted into the masks.
  cairo_surface_flush(world.surface);
  out.save("lane_backdrop_" + t.name, world);

  // Each mask canvas starts at world row kPitRow; translating by -kPitRow lets the clips and the
  // source use world coordinates.
  const int maskH = kStageH - kPitRow;
  {
    Canvas c(kWorldW, maskH);
    cairo_translate(c.cr, 0, -kPitRow);
    // Copies our lane and its gutters out of the world through the clip.
    clipOurLane(c.cr);
    cairo_set_source_surface(c.cr, world.surface, 0, 0);
    cairo_paint(c.cr);
    out.save("LaneMask_" + t.name, c);
  }
  {
    Canvas c(kWorldW, maskH);
    cairo_translate(c.cr, 0, -kPitRow);
    // the lips of the lane and the capping on either side of the gutters
    for (auto [a, b] : {std::pair{-kGutter - 42, -kGutter}, std::pair{kLaneR + kGutter, kLaneR + kGutter + 42},
                        std::pair{-3.0, 0.0}, std::pair{kLaneR, kLaneR + 3}})
      floorQuad(c.cr, a, b, kPitRow, kStageH);
    // The clip is the union of four strips: 42 units of capping outside each gutter, and a 3-unit
    // lip inside each lane edge.
    cairo_clip(c.cr);
    cairo_set_source_surface(c.cr, world.surface, 0, 0);
    cairo_paint(c.cr);
    out.save("Guttermask_" + t.name, c);
  }
  {
    Canvas c(kWorldW, maskH);
    cairo_translate(c.cr, 0, -kPitRow);
    // the rail's hood where it comes out at the foot of the stage
    const double r0 = 330, r1 = kStageH;
    floorQuad(c.cr, kReturnX - 16, kReturnX + 16, r0, r1);
    cairo_pattern_t* g = cairo_pattern_create_linear(0, r0, 0, r1);
    cairo_pattern_add_color_stop_rgba(g, 0, t.masking.r, t.masking.g, t.masking.b, 0.0);
    cairo_pattern_add_color_stop_rgba(g, 0.35, t.masking.r, t.masking.g, t.masking.b, 0.9);
    cairo_pattern_add_color_stop_rgba(g, 1, t.masking.r, t.masking.g, t.masking.b, 1.0);
    cairo_set_source(c.cr, g);
    cairo_fill(c.cr);
    cairo_pattern_destroy(g);
    floorQuad(c.cr, kReturnX - 16, kReturnX + 16, r0 + 30, r0 + 34);
    set(c.cr, kChrome);
    cairo_fill(c.cr);
    out.save("BallReturnOverlay_" + t.name, c);
  }
  {
    Canvas c(kWorldW, 84);
    // This canvas shows world rows 140 to 224. Under the even-odd rule, the full rectangle plus
    // the lane floor quad clips to everything except the lane bed between 0 and kLaneR; the
    // gutters stay inside the clip.
    cairo_translate(c.cr, 0, -140);
    // everything outside the lane bed, where the setter's reflection must not show
    cairo_rectangle(c.cr, 0, 0, kWorldW, kStageH);
    floorQuad(c.cr, 0, kLaneR, kPitRow, kStageH);
    cairo_set_fill_rule(c.cr, CAIRO_FILL_RULE_EVEN_ODD);
    cairo_clip(c.cr);
    cairo_set_source_surface(c.cr, world.surface, 0, 0);
    cairo_paint(c.cr);
    out.save("setter_refl_mask_" + t.name, c);
  }
  {
    Canvas c(kWorldW, kMaskingBottom);
    // Unlike the masks, the masking unit is drawn fresh on its own canvas rather than copied from
    // the world.
    maskingUnit(c.cr, t);
    out.save("pin_mechanism_fg_" + t.name, c);
  }
}

// Draws a round glow in a square canvas. The radius is half the width: near-white at the centre,
// full colour at 35% of the radius, fading to clear at the edge. On a 16-unit canvas the colour
// peaks 2.8 from the centre.
void lamp(Canvas& c, Rgb colour) {
  const double cx = c.w / 2.0, cy = c.h / 2.0, r = c.w / 2.0;
  cairo_pattern_t* g = cairo_pattern_create_radial(cx, cy, 0, cx, cy, r);
  cairo_pattern_add_color_stop_rgba(g, 0, 1, 1, 0.9, 1);
  cairo_pattern_add_color_stop_rgba(g, 0.35, colour.r, colour.g, colour.b, 1);
  cairo_pattern_add_color_stop_rgba(g, 1, colour.r, colour.g, colour.b, 0);
  cairo_arc(c.cr, cx, cy, r, 0, 2 * M_PI);
  cairo_set_source(c.cr, g);
  cairo_fill(c.cr);
  cairo_pattern_destroy(g);
}

void machinery(Writer& out) {
  // Draws only within the top kSetterH rows and is shared by the setter and its reflection at
  // different alphas. Ten cups sit 10.2 apart from x 10, with four dark vents along the top.
  auto setter = [](cairo_t* cr, double alpha) {
    // the setter's deck: a steel box with a row of pin cups along its bottom
    cairo_pattern_t* g = cairo_pattern_create_linear(0, 0, 0, kSetterH);
    cairo_pattern_add_color_stop_rgba(g, 0, 0.35, 0.36, 0.4, alpha);
    cairo_pattern_add_color_stop_rgba(g, 1, 0.7, 0.7, 0.74, alpha);
    roundRect(cr, 2, 2, kSetterW - 4, kSetterH - 4, 4);
    cairo_set_source(cr, g);
    cairo_fill(cr);
    cairo_pattern_destroy(g);
    cairo_rectangle(cr, 2, kSetterH - 10, kSetterW - 4, 8);
    set(cr, kEnamel, alpha);
    cairo_fill(cr);
    for (int i = 0; i < 10; ++i) {
      ellipse(cr, 10 + i * 10.2, kSetterH - 6, 3.5, 2);
      set(cr, Rgb{0.1, 0.1, 0.12}, alpha);
      cairo_fill(cr);
    }
    for (int i = 0; i < 4; ++i) {
      cairo_rectangle(cr, 12 + i * 28, 6, 16, 4);
      set(cr, Rgb{0.2, 0.2, 0.22}, alpha);
      cairo_fill(cr);
    }
  };
  {
    // The setter fills the top half; the lower half stays transparent.
    Canvas c(kSetterW, 2 * kSetterH);  // drawn above the registration point
    setter(c.cr, 1.0);
    out.save("Pinsetter", c);
  }
  {
    Canvas c(kSetterW, kSetterH);  // upside down, faint, fading away from the deck
    cairo_save(c.cr);
    // Translating and then flipping maps y to kSetterH - y, so the setter's bottom edge, with its
    // cups, lands at the top of the canvas.
    cairo_translate(c.cr, 0, kSetterH);
    cairo_scale(c.cr, 1, -1);
    setter(c.cr, 0.4);
    cairo_restore(c.cr);
    // DEST_IN keeps the drawing and multiplies its alpha by the fade's, 0.9 at the top down to 0.1
    // at the bottom. With the 0.4 drawing alpha, the reflection runs from 0.36 to 0.04.
    cairo_set_operator(c.cr, CAIRO_OPERATOR_DEST_IN);
    cairo_pattern_t* fade = cairo_pattern_create_linear(0, 0, 0, kSetterH);
    cairo_pattern_add_color_stop_rgba(fade, 0, 0, 0, 0, 0.9);
    cairo_pattern_add_color_stop_rgba(fade, 1, 0, 0, 0, 0.1);
    cairo_set_source(c.cr, fade);
    cairo_paint(c.cr);
    cairo_pattern_destroy(fade);
    out.save("setter_reflection", c);
  }
  // Draws a cream plate with eight enamel slashes 14 apart, each leaning from bottom-left to
  // top-right, then strokes a grey rim over them.
  auto sweeper = [](cairo_t* cr, double alpha) {
    roundRect(cr, 1, 2, kSweeperW - 2, kSweeperH - 4, 3);
    set(cr, kCream, alpha);
    cairo_fill(cr);
    for (int i = 0; i < 8; ++i) {
      cairo_move_to(cr, 6 + i * 14, kSweeperH - 3);
      cairo_line_to(cr, 14 + i * 14, 3);
    }
    set(cr, kEnamel, alpha);
    cairo_set_line_width(cr, 4);
    cairo_stroke(cr);
    roundRect(cr, 1, 2, kSweeperW - 2, kSweeperH - 4, 3);
    set(cr, Rgb{0.4, 0.4, 0.45}, alpha);
    cairo_set_line_width(cr, 1.5);
    cairo_stroke(cr);
  };
  {
    Canvas c(kSweeperW, kSweeperH);
    sweeper(c.cr, 1.0);
    out.save("Pinsweeper", c);
  }
  {
    Canvas c(kSweeperW, kSweeperH);
    // Uses the same flip as the setter's reflection, at 0.6 alpha and without a fade.
    cairo_translate(c.cr, 0, kSweeperH);
    cairo_scale(c.cr, 1, -1);
    sweeper(c.cr, 0.6);
    out.save("sweeper_reflection", c);
  }
  {
    Canvas c(16, 16);
    lamp(c, kNeonOrange);
    out.save("ball_light", c);
  }
  {
    Canvas c(9, 9);
    lamp(c, kNeonCyan);
    out.save("pin_light", c);
  }
  {
    Canvas c(9, 9);
    lamp(c, kGold);
    out.save("pin_light_tav", c);
  }
  {
    Canvas c(40, 16);
    ellipse(c.cr, 20, 8, 19, 7);
    // The radial fade runs from 55% black at the centre to clear at radius 19. The ellipse is only
    // 7 tall, so it cuts the fade short vertically.
    cairo_pattern_t* g = cairo_pattern_create_radial(20, 8, 0, 20, 8, 19);
    cairo_pattern_add_color_stop_rgba(g, 0, 0, 0, 0, 0.55);
    cairo_pattern_add_color_stop_rgba(g, 1, 0, 0, 0, 0);
    cairo_set_source(c.cr, g);
    cairo_fill(c.cr);
    cairo_pattern_destroy(g);
    out.save("ball_return_shadow", c);
  }
  // The star lane's neon sign, three steps of its loop. It sits in the top
  // bar between the menu button and the pin-deck lights (100 points).
  for (int k = 0; k < 3; ++k) {
    Canvas c(100, 36);
    // Frame k 0 lights the word with a dim star, k 1 darkens the word and lights the star, and k 2
    // lights both.
    const bool word = k != 1, star = k != 0;
    neonText(c.cr, "STARLIGHT", 58, 18, 12, kNeonPink, word);
    sparkle(c.cr, 10, 18, star ? 9 : 6, 5, star ? kNeonCyan : shade(kNeonCyan, 0.3), star ? 1 : 0.8);
    out.save(k == 0 ? "neon01" : k == 1 ? "neon02" : "neon03", c);
  }
}

}  // namespace

// Paints the themes first, then the shared machinery. The Writer rejects any name saved twice, so
// the theme-name suffixes keep the two theme() calls apart.
void paintLane(Writer& out) {
  theme(out, kTav);
  theme(out, kStar);
  machinery(out);
}

}  // namespace art
