#pragma once
// Delivers the banner's callbacks to its application, always on the main
// thread (a call from another thread waits until it has run there).

#include <string>

#include "ads/kite/KiteBannerViewDelegate.h"
#include "platform/foundation/value.h"

class KiteDelegateManager {
 public:
  KiteBannerViewDelegate* bannerDelegate() const { return bannerDelegate_; }
  void setBannerDelegate(KiteBannerViewDelegate* d) { bannerDelegate_ = d; }
  KiteBannerView* adView() const { return adView_; }
  void setAdView(KiteBannerView* v) { adView_ = v; }

  void didReceiveAd();
  void didFailToReceiveAdWithError(const platform::Error& error);
  void willPresentScreen();
  void willDismissScreen();
  void didDismissScreen();
  void willLeaveApplication();

 private:
  template <class F>
  void dispatch(F&& call);

  KiteBannerViewDelegate* bannerDelegate_ = nullptr;
  KiteBannerView* adView_ = nullptr;
};
