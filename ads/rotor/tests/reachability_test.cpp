/*
 * Checks how Reachability turns probe flags into a NetworkStatus for internet, local Wi-Fi and
 * host-name targets, how its notifier posts changes, and which targets the probe is asked about.
 * Each test replaces the static probe through setProbe with a lambda that returns chosen flags, or
 * no value at all. Notifications are driven by the platform reachability hook and delivered by
 * draining the main run loop. The fixture clears the probe after every test, so the last test sees
 * the real interface probe.
 */
#include "ads/rotor/Reachability.h"

#include "ads/rotor/AdRotorConfigStore.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include "platform/foundation/notification_center.h"
#include "platform/runloop/run_loop.h"

namespace {

using R = Reachability;

class ReachabilityTest : public ::testing::Test {
 protected:
  // The probe is static, process-wide state; clearing it stops a lambda that captured a finished
  // test's locals from being called later.
  void TearDown() override { Reachability::setProbe(nullptr); }
};

TEST_F(ReachabilityTest, NetworkRule) {
  // The table encodes the rule. Reachable alone means Wi-Fi, and WWAN wins even with
  // connection-required. Connection-required is lifted only by on-traffic without intervention.
  // WWAN without reachable counts for nothing.
  struct Case {
    uint32_t flags;
    NetworkStatus expected;
  } cases[] = {
      {0, NotReachable},
      {R::kFlagReachable, ReachableViaWiFi},
      {R::kFlagReachable | R::kFlagIsWWAN | R::kFlagConnectionRequired, ReachableViaWWAN},
      {R::kFlagReachable | R::kFlagConnectionRequired | R::kFlagConnectionOnTraffic, ReachableViaWiFi},
      {R::kFlagReachable | R::kFlagConnectionRequired | R::kFlagConnectionOnTraffic | R::kFlagInterventionRequired,
       NotReachable},
      {R::kFlagReachable | R::kFlagConnectionRequired, NotReachable},
      {R::kFlagIsWWAN, NotReachable},
  };
  auto internet = Reachability::reachabilityForInternetConnection();
  for (const auto& c : cases) {
    // Each case goes through both the pure flag rule and a probe returning the same flags, so the
    // two paths must agree; the by-reference capture of c is replaced next iteration and cleared
    // in TearDown.
    EXPECT_EQ(c.expected, internet->networkStatusForFlags(c.flags)) << std::hex << c.flags;
    Reachability::setProbe([&](const Reachability::Target&) { return std::optional<uint32_t>(c.flags); });
    EXPECT_EQ(c.expected, internet->currentReachabilityStatus()) << std::hex << c.flags;
  }
}

TEST_F(ReachabilityTest, LocalWiFiRuleNeedsADirectLink) {
  auto wifi = Reachability::reachabilityForLocalWiFi();
  ASSERT_TRUE(wifi->isLocalWiFi());
  // The local Wi-Fi target is the link-local network address, and for it plain reachable is not
  // enough: the direct flag is also required.
  EXPECT_EQ("169.254.0.0", std::string(inet_ntoa(wifi->target().address.sin_addr)));
  Reachability::setProbe([](const Reachability::Target&) { return std::optional<uint32_t>(R::kFlagReachable); });
  EXPECT_EQ(NotReachable, wifi->currentReachabilityStatus());
  Reachability::setProbe(
      [](const Reachability::Target&) { return std::optional<uint32_t>(R::kFlagReachable | R::kFlagIsDirect); });
  EXPECT_EQ(ReachableViaWiFi, wifi->currentReachabilityStatus());
}

// Between startNotifer and stopNotifer each change of the flags is posted,
// once, with the object as sender.
TEST_F(ReachabilityTest, NotifierPostsEachChangeUntilStopped) {
  uint32_t flags = R::kFlagReachable;
  // flags is captured by reference so networkChanges can change what the probe reports before it
  // fires the hook.
  Reachability::setProbe([&](const Reachability::Target&) { return std::optional<uint32_t>(flags); });
  auto internet = Reachability::reachabilityForInternetConnection();
  std::vector<const void*> senders;
  auto& center = platform::NotificationCenter::defaultCenter();
  const auto token = center.addObserver(kNetworkReachabilityChangedNotification, nullptr,
                                        [&](const platform::Notification& n) { senders.push_back(n.sender); });
  // Sets the new flags, fires the platform hook, then runs the main loop until it is idle, so any
  // posting lands before the next assertion.
  auto networkChanges = [&](uint32_t now) {
    flags = now;
    platform::net::notifyReachabilityChanged();
    while (platform::RunLoop::main().runOnce()) {
    }
  };
  networkChanges(R::kFlagReachable);  // not started: nothing
  ASSERT_TRUE(internet->startNotifer());
  networkChanges(R::kFlagReachable);  // no change
  EXPECT_TRUE(senders.empty());
  networkChanges(0);
  ASSERT_EQ(1u, senders.size());
  EXPECT_EQ(internet.get(), senders[0]);
  EXPECT_EQ(NotReachable, internet->currentReachabilityStatus());
  internet->stopNotifer();
  networkChanges(R::kFlagReachable);
  EXPECT_EQ(1u, senders.size());
  ASSERT_TRUE(internet->startNotifer());
  networkChanges(R::kFlagReachable | R::kFlagIsWWAN);
  EXPECT_EQ(2u, senders.size());
  // The following change checks that nothing more is posted once the object is destroyed.
  internet.reset();  // going away stops it
  networkChanges(0);
  EXPECT_EQ(2u, senders.size());
  center.removeObserver(token);
}

TEST_F(ReachabilityTest, ProbeTargetsAndUnreadableFlags) {
  std::vector<Reachability::Target> asked;
  Reachability::setProbe([&](const Reachability::Target& t) {
    asked.push_back(t);
    // An empty optional means the flags could not be read; the status then comes out NotReachable
    // and connectionRequired false.
    return std::optional<uint32_t>();
  });
  auto internet = Reachability::reachabilityForInternetConnection();
  auto host = Reachability::reachabilityWithHostName("ads.example");
  EXPECT_EQ(NotReachable, internet->currentReachabilityStatus());
  EXPECT_FALSE(host->connectionRequired());
  // Each query calls the probe once for its own target: the internet target is AF_INET with a zero
  // address and no host name.
  ASSERT_EQ(2u, asked.size());
  EXPECT_FALSE(asked[0].hostName);
  EXPECT_EQ(AF_INET, asked[0].address.sin_family);
  EXPECT_EQ(0u, asked[0].address.sin_addr.s_addr);
  EXPECT_EQ("ads.example", asked[1].hostName.value_or(""));
  // An empty host name yields no object at all.
  EXPECT_FALSE(Reachability::reachabilityWithHostName(""));
}

// The configuration host of a game played against local fake servers, on a
// machine with no other interface: the interface probe, not a test's, says
// reachable, and the store's wrapper goes on to fetch.
TEST_F(ReachabilityTest, LoopbackHostIsReachableWithTheInterfaceProbe) {
  // No probe is set here, so the interface probe answers; loopback carries the direct flag, which
  // maps to ReachableViaWiFi and which the config store's wrapper also accepts as reachable.
  auto host = Reachability::reachabilityWithHostName("127.0.0.1");
  ASSERT_TRUE(host->currentFlags());
  EXPECT_TRUE(*host->currentFlags() & R::kFlagIsDirect);
  EXPECT_EQ(ReachableViaWiFi, host->currentReachabilityStatus());
  EXPECT_TRUE(ARNetworkReachabilityWrapper::isReachable(*host->currentFlags()));
}

}  // namespace
