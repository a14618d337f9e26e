/*
 * Builds the full-screen ad's loading box. LMMessageBoxView stacks its pieces from the top inside
 * a clipped scroll view that is inset by the corner radius. It records the running stacked height
 * in m_contentSize and draws its own rounded background for the size last given to
 * updateBackgroundLayerForSize. LMMessageBox owns one such view and makes the title and message
 * labels, taking an old label out before appending its replacement at the bottom. showInView first
 * fits the box to its content, then centres it and animates it in.
 */
#include "ads/lumen/views/LMMessageBox.h"

#include <algorithm>

#include "platform/ui/animation.h"
#include "platform/ui/application.h"
#include "platform/ui/window.h"

using platform::ui::makeRect;

namespace {

// A twentieth of the screen's width: a 320-point screen gives a radius of 16.
float screenCornerRadius() { return platform::ui::Screen::bounds().size.width / 20; }

}  // namespace

LMMessageBoxView::LMMessageBoxView(platform::ui::Rect frame) : DrawnView(frame) {
  // The radius is needed before the scroll view is built, since it sets the inset: a 256 by 256
  // box with radius 16 gets a content area at 16,16 sized 224 by 224.
  m_cornerRadius = screenCornerRadius();
  updateBackgroundLayerForSize(bounds().size);
  const auto b = bounds();
  m_contentView = std::make_shared<platform::ui::ScrollView>(makeRect(
      m_cornerRadius, m_cornerRadius, b.size.width - 2 * m_cornerRadius, b.size.height - 2 * m_cornerRadius));
  m_contentView->setBackgroundColor(platform::ui::Color::clear());
  m_contentView->setClipsToBounds(true);
  m_contentView->setAutoresizingMask(platform::ui::kAutoresizingFlexibleWidth | platform::ui::kAutoresizingFlexibleHeight);
  addSubview(m_contentView);
  // With no subviews yet, this sets the content size to the area's width and a height of 0, so the
  // first addView stacks at y 0.
  layoutViews();
}

void LMMessageBoxView::setContentSize(platform::ui::Size size) {
  m_contentSize = size;
  // The stored copy is what addView and removeView add to and subtract from; the scroll view only
  // receives it.
  m_contentView->setContentSize(size);
}

void LMMessageBoxView::updateBackgroundLayerForSize(platform::ui::Size size) {
  m_cornerRadius = screenCornerRadius();
  m_bgLayerSize = size;
  // The plain background is cleared so that only the drawn rounded box shows, and the new size is
  // redrawn.
  setBackgroundColor(platform::ui::Color::clear());
  setNeedsDisplay();
}

void LMMessageBoxView::drawRect(cairo_t* cr, platform::ui::Rect) {
  // Nothing is drawn until a background size is recorded; the constructor records one.
  if (!m_bgLayerSize) return;
  const platform::ui::Rect box = makeRect(0, 0, m_bgLayerSize->width, m_bgLayerSize->height);
  // The rounded box clips a gradient from grey at the top to black, all three quarters opaque...
  cairo_save(cr);
  platform::ui::paint::roundedRectPath(cr, box, m_cornerRadius);
  cairo_clip(cr);
  cairo_pattern_t* gradient = cairo_pattern_create_linear(0, 0, 0, box.size.height);
  cairo_pattern_add_color_stop_rgba(gradient, 0.0, 0.5, 0.5, 0.5, 0.75);
  // The 0.1 stop darkens to a quarter grey within the top tenth, so most of the box runs from dark
  // grey to black.
  cairo_pattern_add_color_stop_rgba(gradient, 0.1, 0.25, 0.25, 0.25, 0.75);
  cairo_pattern_add_color_stop_rgba(gradient, 1.0, 0, 0, 0, 0.75);
  cairo_set_source(cr, gradient);
  cairo_paint(cr);
  cairo_pattern_destroy(gradient);
  // Restoring drops the clip before stroking, so the outer half of the white line is not cut away.
  cairo_restore(cr);
  // ...and the same outline is stroked in white (half of it falls outside the box).
  platform::ui::paint::roundedRectPath(cr, box, m_cornerRadius);
  platform::ui::paint::setColor(cr, {1, 1, 1, 1});
  cairo_set_line_width(cr, kStrokeWidth);
  cairo_stroke(cr);
}

void LMMessageBoxView::addView(std::shared_ptr<platform::ui::View> view) {
  if (!view) return;
  auto f = view->frame();
  // The view is centred on the box's own width and placed at the current stacked height: a
  // 100-wide view in a 256-wide box sits at x 78.
  f.origin = {bounds().size.width / 2 - f.size.width / 2, m_contentSize.height};
  view->setFrame(f);
  m_contentView->addSubview(view);
  // The height grows by the added view's height: pieces 37, 20 and 30 tall give 37, 57 and then
  // 87.
  setContentSize({m_contentView->bounds().size.width, m_contentSize.height + f.size.height});
}

void LMMessageBoxView::removeView(platform::ui::View* view) {
  // A view that is not directly inside the content area is ignored, and the size stays as it is.
  if (!view || view->superview() != m_contentView.get()) return;
  const float height = view->frame().size.height;
  bool below = false;
  // Subviews come in the order they were added, so every one after the removed view sits below it
  // and moves up by its height: removing the 20-tall piece moves the next from 57 to 37.
  for (const auto& v : m_contentView->subviews()) {
    if (v.get() == view) {
      below = true;
      continue;
    }
    if (!below) continue;
    auto f = v->frame();
    f.origin.y -= height;
    v->setFrame(f);
  }
  view->removeFromSuperview();
  // Clamped so that the height never goes below zero.
  setContentSize({m_contentSize.width, std::max(0.0f, m_contentSize.height - height)});
}

void LMMessageBoxView::layoutViews() {
  const float width = m_contentView->bounds().size.width;
  float y = 0;
  for (const auto& v : m_contentView->subviews()) {
    auto f = v->frame();
    f.origin = {(width - f.size.width) / 2, y};
    v->setFrame(f);
    y += f.size.height;
  }
  setContentSize({width, y});
}

void LMMessageBoxView::sizeToFit() {
  const auto& views = m_contentView->subviews();
  if (views.empty()) return;
  // The union of all subview frames, starting from the first one.
  platform::ui::Rect all = views.front()->frame();
  for (const auto& v : views) {
    const auto f = v->frame();
    const float x0 = std::min(all.origin.x, f.origin.x), y0 = std::min(all.origin.y, f.origin.y);
    const float x1 = std::max(all.origin.x + all.size.width, f.origin.x + f.size.width);
    const float y1 = std::max(all.origin.y + all.size.height, f.origin.y + f.size.height);
    all = makeRect(x0, y0, x1 - x0, y1 - y0);
  }
  const float r = m_cornerRadius;
  // The width is not capped, but the height is limited to kMaxHeight: content 60 by 67 with radius
  // 16 gives 92 by 99, while content 387 tall would give 419 and is capped to 320, leaving a
  // 288-tall area that scrolls.
  const platform::ui::Size size{all.size.width + 2 * r, std::min(all.size.height + 2 * r, kMaxHeight)};
  setBounds(makeRect(0, 0, size.width, size.height));
  m_contentView->setFrame(makeRect(r, r, size.width - 2 * r, size.height - 2 * r));
  updateBackgroundLayerForSize(size);
  // Restacking after the reframe re-centres every piece on the new content width.
  layoutViews();
}

LMMessageBox::LMMessageBox() {
  // 256 x 256, centred in the key window, keeping its place as that resizes.
  platform::ui::Rect area = platform::ui::Screen::bounds();
  // The key window's bounds are used when there is one, and the screen's otherwise.
  if (platform::ui::Window* key = platform::ui::Application::shared().keyWindow()) area = key->bounds();
  m_view = std::make_shared<LMMessageBoxView>(makeRect(area.origin.x + (area.size.width - 256) / 2,
                                                       area.origin.y + (area.size.height - 256) / 2, 256, 256));
  m_view->setAutoresizingMask(platform::ui::kAutoresizingFlexibleLeftMargin | platform::ui::kAutoresizingFlexibleRightMargin |
                              platform::ui::kAutoresizingFlexibleTopMargin | platform::ui::kAutoresizingFlexibleBottomMargin);
}

std::shared_ptr<platform::ui::Label> LMMessageBox::makeLabel(const std::string& text) {
  auto label = std::make_shared<platform::ui::Label>(m_view->bounds());
  label->setBackgroundColor(platform::ui::Color::clear());
  label->setTextColor({1, 1, 1, 1});
  label->setShadowColor({0, 0, 0, 1});
  label->setTextAlignment(platform::text::Alignment::Center);
  label->setText(text);
  return label;
}

void LMMessageBox::setMessage(const std::string& message) {
  // Because the replacement is appended at the bottom, setting the message again places it below
  // anything added since.
  if (m_messageView) m_view->removeView(m_messageView.get());
  m_message = message;
  m_messageView = makeLabel(message);
  m_messageView->setFont({"Helvetica", 17});
  m_messageView->setNumberOfLines(0);
  m_messageView->sizeToFit();
  m_view->addView(m_messageView);
}

void LMMessageBox::setTitle(const std::string& title) {
  if (m_titleView) m_view->removeView(m_titleView.get());
  m_titleView = makeLabel(title);
  m_titleView->setFont({"Helvetica-Bold", 17});
  m_titleView->setNumberOfLines(2);
  m_titleView->setAdjustsFontSizeToFitWidth(true);
  m_titleView->setMinimumFontSize(5);
  m_titleView->sizeToFit();
  m_view->addView(m_titleView);
}

void LMMessageBox::showInView(platform::ui::View& target) {
  // Fitting happens before centring, so the centre is taken with the final size.
  m_view->sizeToFit();
  const auto area = target.bounds();
  m_view->setCenter({area.origin.x + area.size.width / 2, area.origin.y + area.size.height / 2});
  // The box starts at 1.25 times its size and fully transparent; the animation brings it back to
  // identity and full opacity over kAnimationSeconds.
  m_view->setTransform(platform::ui::AffineTransform::scale(1.25f, 1.25f));
  m_view->setAlpha(0);
  target.addSubview(m_view);
  auto view = m_view;
  platform::ui::animateWithDuration(kAnimationSeconds, [&view] {
    view->setTransform(platform::ui::AffineTransform::identity());
    view->setAlpha(1);
  });
}

void LMMessageBox::hide() {
  auto view = m_view;
  platform::ui::animateWithDuration(kAnimationSeconds, [&view] { view->setAlpha(0); });
  // Gone at once: the fade's end finds it already out.
  m_view->removeFromSuperview();
}
