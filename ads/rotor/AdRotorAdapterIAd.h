#pragma once
// The system's own banner (network type 19), where the system has a banner
// class: registered only then, so the network is never chosen elsewhere.

#include <string>

#include "ads/rotor/AdRotorAdNetworkAdapter.h"
#include "platform/ui/ad_banner_view.h"

class AdRotorAdapterIAd : public AdRotorAdNetworkAdapter, public platform::ui::AdBannerViewDelegate {
 public:
  using AdRotorAdNetworkAdapter::AdRotorAdNetworkAdapter;
  ~AdRotorAdapterIAd() override;

  static int networkType() { return AdRotorAdNetworkTypeIAd; }
  static AdRotorAdapterClass adapterClass();
  // Registers the class with `registry` when the system has a banner class.
  static void load(AdRotorAdNetworkRegistry& registry);

  void getAd() override;
  void stopBeingDelegate() override;
  void rotateToOrientation(int orientation) override;
  // The fade-in (7) does not suit the system banner.
  bool isBannerAnimationOK(int animationType) override { return animationType != 7; }
  std::string className() const override { return "AdRotorAdapterIAd"; }

  platform::ui::AdBannerView* banner() const;

  // AdBannerViewDelegate.
  void bannerViewDidLoadAd(platform::ui::AdBannerView* banner) override;
  void bannerViewDidFailToReceiveAdWithError(platform::ui::AdBannerView* banner, const platform::Error& error) override;
  bool bannerViewActionShouldBeginWillLeaveApplication(platform::ui::AdBannerView* banner, bool willLeave) override;
  void bannerViewActionDidFinish(platform::ui::AdBannerView* banner) override;

 private:
  std::string kADBannerContentSizeIdentifierPortrait_;
  std::string kADBannerContentSizeIdentifierLandscape_;
};
