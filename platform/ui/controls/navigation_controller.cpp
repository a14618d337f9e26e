/*
 * Builds a screen-sized container that holds the root controller's view between a navigation bar
 * and a toolbar. layout places these again whenever the view is loaded and the toolbar's
 * visibility or the root's items change. Appearance calls are forwarded to the root, and for
 * will-appear and did-appear the delegate is told after the root. The root's back-pointer is set
 * at construction and cleared at destruction only if it still points here.
 */
#include "platform/ui/controls/navigation_controller.h"

#include <algorithm>

#include "platform/ui/application.h"

namespace platform::ui {
NavigationController::NavigationController(std::shared_ptr<ViewController> root) : root_(std::move(root)) {
  // The root is used here without a check, so it must not be null.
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
  // The pointer is cleared only when it still points here, so a root claimed since by another
  // navigation controller keeps that link.
  if (root_->navigationController_ == this) root_->navigationController_ = nullptr;
}

Toolbar* NavigationController::navigationBar() {
  // Calling view() loads the view when needed, and loadView creates both bars.
  if (!navigationBar_) view();
  return navigationBar_.get();
}

Toolbar* NavigationController::toolbar() {
  if (!toolbar_) view();
  return toolbar_.get();
}

void NavigationController::setToolbarHidden(bool hidden) {
  toolbarHidden_ = hidden;
  // Before the view is loaded only the flag is stored; the layout call in loadView applies it.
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
  // The root's view fills the space between the bars: the screen height less one bar height, or
  // less two bar heights when the toolbar shows.
  root_->view()->setFrame(makeRect(0, top, b.size.width, b.size.height - top - bottom));
  toolbar_->setHidden(toolbarHidden_);

  // Both bars are emptied first, so repeated layouts do not stack old title views or buttons.
  for (Toolbar* bar : {navigationBar_.get(), toolbar_.get()})
    while (!bar->subviews().empty()) bar->subviews().back()->removeFromSuperview();

  // Navigation bar: the title view centred, the right button at the right.
  NavigationItem& item = root_->navigationItem();
  if (item.titleView) {
    Rect f = item.titleView->frame();
    // The title view keeps its size and is centred both across the bar's width and within its
    // height.
    f.origin = {(b.size.width - f.size.width) / 2, (Toolbar::kHeight - f.size.height) / 2};
    item.titleView->setFrame(f);
    navigationBar_->addSubview(item.titleView);
  }
  if (item.rightBarButtonItem) {
    if (auto v = item.rightBarButtonItem->view()) {
      const float w = item.rightBarButtonItem->width();
      // The right button sits 5 points from the bar's right edge and 7 from its top, 30 tall, with
      // the width the item gives.
      v->setFrame(makeRect(b.size.width - w - 5, 7, w, 30));
      navigationBar_->addSubview(v);
    }
  }

  // The toolbar places the root's items itself.
  toolbar_->setBarItems(root_->toolbarItems());
}

}  // namespace platform::ui
