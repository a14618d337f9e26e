#pragma once
// What an ad network's adapter offers the SDK's mediation. Adapters live
// outside the SDK and are found by class name (KiteMAdapterClass); a
// connector makes one per attempt, passing itself, and owns it.

#include "ads/kite/request/KiteAdSize.h"

namespace platform::ui {
class ViewController;
}

class KiteMAdNetworkAdapter {
 public:
  virtual ~KiteMAdNetworkAdapter() = default;

  virtual void getBannerWithSize(KiteAdSize size) = 0;
  virtual void getInterstitial() = 0;
  // After this the adapter sends nothing more to its connector.
  virtual void stopBeingDelegate() = 0;
  virtual bool isBannerAnimationOK(int animationType) = 0;

  // Optional operations: sent only to adapters that answer them.
  virtual bool answersChangeAdSizeTo() const { return false; }
  virtual void changeAdSizeTo(KiteAdSize /*size*/) {}
  virtual bool answersPresentInterstitialFromRootViewController() const { return false; }
  virtual void presentInterstitialFromRootViewController(platform::ui::ViewController* /*controller*/) {}
};
