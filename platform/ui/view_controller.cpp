#include "platform/ui/view_controller.h"

#include <algorithm>
#include <optional>

#include "platform/runloop/run_loop.h"
#include "platform/ui/animation.h"
#include "platform/ui/application.h"
#include "platform/ui/controls/navigation_controller.h"
#include "platform/ui/transition.h"
#include "platform/ui/window.h"

namespace platform::ui {

// The presented controller with what its presentation or dismissal changed.
struct ViewController::ModalChange {
  ModalChange(ViewController* p, std::shared_ptr<ViewController> c, bool in, bool a)
      : presenter(p), controller(std::move(c)), presenting(in), animated(a) {}
  ViewController* presenter;
  std::shared_ptr<ViewController> controller;
  bool presenting;
  bool animated;
  View* from = nullptr;  // the dismissed view's superview, which it leaves at the end
  bool restore = false;  // the slide or the fade moved it: its own frame and alpha come back once out
  Rect frame;
  float alpha = 1;

  // The dismissed view leaves (unless it was moved elsewhere meanwhile) and,
  // once out, gets back what the slide or the fade changed.
  void takeOutView() {
    if (!controller->isViewLoaded()) return;
    View& v = *controller->view_;
    if (from && v.superview() == from) v.removeFromSuperview();
    if (restore && !v.superview()) {
      removeAnimations(&v);
      v.setFrame(frame);
      v.setAlpha(alpha);
      restore = false;
    }
  }
};

ViewController::~ViewController() {
  if (auto c = std::move(change_)) {
    // Going with what it presented or dismissed: no callbacks of its own, the
    // dismissed one still hears its view go.
    ViewController& shown = *c->controller;
    if (shown.parent_ == this) shown.parent_ = nullptr;
    if (!c->presenting) {
      c->takeOutView();
      shown.viewDidDisappear(c->animated);
    }
  }
  if (modal_ && modal_->parent_ == this) modal_->parent_ = nullptr;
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

void ViewController::finishModalChange(const ModalChange* which) {
  if (!change_ || (which && change_.get() != which)) return;
  auto keep = weak_from_this().lock();  // a callback may let go of this controller
  const auto c = std::move(change_);
  change_.reset();
  ViewController& shown = *c->controller;
  if (c->presenting) {
    shown.viewDidAppear(c->animated);
    if (isViewLoaded()) viewDidDisappear(c->animated);
    return;
  }
  c->takeOutView();
  if (shown.parent_ == this) shown.parent_ = nullptr;
  shown.viewDidDisappear(c->animated);
  if (isViewLoaded()) viewDidAppear(c->animated);
}

namespace {

// Flips and curls are whole-window transitions; the other styles move the view.
std::optional<TransitionKind> transitionFor(int style, bool in) {
  if (style == kModalTransitionStyleFlipHorizontal) return in ? TransitionKind::flipFromRight : TransitionKind::flipFromLeft;
  if (style == kModalTransitionStylePartialCurl) return in ? TransitionKind::curlUp : TransitionKind::curlDown;
  return std::nullopt;
}

// Where a sliding view starts from or goes to: just below the window.
Rect below(Rect frame, const Window& window) {
  frame.origin.y += window.bounds().size.height;
  return frame;
}

}  // namespace

void ViewController::presentModalViewController(std::shared_ptr<ViewController> controller, bool animated) {
  if (!controller || modal_) return;
  for (const ViewController* p = this; p; p = p->parent_) {
    if (p == controller.get()) return;  // would present over itself
  }
  // One still going out of its presenter is out at once; one presented elsewhere stays there.
  if (ViewController* old = controller->parent_; old && old->change_ && old->change_->controller == controller)
    old->finishModalChange();
  if (change_) finishModalChange();  // what this one dismissed is out at once
  if (modal_ || controller->parent_) return;  // (the callbacks of either may have presented)

  Window* window = isViewLoaded() ? view_->window() : nullptr;
  if (!window) window = Application::shared().keyWindow();
  modal_ = controller;
  modal_->parent_ = this;
  modal_->interfaceOrientation_ = interfaceOrientation_;
  auto shown = modal_->viewShared();
  if (window) shown->setFrame(window->bounds());
  auto change = std::make_shared<ModalChange>(this, controller, true, animated);
  change_ = change;
  modal_->viewWillAppear(animated);
  if (isViewLoaded()) viewWillDisappear(animated);
  if (change_ != change) return;  // dismissed from a callback
  if (window && !animated) window->addSubview(shown);
  if (window && animated) {
    removeAnimations(shown.get());  // it comes in from the start, whatever carried it before
    const int style = controller->modalTransitionStyle();
    if (const auto kind = transitionFor(style, true)) {
      transitionWithView(window->weak_from_this().lock(), *kind, kModalTransitionSeconds,
                         [&] { window->addSubview(shown); });
    } else if (style == kModalTransitionStyleCrossDissolve) {
      const float alpha = shown->alpha();
      shown->setAlpha(0);
      window->addSubview(shown);
      animateWithDuration(kModalTransitionSeconds, [&] { shown->setAlpha(alpha); });
    } else {  // cover vertical, and styles this platform does not know
      const Rect end = shown->frame();
      shown->setFrame(below(end, *window));
      window->addSubview(shown);
      animateWithDuration(kModalTransitionSeconds, [&] { shown->setFrame(end); });
    }
  }
  // Callers count on the appearance at once (an ad page is told it shows).
  finishModalChange(change.get());
}

void ViewController::dismissModalViewControllerAnimated(bool animated) {
  if (!modal_) {
    if (change_ && !change_->presenting) {
      // What this one dismissed is still going out: a dismissal without animation ends it now.
      if (!animated) finishModalChange();
      return;
    }
    // Sent to the presented controller: its presenter dismisses it.
    if (parent_ && parent_->modal_.get() == this) parent_->dismissModalViewControllerAnimated(animated);
    return;
  }
  if (change_) finishModalChange();  // one under way completes first
  if (!modal_) return;               // (and its callbacks may have dismissed it)
  // Anything the presented one presented goes first.
  if (modal_->modal_ || modal_->change_) modal_->dismissModalViewControllerAnimated(animated);
  if (!modal_) return;

  auto leaving = std::move(modal_);
  modal_.reset();
  auto change = std::make_shared<ModalChange>(this, leaving, false, animated);
  View* view = leaving->isViewLoaded() ? leaving->view_.get() : nullptr;
  change->from = view ? view->superview() : nullptr;
  change_ = change;
  leaving->viewWillDisappear(animated);
  if (isViewLoaded()) viewWillAppear(animated);
  if (change_ != change) return;  // ended from a callback
  Window* window = view ? view->window() : nullptr;
  if (!animated || !window) {  // without animation, or a view no longer on screen
    finishModalChange(change.get());
    return;
  }
  std::weak_ptr<ModalChange> weak = change;
  auto done = [weak](bool) {
    if (auto c = weak.lock()) c->presenter->finishModalChange(c.get());
  };
  const int style = leaving->modalTransitionStyle();
  if (const auto kind = transitionFor(style, false)) {
    // A transition pictures the window as it was: the view leaves the tree now.
    transitionWithView(window->weak_from_this().lock(), *kind, kModalTransitionSeconds,
                       [&] { change->takeOutView(); }, done);
    return;
  }
  change->restore = true;
  change->frame = view->frame();
  change->alpha = view->alpha();
  if (style == kModalTransitionStyleCrossDissolve) {
    animateWithDuration(kModalTransitionSeconds, [&] { view->setAlpha(0); }, done);
  } else {
    animateWithDuration(kModalTransitionSeconds, [&] { view->setFrame(below(view->frame(), *window)); }, done);
  }
}

bool ViewController::rotateToInterfaceOrientation(int orientation, double duration) {
  if (orientation < kInterfaceOrientationPortrait || orientation > kInterfaceOrientationLandscapeLeft) return false;
  std::vector<ViewController*> chain;
  for (ViewController* c = this; c; c = c->modal_.get()) chain.push_back(c);
  std::reverse(chain.begin(), chain.end());
  ViewController* top = chain.front();
  if (top->interfaceOrientation_ == orientation || !top->shouldAutorotateToInterfaceOrientation(orientation))
    return false;
  // Each hears the end after the turn's animation, when it is still there.
  std::vector<std::pair<std::weak_ptr<ViewController>, int>> turned;
  std::vector<std::shared_ptr<ViewController>> keep;  // a callback may let go of one
  for (ViewController* c : chain) {
    turned.emplace_back(c->weak_from_this(), c->interfaceOrientation_);
    keep.push_back(c->weak_from_this().lock());
  }
  for (ViewController* c : chain) c->willRotateToInterfaceOrientationDuration(orientation, duration);
  for (ViewController* c : chain) c->interfaceOrientation_ = orientation;
  Application::shared().setStatusBarOrientation(orientation);
  auto done = [turned] {
    for (const auto& [weak, from] : turned)
      if (auto c = weak.lock()) c->didRotateFromInterfaceOrientation(from);
  };
  if (duration > 0)
    RunLoop::main().scheduleTimer(duration, false, [done](Timer&) { done(); });
  else
    done();
  return true;
}

void ViewController::setToolbarItems(std::vector<std::shared_ptr<BarButtonItem>> items) {
  toolbarItems_ = std::move(items);
  if (navigationController_) navigationController_->itemsChanged();
}

Responder* ViewController::nextResponder() const { return view_ ? view_->superview() : nullptr; }

}  // namespace platform::ui
