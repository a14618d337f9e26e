#include "ads/kite/request/KiteAdSize.h"

#include <cstdio>
#include <iterator>

#include "ads/kite/core/kite_value_text.h"
#include "platform/foundation/device.h"
#include "platform/ui/application.h"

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
constexpr size_t kStandardCount = 5;

std::string sizeText(platform::ui::Size s) {
  return "{" + kite::numberText(platform::Value(static_cast<double>(s.width))) + ", " +
         kite::numberText(platform::Value(static_cast<double>(s.height))) + "}";
}

}  // namespace

KiteAdSize KiteAdSizeFromCGSize(platform::ui::Size size) {
  if (size == kKiteAdSizeInvalid.size) return kKiteAdSizeInvalid;
  for (size_t i = 0; i < kStandardCount; ++i)
    if (size == kNamed[i].size.size) return kNamed[i].size;
  return KiteAdSize{size, kKiteAdSizeFlagCustom};
}

bool KiteAdSizeIsEqual(KiteAdSize a, KiteAdSize b) { return a.size == b.size && a.flags == b.flags; }

platform::ui::Size KiteAdSizeToCGSize(KiteAdSize size) {
  if (KiteAdSizeIsStandard(size)) return size.size;
  if (KiteAdSizeIsFullWidth(size)) {
    const platform::ui::Size screen = platform::ui::Screen::bounds().size;
    const bool landscape = (size.flags & kKiteAdSizeFlagLandscape) != 0;
    platform::ui::Size full{0, 0};
    switch (platform::Device::shared().userInterfaceIdiom()) {
      case platform::UserInterfaceIdiom::Phone:
        full = {landscape ? screen.height : screen.width, landscape ? 32.0f : 50.0f};
        break;
      case platform::UserInterfaceIdiom::Pad:
        full = {landscape ? screen.height : screen.width, (size.flags & kKiteAdSizeFlagSkinny) ? 66.0f : 90.0f};
        break;
      default:
        break;
    }
    if (KiteAdSizeIsAutoHeight(size)) return full;
    if (size.flags & kKiteAdSizeFlagCustom) return {full.width, size.size.height};
    return {0, 0};
  }
  if (size.flags & kKiteAdSizeFlagCustom) return size.size;
  return {0, 0};
}

bool KiteAdSizeIsStandard(KiteAdSize size) {
  for (size_t i = 0; i < kStandardCount; ++i)
    if (KiteAdSizeIsEqual(size, kNamed[i].size)) return true;
  return false;
}

bool KiteAdSizeIsKnown(KiteAdSize size) {
  if (KiteAdSizeIsStandard(size)) return true;
  return size.size == platform::ui::Size{0, 0} &&
         (size.flags == 18 || size.flags == 22 || size.flags == 26 || size.flags == 30);
}

bool KiteAdSizeIsValid(KiteAdSize size) { return (size.flags & kKiteAdSizeFlagCustom) != 0 || KiteAdSizeIsKnown(size); }

bool KiteAdSizeIsFullWidth(KiteAdSize size) { return (size.flags & kKiteAdSizeFlagFullWidth) != 0; }
bool KiteAdSizeIsAutoHeight(KiteAdSize size) { return (size.flags & kKiteAdSizeFlagAutoHeight) != 0; }

std::string KiteAdSizeDescription(KiteAdSize size) {
  for (const auto& n : kNamed)
    if (KiteAdSizeIsEqual(size, n.size)) return n.name;
  char buf[96];
  if (KiteAdSizeIsFullWidth(size)) {
    std::snprintf(buf, sizeof buf, "Full width KiteAdSize with height: %f", static_cast<double>(size.size.height));
    return buf;
  }
  if (size.flags & kKiteAdSizeFlagCustom) return "Custom KiteAdSize: " + sizeText(size.size);
  std::snprintf(buf, sizeof buf, ", %x", size.flags);
  return "KiteAdSize: " + sizeText(size.size) + buf;
}
