/*
 * Turns an element litehtml has already laid out into the box and style strings a script reads, so
 * both functions need layout to have run first. laidOutBox builds the border box from the content
 * placement plus paddings and borders; for text-level content it uses the union of the line boxes
 * instead. computedStyleValue tries its special cases in turn (keywords, colours, box metrics of
 * rendered blocks, offsets), then the declared style property, then a table of initial values.
 * Every length goes through px and every colour through rgb, so all answers share one format.
 */
#include "platform/web/drawing/element_geometry.h"

#include <litehtml.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace platform::web {

namespace {

bool isInlineDisplay(litehtml::style_display d) {
  return d == litehtml::display_inline || d == litehtml::display_inline_text;
}

// Whole values print with no decimals ("12px"); others print with up to four significant digits,
// so a margin of .67em of 32 px gives "21.44px".
std::string px(double v) {
  char buf[32];
  if (v == std::floor(v)) std::snprintf(buf, sizeof buf, "%.0fpx", v);
  else std::snprintf(buf, sizeof buf, "%.4gpx", v);
  return buf;
}

std::string rgb(const litehtml::web_color& c) {
  char buf[48];
  if (c.alpha == 255) {
    std::snprintf(buf, sizeof buf, "rgb(%d, %d, %d)", c.red, c.green, c.blue);
  } else {
    // Alpha is rounded to two decimals and %g drops trailing zeros: alpha 128 is 50.196%, which
    // becomes 0.5 and prints as "0.5".
    const double a = std::round(c.alpha / 255.0 * 100) / 100;
    std::snprintf(buf, sizeof buf, "rgba(%d, %d, %d, %g)", c.red, c.green, c.blue, a);
  }
  return buf;
}

// Names of a litehtml keyword list ("a;b;c") by index.
std::string keyword(const char* list, int index) {
  // Skips `index` semicolons: "a;b;c" at index 1 gives "b". If the list runs out first, strchr
  // yields null and the result is an empty string.
  const char* p = list;
  for (int i = 0; i < index && p; ++i) {
    p = std::strchr(p, ';');
    if (p) ++p;
  }
  if (!p) return "";
  const char* end = std::strchr(p, ';');
  return end ? std::string(p, end) : std::string(p);
}

// Properties that children take from their parent unless they say otherwise.
bool inherits(const std::string& name) {
  static const char* const names[] = {
      "color", "cursor", "direction", "font", "font-family", "font-size", "font-style", "font-variant", "font-weight",
      "letter-spacing", "line-height", "list-style", "list-style-image", "list-style-position", "list-style-type",
      "quotes", "text-align", "text-indent", "text-transform", "visibility", "white-space", "word-spacing",
      "border-collapse", "border-spacing", "caption-side", "empty-cells"};
  // The answer becomes the inherit flag of get_style_property in computedStyleValue, which decides
  // whether ancestors' declarations count.
  return std::any_of(std::begin(names), std::end(names), [&](const char* n) { return name == n; });
}

// What a property is when nothing sets it, as a browser reports it.
const char* initialValue(const std::string& name) {
  static const std::pair<const char*, const char*> initial[] = {
      {"opacity", "1"},         {"z-index", "auto"},        {"overflow", "visible"},   {"overflow-x", "visible"},
      {"overflow-y", "visible"}, {"text-align", "start"},   {"font-style", "normal"},  {"font-weight", "400"},
      {"line-height", "normal"}, {"white-space", "normal"}, {"cursor", "auto"},        {"text-decoration", "none"},
      {"box-sizing", "content-box"}, {"background-image", "none"}, {"clear", "none"}, {"vertical-align", "baseline"},
      {"text-transform", "none"}, {"letter-spacing", "normal"}, {"word-spacing", "0px"}, {"direction", "ltr"},
      {"list-style-type", "disc"}, {"border-collapse", "separate"}, {"text-indent", "0px"},
      {"background-repeat", "repeat"}, {"background-position", "0% 0%"}, {"min-width", "0px"},
      {"min-height", "0px"}, {"max-width", "none"}, {"max-height", "none"}, {"content", "normal"},
      {"font-family", "Times"}, {"-webkit-transform", "none"}, {"transform", "none"}};
  // Unlisted names give nullptr, and computedStyleValue then returns nothing.
  for (const auto& [n, v] : initial)
    if (name == n) return v;
  return nullptr;
}

std::string fontWeight(const std::string& v) {
  // Only these two keywords are mapped; "bolder", "lighter" and numbers pass through unchanged.
  if (v == "normal") return "400";
  if (v == "bold") return "700";
  return v;
}

// A side of a box property ("margin-top" -> top of `m`).
std::optional<int> side(const std::string& name, const std::string& prefix, const litehtml::margins& m,
                        const std::string& suffix = "") {
  // Matches prefix + side + suffix, so "border-left-width" with prefix "border-" and suffix
  // "-width" yields m.left. Any other name gives nothing, and the caller tries its next case.
  for (const auto& [s, v] : {std::pair<const char*, int>{"top", m.top}, {"right", m.right}, {"bottom", m.bottom},
                             {"left", m.left}})
    if (name == prefix + s + suffix) return v;
  return std::nullopt;
}

// A positioned element's offset (top, left, ...), in pixels where it can be told.
std::optional<std::string> offsetValue(litehtml::element& el, const std::string& name) {
  litehtml::css_length len;
  if (name == "top") len = el.get_css_top();
  else if (name == "left") len = el.get_css_left();
  else if (name == "right") len = el.get_css_right();
  else if (name == "bottom") len = el.get_css_bottom();
  else return std::nullopt;
  // An unset offset is predefined and reports "auto".
  if (len.is_predefined()) return std::string("auto");
  const auto doc = el.get_document();
  int base = 0;
  // A percentage is resolved against the parent's height for top and bottom, and against its width
  // for left and right; with no parent there is nothing to resolve against.
  if (len.units() == litehtml::css_units_percentage) {
    const auto parent = el.parent();
    if (!parent) return std::nullopt;
    base = name == "top" || name == "bottom" ? parent->get_position().height : parent->get_position().width;
  }
  // Without a document, the bare number is formatted as pixels whatever its unit.
  return px(doc ? doc->cvt_units(len, el.get_font_size(), base) : len.val());
}

}  // namespace

ElementBox laidOutBox(const litehtml::element& constEl) {
  auto& el = const_cast<litehtml::element&>(constEl);
  ElementBox b;
  const litehtml::margins border = el.get_borders(), padding = el.get_paddings();
  b.borderLeft = border.left;
  b.borderTop = border.top;
  b.borderRight = border.right;
  b.borderBottom = border.bottom;
  b.paddingLeft = padding.left;
  b.paddingTop = padding.top;
  b.paddingRight = padding.right;
  b.paddingBottom = padding.bottom;
  const litehtml::position content = el.get_placement();
  if (isInlineDisplay(el.get_display())) {
    // Text-level: the union of its line boxes, which are placed in the
    // space its parent lays its content out in.
    b.inlineBox = true;
    litehtml::position::vector boxes;
    el.get_inline_boxes(boxes);
    const litehtml::position& own = el.get_position();
    // Line boxes are in the coordinates of the parent's content area. Adding the difference
    // between placement (page) and position (parent) moves them onto the page.
    const double ox = content.x - own.x, oy = content.y - own.y;
    // An inline with no line boxes keeps its borders and paddings but gets zero size at its
    // content placement.
    if (boxes.empty()) {
      b.x = content.x;
      b.y = content.y;
      return b;
    }
    // Boxes (10,0,50×20) and (0,20,30×20) give l=0, t=0, r=60, btm=40, so the box is 60×40.
    double l = boxes[0].x, t = boxes[0].y, r = boxes[0].x + boxes[0].width, btm = boxes[0].y + boxes[0].height;
    for (const auto& p : boxes) {
      l = std::min<double>(l, p.x);
      t = std::min<double>(t, p.y);
      r = std::max<double>(r, p.x + p.width);
      btm = std::max<double>(btm, p.y + p.height);
    }
    b.x = l + ox;
    b.y = t + oy;
    b.width = r - l;
    b.height = btm - t;
    return b;
  }
  // Content 100 wide with padding 5 and border 1 on each side gives x = content.x − 6 and width
  // 112.
  b.x = content.x - padding.left - border.left;
  b.y = content.y - padding.top - border.top;
  b.width = content.width + padding.width() + border.width();
  b.height = content.height + padding.height() + border.height();
  return b;
}

std::optional<std::string> computedStyleValue(litehtml::element& el, const std::string& name) {
  const litehtml::style_display display = el.get_display();
  const bool rendered = display != litehtml::display_none;
  // Other display values index litehtml's keyword list by enum value, so the enum order and the
  // list must agree.
  if (name == "display") return isInlineDisplay(display) ? "inline" : keyword(style_display_strings, display);
  if (name == "position") return keyword(element_position_strings, el.get_element_position());
  if (name == "float" || name == "css-float") return keyword(element_float_strings, el.get_float());
  if (name == "visibility") return keyword(visibility_strings, el.get_visibility());
  if (name == "font-size") return px(el.get_font_size());
  // Colour is inherited and defaults to black. Background is not inherited and defaults to
  // transparent, which prints "rgba(0, 0, 0, 0)".
  if (name == "color") return rgb(el.get_color("color", true, litehtml::web_color(0, 0, 0)));
  if (name == "background-color") return rgb(el.get_color("background-color", false, litehtml::web_color(0, 0, 0, 0)));
  // Accepts "border-<side>-color"; "border-color" (12 characters) fails the length test. An unset
  // side takes the text colour.
  if (name.rfind("border-", 0) == 0 && name.size() > 13 && name.compare(name.size() - 6, 6, "-color") == 0) {
    const litehtml::web_color text = el.get_color("color", true, litehtml::web_color(0, 0, 0));
    return rgb(el.get_color(name.c_str(), false, text));
  }
  // Inline and display:none elements skip the laid-out metrics and fall through to their declared
  // values.
  if (rendered && !isInlineDisplay(display)) {
    const litehtml::position& box = el.get_position();
    const char* sizing = el.get_style_property("box-sizing", false, "content-box");
    const bool borderBox = sizing && std::strcmp(sizing, "border-box") == 0;
    const litehtml::margins border = el.get_borders(), padding = el.get_paddings();
    // With border-box, a content width of 100 plus padding 10+10 and border 2+2 reports "124px".
    if (name == "width") return px(box.width + (borderBox ? padding.width() + border.width() : 0));
    if (name == "height") return px(box.height + (borderBox ? padding.height() + border.height() : 0));
    if (auto v = side(name, "margin-", el.get_margins())) return px(*v);
    if (auto v = side(name, "padding-", padding)) return px(*v);
    if (auto v = side(name, "border-", border, "-width")) return px(*v);
  }
  if (name == "top" || name == "left" || name == "right" || name == "bottom") {
    // A static element ignores its offsets, so the declared text is returned unresolved, or "auto"
    // when there is none.
    if (el.get_element_position() == litehtml::element_position_static) {
      const char* v = el.get_style_property(name.c_str(), false, nullptr);
      return std::string(v ? v : "auto");
    }
    return offsetValue(el, name);
  }
  const char* v = el.get_style_property(name.c_str(), inherits(name), nullptr);
  if (v) return name == "font-weight" ? fontWeight(v) : std::string(v);
  // Reached only by inline or undrawn elements with nothing declared.
  if (name == "width" || name == "height") return std::string("auto");
  // A property with no declaration and no initial value (an unknown name) yields nothing.
  if (const char* initial = initialValue(name)) return std::string(initial);
  return std::nullopt;
}

}  // namespace platform::web
