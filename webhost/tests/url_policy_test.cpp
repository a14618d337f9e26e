/*
 * Checks UrlPolicy's routing of each scheme family, including case-insensitive bridge and store
 * matching and the about: pages switch, then the byte rules of isWellFormedURLString.
 */
#include "webhost/url_policy.h"

#include <gtest/gtest.h>

namespace webhost {
namespace {

TEST(UrlPolicyTest, RoutesEachSchemeOnePlace) {
  UrlPolicy policy;
  // The scheme is registered in mixed case; both the lower-case and the original-case URLs below
  // are expected to route to Bridge.
  policy.addBridgeScheme("JSBridge");
  const struct {
    const char* url;
    UrlRoute route;
  } cases[] = {
      {"http://h.test/", UrlRoute::Load},
      {"HTTPS://h.test/a", UrlRoute::Load},
      {"about:blank", UrlRoute::Load},
      {"about:config", UrlRoute::Refused},
      {"jsbridge://ReadNotificationWithId=1", UrlRoute::Bridge},
      {"JSBridge://x", UrlRoute::Bridge},
      {"itms-apps://store.test/app/1", UrlRoute::Store},
      {"ITMS://x", UrlRoute::Store},
      {"itms-books://x", UrlRoute::Store},
      {"mailto:a@b.test", UrlRoute::Contact},
      {"tel:123", UrlRoute::Contact},
      {"sms:123", UrlRoute::Contact},
      {"file:///etc/passwd", UrlRoute::Refused},
      {"javascript:alert(1)", UrlRoute::Refused},
      {"data:text/html,x", UrlRoute::Refused},
      {"/relative", UrlRoute::Refused},
      {"", UrlRoute::Refused},
  };
  for (const auto& c : cases) EXPECT_EQ(c.route, policy.route(c.url)) << c.url;
  // Turning about pages on lets about:config load where the table above expected it to be refused.
  policy.setLoadsAboutPages(true);
  EXPECT_EQ(UrlRoute::Load, policy.route("about:config"));
}

TEST(UrlPolicyTest, WellFormedAddresses) {
  EXPECT_TRUE(isWellFormedURLString("http://h.test/a?b=c"));
  // Rejected in turn: an empty string, a space, a newline, the DEL byte, and bytes above ASCII in
  // the host name.
  for (const char* bad : {"", "http://h.test/a b", "http://h.test/\n", "http://h.test/\x7f", "http://h\xc3\xa9.test/"})
    EXPECT_FALSE(isWellFormedURLString(bad)) << bad;
}

}  // namespace
}  // namespace webhost
