// Form encoding, URLs, timestamps and signatures of engagement API requests.
#include <gtest/gtest.h>

#include "engagement/KDRequestStore.h"
#include "engagement/KDRequestUtils.h"
#include "engagement/KDSignatureUtils.h"
#include "engagement/KDURLUtils.h"
#include "engagement/Kudos.h"
#include "engagement/tests/engagement_fixture.h"
#include "platform/runloop/clock.h"

using platform::Array;
using platform::Dictionary;
using platform::Value;

namespace {

// Copies the request's POST body into a string, or returns empty when the request has no body.
std::string bodyOf(const GH_HTTPRequest& r) {
  auto body = r.postBody();
  return body ? std::string(body->begin(), body->end()) : std::string();
}

// The clock is fixed at a fractional second, so every timestamp appended in these tests is the
// same millisecond value, 1700000000123.
class RequestUtils : public ::testing::Test {
 protected:
  platform::ScopedVirtualClock clock{1700000000.123};
  kdtest::ScopedContext ctx;
};

// Nested dictionaries become bracket paths, and array elements repeat the name with "[]". Dates
// become milliseconds (1.5 s gives 1500), spaces become "+", reserved characters are
// percent-encoded, and null becomes an empty value.
TEST_F(RequestUtils, NestedParametersEncodeAsTheServerReadsThem) {
  struct Case {
    Value params;
    std::string expected;
  } cases[] = {
      {Dictionary{{"device", Dictionary{{"model", "x"}}}}, "device[model]=x"},
      {Dictionary{{"events", Array{Dictionary{{"name", "turkey"}, {"z", platform::Date{1.5}}},
                                   Dictionary{{"name", "six pack"}, {"z", platform::Date{2.0}}}}}},
       "events[][name]=turkey&events[][z]=1500&events[][name]=six+pack&events[][z]=2000"},
      {Dictionary{{"q", "a b&c"}}, "q=a+b%26c"},
      {Dictionary{{"keep", "A-z_0.9,"}, {"utf", "\xC3\xA9/="}}, "keep=A-z_0.9,&utf=%C3%A9%2F%3D"},
      {Dictionary{{"on", true}, {"off", false}, {"n", 42}, {"r", 2.5}, {"none", nullptr}},
       "on=true&off=false&n=42&r=2.5&none="},
      {Dictionary{{"tags", Array{"a", "b"}}}, "tags[]=a&tags[]=b"},
      {Dictionary{{"we[ird", "x"}}, "we%5Bird=x"},
      {Value("bare"), "bare"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.expected, KDRequestUtils::buildNestedQuery(c.params));
}

TEST_F(RequestUtils, TimestampsAndQueryStrings) {
  // Milliseconds are truncated, not rounded: 1700000000.1239 s gives ...123 rather than ...124.
  EXPECT_EQ(1700000000123u, KDURLUtils::longForDate(platform::Date{1700000000.1239}));
  // The timestamp is appended only when no parameter is named exactly "z". In the last case, "xz"
  // does not count, so z is added.
  EXPECT_EQ("z=1700000000123", KDURLUtils::addTimestamp(""));
  EXPECT_EQ("a=1&z=1700000000123", KDURLUtils::addTimestamp("a=1"));
  EXPECT_EQ("z=5", KDURLUtils::addTimestamp("z=5"));
  EXPECT_EQ("a=1&z=5", KDURLUtils::addTimestamp("a=1&z=5"));
  EXPECT_EQ("a=1&xz=5&z=1700000000123", KDURLUtils::addTimestamp("a=1&xz=5"));

  // The base URL's own query comes first, and the new parameters follow it. The timestamp is added
  // only when the last argument is true.
  EXPECT_EQ("o=1&b=2", KDURLUtils::queryStringURLForBaseWithParamsWithMethodWithTimestamp(
                           "https://h/p?o=1", Dictionary{{"b", 2}}, "GET", false));
  EXPECT_EQ("o=1&z=1700000000123", KDURLUtils::queryStringURLForBaseWithParamsWithMethodWithTimestamp(
                                       "https://h/p?o=1", Dictionary{}, "GET", true));

  // Stripping removes the query, the fragment and any user credentials, and keeps the scheme,
  // host, port and path.
  const std::pair<std::string, std::string> strips[] = {
      {"https://api.example.com/v5/a.json?x=1#f", "https://api.example.com/v5/a.json"},
      {"http://127.0.0.1:8080/p?q", "http://127.0.0.1:8080/p"},
      {"https://user:pw@h.example/p", "https://h.example/p"},
      {"https://h.example", "https://h.example"},
  };
  for (const auto& [in, out] : strips) EXPECT_EQ(out, KDURLUtils::stripURL(in)) << in;

  // A later duplicate wins (a=3). Entries without "=" (c), with a second "=" (d=1=2) or with a bad
  // percent escape (bad) are dropped, while an empty value (e) is kept.
  Dictionary parsed = KDURLUtils::parseQueryString("a=1&b=x%20y&c&d=1=2&a=3&bad=%zz&e=");
  EXPECT_EQ((Dictionary{{"a", "3"}, {"b", "x y"}, {"e", ""}}), parsed);
}

TEST_F(RequestUtils, EndpointsFollowTheConfiguredServers) {
  ctx.config.server = "https://api.example.com";
  const std::string app = kdtest::kAppId;
  EXPECT_EQ("https://api.example.com/v5/apps/" + app + "/session.json", KDURLUtils::urlBaseForSessionStart());
  EXPECT_EQ("https://api.example.com/v5/session.json", KDURLUtils::urlBaseForSessionEnd());
  EXPECT_EQ("https://api.example.com/v5/apps/" + app + "/session/sync.json", KDURLUtils::urlBaseForSync());
  EXPECT_EQ("https://api.example.com/v5/events.json", KDURLUtils::urlBaseForSendEvent());
  EXPECT_EQ("https://api.example.com/optout.json", KDURLUtils::urlBaseForOptOutIn());
  EXPECT_EQ("https://ads.example/transactions", KDURLUtils::urlBaseForInstall());
  EXPECT_EQ("https://portal.example/apps/" + app + "/portal?origin=badge",
            KDURLUtils::urlBaseForPortal(Dictionary{{"origin", "badge"}}));
  EXPECT_EQ("https://portal.example/apps/" + app + "/portal", KDURLUtils::urlBaseForPortal(std::nullopt));
  EXPECT_EQ("POST", KDRequestUtils::requestMethods().at("session_end"));
  // The method table has exactly eight entries.
  EXPECT_EQ(8u, KDRequestUtils::requestMethods().size());
}

TEST_F(RequestUtils, GetRequestsAreSignedOverTheSortedQuery) {
  ctx.session.sessionId_ = "srv-42";
  auto r = KDRequestUtils::requestForUrlStringWithParamsWithMethod(
      std::string(KDRequestConfig::kDefaultServerUrl) + "/v5/user.json", Dictionary{{"b", 1}, {"a", "x y"}}, "GET");
  // The URL keeps the parameters in the order given, b before a, with the timestamp last.
  EXPECT_EQ("https://api.kudosrewards.com/v5/user.json?b=1&a=x+y&z=1700000000123", r->url().value_or(""));
  KDRequestUtils::signRequest(*r);
  const std::string url = r->url().value_or("");
  const auto [unsigned_, sig] = kdtest::splitSignature(url);
  // Signing leaves the URL unchanged apart from the appended signature; sorting happens only in
  // the text that gets signed.
  EXPECT_EQ("https://api.kudosrewards.com/v5/user.json?b=1&a=x+y&z=1700000000123", unsigned_);
  EXPECT_EQ(kdtest::expectedSignature("GET", "https://api.kudosrewards.com", "/v5/user.json",
                                      "b=1&a=x+y&z=1700000000123", kdtest::kAppId, "srv-42"),
            sig);
  // The signature contains no "+" or "/", which would otherwise need escaping inside a query.
  EXPECT_EQ(std::string::npos, sig.find_first_of("+/"));

  // Equal names order by value.
  EXPECT_EQ("a=1&a=2&b=1", KDSignatureUtils::sortedQueryForSigning("b=1&a=2&a=1"));
  // A bare name sorts before the same name with a value.
  EXPECT_EQ("a&a=0&b", KDSignatureUtils::sortedQueryForSigning("b&a=0&a"));
}

// With POST, the parameters go into the "_postString" user info and the URL stays bare. Signing
// then puts that string, plus the signature, into the body. No session id is set here, so the
// expected signature uses an empty one.
TEST_F(RequestUtils, PostBodiesCarryTheSignatureAndPutIsForm) {
  auto r = KDRequestUtils::requestForUrlStringWithParamsWithMethod(KDURLUtils::urlBaseForSendEvent(),
                                                                   Dictionary{{"event", "turkey"}}, "POST");
  EXPECT_EQ("https://api.kudosrewards.com/v5/events.json", r->url().value_or(""));
  EXPECT_EQ("event=turkey&z=1700000000123", r->userInfo()["_postString"].asString());
  KDRequestUtils::signRequest(*r);
  const auto [body, sig] = kdtest::splitSignature(bodyOf(*r));
  EXPECT_EQ("event=turkey&z=1700000000123", body);
  EXPECT_EQ(kdtest::expectedSignature("POST", "https://api.kudosrewards.com", "/v5/events.json", body,
                                      kdtest::kAppId, ""),
            sig);

  // A PUT is sent as a form, with the URL-encoded content type.
  auto put = KDRequestUtils::requestForUrlStringWithParamsWithMethod(KDURLUtils::urlBaseForSessionUpdate(),
                                                                     Dictionary{{"a", 1}}, "PUT");
  EXPECT_EQ("application/x-www-form-urlencoded",
            put->requestHeaders().value_or(Dictionary{}).get("Content-Type").asString());
}

// Only the API domain itself, or hosts below it, may be signed, whatever the case of the letters.
// A host that merely starts or ends with the domain, or has it only in its path, is not signed.
TEST_F(RequestUtils, OnlyHostsOfTheApiDomainAreSigned) {
  const std::pair<const char*, bool> hosts[] = {
      {"https://api.kudosrewards.com/v5/x", true},
      {"https://kudosrewards.com/x", true},
      {"https://a.b.KudosRewards.com/x", true},
      {"https://evilkudosrewards.com/x", false},
      {"https://kudosrewards.com.evil.org/x", false},
      {"https://example.org/kudosrewards.com", false},
  };
  for (const auto& [url, signs] : hosts) EXPECT_EQ(signs, KDRequestUtils::maySignURL(url)) << url;

  // Elsewhere (a test server): under the configured address, at a path boundary.
  ctx.config.server = "http://127.0.0.1:5000";
  EXPECT_TRUE(KDRequestUtils::maySignURL("http://127.0.0.1:5000/v5/events.json"));
  EXPECT_FALSE(KDRequestUtils::maySignURL("http://127.0.0.1:50001/v5/events.json"));

  // A POST elsewhere still gets its body, unsigned.
  auto r = KDRequestUtils::requestForUrlStringWithParamsWithMethod("https://ads.example/transactions",
                                                                   Dictionary{{"k", "v"}}, "POST");
  // Signing skips a host outside the domain, but the request still gets its form body (for POST)
  // or its query (for GET).
  KDRequestUtils::signRequest(*r);
  EXPECT_EQ("k=v", bodyOf(*r));
  auto g = KDRequestUtils::requestForUrlStringWithParamsWithMethod("https://ads.example/t", Dictionary{{"k", "v"}},
                                                                   "GET");
  KDRequestUtils::signRequest(*g);
  EXPECT_EQ("https://ads.example/t?k=v", g->url().value_or(""));
}

TEST_F(RequestUtils, DetailedLoggingShowsNoKeySignatureOrBody) {
  // Level 3 turns on detailed logging. It is reset below because the Kudos instance is shared
  // across tests.
  Kudos::sharedInstance()->setLogLevel(3);
  ctx.session.sessionId_ = "srv-1";
  testing::internal::CaptureStderr();
  auto r = KDRequestUtils::requestForUrlStringWithParamsWithMethod(
      KDURLUtils::urlBaseForSendEvent(), Dictionary{{"device", Dictionary{{"udid", "SECRET-UDID"}}}}, "POST");
  KDRequestUtils::signRequest(*r);
  KDRequestRecord record;
  record.requestID = "id";
  // A stored signature that cannot match, so validRequest fails and logs its mismatch message.
  record.dbSig = "tampered";
  EXPECT_FALSE(KDSignatureUtils::validRequest(record));
  const std::string log = testing::internal::GetCapturedStderr();
  Kudos::sharedInstance()->setLogLevel(0);
  const auto [body, sig] = kdtest::splitSignature(bodyOf(*r));
  ASSERT_FALSE(sig.empty());
  EXPECT_NE(std::string::npos, log.find("Sigs do not match"));  // the detailed log was on
  // Although detailed logging was on, the log must show neither the request signature, the device
  // id in the body, the stored signature nor the computed one.
  EXPECT_EQ(std::string::npos, log.find(sig));
  EXPECT_EQ(std::string::npos, log.find("SECRET-UDID"));
  EXPECT_EQ(std::string::npos, log.find("tampered"));
  EXPECT_EQ(std::string::npos, log.find(*KDSignatureUtils::sigForRequest(record)));
}

}  // namespace
