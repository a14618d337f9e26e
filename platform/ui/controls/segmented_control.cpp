/*
 * Holds segments in a vector, each with an optional picture and title, an enabled flag and a fixed
 * width, and lays them out side by side on demand in rectForSegmentAtIndex, which hit-testing and
 * drawing both call. Touches track a pressed segment: touchesBegan picks it, touchesMoved drops it
 * if the finger leaves, and touchesEnded turns it into a tap only when the finger lifts on that
 * same segment. A tap selects the segment, sends value-changed and, for a momentary control,
 * clears the selection again. drawRect paints the body, highlights, dividers, border and contents
 * in that order.
 */
#include "platform/ui/controls/segmented_control.h"

#include <algorithm>
#include <cmath>

namespace platform::ui {

SegmentedControl::SegmentedControl(Rect frame) : Control(frame) { setBackgroundColor(Color::clear()); }

void SegmentedControl::insertSegmentWithImageAtIndex(std::shared_ptr<const image::Image> picture, int index) {
  Segment s;
  s.image = std::move(picture);
  // Out-of-range indexes are clamped: -3 puts the segment first, and 99 on a two-segment control
  // appends it at index 2.
  const int at = std::clamp(index, 0, numberOfSegments());
  segments_.insert(segments_.begin() + at, std::move(s));
  setNeedsDisplay();
}

void SegmentedControl::insertSegmentWithTitleAtIndex(std::string title, int index) {
  Segment s;
  s.title = std::move(title);
  const int at = std::clamp(index, 0, numberOfSegments());
  segments_.insert(segments_.begin() + at, std::move(s));
  setNeedsDisplay();
}

void SegmentedControl::setImageForSegmentAtIndex(std::shared_ptr<const image::Image> picture, int index) {
  if (!valid(index)) return;
  segments_[static_cast<size_t>(index)].image = std::move(picture);
  setNeedsDisplay();
}

std::shared_ptr<const image::Image> SegmentedControl::imageForSegmentAtIndex(int index) const {
  return valid(index) ? segments_[static_cast<size_t>(index)].image : nullptr;
}

std::optional<std::string> SegmentedControl::titleForSegmentAtIndex(int index) const {
  return valid(index) ? segments_[static_cast<size_t>(index)].title : std::nullopt;
}

void SegmentedControl::setEnabledForSegmentAtIndex(bool enabled, int index) {
  if (!valid(index)) return;
  segments_[static_cast<size_t>(index)].enabled = enabled;
  // A segment disabled while held loses its press, so touchesEnded cannot tap it.
  if (!enabled && pressed_ == index) pressed_ = kNoSegment;
  setNeedsDisplay();
}

bool SegmentedControl::isEnabledForSegmentAtIndex(int index) const {
  return valid(index) && segments_[static_cast<size_t>(index)].enabled;
}

void SegmentedControl::setWidthForSegmentAtIndex(float width, int index) {
  if (!valid(index)) return;
  segments_[static_cast<size_t>(index)].width = std::max(width, 0.0f);
  setNeedsDisplay();
}

float SegmentedControl::widthForSegmentAtIndex(int index) const {
  return valid(index) ? segments_[static_cast<size_t>(index)].width : 0;
}

Rect SegmentedControl::rectForSegmentAtIndex(int index) const {
  if (!valid(index)) return {};
  const Rect b = bounds();
  float fixed = 0;
  int shared = 0;
  for (const Segment& s : segments_) {
    fixed += s.width;
    shared += s.width > 0 ? 0 : 1;
  }
  // Example: width 300 with segment widths 100, 0, 0 gives fixed 100 and shared 2, so each shared
  // segment is 100 wide. If the fixed widths exceed the bounds, the shared segments get 0.
  const float each = shared > 0 ? std::max(0.0f, b.size.width - fixed) / static_cast<float>(shared) : 0;
  float x = b.origin.x;
  for (int i = 0; i < index; ++i) {
    const Segment& s = segments_[static_cast<size_t>(i)];
    // In that example, segment 2 starts at origin.x + 100 + 100 = 200.
    x += s.width > 0 ? s.width : each;
  }
  const Segment& s = segments_[static_cast<size_t>(index)];
  return makeRect(x, b.origin.y, s.width > 0 ? s.width : each, b.size.height);
}

void SegmentedControl::setSelectedSegmentIndex(int index) {
  selected_ = valid(index) ? index : kNoSegment;
  setNeedsDisplay();
}

void SegmentedControl::setSegmentedControlStyle(int style) {
  style_ = style;
  setNeedsDisplay();
}

void SegmentedControl::setTintColor(Color c) {
  tint_ = c;
  setNeedsDisplay();
}

int SegmentedControl::segmentAt(Point p) const {
  // Recomputes the whole layout for each segment tried; the first rect containing the point wins.
  for (int i = 0; i < numberOfSegments(); ++i)
    if (rectForSegmentAtIndex(i).contains(p)) return i;
  return kNoSegment;
}

void SegmentedControl::tapSegmentAtIndex(int index) {
  if (!isEnabled() || !isEnabledForSegmentAtIndex(index)) return;
  // The actions read the segment tapped; a momentary control keeps no selection afterwards.
  selected_ = index;
  setNeedsDisplay();
  sendActionsForControlEvents(kControlEventValueChanged);
  if (momentary_) selected_ = kNoSegment;
}

void SegmentedControl::touchesBegan(const TouchSet& touches, const Event*) {
  const Touch* t = touches.anyObject();
  if (!isEnabled() || !t) return;
  const int i = segmentAt(t->locationInView(this));
  // A touch outside every segment gives kNoSegment (-1), which isEnabledForSegmentAtIndex rejects,
  // just as it rejects a disabled segment.
  pressed_ = isEnabledForSegmentAtIndex(i) ? i : kNoSegment;
  setNeedsDisplay();
}

void SegmentedControl::touchesMoved(const TouchSet& touches, const Event*) {
  const Touch* t = touches.anyObject();
  // Once the press is dropped it is not restored if the finger comes back, so that touch can no
  // longer tap anything.
  if (pressed_ == kNoSegment || !t) return;
  // The press shows only while the finger stays on its segment.
  if (segmentAt(t->locationInView(this)) != pressed_) {
    pressed_ = kNoSegment;
    setNeedsDisplay();
  }
}

void SegmentedControl::touchesEnded(const TouchSet& touches, const Event*) {
  const Touch* t = touches.anyObject();
  // The press is cleared whatever happens, so the highlight is gone before any tap's actions run.
  const int was = pressed_;
  pressed_ = kNoSegment;
  setNeedsDisplay();
  if (was != kNoSegment && t && segmentAt(t->locationInView(this)) == was) tapSegmentAtIndex(was);
}

void SegmentedControl::touchesCancelled(const TouchSet&, const Event*) {
  pressed_ = kNoSegment;
  setNeedsDisplay();
}

void SegmentedControl::drawRect(cairo_t* cr, Rect rect) {
  if (segments_.empty()) return;
  const bool bar = style_ == kSegmentedControlStyleBar;
  // Inset by half a point so the one-point border stroke falls on whole pixels.
  const Rect outline{{rect.origin.x + 0.5f, rect.origin.y + 0.5f}, {rect.size.width - 1, rect.size.height - 1}};
  const float radius = bar ? 4 : 7;
  // The body: the tint (white for the plain styles) from lighter at the top to darker below.
  const Color base = bar ? tint_ : Color{1, 1, 1, 1};
  auto shade = [](Color c, float f) { return Color{c.red * f, c.green * f, c.blue * f, c.alpha}; };
  cairo_save(cr);
  paint::roundedRectPath(cr, outline, radius);
  // The preserved path is what the gradient fills. The clip keeps the highlights and dividers
  // inside the rounded corners until cairo_restore lifts it for the border.
  cairo_clip_preserve(cr);
  cairo_pattern_t* body = cairo_pattern_create_linear(0, rect.origin.y, 0, rect.origin.y + rect.size.height);
  const Color top = shade(base, bar ? 1.15f : 1.0f), bottom = shade(base, bar ? 0.7f : 0.9f);
  // The bar's top colour is scaled by 1.15 and could pass 1, so only this stop is capped. With the
  // default 0.5 grey tint, the top is 0.575 and the bottom 0.35.
  cairo_pattern_add_color_stop_rgba(body, 0, std::min(top.red, 1.0f), std::min(top.green, 1.0f),
                                    std::min(top.blue, 1.0f), top.alpha);
  cairo_pattern_add_color_stop_rgba(body, 1, bottom.red, bottom.green, bottom.blue, bottom.alpha);
  cairo_set_source(cr, body);
  cairo_fill(cr);
  // cairo_set_source holds its own reference, so the pattern can be released once the fill is
  // done.
  cairo_pattern_destroy(body);
  // The pressed or selected segment is drawn darker.
  for (int i = 0; i < numberOfSegments(); ++i) {
    // A segment that is both pressed and selected is darkened only once.
    if (i != pressed_ && i != selected_) continue;
    paint::fillRect(cr, rectForSegmentAtIndex(i), Color{0, 0, 0, 0.35f});
  }
  // Dividers between segments.
  for (int i = 1; i < numberOfSegments(); ++i) {
    const Rect r = rectForSegmentAtIndex(i);
    // Each divider sits on the left edge of a segment from the second on, rounded to a whole
    // pixel.
    paint::fillRect(cr, makeRect(std::round(r.origin.x), rect.origin.y, 1, rect.size.height),
                    bar ? Color{0, 0, 0, 0.6f} : Color{0.55f, 0.55f, 0.58f, 1});
  }
  cairo_restore(cr);
  paint::roundedRectPath(cr, outline, radius);
  paint::setColor(cr, bar ? Color{0, 0, 0, 0.8f} : Color{0.55f, 0.55f, 0.58f, 1});
  cairo_set_line_width(cr, 1);
  cairo_stroke(cr);
  // Each segment's picture at its own size, or its title, in its middle.
  for (int i = 0; i < numberOfSegments(); ++i) {
    const Segment& s = segments_[static_cast<size_t>(i)];
    const Rect r = rectForSegmentAtIndex(i);
    if (s.image) {
      const float w = static_cast<float>(s.image->width), h = static_cast<float>(s.image->height);
      // Pictures are centred at their own pixel size, not scaled to fit the segment.
      paint::image(cr, *s.image,
                   {{std::round(r.origin.x + (r.size.width - w) / 2), std::round(r.origin.y + (r.size.height - h) / 2)},
                    {w, h}});
    } else if (s.title) {
      Color color = bar ? Color{1, 1, 1, 1} : Color{0.2f, 0.2f, 0.25f, 1};
      // Only titles are dimmed, to 40% alpha, when the segment or the whole control is disabled;
      // pictures stay at full strength.
      if (!s.enabled || !isEnabled()) color.alpha *= 0.4f;
      paint::textLine(cr, *s.title, text::Font{"Helvetica-Bold", bar ? 12.0f : 13.0f}, r, color, text::Alignment::Center);
    }
  }
}

}  // namespace platform::ui
