// The lane scene's textures: wood lanes for the two themes, the pin, four balls with
// their highlight, the masking panels above the pin deck and the pit backdrop.
#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "bundle/gen/generator.h"
#include "platform/image/cairo_image.h"
#include "platform/image/image.h"

namespace {

namespace img = platform::image;

struct Rgb {
  double r, g, b;
};

Rgb mix(const Rgb& a, const Rgb& b, double t) {
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

double clamp01(double v) { return std::min(1.0, std::max(0.0, v)); }

// Smooth value noise on an integer lattice, repeatable.
double lattice(int x, int y, int seed) {
  std::uint32_t h = static_cast<std::uint32_t>(x) * 374761393u + static_cast<std::uint32_t>(y) * 668265263u +
                    static_cast<std::uint32_t>(seed) * 2246822519u;
  h = (h ^ (h >> 13)) * 1274126177u;
  h ^= h >> 16;
  return (h & 0xffff) / 65535.0;
}

double noise(double x, double y, int seed) {
  int xi = static_cast<int>(std::floor(x)), yi = static_cast<int>(std::floor(y));
  double fx = x - xi, fy = y - yi;
  fx = fx * fx * (3 - 2 * fx);
  fy = fy * fy * (3 - 2 * fy);
  double a = lattice(xi, yi, seed), b = lattice(xi + 1, yi, seed);
  double c = lattice(xi, yi + 1, seed), d = lattice(xi + 1, yi + 1, seed);
  return (a + (b - a) * fx) + ((c + (d - c) * fx) - (a + (b - a) * fx)) * fy;
}

double fbm(double x, double y, int seed, int octaves = 4) {
  double sum = 0, amp = 0.5, norm = 0;
  for (int o = 0; o < octaves; ++o) {
    sum += amp * noise(x, y, seed + o * 17);
    norm += amp;
    x *= 2.03;
    y *= 2.03;
    amp *= 0.5;
  }
  return sum / norm;
}

// A cairo surface painted pixel by pixel, then decorated with cairo, then written.
class Canvas {
 public:
  Canvas(int w, int h) : w_(w), h_(h) {
    surface_ = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    cr_ = cairo_create(surface_);
  }
  ~Canvas() {
    cairo_destroy(cr_);
    cairo_surface_destroy(surface_);
  }
  Canvas(const Canvas&) = delete;
  Canvas& operator=(const Canvas&) = delete;

  cairo_t* cr() { return cr_; }

  // Straight-alpha colour per pixel (x, y in pixels, top row first).
  void paint(const std::function<Rgb(int, int, double&)>& f) {
    cairo_surface_flush(surface_);
    unsigned char* data = cairo_image_surface_get_data(surface_);
    const int stride = cairo_image_surface_get_stride(surface_);
    for (int y = 0; y < h_; ++y)
      for (int x = 0; x < w_; ++x) {
        double a = 1.0;
        Rgb c = f(x, y, a);
        a = clamp01(a);
        auto* px = reinterpret_cast<std::uint32_t*>(data + y * stride) + x;
        auto ch = [&](double v) { return static_cast<std::uint32_t>(std::lround(clamp01(v) * a * 255.0)); };
        *px = static_cast<std::uint32_t>(std::lround(a * 255.0)) << 24 | ch(c.r) << 16 | ch(c.g) << 8 | ch(c.b);
      }
    cairo_surface_mark_dirty(surface_);
  }

  void write(const std::filesystem::path& path, bool alpha) {
    img::Image out;
    out.width = w_;
    out.height = h_;
    out.hasAlpha = alpha;
    out.premultiplied = alpha;  // an opaque picture keeps the colour cairo drew
    out.rgba = img::rgbaFromCairoSurface(surface_);
    if (!alpha)
      for (std::size_t i = 3; i < out.rgba.size(); i += 4) out.rgba[i] = 255;
    bool ok = path.extension() == ".png" ? img::writePng(path, out) : img::writeTiff(path, out);
    if (!ok) throw std::runtime_error("cannot write " + path.string());
  }

 private:
  int w_, h_;
  cairo_surface_t* surface_;
  cairo_t* cr_;
};

// Lane wood: 39 boards across (u runs across the lane, v along it from the pin deck's back edge).
void laneWood(const std::filesystem::path& path, const Rgb& light, const Rgb& dark, int seed, bool stars) {
  // Sized to what the camera shows of it, so it stays calm without MIP levels.
  const int W = 256, H = 512;
  const double k = W / 512.0;
  Canvas c(W, H);
  const double boards = 39.0;
  c.paint([&](int x, int y, double&) {
    double u = (x + 0.5) / W, v = (y + 0.5) / H;
    int board = static_cast<int>(u * boards);
    double inBoard = u * boards - board;
    double tone = lattice(board, 3, seed) * 0.5;
    // Grain runs along the lane, wavering slowly.
    double warp = fbm(u * 40.0, v * 3.0, seed + board) * 4.0;
    double grain = 0.5 + 0.5 * std::sin((inBoard * 9.0 + warp) * 3.14159);
    double streak = fbm(u * 300.0, v * 8.0, seed + 91);
    double t = clamp01(tone * 0.6 + grain * 0.25 + streak * 0.35);
    Rgb col = mix(light, dark, t);
    // Seams between boards.
    if (inBoard < 0.05 || inBoard > 0.95) col = mix(col, dark, 0.55);
    // Polish: a faint sheen towards the deck.
    double sheen = 0.06 * (1.0 - v);
    return Rgb{col.r + sheen, col.g + sheen, col.b + sheen};
  });
  cairo_t* cr = c.cr();
  // Pin spots on the deck: u = (0.5334 - x) / 1.0668, v = (0.8936355 - z) / 3.6436355.
  static const double spots[10][2] = {{0, 0},          {0.1524, 0.264}, {-0.1524, 0.264}, {0.3048, 0.528},
                                      {0, 0.528},      {-0.3048, 0.528}, {0.4572, 0.792}, {0.1524, 0.792},
                                      {-0.1524, 0.792}, {-0.4572, 0.792}};
  for (const auto& s : spots) {
    double px = (0.5334 - s[0]) / 1.0668 * W, py = (0.8936355 - s[1]) / 3.6436355 * H;
    cairo_set_source_rgba(cr, dark.r * 0.5, dark.g * 0.5, dark.b * 0.5, 0.85);
    cairo_arc(cr, px, py, 6.0 * k, 0, 2 * M_PI);
    cairo_fill(cr);
  }
  // Guide marks down the lane: diamonds, or stars for the star theme.
  for (int m = 0; m < 5; ++m) {
    double px = W * (0.5 + (m - 2) * 5.0 / boards), py = H * 0.55;
    cairo_save(cr);
    cairo_translate(cr, px, py);
    cairo_scale(cr, k, k);
    cairo_new_path(cr);
    if (stars) {
      for (int p = 0; p < 10; ++p) {
        double r = (p % 2 == 0) ? 9.0 : 4.0, a = p * M_PI / 5 - M_PI / 2;
        cairo_line_to(cr, r * std::cos(a), r * std::sin(a) * 2.2);
      }
    } else {
      cairo_move_to(cr, 0, -16);
      cairo_line_to(cr, 6, 0);
      cairo_line_to(cr, 0, 16);
      cairo_line_to(cr, -6, 0);
    }
    cairo_close_path(cr);
    cairo_set_source_rgba(cr, dark.r * 0.45, dark.g * 0.4, dark.b * 0.4, 0.9);
    cairo_fill(cr);
    cairo_restore(cr);
  }
  c.write(path, false);
}

// The pin: the lathe maps the base to the top rows and the head to the bottom rows.
void pinTexture(const std::filesystem::path& path) {
  const int S = 256;
  Canvas c(S, S);
  auto vOf = [](double h) { return 0.03125 + h * 0.9375; };
  c.paint([&](int x, int y, double&) {
    double v = (y + 0.5) / S, u = (x + 0.5) / S;
    double h = (v - 0.03125) / 0.9375;
    Rgb ivory{0.97, 0.96, 0.93};
    double speck = fbm(u * 60, v * 60, 5) * 0.04;
    Rgb col{ivory.r - speck, ivory.g - speck, ivory.b - speck};
    // Two red stripes round the neck.
    for (double mid : {0.665, 0.715})
      if (std::fabs(h - mid) < 0.012) col = Rgb{0.80, 0.06, 0.07};
    // A slight dulling of the base where it meets the deck.
    if (h < 0.04) col = mix(col, Rgb{0.7, 0.68, 0.64}, 0.5);
    return col;
  });
  // A small crown on the belly, seen from the bowler at u = 0.5 of the used strip.
  cairo_t* cr = c.cr();
  const double ux = S * (0.03125 + 0.5 * 0.1875), vy = S * vOf(0.42);
  cairo_set_source_rgb(cr, 0.80, 0.06, 0.07);
  cairo_move_to(cr, ux - 6, vy + 3);
  cairo_line_to(cr, ux - 6, vy - 3);
  cairo_line_to(cr, ux - 3, vy);
  cairo_line_to(cr, ux, vy - 4);
  cairo_line_to(cr, ux + 3, vy);
  cairo_line_to(cr, ux + 6, vy - 3);
  cairo_line_to(cr, ux + 6, vy + 3);
  cairo_close_path(cr);
  cairo_fill(cr);
  c.write(path, false);
}

// A glossy marbled ball with three finger holes; u runs round the ball, v from the poles to the equator.
void ballTexture(const std::filesystem::path& path, const Rgb& base, const Rgb& swirl, int seed) {
  const int W = 256, H = 128;
  Canvas c(W, H);
  c.paint([&](int x, int y, double&) {
    double u = (x + 0.5) / W, v = (y + 0.5) / H;
    // Wrap seamlessly in u by sampling the noise on a circle.
    double a = u * 2 * M_PI;
    double nx = std::cos(a) * 2.0 + 5, ny = std::sin(a) * 2.0 + 5;
    double m = fbm(nx + v * 3.0, ny + fbm(nx, v * 4, seed) * 3.0, seed, 5);
    double vein = std::pow(0.5 + 0.5 * std::sin((m * 7.0 + v * 2.0) * M_PI), 3.0);
    Rgb col = mix(base, swirl, vein * 0.8);
    return col;
  });
  cairo_t* cr = c.cr();
  const double holes[3][3] = {{0.485, 0.30, 5.0}, {0.535, 0.30, 5.0}, {0.51, 0.50, 6.5}};
  for (const auto& h : holes) {
    cairo_save(cr);
    cairo_translate(cr, h[0] * W, h[1] * H);
    cairo_scale(cr, 1.0, 2.0);  // v is stretched on the sphere near the poles
    cairo_arc(cr, 0, 0, h[2] * 0.5, 0, 2 * M_PI);
    cairo_restore(cr);
    cairo_pattern_t* p = cairo_pattern_create_radial(h[0] * W, h[1] * H, 0, h[0] * W, h[1] * H, h[2]);
    cairo_pattern_add_color_stop_rgb(p, 0, 0.02, 0.02, 0.02);
    cairo_pattern_add_color_stop_rgb(p, 0.8, 0.08, 0.08, 0.08);
    cairo_pattern_add_color_stop_rgb(p, 1, 0.35, 0.35, 0.35);
    cairo_set_source(cr, p);
    cairo_fill(cr);
    cairo_pattern_destroy(p);
  }
  c.write(path, false);
}

// The highlight shell: a soft white spot round the pole that the shell tilts towards the light.
void specularTexture(const std::filesystem::path& path) {
  const int W = 128, H = 128;
  Canvas c(W, H);
  c.paint([&](int, int y, double& a) {
    double v = (y + 0.5) / H;
    a = 0.85 * std::exp(-(v * v) / (2 * 0.09 * 0.09));
    return Rgb{1, 1, 1};
  });
  c.write(path, true);
}

// Block capitals drawn as strokes (a glyph is 0.7 wide and 1 high, y down); the letters of the
// panel titles only, so no font machinery is needed at build time.
struct Glyph {
  char c;
  std::vector<std::vector<std::pair<double, double>>> strokes;
};

const std::vector<Glyph>& glyphs() {
  static const std::vector<Glyph> g = {
      {'A', {{{0, 1}, {0.35, 0}, {0.7, 1}}, {{0.14, 0.62}, {0.56, 0.62}}}},
      {'E', {{{0.65, 0}, {0, 0}, {0, 1}, {0.65, 1}}, {{0, 0.5}, {0.5, 0.5}}}},
      {'L', {{{0, 0}, {0, 1}, {0.65, 1}}}},
      {'N', {{{0, 1}, {0, 0}, {0.7, 1}, {0.7, 0}}}},
      {'R', {{{0, 1}, {0, 0}, {0.5, 0}, {0.67, 0.1}, {0.67, 0.4}, {0.5, 0.5}, {0, 0.5}}, {{0.35, 0.5}, {0.7, 1}}}},
      {'S',
       {{{0.67, 0.1}, {0.52, 0}, {0.16, 0}, {0, 0.12}, {0, 0.36}, {0.16, 0.48}, {0.54, 0.52}, {0.7, 0.64},
         {0.7, 0.88}, {0.54, 1}, {0.18, 1}, {0, 0.88}}}},
      {'T', {{{0, 0}, {0.7, 0}}, {{0.35, 0}, {0.35, 1}}}},
      {'V', {{{0, 0}, {0.35, 1}, {0.7, 0}}}},
      {'O', {{{0.12, 0}, {0.58, 0}, {0.7, 0.15}, {0.7, 0.85}, {0.58, 1}, {0.12, 1}, {0, 0.85}, {0, 0.15}, {0.12, 0}}}},
      {'I', {{{0.35, 0}, {0.35, 1}}, {{0.15, 0}, {0.55, 0}}, {{0.15, 1}, {0.55, 1}}}},
      {'G', {{{0.7, 0.15}, {0.58, 0}, {0.12, 0}, {0, 0.15}, {0, 0.85}, {0.12, 1}, {0.58, 1}, {0.7, 0.85}, {0.7, 0.55},
              {0.4, 0.55}}}},
      {'H', {{{0, 0}, {0, 1}}, {{0.7, 0}, {0.7, 1}}, {{0, 0.5}, {0.7, 0.5}}}},
  };
  return g;
}

double textWidth(const std::string& text, double size) { return (text.size() * 0.95 - 0.25) * size; }

void strokeText(cairo_t* cr, const std::string& text, double x, double y, double size) {
  cairo_save(cr);
  cairo_set_line_width(cr, size * 0.16);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  for (char ch : text) {
    bool drawn = ch == ' ';
    for (const Glyph& g : glyphs()) {
      if (g.c != ch) continue;
      drawn = true;
      for (const auto& stroke : g.strokes) {
        cairo_new_path(cr);
        for (const auto& [px, py] : stroke) cairo_line_to(cr, x + px * size, y + py * size);
        cairo_stroke(cr);
      }
    }
    if (!drawn) throw std::runtime_error(std::string("no stroke letter for '") + ch + "'");
    x += 0.95 * size;
  }
  cairo_restore(cr);
}

// The masking panel over the pin deck: only its middle shows on screen.
void upperBox(const std::filesystem::path& path, const Rgb& top, const Rgb& bottom, const Rgb& accent,
              const char* title, bool stars) {
  const int W = 1024, H = 128;
  Canvas c(W, H);
  c.paint([&](int x, int y, double&) {
    double v = (y + 0.5) / H;
    Rgb col = mix(top, bottom, v);
    double n = fbm(x * 0.05, y * 0.05, 12) * 0.05;
    return Rgb{col.r + n, col.g + n, col.b + n};
  });
  cairo_t* cr = c.cr();
  // Trim along the lower and upper edges.
  cairo_set_source_rgb(cr, accent.r, accent.g, accent.b);
  cairo_rectangle(cr, 0, H - 10, W, 5);
  cairo_rectangle(cr, 0, 4, W, 3);
  cairo_fill(cr);
  if (stars) {
    for (int k = 0; k < 14; ++k) {
      double cx = 40 + k * 72.0, cy = 30 + (k % 3) * 22.0;
      if (std::fabs(cx - W / 2.0) < 300) continue;
      cairo_new_path(cr);
      for (int p = 0; p < 10; ++p) {
        double r = (p % 2 == 0) ? 9.0 : 3.8, a = p * M_PI / 5 - M_PI / 2;
        cairo_line_to(cr, cx + r * std::cos(a), cy + r * std::sin(a));
      }
      cairo_close_path(cr);
      cairo_fill(cr);
    }
  } else {
    for (int k = 0; k < 16; ++k) {
      double cx = 30 + k * 64.0;
      if (std::fabs(cx - W / 2.0) < 300) continue;
      cairo_arc(cr, cx, 58, 5, 0, 2 * M_PI);
      cairo_fill(cr);
    }
  }
  // Only the middle of the panel is seen: a long name is set smaller.
  double size = 44;
  while (size > 28 && textWidth(title, size) > 490) size -= 1;
  const double tw = textWidth(title, size);
  const double tx = (W - tw) / 2, ty = (H - size) / 2 - 2;
  cairo_set_source_rgba(cr, 0, 0, 0, 0.6);
  strokeText(cr, title, tx + 3, ty + 3, size);
  cairo_set_source_rgb(cr, accent.r, accent.g, accent.b);
  strokeText(cr, title, tx, ty, size);
  c.write(path, false);
}

// The pit behind the deck: a dark curtain with soft folds.
void backdrop(const std::filesystem::path& path) {
  const int W = 512, H = 256;
  Canvas c(W, H);
  c.paint([&](int x, int y, double&) {
    double u = (x + 0.5) / W, v = (y + 0.5) / H;
    double fold = 0.5 + 0.5 * std::sin(u * 2 * M_PI * 24 + fbm(u * 8, v * 2, 31) * 2.0);
    double shade = 0.05 + 0.07 * fold + 0.04 * (1 - v);
    return Rgb{shade * 0.8, shade * 0.75, shade * 1.1};
  });
  c.write(path, false);
}

}  // namespace

BUNDLE_STEP(lane_textures) {
  const auto& dir = ctx.resources;
  laneWood(dir / "Map - WoodTav.png", Rgb{0.70, 0.50, 0.28}, Rgb{0.47, 0.29, 0.13}, 3, false);
  laneWood(dir / "Map - WoodStar.png", Rgb{0.62, 0.33, 0.19}, Rgb{0.36, 0.16, 0.08}, 8, true);
  pinTexture(dir / "Pin.png");
  ballTexture(dir / "Map - Ball - Black.tif", Rgb{0.04, 0.04, 0.05}, Rgb{0.30, 0.30, 0.34}, 21);
  ballTexture(dir / "Map - Ball - Red.tif", Rgb{0.55, 0.03, 0.03}, Rgb{0.95, 0.35, 0.25}, 22);
  // Ball colour 2 shows green in the 2D game, so this one is green whatever its name says.
  ballTexture(dir / "Map - Ball - Blue.tif", Rgb{0.03, 0.38, 0.08}, Rgb{0.45, 0.90, 0.40}, 23);
  ballTexture(dir / "Map - Ball - Purple.tif", Rgb{0.30, 0.05, 0.42}, Rgb{0.75, 0.45, 0.90}, 24);
  specularTexture(dir / "specular.png");
  upperBox(dir / "upperboxTav.png", Rgb{0.16, 0.06, 0.04}, Rgb{0.06, 0.02, 0.02}, Rgb{0.95, 0.72, 0.25}, "TAVRELON LANES",
           false);
  upperBox(dir / "upperboxStar.png", Rgb{0.05, 0.07, 0.22}, Rgb{0.01, 0.02, 0.08}, Rgb{0.95, 0.90, 0.55}, "STARLIGHT LANES",
           true);
  backdrop(dir / "Map - Backdrop B.tif");
}
