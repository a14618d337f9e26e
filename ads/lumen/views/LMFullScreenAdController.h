#pragma once
// The one controller that shows full-screen slots' ads in the full-screen
// window: one delegate per slot, a "Loading" box until the content has
// loaded, a Menu button after a delay that opens a sheet of the page's own
// buttons and a last "Skip". Skip closes the ad unless the page's
// "handleSkip()" answers exactly false (a page without that function, or one
// that fails, never keeps the user in the ad). Main thread only.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ads/lumen/views/LMAdViewInternal.h"
#include "ads/lumen/views/LMMessageBox.h"
#include "platform/runloop/run_loop.h"
#include "platform/ui/controls/alert_view.h"
#include "platform/ui/controls/button.h"

class LMFullScreenAdController : public LMAdViewInternal, public platform::ui::AlertViewDelegate {
 public:
  LMFullScreenAdController();
  ~LMFullScreenAdController() override;

  // The slot's delegate, kept (a null one removes it).
  void setDelegateForSlotNamed(std::shared_ptr<LumenDelegate> delegate, const std::string& name);
  bool displayAdForSlot(LMAdSlot* slot);
  bool isDisplaying() const { return slot() && slot()->isDisplayed(); }
  bool notifyDelegateAdReadyForSlotNamed(const std::string& name) override;

  bool controlsFullScreenSlot() const override { return true; }
  platform::ui::View* containerView() override { return nullptr; }
  bool isAdReady() override { return slot() && slot()->hasNextAdDownloaded(); }
  void setRefreshInterval(double interval) override;
  void setDelegate(LumenDelegate*) override {}

  // The window no longer holds for this controller's display: its slot is
  // not displaying any more (a display that failed or never came).
  void displayEnded();

  // From the page.
  void adContentWillLoad() override;
  void adDisplayFailedForSlotNamed(const std::string& name) override;
  void adContentDidLoad() override;
  void prepareActionSheet();
  void addButtonToActionSheetCallback(const std::string& title, const std::string& callback);
  void displayActionSheet() { displayActionSheetWithDismissAnimation(true); }
  void displayActionSheetWithDismissAnimation(bool animated);

  void dismissAnimated(bool animated) override;
  void layout() override;
  void applicationDidEnterBackground();
  void applicationWillEnterForeground() override;
  // Menu does nothing over the browser: it goes, and does not come back there.
  void adViewWillEnterBrowserMode() override { hideMenuButton(); }
  void alertViewDidDismissWithButtonIndex(platform::ui::AlertView*, long buttonIndex) override;

  void scheduleMenuButtonAppearance();
  void showMenuButton();
  void hideMenuButton();
  void showAdLoadingIndicator();
  void hideAdLoadingIndicator();

  platform::ui::AlertView* actionSheet() const { return m_actionSheet.get(); }
  platform::ui::Button* menuButton() const { return m_menuButton.get(); }
  LMMessageBox* adLoadingIndicator() const { return m_adLoadingIndicator.get(); }
  bool shouldDisplayActionSheetOnEnterForeground() const { return m_shouldDisplayActionSheetOnEnterForeground; }

 private:
  void addMenuButton();
  void placeMenuButton();

  std::map<std::string, std::shared_ptr<LumenDelegate>> m_delegateDict;
  // The delegate of the display under way, kept while it is the current one.
  std::shared_ptr<LumenDelegate> m_currentDelegate;
  std::shared_ptr<platform::ui::AlertView> m_actionSheet;
  struct SheetButton {
    std::string title, callback;
  };
  std::vector<SheetButton> m_actionSheetButtons;
  std::shared_ptr<platform::Timer> m_menuTimer;
  std::shared_ptr<platform::ui::Button> m_menuButton;
  std::unique_ptr<LMMessageBox> m_adLoadingIndicator;
  bool m_shouldDisplayActionSheetOnEnterForeground = false;
};
