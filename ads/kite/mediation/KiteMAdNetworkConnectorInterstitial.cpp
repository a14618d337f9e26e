/*
 * Turns an interstitial adapter's events into manager reports and delegate calls. Load success and
 * failure are passed on only from this connector's own adapter, and only while a manager is set.
 * Presentation, dismissal and leave-application events skip the adapter check. An impression is
 * reported when the interstitial is about to be shown, and it is always tagged as a first ad,
 * never a refresh.
 */
#include "ads/kite/mediation/KiteMAdNetworkConnectorInterstitial.h"

#include "ads/kite/mediation/KiteMAdManager.h"

void KiteMAdNetworkConnectorInterstitial::adapterDidReceiveInterstitial(KiteMAdNetworkAdapter* a,
                                                                        std::shared_ptr<void> interstitial) {
  if (a == adapter() && adManager())
    adManager()->adRequestReturnsFromConnectorWithInterstitial(this, std::move(interstitial));
}

void KiteMAdNetworkConnectorInterstitial::adapterDidFailInterstitial(KiteMAdNetworkAdapter* a,
                                                                     const platform::Error& error) {
  if (a == adapter() && adManager()) adManager()->adRequestFailedFromConnectorWithError(this, error);
}

void KiteMAdNetworkConnectorInterstitial::adapterWillPresentInterstitial(KiteMAdNetworkAdapter*) {
  if (kitemDelegate()) kitemDelegate()->kitemWillPresentInterstitial();
  if (adManager()) adManager()->reportImpressionFromConnectorIsRefresh(this, false);
}

void KiteMAdNetworkConnectorInterstitial::adapterWillDismissInterstitial(KiteMAdNetworkAdapter*) {
  calledWillDismissInterstitial_ = true;
  if (kitemDelegate()) kitemDelegate()->kitemWillDismissInterstitial();
}

void KiteMAdNetworkConnectorInterstitial::adapterDidDismissInterstitial(KiteMAdNetworkAdapter* a) {
  // An adapter that sends only did-dismiss still produces will-dismiss first, so the delegate sees
  // both calls in order.
  if (!calledWillDismissInterstitial_) adapterWillDismissInterstitial(a);
  if (kitemDelegate()) kitemDelegate()->kitemDidDismissInterstitial();
}

void KiteMAdNetworkConnectorInterstitial::adapterWillLeaveApplication(KiteMAdNetworkAdapter*) {
  if (kitemDelegate()) kitemDelegate()->kitemWillLeaveApplication();
}
