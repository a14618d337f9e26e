#pragma once
// Every bound the engagement SDK puts on what the service's replies and pages
// may ask, in one place. Past one, the rest is dropped and one log line names
// the bound.

#include <cstddef>

namespace engagement::limits {

// Forecast entries read from one reply (or one page's forecast update).
inline constexpr size_t kMaxForecastEntries = 1000;
// The player's achievements read from one reply.
inline constexpr size_t kMaxAchievements = 1000;
// Distinct activity pages one forecast preloads into the permanent cache.
inline constexpr size_t kMaxPreloadPages = 32;

}  // namespace engagement::limits
