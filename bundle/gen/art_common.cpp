// The house style's shared strokes.
#include <cmath>
#include <stdexcept>

#include "bundle/gen/art.h"

namespace art {

// Rejects any size below 1 by 1 before cairo allocates anything. Every canvas starts with round
// joins and caps, so strokes drawn on it get rounded corners and ends unless a painter changes
// them.
Canvas::Canvas(int width, int height) : w(width), h(height) {
  if (width < 1 || height < 1) throw std::runtime_error("empty canvas");
  surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  cr = cairo_create(surface);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
}

// Destroys the context before the surface it draws on. The canvas owns both, which is why copying
// is deleted.
Canvas::~Canvas() {
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
}

// Flushes pending drawing, writes dir/name.png, then records the name. Only the set insertion is
// under the lock; the PNG write runs before it, outside the lock. Saving a name a second time
// throws.
void Writer::save(const std::string& name, Canvas& canvas) {
  cairo_surface_flush(canvas.surface);
  const std::filesystem::path path = dir_ / (name + ".png");
  if (cairo_surface_write_to_png(canvas.surface, path.c_str()) != CAIRO_STATUS_SUCCESS)
    throw std::runtime_error("cannot write " + path.string());
  std::lock_guard<std::mutex> lock(mu_);
  if (!written_.insert(name).second) throw std::runtime_error("picture drawn twice: " + name);
}

// Returns a copy taken under the lock, so the caller can read it while other threads keep saving.
std::set<std::string> Writer::written() const {
  std::lock_guard<std::mutex> lock(mu_);
  return written_;
}

Rgb mix(Rgb a, Rgb b, double t) { return Rgb{a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t}; }

// At or below 1 the channels are scaled, so 0.5 halves each one. Above 1 the colour is mixed
// toward white by f - 1, capped at 1: f 1.35 moves 35% of the way to white, and any f of 2 or more
// gives white.
Rgb shade(Rgb c, double f) {
  if (f <= 1) return Rgb{c.r * f, c.g * f, c.b * f};
  const double t = std::min(1.0, f - 1);
  return mix(c, Rgb{1, 1, 1}, t);
}

void set(cairo_t* cr, Rgb c, double a) { cairo_set_source_rgba(cr, c.r, c.g, c.b, a); }

void fillRect(cairo_t* cr, double x, double y, double w, double h, Rgb c, double a) {
  set(cr, c, a);
  cairo_rectangle(cr, x, y, w, h);
  cairo_fill(cr);
}

// Clamps the radius to half the shorter side so the corner arcs cannot overlap; w 100, h 20, r 15
// becomes r 10, giving fully round ends. The new sub-path keeps cairo from joining the first arc
// to an earlier current point, and the arcs run clockwise from the top-right corner.
void roundRect(cairo_t* cr, double x, double y, double w, double h, double r) {
  r = std::min(r, std::min(w, h) / 2);
  cairo_new_sub_path(cr);
  cairo_arc(cr, x + w - r, y + r, r, -M_PI / 2, 0);
  cairo_arc(cr, x + w - r, y + h - r, r, 0, M_PI / 2);
  cairo_arc(cr, x + r, y + h - r, r, M_PI / 2, M_PI);
  cairo_arc(cr, x + r, y + r, r, M_PI, 3 * M_PI / 2);
  cairo_close_path(cr);
}

// Adds a closed unit circle under a translate and scale, so it becomes an ellipse with radii rx
// and ry. Cairo stores path points in device space as they are added, so restoring the matrix
// keeps the shape while later strokes use the caller's unscaled line width. Non-positive radii add
// nothing.
void ellipse(cairo_t* cr, double cx, double cy, double rx, double ry) {
  if (rx <= 0 || ry <= 0) return;
  cairo_save(cr);
  cairo_translate(cr, cx, cy);
  cairo_scale(cr, rx, ry);
  cairo_new_sub_path(cr);
  cairo_arc(cr, 0, 0, 1, 0, 2 * M_PI);
  cairo_restore(cr);
}

// Every text helper selects the face and size here, so each call sets the context's font afresh.
static void font(cairo_t* cr, double size, bool bold) {
  cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL,
                         bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, size);
}

// Returns the advance, the distance the pen moves past the string, which is the same measure
// textPath uses to align.
double textWidth(cairo_t* cr, const std::string& s, double size, bool bold) {
  font(cr, size, bold);
  cairo_text_extents_t e;
  cairo_text_extents(cr, s.c_str(), &e);
  return e.x_advance;
}

// Align 1 moves the pen left by half the advance and 2 by the whole advance; any other value
// leaves it at x, as left alignment.
static void textPath(cairo_t* cr, const std::string& s, double x, double y, double size, bool bold, int align) {
  font(cr, size, bold);
  cairo_text_extents_t e;
  cairo_text_extents(cr, s.c_str(), &e);
  double left = x;
  if (align == 1) left = x - e.x_advance / 2;
  if (align == 2) left = x - e.x_advance;
  // The baseline goes half a capital height below y: at size 20 and y 50 it lands at 57.2, so the
  // capitals span about 42.8 to 57.2.
  cairo_move_to(cr, left, y + size * 0.36);  // capital height is about 0.72 em
  cairo_text_path(cr, s.c_str());
}

void text(cairo_t* cr, const std::string& s, double x, double y, double size, bool bold, int align, Rgb c,
          double a) {
  // Clears any pending path so that only the glyph outlines are filled.
  cairo_new_path(cr);
  textPath(cr, s, x, y, size, bold, align);
  set(cr, c, a);
  cairo_fill(cr);
}

// Always bold and centred on x. The whole drawing sits inside save and restore, so the line width
// and source return to the caller's.
void neonText(cairo_t* cr, const std::string& s, double x, double y, double size, Rgb c, bool lit) {
  cairo_save(cr);
  cairo_new_path(cr);
  textPath(cr, s, x, y, size, true, 1);
  if (lit) {
    // Four faint strokes run from widest to narrowest at 10% alpha each; they overlap, so the glow
    // grows denser toward the letters. At size 20 the widths are 7.2, 5.4, 3.6 and 1.8.
    for (int i = 4; i >= 1; --i) {
      set(cr, c, 0.10);
      cairo_set_line_width(cr, size * 0.09 * i);
      cairo_stroke_preserve(cr);
    }
    set(cr, c, 1.0);
    // The tube is an opaque stroke in the colour itself; the glyph interiors are then filled with
    // the colour pushed 70% toward white as the hot core.
    cairo_set_line_width(cr, size * 0.07);
    cairo_stroke_preserve(cr);
    set(cr, shade(c, 1.7), 1.0);
    cairo_fill(cr);
  } else {
    set(cr, shade(c, 0.35), 0.9);
    // Unlit, the tube and the glass are the colour darkened to 35% and 22%, with no glow.
    cairo_set_line_width(cr, size * 0.06);
    cairo_stroke_preserve(cr);
    set(cr, shade(c, 0.22), 1.0);
    cairo_fill(cr);
  }
  cairo_restore(cr);
}

// Draws three layers: a black shadow offset by 6% and 8% of the size, an outline stroke, then a
// gradient fill.
void signText(cairo_t* cr, const std::string& s, double x, double y, double size, Rgb fill, Rgb outline) {
  cairo_save(cr);
  cairo_new_path(cr);
  textPath(cr, s, x + size * 0.06, y + size * 0.08, size, true, 1);
  set(cr, Rgb{0, 0, 0}, 0.45);
  cairo_fill(cr);
  textPath(cr, s, x, y, size, true, 1);
  set(cr, outline);
  // The stroke straddles the glyph edge and the later fill covers its inner half, so the visible
  // outline is half this width and never under 1 unit.
  cairo_set_line_width(cr, std::max(2.0, size * 0.14));
  cairo_stroke_preserve(cr);
  // The vertical gradient spans one size centred on y, lighter at the top and darker at the
  // bottom.
  cairo_pattern_t* g = cairo_pattern_create_linear(0, y - size / 2, 0, y + size / 2);
  cairo_pattern_add_color_stop_rgb(g, 0, shade(fill, 1.35).r, shade(fill, 1.35).g, shade(fill, 1.35).b);
  cairo_pattern_add_color_stop_rgb(g, 1, shade(fill, 0.8).r, shade(fill, 0.8).g, shade(fill, 0.8).b);
  cairo_set_source(cr, g);
  cairo_fill(cr);
  cairo_pattern_destroy(g);
  cairo_restore(cr);
}

// Planks are 18 units wide and the clip trims the last one, so a span of 40 gets boards at 0, 18
// and 36, with the third cut to 4. Each board takes its random draws in a fixed order (its shade,
// then five grain offsets), so the same seed reproduces the same planks.
void wood(cairo_t* cr, double x, double y, double w, double h, Rgb base, bool vertical, unsigned seed) {
  Rng rng(seed);
  cairo_save(cr);
  cairo_rectangle(cr, x, y, w, h);
  cairo_clip(cr);
  const double board = 18;
  const double span = vertical ? w : h;
  for (double p = 0; p < span; p += board) {
    // Each board's shade lies between 0.85 and 1.15 of base.
    const Rgb c = shade(base, 0.85 + 0.3 * rng.unit());
    if (vertical)
      cairo_rectangle(cr, x + p, y, board, h);
    else
      cairo_rectangle(cr, x, y + p, w, board);
    set(cr, c);
    cairo_fill(cr);
    // grain
    for (int g = 0; g < 5; ++g) {
      // Grain lines keep 2 units clear of each board edge.
      const double off = p + 2 + rng.unit() * (board - 4);
      set(cr, shade(c, 0.75), 0.35);
      cairo_set_line_width(cr, 0.8);
      if (vertical) {
        cairo_move_to(cr, x + off, y);
        cairo_curve_to(cr, x + off + 2, y + h * 0.3, x + off - 2, y + h * 0.6, x + off + 1, y + h);
      } else {
        cairo_move_to(cr, x, y + off);
        cairo_curve_to(cr, x + w * 0.3, y + off + 2, x + w * 0.6, y + off - 2, x + w, y + off + 1);
      }
      cairo_stroke(cr);
    }
    set(cr, shade(base, 0.45), 0.8);
    // A dark seam marks each board's leading edge. The half-unit offset puts a 1-wide line on
    // pixel centres when the coordinates are whole.
    cairo_set_line_width(cr, 1);
    if (vertical) {
      cairo_move_to(cr, x + p + 0.5, y);
      cairo_line_to(cr, x + p + 0.5, y + h);
    } else {
      cairo_move_to(cr, x, y + p + 0.5);
      cairo_line_to(cr, x + w, y + p + 0.5);
    }
    cairo_stroke(cr);
  }
  cairo_restore(cr);
}

// Two nested rounded rectangles, filled with the even-odd rule, leave only the ring between them.
// The inner radius shrinks by the thickness, floored at 0, so the ring keeps an even width around
// the corners. The gradient runs top to bottom: bright, a dark band just above the middle, a
// lighter band below it, then dark at the bottom. Save and restore return the fill rule to the
// caller's.
void chromeFrame(cairo_t* cr, double x, double y, double w, double h, double r, double thick) {
  cairo_save(cr);
  cairo_pattern_t* g = cairo_pattern_create_linear(x, y, x, y + h);
  cairo_pattern_add_color_stop_rgb(g, 0.0, 0.98, 0.98, 0.98);
  cairo_pattern_add_color_stop_rgb(g, 0.45, 0.55, 0.56, 0.60);
  cairo_pattern_add_color_stop_rgb(g, 0.55, 0.80, 0.80, 0.82);
  cairo_pattern_add_color_stop_rgb(g, 1.0, 0.45, 0.45, 0.48);
  roundRect(cr, x, y, w, h, r);
  roundRect(cr, x + thick, y + thick, w - 2 * thick, h - 2 * thick, std::max(0.0, r - thick));
  cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
  cairo_set_source(cr, g);
  cairo_fill(cr);
  cairo_pattern_destroy(g);
  cairo_restore(cr);
}

// Traces 2n points that alternate between radius r and 0.28 r, starting straight up. For example,
// n 4 gives eight points 45 degrees apart: a four-pointed star.
void sparkle(cairo_t* cr, double cx, double cy, double r, int n, Rgb c, double a) {
  cairo_save(cr);
  cairo_new_path(cr);
  for (int i = 0; i < 2 * n; ++i) {
    const double ang = M_PI * i / n - M_PI / 2;
    const double rr = (i % 2 == 0) ? r : r * 0.28;
    const double px = cx + rr * std::cos(ang), py = cy + rr * std::sin(ang);
    if (i == 0)
      cairo_move_to(cr, px, py);
    else
      cairo_line_to(cr, px, py);
  }
  cairo_close_path(cr);
  set(cr, c, a);
  cairo_fill(cr);
  cairo_restore(cr);
}

// Paints the base over the whole clip, then scatters one figure per 1400 square units, so 480 by
// 320 gets 109. Each figure draws its position and kind first and then its own extra values, so
// the whole pattern depends on that order and on the seed.
void wallpaper(cairo_t* cr, double w, double h, Rgb base, Rgb ink, unsigned seed) {
  set(cr, base);
  cairo_paint(cr);
  Rng rng(seed);
  for (int i = 0; i < static_cast<int>(w * h / 1400); ++i) {
    const double x = rng.unit() * w, y = rng.unit() * h;
    // The kind is the next draw modulo 3, selecting a sparkle, a boomerang or a dot.
    const int kind = rng.next() % 3;
    if (kind == 0) {
      sparkle(cr, x, y, 3 + rng.unit() * 4, 4, ink, 0.35);
    } else if (kind == 1) {  // boomerang
      cairo_save(cr);
      cairo_translate(cr, x, y);
      cairo_rotate(cr, rng.unit() * 6.28);
      cairo_move_to(cr, -8, 0);
      cairo_curve_to(cr, -2, -6, 2, -6, 8, 0);
      set(cr, ink, 0.22);
      cairo_set_line_width(cr, 2.5);
      cairo_stroke(cr);
      cairo_restore(cr);
    } else {
      ellipse(cr, x, y, 1.3, 1.3);
      set(cr, ink, 0.3);
      cairo_fill(cr);
    }
  }
}

// Sizes come from the canvas, with the corner radius at half the height for round ends. On
// lightens the enamel and adds a gold ring. Touched darkens it, dims the gloss and moves
// everything but the shadow down 1 unit. Disabled mixes the colour 80% toward grey and greys the
// label.
void pillButton(Canvas& c, const std::string& label, Rgb colour, Look look, double fontSize) {
  cairo_t* cr = c.cr;
  const double w = c.w, h = c.h, r = h / 2;
  Rgb body = colour;
  double dy = 0;
  if (look == Look::On) body = shade(colour, 1.35);
  if (look == Look::Touched) {
    body = shade(colour, 0.7);
    dy = 1;
  }
  if (look == Look::Disabled) body = mix(colour, Rgb{0.45, 0.45, 0.45}, 0.8);
  // shadow
  roundRect(cr, 2, 3, w - 3, h - 3, r);
  set(cr, Rgb{0, 0, 0}, 0.35);
  cairo_fill(cr);
  // chrome rim
  chromeFrame(cr, 0.5, 0.5 + dy, w - 2, h - 3, r, 3);
  // enamel
  cairo_pattern_t* g = cairo_pattern_create_linear(0, 3 + dy, 0, h - 4 + dy);
  // The enamel sits 3.5 units inside the rim, with a gradient from a lighter top to a darker
  // bottom.
  const Rgb top = shade(body, 1.3), bot = shade(body, 0.75);
  cairo_pattern_add_color_stop_rgb(g, 0, top.r, top.g, top.b);
  cairo_pattern_add_color_stop_rgb(g, 1, bot.r, bot.g, bot.b);
  roundRect(cr, 3.5, 3.5 + dy, w - 8, h - 9, r - 3);
  cairo_set_source(cr, g);
  cairo_fill(cr);
  cairo_pattern_destroy(g);
  // gloss
  roundRect(cr, 8, 5 + dy, w - 18, (h - 9) * 0.38, (h - 9) * 0.19);
  set(cr, Rgb{1, 1, 1}, look == Look::Touched ? 0.12 : 0.28);
  cairo_fill(cr);
  if (look == Look::On) {  // lit: a warm glow ring
    roundRect(cr, 3.5, 3.5 + dy, w - 8, h - 9, r - 3);
    set(cr, kGold, 0.9);
    cairo_set_line_width(cr, 2);
    cairo_stroke(cr);
  }
  const Rgb ink = look == Look::Disabled ? Rgb{0.75, 0.75, 0.75} : kCream;
  // A black copy of the label, one unit down and right, serves as its shadow.
  text(cr, label, w / 2 + 1, h / 2 - 1 + dy + 1, fontSize, true, 1, Rgb{0, 0, 0}, 0.5);
  text(cr, label, w / 2, h / 2 - 1 + dy, fontSize, true, 1, ink);
}

// Draws four layers: a radial gradient whose bright focus sits up and left of centre, a swirl, the
// holes, then a specular spot. The body path is filled and then kept as a clip, so the swirl and
// holes cannot spill past the edge; the restore lifts that clip before the spot is drawn.
void ball(cairo_t* cr, double cx, double cy, double r, Rgb colour, double turn, double alpha) {
  cairo_save(cr);
  cairo_pattern_t* g = cairo_pattern_create_radial(cx - r * 0.35, cy - r * 0.4, r * 0.05, cx, cy, r);
  const Rgb hi = shade(colour, 1.45), lo = shade(colour, 0.35);
  cairo_pattern_add_color_stop_rgba(g, 0, hi.r, hi.g, hi.b, alpha);
  cairo_pattern_add_color_stop_rgba(g, 0.45, colour.r, colour.g, colour.b, alpha);
  cairo_pattern_add_color_stop_rgba(g, 1, lo.r, lo.g, lo.b, alpha);
  ellipse(cr, cx, cy, r, r);
  cairo_set_source(cr, g);
  cairo_fill_preserve(cr);
  cairo_pattern_destroy(g);
  cairo_clip(cr);
  // marbling swirl
  cairo_set_line_width(cr, std::max(1.0, r * 0.12));
  set(cr, shade(colour, 1.6), 0.18 * alpha);
  const double a0 = turn * 2 * M_PI;
  cairo_move_to(cr, cx + r * std::cos(a0), cy + r * 0.9 * std::sin(a0 * 0.5));
  cairo_curve_to(cr, cx, cy - r * 0.5, cx - r * 0.3, cy + r * 0.6, cx - r * std::cos(a0), cy + r * 0.4);
  cairo_stroke(cr);
  // the holes travel down the face as the ball rolls towards the pins
  const double t = std::fmod(turn, 1.0);
  const double hy = cy + r * std::sin((t * 2 - 0.5) * M_PI) * 0.75;
  const double visible = std::cos((t * 2 - 0.5) * M_PI);  // 1 facing us
  if (visible > 0.05) {
    const double hr = r * 0.13;
    // The holes squash vertically, down to 35% of round, as they turn away.
    const double sq = 0.35 + 0.65 * visible;
    const double hx[3] = {cx - r * 0.2, cx + r * 0.2, cx};
    const double hyy[3] = {hy - r * 0.15, hy - r * 0.15, hy + r * 0.28};
    for (int i = 0; i < 3; ++i) {
      ellipse(cr, hx[i], hyy[i], hr, hr * sq);
      set(cr, Rgb{0.03, 0.02, 0.02}, 0.85 * alpha);
      cairo_fill(cr);
    }
  }
  cairo_restore(cr);
  // specular
  ellipse(cr, cx - r * 0.38, cy - r * 0.42, r * 0.2, r * 0.12);
  set(cr, Rgb{1, 1, 1}, 0.55 * alpha);
  cairo_fill(cr);
}

// The pin's outline as half-widths along its height (0 base .. 1 top).
static double pinHalfWidth(double t) {
  // base, belly, neck, head
  static const double pts[][2] = {{0.00, 0.26}, {0.08, 0.40}, {0.25, 0.50}, {0.40, 0.44}, {0.58, 0.22},
                                  {0.66, 0.19}, {0.74, 0.24}, {0.84, 0.27}, {0.94, 0.22}, {1.00, 0.0}};
  // Finds the segment holding t and eases between its two knots with a half cosine, so the outline
  // meets each knot with zero slope and no kink. For example, t 0.165, halfway between 0.08 and
  // 0.25, gives 0.45. Values are fractions of the width the caller passes, and t above 1 gives 0.
  for (int i = 1; i < 10; ++i) {
    if (t <= pts[i][0]) {
      const double u = (t - pts[i - 1][0]) / (pts[i][0] - pts[i - 1][0]);
      const double s = 0.5 - 0.5 * std::cos(u * M_PI);
      return pts[i - 1][1] + (pts[i][1] - pts[i - 1][1]) * s;
    }
  }
  return 0;
}

// The axis length is height times cos(tip·π/2), never below 0.28 of the height: tip 0.5 gives
// 0.707 of the height and tip 1 gives 0.28. Lean 0 points the axis straight up, and the belly
// width stays 0.38 of the height whatever the tip.
void pin(cairo_t* cr, double bx, double by, double height, double lean, double tip, bool lit, double alpha) {
  const double len = height * std::max(0.28, std::cos(tip * M_PI / 2));
  pinAxis(cr, bx, by, std::sin(lean) * len, -std::cos(lean) * len, height * 0.38, lit, alpha);
}

void pinAxis(cairo_t* cr, double bx, double by, double ax, double ay, double width, bool lit, double alpha) {
  // The floor keeps the direction division finite for a zero-length axis.
  const double len = std::max(1e-6, std::hypot(ax, ay));
  const double dirX = ax / len, dirY = ay / len;
  cairo_save(cr);
  cairo_translate(cr, bx, by);
  cairo_new_path(cr);
  const int steps = 24;
  // Side 0 walks from base to top along the normal (-dirY, dirX); side 1 walks back from top to
  // base on the opposite side. Together they give one closed outline of 50 points.
  for (int side = 0; side < 2; ++side) {
    for (int i = 0; i <= steps; ++i) {
      const int k = side == 0 ? i : steps - i;
      const double t = double(k) / steps;
      const double hw = pinHalfWidth(t) * width * (side == 0 ? 1 : -1);
      const double px = dirX * len * t + (-dirY) * hw;
      const double py = dirY * len * t + dirX * hw;
      if (i == 0 && side == 0)
        cairo_move_to(cr, px, py);
      else
        cairo_line_to(cr, px, py);
    }
  }
  cairo_close_path(cr);
  const Rgb body = lit ? Rgb{1, 0.99, 0.95} : Rgb{0.78, 0.76, 0.72};
  // The gradient runs across the pin from one side to the other at full width: a darker edge, the
  // body colour just past the middle, then a slightly darker far edge.
  cairo_pattern_t* g = cairo_pattern_create_linear(-dirY * width, dirX * width, dirY * width, -dirX * width);
  cairo_pattern_add_color_stop_rgba(g, 0, shade(body, 0.62).r, shade(body, 0.62).g, shade(body, 0.62).b, alpha);
  cairo_pattern_add_color_stop_rgba(g, 0.55, body.r, body.g, body.b, alpha);
  cairo_pattern_add_color_stop_rgba(g, 1, shade(body, 0.8).r, shade(body, 0.8).g, shade(body, 0.8).b, alpha);
  cairo_set_source(cr, g);
  cairo_fill_preserve(cr);
  cairo_pattern_destroy(g);
  cairo_set_line_width(cr, 0.6);
  set(cr, Rgb{0.35, 0.3, 0.28}, 0.6 * alpha);
  cairo_stroke(cr);
  // the two red neck stripes
  for (double t : {0.62, 0.70}) {
    const double hw = pinHalfWidth(t) * width;
    const double cx0 = dirX * len * t, cy0 = dirY * len * t;
    cairo_move_to(cr, cx0 - (-dirY) * hw * 0.95, cy0 - dirX * hw * 0.95);
    cairo_line_to(cr, cx0 + (-dirY) * hw * 0.95, cy0 + dirX * hw * 0.95);
    set(cr, lit ? kEnamel : shade(kEnamel, 0.7), alpha);
    cairo_set_line_width(cr, std::max(1.0, width * 0.12));
    cairo_stroke(cr);
  }
  cairo_restore(cr);
}

}  // namespace art
