/*
 * Declares the banner connector, which overrides only the banner and modal events of its base and
 * keeps one flag of its own.
 */
#pragma once
// A banner attempt: the network's first banner counts as a new ad, every
// later one as its refresh.

#include "ads/kite/mediation/KiteMAdNetworkConnectorImpl.h"

class KiteMAdNetworkConnectorBanner : public KiteMAdNetworkConnectorImpl {
 public:
  using KiteMAdNetworkConnectorImpl::KiteMAdNetworkConnectorImpl;

  void adapterDidReceiveAdView(KiteMAdNetworkAdapter* adapter, std::shared_ptr<platform::ui::View> view) override;
  void adapterDidFailAd(KiteMAdNetworkAdapter* adapter, const platform::Error& error) override;
  void adapterClickDidOccurInBanner(KiteMAdNetworkAdapter* adapter, platform::ui::View* view) override;
  void adapterWillPresentFullScreenModal(KiteMAdNetworkAdapter* adapter) override;
  void adapterWillDismissFullScreenModal(KiteMAdNetworkAdapter* adapter) override;
  void adapterDidDismissFullScreenModal(KiteMAdNetworkAdapter* adapter) override;
  void adapterWillLeaveApplication(KiteMAdNetworkAdapter* adapter) override;

 private:
  void noteReturn();
  void reportClick();

  // Becomes true at the first load result and stays true; noteReturn copies its old value into the
  // base's refresh flag.
  bool didNetworkReturn_ = false;
};
