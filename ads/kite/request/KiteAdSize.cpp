/*
 * Matches, tests and names ad sizes against the constants in kNamed. Its first five entries are
 * the fixed standard sizes that KiteAdSizeFromCGSize and KiteAdSizeIsStandard search. The smart
 * banners and the invalid marker after them are looked up only by KiteAdSizeDescription.
 */
#include "ads/kite/request/KiteAdSize.h"

#include <cstdio>
#include <iterator>

#include "ads/kite/core/kite_value_text.h"

namespace {

struct Named {
  KiteAdSize size;
  const char* name;
};

// In the order descriptions look them up.
constexpr Named kNamed[] = {
    {kKiteAdSizeBanner, "kKiteAdSizeBanner"},
    {kKiteAdSizeMediumRectangle, "kKiteAdSizeMediumRectangle"},
    {kKiteAdSizeFullBanner, "kKiteAdSizeFullBanner"},
    {kKiteAdSizeLeaderboard, "kKiteAdSizeLeaderboard"},
    {kKiteAdSizeSkyscraper, "kKiteAdSizeSkyscraper"},
    {kKiteAdSizeSmartBannerSkinnyPortrait, "kKiteAdSizeSmartBannerSkinnyPortrait"},
    {kKiteAdSizeSmartBannerSkinnyLandscape, "kKiteAdSizeSmartBannerSkinnyLandscape"},
    {kKiteAdSizeSmartBannerPortrait, "kKiteAdSizeSmartBannerPortrait"},
    {kKiteAdSizeSmartBannerLandscape, "kKiteAdSizeSmartBannerLandscape"},
    {kKiteAdSizeInvalid, "kKiteAdSizeInvalid"},
};
// Reordering kNamed changes which sizes count as standard.
constexpr size_t kStandardCount = 5;

std::string sizeText(platform::ui::Size s) {
  return "{" + kite::numberText(platform::Value(static_cast<double>(s.width))) + ", " +
         kite::numberText(platform::Value(static_cast<double>(s.height))) + "}";
}

}  // namespace

KiteAdSize KiteAdSizeFromCGSize(platform::ui::Size size) {
  if (size == kKiteAdSizeInvalid.size) return kKiteAdSizeInvalid;
  // Only the size is matched, so {320, 50} becomes kKiteAdSizeBanner with flags 0, while {320, 51}
  // or {0, 0} becomes a custom size with flag 1.
  for (size_t i = 0; i < kStandardCount; ++i)
    if (size == kNamed[i].size.size) return kNamed[i].size;
  return KiteAdSize{size, kKiteAdSizeFlagCustom};
}

bool KiteAdSizeIsEqual(KiteAdSize a, KiteAdSize b) { return a.size == b.size && a.flags == b.flags; }

bool KiteAdSizeIsStandard(KiteAdSize size) {
  // Flags are compared too, so {320, 50} with the custom flag is not standard.
  for (size_t i = 0; i < kStandardCount; ++i)
    if (KiteAdSizeIsEqual(size, kNamed[i].size)) return true;
  return false;
}

bool KiteAdSizeIsKnown(KiteAdSize size) {
  if (KiteAdSizeIsStandard(size)) return true;
  // 18, 22, 26 and 30 are FullWidth plus AutoHeight with nothing, Skinny, Landscape, or both
  // added, and they require a zero size.
  return size.size == platform::ui::Size{0, 0} &&
         (size.flags == 18 || size.flags == 22 || size.flags == 26 || size.flags == 30);
}

// The invalid constant has no custom flag and is not known, so it fails.
bool KiteAdSizeIsValid(KiteAdSize size) { return (size.flags & kKiteAdSizeFlagCustom) != 0 || KiteAdSizeIsKnown(size); }

bool KiteAdSizeIsFullWidth(KiteAdSize size) { return (size.flags & kKiteAdSizeFlagFullWidth) != 0; }
bool KiteAdSizeIsAutoHeight(KiteAdSize size) { return (size.flags & kKiteAdSizeFlagAutoHeight) != 0; }

std::string KiteAdSizeDescription(KiteAdSize size) {
  for (const auto& n : kNamed)
    if (KiteAdSizeIsEqual(size, n.size)) return n.name;
  char buf[96];
  // Unnamed full-width sizes report only their height, e.g. "…height: 40.000000". Other unnamed,
  // non-custom sizes end with their flags in hex, so 16 prints as ", 10".
  if (KiteAdSizeIsFullWidth(size)) {
    std::snprintf(buf, sizeof buf, "Full width KiteAdSize with height: %f", static_cast<double>(size.size.height));
    return buf;
  }
  if (size.flags & kKiteAdSizeFlagCustom) return "Custom KiteAdSize: " + sizeText(size.size);
  std::snprintf(buf, sizeof buf, ", %x", size.flags);
  return "KiteAdSize: " + sizeText(size.size) + buf;
}
