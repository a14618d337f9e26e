#include "ads/lumen/views/LMMessageBox.h"

#include <algorithm>

#include "platform/ui/animation.h"
#include "platform/ui/application.h"

using platform::ui::makeRect;

LMMessageBox::LMMessageBox() : m_cornerRadius(platform::ui::Screen::bounds().size.width / 20) {
  const auto screen = platform::ui::Screen::bounds().size;
  m_view = std::make_shared<platform::ui::View>(makeRect((screen.width - 256) / 2, (screen.height - 256) / 2, 256, 256));
  m_view->setAutoresizingMask(platform::ui::kAutoresizingFlexibleLeftMargin | platform::ui::kAutoresizingFlexibleRightMargin |
                              platform::ui::kAutoresizingFlexibleTopMargin | platform::ui::kAutoresizingFlexibleBottomMargin);
  m_view->setBackgroundColor({0.15f, 0.15f, 0.15f, 0.75f});
  m_contentView = std::make_shared<platform::ui::View>(
      makeRect(m_cornerRadius, m_cornerRadius, 256 - 2 * m_cornerRadius, 256 - 2 * m_cornerRadius));
  m_contentView->setClipsToBounds(true);
  m_view->addSubview(m_contentView);
}

void LMMessageBox::addView(std::shared_ptr<platform::ui::View> view) {
  float y = 0;
  for (const auto& v : m_contentView->subviews()) y = std::max(y, v->frame().origin.y + v->frame().size.height);
  auto f = view->frame();
  f.origin = {(m_contentView->bounds().size.width - f.size.width) / 2, y};
  view->setFrame(f);
  m_contentView->addSubview(std::move(view));
}

void LMMessageBox::removeView(platform::ui::View* view) {
  if (!view || view->superview() != m_contentView.get()) return;
  const float h = view->frame().size.height, top = view->frame().origin.y;
  view->removeFromSuperview();
  for (const auto& v : m_contentView->subviews()) {
    if (v->frame().origin.y <= top) continue;
    auto f = v->frame();
    f.origin.y -= h;
    v->setFrame(f);
  }
}

void LMMessageBox::setTitle(const std::string& title) {
  if (m_titleView) removeView(m_titleView.get());
  m_titleView = std::make_shared<platform::ui::Label>(makeRect(0, 0, m_contentView->bounds().size.width, 24));
  m_titleView->setText(title);
  m_titleView->setTextColor({1, 1, 1, 1});
  addView(m_titleView);
}

void LMMessageBox::setMessage(const std::string& message) {
  if (m_messageView) removeView(m_messageView.get());
  m_message = message;
  m_messageView = std::make_shared<platform::ui::Label>(makeRect(0, 0, m_contentView->bounds().size.width, 24));
  m_messageView->setText(message);
  m_messageView->setTextColor({1, 1, 1, 1});
  m_messageView->setShadowColor({0, 0, 0, 1});
  m_messageView->sizeToFit();
  addView(m_messageView);
}

void LMMessageBox::sizeToFit() {
  if (m_contentView->subviews().empty()) return;
  float w = 0, h = 0;
  for (const auto& v : m_contentView->subviews()) {
    w = std::max(w, v->frame().size.width);
    h = std::max(h, v->frame().origin.y + v->frame().size.height);
  }
  // Taller content is clipped to the box and scrolls.
  const float height = std::min(h + 2 * m_cornerRadius, kMaxHeight);
  auto f = m_view->frame();
  f.size = {w + 2 * m_cornerRadius, height};
  m_view->setFrame(f);
  m_contentView->setFrame(makeRect(m_cornerRadius, m_cornerRadius, w, height - 2 * m_cornerRadius));
  for (const auto& v : m_contentView->subviews()) {
    auto vf = v->frame();
    vf.origin.x = (w - vf.size.width) / 2;
    v->setFrame(vf);
  }
}

void LMMessageBox::showInView(platform::ui::View& target) {
  sizeToFit();
  auto f = m_view->frame();
  f.origin = {(target.bounds().size.width - f.size.width) / 2, (target.bounds().size.height - f.size.height) / 2};
  m_view->setFrame(f);
  // Grows in: from 1.25 times its size and transparent to its size, opaque.
  m_view->setTransform(platform::ui::AffineTransform::scale(1.25f, 1.25f));
  m_view->setAlpha(0);
  target.addSubview(m_view);
  platform::ui::animateWithDuration(0.5, [this] {
    m_view->setTransform(platform::ui::AffineTransform::identity());
    m_view->setAlpha(1);
  });
}

void LMMessageBox::hide() {
  m_view->setAlpha(0);
  m_view->removeFromSuperview();
}
