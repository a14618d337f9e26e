#pragma once
// Drawing the cast's pictures with cairo: a canvas per picture, the writer that
// keeps track of what was written, and the house style's shared strokes
// (a warm retro alley: wood, neon, chrome).

#include <cairo.h>

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace art {

class Canvas {
 public:
  Canvas(int width, int height);
  ~Canvas();
  Canvas(const Canvas&) = delete;
  Canvas& operator=(const Canvas&) = delete;

  cairo_t* cr;
  cairo_surface_t* surface;
  int w;
  int h;
};

// Writes "<name>.png" files into the resource folder and remembers the names.
class Writer {
 public:
  explicit Writer(std::filesystem::path dir) : dir_(std::move(dir)) {}
  void save(const std::string& name, Canvas& canvas);
  std::set<std::string> written() const;

 private:
  std::filesystem::path dir_;
  mutable std::mutex mu_;
  std::set<std::string> written_;
};

struct Rgb {
  double r, g, b;
};
constexpr Rgb hex(std::uint32_t v) {
  return Rgb{((v >> 16) & 255) / 255.0, ((v >> 8) & 255) / 255.0, (v & 255) / 255.0};
}
Rgb mix(Rgb a, Rgb b, double t);
Rgb shade(Rgb c, double f);  // f < 1 darker, > 1 lighter

// The palette.
inline constexpr Rgb kPlum = hex(0x2a1433);
inline constexpr Rgb kNight = hex(0x160b1f);
inline constexpr Rgb kWood = hex(0xc98a44);
inline constexpr Rgb kWoodDark = hex(0x7a4619);
inline constexpr Rgb kCream = hex(0xfff0cf);
inline constexpr Rgb kNeonPink = hex(0xff3fa6);
inline constexpr Rgb kNeonCyan = hex(0x40f2ff);
inline constexpr Rgb kNeonOrange = hex(0xffa030);
inline constexpr Rgb kGold = hex(0xffce4a);
inline constexpr Rgb kEnamel = hex(0xc6282f);
inline constexpr Rgb kTeal = hex(0x1e8c8a);
inline constexpr Rgb kChrome = hex(0xdedede);

void set(cairo_t* cr, Rgb c, double a = 1.0);
void fillRect(cairo_t* cr, double x, double y, double w, double h, Rgb c, double a = 1.0);
void roundRect(cairo_t* cr, double x, double y, double w, double h, double r);
void ellipse(cairo_t* cr, double cx, double cy, double rx, double ry);

// Text in DejaVu Sans; (x, y) is the anchor: align 0 left, 1 centre, 2 right;
// y is the vertical middle of capital letters.
void text(cairo_t* cr, const std::string& s, double x, double y, double size, bool bold, int align, Rgb c,
          double a = 1.0);
double textWidth(cairo_t* cr, const std::string& s, double size, bool bold);
// Centres (x) of the letters of the title sign "BOWLING": each spaced by its
// own width, so a narrow I leaves no wider gaps, the word centred on the screen.
std::vector<int> titleLetterCentres();
// Neon tube lettering: a soft glow, the tube, a hot core.
void neonText(cairo_t* cr, const std::string& s, double x, double y, double size, Rgb c, bool lit);
// Outlined chunky lettering (cream with a dark outline and drop shadow).
void signText(cairo_t* cr, const std::string& s, double x, double y, double size, Rgb fill, Rgb outline);

// Wood planks filling a rectangle (vertical boards when `vertical`).
void wood(cairo_t* cr, double x, double y, double w, double h, Rgb base, bool vertical, unsigned seed);
// A chrome frame (rounded) around a rectangle.
void chromeFrame(cairo_t* cr, double x, double y, double w, double h, double r, double thick);
// Starry retro wallpaper (boomerangs and sparkles) over a fill.
void wallpaper(cairo_t* cr, double w, double h, Rgb base, Rgb ink, unsigned seed);

// Menu buttons: an enamel pill with a chrome rim and a label.
enum class Look { Off, On, Touched, Disabled };
void pillButton(Canvas& c, const std::string& label, Rgb colour, Look look, double fontSize = 17);

// A bowling ball with its three holes; `turn` 0..1 rolls the holes around.
void ball(cairo_t* cr, double cx, double cy, double r, Rgb colour, double turn, double alpha = 1.0);
// A pin standing on (bx, by), `height` tall, leaning by `lean` radians across
// the screen and foreshortened by `tip` (0 upright, 1 lying towards the viewer).
void pin(cairo_t* cr, double bx, double by, double height, double lean, double tip, bool lit, double alpha = 1.0);
// A pin from its base (bx, by) to its top at (bx + ax, by + ay), `width` at the belly.
void pinAxis(cairo_t* cr, double bx, double by, double ax, double ay, double width, bool lit, double alpha = 1.0);
// A star burst (sparkle) of n points.
void sparkle(cairo_t* cr, double cx, double cy, double r, int n, Rgb c, double a = 1.0);

// Deterministic noise for grain and scatter.
struct Rng {
  std::uint32_t s;
  explicit Rng(std::uint32_t seed) : s(seed * 2654435761u + 12345u) {}
  std::uint32_t next() {
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    return s;
  }
  double unit() { return (next() & 0xffffff) / double(0x1000000); }
};

// The painters, one per part of the cast.
void paintMenus(Writer& out);
void paintLane(Writer& out);
void paintPlayers(Writer& out);  // balls, hands, pins
void paintSheet(Writer& out);    // score sheet, digits, TV, frame panel, strikes board
void paintMovies(Writer& out);
void paintSideLanes(Writer& out);

}  // namespace art
