#include "platform/net/cookie_store.h"

#include <gtest/gtest.h>

#include "platform/runloop/clock.h"

namespace {

using platform::net::CookieStore;

TEST(CookieStore, MatchesDomainPathAndScheme) {
  CookieStore store;
  const std::string from = "http://www.example.org/shop/cart";
  EXPECT_TRUE(store.setCookieFromHeader("a=1", from));                        // host only, path /shop
  EXPECT_TRUE(store.setCookieFromHeader("b=2; Domain=.example.org; Path=/", from));
  EXPECT_TRUE(store.setCookieFromHeader("c=3; Path=/; Secure", from));
  EXPECT_TRUE(store.setCookieFromHeader("d=4; path=/shop/cart; HttpOnly", from));
  // Refused: another site's domain, no name, control characters.
  EXPECT_FALSE(store.setCookieFromHeader("e=5; Domain=evil.com", from));
  EXPECT_FALSE(store.setCookieFromHeader("=5", from));
  EXPECT_FALSE(store.setCookieFromHeader("f=\r\nX: y", from));
  EXPECT_FALSE(store.setCookieFromHeader("g=1", "file:///tmp/x"));

  struct Case {
    const char* url;
    const char* header;
  } cases[] = {
      {"http://www.example.org/shop/cart/item", "d=4; a=1; b=2"},
      {"http://www.example.org/shop", "a=1; b=2"},
      {"http://www.example.org/shopping", "b=2"},
      {"https://www.example.org/", "b=2; c=3"},
      {"http://cdn.example.org/shop/x", "b=2"},
      {"http://example.org.evil.com/", ""},
      {"http://WWW.EXAMPLE.ORG/shop/", "a=1; b=2"},
  };
  for (const auto& k : cases) EXPECT_EQ(store.cookieHeaderForURL(k.url), k.header) << k.url;
}

TEST(CookieStore, ExpiryOnTheInstalledClockAndReplacement) {
  platform::ScopedVirtualClock clock(1.7e9);
  CookieStore store;
  const std::string url = "http://h.test/";
  store.setCookieFromHeader("short=1; Max-Age=10", url);
  store.setCookieFromHeader("dated=1; Expires=Wed, 01 Jan 2020 00:00:00 GMT", url);  // already past
  store.setCookieFromHeader("keep=1", url);
  store.setCookieFromHeader("keep=2", url);
  EXPECT_EQ(store.cookieHeaderForURL(url), "short=1; keep=2");
  clock->advance(11);
  EXPECT_EQ(store.cookieHeaderForURL(url), "keep=2");
  store.setCookieFromHeader("keep=gone; Max-Age=0", url);
  EXPECT_TRUE(store.allCookies().empty());
}

}  // namespace
