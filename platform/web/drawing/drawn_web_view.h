#pragma once
// The web view on screen: a view of the tree that draws its page (laid out by
// litehtml to the view's width) when the view tree is composited.

#include <memory>

#include "platform/ui/controls/drawn_view.h"
#include "platform/web/drawing/page_painter.h"
#include "platform/web/web_view.h"

namespace platform::web {

class DrawnWebView : public ui::DrawnView, public WebView {
 public:
  explicit DrawnWebView(ui::Rect frame = {});
  void drawRect(cairo_t* cr, ui::Rect rect) override;
  // Images of the page still on their way (0 before the first drawing).
  int pendingImages() const;

 protected:
  void pageDidChange() override;

 private:
  std::unique_ptr<PagePainter> painter_;
};

}  // namespace platform::web
