/*
 * Each callback has an empty default body, so a subclass overrides only the ones it needs. Every
 * callback receives the banner it concerns, and the failure callback also receives the error.
 */
#pragma once
// What a banner's application hears; every operation is optional.

#include "platform/foundation/error.h"

class KiteBannerView;

class KiteBannerViewDelegate {
 public:
  virtual ~KiteBannerViewDelegate() = default;
  virtual void adViewDidReceiveAd(KiteBannerView*) {}
  virtual void adViewDidFailToReceiveAdWithError(KiteBannerView*, const platform::Error&) {}
  virtual void adViewWillPresentScreen(KiteBannerView*) {}
  virtual void adViewWillDismissScreen(KiteBannerView*) {}
  virtual void adViewDidDismissScreen(KiteBannerView*) {}
  virtual void adViewWillLeaveApplication(KiteBannerView*) {}
};
