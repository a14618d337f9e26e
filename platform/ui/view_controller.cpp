#include "platform/ui/view_controller.h"

#include "platform/ui/animation.h"
#include "platform/ui/application.h"
#include "platform/ui/controls/navigation_controller.h"
#include "platform/ui/transition.h"
#include "platform/ui/window.h"

namespace platform::ui {

ViewController::~ViewController() {
  if (view_ && view_->viewController() == this) view_->setViewController(nullptr);
}

View* ViewController::view() { return viewShared().get(); }

std::shared_ptr<View> ViewController::viewShared() {
  if (!view_) {
    loadView();
    if (!view_) setView(std::make_shared<View>(Screen::bounds()));
    viewDidLoad();
  }
  return view_;
}

void ViewController::setView(std::shared_ptr<View> view) {
  if (view_ && view_->viewController() == this) view_->setViewController(nullptr);
  view_ = std::move(view);
  if (view_) view_->setViewController(this);
}

void ViewController::loadView() { setView(std::make_shared<View>(Screen::bounds())); }

void ViewController::presentModalViewController(std::shared_ptr<ViewController> controller, bool animated) {
  if (!controller || modal_ || controller.get() == this) return;
  Window* window = isViewLoaded() ? view_->window() : nullptr;
  if (!window) window = Application::shared().keyWindow();
  modal_ = std::move(controller);
  modal_->parent_ = this;
  auto shown = modal_->viewShared();
  if (window) shown->setFrame(window->bounds());
  modal_->viewWillAppear(animated);
  if (isViewLoaded()) viewWillDisappear(animated);
  if (window) {
    const std::optional<int> style = animated ? modal_->modalTransitionStyle_ : std::nullopt;
    auto windowView = window->weak_from_this().lock();
    if (style == kModalTransitionStyleFlipHorizontal || style == kModalTransitionStylePartialCurl) {
      const TransitionKind kind =
          style == kModalTransitionStylePartialCurl ? TransitionKind::curlUp : TransitionKind::flipFromRight;
      transitionWithView(windowView, kind, kModalTransitionSeconds, [&] { window->addSubview(shown); });
    } else if (style == kModalTransitionStyleCrossDissolve) {
      const float alpha = shown->alpha();
      shown->setAlpha(0);
      window->addSubview(shown);
      animateWithDuration(kModalTransitionSeconds, [&] { shown->setAlpha(alpha); });
    } else if (style) {  // cover vertical, and styles this platform does not know
      const Rect end = shown->frame();
      Rect start = end;
      start.origin.y += window->bounds().size.height;
      shown->setFrame(start);
      window->addSubview(shown);
      animateWithDuration(kModalTransitionSeconds, [&] { shown->setFrame(end); });
    } else {
      window->addSubview(shown);
    }
  }
  modal_->viewDidAppear(animated);
  if (isViewLoaded()) viewDidDisappear(animated);
}

void ViewController::dismissModalViewControllerAnimated(bool animated) {
  if (!modal_) {
    // Sent to the presented controller: its presenter dismisses it.
    if (parent_ && parent_->modal_.get() == this) parent_->dismissModalViewControllerAnimated(animated);
    return;
  }
  // Anything the presented one presented goes first.
  if (modal_->modal_) modal_->dismissModalViewControllerAnimated(animated);
  auto leaving = modal_;
  leaving->viewWillDisappear(animated);
  if (isViewLoaded()) viewWillAppear(animated);
  if (leaving->isViewLoaded()) leaving->view()->removeFromSuperview();
  modal_.reset();
  leaving->parent_ = nullptr;
  leaving->viewDidDisappear(animated);
  if (isViewLoaded()) viewDidAppear(animated);
}

void ViewController::setToolbarItems(std::vector<std::shared_ptr<BarButtonItem>> items) {
  toolbarItems_ = std::move(items);
  if (navigationController_) navigationController_->itemsChanged();
}

Responder* ViewController::nextResponder() const { return view_ ? view_->superview() : nullptr; }

}  // namespace platform::ui
