#pragma once
// What an ad object asks for: a banner of a size, or an interstitial.

#include <string>

#include "ads/kite/request/KiteAdSize.h"

class KiteAdType {
 public:
  static KiteAdType bannerAdTypeForSize(KiteAdSize size) { return KiteAdType(false, size); }
  static KiteAdType interstitialAdType() { return KiteAdType(true, kKiteAdSizeInvalid); }

  bool isInterstitial() const { return isInterstitial_; }
  KiteAdSize adSize() const { return adSize_; }
  void setAdSize(KiteAdSize size) { adSize_ = size; }

  // Two interstitials are equal; otherwise the sizes are compared.
  bool isEqual(const KiteAdType& other) const;
  std::string description() const;

 private:
  KiteAdType(bool interstitial, KiteAdSize size) : isInterstitial_(interstitial), adSize_(size) {}

  bool isInterstitial_;
  KiteAdSize adSize_;
};
