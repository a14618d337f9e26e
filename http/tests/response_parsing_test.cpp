// The readers of response heads, Content-Length and redirect targets, on the values servers actually send and on the ones they should not.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "http/GH_HTTPResponseParsing.h"
#include "platform/foundation/value.h"

TEST(ResponseParsing, ContentLengthIsDecimalDigitsOnly) {
  // A length may only be decimal digits, optionally wrapped in spaces or tabs. Leading zeros are
  // allowed and UINT64_MAX is the largest. Any sign, prefix, inner space, trailing text or blank
  // input gives no length.
  const struct {
    const char* text;
    std::optional<uint64_t> want;
  } cases[] = {
      {"0", 0},
      {"010", 10},  // not octal
      {" 42\t", 42},
      {"18446744073709551615", UINT64_MAX},
      {"18446744073709551616", std::nullopt},  // past 64 bits
      {"0x10", std::nullopt},
      {"-1", std::nullopt},  // would wrap to a huge length
      {"+5", std::nullopt},
      {"5 5", std::nullopt},
      {"12abc", std::nullopt},
      {"", std::nullopt},
      {"  ", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(GH_parseContentLength(c.text), c.want) << "'" << c.text << "'";
}

TEST(ResponseParsing, HeadJoinsRepeatedHeadersAndReadsConnection) {
  platform::net::HttpResponseHead head;
  head.status = 200;
  head.statusLine = "HTTP/1.1 200 OK";
  head.version = "HTTP/1.1";
  // The repeated Vary values are joined with ", " in arrival order. The lowercase connection name
  // still matches, and a Close token anywhere in the list closes the connection even beside
  // Keep-Alive.
  head.headers = {{"Vary", "Accept"}, {"Content-Length", "010"}, {"Vary", "Cookie"}, {"connection", "Keep-Alive, Close"}};
  GH_ResponseHeadInfo info = GH_parseResponseHead(head);
  EXPECT_EQ(info.status, 200);
  EXPECT_EQ(info.headers.get("Vary").asString(), "Accept, Cookie");
  EXPECT_EQ(info.contentLength, 10u);
  EXPECT_TRUE(info.closesConnection);

  // A bad Content-Length leaves the length absent without failing the head, and HTTP/1.1 with no
  // Connection header stays open.
  head.headers = {{"Content-Length", "-1"}};
  info = GH_parseResponseHead(head);
  EXPECT_FALSE(info.contentLength);
  EXPECT_FALSE(info.closesConnection);

  // HTTP/1.0 closes by default unless keep-alive is sent, and that value is matched in any letter
  // case.
  head.version = "HTTP/1.0";
  EXPECT_TRUE(GH_parseResponseHead(head).closesConnection);
  head.headers = {{"Connection", "keep-alive"}};
  EXPECT_FALSE(GH_parseResponseHead(head).closesConnection);
}

TEST(ResponseParsing, RedirectLocationsResolveAgainstTheAnsweringURL) {
  // The base has a port, a path and a query, so each case shows which parts a reference keeps. A
  // scheme-relative one takes http, an absolute path keeps host and port, a bare name replaces the
  // last segment, and a query alone keeps the path.
  const std::string base = "http://a.example:8080/dir/page?q=1";
  const struct {
    const char* location;
    std::optional<std::string> want;
  } cases[] = {
      {"https://b.example/x", "https://b.example/x"},
      {"//c.example/y", "http://c.example/y"},
      {"/root", "http://a.example:8080/root"},
      {"other", "http://a.example:8080/dir/other"},
      {"?p=2", "http://a.example:8080/dir/page?p=2"},
      {"  /trimmed ", "http://a.example:8080/trimmed"},
      {"javascript:alert(1)", std::nullopt},
      {"HTTP://d.example", "HTTP://d.example"},
      {"http:no-host", std::nullopt},
      {"file:///etc/passwd", std::nullopt},
      {"ftp://host/file", std::nullopt},
      {"", std::nullopt},
  };
  // Only http and https are followed, in any letter case and left as written. Other schemes, an
  // http URL without a host and an empty location give nothing.
  for (const auto& c : cases) EXPECT_EQ(GH_resolveRedirectLocation(base, c.location), c.want) << c.location;
}

TEST(ResponseParsing, OriginsCompareSchemeHostAndPort) {
  // Hosts compare lowercased, and a missing port becomes the scheme's default: 80, or 443 for
  // https. User info is dropped, and IPv6 hosts keep their brackets.
  EXPECT_EQ(GH_originOf("http://A.example/x"), GH_originOf("http://a.example:80/y"));
  EXPECT_EQ(GH_originOf("https://u:p@a.example/"), (GH_URLOrigin{"https", "a.example", 443}));
  EXPECT_NE(GH_originOf("http://a.example/"), GH_originOf("https://a.example/"));
  EXPECT_NE(GH_originOf("http://127.0.0.1:1000/"), GH_originOf("http://127.0.0.1:1001/"));
  EXPECT_EQ(GH_originOf("http://[::1]:81/").port, 81);
  EXPECT_EQ(GH_originOf("http://[::1]/").host, "[::1]");
}

TEST(ResponseParsing, OnlyLeavingHttpsIsADowngrade) {
  // Only leaving https for http counts, with the scheme matched in any case. Host and port play no
  // part, so an http target on port 443 is still a downgrade.
  EXPECT_TRUE(GH_isSecurityDowngrade("https://a.example/", "http://a.example/"));
  EXPECT_TRUE(GH_isSecurityDowngrade("HTTPS://a.example/", "http://b.example:443/"));
  EXPECT_FALSE(GH_isSecurityDowngrade("https://a.example/", "HTTPS://b.example/"));
  EXPECT_FALSE(GH_isSecurityDowngrade("http://a.example/", "https://a.example/"));
  EXPECT_FALSE(GH_isSecurityDowngrade("http://a.example/", "http://b.example/"));
}

// Set-Cookie values joined by ", " (as a stored answer keeps them) come apart
// at the commas that start a cookie, never inside an Expires date.
TEST(ResponseParsing, JoinedSetCookieValuesComeApartAtEachCookie) {
  // A comma splits only where a name=value begins after it. The commas after x and y and the blank
  // piece stay with "a=x,y,", whose trailing space is trimmed.
  const struct {
    const char* joined;
    std::vector<std::string> cookies;
  } cases[] = {
      {"a=1", {"a=1"}},
      {"a=1; Path=/, b=2", {"a=1; Path=/", "b=2"}},
      {"a=1; Expires=Wed, 21 Oct 2037 07:28:00 GMT, b=2; Expires=Thu, 01 Jan 2038 00:00:00 GMT",
       {"a=1; Expires=Wed, 21 Oct 2037 07:28:00 GMT", "b=2; Expires=Thu, 01 Jan 2038 00:00:00 GMT"}},
      {"a=x,y, , c=3", {"a=x,y,", "c=3"}},
      {"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(GH_splitSetCookieHeader(c.joined), c.cookies) << c.joined;
}

// Expiry dates as servers write them: the three HTTP forms, and the looser
// one without its weekday or its seconds, in GMT or another zone.
TEST(ResponseParsing, HTTPDatesInTheirLooserForms) {
  constexpr double kAt = 784111777;  // Sun, 06 Nov 1994 08:49:37 GMT
  // Accepted forms, in order: RFC 1123, RFC 850 with a two-digit year, asctime with a space-padded
  // day, then the looser ones. Without seconds the time is 37 s earlier. Months and zone names
  // match in any case. EST is five hours behind, so 03:49:37 EST is 08:49:37 GMT, and +0100 makes
  // 09:49:37 equal 08:49:37 GMT.
  const struct {
    const char* text;
    std::optional<double> seconds;
  } cases[] = {
      {"Sun, 06 Nov 1994 08:49:37 GMT", kAt},
      {"Sunday, 06-Nov-94 08:49:37 GMT", kAt},
      {"Sun Nov  6 08:49:37 1994", kAt},
      {"06 Nov 1994 08:49:37 GMT", kAt},
      {"6 Nov 1994 08:49:37 GMT", kAt},
      {"Sun, 06 Nov 1994 08:49 GMT", kAt - 37},
      {"06 nov 1994 08:49:37 utc", kAt},
      {"Sun, 06 Nov 1994 03:49:37 EST", kAt},
      {"Sun, 06 Nov 1994 00:49:37 PST", kAt},
      {"Sun, 06 Nov 1994 09:49:37 +0100", kAt},
      {"Sun, 06 Nov 1994 09:49:37 GMT+01:00", kAt},
      {"Sun, 06 Nov 1994 07:49:37 GMT-0100", kAt},
      {"  Sun, 06 Nov 1994 08:49:37 GMT  ", kAt},
      // Not dates: each field must be there and in range, and nothing may follow.
      {"", std::nullopt},
      {"0", std::nullopt},
      {"-1", std::nullopt},
      {"06 Nov 1994 08:49:37", std::nullopt},
      {"06 Nov 1994 08:49:37 XYZ", std::nullopt},
      {"06 Nov 1994 08:49:37 GMT later", std::nullopt},
      {"Sun 06 Nov 1994 08:49:37 GMT,", std::nullopt},
      {"Fun, 06 Nov 1994 08:49:37 GMT", std::nullopt},
      {"31 Nov 1994 08:49:37 GMT", std::nullopt},
      {"06 Nov 1994 24:49:37 GMT", std::nullopt},
      {"06 Nov 94 08:49:37 GMT", std::nullopt},
      {"06 Nov 1994 08:49:37 +2500", std::nullopt},
      {"06 Nov 1994 08:49:", std::nullopt},
  };
  // Refused cases include a missing or unknown zone, trailing text or comma, a wrong weekday, 31
  // November, hour 24, a two-digit year outside the RFC 850 form and a 25-hour offset.
  for (const auto& c : cases) {
    const auto got = GH_parseHTTPDate(c.text);
    // Presence is asserted first, so a mismatch stops the test before got is dereferenced.
    ASSERT_EQ(got.has_value(), c.seconds.has_value()) << "\"" << c.text << "\"";
    if (got) {
      EXPECT_EQ(got->secondsSince1970, *c.seconds) << c.text;
    }
  }
}
