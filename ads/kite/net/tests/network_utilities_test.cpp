// URL, header and number utilities: query building and parsing, HTTP dates,
// cache expiry, tracking-header URL lists and impression tickets.
#include <gtest/gtest.h>

#include <string>

#include "ads/kite/core/KiteNumberUtilities.h"
#include "ads/kite/core/KiteSettings.h"
#include "ads/kite/net/KiteNetworkUtilities.h"
#include "platform/foundation/dates.h"
#include "platform/foundation/settings.h"
#include "platform/testing/sandbox.h"

namespace {

using platform::Dictionary;
using platform::Value;
using platform::net::HTTPHeaders;
using U = KiteNetworkUtilities;

TEST(KiteNetworkUtilities, AppendsQueryParametersKeepingTheAdUrlLast) {
  // Without a query in the URL a "?" starts one; with "x=1" already there the new pair joins with
  // "&"; the space in the value is written as %20.
  EXPECT_EQ(U::appendQueryKeyValueToURL("k", std::string("a b"), std::string("http://h/p")), "http://h/p?k=a%20b");
  EXPECT_EQ(U::appendQueryKeyValueToURL("k", std::string("a b"), std::string("http://h/p?x=1")),
            "http://h/p?x=1&k=a%20b");
  // A nullopt value writes the bare key with no "=".
  EXPECT_EQ(U::appendQueryKeyValueToURL("k", std::nullopt, std::string("http://h/p")), "http://h/p?k");
  // A URL that already ends in "?" is expected to get a second "?", and an empty value, like
  // nullopt, leaves out the "=".
  EXPECT_EQ(U::appendQueryKeyValueToURL("k", std::string(""), std::string("http://h/p?")), "http://h/p??k");
  // With no URL there is nothing to append to, so the result is nullopt.
  EXPECT_FALSE(U::appendQueryKeyValueToURL("k", std::string("v"), std::nullopt));

  // The values cover reserved characters that must be escaped, a number that must be written as
  // "2.5", and an empty value that must come out as a bare key.
  const Dictionary params{{"a", Value("1/2&3")}, {"n", Value(2.5)}, {"e", Value("")}};
  // The new pairs go in the dictionary's order, just before "adurl=". That keeps everything after
  // it, including the ad URL's own "?z=1", at the end and unencoded.
  EXPECT_EQ(U::appendQueryParametersToURL(params, std::string("http://h/c?ai=9&adurl=http://x/y?z=1")),
            "http://h/c?ai=9&a=1%2F2%263&n=2.5&e&adurl=http://x/y?z=1");
  // Each reserved character, "%" itself and the space (as %20, not "+") are escaped, "~" is kept,
  // and bytes above 0x7F are encoded one by one in uppercase hex.
  EXPECT_EQ(U::encodeURL("!*'();:@&=+$,/?%#[] ~\xC3\xA9"),
            "%21%2A%27%28%29%3B%3A%40%26%3D%2B%24%2C%2F%3F%25%23%5B%5D%20~%C3%A9");
}

TEST(KiteNetworkUtilities, ParsesQueriesIntoDictionaries) {
  // Both ";" and "&" split pairs. The empty piece from "&&" and the key-only "c" add nothing, so
  // only A and b remain. With false, "A" keeps its case.
  const Dictionary d = U::dictionaryFromQueryStringWithLowercaseKeys(std::string("A=1;b=2&&c"), false);
  EXPECT_EQ(d.size(), 2u);
  EXPECT_EQ(d.get("A").string(), "1");
  // With true, keys are lowercased, so "A" is stored as "a".
  EXPECT_EQ(U::dictionaryFromQueryStringWithLowercaseKeys(std::string("A=1;b=2&&c"), true).get("a").string(), "1");

  const Dictionary e =
      U::dictionaryFromQueryStringWithLowercaseKeys(std::string("x=a%20b+c&y=1=2&z=%zz&x2=%C3%A9&x=last"), false);
  EXPECT_EQ(e.get("x").string(), "last");  // a later pair replaces an earlier one
  EXPECT_FALSE(e.contains("y"));           // a second "=" drops the pair
  EXPECT_FALSE(e.contains("z"));           // so does a broken escape
  // Percent escapes decode to raw bytes, multi-byte sequences included.
  EXPECT_EQ(e.get("x2").string(), "\xC3\xA9");
  // "+" is not read as a space here; it stays a literal "+".
  EXPECT_EQ(U::dictionaryFromQueryStringWithLowercaseKeys(std::string("p=a+b"), false).get("p").string(), "a+b");
  // A missing query gives an empty dictionary rather than nullopt.
  EXPECT_TRUE(U::dictionaryFromQueryStringWithLowercaseKeys(std::nullopt, false).empty());

  // The URL holds an encoded value followed by a second "=", an empty value, a longer key that
  // starts with "ai", and a fragment.
  const std::string url = "http://h/c?ai=a%20b=c&k=&aix=2#frag";
  // The value is returned without percent-decoding, and it stops before the second "=", so "=c" is
  // not part of it.
  EXPECT_EQ(U::parameterValueForKeyFromURL("ai", url), "a%20b");
  // A key with "=" and nothing after it gives "", which differs from a missing key (nullopt).
  EXPECT_EQ(U::parameterValueForKeyFromURL("k", url), "");
  // Key lookup is case-sensitive.
  EXPECT_FALSE(U::parameterValueForKeyFromURL("AI", url));
  EXPECT_FALSE(U::parameterValueForKeyFromURL("ai", std::string("http://h/c")));
  // Only the text from the last "#" onward is cut, so an earlier "#" survives.
  EXPECT_EQ(U::urlStringWithoutHashFragment(std::string("http://h/a#b#c")), "http://h/a#b");
  EXPECT_EQ(U::urlStringWithoutHashFragment(std::string("http://h/a")), "http://h/a");
}

TEST(KiteNetworkUtilities, ReadsTheThreeHttpDateForms) {
  const double when = 784111777;  // Sun, 06 Nov 1994 08:49:37 GMT
  // The three forms are the comma form ending in GMT, the asctime form with a space-padded day and
  // the year last, and the dashed form with a full weekday and a two-digit year. All three must
  // give the same second.
  for (const char* text : {"Sun, 06 Nov 1994 08:49:37 GMT", "Sun Nov  6 08:49:37 1994", "Sunday, 06-Nov-94 08:49:37 GMT"}) {
    SCOPED_TRACE(text);
    const auto d = U::dateFromHttpDateString(std::string(text));
    ASSERT_TRUE(d);
    // Exact equality on a double works here because each form carries whole seconds.
    EXPECT_EQ(d->secondsSince1970, when);
  }
  EXPECT_FALSE(U::dateFromHttpDateString(std::string("yesterday")));
  EXPECT_FALSE(U::dateFromHttpDateString(std::nullopt));
}

TEST(KiteNetworkUtilities, CacheExpiryFollowsTheHeaders) {
  // The sandbox clock starts at 1e9 seconds, which is the same value as `now` below. Every
  // expected expiry is therefore relative to the time the code under test reads.
  platform::testutil::Sandbox sandbox(1.0e9);
  const double now = 1.0e9;
  const std::string date = platform::dates::rfc1123(platform::Date{now - 100});
  const std::string later = platform::dates::rfc1123(platform::Date{now + 500});
  const std::string earlier = platform::dates::rfc1123(platform::Date{now - 200});
  struct Case {
    HTTPHeaders headers;
    std::optional<double> expiry;
  };
  const Case cases[] = {
      {{{"Cache-Control", "max-age=3600"}, {"Date", date}}, now - 100 + 3600},
      {{{"cache-control", "public, max-age=60"}}, now + 60},  // names in any case
      {{{"CACHE-CONTROL", "max-age=0"}, {"Expires", later}}, std::nullopt},
      {{{"Cache-Control", "no-store, max-age=60"}}, std::nullopt},
      {{{"pragma", "no-cache"}, {"Cache-Control", "max-age=60"}}, std::nullopt},
      {{{"Cache-Control", "max-age=soon"}, {"Expires", later}, {"date", date}}, now + 600},
      {{{"Expires", earlier}, {"Date", date}}, std::nullopt},
      {{{"Expires", "never"}}, std::nullopt},
      {{{"Cache-Control", "max-age=60"}, {"Date", "not a date"}}, std::nullopt},
      {{}, std::nullopt},
  };
  for (const auto& c : cases) {
    // The first header name labels each case in failure output; the empty case shows "(none)".
    SCOPED_TRACE(c.headers.fields().empty() ? "(none)" : c.headers.fields()[0].first);
    const auto got = U::expirationDateFromHeaders(c.headers);
    // Presence is compared first, with ASSERT, so a missing expiry stops the case before it is
    // dereferenced.
    ASSERT_EQ(got.has_value(), c.expiry.has_value());
    if (got) {
      EXPECT_DOUBLE_EQ(got->secondsSince1970, *c.expiry);
    }
  }
}

TEST(KiteNetworkUtilities, HeadersOnlyOfHttpResponses) {
  platform::net::URLResponse r;
  r.url = "https://h/x";
  r.headers.set("X-Kite-Test", "1");
  ASSERT_TRUE(U::headersFromResponse(&r));
  // Header lookup ignores the name's case.
  EXPECT_EQ(U::headersFromResponse(&r)->get("x-kite-test"), "1");
  r.url = "file:///tmp/x";
  // A non-http response, here a file URL, and a null response both give nullopt.
  EXPECT_FALSE(U::headersFromResponse(&r));
  EXPECT_FALSE(U::headersFromResponse(nullptr));
}

TEST(KiteNetworkUtilities, TrackingHeadersListTheirUrls) {
  // Any run of spaces or tabs separates entries. The piece holding a control byte is dropped, and
  // the others are kept in order.
  const auto urls = U::createArrayOfURLsfromHeader(std::string(" http://a/1  https://b/2?x=1 \t bad\x01 "));
  ASSERT_TRUE(urls);
  EXPECT_EQ(*urls, (std::vector<std::string>{"http://a/1", "https://b/2?x=1"}));
  // Whitespace alone gives nullopt rather than an empty list.
  EXPECT_FALSE(U::createArrayOfURLsfromHeader(std::string("   ")));
  EXPECT_FALSE(U::createArrayOfURLsfromHeader(std::nullopt));
}

TEST(KiteNetworkUtilities, ImpressionTicketIsTheThirdAndFourthPathParts) {
  // Splitting on "/" gives "", "x", "abc", "123", so the third and fourth pieces are joined with
  // "/". Whatever follows them is ignored.
  EXPECT_EQ(U::getImpressionTicketFromUrlPath(std::string("/x/abc/123/more")), "abc/123");
  EXPECT_EQ(U::getImpressionTicketFromUrlPath(std::string("/x/abc/123")), "abc/123");
  // With fewer than four pieces there is no ticket.
  EXPECT_FALSE(U::getImpressionTicketFromUrlPath(std::string("/x/abc")));
  EXPECT_FALSE(U::getImpressionTicketFromUrlPath(std::nullopt));
}

TEST(KiteNetworkUtilities, KnowsTheSdkEndpoints) {
  platform::testutil::Sandbox sandbox;
  // Both endpoints are read from the shared settings, which are reset at the end so they do not
  // carry into later tests.
  platform::Settings::shared().set(kKiteMediaURLSetting, "http://media.test/");
  platform::Settings::shared().set(kKiteXFPHostSetting, "ads.xfp.test");
  // Only the script name the code expects counts; a different version number in the name does not.
  EXPECT_TRUE(U::isSDKJavaScriptURL(std::string("http://media.test/sdk-core-v40.js")));
  EXPECT_FALSE(U::isSDKJavaScriptURL(std::string("http://media.test/sdk-core-v41.js")));
  // The host compares without regard to case, and the port does not matter.
  EXPECT_TRUE(U::isXFPURL(std::string("https://ADS.xfp.test:8443/gampad/ads?x")));
  // The XFP host counts only as the URL's host, not when it appears in the path.
  EXPECT_FALSE(U::isXFPURL(std::string("https://other.test/ads.xfp.test")));
  EXPECT_TRUE(U::isMediationURL(std::string("http://h/mediate?k=1")));
  // A mediation URL needs a query after the path.
  EXPECT_FALSE(U::isMediationURL(std::string("http://h/mediate")));
  platform::Settings::shared().reset();
}

TEST(KiteNetworkUtilities, KeepsTheLastNonEmptyUserAgent) {
  platform::testutil::Sandbox sandbox;
  EXPECT_FALSE(U::userAgentString());
  U::setUserAgentString(std::string("Agent/1"));
  // An empty string and nullopt are both ignored, so the last non-empty agent stays.
  U::setUserAgentString(std::string(""));
  U::setUserAgentString(std::nullopt);
  EXPECT_EQ(U::userAgentString(), "Agent/1");
}

TEST(KiteNumberUtilities, WritesShortDecimalsAndMd5) {
  // Trailing zeros and the decimal point are dropped for whole values, zero and negatives
  // included.
  EXPECT_EQ(KiteNumberUtilities::stringWithFloat(1.5f), "1.5");
  EXPECT_EQ(KiteNumberUtilities::stringWithFloat(2.0f), "2");
  EXPECT_EQ(KiteNumberUtilities::stringWithFloat(0.25f), "0.25");
  EXPECT_EQ(KiteNumberUtilities::stringWithFloat(-3.0f), "-3");
  EXPECT_EQ(KiteNumberUtilities::stringWithFloat(0.0f), "0");
  // The digest is lowercase 32-digit hex; the empty string is hashed like any other input.
  EXPECT_EQ(KiteNumberUtilities::md5OfString(""), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(KiteNumberUtilities::md5OfString("abc"), "900150983cd24fb0d6963f7d28e17f72");
}

}  // namespace
