#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "platform/net/http_get.h"
#include "tests/peers/http_peer.h"
#include "tests/peers/refused_port.h"
#include "platform/foundation/strings.h"
#include "platform/testing/wait.h"

namespace {

using platform::net::httpGet;

TEST(HttpGet, FetchesStatusBodyAndQuery) {
  peers::HttpPeer peer;
  peer.setReply("/ok", {200, "fine", false});
  peer.setReply("/gone", {410, "gone", false});

  const auto ok = httpGet(peer.baseURL() + "/ok?a=1&b=x%20y", 5);
  ASSERT_TRUE(ok.succeeded()) << ok.error->localizedDescription();
  EXPECT_EQ(ok.status, 200);
  EXPECT_EQ(platform::textOf(ok.body), "fine");

  // An error status is still a response, not a failed load.
  const auto gone = httpGet(peer.baseURL() + "/gone", 5);
  EXPECT_TRUE(gone.succeeded());
  EXPECT_EQ(gone.status, 410);
  EXPECT_EQ(platform::textOf(gone.body), "gone");

  const auto seen = peer.requests();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].method, "GET");
  EXPECT_EQ(seen[0].path, "/ok");
  EXPECT_EQ(seen[0].query, "a=1&b=x%20y");
  EXPECT_EQ(seen[0].params.find("b")->second, "x y");
}

TEST(HttpGet, OnlyHttpAndHttpsAreFetched) {
  for (const char* url : {"file:///etc/passwd", "ftp://127.0.0.1/x", "gopher://h/", "127.0.0.1/x", "", "http://",
                          "http://127.0.0.1/a b", "http://127.0.0.1/\r\nX: y"}) {
    const auto r = httpGet(url, 1);
    ASSERT_FALSE(r.succeeded()) << url;
    EXPECT_EQ(r.error->domain, platform::net::kURLErrorDomain);
    EXPECT_EQ(r.error->code, platform::net::kURLErrorUnsupportedURL) << url;
    EXPECT_EQ(r.status, 0);
  }
  EXPECT_TRUE(platform::net::isFetchableURL("HTTPS://example.org/"));
}

TEST(HttpGet, FailuresCarryAnError) {
  peers::RefusedPort closed;
  const auto refused = httpGet(closed.baseURL() + "/x", 5);
  ASSERT_FALSE(refused.succeeded());
  EXPECT_EQ(refused.error->code, platform::net::kURLErrorCannotConnectToHost);

  // A peer that never answers: the time-out ends the load.
  peers::HttpPeer peer;
  peer.setReply("/slow", {200, "late", true});
  const auto slow = httpGet(peer.baseURL() + "/slow", 0.2);
  ASSERT_FALSE(slow.succeeded());
  EXPECT_EQ(slow.error->code, platform::net::kURLErrorTimedOut);
  EXPECT_TRUE(slow.body.empty());
}

// A cancel from another thread ends a GET the server holds at once, long
// before its time-out, and fails the later ones before they are sent.
TEST(HttpGet, ACancelEndsTheGetsUnderWayAndRefusesLaterOnes) {
  peers::HttpPeer peer;
  peer.setReply("/held", {200, "late", true});
  platform::net::HttpGetCancel cancel;
  platform::net::HttpResult held[2];
  std::thread threads[2];
  for (int i = 0; i < 2; ++i)
    threads[i] = std::thread([&, i] { held[i] = httpGet(peer.baseURL() + "/held", 3600, &cancel); });
  ASSERT_TRUE(platform::testutil::waitUntil([&] { return peer.requests().size() == 2; }));
  EXPECT_FALSE(cancel.cancelled());
  cancel.cancel();
  for (auto& t : threads) t.join();
  for (const auto& r : held) {
    ASSERT_FALSE(r.succeeded());
    EXPECT_EQ(r.error->code, platform::net::kURLErrorCancelled);
    EXPECT_TRUE(r.body.empty());
  }
  const auto later = httpGet(peer.baseURL() + "/held", 5, &cancel);
  ASSERT_FALSE(later.succeeded());
  EXPECT_EQ(later.error->code, platform::net::kURLErrorCancelled);
  EXPECT_EQ(peer.requests().size(), 2u);
}

TEST(HttpGet, WorksFromSeveralThreadsAtOnce) {
  peers::HttpPeer peer;
  peer.setReply("/p", {200, "pong", false});
  int ok[4] = {};
  std::thread threads[4];
  for (int i = 0; i < 4; ++i)
    threads[i] = std::thread([&, i] { ok[i] = httpGet(peer.baseURL() + "/p", 5).status; });
  for (auto& t : threads) t.join();
  for (int status : ok) EXPECT_EQ(status, 200);
  EXPECT_EQ(peer.requests().size(), 4u);
}

}  // namespace
