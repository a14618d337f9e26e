// Proxy auto-configuration scripts: the answer read in order, the helpers
// scripts rely on, and scripts that never end or eat memory stopped.
#include <gtest/gtest.h>

#include <ctime>

#include "platform/foundation/settings.h"
#include "platform/runloop/clock.h"
#include "platform/web/proxy_auto_config.h"

using platform::web::ProxyEntry;
using platform::web::runProxyAutoConfig;

// parseProxyList keeps entries in the order written and drops any it cannot read. Of the five
// entries here, "bogus x:1" goes because its kind is unknown and "PROXY nport" goes because it has
// no port. That leaves HTTP, then SOCKS5 (counted as SOCKS), then DIRECT. Spaces before entries
// and around semicolons are tolerated.
TEST(ProxyAutoConfig, AnswersAreReadInOrder) {
  auto list = platform::web::parseProxyList(" PROXY a.example:8080 ;SOCKS5 10.0.0.1:1080; bogus x:1; PROXY nport; DIRECT");
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].type, ProxyEntry::Type::HTTP);
  EXPECT_EQ(list[0].host, "a.example");
  EXPECT_EQ(list[0].port, 8080);
  EXPECT_EQ(list[1].type, ProxyEntry::Type::SOCKS);
  EXPECT_EQ(list[2].type, ProxyEntry::Type::Direct);
  // Port 0, a port past 65535 and a negative port each make their entry unreadable, so a list made
  // only of such entries parses to an empty list.
  EXPECT_TRUE(platform::web::parseProxyList("PROXY h:0; PROXY h:70000; PROXY h:-1").empty());
}

// Each URL below takes a different branch of the script. Only the first entry of each answer is
// checked, so "PROXY outer:8080; DIRECT" counts as host outer.
TEST(ProxyAutoConfig, HelpersDecideTheProxy) {
  const std::string script = R"(
    function FindProxyForURL(url, host) {
      if (isPlainHostName(host) || dnsDomainIs(host, ".local")) return "DIRECT";
      if (isInNet(host, "10.0.0.0", "255.0.0.0")) return "PROXY inner:3128";
      if (shExpMatch(url, "http://*.example/*")) return "PROXY outer:8080; DIRECT";
      return "SOCKS sock:1080";
    })";
  // A DIRECT entry carries no host, so its expected host is the empty string.
  const struct {
    const char* url;
    ProxyEntry::Type type;
    const char* host;
  } cases[] = {
      {"http://intranet/x", ProxyEntry::Type::Direct, ""},
      {"http://printer.local/", ProxyEntry::Type::Direct, ""},
      {"http://10.1.2.3/", ProxyEntry::Type::HTTP, "inner"},
      {"http://www.example/page", ProxyEntry::Type::HTTP, "outer"},
      {"https://elsewhere.test/", ProxyEntry::Type::SOCKS, "sock"},
  };
  for (const auto& c : cases) {
    auto r = runProxyAutoConfig(script, c.url);
    // The streamed *r.error is evaluated only when the assertion fails, that is, only when an
    // error message is present.
    ASSERT_FALSE(r.error) << *r.error;
    ASSERT_FALSE(r.proxies.empty()) << c.url;
    EXPECT_EQ(r.proxies[0].type, c.type) << c.url;
    EXPECT_EQ(r.proxies[0].host, c.host) << c.url;
  }
}

TEST(ProxyAutoConfig, BadScriptsAreStoppedNotObeyed) {
  // The first field is the run's time in seconds and the second its heap in bytes, as in the other
  // script-limit uses: 2u << 20 is 2,097,152 bytes.
  const platform::web::ScriptLimits tight{0.2, 2u << 20};
  // The scripts cover a loop inside the function, a loop at top level (so loading never finishes),
  // unbounded heap growth, a throw, a syntax error, and a script that defines no FindProxyForURL.
  const char* scripts[] = {
      "function FindProxyForURL(u, h) { for (;;) {} }",
      "for (;;) {}",
      "var a = []; function FindProxyForURL(u, h) { for (;;) a.push('x'.repeat(1000) + a.length); }",
      "function FindProxyForURL(u, h) { throw new Error('no'); }",
      "this is not script",
      "var notAFunction = 1;",
  };
  for (const char* s : scripts) {
    auto r = runProxyAutoConfig(s, "http://a.example/", tight);
    EXPECT_TRUE(r.proxies.empty()) << s;
    // The script without FindProxyForURL only has to yield no proxies; whether it also reports an
    // error is left open.
    if (std::string(s).find("notAFunction") == std::string::npos) {
      EXPECT_TRUE(r.error) << s;
    }
  }
  // The URL reaches the script as a value, never as code.
  auto r = runProxyAutoConfig("function FindProxyForURL(u, h) { return 'PROXY ' + (u.length > 0 ? 'p' : 'q') + ':1'; }",
                              "http://a.example/'); for(;;){}; ('");
  // The URL holds a quote and a loop. Had it been spliced into source, the run would fail or hang.
  // Instead the function sees a non-empty string, u.length > 0 holds, and the host is "p".
  ASSERT_FALSE(r.error);
  ASSERT_EQ(r.proxies.size(), 1u);
  EXPECT_EQ(r.proxies[0].host, "p");
}

// With the network off a script's lookups ask no name server: a written
// address still resolves, a name does not (localhost included, which the
// hosts file would answer).
TEST(ProxyAutoConfig, LookupsStayOffTheNetworkWhenItIsOff) {
  // The setting is process-wide, so it is unset straight after the run and before any assertion
  // can end the test early with the network still off.
  platform::Settings::shared().set("no-network", "1");
  const std::string script = R"(
    function FindProxyForURL(u, h) {
      return "PROXY " + dnsResolve("10.1.2.3") + ":1; PROXY " + (isResolvable(h) ? "named" : "unnamed") + ":2";
    })";
  // dnsResolve on a written address hands it back unchanged, while isResolvable on the host
  // "localhost" must come out false.
  auto r = runProxyAutoConfig(script, "http://localhost/");
  platform::Settings::shared().unset("no-network");
  ASSERT_FALSE(r.error) << *r.error;
  ASSERT_EQ(r.proxies.size(), 2u);
  EXPECT_EQ(r.proxies[0].host, "10.1.2.3");
  EXPECT_EQ(r.proxies[1].host, "unnamed");
  // The hosts file answers the same name once the network is on.
  r = runProxyAutoConfig(script, "http://localhost/");
  ASSERT_EQ(r.proxies.size(), 2u);
  EXPECT_EQ(r.proxies[1].host, "named");
}

// The date and time helpers read the process clock, so a script decides the
// same way every run: here Sunday 15 March 2026, 22:30:00 GMT.
TEST(ProxyAutoConfig, DateAndTimeRangesReadTheClock) {
  // The virtual clock stays fixed at this instant for the scope. So every dateRange, weekdayRange
  // and timeRange case below reads the same moment, and a case passes only if its helper reads the
  // process clock.
  platform::ScopedVirtualClock clock(1773613800);
  // Ranges of months wrap past December, but ranges of years do not. Malformed calls (no
  // arguments, halves of different kinds, an unknown month, day 0) answer false rather than throw,
  // because each case must also run without error.
  const struct {
    const char* test;
    bool expected;
  } cases[] = {
      {"dateRange(15, 'GMT')", true},
      {"dateRange(16, 'GMT')", false},
      {"dateRange('MAR', 'GMT')", true},
      {"dateRange(2026, 'GMT')", true},
      {"dateRange(2025, 'GMT')", false},
      {"dateRange(1, 15, 'GMT')", true},
      {"dateRange(16, 31, 'GMT')", false},
      {"dateRange('NOV', 'MAR', 'GMT')", true},  // wraps over the new year
      {"dateRange('APR', 'OCT', 'GMT')", false},
      {"dateRange(2025, 2027, 'GMT')", true},
      {"dateRange(2027, 2025, 'GMT')", false},  // years do not wrap
      {"dateRange(1, 'MAR', 15, 'MAR', 'GMT')", true},
      {"dateRange(16, 'MAR', 1, 'APR', 'GMT')", false},
      {"dateRange('DEC', 2025, 'MAR', 2026, 'GMT')", true},
      {"dateRange('APR', 2026, 'DEC', 2026, 'GMT')", false},
      {"dateRange(15, 'MAR', 2026, 15, 'MAR', 2026, 'GMT')", true},
      {"dateRange(16, 'MAR', 2026, 1, 'JAN', 2027, 'GMT')", false},
      {"dateRange()", false},
      {"dateRange(1, 2, 3)", false},
      {"dateRange('MAR', 15, 'GMT')", false},  // halves of different kinds
      {"dateRange('XYZ')", false},
      {"dateRange(0)", false},
      {"weekdayRange('SUN', 'GMT')", true},
      {"weekdayRange('MON', 'FRI', 'GMT')", false},
      {"weekdayRange('FRI', 'MON', 'GMT')", true},
      {"timeRange(22, 'GMT')", true},
      {"timeRange(9, 17, 'GMT')", false},
      {"timeRange(22, 6, 'GMT')", true},  // over midnight
      {"timeRange(22, 0, 22, 29, 'GMT')", false},
      {"timeRange(22, 30, 0, 23, 0, 0, 'GMT')", true},
  };
  for (const auto& c : cases) {
    const std::string script =
        std::string("function FindProxyForURL(u, h) { return (") + c.test + ") ? 'PROXY yes:1' : 'DIRECT'; }";
    auto r = runProxyAutoConfig(script, "http://a.example/");
    ASSERT_FALSE(r.error) << c.test << ": " << *r.error;
    ASSERT_EQ(r.proxies.size(), 1u) << c.test;
    EXPECT_EQ(r.proxies[0].type == ProxyEntry::Type::HTTP, c.expected) << c.test;
  }
  // Without "GMT" the local calendar counts.
  const time_t t = 1773613800;
  tm local{};
  // localtime_r turns the same instant into the local calendar. A zone far enough east of GMT is
  // already on the next day, and the expected day follows it.
  localtime_r(&t, &local);
  // tm_year counts from 1900, hence the added 1900.
  const std::string today = "dateRange(" + std::to_string(local.tm_mday) + ") && dateRange(" +
                            std::to_string(local.tm_year + 1900) + ")";
  auto r = runProxyAutoConfig("function FindProxyForURL(u, h) { return (" + today + ") ? 'PROXY yes:1' : 'DIRECT'; }",
                              "http://a.example/");
  ASSERT_EQ(r.proxies.size(), 1u);
  EXPECT_EQ(r.proxies[0].type, ProxyEntry::Type::HTTP);
}
