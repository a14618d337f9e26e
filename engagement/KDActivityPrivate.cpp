/*
 * Holds one activity's type and data, creates a KDActivityViewController on demand with itself as
 * delegate, copies its presenting settings into it and starts it. It turns the controller's state
 * changes into calls on Kudos's class delegate. It registers as the device delegate when built, so
 * a present held back by a visible keyboard is retried from keyboardDidHide. When the controller
 * replaces itself with a child, the will/did pair sets isReplacingController_ to mute the old
 * controller's idle, loaded and dismissing reports before adopting the replacement. Media, tap and
 * centre requests go to the Kudos facade's delegate.
 */
#include "engagement/KDActivityPrivate.h"

#include "engagement/KDSession.h"
#include "engagement/Kudos.h"
#include "platform/runloop/run_loop.h"

// Takes the device's single delegate slot, and a later handle takes it in turn. That is why the
// destructor clears it only if it still points here.
KDActivityPrivate::KDActivityPrivate(int32_t type, std::optional<platform::Value> data)
    : type_(type), data_(std::move(data)) {
  KDDevice::sharedInstance()->setDelegate(this);
}

// Flags the shared alive_ value false first. It then detaches from the device and the controller
// only where this handle is still the delegate, so a delegate installed by another handle is left
// alone.
KDActivityPrivate::~KDActivityPrivate() {
  *alive_ = false;
  if (KDDevice::sharedInstance()->delegate() == this) KDDevice::sharedInstance()->setDelegate(nullptr);
  if (activityController_ && activityController_->delegate() == this) activityController_->setDelegate(nullptr);
}

// Creates the controller on first use. dismiss and a replacement reset or swap this member, so a
// call after dismiss builds a fresh, unloaded controller.
const std::shared_ptr<KDActivityViewController>& KDActivityPrivate::activityControllerShared() {
  if (!activityController_) {
    activityController_ = std::make_shared<KDActivityViewController>();
    activityController_->setDelegate(this);
  }
  return activityController_;
}

KDActivityViewController* KDActivityPrivate::activityController() { return activityControllerShared().get(); }

void KDActivityPrivate::present() {
  // Set before the keyboard check, so isPresented reports true even while showing waits for the
  // keyboard to go.
  presentSent_ = true;
  if (KDDevice::sharedInstance()->isKeyboardDisplayed()) {
    // Shown once the keyboard has gone.
    isActivityPendingKeyboardDismissal_ = true;
    return;
  }
  auto controller = activityControllerShared();
  controller->setActivityType(type_);
  controller->setPresentingView(presentingView_);
  controller->setPresentingController(presentingController_);
  controller->setPresentViewControllerInKeyWindow(inKeyWindow_);
  // A controller given without a view makes the activity present modally rather than as a subview.
  if (presentingController_ && !presentingView_) controller->setShouldPresentAsView(false);
  // With no data the controller receives a default-constructed Value.
  controller->setPresentationInfo(data_.value_or(platform::Value()));
  controller->presentInCurrentContext();
}

void KDActivityPrivate::dismiss() {
  presentSent_ = false;
  isActivityPendingKeyboardDismissal_ = false;
  // The member is emptied before the controller's dismiss runs. Reports sent while dismissing then
  // find activityController_ empty, and notifySessionAboutActivityDismissal posts no keep-alive
  // for this controller.
  if (!activityController_) return;
  auto controller = std::move(activityController_);
  activityController_.reset();
  // Its last reports (dismissing, idle) still reach this handle; the session
  // has already let the activity go.
  controller->dismiss();
  if (controller->delegate() == this) controller->setDelegate(nullptr);
}

void KDActivityPrivate::notifySessionAboutActivityDismissal() {
  // The controller may be reporting from its own call stack.
  if (activityController_) platform::RunLoop::main().postAtEndOfTurn([keep = activityController_] {});
  KDSession::currentSession()->dismissActivity();
}

void KDActivityPrivate::userDidPerformInteraction() {
  if (KudosClassDelegate* d = Kudos::classDelegate()) d->userDidPerformInteraction();
}

void KDActivityPrivate::keyboardDidHide(KDDevice*) {
  if (!isActivityPendingKeyboardDismissal_) return;
  // weak_from_this is empty unless the handle is owned by a shared_ptr, in which case the lock
  // below fails and nothing is presented. Presenting is posted rather than done inline, and the
  // flag is read again when the task runs, so a dismiss or destruction in between cancels it.
  std::weak_ptr<KDActivityPrivate> weak = weak_from_this();
  platform::RunLoop::main().post([weak] {
    auto self = weak.lock();
    if (self && self->isActivityPendingKeyboardDismissal_) {
      self->isActivityPendingKeyboardDismissal_ = false;
      self->present();
    }
  });
}

// isReplacingController_ mutes the idle, loaded and dismissing reports while the old controller
// steps aside. isActivityPresented_ limits the load and display messages to the first showing, so
// a reload after presenting does not repeat them.
void KDActivityPrivate::activityControllerDidTransitionFromStateToState(KDActivityViewController*, int32_t from,
                                                                        int32_t to) {
  KudosClassDelegate* d = Kudos::classDelegate();
  switch (to) {
    case KDActivityControllerStateIdle:
      if (isReplacingController_) return;
      // interactableDidClose is sent only when idle follows dismissing; an idle reached another
      // way still tells the session the activity is over.
      if (from == KDActivityControllerStateDismissing && d) d->interactableDidClose();
      notifySessionAboutActivityDismissal();
      return;
    case KDActivityControllerStateFetchingContent:
      if (!isActivityPresented_ && d) d->interactableDidStartLoad();
      return;
    case KDActivityControllerStateLoaded:
      if (isReplacingController_ || isActivityPresented_) return;
      if (d) {
        d->interactableDidFinishLoad();
        d->interactableWillShow(true);
      }
      return;
    case KDActivityControllerStateUnavailable:
      // A failed load is reported as a show that will not happen, and the session lets the
      // activity go.
      if (d) d->interactableWillShow(false);
      notifySessionAboutActivityDismissal();
      return;
    case KDActivityControllerStatePresented:
      if (isActivityPresented_) return;
      isActivityPresented_ = true;
      if (d) d->interactableDisplayStarted();
      return;
    case KDActivityControllerStateDismissing:
      if (!isReplacingController_ && d) d->interactableWillClose();
      return;
    default:
      return;
  }
}

// A refusal is recorded as pending so keyboardDidHide retries it. This returns false while the
// keyboard is shown and true otherwise, and never an empty answer.
std::optional<bool> KDActivityPrivate::activityControllerShouldPresent(KDActivityViewController*) {
  const bool keyboard = KDDevice::sharedInstance()->isKeyboardDisplayed();
  isActivityPendingKeyboardDismissal_ = keyboard;
  return !keyboard;
}

void KDActivityPrivate::activityControllerWillReplaceSelfWithActivtyController(KDActivityViewController*,
                                                                                KDActivityViewController*) {
  isReplacingController_ = true;
}

// Moves the delegate from the old controller to the replacement and clears the flag set by the
// will-replace report. A null replacement leaves the handle with no controller.
void KDActivityPrivate::activityControllerDidReplaceSelfWithActivtyController(
    KDActivityViewController* old, std::shared_ptr<KDActivityViewController> replacement) {
  if (old && old->delegate() == this) old->setDelegate(nullptr);
  activityController_ = std::move(replacement);
  if (activityController_) activityController_->setDelegate(this);
  isReplacingController_ = false;
}

namespace {

// Posts a report to the facade's delegate with the facade's current activity.
void postToFacadeDelegate(void (KudosDelegate::*report)(Kudos*, KDActivity*), bool protectedFacade = false) {
  // The facade and its current activity are looked up when the task runs, not when it is posted.
  // If there is no facade or no delegate, the report is dropped.
  platform::RunLoop::main().post([report, protectedFacade] {
    Kudos* kudos = protectedFacade ? KudosProtected::sharedInstance() : Kudos::sharedInstance();
    if (!kudos) return;
    if (KudosDelegate* d = kudos->delegate()) (d->*report)(kudos, kudos->currentActivity().get());
  });
}

}  // namespace

void KDActivityPrivate::activityControllerWillStartMedia(KDActivityViewController*) {
  postToFacadeDelegate(&KudosDelegate::kudosWillStartPlayingMediaForActivity);
}

void KDActivityPrivate::activityControllerDidFinishMedia(KDActivityViewController*) {
  postToFacadeDelegate(&KudosDelegate::kudosDidFinishPlayingMediaForActivity);
}

void KDActivityPrivate::activityControllerReceivedTap(KDActivityViewController*) {
  postToFacadeDelegate(&KudosDelegate::kudosUserTappedOnActivity, true);
}

// Answered synchronously, unlike the posted reports. It returns (-1, -1) when there is no facade
// delegate or the delegate gives no point.
std::optional<platform::ui::Point> KDActivityPrivate::activityControllerCenterWithSize(KDActivityViewController*,
                                                                                      platform::ui::Size size) {
  Kudos* kudos = KudosProtected::sharedInstance();
  KudosDelegate* d = kudos ? kudos->delegate() : nullptr;
  if (!d) return platform::ui::Point{-1, -1};
  return d->kudosCenterForActivityWithSize(kudos, kudos->currentActivity().get(), size)
      .value_or(platform::ui::Point{-1, -1});
}
