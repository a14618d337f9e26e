/*
 * Base behaviour of every SDK full-screen controller. Presenting stores a shared_ptr to itself in
 * self_ until relinquishScreen. When presented from a non-SDK controller it is the first of a
 * stack and does the application-facing work: telling the delegate, hiding the status bar and
 * disabling the idle timer. relinquishScreen undoes these from saved values. Touches stay disabled
 * until the controller appears, with a timed fallback, and coming back to the foreground closes it
 * unless a subclass says otherwise.
 */
#include "ads/kite/views/KiteViewController.h"

#include "ads/kite/core/KiteMacros.h"
#include "ads/kite/core/kite_full_screen.h"
#include "ads/kite/core/kite_orientation.h"
#include "ads/kite/net/KiteStatistics.h"
#include "platform/foundation/device.h"
#include "platform/foundation/notification_center.h"
#include "platform/runloop/run_loop.h"
#include "platform/ui/application.h"
#include "platform/ui/view.h"

KiteViewController::KiteViewController() {
  // The observer is added only on 4.0.0 or later; otherwise the id stays 0 and the destructor
  // removes nothing.
  if (platform::Device::shared().systemVersionAtLeast("4.0.0"))
    foregroundObserver_ = platform::ui::Application::shared().addLifecycleObserver([this](platform::ui::LifecycleEvent e) {
      if (e == platform::ui::LifecycleEvent::willEnterForeground) appDidEnterForeground();
    });
}

KiteViewController::~KiteViewController() {
  if (foregroundObserver_) platform::ui::Application::shared().removeLifecycleObserver(foregroundObserver_);
  platform::RunLoop::main().cancelPreviousPerformRequests(this);
  // Only the first controller of a stack reports the dismissal, so nested controllers add no extra
  // callbacks.
  if (presentedFirst_) delegateManager()->didDismissScreen();
}

int KiteViewController::orientationFromString(const std::string& text) { return kite::orientationFromString(text); }

std::shared_ptr<KiteDelegateManagerBase> KiteViewController::delegateManager() const {
  if (delegateManager_) return delegateManager_;
  // One shared manager without a delegate serves every controller that has none, so callers never
  // check for null.
  static const auto empty = std::make_shared<KiteDelegateManagerBase>();
  return empty;
}

void KiteViewController::loadView() {
  auto v = std::make_shared<platform::ui::View>(platform::ui::Screen::bounds());
  v->setAutoresizingMask(platform::ui::kAutoresizingFlexibleWidth | platform::ui::kAutoresizingFlexibleHeight);
  v->setBackgroundColor(platform::ui::Color{0, 0, 0, 1});
  v->setClipsToBounds(true);
  setView(v);
}

bool KiteViewController::isFirstKiteViewController() const {
  // True when the parent is not an SDK controller, including when there is no parent at all.
  return !dynamic_cast<KiteViewController*>(parent());
}

void KiteViewController::presentFromViewController(platform::ui::ViewController* from) {
  if (!from) {
    KiteMacros::pubLog("No UIViewController supplied to the ad.  Cannot continue.");
    return;
  }
  if (self_) return;  // shown already
  view()->setUserInteractionEnabled(false);
  // While self_ is set the controller keeps itself alive, and a second presentFromViewController
  // returns early.
  self_ = shared_from_this();
  platform::NotificationCenter::defaultCenter().post(kAdModalViewControllerWillPresentFullScreen, this);
  // A nested controller leaves the delegate, status bar and idle timer to the first one in the
  // stack.
  if (dynamic_cast<KiteViewController*>(from)) {
    interactingWithParent_ = false;
    from->presentModalViewController(self_, true);
    return;
  }
  presentedFirst_ = true;
  interactingWithParent_ = true;
  delegateManager()->willPresentScreen();
  hideStatusBar();
  auto& app = platform::ui::Application::shared();
  // The publisher's idle-timer setting is saved before being overridden, and relinquishScreen
  // restores it.
  publisherIdleTimerDisabled_ = app.isIdleTimerDisabled();
  app.setIdleTimerDisabled(true);
  presentSelfFrom(from);
}

void KiteViewController::presentSelfFrom(platform::ui::ViewController* from) {
  from->presentModalViewController(self_, true);
  // If the system never calls viewDidAppear, this timer does. The guard there makes the second
  // call only set the appeared flag again.
  platform::RunLoop::main().performAfterDelay(this, kAppearFallbackSeconds, [this] { viewDidAppear(false); });
}

void KiteViewController::viewDidAppear(bool animated) {
  if (isViewLoaded() && !view()->isUserInteractionEnabled()) {
    platform::ui::ViewController::viewDidAppear(animated);
    view()->setUserInteractionEnabled(true);
    if (presentedFirst_ && interactingWithParent_) interactingWithParent_ = false;
  }
  viewDidAppear_ = true;
}

void KiteViewController::viewDidDisappear(bool animated) {
  platform::ui::ViewController::viewDidDisappear(animated);
  KiteStatistics::sharedStatistics().endTimingNamed("plpd");
  KiteStatistics::sharedStatistics().endTimingNamed("pcl");
  if (presentedFirst_ && interactingWithParent_) {
    interactingWithParent_ = false;
    if (appClosing_) delegateManager()->willLeaveApplication();
  }
  viewDidAppear_ = false;
}

void KiteViewController::relinquishScreen() {
  // Only a controller on screen can give it back (a second close is a no-op).
  if (!self_) return;
  platform::RunLoop::main().cancelPreviousPerformRequests(this);
  view()->setUserInteractionEnabled(false);
  // Moving self_ out and releasing it only at the end of the turn keeps the controller alive while
  // the dismissal and notification below still run.
  auto keep = std::move(self_);
  platform::RunLoop::main().postAtEndOfTurn([keep] {});
  if (presentedFirst_) {
    interactingWithParent_ = true;
    delegateManager()->willDismissScreen();
    restoreStatusBar();
    platform::ui::Application::shared().setIdleTimerDisabled(publisherIdleTimerDisabled_);
  } else {
    interactingWithParent_ = false;
  }
  if (auto* p = parent()) p->dismissModalViewControllerAnimated(true);
  platform::NotificationCenter::defaultCenter().post(kAdModalViewControllerDidDismissFullScreen, this);
}

void KiteViewController::hideStatusBar() {
  auto& app = platform::ui::Application::shared();
  statusBarWasHidden_ = app.isStatusBarHidden();
  if (!statusBarWasHidden_) app.setStatusBarHidden(true);
}

void KiteViewController::restoreStatusBar() {
  // The status bar is shown again only if it was visible before hideStatusBar ran.
  if (!statusBarWasHidden_) platform::ui::Application::shared().setStatusBarHidden(false);
}

void KiteViewController::ensureStatusBarHidden() {
  // Re-hides the status bar but keeps the first saved state. Otherwise hideStatusBar would record
  // "hidden", and restoreStatusBar would leave a bar the publisher showed hidden.
  const bool was = statusBarWasHidden_;
  hideStatusBar();
  statusBarWasHidden_ = was;
}

void KiteViewController::appDidEnterForeground() {
  if (!self_) return;
  if (shouldDismissOnAppClose()) {
    // A zero delay defers the dismissal to a later turn; as a request on this, relinquishScreen or
    // the destructor cancels it.
    platform::RunLoop::main().performAfterDelay(this, 0, [this] { relinquishScreen(); });
  } else {
    ensureStatusBarHidden();
  }
}

unsigned KiteViewController::supportedInterfaceOrientations() const {
  unsigned mask = 0;
  // Bit 1<<o is set for each orientation o from 1 to 4 that shouldAutorotateToInterfaceOrientation
  // accepts.
  for (int o = 1; o <= 4; ++o)
    if (shouldAutorotateToInterfaceOrientation(o)) mask |= 1u << o;
  return mask;
}

bool KiteViewController::shouldAutorotateToInterfaceOrientation(int orientation) const {
  // Code 2 allows only portrait and 3 both landscapes; 1 and any other code allow every
  // orientation.
  switch (supportedOrientations_) {
    case 2:
      return orientation == platform::ui::kInterfaceOrientationPortrait;
    case 3:
      return orientation == platform::ui::kInterfaceOrientationLandscapeRight ||
             orientation == platform::ui::kInterfaceOrientationLandscapeLeft;
    default:
      return true;
  }
}
