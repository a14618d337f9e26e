/*
 * Keeps a button's titles, title colours, images and background images in per-state maps, and
 * draws them. Each setter replaces the entry for one state, or erases it when given nothing, and
 * asks for a redraw. Each getter goes through lookup(), which falls back from the exact state to
 * highlighted and then to normal. drawRect() paints back to front for the current state: the
 * background image or rounded bezel, the centred image, the title, then the touch glow.
 */
#include "platform/ui/controls/button.h"

#include <cmath>

namespace platform::ui {

namespace {

const Color kBezelTitle{0.196f, 0.310f, 0.522f, 1};
const Color kHighlightTitle{1, 1, 1, 1};

}  // namespace

std::shared_ptr<Button> Button::buttonWithType(ButtonType type) { return std::make_shared<Button>(type); }

// The 15-point bold font is only a starting size: a rounded button may draw a long title smaller.
Button::Button(ButtonType type, Rect frame)
    : Control(frame),
      type_(type),
      font_{"Helvetica-Bold", 15} {}

template <typename T>
std::optional<T> Button::lookup(const std::map<ControlState, T>& table, ControlState state) {
  // Traced with entries for normal and highlighted only: highlighted plus selected finds
  // highlighted, disabled finds normal; with no normal entry either, the result is empty.
  if (auto it = table.find(state); it != table.end()) return it->second;
  // Highlighted and selected together fall back to either one first.
  if (state & kControlStateHighlighted) {
    if (auto it = table.find(kControlStateHighlighted); it != table.end()) return it->second;
  }
  if (auto it = table.find(kControlStateNormal); it != table.end()) return it->second;
  return std::nullopt;
}

void Button::setTitleForState(std::optional<std::string> title, ControlState state) {
  // Passing no title erases the entry, so the state falls back to another state's title instead of
  // showing an empty one.
  if (title) {
    titles_[state] = std::move(*title);
  } else {
    titles_.erase(state);
  }
  setNeedsDisplay();
}

std::optional<std::string> Button::titleForState(ControlState state) const { return lookup(titles_, state); }

void Button::setTitleColorForState(std::optional<Color> color, ControlState state) {
  if (color) {
    titleColors_[state] = *color;
  } else {
    titleColors_.erase(state);
  }
  setNeedsDisplay();
}

Color Button::titleColorForState(ControlState state) const {
  if (auto c = lookup(titleColors_, state)) return *c;
  // Without a colour for this state or for normal, a rounded button uses its bezel blue (white
  // while highlighted) and a custom button uses white.
  if (type_ == ButtonType::roundedRect) return (state & kControlStateHighlighted) ? kHighlightTitle : kBezelTitle;
  return {1, 1, 1, 1};
}

void Button::setImageForState(std::shared_ptr<const image::Image> picture, ControlState state) {
  if (picture) {
    images_[state] = std::move(picture);
  } else {
    images_.erase(state);
  }
  setNeedsDisplay();
}

std::shared_ptr<const image::Image> Button::imageForState(ControlState state) const {
  // No entry anywhere gives a null pointer, which drawRect skips.
  return lookup(images_, state).value_or(nullptr);
}

void Button::setBackgroundImageForState(std::shared_ptr<const image::Image> picture, ControlState state) {
  if (picture) {
    backgrounds_[state] = std::move(picture);
  } else {
    backgrounds_.erase(state);
  }
  setNeedsDisplay();
}

std::shared_ptr<const image::Image> Button::backgroundImageForState(ControlState state) const {
  return lookup(backgrounds_, state).value_or(nullptr);
}

void Button::setFont(text::Font font) {
  font_ = std::move(font);
  setNeedsDisplay();
}

void Button::setShowsTouchWhenHighlighted(bool on) {
  showsTouch_ = on;
  setNeedsDisplay();
}

void Button::drawRect(cairo_t* cr, Rect rect) {
  const ControlState s = state();
  auto background = backgroundImageForState(s);
  // A background image replaces the bezel entirely, even on a rounded button.
  if (background) {
    paint::image(cr, *background, rect);
  } else if (type_ == ButtonType::roundedRect) {
    // Inset by half a point so the 1-point outline lies on whole pixels inside the rect.
    const Rect inner{{rect.origin.x + 0.5f, rect.origin.y + 0.5f}, {rect.size.width - 1, rect.size.height - 1}};
    paint::roundedRectPath(cr, inner, 9);
    if (s & kControlStateHighlighted) {
      paint::setColor(cr, {0.02f, 0.45f, 0.92f, 1});
    } else {
      paint::setColor(cr, {1, 1, 1, 1});
    }
    cairo_fill_preserve(cr);
    paint::setColor(cr, {0.55f, 0.55f, 0.58f, 1});
    cairo_set_line_width(cr, 1);
    cairo_stroke(cr);
  }
  if (auto picture = imageForState(s)) {
    const float w = picture->pointWidth(), h = picture->pointHeight();
    // Centred and rounded to whole points: a 24-point image in a 44-wide rect starts 10 points in.
    paint::image(cr, *picture,
                 {{std::round(rect.origin.x + (rect.size.width - w) / 2), std::round(rect.origin.y + (rect.size.height - h) / 2)},
                  {w, h}});
  }
  if (auto title = titleForState(s)) {
    Color color = titleColorForState(s);
    // This halving comes on top of any disabled colour: the bar items' white at 0.4 alpha is drawn
    // at 0.2.
    if (s & kControlStateDisabled) color.alpha *= 0.5f;
    // The phone's system font is narrower than the one drawn here: a title that
    // would reach the rounded ends is set smaller (not below 9 points).
    text::Font font = font_;
    const float room = rect.size.width - 12;
    // Steps of half a point: a 15-point title that is slightly too wide tries 14.5, then 14 and so
    // on, stopping at the first fit or once the size reaches 9, even if it still overflows.
    while (type_ == ButtonType::roundedRect && font.pointSize > 9 && text::lineWidth(*title, font) > room)
      font.pointSize -= 0.5f;
    paint::textLine(cr, *title, font, rect, color, text::Alignment::Center);
  }
  if (showsTouch_ && (s & kControlStateHighlighted)) {
    // The phone's glow: white fading out over 20 points around the centre.
    const double cx = rect.origin.x + rect.size.width / 2.0, cy = rect.origin.y + rect.size.height / 2.0;
    cairo_pattern_t* glow = cairo_pattern_create_radial(cx, cy, 0, cx, cy, 20);
    cairo_pattern_add_color_stop_rgba(glow, 0, 1, 1, 1, 0.9);
    cairo_pattern_add_color_stop_rgba(glow, 1, 1, 1, 1, 0);
    // Saved and restored so the glow stays out of the context's source for later drawing.
    cairo_save(cr);
    cairo_set_source(cr, glow);
    cairo_arc(cr, cx, cy, 20, 0, 2 * M_PI);
    cairo_fill(cr);
    cairo_restore(cr);
    // cairo_set_source took its own reference, so the pattern can be released here.
    cairo_pattern_destroy(glow);
  }
}

}  // namespace platform::ui
