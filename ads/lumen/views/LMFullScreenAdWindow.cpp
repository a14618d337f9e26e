#include "ads/lumen/views/LMFullScreenAdWindow.h"

#include "ads/lumen/views/LMAdViewHost.h"
#include "ads/lumen/views/LMAdViewInternal.h"
#include "platform/foundation/log.h"
#include "platform/ui/animation.h"
#include "platform/ui/application.h"

LMFullScreenAdWindow::LMFullScreenAdWindow() : platform::ui::Window(platform::ui::Screen::bounds()) {
  setBackgroundColor({0, 0, 0, 1});
  setAutoresizesSubviews(false);
  setHidden(true);
}

LMFullScreenAdWindow::~LMFullScreenAdWindow() {
  *m_alive = false;
  if (m_watchdog) m_watchdog->invalidate();
  platform::RunLoop::main().cancelPreviousPerformRequests(&m_flagKey);
}

bool LMFullScreenAdWindow::isDisplaying() const {
  std::lock_guard<std::mutex> lock(m_lock);
  return m_isDisplaying;
}

void LMFullScreenAdWindow::setIsDisplaying(bool displaying) {
  {
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_isDisplaying == displaying) return;
    m_isDisplaying = displaying;
  }
  if (displaying) armWatchdog();
  else if (m_watchdog) m_watchdog->invalidate();
  LMAdViewHost::shared().fullScreenAdWindowIsDisplaying(displaying);
}

bool LMFullScreenAdWindow::reserveDisplay() {
  {
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_isDisplaying) return false;
    m_isDisplaying = true;
  }
  armWatchdog();
  LMAdViewHost::shared().fullScreenAdWindowIsDisplaying(true);
  return true;
}

void LMFullScreenAdWindow::armWatchdog() {
  if (m_watchdog) m_watchdog->invalidate();
  std::weak_ptr<bool> alive = m_alive;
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
  if (key && key != this && key->windowLevel() == kLevelNormal) return key;
  const auto& windows = app.windows();
  for (auto it = windows.rbegin(); it != windows.rend(); ++it)
    if (*it != this && (*it)->windowLevel() == kLevelNormal) return *it;
  return nullptr;
}

void LMFullScreenAdWindow::displayController(LMAdViewInternal* controller) {
  if (!controller) return;
  setUserInteractionEnabled(false);
  m_isDisappearing = false;
  m_contentController = controller;
  m_prevSuperview = controller->view()->superview();
  m_prevFrame = controller->view()->frame();
  m_wasForceDismissed = false;
  if (!controller->controlsFullScreenSlot()) {
    platform::ui::View* container = controller->containerView();
    std::weak_ptr<bool> alive = m_alive;
    LMFadeView(container ? container->shared_from_this() : nullptr, 0, kAnimationSeconds, [this, alive] {
      if (!alive.expired() && m_contentController) openNow();
    });
    if (!container) openNow();
    return;
  }
  openNow();
}

void LMFullScreenAdWindow::openNow() {
  LMAdViewInternal* controller = m_contentController;
  platform::ui::Window* app = findAppWindow();
  m_appWindow = app;
  controller->fullScreenAdWindowWillOpen();
  const auto screen = platform::ui::Screen::bounds();
  setFrame(platform::ui::makeRect(0, screen.size.height, screen.size.width, screen.size.height));
  setAlpha(0);
  setHidden(false);
  insertSubviewAtIndex(controller->viewShared(), 0);
  controller->view()->setFrame(screen);
  controller->layout();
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
  if (m_wasForceDismissed || !m_contentController || m_isDisappearing) return;
  setFrame(platform::ui::Screen::bounds());
  setAlpha(1);
  if (!m_contentController->controlsFullScreenSlot() && m_contentController->shouldWipeContentOnDismiss()) {
    m_contentController->prepareAdViewBrowserMode(true);
    if (m_appWindow) m_appWindow->setHidden(true);
  }
  setUserInteractionEnabled(true);
}

void LMFullScreenAdWindow::dismissAnimated(bool animated) {
  if (!m_contentController || m_isDisappearing) return;
  m_isDisappearing = true;
  auto& windows = platform::ui::Application::shared().windows();
  if (std::find(windows.begin(), windows.end(), m_appWindow) == windows.end()) m_appWindow = nullptr;
  if (!animated) m_wasForceDismissed = true;
  setUserInteractionEnabled(false);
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
        below.origin.y += below.size.height;
        setFrame(below);
      },
      [this, alive](bool) {
        if (!alive.expired()) didDisappearAnimated(true);
      });
}

void LMFullScreenAdWindow::didDisappearAnimated(bool animated) {
  LMAdViewInternal* controller = m_contentController;
  if (!controller) return;
  const bool fullScreen = controller->controlsFullScreenSlot();
  const bool wiped = controller->shouldWipeContentOnDismiss();
  if (!fullScreen && !wiped) controller->adViewDidCollapse();
  auto view = controller->viewShared();
  if (!fullScreen && m_prevSuperview) {
    m_prevSuperview->insertSubviewAtIndex(view, 0);
    view->setFrame(m_prevFrame);
  } else {
    view->removeFromSuperview();
  }
  setHidden(true);
  if (m_appWindow) m_appWindow->makeKeyAndVisible();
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
  setUserInteractionEnabled(true);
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
  if (!controller || m_contentController != controller) return;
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
    setUserInteractionEnabled(true);
  }
  platform::RunLoop::main().cancelPreviousPerformRequests(&m_flagKey);
  setIsDisplaying(false);
}

void LMFullScreenAdWindow::applicationWillEnterForeground() {
  if (isDisplaying() && !m_isDisappearing && m_contentController) {
    if (m_appWindow) m_appWindow->setHidden(true);
    makeKeyAndVisible();
  } else if (m_appWindow) {
    m_appWindow->setHidden(false);
    m_appWindow->makeKeyAndVisible();
  }
}
