// The score sheet of each lane theme with its digits and marks, the TV that
// hangs over the lane, the frame panel and the strikes-in-a-row boards.
#include <cmath>
#include <string>

#include "bundle/gen/art.h"
#include "bundle/gen/layout.h"

namespace art {
namespace {

using namespace layout;

struct SheetStyle {
  std::string cap;  // "Tav" or "Star"
  Rgb paper, ink, accent, mark, cabinet;
};

const SheetStyle kTavSheet{"Tav", hex(0xfff3d6), hex(0x4a2412), kNeonOrange, kEnamel, hex(0x8a4a1c)};
const SheetStyle kStarSheet{"Star", hex(0xf0eaff), hex(0x2a1a5c), kNeonPink, hex(0xd0208a), hex(0x3a3f52)};

void sheet(Writer& out, const SheetStyle& s) {
  {
    Canvas c(kSheetW, kSheetH);
    cairo_t* cr = c.cr;
    roundRect(cr, 2, 3, kSheetW - 3, kSheetH - 3, 10);
    set(cr, Rgb{0, 0, 0}, 0.35);
    cairo_fill(cr);
    // The tav sheet is a dark wood board (its bowlers' names are written in
    // white); the star sheet is pale paper (names in black).
    roundRect(cr, 0, 0, kSheetW - 3, kSheetH - 3, 10);
    if (s.cap == "Tav") {
      cairo_save(cr);
      cairo_clip(cr);
      wood(cr, 0, 0, kSheetW, kSheetH, hex(0x5a3418), false, 31);
      cairo_restore(cr);
    } else {
      set(cr, s.paper);
      cairo_fill(cr);
    }
    cairo_rectangle(cr, 0, 0, kSheetW - 3, 24);
    set(cr, s.accent, 0.85);
    cairo_fill(cr);
    // frame numbers over the columns
    for (int i = 1; i <= 10; ++i) {
      const double x = kGridX - kSheetX + kFrameW * (i - 1) + (i < 10 ? kFrameW / 2.0 : 17);
      text(cr, std::to_string(i), x, 12, 10, true, 1, kCream);
    }
    chromeFrame(cr, 0, 0, kSheetW - 3, kSheetH - 3, 10, 3);
    out.save(s.cap + "_score_sheet", c);
  }
  {
    Canvas c(kGridW, kGridH);
    cairo_t* cr = c.cr;
    cairo_rectangle(cr, 0.5, 0.5, kGridW - 1, kGridH - 1);
    set(cr, s.paper, 0.96);
    cairo_fill_preserve(cr);
    set(cr, s.ink, 0.8);
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
    for (int i = 1; i <= 10; ++i) {
      const double x0 = kFrameW * (i - 1);
      if (i > 1) {
        cairo_move_to(cr, x0 + 0.5, 0);
        cairo_line_to(cr, x0 + 0.5, kGridH);
      }
      // the small mark boxes at the top of the frame
      const int boxes = i < 10 ? 1 : 2;
      for (int b = 0; b < boxes; ++b) {
        const double bx = x0 + 11 + b * 11;
        cairo_rectangle(cr, bx + 0.5, 0.5, 11, 12);
      }
    }
    cairo_stroke(cr);
    out.save(s.cap + "_bowling_labels", c);
  }
  {
    Canvas c(kGridW, kGridH);
    cairo_rectangle(c.cr, 1, 1, kGridW - 2, kGridH - 2);
    set(c.cr, s.accent, 0.95);
    cairo_set_line_width(c.cr, 2);
    cairo_stroke(c.cr);
    cairo_rectangle(c.cr, 0, 0, kGridW, kGridH);
    set(c.cr, s.accent, 0.12);
    cairo_fill(c.cr);
    out.save(s.cap + "_name_highlight", c);
  }
  for (int wide = 0; wide < 2; ++wide) {
    const int w = wide ? 34 : kFrameW;
    Canvas c(w, 13);
    cairo_rectangle(c.cr, 0, 0, w, 13);
    set(c.cr, s.accent, 0.3);
    cairo_fill(c.cr);
    cairo_rectangle(c.cr, 1, 1, w - 2, 11);
    set(c.cr, s.mark);
    cairo_set_line_width(c.cr, 2);
    cairo_stroke(c.cr);
    out.save(s.cap + (wide ? "_round_highlight_final" : "_round_highlight"), c);
  }
  // The glyphs: digits, spare, strike, miss, period and the split circles.
  const std::string base = s.cap + "Score_number_";
  for (int d = 0; d <= 9; ++d) {
    Canvas c(kGlyphW, kGlyphH);
    text(c.cr, std::to_string(d), kGlyphW / 2.0, kGlyphH / 2.0, 9.0, true, 1, s.ink);
    out.save(base + std::to_string(d), c);
  }
  {
    Canvas c(kGlyphW, kGlyphH);  // spare: a filled half box
    cairo_move_to(c.cr, 1, kGlyphH - 1);
    cairo_line_to(c.cr, kGlyphW - 1, 1);
    cairo_line_to(c.cr, kGlyphW - 1, kGlyphH - 1);
    cairo_close_path(c.cr);
    set(c.cr, kTeal);
    cairo_fill(c.cr);
    out.save(base + "slash", c);
  }
  {
    Canvas c(kGlyphW, kGlyphH);
    cairo_move_to(c.cr, 1.5, 1.5);
    cairo_line_to(c.cr, kGlyphW - 1.5, kGlyphH - 1.5);
    cairo_move_to(c.cr, kGlyphW - 1.5, 1.5);
    cairo_line_to(c.cr, 1.5, kGlyphH - 1.5);
    set(c.cr, s.mark);
    cairo_set_line_width(c.cr, 2.4);
    cairo_stroke(c.cr);
    out.save(base + "X", c);
  }
  {
    Canvas c(kGlyphW, kGlyphH);
    cairo_rectangle(c.cr, 2, kGlyphH / 2.0 - 1, kGlyphW - 4, 2);
    set(c.cr, s.ink);
    cairo_fill(c.cr);
    out.save(base + "hyphen", c);
  }
  {
    Canvas c(kGlyphW, kGlyphH);
    ellipse(c.cr, kGlyphW / 2.0, kGlyphH - 3, 1.5, 1.5);
    set(c.cr, s.ink);
    cairo_fill(c.cr);
    out.save(base + "period", c);
  }
  for (int d = 2; d <= 8; ++d) {
    Canvas c(kSplitGlyphW, kGlyphH);
    ellipse(c.cr, kSplitGlyphW / 2.0, kGlyphH / 2.0, 5, 5);
    set(c.cr, s.mark);
    cairo_fill(c.cr);
    text(c.cr, std::to_string(d), kSplitGlyphW / 2.0, kGlyphH / 2.0, 8.5, true, 1, kCream);
    out.save(base + std::to_string(d) + "circle", c);
  }
  // The TV hanging over the lane: a cabinet round a dark screen.
  {
    Canvas c(kTvW, kTvH);
    cairo_t* cr = c.cr;
    const double sx = kTvScreenX - (kTvX - kTvW / 2.0), sy = kTvScreenY - (kTvY - kTvH / 2.0);
    for (double x : {60.0, kTvW - 60.0}) {
      cairo_rectangle(cr, x - 2, 0, 4, 14);
      set(cr, kChrome);
      cairo_fill(cr);
    }
    roundRect(cr, 4, 12, kTvW - 8, kTvH - 14, 18);
    if (s.cap == "Tav") {
      cairo_save(cr);
      cairo_clip(cr);
      wood(cr, 0, 0, kTvW, kTvH, s.cabinet, false, 77);
      cairo_restore(cr);
    } else {
      set(cr, s.cabinet);
      cairo_fill(cr);
      chromeFrame(cr, 4, 12, kTvW - 8, kTvH - 14, 18, 4);
    }
    roundRect(cr, sx - kTvScreenW / 2.0 - 4, sy - kTvScreenH / 2.0 - 4, kTvScreenW + 8, kTvScreenH + 8, 14);
    set(cr, Rgb{0.1, 0.1, 0.1});
    cairo_fill(cr);
    roundRect(cr, sx - kTvScreenW / 2.0, sy - kTvScreenH / 2.0, kTvScreenW, kTvScreenH, 12);
    cairo_pattern_t* g = cairo_pattern_create_radial(sx, sy, 10, sx, sy, kTvScreenW * 0.6);
    cairo_pattern_add_color_stop_rgb(g, 0, 0.16, 0.2, 0.22);
    cairo_pattern_add_color_stop_rgb(g, 1, 0.03, 0.04, 0.05);
    cairo_set_source(cr, g);
    cairo_fill(cr);
    cairo_pattern_destroy(g);
    // Between movies the screen shows the house's name, never an empty box:
    // it is in view while a movie opens and while the sheet comes back.
    const bool tav = s.cap == "Tav";
    neonText(cr, tav ? "TAVRELON" : "STARLIGHT", sx, sy - kTvScreenH * 0.14, kTvScreenH * 0.2, s.accent, true);
    neonText(cr, "LANES", sx, sy + kTvScreenH * 0.16, kTvScreenH * 0.2, kNeonCyan, true);
    ellipse(cr, kTvW - 10, kTvH - 10, 4, 4);
    set(cr, s.accent);
    cairo_fill(cr);
    out.save(s.cap + "_Tv_screen", c);
  }
}

void panel(Writer& out) {
  {
    // The frame panel: the name strip (its middle is the registration point,
    // 18 down) and a lower strip that carries the frame number.
    Canvas c(360, 62);
    cairo_t* cr = c.cr;
    // Both strips solid: the lane number they slide over must not show through.
    roundRect(cr, 0, 0, 380, 36, 12);
    set(cr, kNight, 1.0);
    cairo_fill_preserve(cr);
    set(cr, kNeonOrange);
    cairo_set_line_width(cr, 2);
    cairo_stroke(cr);
    roundRect(cr, 24, 34, 380, 26, 10);
    set(cr, kNight, 1.0);
    cairo_fill(cr);
    out.save("Name_backstrip", c);
  }
  for (int f = 1; f <= 10; ++f) {
    // The number sits left of the middle, so that the panel's right edge shows it whole.
    Canvas c(64, 26);
    cairo_t* cr = c.cr;
    roundRect(cr, 2, 2, 28, 22, 8);
    set(cr, kGold);
    cairo_fill(cr);
    text(cr, std::to_string(f), 16, 13, 13, true, 1, kNight);
    out.save("Frame_" + std::to_string(f), c);
  }
  {
    Canvas c(200, 90);
    cairo_t* cr = c.cr;
    roundRect(cr, 3, 4, 196, 85, 14);
    set(cr, Rgb{0, 0, 0}, 0.4);
    cairo_fill(cr);
    roundRect(cr, 0, 0, 196, 85, 14);
    set(cr, kCream);
    cairo_fill(cr);
    chromeFrame(cr, 0, 0, 196, 85, 14, 4);
    sparkle(cr, 20, 18, 8, 4, kNeonOrange);
    sparkle(cr, 176, 66, 8, 4, kNeonOrange);
    out.save("game_over_placard", c);
  }
  {
    // The strikes board hangs where the score sheet would: labels and multipliers
    // round the text members that the game fills in.
    Canvas c(280, 160);
    cairo_t* cr = c.cr;
    roundRect(cr, 0, 0, 278, 158, 14);
    set(cr, kNight);  // solid: the TV's letters behind it must not show through
    cairo_fill(cr);
    chromeFrame(cr, 0, 0, 278, 158, 14, 3);
    neonText(cr, "STRIKES IN A ROW", 140, 18, 14, kNeonCyan, true);
    const char* labels[3] = {"STRIKES", "TURKEYS", "SIX-PACKS"};
    const char* times[3] = {"x 10", "x 50", "x 500"};
    for (int r = 0; r < 3; ++r) {
      const double y = 94 + 26 * r - 50;
      text(cr, labels[r], 14, y, 12, true, 0, kGold);
      roundRect(cr, 262 - 100 - 18, y - 9, 36, 18, 5);
      set(cr, Rgb{1, 1, 1}, 0.12);
      cairo_fill(cr);
      text(cr, times[r], 115, y, 10, true, 1, kCream, 0.8);
      roundRect(cr, 322 - 100 - 20, y - 9, 40, 18, 5);
      set(cr, Rgb{1, 1, 1}, 0.12);
      cairo_fill(cr);
    }
    text(cr, "SCORE", 14, 140, 14, true, 0, kNeonOrange);
    roundRect(cr, 300 - 100 - 52, 140 - 11, 104, 22, 6);
    set(cr, Rgb{1, 1, 1}, 0.15);
    cairo_fill(cr);
    out.save("strikes_scoreboard", c);
  }
  {
    Canvas c(100, 56);
    cairo_t* cr = c.cr;
    roundRect(cr, 1, 1, 98, 54, 12);
    set(cr, kNight, 0.9);
    cairo_fill_preserve(cr);
    set(cr, kNeonCyan);
    cairo_set_line_width(cr, 2);
    cairo_stroke(cr);
    text(cr, "SCORE", 10, 18, 10, true, 0, kGold);
    text(cr, "OUTS", 10, 40, 10, true, 0, kGold);
    out.save("strikes_scoredisplay", c);
  }
}

}  // namespace

void paintSheet(Writer& out) {
  sheet(out, kTavSheet);
  sheet(out, kStarSheet);
  panel(out);
}

}  // namespace art
