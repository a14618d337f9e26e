// The leaderboard screen's own pictures: its backgrounds, tabs, headers and buttons.

#include "bundle/gen/art.h"
#include "bundle/gen/generator.h"

namespace {

void background(art::Writer& out, const char* name, int w, int h) {
  art::Canvas c(w, h);
  art::wallpaper(c.cr, w, h, art::kPlum, art::kNight, 17);
  // The top bar the tabs sit under.
  art::fillRect(c.cr, 0, 0, w, 48, art::kNight, 0.85);
  art::fillRect(c.cr, 0, 47, w, 2, art::kNeonPink, 0.9);
  // Between the play button (to x 78) and the portal's gift with its badge
  // (from about x 250), whichever way the screen is laid out.
  art::neonText(c.cr, "LEADERBOARD", 164, 30, 18, art::kNeonCyan, true);
  out.save(name, c);
}

// A tab: two lines of label on a rounded card, lit when its page is on view.
void tab(art::Writer& out, const char* name, const char* line1, const char* line2, bool on) {
  art::Canvas c(76, 50);
  art::roundRect(c.cr, 2, 4, 72, 44, 8);
  art::set(c.cr, on ? art::kNeonPink : art::kPlum, on ? 0.95 : 0.85);
  cairo_fill(c.cr);
  const art::Rgb ink = on ? art::kCream : art::kNeonCyan;
  art::text(c.cr, line1, 38, 19, 11, true, 1, ink);
  art::text(c.cr, line2, 38, 34, 11, true, 1, ink);
  out.save(name, c);
}

void header(art::Writer& out, const char* name, const char* label, int w, int h) {
  art::Canvas c(w, h);
  art::fillRect(c.cr, 0, 0, w, h, art::kNight, 0.9);
  art::text(c.cr, label, w / 2.0, h / 2.0, h * 0.6, true, 1, art::kGold);
  out.save(name, c);
}

void pill(art::Writer& out, const char* name, const char* label, int w, int h, art::Rgb colour, double size) {
  art::Canvas c(w, h);
  art::pillButton(c, label, colour, art::Look::Off, size);
  out.save(name, c);
}

// The ad placement's cover along the bottom edge: a framed backdrop whose top
// 50 points the banner covers, with a caption strip under it.
void adCover(art::Writer& out, const char* name, int w) {
  const int h = 70;
  art::Canvas c(w, h);
  art::fillRect(c.cr, 0, 0, w, h, art::kNight, 1.0);
  art::chromeFrame(c.cr, 1, 1, w - 2, 52, 4, 2);
  art::fillRect(c.cr, 0, 54, w, 1, art::kNeonPink, 0.9);
  art::text(c.cr, "SPONSORED", w / 2.0, 63, 9, true, 1, art::kNeonCyan);
  out.save(name, c);
}

// The lite edition's upsell picture in the same place.
void upsellCover(art::Writer& out, const char* name, int w) {
  const int h = 70;
  art::Canvas c(w, h);
  art::fillRect(c.cr, 0, 0, w, h, art::kEnamel, 1.0);
  art::fillRect(c.cr, 0, 0, w, 3, art::kGold, 1.0);
  art::text(c.cr, "GET THE FULL GAME", w / 2.0, 30, 18, true, 1, art::kCream);
  art::text(c.cr, "NO ADS - EVERY LANE", w / 2.0, 54, 11, true, 1, art::kGold);
  out.save(name, c);
}

// The rewards portal's button face: a wrapped gift with a gold ribbon and bow.
void giftBox(art::Writer& out, const char* name) {
  const int s = 30;
  art::Canvas c(s, s);
  // Lid and box, the lid a little wider.
  art::roundRect(c.cr, 5, 13, 20, 15, 2);
  art::set(c.cr, art::kEnamel);
  cairo_fill(c.cr);
  art::roundRect(c.cr, 3, 9, 24, 6, 1.5);
  art::set(c.cr, art::shade(art::kEnamel, 1.25));
  cairo_fill(c.cr);
  // The ribbon, down the middle of lid and box.
  art::fillRect(c.cr, 13, 9, 4, 19, art::kGold);
  art::fillRect(c.cr, 3, 11, 24, 2, art::kGold, 0.9);
  // The bow: two loops on the lid.
  cairo_set_line_width(c.cr, 2);
  art::set(c.cr, art::kGold);
  art::ellipse(c.cr, 11, 6, 4, 2.6);
  cairo_stroke(c.cr);
  art::ellipse(c.cr, 19, 6, 4, 2.6);
  cairo_stroke(c.cr);
  art::ellipse(c.cr, 15, 8, 1.8, 1.8);
  cairo_fill(c.cr);
  // A dark outline keeps it readable on the bar.
  cairo_set_line_width(c.cr, 1);
  art::set(c.cr, art::kNight, 0.8);
  art::roundRect(c.cr, 5, 13, 20, 15, 2);
  cairo_stroke(c.cr);
  out.save(name, c);
}

}  // namespace

BUNDLE_STEP(leaderboard_art) {

  art::Writer out(ctx.resources);
  background(out, "bg_vert", 320, 480);
  background(out, "bg_hori", 480, 320);
  art::Canvas play(73, 32);
  art::pillButton(play, "PLAY", art::kEnamel, art::Look::Off, 13);
  out.save("but_playagain_off", play);

  tab(out, "but_myscores_off", "MY BEST", "SCORES", false);
  tab(out, "but_myscores_on", "MY BEST", "SCORES", true);
  tab(out, "but_global_off", "GLOBAL", "SCORES", false);
  tab(out, "but_global_on", "GLOBAL", "SCORES", true);
  tab(out, "but_more_off", "MORE", "GAMES", false);
  tab(out, "but_more_on", "MORE", "GAMES", true);
  header(out, "hd_my_best_scores_vert", "MY BEST SCORES", 305, 17);
  header(out, "hd_my_best_scores_hori", "MY BEST SCORES", 394, 16);
  header(out, "hd_global_scores_vert", "GLOBAL SCORES", 305, 17);
  header(out, "hd_global_scores_hori", "GLOBAL SCORES", 394, 16);
  header(out, "hd_more_tavrelon_games_vert", "MORE TAVRELON GAMES", 305, 17);
  header(out, "hd_more_tavrelon_games_hori", "MORE TAVRELON GAMES", 394, 16);
  pill(out, "but_submit_to_global_v", "SUBMIT TO GLOBAL", 305, 40, art::kTeal, 15);
  pill(out, "but_submit_to_global_h", "SUBMIT TO GLOBAL", 394, 28, art::kTeal, 13);
  pill(out, "but_clear_scores", "CLEAR SCORES", 138, 31, art::kEnamel, 12);
  pill(out, "but_buyapp", "BUY", 77, 51, art::kTeal, 15);
  pill(out, "but_go", "GO", 77, 51, art::kTeal, 15);
  pill(out, "but_done", "DONE", 71, 32, art::kTeal, 13);
  art::Canvas panel(305, 285);
  art::set(panel.cr, art::kCream, 0.95);
  art::roundRect(panel.cr, 0, 0, 305, 285, 6);
  cairo_fill(panel.cr);
  out.save("bg_webview", panel);
  adCover(out, "mg_cover", 320);
  adCover(out, "mgh_cover", 480);
  upsellCover(out, "is_cover", 320);
  upsellCover(out, "ish_cover", 480);
  giftBox(out, "icn-Gift-Box");
}
