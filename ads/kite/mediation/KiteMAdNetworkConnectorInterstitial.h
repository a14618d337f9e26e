/*
 * Declares the interstitial connector, which overrides only its base's interstitial events plus
 * leave-application.
 */
#pragma once
// An interstitial attempt; will-dismiss always comes before did-dismiss.

#include "ads/kite/mediation/KiteMAdNetworkConnectorImpl.h"

class KiteMAdNetworkConnectorInterstitial : public KiteMAdNetworkConnectorImpl {
 public:
  using KiteMAdNetworkConnectorImpl::KiteMAdNetworkConnectorImpl;

  void adapterDidReceiveInterstitial(KiteMAdNetworkAdapter* adapter, std::shared_ptr<void> interstitial) override;
  void adapterDidFailInterstitial(KiteMAdNetworkAdapter* adapter, const platform::Error& error) override;
  void adapterWillPresentInterstitial(KiteMAdNetworkAdapter* adapter) override;
  void adapterWillDismissInterstitial(KiteMAdNetworkAdapter* adapter) override;
  void adapterDidDismissInterstitial(KiteMAdNetworkAdapter* adapter) override;
  void adapterWillLeaveApplication(KiteMAdNetworkAdapter* adapter) override;

 private:
  // Set by will-dismiss; did-dismiss reads it to decide whether to make the missing will-dismiss
  // call itself.
  bool calledWillDismissInterstitial_ = false;
};
