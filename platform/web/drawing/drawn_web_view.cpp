#include "platform/web/drawing/drawn_web_view.h"

#include <cmath>

namespace platform::web {

DrawnWebView::DrawnWebView(ui::Rect frame) : ui::DrawnView(frame) {
  setBackgroundColor(ui::Color{1, 1, 1, 1});
  const auto size = frame.size;
  setPageSize(static_cast<int>(size.width), static_cast<int>(size.height));
}

void DrawnWebView::pageDidChange() {
  painter_.reset();
  // A touch held over the old page stays ours, but follows no link of the new one.
  if (pressed_) pressed_ = PagePainter::Link{};
  setNeedsDisplay();
}

void DrawnWebView::drawRect(cairo_t* cr, ui::Rect) {
  if (!document()) return;
  if (!painter_) {
    // Redraw when the page's pictures come in; the painter goes with the page.
    std::weak_ptr<ui::View> self = weak_from_this();
    painter_ = std::make_unique<PagePainter>(documentSource(), documentURL(), [self] {
      if (auto v = self.lock()) v->setNeedsDisplay();
    });
  }
  const ui::Rect b = bounds();
  painter_->draw(cr, static_cast<int>(std::ceil(b.size.width)), static_cast<int>(std::ceil(b.size.height)));
}

std::optional<PagePainter::Link> DrawnWebView::linkUnder(const ui::TouchSet& touches) {
  // Only what has been drawn can be tapped.
  const ui::Touch* t = touches.anyObject();
  if (!painter_ || !t) return std::nullopt;
  const ui::Point p = t->locationInView(this);
  const ui::Rect b = bounds();
  if (!pointInside(p, nullptr)) return std::nullopt;
  painter_->layout(static_cast<int>(std::ceil(b.size.width)));
  // The page is drawn at (0, 0) of the view's own coordinates.
  return painter_->linkAt(static_cast<int>(std::floor(p.x)), static_cast<int>(std::floor(p.y)));
}

void DrawnWebView::touchesBegan(const ui::TouchSet& touches, const ui::Event* event) {
  pressed_ = linkUnder(touches);
  if (!pressed_) ui::DrawnView::touchesBegan(touches, event);
}

void DrawnWebView::touchesMoved(const ui::TouchSet& touches, const ui::Event* event) {
  if (!pressed_) ui::DrawnView::touchesMoved(touches, event);
}

void DrawnWebView::touchesEnded(const ui::TouchSet& touches, const ui::Event* event) {
  if (!pressed_) return ui::DrawnView::touchesEnded(touches, event);
  const PagePainter::Link down = std::move(*pressed_);
  pressed_.reset();
  // A tap: up on the same link it went down on.
  const auto up = linkUnder(touches);
  if (up && up->element == down.element) followLink(down.href);
}

void DrawnWebView::touchesCancelled(const ui::TouchSet& touches, const ui::Event* event) {
  if (!pressed_) return ui::DrawnView::touchesCancelled(touches, event);
  pressed_.reset();
}

int DrawnWebView::pendingImages() const { return painter_ ? painter_->pendingImages() : 0; }

}  // namespace platform::web
