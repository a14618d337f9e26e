/*
 * Shows full-screen slots' ads through the shared full-screen window. Delegates are kept per slot
 * name, and the slot's delegate becomes current on display. When the page reports content will
 * load, the window is asked to show this controller, and a touch-blocking "Loading" box stays up
 * until the content has loaded. The page builds its sheet in order: prepare clears the buttons and
 * schedules Menu, add appends, and display shows them with "Skip" last. Timer and button callbacks
 * check a weak pointer to m_alive. Dismissal removes the sheet and Menu, frees the slot and queues
 * a fetch for it.
 */
#include "ads/lumen/views/LMFullScreenAdController.h"

#include "ads/lumen/views/LMAdViewHost.h"
#include "ads/lumen/views/LMFullScreenAdWindow.h"
#include "platform/foundation/log.h"
#include "platform/ui/controls/activity_indicator_view.h"

LMFullScreenAdController::LMFullScreenAdController() : LMAdViewInternal(nullptr, nullptr, 0) {}

// The sheet's delegate is cleared before its dismissal, so no dismiss callback reaches a
// controller being destroyed.
LMFullScreenAdController::~LMFullScreenAdController() {
  if (m_menuTimer) m_menuTimer->invalidate();
  if (m_actionSheet) {
    m_actionSheet->setDelegate(nullptr);
    m_actionSheet->dismissWithClickedButtonIndexAnimated(-1, false);
  }
}

void LMFullScreenAdController::setDelegateForSlotNamed(std::shared_ptr<LumenDelegate> delegate,
                                                       const std::string& name) {
  if (!delegate) {
    // A null delegate only removes the entry; it never replaces it with null.
    m_delegateDict.erase(name);
    return;
  }
  m_delegateDict[name] = std::move(delegate);
  LMAdSlot* s = LMAdViewHost::shared().slotForName(name);
  // A delegate that comes after its slot's ad still hears that it is ready.
  if (s && s->hasNextAdDownloaded()) adDownloadedForSlotNamed(name);
}

bool LMFullScreenAdController::displayAdForSlot(LMAdSlot* s) {
  setSlot(s);
  // With a null slot or no delegate for its name, the current delegate is null and display() still
  // runs.
  auto it = s ? m_delegateDict.find(s->slotDescription().name()) : m_delegateDict.end();
  // Holding the shared pointer keeps the raw pointer given to setCurrentDelegate valid even if the
  // slot's entry is replaced later.
  m_currentDelegate = it == m_delegateDict.end() ? nullptr : it->second;
  setCurrentDelegate(m_currentDelegate.get());
  return display();
}

bool LMFullScreenAdController::notifyDelegateAdReadyForSlotNamed(const std::string& name) {
  auto it = m_delegateDict.find(name);
  if (it == m_delegateDict.end() || !it->second) return false;
  it->second->lumenAdReadyForSlotNamed(name);
  return true;
}

void LMFullScreenAdController::setRefreshInterval(double) {
  // Full-screen ads take no refresh interval; the value is logged and dropped.
  platform::logDiag("lumen", "LMAdEngine ignoring attempt to set refresh interval on a full-screen LMAdView.");
}

void LMFullScreenAdController::adContentWillLoad() {
  auto& window = LMAdViewHost::shared().fullScreenAdWindow();
  // Once for each display asked for: a page repeating the report (or making
  // it unasked) neither opens the window again nor counts the ad twice.
  if (!isDisplaying() || window.contentController() == this) return;
  setExecMode(1);
  // This fails while another controller's content or hold keeps the window; displayEnded then
  // frees the slot so it may display again.
  if (!window.displayController(this)) {
    m_bridge->pageLog("LMAdEngine: Ignoring a full-screen display: another ad holds the full-screen window.");
    displayEnded();
    return;
  }
  // The ad is counted only once the window is this controller's, and the box disables the view's
  // touches until adContentDidLoad.
  adDisplayed();
  showAdLoadingIndicator();
}

void LMFullScreenAdController::adDisplayFailedForSlotNamed(const std::string& name) {
  // The base handling runs first, even when nothing is displaying.
  LMAdViewInternal::adDisplayFailedForSlotNamed(name);
  if (!isDisplaying()) return;
  auto& window = LMAdViewHost::shared().fullScreenAdWindow();
  // On show, the ad closes; before, its hold on the window goes. Either way
  // the slot may display again.
  if (window.contentController() == this) return dismiss();
  // Before the show, the window's hold is dropped only when it is this controller's;
  // setIsDisplaying(false) also stops the window's watchdog.
  if (window.isReservedFor(this)) window.setIsDisplaying(false);
  displayEnded();
}

void LMFullScreenAdController::displayEnded() {
  if (LMAdSlot* s = slot()) s->setIsDisplayed(false);
}

void LMFullScreenAdController::adContentDidLoad() { hideAdLoadingIndicator(); }

void LMFullScreenAdController::prepareActionSheet() {
  // Buttons from an earlier sheet go here; without prepare, added buttons pile onto the old ones.
  m_actionSheetButtons.clear();
  scheduleMenuButtonAppearance();
}

void LMFullScreenAdController::addButtonToActionSheetCallback(const std::string& title, const std::string& callback) {
  m_actionSheetButtons.push_back({title, callback});
}

void LMFullScreenAdController::displayActionSheetWithDismissAnimation(bool animated) {
  // Only over the ad on show: a page (or a pending Menu) never puts its sheet over the game.
  auto& window = LMAdViewHost::shared().fullScreenAdWindow();
  if (m_isBrowserMode || window.contentController() != this || window.isDisappearing()) return;
  hideMenuButton();
  if (m_actionSheet) {
    // The old sheet is moved out first, so its dismissal (index -1) is ignored by
    // alertViewDidDismissWithButtonIndex.
    auto old = std::move(m_actionSheet);
    old->dismissWithClickedButtonIndexAnimated(-1, animated);
    old->setDelegate(nullptr);
  }
  m_actionSheet = platform::ui::AlertView::initWithTitleMessageDelegateCancelButtonTitleOtherButtonTitles(
      std::nullopt, std::nullopt, this, std::nullopt);
  for (const auto& b : m_actionSheetButtons) m_actionSheet->addButtonWithTitle(b.title);
  // Skip's index is the number of page buttons: with two page buttons, 0 and 1 run callbacks and 2
  // is Skip.
  m_actionSheet->addButtonWithTitle("Skip");
  m_actionSheet->show();
}

void LMFullScreenAdController::alertViewDidDismissWithButtonIndex(platform::ui::AlertView* sheet, long index) {
  // Negative indices come from dismissals made in code; a sheet that is no longer current is
  // ignored too.
  if (index < 0 || sheet != m_actionSheet.get()) return;
  // The sheet is no longer current from here on, but keep holds it until the method returns.
  auto keep = std::move(m_actionSheet);  // released when done
  if (static_cast<size_t>(index) < m_actionSheetButtons.size()) {
    m_bridge->execute(m_actionSheetButtons[static_cast<size_t>(index)].callback);
    return;
  }
  // Skip: only an explicit "false" from the page keeps the ad.
  const std::string answer = m_webView->stringByEvaluatingJavaScriptFromString("handleSkip();");
  if (answer != "false") dismiss();
}

void LMFullScreenAdController::dismissAnimated(bool animated) {
  // Torn down without animation and without a delegate, so the sheet's dismissal calls nothing
  // here.
  if (m_actionSheet) {
    auto old = std::move(m_actionSheet);
    old->setDelegate(nullptr);
    old->dismissWithClickedButtonIndexAnimated(-1, false);
  }
  hideMenuButton();
  LMAdViewInternal::dismissAnimated(animated);
  hideAdLoadingIndicator();
  // The slot is freed and a fetch is queued for its name, so a next ad can be downloaded.
  if (LMAdSlot* s = slot()) {
    s->setIsDisplayed(false);
    LMAdViewHost::shared().queueFetchForSlotNamed(s->slotDescription().name());
  }
}

void LMFullScreenAdController::layout() {
  LMAdViewInternal::layout();
  if (m_adLoadingIndicator) {
    // Centred in the view's bounds: for a 320×480 area at the origin the box sits at (160, 240).
    const auto area = m_view->bounds();
    m_adLoadingIndicator->view()->setCenter(
        {area.origin.x + area.size.width / 2, area.origin.y + area.size.height / 2});
  }
  placeMenuButton();
}

void LMFullScreenAdController::applicationDidEnterBackground() {
  // Only a sheet that exists is brought back, rebuilt from the stored buttons when the application
  // returns to the foreground.
  if (m_actionSheet) m_shouldDisplayActionSheetOnEnterForeground = true;
}

void LMFullScreenAdController::applicationWillEnterForeground() {
  if (!m_shouldDisplayActionSheetOnEnterForeground) return;
  m_shouldDisplayActionSheetOnEnterForeground = false;
  displayActionSheetWithDismissAnimation(false);
}

void LMFullScreenAdController::scheduleMenuButtonAppearance() {
  const double delay = LMAdViewHost::shared().menuDisplayTime();
  // A positive time shows Menu after that delay, zero shows it at once, and a negative one hides
  // it.
  if (delay > 0) {
    // Any earlier timer is cancelled so only one appearance is pending.
    if (m_menuTimer) m_menuTimer->invalidate();
    std::weak_ptr<bool> alive = m_alive;
    m_menuTimer = platform::RunLoop::main().scheduleTimer(delay, false, [this, alive](platform::Timer&) {
      if (!alive.expired()) showMenuButton();
    });
  } else if (delay == 0) {
    showMenuButton();
  } else {
    hideMenuButton();
  }
}

void LMFullScreenAdController::showMenuButton() {
  addMenuButton();
  if (!m_menuButton) return;
  m_menuButton->setHidden(false);
  // Revealed transparent, then faded to full opacity over 0.5 seconds.
  m_menuButton->setAlpha(0);
  LMFadeView(m_menuButton, 1, 0.5);
}

void LMFullScreenAdController::addMenuButton() {
  // The button is rebuilt on each call; the old one leaves the view first.
  if (m_menuButton) {
    m_menuButton->removeFromSuperview();
    m_menuButton.reset();
  }
  // In browser mode no button is made, so showMenuButton stops at its null check.
  if (m_isBrowserMode) return;
  m_menuButton = platform::ui::Button::buttonWithType(platform::ui::ButtonType::roundedRect);
  m_menuButton->setTitleForState("Menu", platform::ui::kControlStateNormal);
  std::weak_ptr<bool> alive = m_alive;
  m_menuButton->addTargetActionForControlEvents(
      this,
      [this, alive](platform::ui::Control*) {
        if (!alive.expired()) displayActionSheet();
      },
      platform::ui::kControlEventTouchUpInside);
  m_menuButton->setHidden(true);
  m_view->addSubview(m_menuButton);
  placeMenuButton();
}

void LMFullScreenAdController::placeMenuButton() {
  // A 64×24 button 8 points from the left edge: in a 480-tall view it spans y 448 to 472, leaving
  // 8 points below.
  if (m_menuButton) m_menuButton->setFrame(platform::ui::makeRect(8, m_view->bounds().size.height - 32, 64, 24));
}

void LMFullScreenAdController::hideMenuButton() {
  // The pending timer is cancelled so it cannot bring the hidden button back.
  if (m_menuTimer) {
    m_menuTimer->invalidate();
    m_menuTimer.reset();
  }
  if (m_menuButton) m_menuButton->setHidden(true);
}

void LMFullScreenAdController::showAdLoadingIndicator() {
  // Only one box is made; repeated calls still turn the view's touches off.
  if (!m_adLoadingIndicator) {
    m_adLoadingIndicator = LMMessageBox::messageBox();
    auto indicator = std::make_shared<platform::ui::ActivityIndicatorView>(platform::ui::kActivityIndicatorViewStyleWhiteLarge);
    indicator->setFrame(platform::ui::makeRect(0, 0, 37, 37));
    indicator->startAnimating();
    m_adLoadingIndicator->addView(indicator);
    m_adLoadingIndicator->setMessage("Loading");
    m_adLoadingIndicator->showInView(*m_view);
  }
  m_view->setUserInteractionEnabled(false);
}

void LMFullScreenAdController::hideAdLoadingIndicator() {
  if (m_adLoadingIndicator) {
    m_adLoadingIndicator->hide();
    m_adLoadingIndicator.reset();
  }
  // Touches come back even when no box was up.
  m_view->setUserInteractionEnabled(true);
}
