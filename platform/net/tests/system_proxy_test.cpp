// The environment's proxy for a URL: which variable, what no_proxy leaves
// direct, and how the proxy's URL is read.
#include "platform/net/system_proxy.h"

#include <gtest/gtest.h>

using platform::net::HttpProxySettings;
using platform::net::ProxyEnvironment;
using platform::net::proxyForURL;

TEST(SystemProxy, TheVariableOfTheSchemeNamesTheProxyUnlessNoProxyMatches) {
  const ProxyEnvironment env{"http://plain.test:3128", "corp.test:8080", "localhost, .inner.test,10.0.0.1, shop.test:8443"};
  struct Case {
    const char* url;
    const char* host;  // null: direct
    int port;
  } cases[] = {
      {"http://www.example.test/a", "plain.test", 3128},
      {"https://www.example.test/a", "corp.test", 8080},
      {"http://localhost:9/", nullptr, 0},
      {"http://LOCALHOST/", nullptr, 0},
      {"http://a.b.inner.test/", nullptr, 0},
      {"http://inner.test/", nullptr, 0},
      {"http://notinner.test/", "plain.test", 3128},
      {"http://10.0.0.1/", nullptr, 0},
      {"http://10.0.0.10/", "plain.test", 3128},
      {"https://shop.test/", "corp.test", 8080},  // 443 is not the port named
      {"https://shop.test:8443/", nullptr, 0},
      {"ftp://www.example.test/", nullptr, 0},
      {"not a url", nullptr, 0},
  };
  for (const auto& c : cases) {
    auto p = proxyForURL(c.url, env);
    if (!c.host) {
      EXPECT_FALSE(p) << c.url;
      continue;
    }
    ASSERT_TRUE(p) << c.url;
    EXPECT_EQ(p->settings.host, c.host) << c.url;
    EXPECT_EQ(p->settings.port, c.port) << c.url;
    EXPECT_EQ(p->settings.type, HttpProxySettings::Type::HTTP) << c.url;
  }
  EXPECT_FALSE(proxyForURL("http://anything.test/", {"http://plain.test:3128", "", "*"}));
}

TEST(SystemProxy, TheProxyURLGivesTypePortAndCredentials) {
  struct Case {
    const char* value;
    bool found;
    HttpProxySettings::Type type;
    int port;
    const char* user;
  } cases[] = {
      {"socks5://127.0.0.1", true, HttpProxySettings::Type::SOCKS, 1080, nullptr},
      {"http://ann:p%40ss@proxy.test:81/", true, HttpProxySettings::Type::HTTP, 81, "ann"},
      {"http://justuser@proxy.test:81", true, HttpProxySettings::Type::HTTP, 81, nullptr},
      {"https://tls-proxy.test", false, {}, 0, nullptr},
      {"ftp://proxy.test", false, {}, 0, nullptr},
      {"http://proxy.test:99999", false, {}, 0, nullptr},
      {"   ", false, {}, 0, nullptr},
  };
  for (const auto& c : cases) {
    auto p = proxyForURL("http://www.example.test/", {c.value, "", ""});
    ASSERT_EQ(p.has_value(), c.found) << c.value;
    if (!p) continue;
    EXPECT_EQ(p->settings.type, c.type) << c.value;
    EXPECT_EQ(p->settings.port, c.port) << c.value;
    EXPECT_EQ(p->user.has_value(), c.user != nullptr) << c.value;
    if (c.user) {
      EXPECT_EQ(*p->user, c.user);
      EXPECT_EQ(*p->password, "p@ss");
    }
  }
}
