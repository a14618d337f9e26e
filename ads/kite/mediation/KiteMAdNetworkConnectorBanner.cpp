#include "ads/kite/mediation/KiteMAdNetworkConnectorBanner.h"

#include "ads/kite/mediation/KiteMAdManager.h"

void KiteMAdNetworkConnectorBanner::noteReturn() {
  setDidNetworkRefresh(didNetworkReturn_);
  didNetworkReturn_ = true;
}

void KiteMAdNetworkConnectorBanner::reportClick() {
  if (adManager()) adManager()->reportClickFromConnectorIsRefresh(this, didNetworkRefresh());
}

void KiteMAdNetworkConnectorBanner::adapterDidReceiveAdView(KiteMAdNetworkAdapter* a,
                                                            std::shared_ptr<platform::ui::View> view) {
  if (deferredToMainThread([this, a, view] { adapterDidReceiveAdView(a, view); })) return;
  if (a != adapter()) return;
  noteReturn();
  if (!adManager()) return;
  adManager()->adRequestReturnsFromConnectorWithView(this, std::move(view));
  // The manager may have let go of this connector meanwhile.
  if (adManager()) adManager()->reportImpressionFromConnectorIsRefresh(this, didNetworkRefresh());
}

void KiteMAdNetworkConnectorBanner::adapterDidFailAd(KiteMAdNetworkAdapter* a, const platform::Error& error) {
  if (deferredToMainThread([this, a, error] { adapterDidFailAd(a, error); })) return;
  if (a != adapter()) return;
  noteReturn();
  if (adManager()) adManager()->adRequestFailedFromConnectorWithError(this, error);
}

void KiteMAdNetworkConnectorBanner::adapterClickDidOccurInBanner(KiteMAdNetworkAdapter* a, platform::ui::View* view) {
  if (deferredToMainThread([this, a, view] { adapterClickDidOccurInBanner(a, view); })) return;
  if (a == adapter()) reportClick();
}

void KiteMAdNetworkConnectorBanner::adapterWillPresentFullScreenModal(KiteMAdNetworkAdapter* a) {
  if (deferredToMainThread([this, a] { adapterWillPresentFullScreenModal(a); })) return;
  if (kitemDelegate()) kitemDelegate()->kitemWillPresentFullScreenModal();
  reportClick();
}

void KiteMAdNetworkConnectorBanner::adapterWillDismissFullScreenModal(KiteMAdNetworkAdapter* a) {
  if (deferredToMainThread([this, a] { adapterWillDismissFullScreenModal(a); })) return;
  if (kitemDelegate()) kitemDelegate()->kitemWillDismissFullScreenModal();
}

void KiteMAdNetworkConnectorBanner::adapterDidDismissFullScreenModal(KiteMAdNetworkAdapter* a) {
  if (deferredToMainThread([this, a] { adapterDidDismissFullScreenModal(a); })) return;
  if (kitemDelegate()) kitemDelegate()->kitemDidDismissFullScreenModal();
}

void KiteMAdNetworkConnectorBanner::adapterWillLeaveApplication(KiteMAdNetworkAdapter* a) {
  if (deferredToMainThread([this, a] { adapterWillLeaveApplication(a); })) return;
  if (kitemDelegate()) kitemDelegate()->kitemWillLeaveApplication();
  reportClick();
}
