#pragma once
// The web view on screen: a view of the tree that draws its page (laid out by
// litehtml to the view's width) when the view tree is composited. What is
// drawn is the document as the page's scripts leave it: a change marks the
// view for display, and the next frame lays the page out again (once, however
// many changes came). Touches on the page are the page's DOM events; a tap on
// a link follows it; touches the page does not listen for (and that fall on no
// link) also go on up the chain. A page whose body's background is
// transparent shows the view's background colour (clear: what is behind it).

#include <memory>
#include <optional>

#include "platform/image/image.h"
#include "platform/ui/controls/drawn_view.h"
#include "platform/web/drawing/page_painter.h"
#include "platform/web/web_view.h"

namespace platform::web {

class DrawnWebView : public ui::DrawnView, public WebView {
 public:
  explicit DrawnWebView(ui::Rect frame = {});
  ~DrawnWebView() override;
  void drawRect(cairo_t* cr, ui::Rect rect) override;
  // Images of the page still on their way (0 before the first drawing).
  int pendingImages() const;
  // Its style sheets from the network still on their way (0 before the first drawing).
  int pendingStyleSheets() const;
  // Whether a touch has reached the view (never cleared).
  bool touched() const { return touched_; }
  // The view as it would be drawn now (its background, then the page), bounds-sized.
  image::Image snapshot();
  // Times the page was laid out from a changed document.
  int layouts() const { return layouts_; }

  // A page wider than the view is drawn shrunk to the view's width, and
  // touched where it shows (off by default: such a page is cut at the edge).
  bool scalesPageToFit() const { return scalesPageToFit_; }
  void setScalesPageToFit(bool on);

  void layoutSubviews() override;
  void touchesBegan(const ui::TouchSet& touches, const ui::Event* event) override;
  void touchesMoved(const ui::TouchSet& touches, const ui::Event* event) override;
  void touchesEnded(const ui::TouchSet& touches, const ui::Event* event) override;
  void touchesCancelled(const ui::TouchSet& touches, const ui::Event* event) override;

 protected:
  void pageDidChange() override;
  void documentDidChange() override;
  // The page's scripts read the layout the view draws.
  std::optional<ElementBox> elementBox(int node) override;
  std::optional<std::string> computedStyle(int node, const std::string& property) override;
  bool acceptsStyleValue(const std::string& property, const std::string& value) override;
  void layoutForScripts() override;
  void loadPicture(const std::string& url) override;

 private:
  struct Hit {
    std::optional<PagePainter::Link> link;
    int node = -1;
    ui::Point at;
  };
  std::optional<Hit> hitUnder(const ui::TouchSet& touches);
  // Brings the painter up to the document (a layout when it changed).
  void updatePainter();
  // Drawn element `node` as laid out for drawing now.
  litehtml::element* laidOutElement(int node);
  // The width the page is laid out and drawn at: the view's, or with
  // scalesPageToFit the page's own when that is wider.
  int pageWidth();

  std::unique_ptr<PagePainter> painter_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  bool touched_ = false;
  int layouts_ = 0;
  bool scalesPageToFit_ = false;
  struct Measured {
    int width = -1, layouts = -1, page = 0;
  } measured_;
  // The touch held on the page: the link it went down on (if any), and whether
  // it goes up the chain as well.
  struct Press {
    std::optional<PagePainter::Link> link;
    bool chain = false;
  };
  std::optional<Press> pressed_;
};

}  // namespace platform::web
