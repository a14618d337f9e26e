// The menu screens: title, lane chooser, player set-up, options, trophy room,
// the question overlays and their buttons. Portrait screens of 320 x 480.
#include <cmath>
#include <functional>
#include <string>

#include "bundle/gen/art.h"

namespace art {
namespace {

// Draws each picture on its own new w by h canvas and hands it to the writer, so no drawing state
// carries from one picture to the next. The draw callback runs before out.save returns, so callers
// can safely pass lambdas that capture locals by reference.
void save(Writer& out, const std::string& name, int w, int h, const std::function<void(Canvas&)>& draw) {
  Canvas c(w, h);
  draw(c);
  out.save(name, c);
}

// Off, on and touched pictures of a pill button.
void pill3(Writer& out, const std::string& base, const std::string& overName, const std::string& label, Rgb colour,
           int w, int h, double size = 17) {
  // Both pictures share one size, label, colour and text size; only the Look differs, so the two
  // states line up exactly when swapped.
  save(out, base, w, h, [&](Canvas& c) { pillButton(c, label, colour, Look::Off, size); });
  save(out, overName, w, h, [&](Canvas& c) { pillButton(c, label, colour, Look::Touched, size); });
}

// A retro screen backdrop: wallpaper, a wood wainscot and a header sign.
void screenBackground(Canvas& c, const std::string& header, Rgb accent, unsigned seed) {
  cairo_t* cr = c.cr;
  // Layers go from back to front: wallpaper, ceiling glow, wood wainscot, rail and header sign.
  // Each later step paints over the earlier ones.
  wallpaper(cr, c.w, c.h, kPlum, accent, seed);
  // ceiling glow
  cairo_pattern_t* g = cairo_pattern_create_linear(0, 0, 0, 140);
  cairo_pattern_add_color_stop_rgba(g, 0, accent.r, accent.g, accent.b, 0.25);
  cairo_pattern_add_color_stop_rgba(g, 1, accent.r, accent.g, accent.b, 0.0);
  cairo_rectangle(cr, 0, 0, c.w, 140);
  cairo_set_source(cr, g);
  cairo_fill(cr);
  cairo_pattern_destroy(g);
  // wood wainscot at the foot
  wood(cr, 0, c.h - 70, c.w, 70, kWood, true, seed + 7);
  // The chrome rail covers y from h - 74 to h - 68, so it overlaps the top 2 pixels of the wood
  // strip that starts at h - 70. With h = 480 the rail spans 406 to 412.
  cairo_rectangle(cr, 0, c.h - 74, c.w, 6);
  set(cr, kChrome);
  cairo_fill(cr);
  cairo_rectangle(cr, 0, c.h - 71, c.w, 1);
  set(cr, Rgb{0.4, 0.4, 0.45});
  cairo_fill(cr);
  // An empty header leaves the top band as bare wallpaper; the title and options screens rely on
  // this to draw their own top parts.
  if (!header.empty()) {
    roundRect(cr, 20, 22, c.w - 40, 50, 12);
    set(cr, kNight, 0.85);
    cairo_fill_preserve(cr);
    set(cr, accent, 0.9);
    cairo_set_line_width(cr, 2);
    cairo_stroke(cr);
    // The sign box runs from y = 22 to 72, so y = 47 puts the text at its vertical middle.
    neonText(cr, header, c.w / 2.0, 47, 22, accent, true);
  }
}

void titleScreen(Writer& out) {
  save(out, "Default", 320, 480, [](Canvas& c) {
    cairo_t* cr = c.cr;
    screenBackground(c, "", kNeonPink, 11);
    // the sign board with its unlit letters
    roundRect(cr, 10, 24, 300, 150, 18);
    set(cr, kNight, 0.92);
    cairo_fill_preserve(cr);
    cairo_set_line_width(cr, 4);
    set(cr, kChrome);
    cairo_stroke(cr);
    // bulbs round the board
    for (int i = 0; i < 30; ++i) {
      const double t = i / 30.0;
      double x, y;
      if (t < 0.5) {
        x = 22 + t * 2 * 276;
        y = 32;
      } else {
        x = 22 + (t - 0.5) * 2 * 276;
        y = 166;
      }
      ellipse(cr, x, y, 2.5, 2.5);
      set(cr, kGold, 0.55);
      cairo_fill(cr);
    }
    neonText(cr, "TAVRELON", 160, 58, 30, kNeonPink, false);
    const char* letters = "BOWLING";
    // The centres come from titleLetterCentres, which measures the letters at the same size, 40,
    // used here. It returns one entry per letter of "BOWLING", so indexes 0 to 6 are all valid.
    const std::vector<int> at = titleLetterCentres();
    for (int i = 0; i < 7; ++i) neonText(cr, std::string(1, letters[i]), at[i], 134, 40, kNeonCyan, false);
    // a lane fading into the floor
    cairo_move_to(cr, 120, 430);
    cairo_line_to(cr, 200, 430);
    cairo_line_to(cr, 250, 480);
    cairo_line_to(cr, 70, 480);
    cairo_close_path(cr);
    set(cr, kWood, 0.5);
    cairo_fill(cr);
    text(cr, "3D", 30, 205, 26, true, 1, kGold);
    pin(cr, 286, 224, 44, 0.15, 0, true);
    pin(cr, 272, 226, 40, -0.1, 0, true);
  });
  save(out, "loadcover", 320, 480, [](Canvas& c) {
    screenBackground(c, "BOWLING 3D", kNeonOrange, 12);
    text(c.cr, "Loading...", 160, 260, 20, true, 1, kCream);
  });
  // Only the first three names are used as sign frames. The fourth names the separate 40 by 40
  // sparkle saved below.
  const char* tops[4] = {"signtop001", "signtop002", "signtop003", "signtop004"};
  for (int k = 0; k < 3; ++k) {
    save(out, tops[k], 240, 50, [k](Canvas& c) {
      cairo_t* cr = c.cr;
      neonText(cr, "TAVRELON", 120, 24, 30, kNeonPink, true);
      // chasing stars either side
      for (int s = 0; s < 3; ++s) {
        // A star is lit when (s + k) % 3 == 0. Frame 0 lights s = 0, frame 1 lights s = 2 and
        // frame 2 lights s = 1. Since x = 14 + 6s on the left, the lit star moves one place toward
        // the outer edge each frame and then wraps around. The right side mirrors this.
        const bool on = (s + k) % 3 == 0;
        sparkle(cr, 14 + s * 6, 24, on ? 7 : 4, 4, kGold, on ? 1 : 0.4);
        sparkle(cr, 226 - s * 6, 24, on ? 7 : 4, 4, kGold, on ? 1 : 0.4);
      }
    });
  }
  save(out, tops[3], 40, 40, [](Canvas& c) {
    sparkle(c.cr, 20, 20, 19, 4, Rgb{1, 1, 1}, 0.9);
    sparkle(c.cr, 20, 20, 9, 4, kGold, 1);
  });
  const char* names[7] = {"signbowlingB", "signbowlingO", "signbowlingW", "signbowlingL",
                          "signbowlingI", "signbowlingN", "signbowlingG"};
  for (int i = 0; i < 7; ++i) {
    save(out, names[i], 40, 56, [i](Canvas& c) {
      const char* letters = "BOWLING";
      // Letters at even indexes (B, W, I, G) are cyan and those at odd indexes (O, L, N) are
      // orange.
      neonText(c.cr, std::string(1, letters[i]), 20, 28, 40, i % 2 ? kNeonOrange : kNeonCyan, true);
    });
  }
  pill3(out, "gobowling_btn", "gobowling_btn_over", "GO BOWLING", kEnamel, 210, 44);
  pill3(out, "playstrikes_btn", "playstrikes_btn_over", "STRIKES IN A ROW", kTeal, 210, 44, 15);
  pill3(out, "trophyroom_btn", "trophyroom_btn_over", "TROPHY ROOM", hex(0xb8741e), 210, 44);
  pill3(out, "highscores_btn", "highscores_btn_over", "HIGH SCORES", hex(0x6d3bb0), 210, 44);
  pill3(out, "tenpinbut", "tenpinbut_over", "TEN PIN", kEnamel, 108, 38, 15);
  pill3(out, "strikesbut", "strikesbut_over", "STRIKES", kTeal, 108, 38, 15);
}

void overlays(Writer& out) {
  save(out, "Mask", 320, 480, [](Canvas& c) {
    set(c.cr, kNight, 0.62);
    cairo_paint(c.cr);
  });
  // Wide enough that the questions' 228-point text box keeps clear of the frame.
  save(out, "resume_placard", 288, 150, [](Canvas& c) {
    cairo_t* cr = c.cr;
    roundRect(cr, 3, 5, 284, 144, 16);
    set(cr, Rgb{0, 0, 0}, 0.4);
    cairo_fill(cr);
    roundRect(cr, 0, 0, 284, 144, 16);
    // The save and restore pair limits the rounded clip to the wood grain, so the later fills and
    // the frame are not clipped.
    cairo_save(cr);
    cairo_clip(cr);
    wood(cr, 0, 0, 284, 144, kWood, false, 5);
    cairo_restore(cr);
    roundRect(cr, 10, 10, 264, 124, 10);
    set(cr, kCream);
    cairo_fill(cr);
    chromeFrame(cr, 0, 0, 284, 144, 16, 4);
    pin(cr, 20, 130, 22, -0.12, 0, true);
    pin(cr, 29, 131, 23, 0.1, 0, true);
  });
  save(out, "resume_yes", 56, 34, [](Canvas& c) { pillButton(c, "YES", hex(0x2e9a3e), Look::Off, 15); });
  save(out, "resume_yes_over", 56, 34, [](Canvas& c) { pillButton(c, "YES", hex(0x2e9a3e), Look::Touched, 15); });
  save(out, "resume_no", 56, 34, [](Canvas& c) { pillButton(c, "NO", kEnamel, Look::Off, 15); });
  save(out, "resume_no_over", 56, 34, [](Canvas& c) { pillButton(c, "NO", kEnamel, Look::Touched, 15); });
  for (int on = 0; on < 2; ++on) {
    save(out, on ? "infobutton_on" : "infobutton_off", 34, 34, [on](Canvas& c) {
      cairo_t* cr = c.cr;
      // A shadow is drawn 2 points lower, then the chrome disc. An inner disc 3 points smaller
      // leaves a chrome ring. Only that inner colour shows the on or off state.
      ellipse(cr, 17, 18, 15, 15);
      set(cr, Rgb{0, 0, 0}, 0.4);
      cairo_fill(cr);
      ellipse(cr, 17, 16, 15, 15);
      set(cr, kChrome);
      cairo_fill(cr);
      ellipse(cr, 17, 16, 12, 12);
      set(cr, on ? kNeonOrange : kTeal);
      cairo_fill(cr);
      text(cr, "i", 17, 16, 17, true, 1, kCream);
    });
  }
}

// A small picture of a lane for the lane chooser.
void laneCard(Canvas& c, const std::string& title, Rgb tint, Rgb neon, bool lit) {
  cairo_t* cr = c.cr;
  const double w = c.w, h = c.h;
  // The outer rounded rect is filled dark, and everything after the clip stays inside a rect inset
  // by 8. This leaves a dark band that the border stroke drawn later sits on.
  roundRect(cr, 4, 4, w - 8, h - 8, 14);
  set(cr, kNight);
  cairo_fill(cr);
  cairo_save(cr);
  roundRect(cr, 8, 8, w - 16, h - 16, 10);
  cairo_clip(cr);
  // back wall
  cairo_pattern_t* g = cairo_pattern_create_linear(0, 8, 0, 60);
  cairo_pattern_add_color_stop_rgb(g, 0, shade(tint, 0.5).r, shade(tint, 0.5).g, shade(tint, 0.5).b);
  cairo_pattern_add_color_stop_rgb(g, 1, shade(tint, 0.2).r, shade(tint, 0.2).g, shade(tint, 0.2).b);
  cairo_rectangle(cr, 0, 0, w, h);
  cairo_set_source(cr, g);
  cairo_fill(cr);
  cairo_pattern_destroy(g);
  // the lane in perspective
  cairo_move_to(cr, w / 2 - 18, 52);
  cairo_line_to(cr, w / 2 + 18, 52);
  cairo_line_to(cr, w / 2 + 90, h);
  cairo_line_to(cr, w / 2 - 90, h);
  cairo_close_path(cr);
  set(cr, mix(kWood, tint, 0.25));
  cairo_fill(cr);
  for (int p = 0; p < 10; ++p) {
    // These offsets lay the ten pins out in rows of 1, 2, 3 and 4. The row with py = 3 is nearest
    // the viewer and the row with py = -3 is farthest back, all relative to y = 55.
    static const double px[10] = {0, -5, 5, -10, 0, 10, -15, -5, 5, 15};
    static const double py[10] = {3, 1, 1, -1, -1, -1, -3, -3, -3, -3};
    pin(cr, w / 2 + px[p], 55 + py[p], 14, 0, 0, true);
  }
  // The clip is dropped here so the border and name plate can extend past the inset area.
  cairo_restore(cr);
  roundRect(cr, 4, 4, w - 8, h - 8, 14);
  set(cr, lit ? kGold : Rgb{0.6, 0.6, 0.62});
  cairo_set_line_width(cr, lit ? 5 : 3);
  cairo_stroke(cr);
  roundRect(cr, 14, h - 40, w - 28, 30, 8);
  set(cr, kNight, 0.8);
  cairo_fill(cr);
  // A lit card gets a neon title, a thicker gold border and a corner sparkle. An unlit card gets
  // plain cream text at 0.85 alpha and a thin grey border.
  if (lit)
    neonText(cr, title, w / 2, h - 25, 17, neon, true);
  else
    text(cr, title, w / 2, h - 25, 17, true, 1, kCream, 0.85);
  if (lit) sparkle(cr, w - 24, 24, 12, 4, kGold);
}

void laneChooser(Writer& out) {
  save(out, "lanescreen_bg", 320, 480, [](Canvas& c) {
    screenBackground(c, "CHOOSE YOUR LANE", kNeonCyan, 21);
    text(c.cr, "Touch a lane, then go on", 160, 370, 12, false, 1, kCream, 0.8);
  });
  for (int lit = 0; lit < 2; ++lit) {
    save(out, lit ? "lanetav_over" : "lanetav_off", 264, 120,
         [lit](Canvas& c) { laneCard(c, "TAVRELON LANES", hex(0xd07a30), kNeonOrange, lit); });
    save(out, lit ? "lanestar_over" : "lanestar_off", 264, 120,
         [lit](Canvas& c) { laneCard(c, "STARLIGHT LANES", hex(0x6a3ad0), kNeonPink, lit); });
  }
  pill3(out, "playersballs_btn", "playersballs_btn_over", "PLAYERS & BALLS", kEnamel, 220, 44, 16);
}

// Entries line up by index with kBallNames, and those names form parts of the ball picture names.
const Rgb kBallColours[4] = {hex(0x2a2a36), hex(0xc41a1a), hex(0x1fa23c), hex(0x7b2fbf)};
const char* kBallNames[4] = {"black", "red", "green", "purple"};

void playerSetup(Writer& out) {
  // One painter serves both set-up screens. The strikes variant draws a single bowler row and uses
  // a different accent colour and wallpaper seed.
  auto background = [](Canvas& c, const std::string& header, bool strikes) {
    screenBackground(c, header, strikes ? kNeonCyan : kNeonOrange, strikes ? 32 : 31);
    cairo_t* cr = c.cr;
    const int rows = strikes ? 1 : 4;
    const int base = strikes ? 135 : 125;
    text(cr, strikes ? "BOWLER" : "BOWLERS", 160, base - 14, 13, true, 1, kGold);
    for (int i = 0; i < rows; ++i) {
      // The rows are 35 apart. With four rows at y = 125, 160, 195 and 230, the last box ends at
      // 230 - 3 + 34 = 261, just above the ball colour panel at 266.
      const int y = base + 35 * i;
      roundRect(cr, 30, y - 3, 262, 34, 8);
      set(cr, kNight, 0.6);
      cairo_fill(cr);
      // The row number sits at x = 20, to the left of the box, which starts at x = 30.
      text(cr, std::to_string(i + 1), 20, y + 14, 13, true, 1, kCream, 0.8);
    }
    roundRect(cr, 26, 266, 268, 66, 10);
    set(cr, kNight, 0.55);
    cairo_fill(cr);
    text(cr, "BALL COLOUR", 160, 276, 12, true, 1, kGold);
    roundRect(cr, 8, 346, 304, 54, 10);
    set(cr, kNight, 0.55);
    cairo_fill(cr);
    text(cr, "BALL WEIGHT", 160, 354, 12, true, 1, kGold);
  };
  // Capturing background by reference is fine, because save runs the lambda before it returns.
  save(out, "playerscreen_bg", 320, 480, [&](Canvas& c) { background(c, "WHO'S BOWLING?", false); });
  save(out, "playerscreen_bg_strikes", 320, 480, [&](Canvas& c) { background(c, "STRIKES IN A ROW", true); });
  for (int on = 0; on < 2; ++on) {
    save(out, on ? "xbox_on" : "xbox_off", 26, 26, [on](Canvas& c) {
      cairo_t* cr = c.cr;
      roundRect(cr, 1, 1, 24, 24, 6);
      set(cr, kChrome);
      cairo_fill(cr);
      roundRect(cr, 3, 3, 20, 20, 5);
      set(cr, on ? kEnamel : Rgb{0.45, 0.45, 0.5});
      cairo_fill(cr);
      cairo_move_to(cr, 8, 8);
      cairo_line_to(cr, 18, 18);
      cairo_move_to(cr, 18, 8);
      cairo_line_to(cr, 8, 18);
      set(cr, kCream);
      cairo_set_line_width(cr, 3);
      cairo_stroke(cr);
    });
  }
  for (int white = 0; white < 2; ++white) {
    save(out, white ? "textEntryBoxWhite" : "textEntryBoxGray", 181, 28, [white](Canvas& c) {
      cairo_t* cr = c.cr;
      // The half-pixel offset and the 181 by 28 canvas keep the whole outline inside the picture.
      roundRect(cr, 0.5, 0.5, 180, 27, 7);
      set(cr, white ? Rgb{1, 1, 1} : Rgb{0.74, 0.73, 0.72});
      cairo_fill_preserve(cr);
      set(cr, white ? kGold : Rgb{0.45, 0.45, 0.48});
      cairo_set_line_width(cr, white ? 2.5 : 1.5);
      cairo_stroke(cr);
    });
  }
  for (int k = 0; k < 4; ++k) {
    for (int on = 0; on < 2; ++on) {
      // Each colour gets an on and an off picture, for example "SelectBall_red_on" and
      // "SelectBall_red_off".
      const std::string name = std::string("SelectBall_") + kBallNames[k] + (on ? "_on" : "_off");
      save(out, name, 56, 56, [k, on](Canvas& c) {
        cairo_t* cr = c.cr;
        // Only the selected state gets the translucent gold halo and ring. Both states share the
        // shadow, which is offset by (1, 3), and the ball.
        if (on) {
          ellipse(cr, 28, 28, 27, 27);
          set(cr, kGold, 0.35);
          cairo_fill(cr);
          ellipse(cr, 28, 28, 25, 25);
          set(cr, kGold);
          cairo_set_line_width(cr, 3);
          cairo_stroke(cr);
        }
        ellipse(cr, 29, 31, 20, 20);
        set(cr, Rgb{0, 0, 0}, 0.35);
        cairo_fill(cr);
        // The off ball is drawn at 0.85 alpha so that the selected one stands out.
        ball(cr, 28, 28, 20, kBallColours[k], 0.15, on ? 1.0 : 0.85);
      });
    }
    save(out, std::string("smball_") + kBallNames[k], 20, 20,
         [k](Canvas& c) { ball(c.cr, 10, 10, 9, kBallColours[k], 0.15); });
  }
  const int weights[6] = {6, 8, 10, 12, 14, 16};
  for (int w : weights) {
    // Names follow the weight, from "btn_6lb" up to "btn_16lb", and each has a matching "_over"
    // picture.
    const std::string base = "btn_" + std::to_string(w) + "lb";
    save(out, base, 46, 34, [w](Canvas& c) { pillButton(c, std::to_string(w) + "lb", hex(0x5d5f6a), Look::Off, 12); });
    // The over picture uses Look::On with an orange colour, not Look::Touched.
    save(out, base + "_over", 46, 34,
         [w](Canvas& c) { pillButton(c, std::to_string(w) + "lb", hex(0xd88a20), Look::On, 12); });
  }
  for (int lit = 0; lit < 2; ++lit) {
    save(out, lit ? "gobowlarrow_btn_over" : "gobowlarrow_btn", 130, 50, [lit](Canvas& c) {
      cairo_t* cr = c.cr;
      // Builds the arrow outline offset by (dx, dy). The shaft runs from y = 12 to 38, and the
      // head spans x = 88 to 126 with its tip at y = 25. cairo_new_path drops any leftover path
      // first, so the shape starts fresh each time.
      auto arrow = [&](double dx, double dy) {
        cairo_new_path(cr);
        cairo_move_to(cr, 4 + dx, 12 + dy);
        cairo_line_to(cr, 88 + dx, 12 + dy);
        cairo_line_to(cr, 88 + dx, 2 + dy);
        cairo_line_to(cr, 126 + dx, 25 + dy);
        cairo_line_to(cr, 88 + dx, 48 + dy);
        cairo_line_to(cr, 88 + dx, 38 + dy);
        cairo_line_to(cr, 4 + dx, 38 + dy);
        cairo_close_path(cr);
      };
      arrow(2, 2);
      set(cr, Rgb{0, 0, 0}, 0.4);
      cairo_fill(cr);
      // When pressed, the arrow and its text move down 1 point and darken toward the shadow, which
      // stays fixed at (2, 2).
      arrow(0, lit ? 1 : 0);
      set(cr, lit ? shade(kEnamel, 0.75) : kEnamel);
      cairo_fill_preserve(cr);
      set(cr, kChrome);
      cairo_set_line_width(cr, 3);
      cairo_stroke(cr);
      text(cr, "BOWL!", 56, 25 + (lit ? 1 : 0), 17, true, 1, kCream);
    });
  }
}

void optionsScreen(Writer& out) {
  // Behind the help text: the window's own background.
  save(out, "options_bg", 320, 480, [](Canvas& c) {
    cairo_t* cr = c.cr;
    set(cr, hex(0x1d1030));
    cairo_paint(cr);
    // A band at the top darkens from a lighter plum at y = 20 to a deeper one at y = 124. Below
    // 140 only the flat base colour remains.
    cairo_pattern_t* g = cairo_pattern_create_linear(0, 20, 0, 124);
    cairo_pattern_add_color_stop_rgb(g, 0, 0.16, 0.08, 0.24);
    cairo_pattern_add_color_stop_rgb(g, 1, 0.08, 0.04, 0.12);
    cairo_rectangle(cr, 0, 0, 320, 140);
    cairo_set_source(cr, g);
    cairo_fill(cr);
    cairo_pattern_destroy(g);
  });
  // Over the help text: everything else, with a window where the text shows.
  save(out, "options_bg_hole", 320, 480, [](Canvas& c) {
    cairo_t* cr = c.cr;
    screenBackground(c, "", kNeonCyan, 41);
    cairo_save(cr);
    // CLEAR makes this fill erase pixels to full transparency, which cuts the window. The restore
    // that follows brings back the default operator, so later fills paint normally.
    cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
    roundRect(cr, 18, 26, 284, 94, 10);
    cairo_fill(cr);
    cairo_restore(cr);
    // The frame is 4 points larger than the window on each side, so it borders the window's edge.
    chromeFrame(cr, 14, 22, 292, 102, 13, 4);
    // the arrow strip, the slider tracks and the toggle tracks
    roundRect(cr, 92, 170, 214, 74, 10);
    set(cr, kNight, 0.7);
    cairo_fill(cr);
    roundRect(cr, 8, 170, 82, 74, 10);
    set(cr, kNight, 0.7);
    cairo_fill(cr);
    text(cr, "VOLUME", 160, 160, 12, true, 1, kGold);
    // These are the two volume slider tracks, at y = 191 and 225, inside the panel that spans 170
    // to 244.
    for (int y : {191, 225}) {
      roundRect(cr, 104, y - 1, 186, 10, 5);
      set(cr, Rgb{0.05, 0.03, 0.08});
      cairo_fill_preserve(cr);
      set(cr, Rgb{0.5, 0.5, 0.55});
      cairo_set_line_width(cr, 1);
      cairo_stroke(cr);
    }
    for (int x : {60, 193}) {
      roundRect(cr, x - 6, 246, 78, 66, 10);
      set(cr, kNight, 0.7);
      cairo_fill(cr);
      // Each toggle track is 66 by 22 with radius 11, which gives fully round ends.
      roundRect(cr, x, 269, 66, 22, 11);
      set(cr, Rgb{0.05, 0.03, 0.08});
      cairo_fill_preserve(cr);
      set(cr, Rgb{0.55, 0.55, 0.6});
      cairo_set_line_width(cr, 1.5);
      cairo_stroke(cr);
    }
    // The credits' panel ends above the floor's rail (at 480 - 74).
    roundRect(cr, 4, 304, 312, 96, 12);
    set(cr, kNight, 0.75);
    cairo_fill(cr);
  });
  for (int pressed = 0; pressed < 2; ++pressed) {
    save(out, pressed ? "arrow_pressed" : "arrow", 130, 20, [pressed](Canvas& c) {
      cairo_t* cr = c.cr;
      roundRect(cr, 1, 1, 128, 18, 9);
      set(cr, pressed ? kNeonOrange : kTeal);
      cairo_fill(cr);
      // The pressed picture shows upward triangles and the unpressed one shows downward triangles.
      text(cr, pressed ? "\u25B2 MORE \u25B2" : "\u25BC MORE \u25BC", 65, 10, 11, true, 1, kCream);
    });
  }
  pill3(out, "done_btn", "done_btn_over", "DONE", hex(0x2e9a3e), 80, 34, 15);
  pill3(out, "menu_btn", "menu_btn_over", "MENU", kEnamel, 80, 34, 15);
  save(out, "slider_btn", 24, 24, [](Canvas& c) {
    cairo_t* cr = c.cr;
    ellipse(cr, 12, 13, 10, 10);
    set(cr, Rgb{0, 0, 0}, 0.4);
    cairo_fill(cr);
    // The gradient's inner circle sits up and to the left of the knob's centre, which puts the
    // bright spot toward the top left.
    cairo_pattern_t* g = cairo_pattern_create_radial(9, 8, 1, 12, 12, 11);
    cairo_pattern_add_color_stop_rgb(g, 0, 1, 1, 1);
    cairo_pattern_add_color_stop_rgb(g, 1, 0.45, 0.45, 0.5);
    ellipse(cr, 12, 12, 10, 10);
    cairo_set_source(cr, g);
    cairo_fill(cr);
    cairo_pattern_destroy(g);
    ellipse(cr, 12, 12, 4, 4);
    set(cr, kNeonOrange);
    cairo_fill(cr);
  });
  // The 64 by 8 strip has no ends or corners, so its gradient runs only top to bottom.
  save(out, "slider_fill", 64, 8, [](Canvas& c) {
    cairo_pattern_t* g = cairo_pattern_create_linear(0, 0, 0, 8);
    cairo_pattern_add_color_stop_rgb(g, 0, 1.0, 0.8, 0.4);
    cairo_pattern_add_color_stop_rgb(g, 1, 0.85, 0.35, 0.1);
    cairo_rectangle(c.cr, 0, 0, 64, 8);
    cairo_set_source(c.cr, g);
    cairo_fill(c.cr);
    cairo_pattern_destroy(g);
  });
  save(out, "toggle_slider", 34, 24, [](Canvas& c) {
    cairo_t* cr = c.cr;
    roundRect(cr, 1, 2, 32, 21, 10);
    set(cr, Rgb{0, 0, 0}, 0.4);
    cairo_fill(cr);
    roundRect(cr, 1, 1, 32, 21, 10);
    cairo_pattern_t* g = cairo_pattern_create_linear(0, 1, 0, 22);
    cairo_pattern_add_color_stop_rgb(g, 0, 1, 1, 1);
    cairo_pattern_add_color_stop_rgb(g, 1, 0.5, 0.5, 0.55);
    cairo_set_source(cr, g);
    cairo_fill(cr);
    cairo_pattern_destroy(g);
    for (int i = 0; i < 3; ++i) {
      // The grip lines sit at x = 12.5, 16.5 and 20.5. The half-pixel positions let the 1 point
      // strokes land on single pixel columns.
      cairo_move_to(cr, 12.5 + 4 * i, 7);
      cairo_line_to(cr, 12.5 + 4 * i, 16);
    }
    set(cr, Rgb{0.35, 0.35, 0.4});
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
  });
}

void trophyScreen(Writer& out) {
  save(out, "trophycase_bg", 320, 480, [](Canvas& c) {
    cairo_t* cr = c.cr;
    screenBackground(c, "TROPHY ROOM", kGold, 51);
    // The cup is symmetric about cx and 44 wide at its rim. It narrows to a stem from top + 36 to
    // top + 46, then a foot out to top + 52. The horizontal gradient is brightest at 40 percent
    // across, and the wooden plinth and label go below the foot.
    auto trophy = [&](double cx, double top, Rgb metal, const std::string& label) {
      cairo_pattern_t* g = cairo_pattern_create_linear(cx - 22, 0, cx + 22, 0);
      cairo_pattern_add_color_stop_rgb(g, 0, shade(metal, 0.6).r, shade(metal, 0.6).g, shade(metal, 0.6).b);
      cairo_pattern_add_color_stop_rgb(g, 0.4, shade(metal, 1.4).r, shade(metal, 1.4).g, shade(metal, 1.4).b);
      cairo_pattern_add_color_stop_rgb(g, 1, shade(metal, 0.7).r, shade(metal, 0.7).g, shade(metal, 0.7).b);
      cairo_move_to(cr, cx - 22, top);
      cairo_line_to(cr, cx + 22, top);
      cairo_curve_to(cr, cx + 20, top + 26, cx + 8, top + 32, cx + 4, top + 36);
      cairo_line_to(cr, cx + 4, top + 46);
      cairo_line_to(cr, cx + 14, top + 52);
      cairo_line_to(cr, cx - 14, top + 52);
      cairo_line_to(cr, cx - 4, top + 46);
      cairo_line_to(cr, cx - 4, top + 36);
      cairo_curve_to(cr, cx - 8, top + 32, cx - 20, top + 26, cx - 22, top);
      cairo_close_path(cr);
      cairo_set_source(cr, g);
      cairo_fill(cr);
      cairo_pattern_destroy(g);
      cairo_rectangle(cr, cx - 20, top + 52, 40, 10);
      set(cr, kWoodDark);
      cairo_fill(cr);
      text(cr, label, cx, top + 72, 12, true, 1, kGold);
    };
    trophy(88, 84, kGold, "300 GAME");
    trophy(232, 84, Rgb{0.75, 0.77, 0.82}, "7-10 PICKUP");
    // A cream plaque 100 wide goes under each trophy, centred on the same x values, 88 and 232.
    for (int col = 0; col < 2; ++col) {
      const double x = col ? 232 : 88;
      roundRect(cr, x - 50, 170, 100, 94, 8);
      set(cr, kCream, 0.92);
      cairo_fill(cr);
    }
    const char* labels[3] = {"HIGH GAME", "HIGH AVERAGE", "HIGH SERIES"};
    for (int r = 0; r < 3; ++r) {
      // The rows sit at y = 302, 336 and 370. Each row has its label 16 above and two cream
      // fields, one 132 wide and one 48 wide.
      const double y = 302 + 34 * r;
      text(cr, labels[r], 30, y - 16, 10, true, 0, kGold);
      roundRect(cr, 52, y - 9, 132, 18, 5);
      set(cr, kCream, 0.92);
      cairo_fill(cr);
      roundRect(cr, 228, y - 9, 48, 18, 5);
      set(cr, kCream, 0.92);
      cairo_fill(cr);
    }
  });
  pill3(out, "return_btn", "return_btn_over", "RETURN", kTeal, 92, 34, 14);
  pill3(out, "reset_btn", "reset_btn_over", "RESET", kEnamel, 92, 34, 14);
}

}  // namespace

// Runs each screen's painter once. Each painter only saves its own named pictures through the
// writer and shares no other state with the others.
void paintMenus(Writer& out) {
  titleScreen(out);
  overlays(out);
  laneChooser(out);
  playerSetup(out);
  optionsScreen(out);
  trophyScreen(out);
}

std::vector<int> titleLetterCentres() {
  const std::string letters = "BOWLING";
  // The gap goes between letters only, so "BOWLING" adds six gaps, 30 points in all, to the
  // measured widths.
  constexpr double kGap = 5;
  // The small canvas serves only as a cairo context for measuring text; nothing drawn on it is
  // kept.
  Canvas scratch(4, 4);
  std::vector<double> widths;
  double total = kGap * (letters.size() - 1);
  for (char l : letters) {
    widths.push_back(textWidth(scratch.cr, std::string(1, l), 40, true));
    total += widths.back();
  }
  std::vector<int> centres;
  // The whole run is centred on x = 160, and each centre is the running left edge plus half that
  // letter's width, rounded. For example, if every letter were 30 wide, the total would be 240,
  // the run would start at 40, and the centres would be 55, 90, 125 and so on.
  double x = 160 - total / 2;
  for (double w : widths) {
    centres.push_back(static_cast<int>(std::lround(x + w / 2)));
    x += w + kGap;
  }
  return centres;
}

}  // namespace art
