/*
 * Implements each banner callback as a lambda that calls one delegate method with the recorded
 * banner. dispatch runs that lambda on the main run loop. The delegate pointer is read there, at
 * the moment of the call.
 */
#include "ads/kite/banner/KiteDelegateManager.h"

#include "platform/runloop/run_loop.h"

template <class F>
void KiteDelegateManager::dispatch(F&& call) {
  auto& main = platform::RunLoop::main();
  if (!main.isCurrent()) {
    // The caller blocks until the posted call has run, so capturing `call` by reference stays
    // valid; the re-entered dispatch then finds the main loop current.
    main.post([this, &call] { dispatch(call); }, /*wait=*/true);
    return;
  }
  // With no delegate set, the callback is dropped.
  if (bannerDelegate_) call(*bannerDelegate_);
}

void KiteDelegateManager::didReceiveAd() {
  dispatch([this](KiteBannerViewDelegate& d) { d.adViewDidReceiveAd(adView_); });
}
void KiteDelegateManager::didFailToReceiveAdWithError(const platform::Error& error) {
  dispatch([this, &error](KiteBannerViewDelegate& d) { d.adViewDidFailToReceiveAdWithError(adView_, error); });
}
void KiteDelegateManager::willPresentScreen() {
  dispatch([this](KiteBannerViewDelegate& d) { d.adViewWillPresentScreen(adView_); });
}
void KiteDelegateManager::willDismissScreen() {
  dispatch([this](KiteBannerViewDelegate& d) { d.adViewWillDismissScreen(adView_); });
}
void KiteDelegateManager::didDismissScreen() {
  dispatch([this](KiteBannerViewDelegate& d) { d.adViewDidDismissScreen(adView_); });
}
void KiteDelegateManager::willLeaveApplication() {
  dispatch([this](KiteBannerViewDelegate& d) { d.adViewWillLeaveApplication(adView_); });
}
