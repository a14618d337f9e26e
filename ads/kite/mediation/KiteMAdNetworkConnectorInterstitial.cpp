#include "ads/kite/mediation/KiteMAdNetworkConnectorInterstitial.h"

#include "ads/kite/mediation/KiteMAdManager.h"

void KiteMAdNetworkConnectorInterstitial::adapterDidReceiveInterstitial(KiteMAdNetworkAdapter* a,
                                                                        std::shared_ptr<void> interstitial) {
  if (deferredToMainThread([this, a, interstitial] { adapterDidReceiveInterstitial(a, interstitial); })) return;
  if (a == adapter() && adManager())
    adManager()->adRequestReturnsFromConnectorWithInterstitial(this, std::move(interstitial));
}

void KiteMAdNetworkConnectorInterstitial::adapterDidFailInterstitial(KiteMAdNetworkAdapter* a,
                                                                     const platform::Error& error) {
  if (deferredToMainThread([this, a, error] { adapterDidFailInterstitial(a, error); })) return;
  if (a == adapter() && adManager()) adManager()->adRequestFailedFromConnectorWithError(this, error);
}

void KiteMAdNetworkConnectorInterstitial::adapterWillPresentInterstitial(KiteMAdNetworkAdapter* a) {
  if (deferredToMainThread([this, a] { adapterWillPresentInterstitial(a); })) return;
  if (kitemDelegate()) kitemDelegate()->kitemWillPresentInterstitial();
  if (adManager()) adManager()->reportImpressionFromConnectorIsRefresh(this, false);
}

void KiteMAdNetworkConnectorInterstitial::adapterWillDismissInterstitial(KiteMAdNetworkAdapter* a) {
  if (deferredToMainThread([this, a] { adapterWillDismissInterstitial(a); })) return;
  calledWillDismissInterstitial_ = true;
  if (kitemDelegate()) kitemDelegate()->kitemWillDismissInterstitial();
}

void KiteMAdNetworkConnectorInterstitial::adapterDidDismissInterstitial(KiteMAdNetworkAdapter* a) {
  if (deferredToMainThread([this, a] { adapterDidDismissInterstitial(a); })) return;
  if (!calledWillDismissInterstitial_) adapterWillDismissInterstitial(a);
  if (kitemDelegate()) kitemDelegate()->kitemDidDismissInterstitial();
}

void KiteMAdNetworkConnectorInterstitial::adapterWillLeaveApplication(KiteMAdNetworkAdapter* a) {
  if (deferredToMainThread([this, a] { adapterWillLeaveApplication(a); })) return;
  if (kitemDelegate()) kitemDelegate()->kitemWillLeaveApplication();
}
