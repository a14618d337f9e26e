// Cache-Control read by token, as servers write it and as they should not.
#include <gtest/gtest.h>

#include "platform/net/cache_control.h"

// Expects directive names matched whole and case-insensitively, and text inside quotes skipped.
// max-age needs an unquoted run of decimal digits, so "-1", "1e3" and "\"60\"" give none. An
// unterminated quoted argument still leaves its directive set.
TEST(CacheControl, IsReadByToken) {
  const struct {
    const char* text;
    bool noCache, noStore;
    std::optional<uint64_t> maxAge;
  } cases[] = {
      {"no-cache", true, false, std::nullopt},
      {"private, no-cache", true, false, std::nullopt},
      {"max-age=0, No-Store, must-revalidate", false, true, 0},
      {"public,max-age=3600", false, false, 3600},
      {"no-cache=\"Set-Cookie, X-Y\", max-age=60", true, false, 60},
      {"private=\"no-store\", max-age=5", false, false, 5},  // quoted text is no directive
      {"no-cacheable, x-no-store", false, false, std::nullopt},
      {"max-age=\"60\"", false, false, std::nullopt},
      {"max-age=-1, max-age=1e3", false, false, std::nullopt},
      {"", false, false, std::nullopt},
      {",,, ,", false, false, std::nullopt},
      {"no-cache=\"unterminated", true, false, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto cc = platform::net::parseCacheControl(c.text);
    EXPECT_EQ(cc.noCache, c.noCache) << c.text;
    EXPECT_EQ(cc.noStore, c.noStore) << c.text;
    // The failing case's header text is printed with each mismatch.
    EXPECT_EQ(cc.maxAge, c.maxAge) << c.text;
  }
}
