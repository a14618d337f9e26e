/*
 * Draws an HTML page with litehtml onto a cairo context and answers questions about where things
 * fell. A private Container is both litehtml's document container and the PageSurface that page
 * elements call back into. It creates fonts, fetches pictures and style sheets, and paints text,
 * borders, backgrounds and gradients. Sheets that arrive later cause the document to be made again
 * from its markup. PagePainter's methods lay the document out at a width and draw it, holding the
 * first paint until pending sheets are in. They also find links, numbered elements and boxes,
 * which needs a layout first (laidOutWidth not negative). Callbacks that outlive the painter are
 * stopped by a shared `alive` flag that the container's destructor clears.
 */
#include "platform/web/drawing/page_painter.h"

#include <litehtml.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string_view>
#include <tuple>
#include <vector>

#include "platform/foundation/log.h"
#include "platform/foundation/strings.h"
#include "platform/image/cairo_image.h"
#include "platform/image/image.h"
#include "platform/runloop/clock.h"
#include "platform/runloop/run_loop.h"
#include "platform/text/text.h"
#include "platform/ui/controls/drawn_view.h"
#include "platform/web/drawing/css_rewrite.h"
#include "platform/web/drawing/element_geometry.h"
#include "platform/web/drawing/page_elements.h"
#include "platform/web/drawing/web_fonts.h"
#include "platform/web/subresource_hooks.h"
#include "platform/web/url.h"
#include "platform/web/web_view.h"

namespace platform::web {

// The default style sheet every document starts from; for pages in quirks mode the quirks sheet is
// appended to it.
extern const char* const kMasterCss;
extern const char* const kQuirksCss;

namespace {

// Channels go from 0-255 to 0-1, so 128 becomes about 0.502.
ui::Color colorOf(const litehtml::web_color& c) {
  return ui::Color{c.red / 255.f, c.green / 255.f, c.blue / 255.f, c.alpha / 255.f};
}

// Each context is made once, on first use, and never freed, so every document in a mode shares one
// parsed master sheet.
litehtml::context& sharedContext(bool quirks) {
  static litehtml::context* ctx = [] {
    auto* c = new litehtml::context;
    c->load_master_stylesheet(kMasterCss);
    return c;
  }();
  // Pages in quirks mode: tables do not take the text style around them.
  static litehtml::context* quirky = [] {
    auto* c = new litehtml::context;
    c->load_master_stylesheet((std::string(kMasterCss) + kQuirksCss).c_str());
    return c;
  }();
  return quirks ? *quirky : *ctx;
}

// What litehtml holds as a font: the face glyphs come from, whole-pixel line metrics, and the
// spacing and shadows added by fontVariant. Handles from create_font are freed by delete_font;
// variants belong to the container.
struct FontHandle {
  const WebFont* font = nullptr;
  std::string family;
  int weight = 400;
  bool italic = false;
  unsigned decoration = 0;
  int ascent = 0;
  int height = 0;
  int letterSpacing = 0, wordSpacing = 0;
  std::vector<TextShadow> shadows;
};

// A rectangle with each corner rounded by its own radii.
void cornersPath(cairo_t* cr, double x, double y, double w, double h, const litehtml::border_radiuses& r) {
  // Each radius is clamped to between zero and half the shorter side: in a 40x20 box a radius of
  // 15 becomes 10. Only the x radii are used.
  auto fit = [](double v, double room) { return std::max(0.0, std::min(v, room / 2)); };
  const double tl = fit(r.top_left_x, std::min(w, h)), tr = fit(r.top_right_x, std::min(w, h)),
               br = fit(r.bottom_right_x, std::min(w, h)), bl = fit(r.bottom_left_x, std::min(w, h));
  // A new sub-path keeps this outline from joining whatever path is already open, which
  // draw_borders relies on when it adds an inner outline and fills even-odd.
  cairo_new_sub_path(cr);
  cairo_move_to(cr, x + tl, y);
  cairo_line_to(cr, x + w - tr, y);
  // The corners are arcs running clockwise in cairo's downward y, each starting where the previous
  // straight edge ended.
  if (tr > 0) cairo_arc(cr, x + w - tr, y + tr, tr, -M_PI / 2, 0);
  cairo_line_to(cr, x + w, y + h - br);
  if (br > 0) cairo_arc(cr, x + w - br, y + h - br, br, 0, M_PI / 2);
  cairo_line_to(cr, x + bl, y + h);
  if (bl > 0) cairo_arc(cr, x + bl, y + h - bl, bl, M_PI / 2, M_PI);
  cairo_line_to(cr, x, y + tl);
  if (tl > 0) cairo_arc(cr, x + tl, y + tl, tl, M_PI, 3 * M_PI / 2);
  cairo_close_path(cr);
}

// The gap that lets whole dashes start and end a line, the nearest to the
// wanted one, as a browser spaces them.
double borderDashGap(double length, double dash, double gap) {
  // `fewest` is how many dashes fit with the wanted gap. With length 100, dash 9 and gap 6: fewest
  // = floor(106/15) = 7 and most = 8. The wider gap is (100-63)/6 ≈ 6.17 and the narrower one
  // (100-72)/7 = 4. Because 6.17 is nearer 6, seven dashes with gaps of 6.17 are used.
  const double fewest = std::floor((length + gap) / (dash + gap));
  const double most = fewest + 1;
  // With one dash or none, the gap is the whole length, so the pattern shows a single dash.
  const double wider = fewest > 1 ? (length - fewest * dash) / (fewest - 1) : length;
  const double narrower = (length - most * dash) / (most - 1);
  // A narrower gap of zero or less means the extra dash does not fit, so the wider gap wins.
  return narrower <= 0 || std::abs(wider - gap) < std::abs(narrower - gap) ? wider : narrower;
}

// One side of a border, from (x1,y1) to (x2,y2) along its middle. Thin dots
// are whole-pixel squares: one at each end and as many as fit between them,
// a dot apart and centred, as a browser lays them; dashes start and end the
// side. Other styles are one stroke.
void paintBorderSide(cairo_t* cr, const litehtml::border& s, double x1, double y1, double x2, double y2) {
  const double w = s.width;
  // Each side is horizontal or vertical, so the sum of both spans is its length.
  const double length = std::abs(x2 - x1) + std::abs(y2 - y1);
  const bool across = y1 == y2;
  cairo_set_line_width(cr, w);
  // Dash state lives in the cairo context, so a previous side's pattern is cleared first.
  cairo_set_dash(cr, nullptr, 0, 0);
  // Thin dotted sides are filled as squares rather than stroked; sides too short for two dots fall
  // through to the stroke.
  if (s.style == litehtml::border_style_dotted && w <= 3 && length > 2 * w) {
    auto dot = [&](double at) {
      if (across) cairo_rectangle(cr, x1 + at, y1 - w / 2, w, w);
      else cairo_rectangle(cr, x1 - w / 2, y1 + at, w, w);
    };
    // With w = 2 and length 21: inner = 17, dots = floor(17/4) = 4, and start = 2 +
    // floor((17-14)/2) = 3. Squares go at 0, 3, 7, 11, 15 and 19, the last ending at 21.
    const double inner = length - 2 * w;
    const double dots = std::floor(inner / (2 * w));
    const double start = w + std::floor((inner - (2 * dots - 1) * w) / 2);
    dot(0);
    for (double i = 0; i < dots; ++i) dot(start + 2 * w * i);
    dot(length - w);
    cairo_fill(cr);
    return;
  }
  if (s.style == litehtml::border_style_dashed || s.style == litehtml::border_style_dotted) {
    const bool dashed = s.style == litehtml::border_style_dashed;
    // Dashes are 2w long with w gaps when 3 px or wider, and 3w with 2w gaps below that. Dotted
    // sides wider than 3 px use w for both.
    const double dash = dashed ? w * (w >= 3 ? 2 : 3) : w;
    const double gap = dashed ? w * (w >= 3 ? 1 : 2) : w;
    // A side shorter than two dashes is drawn solid.
    if (length > 2 * dash) {
      const double pattern[2] = {dash, borderDashGap(length, dash, gap)};
      cairo_set_dash(cr, pattern, 2, 0);
    }
  }
  cairo_move_to(cr, x1, y1);
  cairo_line_to(cr, x2, y2);
  cairo_stroke(cr);
}

// The colour of one side of an inset or outset border: the sides in shadow
// darker and the lit ones lighter, as a browser shades them (black as grey).
litehtml::web_color bevelColour(const litehtml::border& s, bool topOrLeft) {
  // Only inset and outset take a shade; every other style keeps its colour.
  if (s.style != litehtml::border_style_inset && s.style != litehtml::border_style_outset) return s.color;
  // Top and left are dark for inset, and bottom and right are dark for outset.
  const bool dark = topOrLeft == (s.style == litehtml::border_style_inset);
  litehtml::web_color c = s.color;
  // Pure black has no brightness to scale, so it becomes a fixed grey, darker on the shaded sides.
  if (!c.red && !c.green && !c.blue) {
    c.red = c.green = c.blue = dark ? 0x54 : 0xa8;
    return c;
  }
  const double r = c.red / 255.0, g = c.green / 255.0, b = c.blue / 255.0, v = std::max({r, g, b});
  // Channels scale so the brightest moves 0.33 down or up. Pure red (v = 1) goes to about 171 when
  // dark and stays 255 when light. Any colour with v below 0.33 goes black when dark. Alpha is
  // kept.
  const double scale = dark ? std::max(0.0, (v - 0.33) / v) : std::min(1.0, v + 0.33) / v;
  auto channel = [&](double x) { return static_cast<litehtml::byte>(std::min(1.0, x * scale) * 255.99); };
  c.red = channel(r), c.green = channel(g), c.blue = channel(b);
  return c;
}

// True when any corner has a horizontal radius above zero; the vertical radii are not checked.
bool anyRadius(const litehtml::border_radiuses& r) {
  return r.top_left_x > 0 || r.top_right_x > 0 || r.bottom_right_x > 0 || r.bottom_left_x > 0;
}

// Paints a linear gradient ("linear-gradient(to right, red, blue 80%)", or
// the prefixed form, which names where it starts) over `box`.
void paintGradient(cairo_t* cr, const std::string& spec, const litehtml::position& box) {
  // A spec starting "legacy-" is the prefixed form, whose angles and sides are read differently
  // below.
  const bool legacy = spec.rfind("legacy-", 0) == 0;
  // The arguments are the text between the first '(' and the last ')'.
  const size_t open = spec.find('('), close = spec.rfind(')');
  if (open == std::string::npos || close == std::string::npos || close <= open) return;
  std::vector<std::string> args;
  {
    std::string cur;
    int depth = 0;
    // The split happens at commas outside parentheses, so "rgb(1, 2, 3)" stays one argument.
    for (char c : spec.substr(open + 1, close - open - 1)) {
      if (c == '(') ++depth;
      if (c == ')') --depth;
      if (c == ',' && depth == 0) {
        args.push_back(std::string(trimBlanks(cur)));
        cur.clear();
      } else {
        cur += c;
      }
    }
    args.push_back(std::string(trimBlanks(cur)));
  }
  if (args.empty()) return;
  // The direction as an angle: 0 up, 90 right, 180 down (the default).
  double angle = 180;
  size_t first = 0;
  const std::string& d = args[0];
  // Sides become an angle through atan2(dx, -dy). "to right" gives 90, "to bottom" 180 and "to top
  // right" 45, whatever the box's shape. With `towards` false the sides name where the gradient
  // starts, so "left" also gives 90.
  auto sideAngle = [](const std::string& words, bool towards) {
    double dx = 0, dy = 0;
    if (words.find("left") != std::string::npos) dx = -1;
    if (words.find("right") != std::string::npos) dx = 1;
    if (words.find("top") != std::string::npos) dy = -1;
    if (words.find("bottom") != std::string::npos) dy = 1;
    if (!towards) dx = -dx, dy = -dy;
    return std::atan2(dx, -dy) * 180 / M_PI;
  };
  if (d.rfind("to ", 0) == 0) {
    angle = sideAngle(d, true);
    first = 1;
  } else if (d.find("deg") != std::string::npos || d.find("rad") != std::string::npos || d.find("turn") != std::string::npos) {
    // atof reads the leading number, so "0.25turn" gives 0.25 × 360 = 90 degrees.
    double v = std::atof(d.c_str());
    if (d.find("rad") != std::string::npos) v = v * 180 / M_PI;
    if (d.find("turn") != std::string::npos) v *= 360;
    // The prefixed forms count angles as mathematics does: 0 to the right, anticlockwise.
    angle = legacy ? 90 - v : v;
    first = 1;
  } else if (legacy && (d.find("left") != std::string::npos || d.find("right") != std::string::npos ||
                        d.find("top") != std::string::npos || d.find("bottom") != std::string::npos)) {
    angle = sideAngle(d, false);
    first = 1;
  }
  struct Stop {
    int rgba[4];
    double at;
    bool placed;
  };
  std::vector<Stop> stops;
  const double rad = angle * M_PI / 180;
  // The direction as a unit vector in downward y: 90 degrees gives (1, 0) and 180 gives (0, 1).
  const double sx = std::sin(rad), sy = -std::cos(rad);
  // The gradient line is the box projected onto the direction, so it reaches the far corners. A
  // 200x100 box at 45 degrees gives about 141 + 71 = 212.
  const double length = std::abs(box.width * sx) + std::abs(box.height * sy);
  for (size_t i = first; i < args.size(); ++i) {
    Stop st{{0, 0, 0, 255}, 0, false};
    std::string colour = args[i];
    // The part after the last space is a position unless a ')' follows that space. So "rgb(0, 0,
    // 0)" is not split, but "blue 80%" gives 0.8 and "red 30px" on a 200-long line gives 0.15.
    const size_t space = colour.rfind(' ');
    if (space != std::string::npos && colour.find(')', space) == std::string::npos) {
      const std::string pos = colour.substr(space + 1);
      colour = colour.substr(0, space);
      const double v = std::atof(pos.c_str());
      st.at = pos.find('%') != std::string::npos ? v / 100 : length > 0 ? v / length : 0;
      st.placed = true;
    }
    // A colour that does not parse is dropped together with its position.
    if (!parseCssColor(colour, st.rgba)) continue;
    stops.push_back(st);
  }
  if (stops.empty()) return;
  // Unplaced ends go to 0 and 1, so every run of unplaced stops lies between two placed ones and
  // the search below ends.
  if (!stops.front().placed) stops.front().at = 0, stops.front().placed = true;
  if (!stops.back().placed) stops.back().at = 1, stops.back().placed = true;
  // Unplaced stops are spread evenly between their placed neighbours: 0, ?, ?, 0.9 becomes 0, 0.3,
  // 0.6, 0.9.
  for (size_t i = 1; i < stops.size(); ++i) {
    if (stops[i].placed) continue;
    size_t j = i;
    while (!stops[j].placed) ++j;
    for (size_t k = i; k < j; ++k)
      stops[k].at = stops[i - 1].at + (stops[j].at - stops[i - 1].at) * double(k - i + 1) / double(j - i + 1), stops[k].placed = true;
  }
  const double cx = box.x + box.width / 2.0, cy = box.y + box.height / 2.0;
  // The line is centred on the box, so offsets 0 and 1 fall on the projections of opposite
  // corners.
  cairo_pattern_t* pat = cairo_pattern_create_linear(cx - sx * length / 2, cy - sy * length / 2, cx + sx * length / 2,
                                                     cy + sy * length / 2);
  double last = 0;
  for (const Stop& st : stops) {
    // Offsets never go back: a stop placed before an earlier one takes the earlier offset, so 0.6
    // then 0.4 gives a hard edge at 0.6.
    last = std::max(last, st.at);
    cairo_pattern_add_color_stop_rgba(pat, last, st.rgba[0] / 255.0, st.rgba[1] / 255.0, st.rgba[2] / 255.0, st.rgba[3] / 255.0);
  }
  cairo_set_source(cr, pat);
  // paint covers the whole clip, which the caller has set to the background's clip box.
  cairo_paint(cr);
  cairo_pattern_destroy(pat);
}

}  // namespace

// The parts of PagePainter's state that litehtml and the page elements call into, owned by the
// painter through container_.
struct PagePainter::Container final : litehtml::document_container, PageSurface {
  std::string html;
  std::string baseURL;
  Hooks hooks;
  litehtml::document::ptr document;
  // Set by makeDocument when the markup does not begin with exactly "<!DOCTYPE" (case and leading
  // blanks count).
  bool quirks = false;  // the markup has no DOCTYPE
  bool quirksMode() const override { return quirks; }
  // The width of the last render, or -1 before one or after a change that needs a new one. layout
  // renders again when it differs, and the hit-testing queries return nothing while it is -1.
  int laidOutWidth = -1;
  // The client rect's and media queries' height.
  int viewHeight = 480;
  // Set when a picture arrives so the next layout renders again even at the same width, since its
  // size may now differ.
  bool imagesChanged = false;
  bool transparent = false;
  struct Picture {
    // Either owned alone (a still picture) or one of `frames`, which own all of an animation's
    // surfaces.
    cairo_surface_t* surface = nullptr;  // the frame shown
    int width = 0, height = 0;
    bool pending = true;
    // An animated GIF's frames (surface is one of them), how long each
    // shows, the runs it makes, and when it started.
    std::vector<cairo_surface_t*> frames;
    std::vector<int> delaysMs;
    // Zero plays forever; only a positive count makes the animation stop.
    int loops = 0;
    double started = 0;
    // Bytes charged through hooks.chargePicture, given back by the destructor.
    long long cost = 0;
  };
  std::shared_ptr<Timer> animationTimer;
  // Keyed by resolved URL. An entry exists from the moment a load starts, so it counts as pending
  // and is never fetched twice.
  std::map<std::string, Picture> pictures;
  // Style sheets fetched for the page (not a local page's, read at once): the
  // text as rewritten, once arrived; none while on the way or when it failed.
  struct Sheet {
    bool pending = true;
    // Stays empty while pending and after a failure.
    std::optional<std::string> css;
  };
  std::map<std::string, Sheet> sheets;
  // What the document being made has read of its sheets (the page's caps).
  int sheetsRead = 0;
  size_t sheetBytesRead = 0;
  // Never reset, so the cap is logged once for the container's life.
  bool sheetCapLogged = false;
  // A sheet arrived while the painter had no markup of its own (restyled):
  // the document is to be made again from the page's.
  bool sheetsArrived = false;
  // Nothing is drawn until the first document's sheets have come (or failed).
  bool painted = false;
  // Held so the destructor can cancel loads still running.
  std::vector<std::shared_ptr<SubresourceLoad>> loads;
  // Shared with every callback; the destructor clears it so callbacks that come late return
  // without touching the freed container.
  std::shared_ptr<bool> alive = std::make_shared<bool>(true);
  // Rectangles pushed by set_clip and popped by del_clip. Every paint call intersects all of them;
  // corner radii are not kept.
  std::vector<litehtml::position> clips;

  ~Container() {
    *alive = false;
    // Loads are cancelled and the timer invalidated; the `alive` flag covers callbacks already
    // queued.
    for (auto& l : loads) l->cancel();
    if (animationTimer) animationTimer->invalidate();
    for (auto& [url, p] : pictures) {
      // A still picture's surface is freed on its own; an animation's surface is one of its frames
      // and is freed with them.
      if (p.frames.empty() && p.surface) cairo_surface_destroy(p.surface);
      for (cairo_surface_t* f : p.frames) cairo_surface_destroy(f);
      if (p.cost && hooks.chargePicture) hooks.chargePicture(-p.cost);
    }
  }

  // Shows each animated picture's frame for now; the time of the next change
  // (seconds from now), or a negative number when nothing will change.
  double advanceAnimations() {
    // With delays 100, 200 and 100 (total 400) and 950 ms elapsed: runs = 2 and at = 150. Frame 0
    // ends at 100 and frame 1 at 300, so frame 1 shows and the next change is 0.15 s away.
    const double now = Clock::shared().monotonicSeconds();
    double next = -1;
    for (auto& [url, p] : pictures) {
      if (p.frames.size() < 2) continue;
      long long total = 0;
      for (int d : p.delaysMs) total += d;
      // When every delay is zero the animation stays on the frame it shows.
      if (total <= 0) continue;
      long long at = static_cast<long long>((now - p.started) * 1000);
      const long long runs = at / total;
      // A file that says how many times it plays stops on its last frame.
      if (p.loops > 0 && runs > p.loops) {
        p.surface = p.frames.back();
        continue;
      }
      at %= total;
      size_t i = 0;
      long long end = p.delaysMs[0];
      while (at >= end && i + 1 < p.frames.size()) end += p.delaysMs[++i];
      p.surface = p.frames[i];
      const double in = (end - at) / 1000.0;
      if (next < 0 || in < next) next = in;
    }
    return next;
  }

  // At most one timer runs at once, one-shot and at least 10 ms away. When it fires it only calls
  // hooks.changed, so the host's redraw runs draw, which advances the frames and schedules again.
  // Without a changed hook nothing animates.
  void scheduleAnimation(double in) {
    if (in < 0 || !hooks.changed) return;
    if (animationTimer && animationTimer->isValid()) return;
    animationTimer = RunLoop::current().scheduleTimer(std::max(in, 0.01), false, [this, alive = alive](Timer&) {
      if (!*alive) return;
      animationTimer.reset();
      if (hooks.changed) hooks.changed();
    });
  }

  // Elements by their number, gathered on first use after a document is made.
  std::vector<litehtml::element*> numbered;
  // Cleared by makeDocument, so the first lookup after a new document gathers again; asking by
  // another attribute also gathers again.
  std::string numberedBy;

  // The elements numbered by `attribute`, gathered once for each document.
  const std::vector<litehtml::element*>& numberedElements(const char* attribute) {
    if (numberedBy != attribute) {
      numbered.clear();
      if (document && document->root()) gather(document->root().get(), attribute, 0);
      numberedBy = attribute;
    }
    return numbered;
  }

  void gather(litehtml::element* el, const char* attribute, int depth) {
    // The recursion stops at twice the markup depth limit.
    if (depth > 2 * kMaxHtmlDepth) return;
    if (const litehtml::tchar_t* v = el->get_attr(attribute)) {
      // strtol takes the leading digits, so "12x" counts as 12. Values are kept below 2^24, which
      // bounds the vector's size. Parents are visited before children, and a later element with
      // the same number replaces an earlier one.
      const long n = std::strtol(v, nullptr, 10);
      if (n >= 0 && n < (1L << 24)) {
        if (numbered.size() <= static_cast<size_t>(n)) numbered.resize(n + 1, nullptr);
        numbered[n] = el;
      }
    }
    for (int i = 0, count = static_cast<int>(el->get_children_count()); i < count; ++i) gather(el->get_child(i).get(), attribute, depth + 1);
  }

  // Like numberedElements, but it checks for a document first and returns null for numbers out of
  // range or unused.
  litehtml::element* numberedElement(int n, const char* attribute) {
    if (!document || !document->root()) return nullptr;
    if (numberedBy != attribute) {
      numbered.clear();
      gather(document->root().get(), attribute, 0);
      numberedBy = attribute;
    }
    return n >= 0 && static_cast<size_t>(n) < numbered.size() ? numbered[n] : nullptr;
  }

  // Caches and per-document sheet counts are reset before the document is created. litehtml calls
  // import_css while creating it, and each import is charged then.
  void makeDocument(const std::string& markup) {
    numbered.clear();
    numberedBy.clear();
    html = markup;
    sheetsRead = 0;
    sheetBytesRead = 0;
    sheetsArrived = false;
    quirks = markup.rfind("<!DOCTYPE", 0) != 0;
    // litehtml parses from the member copy of the markup.
    document = litehtml::document::createFromUTF8(html.c_str(), this, &sharedContext(quirks));
    // Forces the next layout to render.
    laidOutWidth = -1;
    transparent = false;
    // A body that declares a transparent background shows what is behind the page.
    if (!document || !document->root()) return;
    if (auto body = document->root()->select_one("body")) {
      // Transparent when the body's background-color has zero alpha, for example rgba(0, 0, 0, 0).
      const litehtml::tchar_t* bg = body->get_style_property("background-color", false, nullptr);
      if (bg && litehtml::web_color::from_string(bg, this).alpha == 0) transparent = true;
    }
  }

  // An empty base falls back to the page's base URL; a null source resolves as an empty one.
  std::string resolve(const litehtml::tchar_t* src, const litehtml::tchar_t* base) const {
    const std::string b = base && *base ? base : baseURL;
    return resolveURL(b, src ? src : "");
  }

  // --- Fonts and text -------------------------------------------------------------

  litehtml::uint_ptr create_font(const litehtml::tchar_t* family, int size, int weight, litehtml::font_style style,
                                 unsigned int decoration, litehtml::font_metrics* fm) override {
    // Size is at least 1. The handle is a raw pointer that litehtml hands back to delete_font.
    auto* f = new FontHandle;
    f->family = family ? family : "";
    f->weight = weight;
    f->italic = style == litehtml::fontStyleItalic;
    f->font = &webFont(f->family, std::max(1, size), weight, f->italic);
    f->decoration = decoration;
    f->ascent = f->font->ascent;
    f->height = f->font->ascent + f->font->descent;
    if (fm) {
      fm->height = f->height;
      fm->ascent = f->ascent;
      fm->descent = f->font->descent;
      fm->x_height = f->font->xHeight;
      // Spaces are drawn when the font is decorated, so an underline runs under them.
      fm->draw_spaces = decoration != 0;
    }
    return reinterpret_cast<litehtml::uint_ptr>(f);
  }
  void delete_font(litehtml::uint_ptr h) override {
    // The spaced copies made of it go with the container.
    delete reinterpret_cast<FontHandle*>(h);
  }
  // Variants live as long as the container and are reused; one handle is kept for each distinct
  // combination.
  std::vector<std::unique_ptr<FontHandle>> fontVariants;
  litehtml::uint_ptr fontVariant(litehtml::uint_ptr font, double size, int letterSpacing, int wordSpacing,
                                 const std::vector<TextShadow>& shadows, litehtml::font_metrics* metrics) override {
    const auto* base = reinterpret_cast<const FontHandle*>(font);
    // Size is capped at 10000 px.
    size = std::min(size, 10000.0);
    // The line font gives the metrics at the exact size; a size of 0 keeps the base font.
    const WebFont* line = size > 0 ? &webFont(base->family, size, base->weight, base->italic) : base->font;
    // Glyphs set at fractions are of the exact size; whole-pixel ones of the nearest whole size.
    const WebFont* face = size > 0 && !line->subpixel
                              ? &webFont(base->family, std::max(1.0, std::round(size)), base->weight, base->italic)
                              : line;
    FontHandle* found = nullptr;
    // A variant is reused when its face, decoration, spacing, line metrics and shadows all match.
    for (const auto& f : fontVariants)
      if (f->font == face && f->decoration == base->decoration && f->letterSpacing == letterSpacing &&
          f->wordSpacing == wordSpacing && f->ascent == line->ascent && f->height == line->ascent + line->descent &&
          f->shadows == shadows)
        found = f.get();
    if (!found) {
      // The copy keeps the base's family, weight, style and decoration.
      auto copy = std::make_unique<FontHandle>(*base);
      copy->font = face;
      copy->ascent = line->ascent;
      copy->height = line->ascent + line->descent;
      copy->letterSpacing = letterSpacing;
      copy->wordSpacing = wordSpacing;
      copy->shadows = shadows;
      fontVariants.push_back(std::move(copy));
      found = fontVariants.back().get();
    }
    if (metrics) {
      metrics->height = found->height;
      metrics->ascent = found->ascent;
      // Descent is derived so that ascent plus descent equals the stored height.
      metrics->descent = found->height - found->ascent;
      metrics->x_height = line->xHeight;
    }
    return reinterpret_cast<litehtml::uint_ptr>(found);
  }
  int text_width(const litehtml::tchar_t* text, litehtml::uint_ptr h) override {
    // The fractional width is rounded to the nearest pixel, halves away from zero: 10.5 becomes
    // 11.
    return static_cast<int>(std::lround(textWidthInFractions(h, text ? text : "")));
  }
  double textWidthInFractions(litehtml::uint_ptr h, const std::string& text) override {
    const auto& f = *reinterpret_cast<FontHandle*>(h);
    return webTextWidth(*f.font, text, f.letterSpacing, f.wordSpacing);
  }
  // Where runs of text laid out at (x, y) in a font really start, and their widths.
  std::map<std::tuple<litehtml::uint_ptr, int, int>, std::pair<double, double>> placedText;
  void placeText(litehtml::uint_ptr font, int x, int y, double exactX, double exactWidth) override {
    placedText[std::make_tuple(font, x, y)] = {exactX, exactWidth};
  }
  void clearPlacedText() override { placedText.clear(); }
  void draw_text(litehtml::uint_ptr hdc, const litehtml::tchar_t* text, litehtml::uint_ptr h, litehtml::web_color color,
                 const litehtml::position& laidOut) override {
    auto* cr = reinterpret_cast<cairo_t*>(hdc);
    const FontHandle& f = *reinterpret_cast<FontHandle*>(h);
    // Drawn where it falls in fractions (the run's x and width only).
    struct {
      double x, y, width;
    } pos{static_cast<double>(laidOut.x), static_cast<double>(laidOut.y), static_cast<double>(laidOut.width)};
    // A run with no entry is drawn where litehtml laid it out.
    if (auto it = placedText.find(std::make_tuple(h, laidOut.x, laidOut.y)); it != placedText.end())
      pos.x = it->second.first, pos.width = it->second.second;
    cairo_save(cr);
    applyClips(cr);
    // Shadows are drawn from last to first, so the first listed ends on top.
    for (auto s = f.shadows.rbegin(); s != f.shadows.rend(); ++s) drawTextShadow(cr, f, text ? text : "", pos, *s);
    ui::paint::setColor(cr, colorOf(color));
    // The baseline is the laid-out top plus the line's ascent.
    webDrawText(cr, *f.font, text ? text : "", pos.x, pos.y + f.ascent, f.letterSpacing, f.wordSpacing);
    if (f.decoration & (litehtml::font_decoration_underline | litehtml::font_decoration_linethrough)) {
      // Thickness is the font size over 14, rounded, at least 1: 1 at 16 px and 2 at 28 px.
      const double thickness = std::max(1.0, std::round(f.font->size / 14));
      cairo_set_line_width(cr, thickness);
      // The underline's top edge sits size/10 (rounded, at least 1) below the baseline. A
      // line-through sits half the x-height above it. Half the thickness is added because strokes
      // are centred: at 16 px the underline is stroked at baseline + 2.5.
      const double y = (f.decoration & litehtml::font_decoration_underline)
                           ? pos.y + f.ascent + std::max(1.0, std::round(f.font->size / 10)) + thickness / 2
                           : pos.y + f.ascent - std::round(f.font->xHeight / 2.0) + thickness / 2;
      cairo_move_to(cr, pos.x, y);
      cairo_line_to(cr, pos.x + pos.width, y);
      cairo_stroke(cr);
    }
    cairo_restore(cr);
  }
  template <class Pos>
  static void drawTextShadow(cairo_t* cr, const FontHandle& f, const char* text, const Pos& pos, const TextShadow& s) {
    cairo_set_source_rgba(cr, s.rgba[0] / 255.0, s.rgba[1] / 255.0, s.rgba[2] / 255.0, s.rgba[3] / 255.0);
    if (s.blur <= 0.5) {
      webDrawText(cr, *f.font, text, pos.x + s.x, pos.y + f.ascent + s.y, f.letterSpacing, f.wordSpacing);
      return;
    }
    // The run drawn into a mask of its own, blurred; the mask is capped in size.
    const int pad = blurReach(s.blur) + static_cast<int>(std::ceil(f.font->size / 4));
    const int w = static_cast<int>(std::ceil(pos.width)) + 2 * pad, h = f.height + 2 * pad;
    // Masks over 4 M pixels (4 MiB as A8) are skipped, and that shadow is not drawn.
    if (w <= 0 || h <= 0 || static_cast<long long>(w) * h > 4LL * 1024 * 1024) return;
    cairo_surface_t* mask = cairo_image_surface_create(CAIRO_FORMAT_A8, w, h);
    cairo_t* m = cairo_create(mask);
    // A new context's source is opaque, so the glyphs draw full alpha into the mask.
    webDrawText(m, *f.font, text, pad, pad + f.ascent, f.letterSpacing, f.wordSpacing);
    cairo_destroy(m);
    blurAlphaMask(mask, s.blur);
    // The mask is shifted back by the pad so the text in it lines up with the run plus the shadow
    // offset, in the colour set above.
    cairo_mask_surface(cr, mask, pos.x + s.x - pad, pos.y + s.y - pad);
    cairo_surface_destroy(mask);
  }
  // At 96 px to 72 pt with integer division: 12 pt gives 16 px, and 10 pt gives 13.
  int pt_to_px(int pt) const override { return pt * 96 / 72; }
  int get_default_font_size() const override { return 16; }
  // A browser's standard font (what fontconfig stands in for it).
  const litehtml::tchar_t* get_default_font_name() const override { return "Times New Roman"; }
  void draw_list_marker(litehtml::uint_ptr hdc, const litehtml::list_marker& marker) override {
    auto* cr = reinterpret_cast<cairo_t*>(hdc);
    ui::paint::setColor(cr, colorOf(marker.color));
    const auto& p = marker.pos;
    if (marker.marker_type == litehtml::list_style_type_circle) {
      // Circles are stroked 1 px wide, half a pixel inside the marker's box; squares are filled;
      // every other type is a filled disc.
      cairo_arc(cr, p.x + p.width / 2.0, p.y + p.height / 2.0, p.width / 2.0 - 0.5, 0, 2 * M_PI);
      cairo_set_line_width(cr, 1);
      cairo_stroke(cr);
    } else if (marker.marker_type == litehtml::list_style_type_square) {
      cairo_rectangle(cr, p.x, p.y, p.width, p.height);
      cairo_fill(cr);
    } else {
      cairo_arc(cr, p.x + p.width / 2.0, p.y + p.height / 2.0, p.width / 2.0, 0, 2 * M_PI);
      cairo_fill(cr);
    }
  }

  // --- Images ------------------------------------------------------------------------

  // A picture as the page shows it, its frames drawn into surfaces; made on
  // whatever thread fetched it.
  struct ReadyPicture {
    int width = 0, height = 0;
    std::vector<cairo_surface_t*> frames;  // those not yet taken
    std::vector<int> delaysMs;
    int loops = 0;
    ReadyPicture() = default;
    ReadyPicture(const ReadyPicture&) = delete;
    ReadyPicture& operator=(const ReadyPicture&) = delete;
    ~ReadyPicture() {
      for (cairo_surface_t* f : frames) cairo_surface_destroy(f);
    }
  };
  // Static, so it can run where the bytes were fetched without touching the container. When any
  // frame fails to convert, the whole picture is dropped and the destructor frees the frames
  // already made.
  static std::shared_ptr<ReadyPicture> preparePicture(const Data& bytes) {
    if (bytes.empty() || bytes.size() > kMaxSubresourceBytes) return nullptr;
    image::DecodeOptions options;
    options.maxPixels = kMaxPagePicturePixels;
    auto anim = image::decodeAnimation(bytes.data(), bytes.size(), options);
    if (!anim || anim->frames.empty()) return nullptr;
    auto ready = std::make_shared<ReadyPicture>();
    ready->width = anim->frames.front().width;
    ready->height = anim->frames.front().height;
    for (const image::Image& f : anim->frames) {
      cairo_surface_t* surface = image::cairoSurfaceFromImage(f);
      if (!surface) return nullptr;
      ready->frames.push_back(surface);
    }
    ready->delaysMs = anim->delaysMs;
    ready->loops = anim->loops;
    return ready;
  }

  // The entry stops being pending whether or not the picture is usable.
  void arrived(const std::string& url, const std::shared_ptr<ReadyPicture>& ready) {
    Picture& p = pictures[url];
    p.pending = false;
    bool ok = false;
    if (ready && !ready->frames.empty()) {
      // Four bytes per pixel per frame: 100x50 with 10 frames costs 200,000.
      const long long cost = 4LL * ready->width * ready->height * static_cast<long long>(ready->frames.size());
      // With no charge hook every picture is taken. When the hook refuses, nothing is kept and
      // `ready` frees the frames.
      if (!hooks.chargePicture || hooks.chargePicture(cost)) {
        p.width = ready->width;
        p.height = ready->height;
        p.cost = cost;
        if (ready->frames.size() > 1) {
          p.frames = std::move(ready->frames);
          p.delaysMs = ready->delaysMs;
          p.loops = ready->loops;
          p.started = Clock::shared().monotonicSeconds();
          p.surface = p.frames.front();
        } else {
          p.surface = ready->frames.front();
        }
        // Cleared after the frames are taken (moved, or the single surface borrowed), so ready's
        // destructor does not free them.
        ready->frames.clear();
        ok = true;
      }
    }
    // Set so the next layout renders again with the picture's size.
    imagesChanged = true;
    if (hooks.pictureDone) hooks.pictureDone(url, ok);
  }

  void load_image(const litehtml::tchar_t* src, const litehtml::tchar_t* base, bool) override {
    if (src && std::string_view(src).rfind(kGradientScheme, 0) == 0) return;  // drawn, not fetched
    const std::string url = resolve(src, base);
    if (url.empty() || pictures.count(url)) return;
    // The entry is made before any load, so later calls return early and the picture counts as
    // pending.
    pictures[url];
    // A data URL is decoded at once, and hooks.changed is not called.
    if (auto bytes = decodeDataURL(url)) return arrived(url, preparePicture(*bytes));
    // Decoded and drawn into its surfaces where it was fetched, off the page's thread.
    loads.push_back(loadPreparedSubresource<ReadyPicture>(
        subresourceRequest(url), preparePicture,
        [this, alive = alive, url](std::shared_ptr<ReadyPicture> ready) {
          // Once the container is gone the result is dropped; otherwise it is recorded and a
          // redraw is asked for.
          if (!*alive) return;
          arrived(url, ready);
          if (hooks.changed) hooks.changed();
        },
        hooks.pageURL, hooks.fetchBudget));
  }
  void get_image_size(const litehtml::tchar_t* src, const litehtml::tchar_t* base, litehtml::size& sz) override {
    auto it = pictures.find(resolve(src, base));
    if (it == pictures.end() || !it->second.surface) {
      // Zero while pending or failed; the arrival sets imagesChanged so the next layout uses the
      // real size.
      sz.width = sz.height = 0;
      return;
    }
    sz.width = it->second.width;
    sz.height = it->second.height;
  }

  // Only builds the outline; the caller clips to it. With no radii it is the plain box.
  void roundedClip(cairo_t* cr, const litehtml::position& box, const litehtml::border_radiuses& r) {
    cornersPath(cr, box.x, box.y, box.width, box.height, r);
  }

  void draw_background(litehtml::uint_ptr hdc, const litehtml::background_paint& bg) override {
    auto* cr = reinterpret_cast<cairo_t*>(hdc);
    // The root's background is not drawn on a transparent page, so what is behind the view shows
    // through.
    if (bg.is_root && transparent) return;
    cairo_save(cr);
    applyClips(cr);
    roundedClip(cr, bg.clip_box, bg.border_radius);
    cairo_clip(cr);
    if (bg.color.alpha) {
      ui::paint::setColor(cr, colorOf(bg.color));
      cairo_paint(cr);
    }
    if (bg.image.rfind(kGradientScheme, 0) == 0) {
      // The gradient spec is percent-decoded after the scheme and spread over the origin box, but
      // only the clip box shows.
      if (auto spec = percentDecodeBytes(bg.image.substr(std::strlen(kGradientScheme))))
        paintGradient(cr, std::string(spec->begin(), spec->end()), bg.origin_box);
    } else if (!bg.image.empty()) {
      auto it = pictures.find(resolve(bg.image.c_str(), bg.baseurl.c_str()));
      if (it != pictures.end() && it->second.surface && it->second.width > 0 && it->second.height > 0) {
        const Picture& p = it->second;
        // A background size of zero keeps the picture's own size on that axis.
        const double w = bg.image_size.width > 0 ? bg.image_size.width : p.width;
        const double h = bg.image_size.height > 0 ? bg.image_size.height : p.height;
        auto drawAt = [&](double x, double y) {
          cairo_save(cr);
          cairo_translate(cr, x, y);
          // Natural size is scaled to drawn size: a 32x32 picture drawn at 64x16 scales by 2 and
          // 0.5.
          cairo_scale(cr, w / p.width, h / p.height);
          cairo_set_source_surface(cr, p.surface, 0, 0);
          // Scaled edges stay sharp, as a browser draws them.
          cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
          cairo_rectangle(cr, 0, 0, p.width, p.height);
          cairo_fill(cr);
          cairo_restore(cr);
        };
        const double x0 = bg.position_x, y0 = bg.position_y;
        switch (bg.repeat) {
          case litehtml::background_repeat_no_repeat:
            drawAt(x0, y0);
            break;
          default: {
            const bool rx = bg.repeat != litehtml::background_repeat_repeat_y;
            const bool ry = bg.repeat != litehtml::background_repeat_repeat_x;
            const litehtml::position& c = bg.clip_box;
            // The first tile moves back by whole tiles to the clip's edge or before it. With x0 =
            // 50, clip x = 0 and w = 30, it starts at -10, then 20, 50 and on past the clip's
            // right edge.
            double sx = rx ? x0 - std::ceil((x0 - c.x) / w) * w : x0;
            double sy = ry ? y0 - std::ceil((y0 - c.y) / h) * h : y0;
            // On an axis that does not repeat, the loop runs once, at the given position.
            for (double y = sy; y < c.y + c.height && (ry || y == sy); y += h)
              for (double x = sx; x < c.x + c.width && (rx || x == sx); x += w) drawAt(x, y);
          }
        }
      }
    }
    cairo_restore(cr);
  }

  // With any corner rounded, and all four sides sharing a width and style that draw, the border is
  // one ring in the top colour. Otherwise each side is stroked along its middle line over the
  // box's full length, so the corners overlap.
  void draw_borders(litehtml::uint_ptr hdc, const litehtml::borders& b, const litehtml::position& box, bool) override {
    auto* cr = reinterpret_cast<cairo_t*>(hdc);
    cairo_save(cr);
    applyClips(cr);
    auto side = [&](const litehtml::border& s, double x1, double y1, double x2, double y2, bool topOrLeft) {
      if (s.width <= 0 || s.style == litehtml::border_style_none || s.style == litehtml::border_style_hidden) return;
      ui::paint::setColor(cr, colorOf(bevelColour(s, topOrLeft)));
      paintBorderSide(cr, s, x1, y1, x2, y2);
    };
    const double l = box.x, t = box.y, r = box.x + box.width, btm = box.y + box.height;
    const bool same = b.top.width == b.left.width && b.top.width == b.right.width && b.top.width == b.bottom.width &&
                      b.top.style == b.left.style && b.top.style == b.right.style && b.top.style == b.bottom.style;
    if (anyRadius(b.radius) && b.top.width > 0 && b.top.style != litehtml::border_style_none &&
        b.top.style != litehtml::border_style_hidden && same) {
      // A rounded border: the ring between the outer and the inner curve.
      ui::paint::setColor(cr, colorOf(b.top.color));
      cornersPath(cr, l, t, box.width, box.height, b.radius);
      litehtml::border_radiuses inner = b.radius;
      const int w = b.top.width;
      // Inner radii shrink by the border width, down to 0: radius 10 with a 3 px border leaves 7.
      for (int* v : {&inner.top_left_x, &inner.top_right_x, &inner.bottom_right_x, &inner.bottom_left_x}) *v = std::max(0, *v - w);
      cornersPath(cr, l + w, t + w, box.width - 2 * w, box.height - 2 * w, inner);
      // Even-odd fill paints only between the two outlines.
      cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
      cairo_fill(cr);
      cairo_restore(cr);
      return;
    }
    // A 4 px top border is stroked at t + 2, so it covers t to t + 4 inside the box.
    side(b.top, l, t + b.top.width / 2.0, r, t + b.top.width / 2.0, true);
    side(b.bottom, l, btm - b.bottom.width / 2.0, r, btm - b.bottom.width / 2.0, false);
    side(b.left, l + b.left.width / 2.0, t, l + b.left.width / 2.0, btm, true);
    side(b.right, r - b.right.width / 2.0, t, r - b.right.width / 2.0, btm, false);
    cairo_restore(cr);
  }

  void set_clip(const litehtml::position& pos, const litehtml::border_radiuses&, bool, bool) override { clips.push_back(pos); }
  void del_clip() override {
    if (!clips.empty()) clips.pop_back();
  }
  // Callers wrap this in save and restore, so the intersection ends with each paint call.
  void applyClips(cairo_t* cr) {
    for (const auto& c : clips) {
      cairo_rectangle(cr, c.x, c.y, c.width, c.height);
      cairo_clip(cr);
    }
  }

  // --- The rest of the container ------------------------------------------------------------

  void set_caption(const litehtml::tchar_t*) override {}
  void set_base_url(const litehtml::tchar_t* base) override {
    // A <base> URL is resolved against the current base, so relative ones work.
    if (base && *base) baseURL = resolveURL(baseURL, base);
  }
  void link(const std::shared_ptr<litehtml::document>&, const litehtml::element::ptr&) override {}
  void on_anchor_click(const litehtml::tchar_t*, const litehtml::element::ptr&) override {}
  void set_cursor(const litehtml::tchar_t*) override {}
  void transform_text(litehtml::tstring& text, litehtml::text_transform tt) override {
    // Only ASCII letters change; other transforms leave the text as it is.
    if (tt == litehtml::text_transform_uppercase) text = toUpperAscii(text);
    if (tt == litehtml::text_transform_lowercase) text = toLowerAscii(text);
  }
  // Linked and imported style sheets, relative to the sheet or page that
  // names them. A local page's come from its folder at once (the bundle's
  // pages find their sheets next to them); others are fetched as pictures are,
  // and the document is made again, sheets in document order, as each arrives.
  // A page from the network may not read local files.
  void import_css(litehtml::tstring& text, const litehtml::tstring& url, litehtml::tstring& baseurl) override {
    // A sheet's own base is resolved against the page's, so nested imports resolve relative to the
    // sheet that names them.
    const std::string base = baseurl.empty() ? baseURL : resolveURL(baseURL, baseurl);
    // litehtml hands over an import's quoted string (@import "a.css") with its quotes.
    std::string_view href = trimBlanks(url);
    // Matching quotes are stripped: "'a.css'" becomes a.css.
    if (href.size() >= 2 && (href.front() == '"' || href.front() == '\'') && href.back() == href.front())
      href = trimBlanks(href.substr(1, href.size() - 2));
    const std::string sheet = resolveURL(base, std::string(href));
    if (sheet.empty()) return;
    std::optional<std::string> css;
    if (equalsIgnoringAsciiCase(urlScheme(sheet), "file")) {
      // A file sheet is read only when the base naming it is a file URL too, and then at once, up
      // to the sheet size limit.
      if (!equalsIgnoringAsciiCase(urlScheme(base), "file")) return;
      if (auto bytes = readPageFile(sheet, hooks.pageURL.empty() ? baseURL : hooks.pageURL, kMaxStyleSheetBytes))
        css = rewriteStyleSheet(std::string(bytes->begin(), bytes->end()));
    } else {
      // While the fetch is pending this is empty, so the import adds nothing now; sheetArrived
      // makes the document again once it is in.
      css = fetchedSheet(sheet);
    }
    // Past the cap the import is left out.
    if (!css || !chargeSheet(css->size())) return;
    text = *css;
    // The base becomes the sheet's own URL, so URLs inside it resolve against the sheet.
    baseurl = sheet;
  }

  // Counts a sheet against what one document may read; false past it.
  bool chargeSheet(size_t bytes) {
    // Caps both the number of sheets and the total bytes per document; makeDocument resets both.
    if (sheetsRead < kMaxPageStyleSheets && sheetBytesRead + bytes <= kMaxPageStyleSheetBytes) {
      ++sheetsRead;
      sheetBytesRead += bytes;
      return true;
    }
    if (!sheetCapLogged)
      logDiag("web", "%s: the page's style sheets pass %d sheets or %zu bytes; the rest are left out",
              hooks.pageURL.c_str(), kMaxPageStyleSheets, kMaxPageStyleSheetBytes);
    sheetCapLogged = true;
    return false;
  }

  // Sheet `url` as rewritten when it has arrived; starts its fetch the first time.
  std::optional<std::string> fetchedSheet(const std::string& url) {
    // An arrived sheet returns its text. A pending or failed one returns nothing and does not
    // fetch again.
    if (auto it = sheets.find(url); it != sheets.end()) return it->second.css;
    if (auto bytes = decodeDataURL(url)) {
      Sheet& s = sheets[url];
      s.pending = false;
      // A data URL is decoded at once; one over the size limit arrives empty.
      if (bytes->size() <= kMaxStyleSheetBytes) s.css = rewriteStyleSheet(std::string(bytes->begin(), bytes->end()));
      return s.css;
    }
    // Fetches are capped by distinct URL. The charge is oversized on purpose so it fails and logs
    // the cap.
    if (sheets.size() >= static_cast<size_t>(kMaxPageStyleSheets)) {
      chargeSheet(kMaxPageStyleSheetBytes + 1);  // logs the cap
      return std::nullopt;
    }
    // The pending entry is made first, so pendingSheets counts it and repeated imports do not
    // fetch again.
    sheets[url];
    loads.push_back(loadSubresource(
        subresourceRequest(url),
        [this, alive = alive, url](std::optional<Data> bytes) {
          if (!*alive) return;
          sheetArrived(url, std::move(bytes));
        },
        hooks.pageURL, hooks.fetchBudget, kMaxStyleSheetBytes));
    return std::nullopt;
  }

  // A failed sheet is no longer pending, so it stops holding the first paint; the page is drawn
  // without it.
  void sheetArrived(const std::string& url, std::optional<Data> bytes) {
    Sheet& s = sheets[url];
    s.pending = false;
    if (bytes) {
      s.css = rewriteStyleSheet(std::string(bytes->begin(), bytes->end()));
      // After restyle the markup is gone and cannot be reparsed, so the host is told through
      // styleSheetsArrived; setDocument then accepts the same markup again.
      if (html.empty()) {
        sheetsArrived = true;
      } else {
        // The old document's fonts go back to the container before the new one is made.
        document.reset();
        // The new document imports every sheet again, now finding this one's text, and its sheets
        // are charged from zero.
        makeDocument(std::string(html));
      }
    } else {
      logDiag("web", "%s: style sheet %s failed (an error, past %zu bytes or its deadline); the page is drawn without it",
              hooks.pageURL.c_str(), url.c_str(), kMaxStyleSheetBytes);
    }
    // Called on success and on failure alike, so the host redraws and a held first paint can
    // happen.
    if (hooks.changed) hooks.changed();
  }

  int pendingSheets() const {
    int n = 0;
    for (const auto& [url, s] : sheets)
      if (s.pending) ++n;
    return n;
  }

  net::URLRequest subresourceRequest(const std::string& url) const {
    net::URLRequest rq(url);
    // Referer is sent only when the page URL is known and not about:blank.
    if (!hooks.pageURL.empty() && hooks.pageURL != "about:blank") rq.headers.set("Referer", hooks.pageURL);
    rq.headers.set("User-Agent", WebView::userAgent());
    return rq;
  }
  void get_client_rect(litehtml::position& client) const override {
    client.x = client.y = 0;
    // Before the first layout the width is taken as 320, so media queries read when the document
    // is made see 320.
    client.width = laidOutWidth > 0 ? laidOutWidth : 320;
    client.height = viewHeight;
  }
  std::shared_ptr<litehtml::element> create_element(const litehtml::tchar_t* tag, const litehtml::string_map& attributes,
                                                    const std::shared_ptr<litehtml::document>& doc) override {
    return makePageElement(tag, attributes, doc);
  }
  void get_media_features(litehtml::media_features& media) const override {
    litehtml::position client;
    get_client_rect(client);
    media.type = litehtml::media_type_screen;
    media.width = media.device_width = client.width;
    media.height = media.device_height = client.height;
    // Reported as a 96 dpi screen with 8 bits per colour.
    media.color = 8;
    media.monochrome = 0;
    media.color_index = 256;
    media.resolution = 96;
  }
  void get_language(litehtml::tstring& language, litehtml::tstring& culture) const override {
    language = "en";
    culture = "";
  }
};

PagePainter::PagePainter(const std::string& html, const std::string& baseURL, std::function<void()> changed)
    : PagePainter(html, baseURL, Hooks{std::move(changed), {}, {}, {}, {}}) {}

PagePainter::PagePainter(const std::string& html, const std::string& baseURL, Hooks hooks)
    : container_(std::make_unique<Container>()) {
  container_->baseURL = baseURL;
  // Hooks are set before the document is made, because making it starts sheet fetches that use the
  // page URL and fetch budget.
  container_->hooks = std::move(hooks);
  container_->makeDocument(html);
}

void PagePainter::setDocument(const std::string& html) {
  Container& c = *container_;
  // The same markup keeps the current document and its layout, unless a sheet arrived after a
  // restyle.
  if (html == c.html && !c.sheetsArrived) return;
  // The old document's fonts go back to the container before the new one is made.
  c.document.reset();
  c.makeDocument(html);
}

bool PagePainter::transparent() const { return container_->transparent; }

// Every number is checked before any style changes, so a missing element returns false and leaves
// all elements as they were.
bool PagePainter::restyle(const std::vector<std::pair<int, std::string>>& styles, const char* attribute) {
  Container& c = *container_;
  if (!c.document || !c.document->root()) return false;
  c.numberedElements(attribute);
  for (const auto& [n, style] : styles)
    if (n < 0 || static_cast<size_t>(n) >= c.numbered.size() || !c.numbered[n]) return false;
  for (const auto& [n, style] : styles) {
    litehtml::element* el = c.numbered[n];
    el->set_attr("style", style.c_str());
    // Its style and its children's (they inherit) computed again.
    el->refresh_styles();
    el->parse_styles(true);
  }
  // The markup no longer says what is drawn.
  c.html.clear();
  // Clearing the markup makes a later setDocument with the old markup build a new document; the
  // width reset forces a new render.
  c.laidOutWidth = -1;
  return true;
}

// container_ is destroyed after this body runs, so freeing the document here lets its font
// deletions reach a container that still exists.
PagePainter::~PagePainter() {
  // The document's fonts go back to the container before it goes.
  container_->document.reset();
}

void PagePainter::setViewHeight(int height) {
  Container& c = *container_;
  // A new height changes the client rect and media height, so the next layout renders again.
  if (height == c.viewHeight) return;
  c.viewHeight = height;
  c.laidOutWidth = -1;
}

int PagePainter::layout(int width) {
  Container& c = *container_;
  if (!c.document) return 0;
  // Renders only when the width changed or a picture arrived. render gets at least 1, but the
  // width recorded is the one asked for.
  if (width != c.laidOutWidth || c.imagesChanged) {
    c.laidOutWidth = width;
    c.imagesChanged = false;
    c.document->render(std::max(1, width));
    // Moves blocks to their nearest whole pixels and records where runs of text fall, for
    // draw_text.
    placeAtFractions(*c.document);
  }
  return c.document->height();
}

int PagePainter::contentWidth() const {
  const Container& c = *container_;
  if (!c.document || c.laidOutWidth < 0) return 0;
  // Content wider than the view makes the document wider than the layout width.
  return std::max(c.laidOutWidth, c.document->width());
}

void PagePainter::draw(cairo_t* cr, int width, int height) {
  Container& c = *container_;
  if (!c.document) return;
  // As a browser holds its first paint for the page's style sheets.
  if (!c.painted && c.pendingSheets() > 0) return;
  c.painted = true;
  setViewHeight(height);
  layout(width);
  // litehtml skips elements outside this view rectangle.
  litehtml::position clip(0, 0, width, height);
  cairo_save(cr);
  cairo_rectangle(cr, 0, 0, width, height);
  cairo_clip(cr);
  // The canvas is white unless the page is see-through; the page's own
  // backgrounds (the body's fills the view) are drawn over it.
  if (!c.transparent) {
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
  }
  // Clips left from an earlier draw are dropped before litehtml pushes its own.
  c.clips.clear();
  // Frames advance before drawing, so each animated picture's surface is the current one; the
  // timer is scheduled afterwards from the same result.
  const double nextFrame = c.advanceAnimations();
  c.document->draw(reinterpret_cast<litehtml::uint_ptr>(cr), 0, 0, &clip);
  c.scheduleAnimation(nextFrame);
  cairo_restore(cr);
}

std::optional<PagePainter::Link> PagePainter::linkAt(int x, int y) const {
  const Container& c = *container_;
  if (!c.document || c.laidOutWidth < 0 || !c.document->root()) return std::nullopt;
  // The page is drawn unscrolled: page and view coordinates are one.
  for (auto el = c.document->root()->get_element_by_point(x, y, x, y); el; el = el->parent()) {
    const litehtml::tchar_t* tag = el->get_tagName();
    if (!tag || !equalsIgnoringAsciiCase(tag, "a")) continue;
    const litehtml::tchar_t* href = el->get_attr("href");
    if (!href) continue;
    // The link's identity is the element's address, which holds only until the document is made
    // again.
    return Link{reinterpret_cast<std::uintptr_t>(el.get()), href};
  }
  return std::nullopt;
}

std::optional<int> PagePainter::numberAt(int x, int y, const char* attribute) const {
  const Container& c = *container_;
  if (!c.document || c.laidOutWidth < 0 || !c.document->root()) return std::nullopt;
  for (auto el = c.document->root()->get_element_by_point(x, y, x, y); el; el = el->parent()) {
    const litehtml::tchar_t* v = el->get_attr(attribute);
    if (!v) continue;
    char* end = nullptr;
    const long n = std::strtol(v, &end, 10);
    // Unlike gather, the whole value must be digits and below 2^30. A value that fails is skipped
    // and the walk goes on to the parent.
    if (end && !*end && n >= 0 && n < (1L << 30)) return static_cast<int>(n);
  }
  return std::nullopt;
}

litehtml::element* PagePainter::laidOutElement(int number, const char* attribute, int width, int height) {
  Container& c = *container_;
  if (!c.document || !c.document->root()) return nullptr;
  // A new height forces a render before the lookup.
  if (height != c.viewHeight) {
    c.viewHeight = height;
    c.laidOutWidth = -1;
  }
  layout(width);
  const auto& numbered = c.numberedElements(attribute);
  if (number < 0 || static_cast<size_t>(number) >= numbered.size()) return nullptr;
  // May be null for a number that no element carries.
  return numbered[number];
}

std::optional<std::pair<int, int>> PagePainter::pictureSize(const std::string& url) const {
  auto it = container_->pictures.find(url);
  // The URL must be the resolved one used as the key; nothing is returned while the picture is
  // pending or after it failed.
  if (it == container_->pictures.end() || !it->second.surface) return std::nullopt;
  return std::make_pair(it->second.width, it->second.height);
}

// An empty base resolves against the page's base URL; a URL already known is not fetched again.
void PagePainter::loadPicture(const std::string& url) { container_->load_image(url.c_str(), "", false); }

int PagePainter::pendingStyleSheets() const { return container_->pendingSheets(); }

bool PagePainter::styleSheetsArrived() const { return container_->sheetsArrived; }

int PagePainter::pendingImages() const {
  int n = 0;
  for (const auto& [url, p] : container_->pictures)
    if (p.pending) ++n;
  return n;
}



std::optional<PagePainter::Box> PagePainter::boxOf(int number, const char* attribute) {
  Container& c = *container_;
  // Requires a layout since the last change.
  if (c.laidOutWidth < 0) return std::nullopt;
  litehtml::element* el = c.numberedElement(number, attribute);
  if (!el || el->get_display() == litehtml::display_none) return std::nullopt;
  // An element hidden by any ancestor has no box either.
  for (auto up = el->parent(); up; up = up->parent())
    if (up->get_display() == litehtml::display_none) return std::nullopt;
  const ElementBox b = laidOutBox(*el);
  return Box{b.x, b.y, b.width, b.height};
}

}  // namespace platform::web
