// The leaderboard screen's own pictures: its backgrounds and the play-again button.

#include "bundle/gen/art.h"
#include "bundle/gen/generator.h"

namespace {

void background(art::Writer& out, const char* name, int w, int h) {
  art::Canvas c(w, h);
  art::wallpaper(c.cr, w, h, art::kPlum, art::kNight, 17);
  // The top bar the tabs sit under.
  art::set(c.cr, art::kNight, 0.85);
  cairo_rectangle(c.cr, 0, 0, w, 48);
  cairo_fill(c.cr);
  art::set(c.cr, art::kNeonPink, 0.9);
  cairo_rectangle(c.cr, 0, 47, w, 2);
  cairo_fill(c.cr);
  art::neonText(c.cr, "LEADERBOARD", w / 2.0 + 40, 32, 20, art::kNeonCyan, true);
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
}
