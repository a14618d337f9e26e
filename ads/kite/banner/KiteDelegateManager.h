#pragma once
// Delivers the banner's callbacks to its application, always on the main
// thread (a call from another thread waits until it has run there).

#include <string>

#include "ads/kite/banner/KiteBannerViewDelegate.h"
#include "ads/kite/views/KiteDelegateManagerBase.h"
#include "platform/foundation/value.h"

class KiteDelegateManager : public KiteDelegateManagerBase {
 public:
  KiteBannerViewDelegate* bannerDelegate() const { return bannerDelegate_; }
  void setBannerDelegate(KiteBannerViewDelegate* d) { bannerDelegate_ = d; }
  KiteBannerView* adView() const { return adView_; }
  void setAdView(KiteBannerView* v) { adView_ = v; }

  void didReceiveAd() override;
  void didFailToReceiveAdWithError(const platform::Error& error) override;
  void willPresentScreen() override;
  void willDismissScreen() override;
  void didDismissScreen() override;
  void willLeaveApplication() override;

 private:
  template <class F>
  void dispatch(F&& call);

  KiteBannerViewDelegate* bannerDelegate_ = nullptr;
  KiteBannerView* adView_ = nullptr;
};
