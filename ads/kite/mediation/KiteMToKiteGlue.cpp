/*
 * Sits between one ad object and a KiteMAdManager. A request stores the config, checks the asked
 * ad type against the server's, and starts the manager's mediation. The manager then calls back
 * through the KiteMDelegate overrides, which turn fills and failures into state changes and
 * delegate calls on the ad object, and which answer the manager's questions about the user from
 * that object. Every callback checks kiteObject_ first, so a glue with no ad object attached drops
 * outcomes and gives empty answers.
 */
#include "ads/kite/mediation/KiteMToKiteGlue.h"

#include "ads/kite/core/KiteMacros.h"
#include "ads/kite/core/kite_release.h"
#include "ads/kite/request/KiteRequestError.h"
#include "platform/foundation/notification_center.h"

KiteMToKiteGlue::KiteMToKiteGlue() : mediationManager_(std::make_shared<KiteMAdManager>()) {
  mediationManager_->setDelegate(this);
}

// The delegate is cleared before anything else, so nothing the manager does while cancelling can
// call back into a glue that is being destroyed.
KiteMToKiteGlue::~KiteMToKiteGlue() {
  mediationManager_->setDelegate(nullptr);
  mediationManager_->cancelPendingActions();
  // The manager may be the one calling in right now.
  kite::releaseAtEndOfTurn(std::move(mediationManager_));
}

// The delegate is restored before the null check, so even a request with no config undoes an
// earlier cancel; with no config nothing is mediated.
void KiteMToKiteGlue::requestAdWithTypeKitemConfig(const KiteAdType& adType, std::shared_ptr<KiteMConfig> config) {
  kitemConfig_ = std::move(config);
  // A cancel took the manager's delegate; a new request gives it back.
  mediationManager_->setDelegate(this);
  if (!kitemConfig_) return;
  if (checkConfiguredAdTypeWithServerSetting(adType, kitemConfig_->adType()))
    mediationManager_->mediateForAdTypeConfig(adType, kitemConfig_);
}

// The checks run in order: an interstitial on only one side is refused, two interstitials pass, an
// invalid banner size is refused, and two standard sizes that differ only log a warning. Example:
// a banner asked of an mrec config returns true with the warning, while an mrec asked of a custom
// 300x100 config passes silently because custom sizes are not standard.
bool KiteMToKiteGlue::checkConfiguredAdTypeWithServerSetting(const KiteAdType& requested, const KiteAdType& server) {
  // Reports the refusal to the ad object when one is attached, and yields false so each check can
  // return it directly.
  auto refuse = [this](const std::string& message) {
    if (kiteObject_)
      kiteObject_->didFailToReceiveAdWithError(
          KiteRequestError::errorWithCodeCustomMessage(kKiteErrorMediationInvalidAdSize, message));
    return false;
  };
  if (requested.isInterstitial() && !server.isInterstitial())
    return refuse("Unable to request an interstitial when server configuration was for " +
                  KiteAdSizeDescription(server.adSize()) + ".");
  if (!requested.isInterstitial() && server.isInterstitial())
    return refuse("Unable to request " + KiteAdSizeDescription(requested.adSize()) +
                  " when server configuration was for an interstitial.");
  if (requested.isInterstitial()) return true;
  if (!KiteAdSizeIsValid(requested.adSize()))
    return refuse("Unable to request invalid ad type: " + KiteAdSizeDescription(requested.adSize()) + ".");
  if (KiteAdSizeIsStandard(requested.adSize()) && KiteAdSizeIsStandard(server.adSize()) &&
      !KiteAdSizeIsEqual(requested.adSize(), server.adSize()))
    KiteMacros::pubLog("Warning (banner size mismatch): Attempting to request " +
                       KiteAdSizeDescription(requested.adSize()) + " but server configuration was for " +
                       KiteAdSizeDescription(server.adSize()) + ".");
  return true;
}

bool KiteMToKiteGlue::changeAdTypeTo(const KiteAdType& adType) {
  // No size change is made for interstitials, whether one is asked for or already held; any other
  // change is up to the manager.
  if (adType.isInterstitial() || (kiteObject_ && kiteObject_->adType().isInterstitial())) return false;
  return mediationManager_->changeAdTypeTo(adType);
}

void KiteMToKiteGlue::presentInterstitialFromRootViewController(platform::ui::ViewController* controller) {
  if (kiteObject_ && kiteObject_->adType().isInterstitial())
    mediationManager_->presentInterstitialFromRootViewController(controller);
}

// Detaching the delegate keeps late outcomes of the cancelled waterfall from reaching the ad
// object; the next request attaches it again.
void KiteMToKiteGlue::cancel() {
  mediationManager_->setDelegate(nullptr);
  mediationManager_->cancel();
}

platform::ui::ViewController* KiteMToKiteGlue::viewControllerForPresentingModalView() {
  return kiteObject_ ? kiteObject_->rootViewController() : nullptr;
}

// The view is set before the state change and the delegate call, which is the order the tests
// expect.
void KiteMToKiteGlue::kitemDidReceiveAd(std::shared_ptr<platform::ui::View> view) {
  if (!kiteObject_) return;
  kiteObject_->setViewForAdUsingView(std::move(view));
  kiteObject_->changeState(6);
  kiteObject_->delegateManagerDidReceiveAd();
}

// Held weakly and stored before the ad object check, so the glue keeps no interstitial alive, and
// mediatedInterstitial() returns null once its owner lets go.
void KiteMToKiteGlue::kitemDidReceiveInterstitial(std::shared_ptr<void> interstitial) {
  mediatedInterstitial_ = interstitial;
  if (!kiteObject_) return;
  kiteObject_->changeState(6);
  kiteObject_->delegateManagerDidReceiveAd();
}

void KiteMToKiteGlue::kitemDidFailToReceiveAdWithError(const platform::Error& error) {
  if (!kiteObject_) return;
  kiteObject_->changeState(7);
  kiteObject_->delegateManagerDidFailToReceiveAdWithError(error);
}

// The full-screen notification is posted even when no ad object is attached, and before the ad
// object hears of it.
void KiteMToKiteGlue::willPresent() {
  platform::NotificationCenter::defaultCenter().post(kAdModalViewControllerWillPresentFullScreen);
  if (kiteObject_) kiteObject_->delegateManagerWillPresentScreen();
}

void KiteMToKiteGlue::didDismiss() {
  platform::NotificationCenter::defaultCenter().post(kAdModalViewControllerDidDismissFullScreen);
  if (kiteObject_) kiteObject_->delegateManagerDidDismissScreen();
}

// Modal and interstitial events share one path for present and one for did-dismiss, so both post
// the same notifications.
void KiteMToKiteGlue::kitemWillPresentFullScreenModal() { willPresent(); }
void KiteMToKiteGlue::kitemWillPresentInterstitial() { willPresent(); }
void KiteMToKiteGlue::kitemDidDismissFullScreenModal() { didDismiss(); }
void KiteMToKiteGlue::kitemDidDismissInterstitial() { didDismiss(); }

void KiteMToKiteGlue::kitemWillDismissFullScreenModal() {
  if (kiteObject_) kiteObject_->delegateManagerWillDismissScreen();
}

void KiteMToKiteGlue::kitemWillDismissInterstitial() {
  if (kiteObject_) kiteObject_->delegateManagerWillDismissScreen();
}

void KiteMToKiteGlue::kitemWillLeaveApplication() {
  if (kiteObject_) kiteObject_->delegateManagerWillLeaveApplication();
}

// The user-data answers below pass through from the ad object and fall back to false, null, 0, no
// value or an empty list when none is attached.
bool KiteMToKiteGlue::kitemTestMode() { return kiteObject_ && kiteObject_->isTesting(); }

std::shared_ptr<KiteAdNetworkExtras> KiteMToKiteGlue::networkExtrasFor(const std::string& className) {
  return kiteObject_ ? kiteObject_->adNetworkExtrasFor(className) : nullptr;
}

int KiteMToKiteGlue::userGender() { return kiteObject_ ? kiteObject_->gender() : 0; }

std::optional<platform::Date> KiteMToKiteGlue::userBirthday() {
  return kiteObject_ ? kiteObject_->birthday() : std::nullopt;
}

std::optional<KiteLocation> KiteMToKiteGlue::userLocation() {
  return kiteObject_ ? kiteObject_->location() : std::nullopt;
}

std::vector<std::string> KiteMToKiteGlue::userKeywords() {
  return kiteObject_ ? kiteObject_->keywords() : std::vector<std::string>{};
}
