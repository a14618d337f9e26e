#pragma once
// Everything the SDK shows full screen: it tells the application before it
// covers the screen and after it gives it back (once for a stack of SDK
// controllers), hides the status bar and keeps the screen awake while shown
// and restores both exactly, allows only the orientations the ad asked for,
// and closes when the user comes back to an application the ad left for.
//
// Made with std::make_shared; a presented controller keeps itself alive
// until it gives the screen back.

#include <memory>
#include <string>

#include "ads/kite/views/KiteDelegateManagerBase.h"
#include "platform/ui/view_controller.h"

class KiteWebView;

class KiteViewController : public platform::ui::ViewController {
 public:
  static constexpr double kAppearFallbackSeconds = 0.6;

  KiteViewController();
  ~KiteViewController() override;

  // "any" 1, "portrait" 2, "landscape" 3, anything else 0.
  static int orientationFromString(const std::string& text);

  // Never null: a manager without a delegate stands in when none was set.
  std::shared_ptr<KiteDelegateManagerBase> delegateManager() const;
  void setDelegateManager(std::shared_ptr<KiteDelegateManagerBase> m) { delegateManager_ = std::move(m); }
  int supportedOrientations() const { return supportedOrientations_; }
  void setSupportedOrientations(int code) {
    if (code != 0) supportedOrientations_ = code;
  }
  KiteWebView* openingWebView() const { return openingWebView_; }
  void setOpeningWebView(KiteWebView* v) { openingWebView_ = v; }
  bool statusBarWasHidden() const { return statusBarWasHidden_; }
  void setStatusBarWasHidden(bool on) { statusBarWasHidden_ = on; }
  // Whether the controller has appeared (and not disappeared since).
  bool didAppear() const { return viewDidAppear_; }
  bool interactingWithParent() const { return interactingWithParent_; }
  bool isPresented() const { return self_ != nullptr; }
  platform::ui::ViewController* parent() const { return parentViewController(); }

  void presentFromViewController(platform::ui::ViewController* controller);
  virtual void presentSelfFrom(platform::ui::ViewController* controller);
  virtual void relinquishScreen();
  virtual bool shouldDismissOnAppClose() { return true; }
  bool isFirstKiteViewController() const;
  void hideStatusBar();
  void restoreStatusBar();
  void ensureStatusBarHidden();
  void appDidEnterForeground();

  // ViewController.
  void loadView() override;
  void viewDidAppear(bool animated) override;
  void viewDidDisappear(bool animated) override;
  unsigned supportedInterfaceOrientations() const override;
  bool shouldAutorotateToInterfaceOrientation(int orientation) const override;

 private:
  std::shared_ptr<KiteDelegateManagerBase> delegateManager_;
  int supportedOrientations_ = 1;
  KiteWebView* openingWebView_ = nullptr;
  bool statusBarWasHidden_ = false;
  bool publisherIdleTimerDisabled_ = false;
  bool appClosing_ = false;
  bool interactingWithParent_ = false;
  bool viewDidAppear_ = false;
  // Presented over the application's own controller (first of a stack).
  bool presentedFirst_ = false;
  std::shared_ptr<platform::ui::ViewController> self_;
  int foregroundObserver_ = 0;
};
