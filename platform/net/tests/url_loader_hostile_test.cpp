// The URL loader against a server that misbehaves: a body that never ends and
// a gzip bomb stop at the body cap, a trickle and a silent server end at the
// deadline, and a fast server is held back to what the receiver takes.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "platform/foundation/settings.h"
#include "platform/net/url_loader.h"
#include "platform/runloop/clock.h"
#include "platform/runloop/run_loop.h"
#include "platform/testing/wait.h"
#include "tests/peers/hostile_peer.h"

namespace {

using namespace platform;
using namespace platform::net;

struct Collector : URLConnectionDelegate {
  size_t received = 0;
  int dataCalls = 0;
  size_t largestCall = 0;
  std::optional<Error> error;
  bool finished = false;
  void connectionDidReceiveData(URLConnection&, const Data& d) override {
    received += d.size();
    ++dataCalls;
    largestCall = std::max(largestCall, d.size());
  }
  void connectionDidFinishLoading(URLConnection&) override { finished = true; }
  void connectionDidFailWithError(URLConnection&, const Error& e) override { error = e; }
  bool ended() const { return finished || error.has_value(); }
};

class HostileServer : public ::testing::Test {
 protected:
  void SetUp() override {
    RunLoop::resetMainForTesting();
    Settings::shared().reset();
    URLCache::shared().removeAllCachedResponses();
  }
  peers::HostilePeerServer server;
};

TEST_F(HostileServer, EndlessBodyAndBombStopAtTheCap) {
  constexpr size_t kCap = 4u << 20;
  const struct {
    const char* what;
    size_t cap;  // 0: the loader's own
    bool synchronous;
  } cases[] = {
      {"endless", kCap, false}, {"endless", kCap, true}, {"bomb", kCap, false},
      {"bomb", kCap, true},     {"bomb", 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.what) + (c.synchronous ? " sync" : " async") + " cap " + std::to_string(c.cap));
    const size_t sentBefore = server.peer().bytesSent();
    URLRequest request(server.url(c.what));
    if (c.cap) request.maxBodyBytes = c.cap;
    const size_t cap = c.cap ? c.cap : kDefaultMaxBodyBytes;
    std::optional<Error> error;
    size_t kept = 0;
    if (c.synchronous) {
      const SyncResult result = sendSynchronousRequest(request);
      error = result.error;
      kept = result.body.size();
    } else {
      Collector rec;
      auto connection = URLConnection::create(request, &rec);
      ASSERT_TRUE(testutil::waitUntil([&] { return rec.ended(); }));
      error = rec.error;
      kept = rec.received;
    }
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code, kURLErrorDataLengthExceedsMaximum);
    EXPECT_LE(kept, cap);
    // The transfer stopped: the server did not go on sending for long.
    EXPECT_LT(server.peer().bytesSent() - sentBefore, cap + (32u << 20));
  }
}

TEST_F(HostileServer, TrickleEndsAtTheDeadlineOnTheInstalledClock) {
  ScopedVirtualClock clock;
  URLRequest request(server.url("drip?every_ms=5"), 60);
  request.deadlineSeconds = 5;
  Collector rec;
  auto connection = URLConnection::create(request, &rec);
  // Each byte is a sign of life: the idle time-out never comes.
  ASSERT_TRUE(testutil::waitUntil([&] { return rec.received >= 3; }));
  clock->advance(5.5);
  ASSERT_TRUE(testutil::waitUntil([&] { return rec.ended(); }));
  ASSERT_TRUE(rec.error);
  EXPECT_EQ(rec.error->code, kURLErrorTimedOut);
  EXPECT_FALSE(rec.finished);
}

TEST_F(HostileServer, SynchronousLoadsEndAtTheDeadline) {
  // Real time here: the blocked caller is the one who would move a virtual
  // clock. The deadline is short and the idle time-out long.
  for (const char* what : {"drip?every_ms=5", "silent"}) {
    for (bool virtualClock : {false, true}) {
      SCOPED_TRACE(std::string(what) + (virtualClock ? " virtual clock" : " real clock"));
      std::optional<ScopedVirtualClock> clock;
      if (virtualClock) clock.emplace();
      URLRequest request(server.url(what), 60);
      request.deadlineSeconds = 0.3;
      const SyncResult result = sendSynchronousRequest(request);
      ASSERT_TRUE(result.error);
      EXPECT_EQ(result.error->code, kURLErrorTimedOut);
    }
  }
}

TEST_F(HostileServer, AFastServerIsHeldBackToWhatTheLoopTakes) {
  URLRequest request(server.url("endless"));
  request.maxBodyBytes = size_t{1} << 30;
  Collector rec;
  auto connection = URLConnection::create(request, &rec);
  ASSERT_TRUE(testutil::waitUntil([&] { return server.peer().requestCount() == 1; }));
  // The loop stands still while more than a megabyte arrives.
  const size_t before = server.peer().bytesSent();
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (server.peer().bytesSent() - before < (1u << 20) + (64u << 10) && std::chrono::steady_clock::now() < giveUp)
    std::this_thread::yield();
  ASSERT_GE(server.peer().bytesSent() - before, (1u << 20) + (64u << 10));
  // Then each turn hands over what came, in one call.
  for (int turn = 1; turn <= 20; ++turn) {
    const int calls = rec.dataCalls;
    RunLoop::main().runOnce();
    EXPECT_LE(rec.dataCalls - calls, 1) << "turn " << turn;
  }
  EXPECT_GE(rec.dataCalls, 1);
  // What waits for the loop stays near a megabyte (one read of the network may come on top).
  EXPECT_LE(rec.largestCall, (1u << 20) + (256u << 10));
  connection->cancel();
  EXPECT_FALSE(rec.ended());
}

}  // namespace
