#pragma once
// The ad size value: a size in points and flags that say how to read it.

#include <cstdint>
#include <string>

#include "platform/ui/geometry.h"

struct KiteAdSize {
  platform::ui::Size size;
  uint32_t flags = 0;
};

// Flag bits.
inline constexpr uint32_t kKiteAdSizeFlagCustom = 1;
inline constexpr uint32_t kKiteAdSizeFlagFullWidth = 2;
inline constexpr uint32_t kKiteAdSizeFlagSkinny = 4;
inline constexpr uint32_t kKiteAdSizeFlagLandscape = 8;
inline constexpr uint32_t kKiteAdSizeFlagAutoHeight = 16;

inline constexpr KiteAdSize kKiteAdSizeBanner{{320, 50}, 0};
inline constexpr KiteAdSize kKiteAdSizeMediumRectangle{{300, 250}, 0};
inline constexpr KiteAdSize kKiteAdSizeFullBanner{{468, 60}, 0};
inline constexpr KiteAdSize kKiteAdSizeLeaderboard{{728, 90}, 0};
inline constexpr KiteAdSize kKiteAdSizeSkyscraper{{120, 600}, 0};
inline constexpr KiteAdSize kKiteAdSizeSmartBannerPortrait{{0, 0}, 18};
inline constexpr KiteAdSize kKiteAdSizeSmartBannerLandscape{{0, 0}, 26};
inline constexpr KiteAdSize kKiteAdSizeSmartBannerSkinnyPortrait{{0, 0}, 22};
inline constexpr KiteAdSize kKiteAdSizeSmartBannerSkinnyLandscape{{0, 0}, 30};
inline constexpr KiteAdSize kKiteAdSizeInvalid{{-1, -1}, 0};

// The invalid or a standard constant whose size matches exactly, else the size as a custom one.
KiteAdSize KiteAdSizeFromCGSize(platform::ui::Size size);
bool KiteAdSizeIsEqual(KiteAdSize a, KiteAdSize b);
bool KiteAdSizeIsStandard(KiteAdSize size);
// A standard size or one of the four smart banners.
bool KiteAdSizeIsKnown(KiteAdSize size);
bool KiteAdSizeIsValid(KiteAdSize size);
bool KiteAdSizeIsFullWidth(KiteAdSize size);
bool KiteAdSizeIsAutoHeight(KiteAdSize size);
// The constant's name ("kKiteAdSizeBanner"), else a description of size and flags.
std::string KiteAdSizeDescription(KiteAdSize size);
