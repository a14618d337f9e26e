/*
 * Turns a banner adapter's events into ad-manager reports and delegate calls. Load results and
 * banner clicks are accepted only from the connector's own adapter. Each load result updates the
 * refresh flag before the manager hears of it, so the impression and any later click are tagged as
 * a first ad or a refresh. Modal and leave-application events are forwarded without an adapter
 * check, and opening a modal or leaving the app also counts as a click.
 */
#include "ads/kite/mediation/KiteMAdNetworkConnectorBanner.h"

#include "ads/kite/mediation/KiteMAdManager.h"

// On the first return the refresh flag is set to false and the local flag latches. On the second
// and later returns the refresh flag is true, whether the load succeeded or failed.
void KiteMAdNetworkConnectorBanner::noteReturn() {
  setDidNetworkRefresh(didNetworkReturn_);
  didNetworkReturn_ = true;
}

void KiteMAdNetworkConnectorBanner::reportClick() {
  if (adManager()) adManager()->reportClickFromConnectorIsRefresh(this, didNetworkRefresh());
}

void KiteMAdNetworkConnectorBanner::adapterDidReceiveAdView(KiteMAdNetworkAdapter* a,
                                                            std::shared_ptr<platform::ui::View> view) {
  if (a != adapter()) return;
  noteReturn();
  if (!adManager()) return;
  adManager()->adRequestReturnsFromConnectorWithView(this, std::move(view));
  // The manager may have let go of this connector meanwhile.
  if (adManager()) adManager()->reportImpressionFromConnectorIsRefresh(this, didNetworkRefresh());
}

void KiteMAdNetworkConnectorBanner::adapterDidFailAd(KiteMAdNetworkAdapter* a, const platform::Error& error) {
  if (a != adapter()) return;
  noteReturn();
  if (adManager()) adManager()->adRequestFailedFromConnectorWithError(this, error);
}

void KiteMAdNetworkConnectorBanner::adapterClickDidOccurInBanner(KiteMAdNetworkAdapter* a, platform::ui::View*) {
  if (a == adapter()) reportClick();
}

void KiteMAdNetworkConnectorBanner::adapterWillPresentFullScreenModal(KiteMAdNetworkAdapter*) {
  if (kitemDelegate()) kitemDelegate()->kitemWillPresentFullScreenModal();
  reportClick();
}

void KiteMAdNetworkConnectorBanner::adapterWillDismissFullScreenModal(KiteMAdNetworkAdapter*) {
  if (kitemDelegate()) kitemDelegate()->kitemWillDismissFullScreenModal();
}

void KiteMAdNetworkConnectorBanner::adapterDidDismissFullScreenModal(KiteMAdNetworkAdapter*) {
  if (kitemDelegate()) kitemDelegate()->kitemDidDismissFullScreenModal();
}

void KiteMAdNetworkConnectorBanner::adapterWillLeaveApplication(KiteMAdNetworkAdapter*) {
  if (kitemDelegate()) kitemDelegate()->kitemWillLeaveApplication();
  reportClick();
}
