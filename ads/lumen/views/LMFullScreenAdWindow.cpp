/*
 * A single window shows one ad controller's view over the application at a time. The display flag
 * and the controller it is reserved for are guarded by m_lock; everything else is main-thread
 * state. displayController reserves the window and records the view's placement. It then opens at
 * once, or after a banner's container fades out, and openNow slides the window up from below while
 * fading it in. dismissAnimated reverses this, and didDisappearAnimated puts the view back and
 * lowers the flag after 0.4 seconds. A repeating watchdog lowers a flag that no content took.
 * While content shows, it follows device orientation and hides the status bar, restoring both on
 * close.
 */
#include "ads/lumen/views/LMFullScreenAdWindow.h"

#include <optional>

#include "ads/lumen/core/LMUtil.h"
#include "ads/lumen/views/LMAdViewHost.h"
#include "ads/lumen/views/LMAdViewInternal.h"
#include "ads/lumen/views/LMFullScreenAdController.h"
#include "platform/foundation/device.h"
#include "platform/foundation/instances.h"
#include "platform/foundation/log.h"
#include "platform/foundation/notification_center.h"
#include "platform/ui/animation.h"
#include "platform/ui/application.h"

namespace {

// Whether the application has the status bar window under the controller's name: not asked yet, no, yes.
std::optional<bool>& sbwSupport() {
  static std::optional<bool> support;
  return support;
}

// An instance reset clears the cached answer, so the next lookup asks the application again.
[[maybe_unused]] const bool kSbwResets = platform::registerInstanceReset([] { sbwSupport().reset(); });

// The status bar here takes no room: the application frame is the screen.
platform::ui::Rect applicationFrame() { return platform::ui::Screen::bounds(); }

// For these orientations, changes are ignored and layout borrows the application window's turn.
bool isFlatOrUnknown(int orientation) { return orientation == 0 || orientation == 5 || orientation == 6; }

}  // namespace

LMFullScreenAdWindow::LMFullScreenAdWindow() : platform::ui::Window(platform::ui::Screen::bounds()) {
  // Opaque black, and hidden until openNow shows it.
  setBackgroundColor({0, 0, 0, 1});
  setAutoresizesSubviews(false);
  setHidden(true);
}

LMFullScreenAdWindow::~LMFullScreenAdWindow() {
  *m_alive = false;
  stopListeningToDeviceOrientationNotifications();
  if (m_watchdog) m_watchdog->invalidate();
  // Cancels a pending delayed release of the display flag.
  platform::RunLoop::main().cancelPreviousPerformRequests(&m_flagKey);
}

bool LMFullScreenAdWindow::isDisplaying() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_isDisplaying;
}

void LMFullScreenAdWindow::setIsDisplaying(bool displaying) {
  {
    std::lock_guard<std::mutex> lock(m_lock);
    // An unchanged flag does nothing, so the watchdog is not re-armed; any change clears the
    // reservation.
    if (m_isDisplaying == displaying) return;
    m_isDisplaying = displaying;
    m_reservedFor = nullptr;
  }
  // Raising the flag arms the watchdog and lowering it stops it; the host hears of both.
  if (displaying) armWatchdog();
  else if (m_watchdog) m_watchdog->invalidate();
  LMAdViewHost::shared().fullScreenAdWindowIsDisplaying(displaying);
}

bool LMFullScreenAdWindow::reserveDisplay(const LMAdViewInternal* owner) {
  {
    std::lock_guard<std::mutex> lock(m_lock);
    // Any raised flag refuses, even one reserved for this same owner; displayController ignores
    // that false.
    if (m_isDisplaying) return false;
    m_isDisplaying = true;
    m_reservedFor = owner;
  }
  armWatchdog();
  LMAdViewHost::shared().fullScreenAdWindowIsDisplaying(true);
  return true;
}

bool LMFullScreenAdWindow::isReservedFor(const LMAdViewInternal* owner) const {
  std::lock_guard<std::mutex> lock(m_lock);
  // A null owner never matches, even if nothing is reserved.
  return m_isDisplaying && owner && m_reservedFor == owner;
}

bool LMFullScreenAdWindow::mayDisplay(const LMAdViewInternal* controller) const {
  // Content already on show refuses everyone.
  if (!controller || m_contentController) return false;
  std::lock_guard<std::mutex> lock(m_lock);
  // With the flag down anyone may display; with it up for controller A, only A may.
  return !m_isDisplaying || m_reservedFor == controller;
}

void LMFullScreenAdWindow::armWatchdog() {
  if (m_watchdog) m_watchdog->invalidate();
  std::weak_ptr<bool> alive = m_alive;
  // Repeats every kWatchdogSeconds. Ticks while content shows or leaves keep the timer, and the
  // first tick with neither stops it and lowers the flag.
  m_watchdog = platform::RunLoop::main().scheduleTimer(kWatchdogSeconds, true, [this, alive](platform::Timer& t) {
    if (alive.expired()) return;
    // Something is on show (or leaving): it clears the flag itself.
    if (m_contentController || m_isDisappearing) return;
    t.invalidate();
    platform::logDiag("lumen", "LMAdEngine: Clearing a full-screen display that never showed.");
    setIsDisplaying(false);
  });
}

platform::ui::Window* LMFullScreenAdWindow::findAppWindow() const {
  auto& app = platform::ui::Application::shared();
  platform::ui::Window* key = app.keyWindow();
  // The key window is taken when it is a normal-level window other than this one; otherwise the
  // last such window in the list is used.
  if (key && key != this && key->windowLevel() == kLevelNormal) return key;
  const auto& windows = app.windows();
  for (auto it = windows.rbegin(); it != windows.rend(); ++it)
    if (*it != this && (*it)->windowLevel() == kLevelNormal) return *it;
  return nullptr;
}

bool LMFullScreenAdWindow::displayController(LMAdViewInternal* controller) {
  // One ad at a time: another's content or hold keeps the window.
  if (!mayDisplay(controller)) return false;
  reserveDisplay(controller);
  // Touches stay off until the slide-in ends in expandAnimationDidStop.
  setUserInteractionEnabled(false);
  m_isDisappearing = false;
  m_isOpen = false;
  m_contentController = controller;
  // The view's superview, frame and transform are kept so didDisappearAnimated can put it back.
  m_prevSuperview = controller->view()->superview();
  m_prevFrame = controller->view()->frame();
  m_prevTransform = controller->view()->transform();
  m_wasForceDismissed = false;
  beginListeningToDeviceOrientationNotifications();
  if (!controller->controlsFullScreenSlot()) {
    platform::ui::View* container = controller->containerView();
    std::weak_ptr<bool> alive = m_alive;
    // The banner's container fades out first, and the window opens only at the fade's end.
    LMFadeView(container ? container->shared_from_this() : nullptr, 0, kAnimationSeconds, [this, alive, controller] {
      // Closed (or taken by another) during the fade: nothing opens.
      if (!alive.expired() && m_contentController == controller && !m_isDisappearing) openNow();
    });
    // With no container the window opens at once.
    if (!container) openNow();
    return true;
  }
  openNow();
  return true;
}

void LMFullScreenAdWindow::openNow() {
  LMAdViewInternal* controller = m_contentController;
  m_isOpen = true;
  platform::ui::Window* app = findAppWindow();
  m_appWindow = app;
  controller->fullScreenAdWindowWillOpen();
  hideStatusBarAnimated(true);
  const auto screen = platform::ui::Screen::bounds();
  // Starts one screen height below the screen, transparent; the animation brings it to the
  // screen's bounds at full opacity.
  setFrame(platform::ui::makeRect(0, screen.size.height, screen.size.width, screen.size.height));
  setAlpha(0);
  setHidden(false);
  insertSubviewAtIndex(controller->viewShared(), 0);
  layoutInterfaceWithAnimation(false);
  // Banners that are not wiped expand here; wiped ones enter browser mode when the slide ends.
  if (!controller->controlsFullScreenSlot() && !controller->shouldWipeContentOnDismiss()) controller->adViewWillExpand();
  makeKeyAndVisible();
  // Slides in from below the screen while it fades in.
  std::weak_ptr<bool> alive = m_alive;
  platform::ui::animateWithDuration(
      kAnimationSeconds,
      [this, screen] {
        setAlpha(1);
        setFrame(screen);
      },
      [this, alive](bool) {
        if (!alive.expired()) expandAnimationDidStop();
      });
}

void LMFullScreenAdWindow::expandAnimationDidStop() {
  // A close or forced dismissal during the slide leaves the frame and touches as they are.
  if (m_wasForceDismissed || !m_contentController || m_isDisappearing) return;
  setFrame(platform::ui::Screen::bounds());
  setAlpha(1);
  if (!m_contentController->controlsFullScreenSlot() && m_contentController->shouldWipeContentOnDismiss()) {
    m_contentController->prepareAdViewBrowserMode(true);
    // The application's window is hidden while the browser covers it.
    if (m_appWindow) m_appWindow->setHidden(true);
  }
  setUserInteractionEnabled(true);
}

void LMFullScreenAdWindow::dismissAnimated(bool animated) {
  if (!m_contentController || m_isDisappearing) return;
  // A close during the container's fade, before openNow, only cancels the opening.
  if (!m_isOpen) return cancelOpening(animated);
  m_isDisappearing = true;
  auto& windows = platform::ui::Application::shared().windows();
  // The application's window is kept only while it is still among the application's windows.
  if (std::find(windows.begin(), windows.end(), m_appWindow) == windows.end()) m_appWindow = nullptr;
  // The flag stops a still-running slide-in's end from setting the window up again.
  if (!animated) m_wasForceDismissed = true;
  setUserInteractionEnabled(false);
  stopListeningToDeviceOrientationNotifications();
  restoreStatusBarAnimated(animated);
  m_contentController->fullScreenAdWindowWillClose();
  // The application's window is uncovered as this one fades out moving down by
  // its height. It is not faded in itself: the game's GL frame is drawn below
  // every window here and would show through a partly transparent one.
  if (m_appWindow) {
    m_appWindow->setHidden(false);
    m_appWindow->setAlpha(1);
  }
  if (!animated) {
    didDisappearAnimated(false);
    return;
  }
  std::weak_ptr<bool> alive = m_alive;
  platform::ui::animateWithDuration(
      kAnimationSeconds,
      [this] {
        setAlpha(0);
        auto below = frame();
        // Moves down by its own height: a 480-tall window at y 0 ends at y 480, just off screen.
        below.origin.y += below.size.height;
        setFrame(below);
      },
      [this, alive](bool) {
        if (!alive.expired()) didDisappearAnimated(true);
      });
}

void LMFullScreenAdWindow::cancelOpening(bool animated) {
  // Nothing opened, so nothing closes and nobody hears of it: the banner,
  // still in its place, fades back in.
  LMAdViewInternal* controller = m_contentController;
  m_contentController = nullptr;
  m_prevSuperview = nullptr;
  stopListeningToDeviceOrientationNotifications();
  setUserInteractionEnabled(true);
  if (platform::ui::View* container = controller->containerView())
    LMFadeView(container->shared_from_this(), 1, animated ? kAnimationSeconds : 0);
  // A pending delayed release is cancelled, and the flag, reservation and watchdog are cleared at
  // once.
  platform::RunLoop::main().cancelPreviousPerformRequests(&m_flagKey);
  setIsDisplaying(false);
}

void LMFullScreenAdWindow::didDisappearAnimated(bool animated) {
  LMAdViewInternal* controller = m_contentController;
  if (!controller) return;
  const bool fullScreen = controller->controlsFullScreenSlot();
  const bool wiped = controller->shouldWipeContentOnDismiss();
  if (!fullScreen && !wiped) controller->adViewDidCollapse();
  auto view = controller->viewShared();
  // A banner with a recorded superview gets its transform back before its frame, at index 0;
  // otherwise the view is only removed.
  if (!fullScreen && m_prevSuperview) {
    view->setTransform(m_prevTransform);
    m_prevSuperview->insertSubviewAtIndex(view, 0);
    view->setFrame(m_prevFrame);
  } else {
    view->removeFromSuperview();
  }
  setHidden(true);
  if (m_appWindow) m_appWindow->makeKeyAndVisible();
  // The container is set transparent and faded back in, animated only when the close was.
  if (!fullScreen && !wiped) {
    if (platform::ui::View* container = controller->containerView()) {
      container->setAlpha(0);
      LMFadeView(container->shared_from_this(), 1, animated ? kAnimationSeconds : 0);
    }
  }
  m_contentController = nullptr;
  m_prevSuperview = nullptr;
  m_appWindow = nullptr;
  m_isDisappearing = false;
  m_isOpen = false;
  setUserInteractionEnabled(true);
  {
    // Held a little longer, for no ad: the one that closed may not come back at once.
    std::lock_guard<std::mutex> lock(m_lock);
    // Only the reservation goes now; after an animated close the raised flag refuses every
    // controller for 0.4 seconds.
    m_reservedFor = nullptr;
  }
  if (animated) {
    std::weak_ptr<bool> alive = m_alive;
    platform::RunLoop::main().performAfterDelay(&m_flagKey, 0.4, [this, alive] {
      if (!alive.expired()) setIsDisplaying(false);
    });
  } else {
    setIsDisplaying(false);
  }
}

void LMFullScreenAdWindow::contentControllerGoes(LMAdViewInternal* controller, bool notify) {
  // Only the controller currently shown is let go; any other call returns here.
  if (!controller || m_contentController != controller) return;
  // With notify and no close under way, the close runs unanimated. When it completes there, the
  // block below is skipped because the content is already cleared.
  if (notify && !m_isDisappearing) dismissAnimated(false);
  if (m_contentController == controller) {
    // Closing already, or the controller is past telling: the window lets it
    // go without a word to it (the animations' ends find no content).
    if (auto view = controller->viewShared()) view->removeFromSuperview();
    setHidden(true);
    if (m_appWindow) {
      m_appWindow->setHidden(false);
      m_appWindow->setAlpha(1);
      m_appWindow->makeKeyAndVisible();
    }
    m_contentController = nullptr;
    m_prevSuperview = nullptr;
    m_appWindow = nullptr;
    m_isDisappearing = false;
    m_isOpen = false;
    setUserInteractionEnabled(true);
  }
  // Whatever path ran, the display ends now and no delayed release remains.
  platform::RunLoop::main().cancelPreviousPerformRequests(&m_flagKey);
  setIsDisplaying(false);
}

void LMFullScreenAdWindow::applicationWillEnterForeground() {
  // Back in the foreground, a display in progress covers the application again; otherwise the
  // application's window and status bar are shown.
  if (isDisplaying() && !m_isDisappearing && m_contentController) {
    if (m_appWindow) m_appWindow->setHidden(true);
    makeKeyAndVisible();
    hideStatusBarAnimated(false);
  } else {
    if (m_appWindow) {
      m_appWindow->setHidden(false);
      m_appWindow->makeKeyAndVisible();
    }
    restoreStatusBarAnimated(false);
  }
}

// Orientation.

void LMFullScreenAdWindow::beginListeningToDeviceOrientationNotifications() {
  // Begins only once, so repeated calls add no second observer.
  if (m_orientationObserver) return;
  auto& device = platform::Device::shared();
  // Turned on only when they were off, and then turned off again by this window.
  m_prevGeneratingDeviceOrientationNotifications = device.isGeneratingDeviceOrientationNotifications();
  if (!m_prevGeneratingDeviceOrientationNotifications) device.beginGeneratingDeviceOrientationNotifications();
  std::weak_ptr<bool> alive = m_alive;
  platform::NotificationCenter::defaultCenter().addObserver(
      platform::kDeviceOrientationDidChangeNotification, nullptr,
      [this, alive](const platform::Notification&) {
        if (!alive.expired()) deviceOrientationDidChange();
      },
      this);
  m_orientationObserver = true;
}

void LMFullScreenAdWindow::stopListeningToDeviceOrientationNotifications() {
  if (!m_orientationObserver) return;
  platform::NotificationCenter::defaultCenter().removeObserver(this, platform::kDeviceOrientationDidChangeNotification);
  if (!m_prevGeneratingDeviceOrientationNotifications)
    platform::Device::shared().endGeneratingDeviceOrientationNotifications();
  m_orientationObserver = false;
}

void LMFullScreenAdWindow::deviceOrientationDidChange() {
  if (isFlatOrUnknown(platform::Device::shared().orientation())) return;
  // An ad steered by tilting is not turned by it.
  if (LMAdViewHost::shared().accelerometerIsHeldBy(m_contentController)) return;
  // While a sheet exists the view is not laid out again; a visible sheet is rebuilt unanimated
  // instead.
  if (auto* full = dynamic_cast<LMFullScreenAdController*>(m_contentController); full && full->actionSheet()) {
    // The sheet is laid out anew for the new way up.
    if (full->actionSheet()->isVisible()) full->displayActionSheetWithDismissAnimation(false);
    return;
  }
  layoutInterfaceWithAnimation(true);
}

void LMFullScreenAdWindow::layoutInterfaceWithAnimation(bool animated) {
  LMAdViewInternal* controller = m_contentController;
  if (!controller) return;
  const int orientation = platform::Device::shared().orientation();
  platform::ui::AffineTransform turn = LMUtil::transformForOrientation(orientation);
  // For flat or unknown orientations, the application window's first subview's transform is copied
  // when there is one.
  if (isFlatOrUnknown(orientation) && m_appWindow && !m_appWindow->subviews().empty())
    turn = m_appWindow->subviews().front()->transform();
  platform::ui::View* view = controller->view();
  auto place = [view, turn] {
    const auto screen = platform::ui::Screen::bounds();
    view->setTransform(turn);
    // The view fills the screen: turned a quarter, its own width runs along the screen's height.
    const bool quarter = turn.a == 0 && turn.d == 0;
    view->setBounds(platform::ui::makeRect(0, 0, quarter ? screen.size.height : screen.size.width,
                                           quarter ? screen.size.width : screen.size.height));
    view->setCenter({screen.origin.x + screen.size.width / 2, screen.origin.y + screen.size.height / 2});
  };
  if (animated) platform::ui::animateWithDuration(kRotationSeconds, place);
  else place();
  // The controller lays out right away, even while the placement is still animating.
  controller->layout();
}

// The status bar.

bool LMFullScreenAdWindow::determineSBWSupport() {
  // Worked out once until an instance reset. The answer is false with no host, no name, an empty
  // name, or nothing under that name.
  if (!sbwSupport()) {
    const LMAdViewHost* host = LMAdViewHost::existing();
    const auto name = host ? host->sbwPropName() : std::nullopt;
    sbwSupport() = name && !name->empty() &&
                   platform::ui::Application::shared().objectForInstanceVariableNamed(*name) != nullptr;
  }
  return *sbwSupport();
}

void LMFullScreenAdWindow::resetSBWSupportForTesting() { sbwSupport().reset(); }

platform::ui::View* LMFullScreenAdWindow::statusBarWindow() {
  if (!determineSBWSupport()) return nullptr;
  const LMAdViewHost* host = LMAdViewHost::existing();
  const auto name = host ? host->sbwPropName() : std::nullopt;
  return name ? platform::ui::Application::shared().objectForInstanceVariableNamed(*name) : nullptr;
}

void LMFullScreenAdWindow::hideStatusBarAnimated(bool animated) {
  auto& app = platform::ui::Application::shared();
  // If the bar was already hidden, nothing changes here and restore later does nothing.
  m_prevStatusBarHidden = app.isStatusBarHidden();
  if (m_prevStatusBarHidden) return;
  if (platform::ui::View* bar = statusBarWindow()) {
    // With the status bar window, only its opacity changes; the application's hidden state is left
    // alone.
    platform::ui::animateWithDuration(animated ? kStatusBarFadeSeconds : 0, [bar] { bar->setAlpha(0); });
    return;
  }
  // The application's view that fills the application frame gets it back when the bar returns.
  m_hostAppFrameViewToRestore.reset();
  if (platform::ui::Window* key = app.keyWindow(); key && !key->subviews().empty()) {
    // Walks down the chain of first subviews from the key window and keeps the first view whose
    // frame equals the application frame in its superview's coordinates.
    for (platform::ui::View* v = key->subviews().front().get(); v;
         v = v->subviews().empty() ? nullptr : v->subviews().front().get()) {
      if (v->frame() == key->convertRectToView(applicationFrame(), v->superview())) {
        m_hostAppFrameViewToRestore = v->shared_from_this();
        break;
      }
    }
  }
  app.setStatusBarHidden(true);
}

void LMFullScreenAdWindow::restoreStatusBarAnimated(bool animated) {
  // Restores only what hideStatusBarAnimated hid.
  if (m_prevStatusBarHidden) return;
  if (platform::ui::View* bar = statusBarWindow()) {
    platform::ui::animateWithDuration(animated ? kStatusBarFadeSeconds : 0, [bar] { bar->setAlpha(1); });
  } else {
    platform::ui::Application::shared().setStatusBarHidden(false);
    // The kept view gets the application frame back only if it still exists and is in a window.
    if (auto v = m_hostAppFrameViewToRestore.lock(); v && v->window())
      v->setFrame(v->window()->convertRectToView(applicationFrame(), v->superview()));
  }
  // A second restore does nothing.
  m_prevStatusBarHidden = true;
}
