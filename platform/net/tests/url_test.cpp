/*
 * Tests for the URL string helpers. parseURL must give each part of URLs that have an authority
 * and reject bad ports and hosts. splitURLComponents must keep an absent part apart from an empty
 * one, splitAuthority must cut without checking, and splitURL must lower and fill in http and
 * https parts. The small scheme, origin, query and resolving helpers are checked with single
 * examples.
 */
#include "platform/net/url.h"

#include <gtest/gtest.h>

namespace platform::net {
namespace {

TEST(URLTest, ParsesThePartsAsWritten) {
  struct Case {
    const char* url;
    bool ok;
    // Empty defaults let the failing cases list only the URL and false.
    const char* scheme = "";
    const char* user = "";
    const char* host = "";
    std::optional<int> port = std::nullopt;
    const char* path = "";
    const char* query = "";
    const char* fragment = "";
  };
  // Among the cases: "#" is cut before "?", so "f?notquery" stays a fragment, and an empty port
  // after ":" counts as no port. Failures include ports out of range, negative, non-numeric or
  // doubled, text between "]" and the port, an empty host, no authority, and no scheme.
  const Case cases[] = {
      {"http://Api.Test:8080/v5/session.json?a=1&b=2#top", true, "http", "", "Api.Test", 8080, "/v5/session.json",
       "a=1&b=2", "top"},
      {"kMsg://Cmd/Open?URL=X", true, "kMsg", "", "Cmd", std::nullopt, "/Open", "URL=X", ""},
      {"https://u:p@h.test", true, "https", "u:p", "h.test", std::nullopt, "", "", ""},
      {"http://[::1]:9/x", true, "http", "", "[::1]", 9, "/x", "", ""},
      {"http://[::1]/x", true, "http", "", "[::1]", std::nullopt, "/x", "", ""},
      {"http://h.test:/x", true, "http", "", "h.test", std::nullopt, "/x", "", ""},
      {"http://h.test?q#f", true, "http", "", "h.test", std::nullopt, "", "q", "f"},
      {"http://h.test/a#f?notquery", true, "http", "", "h.test", std::nullopt, "/a", "", "f?notquery"},
      {"http://h.test:65536/", false},
      {"http://h.test:-1/", false},
      {"http://h.test:8x/", false},
      {"http://h.test:1:2/", false},
      {"http://[::1]x:80/", false},
      {"http:///path", false},
      {"http://:80/", false},
      {"mailto:a@b.test", false},
      {"://h.test/", false},
      {"/relative/path", false},
      {"", false},
  };
  for (const auto& c : cases) {
    const auto u = parseURL(c.url);
    ASSERT_EQ(u.has_value(), c.ok) << c.url;
    if (!u) continue;
    EXPECT_EQ(u->scheme, c.scheme) << c.url;
    EXPECT_EQ(u->user, c.user) << c.url;
    EXPECT_EQ(u->host, c.host) << c.url;
    EXPECT_EQ(u->port, c.port) << c.url;
    EXPECT_EQ(u->path, c.path) << c.url;
    EXPECT_EQ(u->query, c.query) << c.url;
    EXPECT_EQ(u->fragment, c.fragment) << c.url;
  }
  // hostName strips the brackets of an IPv6 literal and leaves other hosts as they are.
  EXPECT_EQ(parseURL("http://[::1]:9/")->hostName(), "::1");
  EXPECT_EQ(parseURL("http://h.test/")->hostName(), "h.test");
}

// nullopt means the delimiter was absent, while "" means it was there with nothing after it, as in
// "mailto:x?".
TEST(URLTest, SplitsAnyAbsoluteURLTellingAbsentPartsFromEmptyOnes) {
  using Opt = std::optional<std::string>;
  struct Case {
    const char* url;
    const char* scheme;
    Opt authority;
    const char* path;
    Opt query;
    Opt fragment;
  };
  const Case cases[] = {
      {"mailto:x?ai=1", "mailto", std::nullopt, "x", "ai=1", std::nullopt},
      {"mailto:x?", "mailto", std::nullopt, "x", "", std::nullopt},
      {"about:blank#", "about", std::nullopt, "blank", std::nullopt, ""},
      {"http://U@H.test:99/a/b?q=1#f", "http", "U@H.test:99", "/a/b", "q=1", "f"},
      {"http://h.test?q", "http", "h.test", "", "q", std::nullopt},
      {"file:///etc/x.pac", "file", "", "/etc/x.pac", std::nullopt, std::nullopt},
      {"file:/etc/x.pac", "file", std::nullopt, "/etc/x.pac", std::nullopt, std::nullopt},
      {"kMsg://", "kMsg", "", "", std::nullopt, std::nullopt},
      {"x:a#f?notquery", "x", std::nullopt, "a", std::nullopt, "f?notquery"},
  };
  for (const auto& c : cases) {
    const auto u = splitURLComponents(c.url);
    ASSERT_TRUE(u) << c.url;
    EXPECT_EQ(u->scheme, c.scheme) << c.url;
    EXPECT_EQ(u->authority, c.authority) << c.url;
    EXPECT_EQ(u->path, c.path) << c.url;
    EXPECT_EQ(u->query, c.query) << c.url;
    EXPECT_EQ(u->fragment, c.fragment) << c.url;
  }
  // Without a scheme there is nothing to split.
  EXPECT_FALSE(splitURLComponents("/relative?x"));
  EXPECT_FALSE(splitURLComponents(":x"));

  // The authority is cut without judging its port or host.
  auto a = splitAuthority("u:p@h.test:8x");
  EXPECT_EQ(a.user, "u:p");
  EXPECT_EQ(a.host, "h.test");
  EXPECT_EQ(a.port, "8x");
  a = splitAuthority("[::1]");
  EXPECT_EQ(a.user, std::nullopt);
  EXPECT_EQ(a.host, "[::1]");
  EXPECT_EQ(a.port, std::nullopt);
  // An unclosed bracket makes the whole rest the host, with no port.
  a = splitAuthority("[::1");
  EXPECT_EQ(a.host, "[::1");
  EXPECT_EQ(a.port, std::nullopt);
  // An empty host is returned as it is; only parseURL rejects it.
  a = splitAuthority(":80");
  EXPECT_EQ(a.host, "");
  EXPECT_EQ(a.port, "80");
}

TEST(URLTest, HttpPartsAreLoweredWithDefaultPorts) {
  // Scheme and host are lowered, https gets port 443, and an empty path becomes "/".
  auto p = splitURL("HTTPS://Shop.Test?x");
  ASSERT_TRUE(p);
  EXPECT_EQ(p->scheme, "https");
  EXPECT_EQ(p->host, "shop.test");
  EXPECT_EQ(p->port, 443);
  EXPECT_EQ(p->path, "/");
  p = splitURL("http://h.test:81/a/b?q");
  ASSERT_TRUE(p);
  EXPECT_EQ(p->port, 81);
  EXPECT_EQ(p->path, "/a/b");
  // Only http and https are accepted.
  EXPECT_FALSE(splitURL("ftp://h.test/"));
  EXPECT_FALSE(splitURL("itms-apps://store.test/app"));
}

TEST(URLTest, SchemesOriginsAndQueries) {
  EXPECT_EQ(urlScheme("kMsg://x"), "kMsg");
  EXPECT_EQ(urlSchemeLowered("kMsg://x"), "kmsg");
  EXPECT_EQ(urlScheme("itms-apps://x"), "itms-apps");
  EXPECT_EQ(urlScheme("tel:123"), "tel");
  // A scheme must start with a letter and hold no "/", so these three give "".
  EXPECT_EQ(urlScheme("/path:x"), "");
  EXPECT_EQ(urlScheme("1http://x"), "");
  EXPECT_EQ(urlScheme("noscheme"), "");
  EXPECT_EQ(urlOrigin("http://h.test:8/a?b#c"), "http://h.test:8");
  EXPECT_EQ(urlOrigin("http://h.test"), "http://h.test");
  EXPECT_EQ(urlOrigin("about:blank"), "");
  EXPECT_EQ(urlWithoutQuery("http://h.test/a?b#c"), "http://h.test/a");
  EXPECT_EQ(urlWithoutQuery("http://h.test/a#c?d"), "http://h.test/a");
  // "../c" from /a/b merges to /a/../c, which reduces to /c.
  EXPECT_EQ(resolveURL("http://h.test/a/b", "../c?d"), "http://h.test/c?d");
}

}  // namespace
}  // namespace platform::net
