// Bandwidth throttling of answers on the virtual clock: a throttled download
// takes no more than the limit in each second and waits (without timing out)
// for the next one; the WWAN-only throttle follows the network's kind as the
// reachability reports it.
#include <gtest/gtest.h>

#include "http/GH_HTTPRequest.h"
#include "platform/foundation/notification_center.h"
#include "platform/net/http_stream.h"
#include "platform/runloop/run_loop.h"
#include "platform/testing/network_kind.h"
#include "platform/testing/sandbox.h"
#include "platform/testing/wait.h"
#include "tests/peers/http_client_peer.h"

using platform::testutil::ScopedNetworkKind;
using platform::testutil::waitUntil;

namespace {

class Throttle : public ::testing::Test {
 protected:
  void SetUp() override { GH_HTTPRequest::setNetworkRunLoopForTesting(platform::RunLoop::currentShared()); }
  void TearDown() override {
    GH_HTTPRequest::setNetworkRunLoopForTesting(nullptr);
    platform::net::closeIdleHttpConnections();
  }
  platform::testutil::Sandbox sandbox;  // a virtual clock and no throttle left from before
  peers::HttpClientPeerServer server;
};

}  // namespace

// 60000 bytes at 14800 a second need at least four measured seconds, so the
// clock moves three or more; each pause is longer than the idle time-out, which
// a paused stream does not count. Unthrottled, the clock never moves.
TEST_F(Throttle, DownloadsTakeNoMoreThanTheLimitEachSecond) {
  std::string body;
  for (int i = 0; body.size() < 60000; ++i) body += std::to_string(i) + ";";
  body.resize(60000);
  server.peer().setScript("/big", {.body = body});
  for (unsigned long limit : {0ul, 14800ul}) {
    SCOPED_TRACE(limit);
    GH_HTTPRequest::setMaxBandwidthPerSecond(limit);
    auto r = GH_HTTPRequest::requestWithURL(server.baseURL() + "/big");
    r->setTimeOutSeconds(0.6);
    const double start = sandbox.clock().monotonicSeconds();
    uint64_t readAtLastPause = 0;
    r->start();
    for (int step = 0; step < 200 && !r->isFinished(); ++step) {
      // Until the answer is all in, or the stream waits for the next second.
      ASSERT_TRUE(waitUntil([&] { return r->isFinished() || (r->totalBytesRead() > 0 && !r->readStreamIsScheduled()); }));
      if (r->isFinished()) break;
      // One second's reading: the limit, passed by at most the last read's quarter.
      EXPECT_LE(r->totalBytesRead() - readAtLastPause, limit + limit / 4 + 1);
      readAtLastPause = r->totalBytesRead();
      sandbox.clock().advance(0.25);
    }
    ASSERT_TRUE(r->isFinished());
    ASSERT_FALSE(r->error()) << r->error()->localizedDescription();
    EXPECT_EQ(r->responseString(), body);
    const double elapsed = sandbox.clock().monotonicSeconds() - start;
    if (limit == 0)
      EXPECT_EQ(elapsed, 0);
    else
      EXPECT_GE(elapsed, 3.0);
  }
  GH_HTTPRequest::setMaxBandwidthPerSecond(0);
}

// The throttle turned on for WWAN only starts and stops with the network's
// kind; turned off, it no longer listens.
TEST_F(Throttle, WWANOnlyThrottlingFollowsTheNetworksKind) {
  EXPECT_FALSE(GH_HTTPRequest::isNetworkReachableViaWWAN());  // this machine has none
  ScopedNetworkKind network(ScopedNetworkKind::Kind::WiFi);
  auto& center = platform::NotificationCenter::defaultCenter();
  const size_t observers = center.observerCount();
  auto turn = [] { platform::RunLoop::current().pumpUntilIdle(0); };

  GH_HTTPRequest::setShouldThrottleBandwidthForWWAN(true);
  EXPECT_EQ(GH_HTTPRequest::maxBandwidthPerSecond(), 14800u);
  EXPECT_FALSE(GH_HTTPRequest::isBandwidthThrottled());
  const struct {
    ScopedNetworkKind::Kind kind;
    bool throttled;
  } changes[] = {{ScopedNetworkKind::Kind::WWAN, true},
                 {ScopedNetworkKind::Kind::WiFi, false},
                 {ScopedNetworkKind::Kind::WWAN, true},
                 {ScopedNetworkKind::Kind::None, false}};
  for (const auto& c : changes) {
    network.set(c.kind);
    turn();
    EXPECT_EQ(GH_HTTPRequest::isBandwidthThrottled(), c.throttled) << static_cast<int>(c.kind);
  }
  // Turned on while on WWAN: throttled at once.
  network.set(ScopedNetworkKind::Kind::WWAN);
  turn();
  GH_HTTPRequest::setShouldThrottleBandwidthForWWAN(false);
  EXPECT_EQ(center.observerCount(), observers);
  EXPECT_FALSE(GH_HTTPRequest::isBandwidthThrottled());
  GH_HTTPRequest::throttleBandwidthForWWANUsingLimit(1000);
  EXPECT_TRUE(GH_HTTPRequest::isBandwidthThrottled());
  EXPECT_EQ(GH_HTTPRequest::maxBandwidthPerSecond(), 1000u);
  GH_HTTPRequest::setShouldThrottleBandwidthForWWAN(false);
}
