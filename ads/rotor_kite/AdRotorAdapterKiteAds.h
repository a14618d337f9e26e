#pragma once
// AdKite banners for the mediation (network type 1): one request made from
// what the application offers, one banner the size of the mediation view,
// and the banner's outcome handed back to the view.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ads/kite/banner/KiteBannerView.h"
#include "ads/kite/banner/KiteBannerViewDelegate.h"
#include "ads/rotor/AdRotorAdNetworkAdapter.h"

class KiteRequest;

class AdRotorAdapterKiteAds : public AdRotorAdNetworkAdapter, public KiteBannerViewDelegate {
 public:
  using AdRotorAdNetworkAdapter::AdRotorAdNetworkAdapter;
  ~AdRotorAdapterKiteAds() override;

  static int networkType() { return AdRotorAdNetworkTypeAdKite; }
  static AdRotorAdapterClass adapterClass();
  static void load(AdRotorAdNetworkRegistry& registry);

  static std::string delegatePublisherIdSelector() { return "adkitePublisherID"; }
  std::optional<std::string> publisherId();
  // "RRGGBB" of a colour value ({"red", "green", "blue"} of 0-1); nullopt for anything else.
  static std::optional<std::string> hexStringFromUIColor(const platform::Value& color);
  // The request getAd sends (built from the delegate's answers).
  std::shared_ptr<KiteRequest> makeRequest();

  void getAd() override;
  void stopBeingDelegate() override;
  std::string className() const override { return "AdRotorAdapterKiteAds"; }
  KiteBannerView* banner() const;

  void adViewDidReceiveAd(KiteBannerView* view) override;
  void adViewDidFailToReceiveAdWithError(KiteBannerView* view, const platform::Error& error) override;
  void adViewWillPresentScreen(KiteBannerView* view) override;
  void adViewDidDismissScreen(KiteBannerView* view) override;
};
