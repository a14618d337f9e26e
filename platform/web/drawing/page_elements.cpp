#include "platform/web/drawing/page_elements.h"

#include <cairo.h>
#include <litehtml/el_anchor.h>
#include <litehtml/el_body.h>
#include <litehtml/el_break.h>
#include <litehtml/el_div.h>
#include <litehtml/el_font.h>
#include <litehtml/el_image.h>
#include <litehtml/el_para.h>
#include <litehtml/el_style.h>
#include <litehtml/el_table.h>
#include <litehtml/el_td.h>
#include <litehtml/el_text.h>
#include <litehtml/el_tr.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

#include <cmath>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/strings.h"
#include "platform/ui/controls/drawn_view.h"
#include "platform/web/drawing/css_rewrite.h"
#include "platform/web/limits.h"

namespace platform::web {
namespace {

struct Shadow {
  double x = 0, y = 0, blur = 0, spread = 0;
  int rgba[4] = {0, 0, 0, 255};
  bool inset = false;
  bool coloured = false;  // else the element's colour, for text
};

// "2px 3px 4px rgba(0,0,0,.5), ..." (lengths in px or em).
std::vector<Shadow> parseShadows(const char* value, int fontSize) {
  std::vector<Shadow> out;
  if (!value) return out;
  std::string v = toLowerAscii(value);
  if (v == "none") return out;
  // Split at commas outside parentheses.
  std::vector<std::string> parts(1);
  int depth = 0;
  for (char c : v) {
    if (c == '(') ++depth;
    if (c == ')') --depth;
    if (c == ',' && depth == 0)
      parts.emplace_back();
    else
      parts.back() += c;
  }
  for (const std::string& part : parts) {
    Shadow s;
    std::vector<double> lengths;
    std::string colour, word;
    bool anyColour = false;
    auto take = [&](const std::string& w) {
      if (w.empty()) return;
      if (w == "inset") {
        s.inset = true;
        return;
      }
      char* end = nullptr;
      const double n = std::strtod(w.c_str(), &end);
      if (end != w.c_str() && (std::isdigit(static_cast<unsigned char>(w[0])) || w[0] == '-' || w[0] == '.' || w[0] == '+')) {
        const std::string unit(end);
        lengths.push_back(unit == "em" ? n * fontSize : n);
        return;
      }
      anyColour = parseCssColor(w, s.rgba);
    };
    depth = 0;
    for (char c : part) {
      if (c == '(') ++depth;
      if (c == ')') --depth;
      if ((c == ' ' || c == '\t') && depth == 0) {
        take(word);
        word.clear();
      } else {
        word += c;
      }
    }
    take(word);
    if (lengths.size() < 2) continue;
    if (!anyColour) s.rgba[0] = s.rgba[1] = s.rgba[2] = 0, s.rgba[3] = 255;
    s.coloured = anyColour;
    s.x = lengths[0];
    s.y = lengths[1];
    if (lengths.size() > 2) s.blur = std::max(0.0, lengths[2]);
    if (lengths.size() > 3) s.spread = lengths[3];
    out.push_back(s);
  }
  return out;
}

void roundedRect(cairo_t* cr, double x, double y, double w, double h, double r) {
  ui::paint::roundedRectPath(cr, ui::Rect{{float(x), float(y)}, {float(w), float(h)}}, static_cast<float>(std::max(0.0, r)));
}

int boxBlurWidth(double blur) {
  const double sigma = blur / 2;
  return std::max(1, static_cast<int>(std::floor(sigma * 3 * std::sqrt(2 * M_PI) / 4 + 0.5)));
}

}  // namespace

int blurReach(double blur) { return 3 * boxBlurWidth(blur); }

void blurAlphaMask(cairo_surface_t* mask, double blur) {
  cairo_surface_flush(mask);
  const int d = boxBlurWidth(blur);
  const int mw = cairo_image_surface_get_width(mask), mh = cairo_image_surface_get_height(mask);
  unsigned char* px = cairo_image_surface_get_data(mask);
  const int stride = cairo_image_surface_get_stride(mask);
  if (!px || mw <= 0 || mh <= 0) return;
  std::vector<int> line(static_cast<size_t>(std::max(mw, mh)));
  // An odd width is centred on the pixel; an even one is run once left and
  // once right of centre, then one wider and centred, so the blur stays put.
  auto boxBlur = [&](bool horizontal, int left, int right) {
    const int size = left + right + 1;
    const int count = horizontal ? mh : mw, length = horizontal ? mw : mh;
    for (int k = 0; k < count; ++k) {
      auto at = [&](int i) -> unsigned char& { return horizontal ? px[k * stride + i] : px[i * stride + k]; };
      for (int i = 0; i < length; ++i) line[i] = at(i);
      int sum = 0;
      for (int i = -left; i <= right; ++i) sum += (i >= 0 && i < length) ? line[i] : 0;
      for (int i = 0; i < length; ++i) {
        at(i) = static_cast<unsigned char>(sum / size);
        const int out = i - left, in = i + right + 1;
        if (out >= 0) sum -= line[out];
        if (in < length) sum += line[in];
      }
    }
  };
  for (bool horizontal : {true, false}) {
    if (d % 2) {
      for (int pass = 0; pass < 3; ++pass) boxBlur(horizontal, d / 2, d / 2);
    } else {
      boxBlur(horizontal, d / 2, d / 2 - 1);
      boxBlur(horizontal, d / 2 - 1, d / 2);
      boxBlur(horizontal, d / 2, d / 2);
    }
  }
  cairo_surface_mark_dirty(mask);
}

namespace {

// A blurred shadow drawn as layered rounded rectangles: close to a Gaussian
// at a fraction of its cost.
void drawShadow(cairo_t* cr, const Shadow& s, double x, double y, double w, double h, double radius) {
  const double a = s.rgba[3] / 255.0;
  x += s.x - s.spread;
  y += s.y - s.spread;
  w += 2 * s.spread;
  h += 2 * s.spread;
  radius = radius > 0 ? radius + s.spread : 0;
  if (s.blur <= 0.5) {
    cairo_set_source_rgba(cr, s.rgba[0] / 255.0, s.rgba[1] / 255.0, s.rgba[2] / 255.0, a);
    roundedRect(cr, x, y, w, h, radius);
    cairo_fill(cr);
    return;
  }
  // The mask is capped in size.
  const int pad = blurReach(s.blur);
  const int mw = static_cast<int>(std::ceil(w)) + 2 * pad, mh = static_cast<int>(std::ceil(h)) + 2 * pad;
  if (mw <= 0 || mh <= 0 || static_cast<long long>(mw) * mh > 4LL * 1024 * 1024) return;
  cairo_surface_t* mask = cairo_image_surface_create(CAIRO_FORMAT_A8, mw, mh);
  cairo_t* m = cairo_create(mask);
  roundedRect(m, pad, pad, w, h, radius);
  cairo_fill(m);
  cairo_destroy(m);
  blurAlphaMask(mask, s.blur);
  cairo_set_source_rgba(cr, s.rgba[0] / 255.0, s.rgba[1] / 255.0, s.rgba[2] / 255.0, a);
  cairo_mask_surface(cr, mask, x - pad, y - pad);
  cairo_surface_destroy(mask);
}


// --- Vertical margins of blocks, collapsed as CSS says ------------------------------

struct Collapsed {
  // `quirky`: the default margins of paragraphs, headings and lists, which a
  // page in quirks mode loses at the top and bottom of its body and cells.
  double positive = 0, negative = 0, quirky = 0;
  void add(double m, bool quirk = false) {
    if (m > 0 && quirk) quirky = std::max(quirky, m);
    else if (m > 0) positive = std::max(positive, m);
    else negative = std::min(negative, m);
  }
  void merge(const Collapsed& o) {
    positive = std::max(positive, o.positive);
    negative = std::min(negative, o.negative);
    quirky = std::max(quirky, o.quirky);
  }
  double value() const { return std::max(positive, quirky) + negative; }
};

bool inQuirksMode(litehtml::element* el) {
  auto doc = el->get_document();
  auto* surface = doc ? dynamic_cast<PageSurface*>(doc->container()) : nullptr;
  return surface && surface->quirksMode();
}

std::string tagOf(litehtml::element* el) { return toLowerAscii(el->get_tagName() ? el->get_tagName() : ""); }

// The body and table cells, where quirks mode drops those default margins.
bool quirkyContainer(litehtml::element* el) {
  if (!inQuirksMode(el)) return false;
  const std::string tag = tagOf(el);
  return tag == "body" || tag == "td" || tag == "th";
}

// A margin that is still the default one of its element (in em).
bool quirkyMargin(litehtml::element* el, const char* side) {
  static const std::pair<const char*, double> kDefaults[] = {
      {"p", 1},   {"h1", .67}, {"h2", .83}, {"h3", 1},  {"h4", 1.33},  {"h5", 1.67}, {"h6", 2.33}, {"ul", 1},
      {"ol", 1},  {"menu", 1}, {"dir", 1},  {"dl", 1},  {"pre", 1},    {"blockquote", 1}};
  const std::string tag = tagOf(el);
  const litehtml::tchar_t* v = el->get_style_property(side, false, nullptr);
  if (!v) return false;
  for (const auto& [name, em] : kDefaults) {
    if (tag != name) continue;
    litehtml::css_length len;
    len.fromString(v, "auto");
    return len.units() == litehtml::css_units_em && std::abs(len.val() - em) < 0.001 && inQuirksMode(el);
  }
  return false;
}

// The font size an element computes to, in fractions of a pixel, and where
// its block was placed among its siblings before whole pixels were taken.
class ExactFontSize {
 public:
  virtual ~ExactFontSize() = default;
  double exactFontSize = 16;
  double exactTop = 0;           // border box top in the parent's content box
  bool childrenPlaced = false;   // its block children carry exactTop from the last layout
  double exactLineHeight = 0;    // a line height given as a length, in fractions (0: the font's)
  double exactHeight = -1;       // the content height in fractions, where known from the last layout
  int laidContentHeight = -1;    // a table cell's content height as laid out, before its row stretches it
  // Where its runs of lines among blocks were placed, in fractions of its content box.
  std::vector<std::pair<const litehtml::box*, double>> lineTops;
  // The line height as a browser keeps it (64ths of a pixel, finer ones dropped); 0 when not known.
  double lineHeightIn64ths() const { return exactLineHeight > 0 ? std::floor(exactLineHeight * 64 + 1e-6) / 64 : 0; }
  int alignShift = 0;            // how far a table cell's vertical alignment moved what it holds
  int drawnHeight = -1;          // its content height as drawn, its bottom snapped to the nearest pixel
  // Laid out in the width its content reached with room to spare (a shrink-
  // to-fit box fitted to its content): a browser's box is then as wide as
  // the content in fractions, so nothing wraps for want of a fraction.
  bool atContentWidth = false;
  int contentWidth = -1;         // the width its content reached in its last layout with room to spare
  // Moves its lines to where a browser draws them, its content box being at
  // `exactTop` on the page (drawn at `top`).
  virtual void placeLines(double exactTop, int top) { (void)exactTop, (void)top; }
  // Places what it holds itself (a table its cells); false when the common
  // walk is to do it.
  virtual bool placeChildren(double exactTop, int top, int depth) {
    (void)exactTop, (void)top, (void)depth;
    return false;
  }
  // Its boxes as laid out: blocks and lines in the order of its flow.
  virtual litehtml::box::vector* flowBoxes() { return nullptr; }
  // Tells `surface` where the text of its lines falls in fractions.
  virtual void placeText(PageSurface& surface) { (void)surface; }
};

// The border box's height in fractions where the layout knows it.
double exactBorderBoxHeight(litehtml::element* el) {
  auto* e = dynamic_cast<ExactFontSize*>(el);
  const double content = e && e->exactHeight >= 0 ? e->exactHeight : el->get_position().height;
  return content + el->padding_top() + el->padding_bottom() + el->border_top() + el->border_bottom();
}

// A margin in fractions of a pixel, as a browser keeps it (.67em of 32 px is
// 21.44): whole pixels are taken only where boxes are placed.
double cssMargin(litehtml::element* el, const char* side) {
  const litehtml::tchar_t* v = el->get_style_property(side, false, nullptr);
  if (!v) return 0;
  litehtml::css_length len;
  len.fromString(v, "auto");
  if (len.is_predefined()) return 0;
  auto parent = el->parent();
  const int width = parent ? parent->get_position().width : 0;
  auto* exact = dynamic_cast<ExactFontSize*>(el);
  switch (len.units()) {
    case litehtml::css_units_px:
      return len.val();
    case litehtml::css_units_em:
      return len.val() * (exact ? exact->exactFontSize : el->get_font_size());
    case litehtml::css_units_percentage:
      return len.val() * width / 100;
    default:
      return el->get_document()->cvt_units(len, el->get_font_size(), width);
  }
}

bool blockLevel(litehtml::style_display d) {
  return d == litehtml::display_block || d == litehtml::display_list_item || d == litehtml::display_table;
}

// A box whose margins do not collapse with those of what it holds.
bool formsOwnContext(litehtml::element* el) {
  const litehtml::element_position pos = el->get_element_position();
  const litehtml::style_display d = el->get_display();
  return !el->parent() || el->get_overflow() != litehtml::overflow_visible || el->get_float() != litehtml::float_none ||
         pos == litehtml::element_position_absolute || pos == litehtml::element_position_fixed ||
         (d != litehtml::display_block && d != litehtml::display_list_item);
}

// An inline element with nothing to show (an <a name> anchor): its line has
// no height and does not keep margins apart.
bool emptyInline(litehtml::element* el, int depth = 0) {
  if (depth > 16 || el->get_display() != litehtml::display_inline) return false;
  const litehtml::margins p = el->get_paddings(), b = el->get_borders();
  if (p.left || p.right || b.left || b.right) return false;
  for (int i = 0, n = static_cast<int>(el->get_children_count()); i < n; ++i) {
    litehtml::element* c = el->get_child(i).get();
    if (c->is_white_space() || c->is_comment()) continue;
    if (!emptyInline(c, depth + 1)) return false;
  }
  return true;
}

// The in-flow children of a box that holds only blocks; false when it holds
// anything else (text, inline boxes, floats), which is left as laid out.
bool blockChildren(litehtml::element* el, std::vector<litehtml::element*>& out) {
  out.clear();
  for (int i = 0, n = static_cast<int>(el->get_children_count()); i < n; ++i) {
    litehtml::element* c = el->get_child(i).get();
    if (c->is_white_space() || c->skip() || c->get_display() == litehtml::display_none || c->is_comment()) continue;
    if (emptyInline(c)) continue;
    const litehtml::element_position pos = c->get_element_position();
    if (pos == litehtml::element_position_absolute || pos == litehtml::element_position_fixed) continue;
    if (c->get_float() != litehtml::float_none || !blockLevel(c->get_display())) return false;
    out.push_back(c);
  }
  return true;
}

bool autoHeight(litehtml::element* el) {
  return el->get_css_height().is_predefined() && !el->get_style_property("min-height", false, nullptr);
}

int borderBoxHeight(litehtml::element* el) {
  return el->get_position().height + el->padding_top() + el->padding_bottom() + el->border_top() + el->border_bottom();
}

// One part of a block's flow: a block child, or a run of lines between
// blocks (inline content: an anonymous block, with no margins of its own).
struct FlowItem {
  litehtml::element* block = nullptr;
  std::vector<litehtml::box*> lines;
  int top() const { return block ? block->get_position().y - block->padding_top() - block->border_top() : lines.front()->top(); }
  int height() const { return block ? borderBoxHeight(block) : lines.back()->bottom() - lines.front()->top(); }
};

// The right end of the room a line box has (its words may fill it up to there).
struct LineRoom : litehtml::box {
  static int rightOf(const litehtml::box& b) { return b.*(&LineRoom::m_box_right); }
};
int lineRight(const litehtml::box& b) { return LineRoom::rightOf(b); }

// How much taller than laid out a line really is: one of the block's own
// line height is as tall as that is in fractions.
double lineExtra(litehtml::element* el, const litehtml::box* line) {
  auto* e = dynamic_cast<ExactFontSize*>(el);
  const double exact = e ? e->lineHeightIn64ths() : 0;
  return exact > 0 && line->get_type() == litehtml::box_line && line->height() == el->line_height()
             ? exact - el->line_height()
             : 0;
}

// The flow of `el` as laid out: its block children, or (where it holds
// inline content or floats too) its blocks and runs of lines in order, and
// the floats it holds. False when it cannot be read (left as laid out).
bool flowItems(litehtml::element* el, std::vector<FlowItem>& out, std::vector<litehtml::element*>* floats = nullptr) {
  out.clear();
  if (floats) floats->clear();
  std::vector<litehtml::element*> kids;
  if (blockChildren(el, kids)) {
    for (auto* k : kids) out.push_back(FlowItem{k, {}});
    return true;
  }
  auto* laidOut = dynamic_cast<ExactFontSize*>(el);
  litehtml::box::vector* boxes = laidOut ? laidOut->flowBoxes() : nullptr;
  if (!boxes) return false;
  litehtml::elements_vector items;
  for (const auto& b : *boxes) {
    items.clear();
    b->get_elements(items);
    // A <br> (a block here) is one of the lines around it.
    const bool lineBreak = items.size() == 1 && tagOf(items.front().get()) == "br";
    if (b->get_type() == litehtml::box_block && !lineBreak) {
      if (items.size() != 1 || !blockLevel(items.front()->get_display())) return false;
      out.push_back(FlowItem{items.front().get(), {}});
    } else if (b->height() > 0 || lineBreak) {
      if (out.empty() || out.back().block) out.push_back(FlowItem{});
      out.back().lines.push_back(b.get());
    }
  }
  if (floats)
    for (int i = 0, n = static_cast<int>(el->get_children_count()); i < n; ++i) {
      litehtml::element* c = el->get_child(i).get();
      if (c->get_float() != litehtml::float_none && c->get_display() != litehtml::display_none &&
          c->get_element_position() != litehtml::element_position_absolute &&
          c->get_element_position() != litehtml::element_position_fixed)
        floats->push_back(c);
    }
  return true;
}

// A block with nothing in it: its top and bottom margins collapse together.
bool emptyThrough(litehtml::element* el) {
  if (formsOwnContext(el) || el->get_display() == litehtml::display_table || borderBoxHeight(el) != 0 || !autoHeight(el))
    return false;
  std::vector<FlowItem> items;
  if (!flowItems(el, items)) return false;
  for (const FlowItem& k : items)
    if (!k.block || !emptyThrough(k.block)) return false;
  return true;
}

Collapsed topMargins(litehtml::element* el, int depth = 0);
Collapsed bottomMargins(litehtml::element* el, int depth = 0);

Collapsed withoutQuirks(Collapsed m, bool drop) {
  if (drop) m.quirky = 0;
  return m;
}

Collapsed topMargins(litehtml::element* el, int depth) {
  Collapsed m;
  m.add(cssMargin(el, "margin-top"), quirkyMargin(el, "margin-top"));
  std::vector<FlowItem> items;
  if (depth > 64 || formsOwnContext(el) || el->border_top() || el->padding_top() || !flowItems(el, items)) return m;
  const bool drop = quirkyContainer(el);
  for (const FlowItem& k : items) {
    if (!k.block) break;
    m.merge(withoutQuirks(topMargins(k.block, depth + 1), drop));
    if (!emptyThrough(k.block)) break;
    m.merge(withoutQuirks(bottomMargins(k.block, depth + 1), drop));
  }
  return m;
}

Collapsed bottomMargins(litehtml::element* el, int depth) {
  Collapsed m;
  m.add(cssMargin(el, "margin-bottom"), quirkyMargin(el, "margin-bottom"));
  std::vector<FlowItem> items;
  if (depth > 64 || formsOwnContext(el) || el->border_bottom() || el->padding_bottom() || !autoHeight(el) ||
      !flowItems(el, items))
    return m;
  const bool drop = quirkyContainer(el);
  for (auto it = items.rbegin(); it != items.rend(); ++it) {
    if (!it->block) break;
    m.merge(withoutQuirks(bottomMargins(it->block, depth + 1), drop));
    if (!emptyThrough(it->block)) break;
    m.merge(withoutQuirks(topMargins(it->block, depth + 1), drop));
  }
  return m;
}

// How far a relatively positioned box is moved down from its place in the flow.
int relativeShift(litehtml::element* el) {
  if (el->get_element_position() != litehtml::element_position_relative) return 0;
  litehtml::css_offsets off = el->get_css_offsets();
  auto parent = el->parent();
  const int height = parent ? parent->get_position().height : 0;
  auto doc = el->get_document();
  if (!off.top.is_predefined()) return doc->cvt_units(off.top, el->get_font_size(), height);
  if (!off.bottom.is_predefined()) return -doc->cvt_units(off.bottom, el->get_font_size(), height);
  return 0;
}

// Places the blocks and runs of lines `el` holds one under the other with
// their margins collapsed (siblings, first and last child with the parent,
// empty blocks), moves its floats with what follows them in the flow (a
// block that clears them stays below them), and gives an auto-height box
// the height of what it holds.
void collapseBlockMargins(litehtml::element* el) {
  auto* placed = dynamic_cast<ExactFontSize*>(el);
  if (placed) placed->childrenPlaced = false;
  if (placed) placed->exactHeight = -1;
  if (placed) placed->lineTops.clear();
  std::vector<FlowItem> items;
  std::vector<litehtml::element*> floats;
  if (!blockLevel(el->get_display()) && el->get_display() != litehtml::display_table_cell) return;
  if (el->get_display() == litehtml::display_table) return;
  if (!flowItems(el, items, &floats) || items.empty()) return;
  // Lines alone are left as laid out (their fractional height is measured apart).
  if (std::none_of(items.begin(), items.end(), [](const FlowItem& k) { return k.block != nullptr; })) return;
  const bool own = formsOwnContext(el);
  const bool topThrough = !own && !el->border_top() && !el->padding_top();
  const bool dropQuirks = quirkyContainer(el);
  // Where each part and float was laid out, to move the floats along.
  std::vector<int> oldTop, oldBottom, shift(items.size(), 0);
  for (const FlowItem& k : items) oldTop.push_back(k.top()), oldBottom.push_back(k.top() + k.height());
  struct Float {
    litehtml::element* el;
    int top, bottom;
    bool placed = false;
  };
  std::vector<Float> held;
  for (auto* f : floats) {
    const int top = f->get_position().y - f->padding_top() - f->border_top() - f->margin_top();
    held.push_back({f, top, top + f->height()});
  }
  // A float moves as the part it stands beside or before does (as the one
  // before when that part clears it).
  auto clears = [](const FlowItem& k) { return k.block && k.block->get_clear() != litehtml::clear_none; };
  auto placeFloats = [&](size_t upTo, bool all) {
    for (Float& f : held) {
      if (f.placed) continue;
      size_t i = 0;
      while (i < items.size() && oldBottom[i] <= f.top) ++i;
      if (!all && (i > upTo || (i == upTo && (i >= items.size() || !clears(items[i]))))) continue;
      int by = 0;
      if (i < items.size() && !clears(items[i])) by = shift[i];
      else if (i > 0) by = shift[std::min(i, items.size()) - 1];
      f.el->get_position().y += by;
      f.top += by;
      f.bottom += by;
      f.placed = true;
    }
  };
  Collapsed pending;
  double cursor = 0;
  bool first = true;
  bool exact = true;
  auto place = [&](size_t i, double top) {
    const FlowItem& k = items[i];
    if (!k.block) {
      const int by = static_cast<int>(std::lround(top)) - oldTop[i];
      // Each line where it really falls (lines of a fractional height add up).
      double at = top;
      for (litehtml::box* line : k.lines) {
        if (placed) placed->lineTops.emplace_back(line, at);
        at += line->height() + lineExtra(el, line);
        line->y_shift(by);
      }
      shift[i] = by;
      return;
    }
    k.block->get_position().y = static_cast<int>(std::lround(top)) + k.block->padding_top() + k.block->border_top() + relativeShift(k.block);
    shift[i] = static_cast<int>(std::lround(top)) - oldTop[i];
    if (auto* e = dynamic_cast<ExactFontSize*>(k.block))
      e->exactTop = top + relativeShift(k.block);
    else
      exact = false;
  };
  for (size_t i = 0; i < items.size(); ++i) {
    const FlowItem& k = items[i];
    Collapsed before = pending;
    if (k.block) before.merge(topMargins(k.block));
    if (first) before = withoutQuirks(before, dropQuirks);
    double y = cursor + (first && topThrough ? 0 : before.value());
    // A block that clears floats goes below those placed before it, wherever they went.
    bool cleared = false;
    if (clears(k)) {
      placeFloats(i, false);
      const litehtml::element_clear c = k.block->get_clear();
      for (const Float& f : held) {
        if (!f.placed || f.bottom <= y) continue;
        const litehtml::element_float side = f.el->get_float();
        if (c == litehtml::clear_both || (c == litehtml::clear_left && side == litehtml::float_left) ||
            (c == litehtml::clear_right && side == litehtml::float_right))
          y = f.bottom, cleared = true;
      }
    }
    if (!cleared && k.block && emptyThrough(k.block)) {
      place(i, y);
      pending = before;
      pending.merge(bottomMargins(k.block));
      continue;
    }
    place(i, y);
    double height = k.block ? exactBorderBoxHeight(k.block) : k.height();
    for (litehtml::box* line : k.lines) height += lineExtra(el, line);
    cursor = y + height;
    pending = k.block ? bottomMargins(k.block) : Collapsed{};
    first = false;
  }
  placeFloats(items.size(), true);
  if (placed) placed->childrenPlaced = exact;
  const bool bottomThrough = !own && !el->border_bottom() && !el->padding_bottom() && autoHeight(el);
  pending = withoutQuirks(pending, dropQuirks);
  // A cell's height is its row's: what it holds is measured for the row.
  if (placed && el->get_display() == litehtml::display_table_cell && autoHeight(el))
    placed->exactHeight = cursor + pending.value();
  if (autoHeight(el) && el->get_display() != litehtml::display_table_cell && !el->get_style_property("max-height", false, nullptr)) {
    double height = bottomThrough ? cursor : cursor + pending.value();
    // A box that holds its floats grows to their bottoms.
    if (own)
      for (const Float& f : held) height = std::max(height, static_cast<double>(f.bottom));
    el->get_position().height = static_cast<int>(std::lround(height));
    if (placed) placed->exactHeight = height;
  }
}

// Moves blocks placed in fractions of a pixel to the pixel nearest where they
// fall on the page: a browser keeps the fractions of margins all the way down
// (21.44 + 38 + 21.44 puts the next heading at 80.88, drawn at 81), where
// rounding each box in its parent would lose them. `exactTop` and `top` are
// the page position of el's content box, in fractions and as drawn.
void placeAtFractions(litehtml::element* el, double exactTop, int top, int depth) {
  if (depth > 256) return;
  auto* placed = dynamic_cast<ExactFontSize*>(el);
  if (placed) placed->placeLines(exactTop, top);
  if (placed && placed->placeChildren(exactTop, top, depth)) return;
  const bool children = placed && placed->childrenPlaced;
  for (int i = 0, n = static_cast<int>(el->get_children_count()); i < n; ++i) {
    litehtml::element* c = el->get_child(i).get();
    if (c->is_white_space() || c->is_comment() || c->get_display() == litehtml::display_none) continue;
    litehtml::position& p = c->get_position();
    const litehtml::element_position pos = c->get_element_position();
    if (pos == litehtml::element_position_absolute || pos == litehtml::element_position_fixed) {
      placeAtFractions(c, top + p.y, top + p.y, depth + 1);
      continue;
    }
    auto* e = dynamic_cast<ExactFontSize*>(c);
    if (children && e && c->get_float() == litehtml::float_none && blockLevel(c->get_display())) {
      // Where the box was moved since (a table cell's vertical alignment) is kept.
      const int inset = c->padding_top() + c->border_top();
      const int moved = p.y - inset - static_cast<int>(std::lround(e->exactTop));
      const double box = exactTop + e->exactTop + moved;
      p.y = static_cast<int>(std::lround(box)) - top + inset;
      // Its background reaches the pixel nearest its bottom, as a browser snaps it.
      if (e->exactHeight >= 0)
        e->drawnHeight = static_cast<int>(std::lround(box + exactBorderBoxHeight(c))) - static_cast<int>(std::lround(box)) -
                         inset - c->padding_bottom() - c->border_bottom();
      placeAtFractions(c, box + inset, top + p.y, depth + 1);
    } else {
      placeAtFractions(c, exactTop + p.y, top + p.y, depth + 1);
    }
  }
}


template <class Base>
class Styled : public Base, public ExactFontSize {
 public:
  explicit Styled(const std::shared_ptr<litehtml::document>& doc) : Base(doc) {}

  void set_attr(const litehtml::tchar_t* name, const litehtml::tchar_t* val) override {
    if (!name || !val) return Base::set_attr(name, val);
    if (equalsIgnoringAsciiCase(name, "style")) return Base::set_attr(name, rewriteDeclarations(val).c_str());
    Base::set_attr(name, val);
    // Presentational attributes of old pages, as a browser reads them (see apply_stylesheet).
    if (auto hint = presentationalHint(name, val); !hint.empty()) hints_[toLowerAscii(name)] = hint;
  }

  // The default style comes first, then the presentational attributes (and
  // for a cell its table's), then the page's style sheets and the style
  // attribute, as in a browser; they keep that order when the styles are
  // worked out again (refresh_styles goes through the used rules in turn).
  void apply_stylesheet(const litehtml::css& sheet) override {
    Base::apply_stylesheet(sheet);
    if (hintsPlaced_) return;
    hintsPlaced_ = true;
    std::string hints = cellHintsFromTable();
    for (const auto& [name, hint] : hints_) hints += hint;
    if (hints.empty()) return;
    auto rule = std::make_shared<litehtml::css_selector>(nullptr, "");
    rule->parse("*");
    rule->m_style = hints;
    this->add_style(hints, "");
    this->m_used_styles.push_back(std::make_unique<litehtml::used_selector>(rule, true));
  }

  void parse_styles(bool is_reparse) override {
    Base::parse_styles(is_reparse);
    bordersAsBrowser();
    inheritLineHeight();
    opacity_ = 1;
    if (const litehtml::tchar_t* o = this->get_style_property("opacity", false, nullptr)) {
      char* end = nullptr;
      const double v = std::strtod(o, &end);
      if (end != o) opacity_ = std::clamp(*end == '%' ? v / 100 : v, 0.0, 1.0);
    }
    shadows_ = parseShadows(this->get_style_property("box-shadow", false, nullptr), this->get_font_size());
    outlineWidth_ = 0;
    const litehtml::tchar_t* style = this->get_style_property("outline-style", false, nullptr);
    std::string outline = this->get_style_property("outline", false, "");
    if (!outline.empty() || style) {
      std::string widthText = this->get_style_property("outline-width", false, ""),
                  colourText = this->get_style_property("outline-color", false, "");
      std::string styleText = style ? style : "";
      for (const std::string& w : splitWords(outline)) {
        int c[4];
        if (w == "solid" || w == "dashed" || w == "dotted" || w == "double" || w == "none" || w == "groove" ||
            w == "ridge" || w == "inset" || w == "outset" || w == "auto")
          styleText = w;
        else if (parseCssColor(w, c))
          colourText = w;
        else
          widthText = w;
      }
      if (!styleText.empty() && styleText != "none") {
        outlineWidth_ = widthText.empty() || widthText == "medium" ? 3 : widthText == "thin" ? 1 : widthText == "thick" ? 5
                                                                                                  : std::atof(widthText.c_str());
        if (!parseCssColor(colourText, outlineColour_)) {
          const litehtml::web_color c = this->get_color("color", true);
          outlineColour_[0] = c.red, outlineColour_[1] = c.green, outlineColour_[2] = c.blue, outlineColour_[3] = c.alpha;
        }
        outlineOffset_ = std::atof(this->get_style_property("outline-offset", false, "0"));
        outlineDashed_ = styleText == "dashed" || styleText == "dotted";
      }
    }
  }

  void init_font() override {
    Base::init_font();
    exactFontSize = exactSize();
    auto doc = this->get_document();
    if (!doc || !this->m_font) return;
    auto* surface = dynamic_cast<PageSurface*>(doc->container());
    if (!surface) return;
    const int letter = spacing("letter-spacing"), word = spacing("word-spacing");
    // litehtml truncates font sizes to whole pixels; a browser that does not
    // place glyphs at fractions of a pixel sets text at the nearest whole
    // size (1.17em of 16 px is 18.72, set at 19; 90% of 16 at 14), while
    // margins in em keep the fraction (see cssMargin).
    // The line's height still comes from the exact size.
    const bool resized = std::abs(exactFontSize - this->m_font_size) > 0.01;
    // Lengths in em litehtml works out itself follow the whole size (a pre's 1em margin is 13 px).
    if (resized) this->m_font_size = std::max(1, static_cast<int>(std::lround(exactFontSize)));
    std::vector<TextShadow> shadows;
    for (const Shadow& s : parseShadows(this->get_style_property("text-shadow", true, nullptr), this->get_font_size())) {
      TextShadow t{s.x, s.y, s.blur, {s.rgba[0], s.rgba[1], s.rgba[2], s.rgba[3]}};
      if (!s.coloured) {
        const litehtml::web_color c = this->get_color("color", true);
        t.rgba[0] = c.red, t.rgba[1] = c.green, t.rgba[2] = c.blue, t.rgba[3] = c.alpha;
      }
      if (t.rgba[3] > 0) shadows.push_back(t);
    }
    if (letter || word || resized || !shadows.empty())
      this->m_font = surface->fontVariant(this->m_font, resized ? exactFontSize : 0, letter, word, shadows,
                                          &this->m_font_metrics);
  }

  void draw(litehtml::uint_ptr hdc, int x, int y, const litehtml::position* clip) override {
    auto* cr = reinterpret_cast<cairo_t*>(hdc);
    const bool group = opacity_ < 1 && !painting_;
    if (group) {
      if (opacity_ <= 0) return;
      cairo_push_group(cr);
    }
    if (!shadows_.empty()) drawShadows(cr, x, y);
    Base::draw(hdc, x, y, clip);
    if (group) {
      // The element and all it holds, drawn once and faded as one.
      painting_ = true;
      Base::draw_stacking_context(hdc, x, y, clip, true);
      painting_ = false;
    }
    if (outlineWidth_ > 0) drawOutline(cr, x, y);
    if (group) {
      cairo_pop_group_to_source(cr);
      cairo_paint_with_alpha(cr, opacity_);
    }
  }

  void draw_children(litehtml::uint_ptr hdc, int x, int y, const litehtml::position* clip, litehtml::draw_flag flag,
                     int zindex) override {
    if (opacity_ < 1 && !painting_) return;  // drawn with the element
    Base::draw_children(hdc, x, y, clip, flag, zindex);
  }

  void draw_stacking_context(litehtml::uint_ptr hdc, int x, int y, const litehtml::position* clip,
                             bool with_positioned) override {
    if (opacity_ < 1 && !painting_) return;
    Base::draw_stacking_context(hdc, x, y, clip, with_positioned);
  }

  int render(int x, int y, int max_width, bool second_pass) override {
    // The layout engine takes a percentage width of the parent's declared
    // width, itself taken again as a percentage of the same room, so nested
    // percentages shrink (40% of 75% of 320 came to 72, not 96). While this
    // box lays out it holds the length its percentage comes to.
    const litehtml::css_length declared = this->m_css_width;
    const bool percent = !declared.is_predefined() && declared.units() == litehtml::css_units_percentage &&
                         !this->is_replaced() && (this->get_display() == litehtml::display_block ||
                                                  this->get_display() == litehtml::display_inline_block ||
                                                  this->get_display() == litehtml::display_list_item ||
                                                  this->get_display() == litehtml::display_table) &&
                         (this->get_element_position() == litehtml::element_position_static ||
                          this->get_element_position() == litehtml::element_position_relative);
    if (percent) this->m_css_width.set_value(static_cast<float>(declared.calc_percent(max_width)), litehtml::css_units_px);
    // In quirks mode a percentage height is of the nearest box above with a
    // height of its own, the body filling the view: it holds that length too.
    const litehtml::css_length declaredHeight = this->m_css_height;
    const std::optional<double> quirkyHeight = quirksPercentHeight();
    if (quirkyHeight) this->m_css_height.set_value(static_cast<float>(*quirkyHeight), litehtml::css_units_px);
    // A shrink-to-fit box lays itself out again, nested, in the width it came
    // to; a table cell is given the width it came to when it had more room.
    const bool outerAtContentWidth = atContentWidth;
    atContentWidth = (rendering_ > 0 && second_pass) || (contentWidth >= 0 && max_width == contentWidth);
    ++rendering_;
    driftLine_ = nullptr;
    const int width = Base::render(x, y, max_width, second_pass);
    --rendering_;
    atContentWidth = outerAtContentWidth;
    if (width < max_width) contentWidth = width;
    if (percent) this->m_css_width = declared;
    if (quirkyHeight) this->m_css_height = declaredHeight;
    collapseBlockMargins(this);
    measureLinesExactly();
    centreLinesAsBrowser();
    if (this->get_display() == litehtml::display_table_cell) laidContentHeight = this->m_pos.height;
    alignShift = 0;
    drawnHeight = -1;
    return width;
  }

  void draw_background(litehtml::uint_ptr hdc, int x, int y, const litehtml::position* clip) override {
    if (drawnHeight < 0 || drawnHeight == this->m_pos.height) return Base::draw_background(hdc, x, y, clip);
    const int laidOut = this->m_pos.height;
    this->m_pos.height = drawnHeight;
    Base::draw_background(hdc, x, y, clip);
    this->m_pos.height = laidOut;
  }

  // A cell's vertical alignment moves its boxes in whole pixels; how far is
  // kept, for placing them at fractions.
  void apply_vertical_align() override {
    const int before = this->m_boxes.empty() ? 0 : this->m_boxes.front()->top();
    Base::apply_vertical_align();
    if (!this->m_boxes.empty()) alignShift += this->m_boxes.front()->top() - before;
  }

  void render_positioned(litehtml::render_type rt) override {
    Base::render_positioned(rt);
    centreAutoMargins();
  }

  // The length a percentage height comes to in quirks mode, where it passes
  // over boxes of automatic height up to one with a height, or to the body,
  // which fills the view less its own margins, paddings and borders.
  std::optional<double> quirksPercentHeight() {
    const litehtml::css_length h = this->m_css_height;
    if (h.is_predefined() || h.units() != litehtml::css_units_percentage || !inQuirksMode(this) ||
        (this->get_display() != litehtml::display_block && this->get_display() != litehtml::display_list_item) ||
        (this->get_element_position() != litehtml::element_position_static &&
         this->get_element_position() != litehtml::element_position_relative))
      return std::nullopt;
    const auto base = heightForPercentages(this->parent().get(), 0);
    if (!base) return std::nullopt;
    return h.val() * *base / 100;
  }

  static std::optional<double> heightForPercentages(litehtml::element* el, int depth) {
    if (!el || depth > 64) return std::nullopt;
    auto doc = el->get_document();
    const std::string tag = tagOf(el);
    const litehtml::css_length h = el->get_css_height();
    if (!h.is_predefined() && h.units() != litehtml::css_units_percentage)
      return doc->cvt_units(const_cast<litehtml::css_length&>(h), el->get_font_size());
    if (tag == "html" || tag == "body") {
      litehtml::position view;
      doc->container()->get_client_rect(view);
      double height = view.height;
      if (tag == "body") {
        for (const char* side : {"margin-top", "margin-bottom"}) height -= cssMargin(el, side);
        height -= el->padding_top() + el->padding_bottom() + el->border_top() + el->border_bottom();
      }
      return std::max(0.0, height);
    }
    const litehtml::style_display d = el->get_display();
    if ((d != litehtml::display_block && d != litehtml::display_list_item) || el->get_float() != litehtml::float_none ||
        (el->get_element_position() != litehtml::element_position_static &&
         el->get_element_position() != litehtml::element_position_relative))
      return std::nullopt;
    if (!h.is_predefined()) {
      const auto up = heightForPercentages(el->parent().get(), depth + 1);
      if (!up) return std::nullopt;
      return h.val() * *up / 100;
    }
    return heightForPercentages(el->parent().get(), depth + 1);
  }

  litehtml::box::vector* flowBoxes() override { return &this->m_boxes; }

  // The layout engine puts the baseline of a box (an inline block's, read by
  // the line it sits on) its last line's descent above the bottom, even where
  // the box is taller than its lines; a browser's is that line's own baseline,
  // or the bottom margin edge of an inline block that clips its overflow.
  int get_base_line() override {
    if (this->get_display() == litehtml::display_inline_block && this->get_overflow() != litehtml::overflow_visible)
      return 0;
    const int base = Base::get_base_line();
    if (this->m_boxes.empty() || this->is_replaced()) return base;
    return base + std::max(0, this->m_pos.height - this->m_boxes.back()->bottom());
  }

 private:
  // Lines of a fractional line height (126% of 12.8 px is 16.128): each is
  // laid out a whole pixel tall, but the block is as tall as the lines
  // really are, so what follows it lands where a browser puts it.
  void measureLinesExactly() {
    if (exactLineHeight <= 0 || this->m_boxes.empty() || exactHeight >= 0 || !autoHeight(this)) return;
    int lines = 0;
    litehtml::elements_vector items;
    for (const auto& box : this->m_boxes) {
      if (box->get_type() != litehtml::box_line) {
        // Only the breaks between lines (laid out as blocks of no height) may stand among them.
        items.clear();
        box->get_elements(items);
        if (items.size() != 1 || box->height() != 0 || tagOf(items.front().get()) != "br") return;
        continue;
      }
      if (box->height() == this->m_line_height) ++lines;
    }
    if (lines) exactHeight = this->get_position().height + lines * (lineHeightIn64ths() - this->m_line_height);
  }

  // Lines of a line height given as a length: a browser stacks them at that
  // height in fractions (64ths of a pixel, finer ones dropped) and puts the
  // baseline the font's ascent plus half the spare height (whole pixels,
  // rounded down) below each line's top, drawing text at the pixel nearest
  // it. litehtml stacks whole-pixel lines, so text drifts from there, and
  // rounds the spare half the other way, so text can sit a pixel low.
  void placeLines(double exactTop, int top) override {
    if (exactLineHeight <= 0 || this->m_boxes.empty()) return;
    litehtml::font_metrics fm;
    const litehtml::uint_ptr font = this->get_font(&fm);
    const long height64 = std::lround(lineHeightIn64ths() * 64);
    const double baselineInLine =
        fm.ascent + std::floor(static_cast<double>(height64 - (fm.ascent + fm.descent) * 64L) / 128);
    const double extra = static_cast<double>(height64) / 64 - this->m_line_height;
    int plain = 0;
    litehtml::elements_vector items;
    for (const auto& box : this->m_boxes) {
      if (box->get_type() != litehtml::box_line) continue;
      double lineTop = exactTop + box->top() + plain * extra;
      for (const auto& [placedLine, at] : lineTops)
        if (placedLine == box.get()) lineTop = exactTop + at;
      if (box->height() != this->m_line_height) continue;
      ++plain;
      items.clear();
      box->get_elements(items);
      // The baseline as laid out, read from text in the block's own font.
      int baseline = INT_MIN;
      for (const auto& el : items) {
        if (el->get_display() != litehtml::display_inline_text) continue;
        // A link's font differs from the block's by its underline only.
        litehtml::font_metrics own;
        if (el->get_font(&own) != font &&
            (own.ascent != fm.ascent || own.descent != fm.descent || own.height != fm.height))
          continue;
        baseline = el->get_position().y + fm.ascent;
        break;
      }
      if (baseline == INT_MIN) continue;
      const int wanted = static_cast<int>(std::floor(lineTop + baselineInLine + 0.5)) - top;
      if (wanted != baseline) box->y_shift(wanted - baseline);
    }
  }

  // A word goes on the next line where the line in fractions has no room
  // for it, though its words rounded to whole pixels would fit, as a
  // browser breaks lines set at fractions.
  int place_element(const litehtml::element::ptr& el, int max_width) override {
    if (wrapsBefore(el.get())) {
      litehtml::line_context line{};
      line.top = this->m_boxes.back()->top();
      line.right = max_width;
      line.fix_top();
      this->get_line_left_right(line.top, max_width, line.left, line.right);
      this->new_box(el, max_width, line);
    }
    return Base::place_element(el, max_width);
  }

  bool wrapsBefore(litehtml::element* el) {
    if (el->get_display() != litehtml::display_inline_text || el->is_white_space() || this->m_boxes.empty() ||
        this->m_boxes.back()->get_type() != litehtml::box_line || this->m_boxes.back()->is_empty())
      return false;
    if (this->m_white_space == litehtml::white_space_nowrap || this->m_white_space == litehtml::white_space_pre)
      return false;
    if (inContentWidthBox()) return false;
    auto doc = this->get_document();
    auto* surface = doc ? dynamic_cast<PageSurface*>(doc->container()) : nullptr;
    if (!surface) return false;
    litehtml::box& line = *this->m_boxes.back();
    // How far the line's words so far drift from their whole pixels, added
    // to as words come (a line is filled a word at a time).
    if (driftLine_ != &line) driftLine_ = &line, driftCounted_ = 0, drift_ = 0;
    thread_local litehtml::elements_vector items;
    items.clear();
    line.get_elements(items);
    for (size_t i = driftCounted_; i < items.size(); ++i)
      if (items[i]->get_display() == litehtml::display_inline_text && !items[i]->skip())
        drift_ += surface->textWidthInFractions(items[i]->get_font(), shownText(items[i].get())) -
                  items[i]->get_position().width;
    driftCounted_ = items.size();
    items.clear();
    const double drift = drift_;
    // (Not laid out yet: its size is its text's.)
    litehtml::size size;
    el->get_content_size(size, 0);
    const int shifts = el->get_inline_shift_left() + el->get_inline_shift_right();
    const int width = size.width + shifts;
    const double exact = shifts + surface->textWidthInFractions(el->get_font(), shownText(el));
    const int right = lineRight(line);
    const int end = line.left() + line.width();
    // (A word wider than the whole line is left where it is.)
    return end + width <= right && end + drift + exact > right + 1e-6 && exact <= right - line.left();
  }

  // Whether it is (or fills the width of) a box laid out at its content's width.
  bool inContentWidthBox() {
    litehtml::element* el = this;
    for (int depth = 0; el && depth < kMaxHtmlDepth; ++depth, el = el->parent().get()) {
      auto* e = dynamic_cast<ExactFontSize*>(el);
      if (e && e->atContentWidth) return true;
      const bool fills = (el->get_display() == litehtml::display_block || el->get_display() == litehtml::display_list_item) &&
                         el->get_css_width().is_predefined() && el->get_float() == litehtml::float_none &&
                         (el->get_element_position() == litehtml::element_position_static ||
                          el->get_element_position() == litehtml::element_position_relative);
      if (!fills) return false;
    }
    return false;
  }

  // Each word of a line, laid out in whole pixels, starts where the widths
  // before it in fractions put it (and a centred or right-aligned line where
  // its width in fractions does), as a browser sets text at fractions.
  void placeText(PageSurface& surface) override {
    if (this->m_boxes.empty()) return;
    const int room = this->m_pos.width;
    litehtml::elements_vector items;
    std::vector<double> exact;
    for (const auto& box : this->m_boxes) {
      if (box->get_type() != litehtml::box_line) continue;
      items.clear();
      box->get_elements(items);
      exact.assign(items.size(), -1);
      double drift = 0;
      int from = INT_MAX, to = INT_MIN;
      for (size_t i = 0; i < items.size(); ++i) {
        litehtml::element* el = items[i].get();
        const litehtml::position& p = el->get_position();
        const bool edge = el->is_white_space() && (i == 0 || i + 1 == items.size());
        if (el->get_display() == litehtml::display_inline_text && !edge) {
          exact[i] = surface.textWidthInFractions(el->get_font(), shownText(el));
          drift += exact[i] - p.width;
        }
        if (edge) continue;
        from = std::min(from, p.x - el->margin_left() - el->padding_left() - el->border_left());
        to = std::max(to, p.x + p.width + el->margin_right() + el->padding_right() + el->border_right());
      }
      if (from > to) continue;
      double shift = 0;
      if (box->left() == 0 && this->m_text_align == litehtml::text_align_center) shift = (room - (to - from + drift)) / 2 - from;
      if (box->left() == 0 && this->m_text_align == litehtml::text_align_right) shift = room - (to - from + drift) - from;
      if (drift == 0 && shift == 0) continue;
      for (size_t i = 0; i < items.size(); ++i) {
        litehtml::element* el = items[i].get();
        const litehtml::position& p = el->get_position();
        if (exact[i] >= 0) {
          const litehtml::position at = el->get_placement();
          surface.placeText(el->get_font(), at.x, at.y, at.x + shift, exact[i]);
          shift += exact[i] - p.width;
        }
      }
    }
  }

  // The text a run draws (its parent's text-transform applied; a collapsed blank one space).
  static std::string shownText(litehtml::element* el) {
    litehtml::tstring text;
    el->get_text(text);
    if (el->is_white_space()) {
      const litehtml::white_space ws = el->get_white_space();
      if (ws == litehtml::white_space_normal || ws == litehtml::white_space_nowrap || ws == litehtml::white_space_pre_line)
        return " ";
    }
    const char* transform = el->get_style_property("text-transform", true, "none");
    if (equalsIgnoringAsciiCase(transform, "uppercase")) return toUpperAscii(text);
    if (equalsIgnoringAsciiCase(transform, "lowercase")) return toLowerAscii(text);
    return text;
  }

  // A centred line with an odd number of pixels to spare: litehtml puts the
  // half pixel on the right, a browser rounds the line's start to the right.
  void centreLinesAsBrowser() {
    if (this->m_boxes.empty() || this->m_text_align != litehtml::text_align_center) return;
    const int room = this->get_position().width;
    litehtml::elements_vector items;
    for (const auto& box : this->m_boxes) {
      if (box->get_type() != litehtml::box_line || box->left() != 0) continue;
      items.clear();
      box->get_elements(items);
      int from = INT_MAX, to = INT_MIN;
      for (const auto& el : items) {
        if (el->is_white_space() && (el == items.front() || el == items.back())) continue;
        const litehtml::position& p = el->get_position();
        from = std::min(from, p.x - el->margin_left() - el->padding_left() - el->border_left());
        to = std::max(to, p.x + p.width + el->margin_right() + el->padding_right() + el->border_right());
      }
      if (from > to || (room - (to - from)) % 2 == 0 || from != (room - (to - from)) / 2) continue;
      for (const auto& el : items) el->get_position().x += 1;
    }
  }

  static bool monospaceOnly(litehtml::element* el) {
    const litehtml::tchar_t* f = el ? el->get_style_property("font-family", true, nullptr) : nullptr;
    return f && equalsIgnoringAsciiCase(trimBlanks(f), "monospace");
  }

  double exactSize() {
    auto up = this->parent();
    double parent = 16;
    if (up) {
      if (auto* sized = dynamic_cast<ExactFontSize*>(up.get()))
        parent = sized->exactFontSize;
      else
        parent = up->get_font_size();
    }
    // As browsers do, text whose only family is monospace is set at 13 px
    // where other text is 16 (and in proportion for sizes relative to it).
    const bool mono = monospaceOnly(this), parentMono = monospaceOnly(up.get());
    if (mono != parentMono) parent *= mono ? 13.0 / 16 : 16.0 / 13;
    const litehtml::tchar_t* v = this->get_style_property("font-size", false, nullptr);
    if (!v) return up ? parent : this->m_font_size;
    const std::string text = toLowerAscii(trimBlanks(v));
    static const std::pair<const char*, double> kKeywords[] = {{"xx-small", 9},  {"x-small", 10}, {"small", 13},
                                                               {"medium", 16},   {"large", 18},   {"x-large", 24},
                                                               {"xx-large", 32}};
    for (const auto& [k, px] : kKeywords)
      if (text == k) return mono ? px * 13 / 16 : px;
    if (text == "smaller") return parent / 1.2;
    if (text == "larger") return parent * 1.2;
    char* end = nullptr;
    const double n = std::strtod(text.c_str(), &end);
    if (end == text.c_str() || !(n > 0) || n > 10000) return this->m_font_size;
    const std::string unit(end);
    if (unit == "px") return n;
    if (unit == "em") return n * parent;
    if (unit == "%") return n * parent / 100;
    if (unit == "pt") return n * 96 / 72;
    if (unit == "rem") return n * rootFontSize();
    return this->m_font_size;
  }

  // What rem is of: the root element's font size (16 px for the root's own).
  double rootFontSize() {
    litehtml::element* root = nullptr;
    for (auto up = this->parent(); up; up = up->parent()) root = up.get();
    if (!root) return 16;
    auto* sized = dynamic_cast<ExactFontSize*>(root);
    return sized ? sized->exactFontSize : root->get_font_size();
  }

  // A border with a style but no width is a medium one (thin 1 px, medium 3,
  // thick 5: litehtml draws none), and one with no colour is in the text's;
  // but an inset or outset one with no colour is in a browser's two greys,
  // and a table's border attribute (and its cells') in the table's colours.
  void bordersAsBrowser() {
    const litehtml::web_color text = this->get_color("color", true);
    litehtml::element* table = tagOf(this) == "table" ? this : cellsTable();
    if (table && !hasBorderAttribute(table)) table = nullptr;
    struct Side {
      litehtml::css_border& border;
      int& laidOut;
      const char* colour;
      bool topOrLeft;
    } sides[] = {{this->m_css_borders.left, this->m_borders.left, "border-left-color", true},
                 {this->m_css_borders.top, this->m_borders.top, "border-top-color", true},
                 {this->m_css_borders.right, this->m_borders.right, "border-right-color", false},
                 {this->m_css_borders.bottom, this->m_borders.bottom, "border-bottom-color", false}};
    for (Side& s : sides) {
      if (s.border.style == litehtml::border_style_none || s.border.style == litehtml::border_style_hidden) continue;
      if (s.border.width.is_predefined()) {
        static const int kKeywordWidths[] = {1, 3, 5};
        const int width = kKeywordWidths[std::clamp(s.border.width.predef(), 0, 2)];
        s.border.width.set_value(static_cast<float>(width), litehtml::css_units_px);
        s.laidOut = width;
      }
      if (this->get_style_property(s.colour, false, nullptr)) continue;
      const bool bevel = s.border.style == litehtml::border_style_inset || s.border.style == litehtml::border_style_outset;
      if (table && table != this) {
        s.border.color = table->get_color(s.colour, false, table->get_color("color", true));
      } else if (bevel && !table) {
        const bool dark = s.topOrLeft == (s.border.style == litehtml::border_style_inset);
        s.border.color = dark ? litehtml::web_color(0x9a, 0x9a, 0x9a) : litehtml::web_color(0xee, 0xee, 0xee);
        s.border.style = litehtml::border_style_solid;
      } else {
        s.border.color = text;
      }
    }
  }

  // A line height in % or em is a length where it is set, and children take
  // that length, not the percentage of their own font.
  void inheritLineHeight() {
    exactLineHeight = 0;
    auto read = [](const litehtml::tchar_t* v, double& n, std::string& unit) {
      const std::string text(trimBlanks(v));
      char* end = nullptr;
      n = std::strtod(text.c_str(), &end);
      unit = toLowerAscii(end);
      return end != text.c_str() && n > 0 && n < 10000;
    };
    double n = 0;
    std::string unit;
    if (const litehtml::tchar_t* own = this->get_style_property("line-height", false, nullptr)) {
      if (!read(own, n, unit)) return;
      exactLineHeight = unit.empty() || unit == "em" ? n * exactFontSize
                        : unit == "%"                ? n * exactFontSize / 100
                        : unit == "px"               ? n
                                                     : 0;
      return;
    }
    for (auto up = this->parent(); up; up = up->parent()) {
      const litehtml::tchar_t* v = up->get_style_property("line-height", false, nullptr);
      if (!v) continue;
      if (!read(v, n, unit)) return;
      auto* sized = dynamic_cast<ExactFontSize*>(up.get());
      const double upSize = sized ? sized->exactFontSize : up->get_font_size();
      if (unit.empty()) {
        exactLineHeight = n * exactFontSize;  // a number is taken as such, of this element's font
        return;
      }
      if (unit == "%")
        exactLineHeight = upSize * n / 100;
      else if (unit == "em")
        exactLineHeight = upSize * n;
      else if (unit == "px")
        exactLineHeight = n;
      else
        return;
      if (unit == "px") return;  // litehtml inherits a length in pixels itself
      this->m_line_height = static_cast<int>(std::lround(exactLineHeight));
      this->m_lh_predefined = false;
      return;
    }
  }

  std::string presentationalHint(const char* name, const char* val) {
    const std::string n = toLowerAscii(name), v(trimBlanks(val));
    const std::string tag = toLowerAscii(this->get_tagName() ? this->get_tagName() : "");
    auto length = [&](const std::string& text) {
      char* end = nullptr;
      const double d = std::strtod(text.c_str(), &end);
      if (end == text.c_str() || d < 0 || d > 100000) return std::string();
      return std::to_string(static_cast<long>(d)) + (*end == '%' ? "%" : "px");
    };
    int rgba[4];
    if (n == "bgcolor" && parseCssColor(v, rgba)) return "background-color:" + v + ";";
    if (n == "text" && tag == "body" && parseCssColor(v, rgba)) return "color:" + v + ";";
    if (n == "background" && (tag == "body" || tag == "table" || tag == "td" || tag == "th"))
      return "background-image:url(\"" + v + "\");";
    const bool sized = tag == "table" || tag == "td" || tag == "th" || tag == "hr" || tag == "iframe" || tag == "col" ||
                       tag == "embed" || tag == "object" || tag == "canvas" || tag == "video";
    if (sized && (n == "width" || n == "height")) {
      const std::string l = length(v);
      return l.empty() ? std::string() : n + ":" + l + ";";
    }
    if (n == "align") {
      const std::string a = toLowerAscii(v);
      if (tag == "table") return a == "center" ? "margin-left:auto;margin-right:auto;" : a == "left" || a == "right" ? "float:" + a + ";" : "";
      if (tag == "img") return a == "left" || a == "right" ? "float:" + a + ";" : "";
      if (a == "left" || a == "right" || a == "center" || a == "justify") return "text-align:" + a + ";";
    }
    auto whole = [&](const std::string& text) {
      char* end = nullptr;
      const long d = std::strtol(text.c_str(), &end, 10);
      return end == text.c_str() ? -1 : std::clamp(d, 0L, 10000L);
    };
    // The widths of a table's border and a picture's; the style is the default one's.
    if (n == "border" && (tag == "table" || tag == "img")) {
      const long w = v.empty() && tag == "table" ? 1 : whole(v);
      if (w <= 0) return {};
      return "border-width:" + std::to_string(w) + "px;border-style:" + (tag == "img" ? "solid;" : "outset;");
    }
    if ((n == "hspace" || n == "vspace") && (tag == "img" || tag == "object" || tag == "embed")) {
      const long m = whole(v);
      if (m < 0) return {};
      const std::string l = std::to_string(m) + "px;";
      return n == "hspace" ? "margin-left:" + l + "margin-right:" + l : "margin-top:" + l + "margin-bottom:" + l;
    }
    // A rule's size is its height with its borders; a colour makes it solid.
    if (n == "size" && tag == "hr") {
      const long h = whole(v);
      if (h < 0) return {};
      return h <= 1 ? "border-bottom-width:0;" : "height:" + std::to_string(h - 2) + "px;";
    }
    if (n == "color" && tag == "hr" && parseCssColor(v, rgba))
      return "border-style:solid;border-color:" + v + ";background-color:" + v + ";";
    if (n == "noshade" && tag == "hr" && !this->get_attr("color"))
      return "border-style:solid;border-color:gray;background-color:gray;";
    if (n == "cellspacing" && tag == "table") {
      const std::string l = length(v);
      return l.empty() || l.back() == '%' ? std::string() : "border-spacing:" + l + ";";
    }
    if (n == "valign") {
      const std::string a = toLowerAscii(v);
      if (a == "top" || a == "middle" || a == "bottom" || a == "baseline") return "vertical-align:" + a + ";";
    }
    return {};
  }

  // The table of a cell.
  litehtml::element* cellsTable() {
    const std::string tag = tagOf(this);
    if (tag != "td" && tag != "th") return nullptr;
    litehtml::element* table = this->parent().get();
    if (table && tagOf(table) == "tr") table = table->parent().get();
    if (table && (tagOf(table) == "tbody" || tagOf(table) == "thead" || tagOf(table) == "tfoot")) table = table->parent().get();
    return table && tagOf(table) == "table" ? table : nullptr;
  }

  static bool hasBorderAttribute(litehtml::element* table) {
    const litehtml::tchar_t* border = table->get_attr("border");
    return border && (!*border || std::atoi(border) > 0);
  }

  // A table's cellpadding and border attributes, for one of its own cells.
  std::string cellHintsFromTable() {
    litehtml::element* table = cellsTable();
    if (!table) return {};
    std::string hints;
    if (const litehtml::tchar_t* padding = table->get_attr("cellpadding")) {
      char* end = nullptr;
      const long n = std::strtol(padding, &end, 10);
      if (end != padding && n >= 0 && n <= 10000) hints += "padding:" + std::to_string(n) + "px;";
    }
    if (hasBorderAttribute(table)) hints += "border:1px inset;";
    return hints;
  }

 protected:
  std::map<std::string, std::string> hints_;

 private:
  bool hintsPlaced_ = false;

  static std::vector<std::string> splitWords(const std::string& s) {
    std::vector<std::string> out;
    std::string cur;
    int depth = 0;
    for (char c : s) {
      if (c == '(') ++depth;
      if (c == ')') --depth;
      if (c == ' ' && depth == 0) {
        if (!cur.empty()) out.push_back(toLowerAscii(cur));
        cur.clear();
      } else {
        cur += c;
      }
    }
    if (!cur.empty()) out.push_back(toLowerAscii(cur));
    return out;
  }

  int spacing(const char* property) {
    const litehtml::tchar_t* v = this->get_style_property(property, true, nullptr);
    if (!v || equalsIgnoringAsciiCase(v, "normal")) return 0;
    litehtml::css_length len;
    len.fromString(v, "normal");
    if (len.is_predefined()) return 0;
    return this->get_document()->cvt_units(len, this->get_font_size());
  }

  double cornerRadius() {
    const litehtml::tchar_t* r = this->get_style_property("border-radius", false, nullptr);
    if (!r) r = this->get_style_property("border-top-left-radius", false, nullptr);
    if (!r) return 0;
    litehtml::css_length len;
    len.fromString(std::string(r).substr(0, std::string(r).find(' ')));
    return this->get_document()->cvt_units(len, this->get_font_size(), this->width());
  }

  void drawShadows(cairo_t* cr, int x, int y) {
    const litehtml::position& p = this->m_pos;
    const double bx = x + p.x - this->m_padding.left - this->m_borders.left,
                 by = y + p.y - this->m_padding.top - this->m_borders.top;
    const double bw = p.width + this->m_padding.left + this->m_padding.right + this->m_borders.left + this->m_borders.right,
                 bh = p.height + this->m_padding.top + this->m_padding.bottom + this->m_borders.top + this->m_borders.bottom;
    const double radius = cornerRadius();
    cairo_save(cr);
    // An outer shadow shows only outside the box.
    cairo_rectangle(cr, bx - 4096, by - 4096, bw + 8192, bh + 8192);
    roundedRect(cr, bx, by, bw, bh, radius);
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
    cairo_clip(cr);
    cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
    for (auto it = shadows_.rbegin(); it != shadows_.rend(); ++it)
      if (!it->inset) drawShadow(cr, *it, bx, by, bw, bh, radius);
    cairo_restore(cr);
  }

  void drawOutline(cairo_t* cr, int x, int y) {
    const litehtml::position& p = this->m_pos;
    const double o = outlineOffset_ + outlineWidth_ / 2;
    const double bx = x + p.x - this->m_padding.left - this->m_borders.left - o,
                 by = y + p.y - this->m_padding.top - this->m_borders.top - o;
    const double bw = p.width + this->m_padding.left + this->m_padding.right + this->m_borders.left + this->m_borders.right + 2 * o,
                 bh = p.height + this->m_padding.top + this->m_padding.bottom + this->m_borders.top + this->m_borders.bottom + 2 * o;
    cairo_save(cr);
    cairo_set_source_rgba(cr, outlineColour_[0] / 255.0, outlineColour_[1] / 255.0, outlineColour_[2] / 255.0,
                          outlineColour_[3] / 255.0);
    cairo_set_line_width(cr, outlineWidth_);
    if (outlineDashed_) {
      const double dash = outlineWidth_ * 3;
      cairo_set_dash(cr, &dash, 1, 0);
    }
    cairo_rectangle(cr, bx, by, bw, bh);
    cairo_stroke(cr);
    cairo_restore(cr);
  }

  // An absolutely positioned box with both its sides and its size set, and
  // auto margins, sits in the middle of what its sides leave.
  void centreAutoMargins() {
    for (auto& el : this->m_positioned) {
      const litehtml::element_position pos = el->get_element_position();
      if (pos != litehtml::element_position_absolute && pos != litehtml::element_position_fixed) continue;
      auto* tag = dynamic_cast<litehtml::html_tag*>(el.get());
      if (!tag) continue;
      const litehtml::css_offsets off = el->get_css_offsets();
      const char* ml = el->get_style_property("margin-left", false, "");
      const char* mr = el->get_style_property("margin-right", false, "");
      const char* mt = el->get_style_property("margin-top", false, "");
      const char* mb = el->get_style_property("margin-bottom", false, "");
      litehtml::position client;
      auto doc = this->get_document();
      doc->container()->get_client_rect(client);
      // The containing block in page coordinates: this element's padding box,
      // or the view for fixed boxes and those the root or an unpositioned body holds.
      const bool view = pos == litehtml::element_position_fixed || !this->parent() ||
                        this->get_element_position() == litehtml::element_position_static;
      const litehtml::position mine = this->get_placement();
      const int cbLeft = view ? 0 : mine.x - this->m_padding.left;
      const int cbTop = view ? 0 : mine.y - this->m_padding.top;
      const int cbWidth = view ? client.width : this->m_pos.width + this->m_padding.left + this->m_padding.right;
      const int cbHeight = view ? client.height : this->m_pos.height + this->m_padding.top + this->m_padding.bottom;
      // Where the box's own coordinates start: its parent's content box, or the view for fixed boxes.
      litehtml::position from;
      if (pos != litehtml::element_position_fixed && el->parent()) from = el->parent()->get_placement();
      litehtml::position& p = el->get_position();
      litehtml::css_length cssWidth = el->get_css_width(), cssHeight = el->get_css_height();
      const int extraX = el->padding_left() + el->padding_right() + el->border_left() + el->border_right();
      if (!off.left.is_predefined() && off.right.is_predefined() && cssWidth.is_predefined()) {
        // Shrink to fit what is left of the containing block right of its left side.
        const int left = doc->cvt_units(const_cast<litehtml::css_length&>(off.left), el->get_font_size(), cbWidth);
        const int room = cbWidth - left - el->margin_left() - el->margin_right();
        const int margins = el->margin_left() + el->margin_right();
        if (room > 0 && el->width() - margins != room) {
          const int x = p.x, y = p.y;
          // Its widest content on one line, if that fits; else all the room
          // (litehtml keeps only the width of the lines it wrapped).
          el->render(0, 0, 1 << 20);
          const int natural = el->width() - margins;
          if (natural > room) {
            el->render(0, 0, room + margins);
            const int laid = el->width() - margins;
            if (laid < room) p.width += room - laid;
          }
          p.x = x;
          p.y = y;
        }
      }
      if (!off.left.is_predefined() && !off.right.is_predefined() && !cssWidth.is_predefined() &&
          equalsIgnoringAsciiCase(ml, "auto") && equalsIgnoringAsciiCase(mr, "auto")) {
        const int left = doc->cvt_units(const_cast<litehtml::css_length&>(off.left), el->get_font_size(), cbWidth);
        const int right = doc->cvt_units(const_cast<litehtml::css_length&>(off.right), el->get_font_size(), cbWidth);
        // Its own width, not the stretch between its sides.
        const int want = doc->cvt_units(cssWidth, el->get_font_size(), cbWidth);
        if (p.width != want) {
          const int y = p.y;
          el->render(0, 0, want + extraX);
          p.width = want;
          p.y = y;
        }
        if (!cssHeight.is_predefined()) p.height = doc->cvt_units(cssHeight, el->get_font_size(), cbHeight);
        const int boxWidth = p.width + extraX;
        const int free = cbWidth - left - right - boxWidth;
        const int borderLeft = cbLeft + left + std::max(0, free / 2);
        p.x = borderLeft + el->padding_left() + el->border_left() - from.x;
      }
      if (!off.top.is_predefined() && !off.bottom.is_predefined() && !el->get_css_height().is_predefined() &&
          equalsIgnoringAsciiCase(mt, "auto") && equalsIgnoringAsciiCase(mb, "auto")) {
        const int top = doc->cvt_units(const_cast<litehtml::css_length&>(off.top), el->get_font_size(), cbHeight);
        const int bottom = doc->cvt_units(const_cast<litehtml::css_length&>(off.bottom), el->get_font_size(), cbHeight);
        const int boxHeight = el->height() - el->margin_top() - el->margin_bottom();
        const int free = cbHeight - top - bottom - boxHeight;
        const int borderTop = cbTop + top + std::max(0, free / 2);
        p.y = borderTop + el->padding_top() + el->border_top() - from.y;
      }
    }
  }

  double opacity_ = 1;
  bool painting_ = false;
  int rendering_ = 0;  // layouts of it under way (a shrink-to-fit one nests a second)
  // The line being filled, how many of its items and how far they drift (see wrapsBefore).
  const litehtml::box* driftLine_ = nullptr;
  size_t driftCounted_ = 0;
  double drift_ = 0;
  std::vector<Shadow> shadows_;
  double outlineWidth_ = 0, outlineOffset_ = 0;
  int outlineColour_[4] = {0, 0, 0, 255};
  bool outlineDashed_ = false;
};

// <br>: a block that ends the line before it; where no line is open (after
// a block, another break, or at the start) it is an empty line of its own.
class BreakElement : public Styled<litehtml::el_break> {
 public:
  using Styled<litehtml::el_break>::Styled;
  int render(int x, int y, int max_width, bool second_pass) override {
    const int width = Styled<litehtml::el_break>::render(x, y, max_width, second_pass);
    if (startsLine()) m_pos.height = line_height();
    return width;
  }

 private:
  bool startsLine() {
    auto up = parent();
    if (!up) return false;
    litehtml::element* before = nullptr;
    for (int i = 0, n = static_cast<int>(up->get_children_count()); i < n; ++i) {
      litehtml::element* c = up->get_child(i).get();
      if (c == this) break;
      if (c->is_white_space() || c->is_comment() || c->get_display() == litehtml::display_none) continue;
      const litehtml::element_position pos = c->get_element_position();
      if (pos == litehtml::element_position_absolute || pos == litehtml::element_position_fixed) continue;
      before = c;
    }
    return !before || before->is_break() || (!before->is_inline_box() && before->get_float() == litehtml::float_none &&
                                              before->get_display() != litehtml::display_inline_text &&
                                              before->get_display() != litehtml::display_inline);
  }
};

// <thead>, <tbody>, <tfoot>: litehtml takes only a table-row-group as a
// table's part (it would wrap a header or footer group in an anonymous row
// and cell, piling its cells up in one spot), so each is one to it; the
// table puts the header's rows first and the footer's last.
class RowGroupElement : public Styled<litehtml::html_tag> {
 public:
  using Styled<litehtml::html_tag>::Styled;
  // Blanks between rows are no part of a table, as in a browser.
  bool appendChild(const litehtml::element::ptr& el) override {
    if (el && el->is_white_space()) return false;
    return Styled<litehtml::html_tag>::appendChild(el);
  }
  litehtml::style_display get_display() const override {
    const litehtml::style_display d = Styled<litehtml::html_tag>::get_display();
    return d == litehtml::display_table_header_group || d == litehtml::display_table_footer_group
               ? litehtml::display_table_row_group
               : d;
  }
  // The display its style gives it.
  litehtml::style_display groupDisplay() const { return m_display; }
};

// <tr>: blanks between its cells are no part of it (nor a space beside cells
// a page makes inline blocks), as in a browser.
class RowElement : public Styled<litehtml::el_tr> {
 public:
  using Styled<litehtml::el_tr>::Styled;
  bool appendChild(const litehtml::element::ptr& el) override {
    if (el && el->is_white_space()) return false;
    return Styled<litehtml::el_tr>::appendChild(el);
  }
};

// <table>: the backgrounds of its <col>s (kept out of the grid) under their
// columns' cells, and captions below it with caption-side: bottom.
class TableElement : public Styled<litehtml::el_table> {
  // A column's background colour: columns are kept out of layout, so their
  // own style is read here (a style sheet's, else the style attribute's).
  static bool columnColour(litehtml::element* col, int rgba[4]) {
    if (const litehtml::tchar_t* bg = col->get_style_property("background-color", false, nullptr))
      if (parseCssColor(bg, rgba)) return true;
    const std::string style = toLowerAscii(col->get_attr("style", ""));
    for (const char* name : {"background-color:", "background:"}) {
      const size_t at = style.find(name);
      if (at == std::string::npos) continue;
      std::string value = style.substr(at + std::strlen(name));
      value = value.substr(0, value.find(';'));
      for (size_t start = 0; start < value.size();) {
        size_t end = value.find(' ', start);
        if (end == std::string::npos) end = value.size();
        // Keep a function's arguments together.
        if (value.find('(', start) < end) end = std::min(value.size(), value.find(')', start) + 1);
        if (parseCssColor(value.substr(start, end - start), rgba)) return true;
        start = end + 1;
      }
    }
    return false;
  }

 public:
  using Styled<litehtml::el_table>::Styled;

  // litehtml's table takes only row groups and captions; the columns are kept here.
  bool appendChild(const litehtml::element::ptr& el) override {
    const litehtml::tchar_t* tag = el ? el->get_tagName() : nullptr;
    if (tag && (equalsIgnoringAsciiCase(tag, "col") || equalsIgnoringAsciiCase(tag, "colgroup"))) {
      if (columns_.size() < 1000) columns_.push_back(el);
      return true;
    }
    return Styled<litehtml::el_table>::appendChild(el);
  }

 private:
  litehtml::elements_vector columns_;

 public:
  // Before the grid is made of its rows: the first header group goes first
  // and the first footer group last, wherever they stand in the markup.
  void init() override {
    auto first = [&](litehtml::style_display d) {
      return std::find_if(m_children.begin(), m_children.end(), [d](const litehtml::element::ptr& c) {
        const auto* g = dynamic_cast<const RowGroupElement*>(c.get());
        return g && g->groupDisplay() == d;
      });
    };
    if (auto head = first(litehtml::display_table_header_group); head != m_children.end())
      std::rotate(m_children.begin(), head, head + 1);
    if (auto foot = first(litehtml::display_table_footer_group); foot != m_children.end())
      std::rotate(foot, foot + 1, m_children.end());
    Styled<litehtml::el_table>::init();
  }

  int render(int x, int y, int max_width, bool second_pass) override {
    const int width = renderRows(x, y, max_width, second_pass);
    measureRowsExactly();
    return width;
  }

  // Rows placed at fractions: a row is as tall as its tallest cell really is
  // (lines of 20.8 px make a row of 20.8, not 20 or 21), and rows stack so.
  bool placeChildren(double exactTop, int top, int depth) override {
    if (!exactRows_ || !m_grid) return false;
    std::vector<litehtml::element*> done;
    for (int r = 0; r < m_grid->rows_count(); ++r)
      for (int c = 0; c < m_grid->cols_count(); ++c) {
        litehtml::table_cell* cell = m_grid->cell(c, r);
        if (!cell || !cell->el || m_grid->is_rowspanned(r, c)) continue;
        litehtml::element* el = cell->el.get();
        if (std::find(done.begin(), done.end(), el) != done.end()) continue;
        done.push_back(el);
        const int last = std::min(r + std::max(1, cell->rowspan) - 1, m_grid->rows_count() - 1);
        const double from = exactTop + exactRowTop_[r], to = exactTop + exactRowTop_[last] + exactRowHeight_[last];
        const int y0 = static_cast<int>(std::lround(from)), y1 = static_cast<int>(std::lround(to));
        const int above = el->padding_top() + el->border_top(), below = el->padding_bottom() + el->border_bottom();
        litehtml::position& p = el->get_position();
        p.y = y0 - top + above;
        p.height = std::max(0, y1 - y0 - above - below);
        // What it holds, aligned within it at fractions too where its height is known so.
        auto* e = dynamic_cast<ExactFontSize*>(el);
        const double room = to - from - above - below;
        double shift = e ? e->alignShift : 0;
        if (e && e->exactHeight >= 0) {
          shift = 0;
          if (el->get_vertical_align() == litehtml::va_middle) shift = std::max(0.0, (room - e->exactHeight) / 2);
          if (el->get_vertical_align() == litehtml::va_bottom) shift = std::max(0.0, room - e->exactHeight);
        }
        placeAtFractions(el, from + above + shift - (e ? e->alignShift : 0), top + p.y, depth + 1);
      }
    return true;
  }

 private:
  std::vector<double> exactRowTop_, exactRowHeight_;
  bool exactRows_ = false;

  // The rows' heights in fractions from their cells' (where the cells set
  // them, not a height of the row's or table's own).
  void measureRowsExactly() {
    exactRows_ = false;
    exactHeight = -1;
    if (!m_grid || !autoHeight(this) || m_grid->rows_count() == 0) return;
    for (auto& c : m_grid->captions())
      if (c) return;
    const int rows = m_grid->rows_count();
    exactRowTop_.assign(rows, 0);
    exactRowHeight_.assign(rows, 0);
    double shift = 0;
    for (int r = 0; r < rows; ++r) {
      const litehtml::table_row& row = m_grid->row(r);
      int laid = -1;
      double exact = -1;
      for (int c = 0; c < m_grid->cols_count(); ++c) {
        litehtml::table_cell* cell = m_grid->cell(c, r);
        if (!cell || !cell->el || cell->rowspan != 1 || m_grid->is_rowspanned(r, c)) continue;
        auto* e = dynamic_cast<ExactFontSize*>(cell->el.get());
        if (!e || e->laidContentHeight < 0) continue;
        const int insets = cell->el->padding_top() + cell->el->padding_bottom() + cell->el->border_top() + cell->el->border_bottom();
        laid = std::max(laid, e->laidContentHeight + insets);
        exact = std::max(exact, (e->exactHeight >= 0 ? e->exactHeight : e->laidContentHeight) + insets);
      }
      double height = row.height;
      if (laid >= 0) height = row.height > laid ? std::max<double>(row.height, exact) : exact;
      exactRowTop_[r] = row.top + shift;
      exactRowHeight_[r] = height;
      shift += height - row.height;
    }
    exactHeight = m_pos.height + shift;
    exactRows_ = true;
  }

 public:
  int renderRows(int x, int y, int max_width, bool second_pass) {
    int width = Styled<litehtml::el_table>::render(x, y, max_width, second_pass);
    if (!m_grid) return width;
    if (shareSpareWidth()) width = Styled<litehtml::el_table>::render(x, y, max_width, second_pass);

    std::vector<litehtml::element*> bottom;
    int captionsHeight = 0;
    bool allBottom = true;
    for (auto& c : m_grid->captions()) {
      if (!c) continue;
      const litehtml::tchar_t* side = c->get_style_property("caption-side", true, "top");
      if (!equalsIgnoringAsciiCase(side, "bottom")) allBottom = false;
      bottom.push_back(c.get());
      captionsHeight += c->height();
    }
    if (bottom.empty() || captionsHeight <= 0) return width;
    // litehtml moves both the rows and their cells down past the captions
    // (the rows once more at each layout); the cells are placed within their
    // rows, so the rows stay at the top.
    for (int r = 0; r < m_grid->rows_count(); ++r)
      if (m_grid->row(r).el_row) m_grid->row(r).el_row->get_position().y = 0;
    if (!allBottom) return width;
    for (int r = 0; r < m_grid->rows_count(); ++r) {
      m_grid->row(r).top -= captionsHeight;
      m_grid->row(r).bottom -= captionsHeight;
      for (int c = 0; c < m_grid->cols_count(); ++c)
        if (litehtml::table_cell* cell = m_grid->cell(c, r); cell && cell->el && !m_grid->is_rowspanned(r, c))
          cell->el->get_position().y -= captionsHeight;
    }
    const int rowsHeight = m_pos.height - captionsHeight;
    for (auto* c : bottom) c->get_position().y += rowsHeight;
    return width;
  }

  // litehtml gives a table's spare width to its last column; a browser shares
  // it among the columns without a width of their own, by their widest
  // content. True when the columns were given widths to lay out again with.
  bool shareSpareWidth() {
    const int n = m_grid->cols_count();
    if (n < 2) return false;
    int sumWidths = 0, sumMax = 0, autoCount = 0;
    for (int i = 0; i < n; ++i) {
      const litehtml::table_column& c = m_grid->column(i);
      sumWidths += c.width;
      if (c.css_width.is_predefined()) sumMax += c.max_width, ++autoCount;
      else sumMax += c.width;
    }
    const int spare = sumWidths - sumMax;
    if (autoCount < 2 || spare <= 0) return false;
    int autoMax = 0;
    for (int i = 0; i < n; ++i)
      if (m_grid->column(i).css_width.is_predefined()) autoMax += m_grid->column(i).max_width;
    if (autoMax <= 0) return false;
    int given = 0, lastAuto = -1;
    std::vector<int> widths(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
      const litehtml::table_column& c = m_grid->column(i);
      if (!c.css_width.is_predefined()) {
        widths[i] = -1;
        continue;
      }
      widths[i] = c.max_width + static_cast<int>(static_cast<long long>(spare) * c.max_width / autoMax);
      given += widths[i] - c.max_width;
      lastAuto = i;
    }
    if (lastAuto >= 0) widths[lastAuto] += spare - given;
    for (int i = 0; i < n; ++i)
      if (widths[i] >= 0) m_grid->column(i).css_width.fromString(std::to_string(widths[i]) + "px");
    return true;
  }

  void draw(litehtml::uint_ptr hdc, int x, int y, const litehtml::position* clip) override {
    Styled<litehtml::el_table>::draw(hdc, x, y, clip);
    if (!m_grid || m_grid->rows_count() == 0 || m_grid->cols_count() == 0) return;
    auto* cr = reinterpret_cast<cairo_t*>(hdc);
    int column = 0;
    auto paint = [&](litehtml::element* col, int span) {
      int rgba[4];
      const bool coloured = columnColour(col, rgba) && rgba[3] > 0;
      for (int i = 0; i < span && column < m_grid->cols_count(); ++i, ++column) {
        if (!coloured) continue;
        // Under each of the column's cells (a cell spanning more columns takes the first's).
        cairo_save(cr);
        cairo_set_source_rgba(cr, rgba[0] / 255.0, rgba[1] / 255.0, rgba[2] / 255.0, rgba[3] / 255.0);
        for (int r = 0; r < m_grid->rows_count(); ++r) {
          litehtml::table_cell* cell = m_grid->cell(column, r);
          if (!cell || !cell->el) continue;
          litehtml::position box = cell->el->get_placement();
          box += cell->el->get_paddings();
          box += cell->el->get_borders();
          cairo_rectangle(cr, box.x, box.y, box.width, box.height);
        }
        cairo_fill(cr);
        cairo_restore(cr);
      }
    };
    auto spanOf = [](litehtml::element* e) {
      const int n = std::atoi(e->get_attr("span", "1"));
      return std::clamp(n, 1, 1000);
    };
    for (auto& c : columns_) {
      const litehtml::tchar_t* tag = c->get_tagName();
      if (!tag) continue;
      if (equalsIgnoringAsciiCase(tag, "col")) {
        paint(c.get(), spanOf(c.get()));
      } else if (equalsIgnoringAsciiCase(tag, "colgroup")) {
        bool any = false;
        for (int i = 0, n = static_cast<int>(c->get_children_count()); i < n; ++i) {
          litehtml::element* k = c->get_child(i).get();
          if (k->get_tagName() && equalsIgnoringAsciiCase(k->get_tagName(), "col")) {
            any = true;
            paint(k, spanOf(k));
          }
        }
        if (!any) paint(c.get(), spanOf(c.get()));
      }
    }
  }
};

// <img>: its width and height attributes are sizes the style can override,
// so a picture that does not come keeps its place.
class ImageElement : public Styled<litehtml::el_image> {
 public:
  using Styled<litehtml::el_image>::Styled;

  // A picture scaled to a width keeps its height in fractions (800 x 320
  // shown 272 wide is 108.8 tall), as a browser keeps it.
  int render(int x, int y, int max_width, bool second_pass) override {
    const int width = Styled<litehtml::el_image>::render(x, y, max_width, second_pass);
    litehtml::size natural;
    if (auto doc = get_document(); doc && m_css_height.is_predefined() && get_attr("src"))
      doc->container()->get_image_size(get_attr("src"), "", natural);
    if (natural.width > 0 && natural.height > 0 && m_pos.width != natural.width && m_pos.width > 0) {
      const double exact = std::floor(64.0 * m_pos.width * natural.height / natural.width) / 64;
      if (std::abs(exact - m_pos.height) < 1) exactHeight = exact;
    }
    return width;
  }
  // The picture too is drawn to the pixel nearest its bottom.
  void draw(litehtml::uint_ptr hdc, int x, int y, const litehtml::position* clip) override {
    if (drawnHeight < 0 || drawnHeight == m_pos.height) return Styled<litehtml::el_image>::draw(hdc, x, y, clip);
    const int laidOut = m_pos.height;
    m_pos.height = drawnHeight;
    Styled<litehtml::el_image>::draw(hdc, x, y, clip);
    m_pos.height = laidOut;
  }
  void set_attr(const litehtml::tchar_t* name, const litehtml::tchar_t* val) override {
    Styled<litehtml::el_image>::set_attr(name, val);
    if (!name || !val || (!equalsIgnoringAsciiCase(name, "width") && !equalsIgnoringAsciiCase(name, "height"))) return;
    const std::string key = toLowerAscii(name);
    char* end = nullptr;
    const double v = std::strtod(val, &end);
    if (end != val && v >= 0 && v < 100000)
      hints_[key] = key + ":" + std::to_string(static_cast<long>(v)) + (*end == '%' ? "%" : "px") + ";";
    else
      hints_.erase(key);
  }
};

// <style>: its text read as the page's style sheets are.
class StyleElement : public litehtml::el_style {
 public:
  explicit StyleElement(const std::shared_ptr<litehtml::document>& doc) : litehtml::el_style(doc) {}
  bool appendChild(const litehtml::element::ptr& el) override {
    litehtml::tstring t;
    el->get_text(t);
    text_ += t;
    return true;
  }
  void set_attr(const litehtml::tchar_t* name, const litehtml::tchar_t* val) override {
    if (name && val && equalsIgnoringAsciiCase(name, "media")) media_ = val;
  }
  void parse_attributes() override {
    const std::string css = rewriteStyleSheet(text_);
    if (auto doc = get_document()) doc->add_stylesheet(css.c_str(), nullptr, media_.empty() ? nullptr : media_.c_str());
  }

 private:
  std::string text_, media_;
};

// Tells `surface` where the runs of text under `el` fall in fractions.
void placeTextAtFractions(litehtml::element* el, PageSurface& surface, int depth) {
  if (depth > 2 * kMaxHtmlDepth || el->get_display() == litehtml::display_none) return;
  if (auto* e = dynamic_cast<ExactFontSize*>(el)) e->placeText(surface);
  for (int i = 0, n = static_cast<int>(el->get_children_count()); i < n; ++i)
    placeTextAtFractions(el->get_child(i).get(), surface, depth + 1);
}

}  // namespace

void placeAtFractions(litehtml::document& doc) {
  litehtml::element::ptr root = doc.root();
  if (!root) return;
  const int top = root->get_position().y;
  placeAtFractions(root.get(), top, top, 0);
  if (auto* surface = dynamic_cast<PageSurface*>(doc.container())) {
    surface->clearPlacedText();
    placeTextAtFractions(root.get(), *surface, 0);
  }
}

std::shared_ptr<litehtml::element> makePageElement(const char* tag, const litehtml::string_map& attributes,
                                                   const std::shared_ptr<litehtml::document>& doc) {
  using namespace litehtml;
  const std::string t = toLowerAscii(tag ? tag : "");
  if (t == "input") {
    // A field or button shows its value (a button with none its type's word).
    auto attr = [&](const char* name) {
      for (const auto& [k, v] : attributes)
        if (equalsIgnoringAsciiCase(k, name)) return std::optional<std::string>(v);
      return std::optional<std::string>();
    };
    const std::string type = toLowerAscii(attr("type").value_or("text"));
    std::string shown = attr("value").value_or("");
    if (type == "submit" && !attr("value")) shown = "Submit";
    if (type == "reset" && !attr("value")) shown = "Reset";
    if (type == "password") {
      std::string dots;
      for (unsigned char c : shown)
        if ((c & 0xC0) != 0x80) dots += "\xE2\x80\xA2";
      shown = dots;
    }
    auto input = std::make_shared<Styled<html_tag>>(doc);
    if (type == "checkbox" || type == "radio" || type == "hidden" || type == "image" || type == "file") return input;
    // An empty field still has a line's height.
    input->appendChild(std::make_shared<el_text>(shown.empty() ? "\xC2\xA0" : shown.c_str(), doc));
    return input;
  }
  if (t == "style") return std::make_shared<StyleElement>(doc);
  if (t == "br") return std::make_shared<BreakElement>(doc);
  if (t == "p") return std::make_shared<Styled<el_para>>(doc);
  if (t == "img") return std::make_shared<ImageElement>(doc);
  if (t == "table") return std::make_shared<TableElement>(doc);
  if (t == "td" || t == "th") return std::make_shared<Styled<el_td>>(doc);
  if (t == "tr") return std::make_shared<RowElement>(doc);
  if (t == "thead" || t == "tbody" || t == "tfoot") return std::make_shared<RowGroupElement>(doc);
  if (t == "a") return std::make_shared<Styled<el_anchor>>(doc);
  if (t == "body") return std::make_shared<Styled<el_body>>(doc);
  if (t == "div") return std::make_shared<Styled<el_div>>(doc);
  if (t == "font") return std::make_shared<Styled<el_font>>(doc);
  if (t == "link" || t == "title" || t == "base" || t == "script") return nullptr;
  return std::make_shared<Styled<html_tag>>(doc);
}

}  // namespace platform::web
