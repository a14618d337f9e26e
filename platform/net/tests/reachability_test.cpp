#include "platform/net/reachability.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>
#include <vector>

#include "platform/foundation/settings.h"
#include "platform/runloop/run_loop.h"

namespace {

using namespace platform::net;

class ReachabilityTest : public ::testing::Test {
 protected:
  void SetUp() override { platform::RunLoop::main(); }
  void TearDown() override {
    setReachabilityProbe(nullptr);
    platform::Settings::shared().unset("no-network");
    drain();
  }
  static void drain() {
    while (platform::RunLoop::main().runOnce()) {
    }
  }
};

TEST_F(ReachabilityTest, ProbeAnswersUntilRestoredAndNoNetworkReadsAsUnreachable) {
  ReachabilityTarget host;
  host.hostName = "example.com";
  setReachabilityProbe([](const ReachabilityTarget& t) -> std::optional<uint32_t> {
    if (!t.hostName) return std::nullopt;
    return kReachabilityReachable | kReachabilityIsWWAN;
  });
  EXPECT_EQ(kReachabilityReachable | kReachabilityIsWWAN, reachabilityFlags(host));
  EXPECT_FALSE(reachabilityFlags(ReachabilityTarget{}));

  setReachabilityProbe(nullptr);
  platform::Settings::shared().set("no-network", "1");
  EXPECT_EQ(0u, reachabilityFlags(host).value_or(99));
}

TEST_F(ReachabilityTest, MonitorReportsChangesOnlyOnItsLoopUntilUnscheduled) {
  std::atomic<uint32_t> flags{kReachabilityReachable};
  setReachabilityProbe([&](const ReachabilityTarget&) { return std::optional<uint32_t>(flags.load()); });
  std::vector<uint32_t> seen;
  ReachabilityMonitor monitor(ReachabilityTarget{}, [&](uint32_t f) { seen.push_back(f); });
  notifyReachabilityChanged();  // not scheduled yet
  drain();
  ASSERT_TRUE(monitor.schedule(platform::RunLoop::main()));
  notifyReachabilityChanged();  // nothing changed since scheduling
  drain();
  EXPECT_TRUE(seen.empty());

  flags = 0;
  notifyReachabilityChanged();
  EXPECT_TRUE(seen.empty());  // delivered on the loop, not inline
  drain();
  flags = kReachabilityReachable | kReachabilityIsDirect;
  notifyReachabilityChanged();
  notifyReachabilityChanged();
  drain();
  EXPECT_EQ((std::vector<uint32_t>{0, kReachabilityReachable | kReachabilityIsDirect}), seen);

  monitor.unschedule();
  flags = 0;
  notifyReachabilityChanged();
  drain();
  EXPECT_EQ(2u, seen.size());
}

TEST_F(ReachabilityTest, MonitorOnAWorkerLoopReportsThere) {
  std::atomic<uint32_t> flags{kReachabilityReachable};
  setReachabilityProbe([&](const ReachabilityTarget&) { return std::optional<uint32_t>(flags.load()); });
  std::promise<std::thread::id> reported;
  std::promise<void> scheduled;
  std::atomic<bool> done{false};
  std::thread::id workerId;
  std::thread worker([&] {
    workerId = std::this_thread::get_id();
    ReachabilityMonitor monitor(ReachabilityTarget{}, [&](uint32_t) { reported.set_value(std::this_thread::get_id()); });
    monitor.schedule(platform::RunLoop::current());
    scheduled.set_value();
    while (!done) platform::RunLoop::current().runOnce();
  });
  scheduled.get_future().wait();
  flags = 0;
  notifyReachabilityChanged();
  auto got = reported.get_future();
  got.wait();
  EXPECT_EQ(workerId, got.get());
  done = true;
  worker.join();
}

}  // namespace

namespace {

using namespace platform::net;

// A machine with nothing but loopback still reaches its own services.
TEST_F(ReachabilityTest, LoopbackIsReachableAndLocalWithTheInterfaceProbe) {
  const uint32_t local = kReachabilityReachable | kReachabilityIsLocalAddress | kReachabilityIsDirect;
  for (const char* host : {"127.0.0.1", "127.8.9.10", "localhost", "LocalHost", "api.localhost", "::1", "[::1]"}) {
    auto r = NetworkReachability::forHostName(host);
    ASSERT_TRUE(r);
    EXPECT_EQ(local, r->flags().value_or(0)) << host;
  }
  sockaddr_in loop{};
  loop.sin_family = AF_INET;
  loop.sin_addr.s_addr = htonl(0x7F000001u);
  EXPECT_EQ(local, NetworkReachability::forAddress(loop)->flags().value_or(0));
  EXPECT_EQ("127.0.0.1", NetworkReachability::dottedQuad(loop));

  for (const char* host : {"127.example.test", "localhost.example.test", "10.0.0.1", "::2", "128.0.0.1"}) {
    ReachabilityTarget t;
    t.hostName = host;
    EXPECT_FALSE(isLoopbackTarget(t)) << host;
  }
  EXPECT_FALSE(NetworkReachability::forInternetConnection()->target().hostName);
  EXPECT_FALSE(isLoopbackTarget(NetworkReachability::forInternetConnection()->target()));
  EXPECT_TRUE(NetworkReachability::forLocalWiFi()->isLocalWiFi());
  EXPECT_FALSE(NetworkReachability::forHostName(""));

  // The no-network switch still cuts loopback off, as it does the loader.
  platform::Settings::shared().set("no-network", "1");
  EXPECT_EQ(0u, NetworkReachability::forHostName("127.0.0.1")->flags().value_or(99));
}

TEST_F(ReachabilityTest, NotifierReportsOnTheLoopThatStartedIt) {
  std::atomic<uint32_t> flags{0};
  setReachabilityProbe([&](const ReachabilityTarget&) { return std::optional<uint32_t>(flags.load()); });
  auto r = NetworkReachability::forHostName("h.test");
  std::vector<uint32_t> seen;
  ASSERT_TRUE(r->startNotifier([&](uint32_t f) { seen.push_back(f); }));
  flags = kReachabilityReachable;
  notifyReachabilityChanged();
  drain();
  r->stopNotifier();
  flags = 0;
  notifyReachabilityChanged();
  drain();
  EXPECT_EQ(std::vector<uint32_t>{kReachabilityReachable}, seen);
}

}  // namespace
