/*
 * Sizes the indicator by its style and draws a fixed wheel of fading spokes. Starting and stopping
 * only set the flag, change visibility and ask for a redraw; nothing in the drawing depends on
 * time.
 */
#include "platform/ui/controls/activity_indicator_view.h"

#include <cmath>

namespace platform::ui {

// White-large is 37 points square and every other style 20; it starts hidden and with user
// interaction disabled.
ActivityIndicatorView::ActivityIndicatorView(int style) : style_(style) {
  const float side = style == kActivityIndicatorViewStyleWhiteLarge ? 37 : 20;
  setFrame(makeRect(0, 0, side, side));
  setHidden(true);
  setUserInteractionEnabled(false);
}

void ActivityIndicatorView::startAnimating() {
  animating_ = true;
  setHidden(false);
  setNeedsDisplay();
}

void ActivityIndicatorView::stopAnimating() {
  animating_ = false;
  if (hidesWhenStopped_) setHidden(true);
  setNeedsDisplay();
}

// Turning it on while stopped hides the view at once; turning it off shows it even when stopped.
void ActivityIndicatorView::setHidesWhenStopped(bool on) {
  hidesWhenStopped_ = on;
  setHidden(on && !animating_);
}

void ActivityIndicatorView::drawRect(cairo_t* cr, Rect) {
  // Twelve spokes fading round the wheel.
  const Rect b = bounds();
  const double cx = b.size.width / 2, cy = b.size.height / 2, r = std::min(cx, cy);
  const float shade = style_ == kActivityIndicatorViewStyleGray ? 0.5f : 1.f;
  cairo_set_line_width(cr, r / 4);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  for (int i = 0; i < 12; ++i) {
    const double a = i * M_PI / 6;
    paint::setColor(cr, Color{shade, shade, shade, 0.25f + 0.75f * static_cast<float>(i) / 11});
    cairo_move_to(cr, cx + std::cos(a) * r * 0.45, cy + std::sin(a) * r * 0.45);
    cairo_line_to(cr, cx + std::cos(a) * r * 0.85, cy + std::sin(a) * r * 0.85);
    cairo_stroke(cr);
  }
}

}  // namespace platform::ui
