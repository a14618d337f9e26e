#pragma once
// The private handle of one activity the session shows: it hands the activity
// view controller its type, data and place, presents it over the game and
// turns the controller's state reports into the SDK's class-level messages.
// Made on the session thread; presented, dismissed and reported to on the main
// thread.

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>

#include "engagement/KDActivityViewController.h"
#include "engagement/KDDevice.h"
#include "platform/foundation/value.h"

class KDActivityPrivate : public KDActivityViewControllerDelegate,
                          public KDDeviceDelegate,
                          public std::enable_shared_from_this<KDActivityPrivate> {
 public:
  KDActivityPrivate(int32_t type, std::optional<platform::Value> data);
  ~KDActivityPrivate() override;

  int32_t activityType() const { return type_; }
  int32_t type() const { return type_; }
  const std::optional<platform::Value>& data() const { return data_; }
  const std::optional<platform::Value>& activityData() const { return data_; }
  // Made on first read, with this handle as its delegate.
  KDActivityViewController* activityController();
  const std::shared_ptr<KDActivityViewController>& activityControllerShared();

  void setPresentingView(std::shared_ptr<platform::ui::View> v) { presentingView_ = std::move(v); }
  const std::shared_ptr<platform::ui::View>& presentingView() const { return presentingView_; }
  void setPresentingViewController(std::shared_ptr<platform::ui::ViewController> c) { presentingController_ = std::move(c); }
  const std::shared_ptr<platform::ui::ViewController>& presentingViewController() const { return presentingController_; }
  void setPresentViewControllerInKeyWindow(bool v) { inKeyWindow_ = v; }
  bool presentViewControllerInKeyWindow() const { return inKeyWindow_; }
  void setAutoDismissStyle(int32_t s) { autoDismissStyle_ = s; }
  int32_t autoDismissStyle() const { return autoDismissStyle_; }

  bool isReplacingController() const { return isReplacingController_; }
  // Set when the controller first reached the presented state.
  bool isActivityPresented() const { return isActivityPresented_; }
  bool isActivityPendingKeyboardDismissal() const { return isActivityPendingKeyboardDismissal_; }
  // Whether `present` has been sent and not yet undone by `dismiss`.
  bool isPresented() const { return presentSent_; }

  // Main thread.
  void present();
  void dismiss();
  void notifySessionAboutActivityDismissal();
  void userDidPerformInteraction();
  void keyboardDidHide(KDDevice* device) override;

  // --- The controller's reports ---
  void activityControllerDidTransitionFromStateToState(KDActivityViewController* controller, int32_t from,
                                                       int32_t to) override;
  std::optional<bool> activityControllerShouldPresent(KDActivityViewController* controller) override;
  void activityControllerWillReplaceSelfWithActivtyController(KDActivityViewController* self,
                                                               KDActivityViewController* replacement) override;
  void activityControllerDidReplaceSelfWithActivtyController(
      KDActivityViewController* self, std::shared_ptr<KDActivityViewController> replacement) override;
  void activityControllerWillStartMedia(KDActivityViewController* controller) override;
  void activityControllerDidFinishMedia(KDActivityViewController* controller) override;
  void activityControllerReceivedTap(KDActivityViewController* controller) override;
  std::optional<platform::ui::Point> activityControllerCenterWithSize(KDActivityViewController* controller,
                                                                      platform::ui::Size size) override;

 private:
  const int32_t type_;
  std::optional<platform::Value> data_;
  std::shared_ptr<KDActivityViewController> activityController_;
  bool isReplacingController_ = false;
  bool isActivityPresented_ = false;
  std::atomic<bool> isActivityPendingKeyboardDismissal_{false};
  std::atomic<bool> presentSent_{false};
  std::shared_ptr<platform::ui::View> presentingView_;
  std::shared_ptr<platform::ui::ViewController> presentingController_;
  bool inKeyWindow_ = false;
  std::atomic<int32_t> autoDismissStyle_{0};
  // Posted work checks this before touching the handle.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
