// The network type from reachability reports: flags to types, the first
// report, disabling, and a loopback host counting as reachable.
#include <gtest/gtest.h>

#include "ads/kite/core/KiteSettings.h"
#include "ads/kite/net/KiteNetworkChecker.h"
#include "platform/foundation/settings.h"
#include "platform/net/reachability.h"
#include "platform/runloop/run_loop.h"
#include "platform/testing/sandbox.h"

namespace {

using platform::net::ReachabilityTarget;

class KiteNetworkCheckerTest : public ::testing::Test {
 protected:
  // Each test starts with a probe that reports no flags.
  void SetUp() override { setFlags(0); }
  // An empty probe restores the default reachability lookup.
  void TearDown() override { platform::net::setReachabilityProbe({}); }

  void setFlags(uint32_t flags) {
    // Records the host asked about, so a test can check which host was probed.
    platform::net::setReachabilityProbe([flags, this](const ReachabilityTarget& t) -> std::optional<uint32_t> {
      asked_ = t.hostName.value_or("");
      return flags;
    });
  }
  void pump() { platform::RunLoop::main().pumpUntilIdle(1); }

  platform::testutil::Sandbox sandbox_;
  std::string asked_;
};

TEST_F(KiteNetworkCheckerTest, FlagsGiveTheNetworkType) {
  struct Case {
    uint32_t flags;
    int type;
    std::optional<std::string> text;
  };
  // Each row gives the reported flags, the expected type and the expected string.
  const Case cases[] = {
      {0, 1, std::nullopt},
      {0x40000, 1, std::nullopt},  // cellular alone is not reachable
      {0x2, 2, "wi"},
      {0x2 | 0x20000, 2, "wi"},
      {0x2 | 0x40000, 3, "ed"},
  };
  KiteNetworkChecker checker;
  for (const auto& c : cases) {
    checker.setNetworkTypeFromFlags(c.flags);
    EXPECT_EQ(checker.networkType(), c.type) << c.flags;
    EXPECT_EQ(checker.networkTypeString(), c.text) << c.flags;
  }
  // Every report counts as a change, even a repeat of the same type: types 1, 1, 2, 2, 3 give
  // five.
  EXPECT_EQ(checker.changeCount(), 5u);
}

TEST_F(KiteNetworkCheckerTest, SharedCheckerReportsOnTheMainLoopAndFollowsChanges) {
  platform::Settings::shared().set(kKiteReachabilityHostSetting, "probe.example");
  setFlags(0x2);
  KiteNetworkChecker& checker = KiteNetworkChecker::sharedChecker();
  EXPECT_TRUE(checker.isEnabled());
  // The shared checker has no type until its first report is delivered on the main loop.
  EXPECT_EQ(checker.networkType(), 0);  // nothing reported yet
  EXPECT_FALSE(checker.networkTypeString());
  pump();
  EXPECT_EQ(asked_, "probe.example");
  EXPECT_EQ(checker.networkType(), 2);
  EXPECT_EQ(checker.changeCount(), 1u);

  setFlags(0x2 | 0x40000);
  pump();
  EXPECT_EQ(checker.networkType(), 3);
  EXPECT_EQ(checker.changeCount(), 2u);

  // Off and on again: not known until the next report; the count goes on.
  checker.setEnabled(false);
  EXPECT_FALSE(checker.isEnabled());
  // Disabling clears the type at once; enabling does not bring it back before the next report.
  EXPECT_EQ(checker.networkType(), 0);
  checker.setEnabled(true);
  EXPECT_EQ(checker.networkType(), 0);
  pump();
  EXPECT_EQ(checker.networkType(), 3);
  EXPECT_EQ(checker.changeCount(), 3u);

  checker.setEnabled(false);
  setFlags(0);
  pump();
  // While disabled, reports are ignored: the type stays 0 and the count stays 3.
  EXPECT_EQ(checker.networkType(), 0);
  EXPECT_EQ(checker.changeCount(), 3u);
}

TEST_F(KiteNetworkCheckerTest, LoopbackHostCountsAsReachableWhileTheNetworkIsOn) {
  for (const char* host : {"127.0.0.1", "localhost", "127.1.2.3", "::1"})
    EXPECT_EQ(KiteNetworkChecker::flagsForHost(host, 0) & 0x2, 0x2u) << host;
  EXPECT_EQ(KiteNetworkChecker::flagsForHost("www.example.com", 0), 0u);
  EXPECT_EQ(KiteNetworkChecker::flagsForHost("128.0.0.1", 0), 0u);

  platform::Settings::shared().set(kKiteReachabilityHostSetting, "127.0.0.1");
  KiteNetworkChecker::sharedChecker();
  pump();
  EXPECT_EQ(KiteNetworkChecker::sharedChecker().networkTypeString(), "wi");

  // With "no-network" set, loopback no longer counts as reachable.
  platform::Settings::shared().set("no-network", "1");
  EXPECT_EQ(KiteNetworkChecker::flagsForHost("127.0.0.1", 0), 0u);
}

}  // namespace
