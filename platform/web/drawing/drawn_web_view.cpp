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

int DrawnWebView::pendingImages() const { return painter_ ? painter_->pendingImages() : 0; }

}  // namespace platform::web
