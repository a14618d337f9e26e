// The readers of response heads, Content-Length and redirect targets, on the values servers actually send and on the ones they should not.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "http/GH_HTTPResponseParsing.h"

TEST(ResponseParsing, ContentLengthIsDecimalDigitsOnly) {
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
  head.headers = {{"Vary", "Accept"}, {"Content-Length", "010"}, {"Vary", "Cookie"}, {"connection", "Keep-Alive, Close"}};
  GH_ResponseHeadInfo info = GH_parseResponseHead(head);
  EXPECT_EQ(info.status, 200);
  EXPECT_EQ(info.headers.get("Vary").asString(), "Accept, Cookie");
  EXPECT_EQ(info.contentLength, 10u);
  EXPECT_TRUE(info.closesConnection);

  head.headers = {{"Content-Length", "-1"}};
  info = GH_parseResponseHead(head);
  EXPECT_FALSE(info.contentLength);
  EXPECT_FALSE(info.closesConnection);

  head.version = "HTTP/1.0";
  EXPECT_TRUE(GH_parseResponseHead(head).closesConnection);
  head.headers = {{"Connection", "keep-alive"}};
  EXPECT_FALSE(GH_parseResponseHead(head).closesConnection);
}

TEST(ResponseParsing, RedirectLocationsResolveAgainstTheAnsweringURL) {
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
  for (const auto& c : cases) EXPECT_EQ(GH_resolveRedirectLocation(base, c.location), c.want) << c.location;
}

TEST(ResponseParsing, OriginsCompareSchemeHostAndPort) {
  EXPECT_EQ(GH_originOf("http://A.example/x"), GH_originOf("http://a.example:80/y"));
  EXPECT_EQ(GH_originOf("https://u:p@a.example/"), (GH_URLOrigin{"https", "a.example", 443}));
  EXPECT_NE(GH_originOf("http://a.example/"), GH_originOf("https://a.example/"));
  EXPECT_NE(GH_originOf("http://127.0.0.1:1000/"), GH_originOf("http://127.0.0.1:1001/"));
  EXPECT_EQ(GH_originOf("http://[::1]:81/").port, 81);
  EXPECT_EQ(GH_originOf("http://[::1]/").host, "[::1]");
}

TEST(ResponseParsing, OnlyLeavingHttpsIsADowngrade) {
  EXPECT_TRUE(GH_isSecurityDowngrade("https://a.example/", "http://a.example/"));
  EXPECT_TRUE(GH_isSecurityDowngrade("HTTPS://a.example/", "http://b.example:443/"));
  EXPECT_FALSE(GH_isSecurityDowngrade("https://a.example/", "HTTPS://b.example/"));
  EXPECT_FALSE(GH_isSecurityDowngrade("http://a.example/", "https://a.example/"));
  EXPECT_FALSE(GH_isSecurityDowngrade("http://a.example/", "http://b.example/"));
}

// Set-Cookie values joined by ", " (as a stored answer keeps them) come apart
// at the commas that start a cookie, never inside an Expires date.
TEST(ResponseParsing, JoinedSetCookieValuesComeApartAtEachCookie) {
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
