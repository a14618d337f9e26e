#pragma once
// The web view on screen: a view of the tree that draws its page (laid out by
// litehtml to the view's width) when the view tree is composited. A tap on a
// link of the drawn page follows it; other touches go on up the chain.

#include <memory>
#include <optional>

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

  void touchesBegan(const ui::TouchSet& touches, const ui::Event* event) override;
  void touchesMoved(const ui::TouchSet& touches, const ui::Event* event) override;
  void touchesEnded(const ui::TouchSet& touches, const ui::Event* event) override;
  void touchesCancelled(const ui::TouchSet& touches, const ui::Event* event) override;

 protected:
  void pageDidChange() override;

 private:
  std::optional<PagePainter::Link> linkUnder(const ui::TouchSet& touches);

  std::unique_ptr<PagePainter> painter_;
  // The link the touch went down on, while it is held (null: the touch is not ours).
  std::optional<PagePainter::Link> pressed_;
};

}  // namespace platform::web
