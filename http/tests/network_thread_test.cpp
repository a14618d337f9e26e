// Where a request's work and its listeners run, on the client's real network
// thread: one thread, made again after freeThread; a synchronous request in
// a run-loop mode of its own, telling its listeners on the network thread
// while the caller waits; blocks let go of on the network thread.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#include "http/GH_HTTPRequest.h"
#include "platform/net/http_stream.h"
#include "platform/runloop/run_loop.h"
#include "platform/testing/wait.h"
#include "tests/peers/http_client_peer.h"

namespace {

using Loop = std::shared_ptr<platform::RunLoop>;

class NetworkThread : public ::testing::Test {
 protected:
  void TearDown() override { platform::net::closeIdleHttpConnections(); }
  bool waitFor(const std::shared_ptr<GH_HTTPRequest>& r) {
    return platform::testutil::waitUntil([&] { return r->isFinished(); });
  }
  peers::HttpClientPeerServer server;
};

// Notes which thread it finished on.
struct Where : GH_HTTPRequestDelegate {
  void requestFinished(GH_HTTPRequest*) override { onNetworkThread = network->isCurrent(); }
  Loop network;
  std::atomic<bool> onNetworkThread{false};
};

}  // namespace

TEST_F(NetworkThread, AFreedThreadIsMadeAgainForTheNextRequest) {
  server.peer().setScript("/a", {.body = "a"});
  const Loop before = GH_HTTPRequest::threadForRequest(nullptr);
  EXPECT_EQ(GH_HTTPRequest::threadForRequest(nullptr), before);
  GH_HTTPRequest::freeThread();
  const Loop after = GH_HTTPRequest::threadForRequest(nullptr);
  EXPECT_NE(after, before);
  Where d;
  d.network = after;
  auto r = GH_HTTPRequest::requestWithURL(server.baseURL() + "/a");
  r->setDelegate(&d);
  r->startAsynchronous();
  ASSERT_TRUE(waitFor(r));
  ASSERT_FALSE(r->error());
  EXPECT_EQ(r->responseString(), "a");
  EXPECT_TRUE(d.onNetworkThread);
}

TEST_F(NetworkThread, ASynchronousRequestRunsInItsOwnModeAndTellsItsListenersOnTheNetworkThread) {
  ASSERT_TRUE(platform::RunLoop::isMainThread());
  server.peer().setScript("/s", {.body = "s"});
  bool callersTimerFired = false;
  platform::RunLoop::current().scheduleTimer(0, false, [&](platform::Timer&) { callersTimerFired = true; });
  Where d;
  d.network = GH_HTTPRequest::threadForRequest(nullptr);
  auto r = GH_HTTPRequest::requestWithURL(server.baseURL() + "/s");
  r->setDelegate(&d);
  r->startSynchronous();
  ASSERT_FALSE(r->error());
  EXPECT_TRUE(d.onNetworkThread);
  EXPECT_FALSE(callersTimerFired);  // the caller's loop did not run meanwhile
  platform::RunLoop::current().runOnce();
  EXPECT_TRUE(callersTimerFired);
}

TEST_F(NetworkThread, BlocksAreLetGoOfOnTheNetworkThread) {
  // Says where the last block holding it went.
  struct Witness {
    Loop network;
    std::atomic<int>* where;
    ~Witness() { *where = network->isCurrent() ? 1 : 2; }
  };
  const Loop network = GH_HTTPRequest::threadForRequest(nullptr);
  for (bool release : {false, true}) {
    SCOPED_TRACE(release ? "released" : "cleared");
    std::atomic<int> where{0};
    auto r = GH_HTTPRequest::requestWithURL(server.baseURL() + "/never");
    {
      std::shared_ptr<Witness> w(new Witness{network, &where});
      r->setCompletionBlock([w] {});
      r->setDataReceivedBlock([w](const platform::Data&) {});
    }
    if (release)
      r.reset();
    else
      r->clearDelegatesAndCancel();
    ASSERT_TRUE(platform::testutil::waitUntil([&] { return where != 0; }));
    EXPECT_EQ(where, 1);
  }
}
