// The HTTP client against a server that misbehaves: a body that never ends
// and a gzip bomb stop at the size caps (kept in memory, inflated as it comes
// or later, or written to a file), and a trickling or silent server ends at
// the request's total time-out though the idle one never comes.
#include <gtest/gtest.h>

#include <filesystem>

#include "http/GH_HTTPRequest.h"
#include "platform/net/http_stream.h"
#include "platform/runloop/clock.h"
#include "platform/runloop/run_loop.h"
#include "platform/testing/temp_dir.h"
#include "platform/testing/wait.h"
#include "tests/peers/hostile_peer.h"

using platform::testutil::waitUntil;

namespace {

// Each test gets a virtual clock, a temporary directory and a misbehaving peer server; SetUp and
// TearDown attach and detach the run loop that requests use.
class HostileServer : public ::testing::Test {
 protected:
  // Requests run on the test thread's shared run loop, so waitUntil and runOnce drive their
  // callbacks and timers.
  void SetUp() override { GH_HTTPRequest::setNetworkRunLoopForTesting(platform::RunLoop::currentShared()); }
  // Detaching the loop and closing idle connections keeps a connection or loop from carrying into
  // the next test.
  void TearDown() override {
    GH_HTTPRequest::setNetworkRunLoopForTesting(nullptr);
    platform::net::closeIdleHttpConnections();
  }
  platform::ScopedVirtualClock clock;
  platform::testutil::TempDir dir;
  peers::HostilePeerServer server;
};

TEST_F(HostileServer, EndlessBodyAndBombStopAtTheCaps) {
  // 4u << 20 is 4194304 bytes; every case but the last sets both the response and the download
  // limit to it.
  constexpr uint64_t kCap = 4u << 20;
  const struct {
    const char* what;
    bool waitToInflate;
    bool toFile;
    uint64_t cap;  // 0: the request's own
  } cases[] = {
      {"endless", true, false, kCap}, {"endless", true, true, kCap}, {"bomb", true, false, kCap},
      {"bomb", false, false, kCap},   {"bomb", true, true, kCap},    {"bomb", false, true, kCap},
      {"bomb", true, false, 0},
  };
  int n = 0;
  for (const auto& c : cases) {
    // Labels each failure by case, e.g. "bomb inflated as it comes to a file".
    SCOPED_TRACE(std::string(c.what) + (c.waitToInflate ? " inflated later" : " inflated as it comes") +
                 (c.toFile ? " to a file" : " in memory"));
    const size_t sentBefore = server.peer().bytesSent();
    auto r = GH_HTTPRequest::requestWithURL(server.url(c.what));
    r->setShouldWaitToInflateCompressedResponses(c.waitToInflate);
    // A fresh name per case (body0, body1, ...) keeps one case's file from deciding another's
    // exists check.
    const auto dest = dir.path() / ("body" + std::to_string(n++));
    if (c.toFile) r->setDownloadDestinationPath(dest.string());
    if (c.cap) {
      r->setMaximumResponseSize(c.cap);
      r->setMaximumDownloadSize(c.cap);
    }
    // The last case sets no limit, so the bounds below use the request's default size.
    const uint64_t cap = c.cap ? c.cap : GH_HTTPRequest::kDefaultMaximumResponseSize;
    r->start();
    ASSERT_TRUE(waitUntil([&] { return r->isFinished(); }));
    ASSERT_TRUE(r->error());
    EXPECT_EQ(r->error()->code, GH_ResponseTooLargeErrorType);
    EXPECT_LE(r->responseData().size(), cap);
    // A capped download must leave no file behind, even when the body was being written to one.
    EXPECT_FALSE(std::filesystem::exists(dest));
    // The server may run ahead of the client by buffered bytes, but the total sent must stay under
    // the cap plus 32 MiB (36 MiB for kCap), which holds only if the client stops taking the body
    // soon after the cap.
    EXPECT_LT(server.peer().bytesSent() - sentBefore, cap + (32u << 20));
  }
}

TEST_F(HostileServer, TrickleAndSilenceEndAtTheTotalTimeOut) {
  for (const char* what : {"drip?every_ms=5", "silent"}) {
    SCOPED_TRACE(what);
    auto r = GH_HTTPRequest::requestWithURL(server.url(what));
    // The 60 s idle time-out lies far beyond the 5.5 s the clock jumps below, so only the 5 s
    // total time-out can end either request.
    r->setTimeOutSeconds(60);
    r->setTotalTimeOutSeconds(5);
    const int asked = server.peer().requestCount();
    r->start();
    // Waiting until the server sees the request makes the clock jump land while the request is
    // under way.
    ASSERT_TRUE(waitUntil([&] { return server.peer().requestCount() > asked; }));
    // For the dripping server, three bytes read mean the body has begun arriving before time
    // jumps.
    if (std::string(what) != "silent") ASSERT_TRUE(waitUntil([&] { return r->totalBytesRead() >= 3; }));
    clock->advance(5.5);
    // One turn of the loop lets the now-due timer fire.
    platform::RunLoop::current().runOnce();
    ASSERT_TRUE(waitUntil([&] { return r->isFinished(); }));
    ASSERT_TRUE(r->error());
    EXPECT_EQ(r->error()->code, GH_RequestTimedOutErrorType);
  }
}

}  // namespace
