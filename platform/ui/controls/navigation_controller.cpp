#include "platform/ui/controls/navigation_controller.h"

#include <algorithm>

#include "platform/ui/application.h"

namespace platform::ui {
namespace {

constexpr float kItemPadding = 10;

}  // namespace

std::shared_ptr<BarButtonItem> BarButtonItem::withImage(std::shared_ptr<const image::Image> picture, int style,
                                                        Action action) {
  std::shared_ptr<BarButtonItem> item(new BarButtonItem());
  item->image_ = std::move(picture);
  item->style_ = style;
  item->action_ = std::move(action);
  return item;
}

std::shared_ptr<BarButtonItem> BarButtonItem::withSystemItem(int systemItem, Action action) {
  std::shared_ptr<BarButtonItem> item(new BarButtonItem());
  item->systemItem_ = systemItem;
  item->action_ = std::move(action);
  return item;
}

std::shared_ptr<BarButtonItem> BarButtonItem::withCustomView(std::shared_ptr<View> view) {
  std::shared_ptr<BarButtonItem> item(new BarButtonItem());
  item->customView_ = std::move(view);
  return item;
}

void BarButtonItem::setEnabled(bool on) {
  enabled_ = on;
  if (button_) button_->setEnabled(on);
}

std::shared_ptr<View> BarButtonItem::view() {
  if (customView_) return customView_;
  if (isFlexibleSpace()) return nullptr;
  if (!button_) {
    button_ = std::make_shared<Button>(ButtonType::custom);
    if (image_) {
      button_->setImageForState(image_, kControlStateNormal);
      // Disabled items are drawn faded.
      auto faded = std::make_shared<image::Image>(*image_);
      if (!faded->premultiplied) image::premultiply(*faded);
      for (auto& byte : faded->rgba) byte = static_cast<std::uint8_t>(byte * 0.35f);
      faded->hasAlpha = true;
      button_->setImageForState(faded, kControlStateDisabled);
    } else {
      button_->setTitleForState(systemItem_ == kBarButtonSystemItemDone ? "Done" : "\u21bb", kControlStateNormal);
      button_->setTitleColorForState(Color{1, 1, 1, 1}, kControlStateNormal);
      button_->setTitleColorForState(Color{1, 1, 1, 0.4f}, kControlStateDisabled);
    }
    button_->setEnabled(enabled_);
    button_->addTargetActionForControlEvents(this, [this](Control*) { tap(); }, kControlEventTouchUpInside);
  }
  return button_;
}

float BarButtonItem::width() {
  if (customView_) return customView_->frame().size.width;
  if (isFlexibleSpace()) return 0;
  if (image_) return static_cast<float>(image_->width) + 2 * kItemPadding;
  return systemItem_ == kBarButtonSystemItemDone ? 60 : 44;
}

void BarButtonItem::tap() {
  if (enabled_ && action_) action_(*this);
}

NavigationController::NavigationController(std::shared_ptr<ViewController> root) : root_(std::move(root)) {
  root_->navigationController_ = this;
}

void NavigationController::viewWillAppear(bool animated) {
  root_->viewWillAppear(animated);
  if (delegate_) delegate_->navigationControllerWillShowViewControllerAnimated(*this, root_.get(), animated);
}

void NavigationController::viewDidAppear(bool animated) {
  root_->viewDidAppear(animated);
  if (delegate_) delegate_->navigationControllerDidShowViewControllerAnimated(*this, root_.get(), animated);
}

NavigationController::~NavigationController() {
  if (root_->navigationController_ == this) root_->navigationController_ = nullptr;
}

Toolbar* NavigationController::navigationBar() {
  if (!navigationBar_) view();
  return navigationBar_.get();
}

Toolbar* NavigationController::toolbar() {
  if (!toolbar_) view();
  return toolbar_.get();
}

void NavigationController::setToolbarHidden(bool hidden) {
  toolbarHidden_ = hidden;
  if (isViewLoaded()) layout();
}

void NavigationController::itemsChanged() {
  if (isViewLoaded()) layout();
}

void NavigationController::loadView() {
  const Rect screen = Screen::bounds();
  auto root = std::make_shared<View>(screen);
  constexpr float h = Toolbar::kHeight;
  navigationBar_ = std::make_shared<Toolbar>(makeRect(0, 0, screen.size.width, h), Toolbar::kNavigationColor);
  toolbar_ = std::make_shared<Toolbar>(makeRect(0, screen.size.height - h, screen.size.width, h),
                                       Toolbar::kNavigationColor);
  root->addSubview(root_->viewShared());
  root->addSubview(navigationBar_);
  root->addSubview(toolbar_);
  setView(root);
  layout();
}

void NavigationController::layout() {
  const Rect b = view()->bounds();
  const float top = Toolbar::kHeight, bottom = toolbarHidden_ ? 0 : Toolbar::kHeight;
  root_->view()->setFrame(makeRect(0, top, b.size.width, b.size.height - top - bottom));
  toolbar_->setHidden(toolbarHidden_);

  for (Toolbar* bar : {navigationBar_.get(), toolbar_.get()})
    while (!bar->subviews().empty()) bar->subviews().back()->removeFromSuperview();

  // Navigation bar: the title view centred, the right button at the right.
  NavigationItem& item = root_->navigationItem();
  if (item.titleView) {
    Rect f = item.titleView->frame();
    f.origin = {(b.size.width - f.size.width) / 2, (Toolbar::kHeight - f.size.height) / 2};
    item.titleView->setFrame(f);
    navigationBar_->addSubview(item.titleView);
  }
  if (item.rightBarButtonItem) {
    if (auto v = item.rightBarButtonItem->view()) {
      const float w = item.rightBarButtonItem->width();
      v->setFrame(makeRect(b.size.width - w - 5, 7, w, 30));
      navigationBar_->addSubview(v);
    }
  }

  // Toolbar: fixed items at their width, flexible spaces share the rest.
  const auto& items = root_->toolbarItems();
  float fixed = 0;
  int flexible = 0;
  for (const auto& i : items) {
    if (i->isFlexibleSpace())
      ++flexible;
    else
      fixed += i->width();
  }
  const float room = std::max(0.f, b.size.width - 2 * kItemPadding - fixed);
  const float space = flexible ? room / static_cast<float>(flexible) : 0;
  float x = kItemPadding;
  for (const auto& i : items) {
    if (i->isFlexibleSpace()) {
      x += space;
      continue;
    }
    const float w = i->width();
    if (auto v = i->view()) {
      const float h = std::min(v->frame().size.height > 0 && i->customView() ? v->frame().size.height : 30.f,
                               Toolbar::kHeight);
      v->setFrame(makeRect(x, (Toolbar::kHeight - h) / 2, w, h));
      toolbar_->addSubview(v);
    }
    x += w;
  }
}

}  // namespace platform::ui
