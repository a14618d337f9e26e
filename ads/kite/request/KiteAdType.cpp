/*
 * Interstitials are equal whatever their sizes; any other pair, even an interstitial and a banner,
 * compares size and flags.
 */
#include "ads/kite/request/KiteAdType.h"

bool KiteAdType::isEqual(const KiteAdType& other) const {
  if (isInterstitial_ && other.isInterstitial_) return true;
  return KiteAdSizeIsEqual(adSize_, other.adSize_);
}

std::string KiteAdType::description() const {
  if (isInterstitial_) return "KiteAdType is an interstitial type.";
  return "KiteAdType is banner with size: " + KiteAdSizeDescription(adSize_);
}
