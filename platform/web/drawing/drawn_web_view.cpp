#include "platform/web/drawing/drawn_web_view.h"

#include <litehtml.h>

#include <algorithm>
#include <cmath>

#include "platform/runloop/run_loop.h"
#include "platform/web/drawing/css_rewrite.h"
#include "platform/web/drawing/element_geometry.h"

namespace platform::web {

DrawnWebView::DrawnWebView(ui::Rect frame) : ui::DrawnView(frame) {
  setBackgroundColor(ui::Color{1, 1, 1, 1});
  const auto size = frame.size;
  setPageSize(static_cast<int>(size.width), static_cast<int>(size.height));
}

DrawnWebView::~DrawnWebView() {
  *alive_ = false;
  painter_.reset();
}

void DrawnWebView::pageDidChange() {
  painter_.reset();
  // A touch held over the old page stays ours, but follows no link of the new one.
  if (pressed_) pressed_->link = PagePainter::Link{};
  setNeedsDisplay();
}

void DrawnWebView::documentDidChange() { setNeedsDisplay(); }

void DrawnWebView::layoutSubviews() {
  // Moved into a larger (or smaller) place: the page is laid out for it and told.
  const ui::Rect b = bounds();
  setPageSize(static_cast<int>(b.size.width), static_cast<int>(b.size.height));
  setNeedsDisplay();
}

void DrawnWebView::updatePainter() {
  if (!document()) return;
  if (painter_ && !documentChanged() && !painter_->styleSheetsArrived()) return;
  if (painter_ && !documentChanged()) {
    // A style sheet came after the scripts restyled the page: made again whole.
    painter_->setDocument(drawnDocument());
    ++layouts_;
    return;
  }
  if (painter_) {
    // Only inline styles changed: the laid-out page is restyled in place.
    DrawnChanges changes = drawnChanges();
    if (!changes.whole && painter_->restyle(changes.styles, kDrawnNodeAttribute)) {
      ++layouts_;
      return;
    }
    if (changes.whole) {
      painter_->setDocument(changes.markup);
      ++layouts_;
      return;
    }
  }
  const std::string html = drawnDocument();
  if (!document()) return;
  if (!painter_) {
    // Redraw when the page's pictures come in; the painter goes with the page.
    std::weak_ptr<ui::View> self = weak_from_this();
    PagePainter::Hooks hooks;
    hooks.changed = [self] {
      if (auto v = self.lock()) v->setNeedsDisplay();
    };
    hooks.pictureDone = [this, alive = alive_](const std::string& url, bool ok) {
      // Told on the next turn: a picture may arrive in the middle of a layout.
      RunLoop::current().post([this, alive, url, ok] {
        if (!*alive) return;
        const auto size = painter_ ? painter_->pictureSize(url) : std::nullopt;
        pictureDidLoad(url, ok, size ? size->first : 0, size ? size->second : 0);
      });
    };
    hooks.chargePicture = [this, alive = alive_](long long bytes) { return *alive && chargePictureBytes(bytes); };
    hooks.pageURL = documentURL();
    hooks.fetchBudget = fetchBudget();
    painter_ = std::make_unique<PagePainter>(html, documentURL(), std::move(hooks));
  } else {
    painter_->setDocument(html);
  }
  ++layouts_;
}

void DrawnWebView::setScalesPageToFit(bool on) {
  if (on == scalesPageToFit_) return;
  scalesPageToFit_ = on;
  setNeedsDisplay();
}

int DrawnWebView::pageWidth() {
  const int width = static_cast<int>(std::ceil(bounds().size.width));
  if (!scalesPageToFit_ || !painter_ || width <= 0) return width;
  // Measured at the view's width (once per document and width); a page that
  // is wider is laid out at its own.
  if (measured_.width != width || measured_.layouts != layouts_) {
    painter_->layout(width);
    measured_ = {width, layouts_, std::min(std::max(width, painter_->contentWidth()), width * 16)};
  }
  return measured_.page;
}

void DrawnWebView::drawRect(cairo_t* cr, ui::Rect) {
  updatePainter();
  if (!painter_) return;
  const ui::Rect b = bounds();
  const int width = static_cast<int>(std::ceil(b.size.width)), height = static_cast<int>(std::ceil(b.size.height));
  const int page = pageWidth();
  if (page <= width) {
    painter_->draw(cr, width, height);
    return;
  }
  const double scale = static_cast<double>(width) / page;
  cairo_save(cr);
  cairo_scale(cr, scale, scale);
  painter_->draw(cr, page, static_cast<int>(std::ceil(height / scale)));
  cairo_restore(cr);
}

image::Image DrawnWebView::snapshot() {
  const ui::Rect b = bounds();
  const int w = static_cast<int>(std::ceil(b.size.width)), h = static_cast<int>(std::ceil(b.size.height));
  return ui::paint::drawnImage(w, h, [&](cairo_t* cr) {
    const ui::Color bg = backgroundColor();
    if (bg.alpha > 0) ui::paint::fillRect(cr, ui::Rect{{0, 0}, b.size}, bg);
    drawRect(cr, ui::Rect{{0, 0}, b.size});
  });
}

std::optional<DrawnWebView::Hit> DrawnWebView::hitUnder(const ui::TouchSet& touches) {
  const ui::Touch* t = touches.anyObject();
  if (!t) return std::nullopt;
  const ui::Point p = t->locationInView(this);
  if (!pointInside(p, nullptr)) return std::nullopt;
  Hit hit;
  hit.at = p;
  // Only what has been drawn can be tapped.
  if (!painter_) return hit;
  const int width = static_cast<int>(std::ceil(bounds().size.width));
  const int page = pageWidth();
  painter_->layout(page);
  // The page is drawn at (0, 0) of the view's own coordinates, shrunk when it is wider.
  const float scale = page > width && width > 0 ? static_cast<float>(page) / static_cast<float>(width) : 1.0f;
  hit.at = {p.x * scale, p.y * scale};
  const int x = static_cast<int>(std::floor(hit.at.x)), y = static_cast<int>(std::floor(hit.at.y));
  hit.link = painter_->linkAt(x, y);
  hit.node = painter_->numberAt(x, y, kDrawnNodeAttribute).value_or(-1);
  return hit;
}

void DrawnWebView::touchesBegan(const ui::TouchSet& touches, const ui::Event* event) {
  touched_ = true;
  const auto hit = hitUnder(touches);
  const bool heard = hit && dispatchTouch("down", hit->node, hit->at.x, hit->at.y);
  pressed_ = Press{hit ? hit->link : std::nullopt, !heard && !(hit && hit->link)};
  if (pressed_->chain) ui::DrawnView::touchesBegan(touches, event);
}

void DrawnWebView::touchesMoved(const ui::TouchSet& touches, const ui::Event* event) {
  if (const auto hit = hitUnder(touches)) dispatchTouch("move", hit->node, hit->at.x, hit->at.y);
  if (!pressed_ || pressed_->chain) ui::DrawnView::touchesMoved(touches, event);
}

void DrawnWebView::touchesEnded(const ui::TouchSet& touches, const ui::Event* event) {
  const std::optional<Press> down = std::move(pressed_);
  pressed_.reset();
  const auto hit = hitUnder(touches);
  const ui::Point at = hit ? hit->at : ui::Point{-1, -1};
  // With the page's scripts running, the click event follows a link (unless
  // the page prevents it); without them, a tap up on the link it went down on.
  const bool scripted = dispatchTouch("up", hit ? hit->node : -1, at.x, at.y) || scriptsRunning();
  if (!scripted && down && down->link && hit && hit->link && hit->link->element == down->link->element)
    followLink(down->link->href);
  if (!down || down->chain) ui::DrawnView::touchesEnded(touches, event);
}

void DrawnWebView::touchesCancelled(const ui::TouchSet& touches, const ui::Event* event) {
  const std::optional<Press> down = std::move(pressed_);
  pressed_.reset();
  dispatchTouch("cancel", -1, 0, 0);
  if (!down || down->chain) ui::DrawnView::touchesCancelled(touches, event);
}

void DrawnWebView::layoutForScripts() { laidOutElement(-1); }

litehtml::element* DrawnWebView::laidOutElement(int node) {
  updatePainter();
  if (!painter_) return nullptr;
  // Laid out as drawRect draws it: at the view's width, or shrunk to fit.
  const ui::Rect b = bounds();
  const int width = static_cast<int>(std::ceil(b.size.width)), height = static_cast<int>(std::ceil(b.size.height));
  const int page = pageWidth();
  const int pageHeight = page <= width || width <= 0 ? height : static_cast<int>(std::ceil(height * static_cast<double>(page) / width));
  return painter_->laidOutElement(node, kDrawnNodeAttribute, std::max(page, 1), std::max(pageHeight, 1));
}

std::optional<ElementBox> DrawnWebView::elementBox(int node) {
  litehtml::element* el = laidOutElement(node);
  // Not drawn: no box.
  for (litehtml::element* e = el; e; e = e->parent().get())
    if (e->get_display() == litehtml::display_none) return std::nullopt;
  if (el) return laidOutBox(*el);
  return std::nullopt;
}

std::optional<std::string> DrawnWebView::computedStyle(int node, const std::string& property) {
  if (litehtml::element* el = laidOutElement(node)) return computedStyleValue(*el, property);
  return std::nullopt;
}

bool DrawnWebView::acceptsStyleValue(const std::string& property, const std::string& value) {
  return isValidDeclaration(property, value);
}

void DrawnWebView::loadPicture(const std::string& url) {
  // Pictures belong to the painter whatever document it draws: it is made
  // once if need be, never brought up to date for this.
  if (!painter_) updatePainter();
  if (painter_) painter_->loadPicture(url);
  else WebView::loadPicture(url);
}

int DrawnWebView::pendingImages() const { return painter_ ? painter_->pendingImages() : 0; }

int DrawnWebView::pendingStyleSheets() const { return painter_ ? painter_->pendingStyleSheets() : 0; }

}  // namespace platform::web
