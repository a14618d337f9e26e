// What a request tells its listeners while it runs: headers, download
// progress and redirects, in order, against the fake server.
#include <gtest/gtest.h>

#include <numeric>

#include "http/GH_HTTPRequest.h"
#include "platform/net/http_stream.h"
#include "platform/runloop/run_loop.h"
#include "tests/peers/http_client_peer.h"

namespace {

class Progress : public ::testing::Test {
 protected:
  void SetUp() override { GH_HTTPRequest::setNetworkRunLoopForTesting(platform::RunLoop::currentShared()); }
  void TearDown() override {
    GH_HTTPRequest::setNetworkRunLoopForTesting(nullptr);
    platform::net::closeIdleHttpConnections();
  }
  // Records every callback as one line, in the order they came.
  void listen(GH_HTTPRequest& r) {
    r.setHeadersReceivedBlock([this](const platform::Dictionary&) { log.push_back("headers"); });
    r.setBytesReceivedBlock([this](uint64_t size, uint64_t total) {
      amounts.push_back(size);
      totals.push_back(total);
      if (log.empty() || log.back() != "bytes") log.push_back("bytes");
    });
    r.setRequestRedirectedBlock([this] { log.push_back("redirected"); });
    r.setCompletionBlock([this] { log.push_back("finished"); });
    r.setFailureBlock([this] { log.push_back("failed"); });
  }
  peers::HttpClientPeerServer server;
  std::vector<std::string> log;
  std::vector<uint64_t> amounts, totals;
};

}  // namespace

TEST_F(Progress, KnownLengthIsReportedInStepsThatAddUp) {
  const std::string body(300000, 'p');
  server.peer().setScript("/big", {.headers = {}, .body = body});
  auto r = GH_HTTPRequest::requestWithURL(server.baseURL() + "/big");
  listen(*r);
  r->startSynchronous();
  ASSERT_FALSE(r->error());
  EXPECT_EQ(log, (std::vector<std::string>{"headers", "bytes", "finished"}));
  EXPECT_EQ(std::accumulate(amounts.begin(), amounts.end(), uint64_t{0}), body.size());
  for (uint64_t t : totals) EXPECT_EQ(t, body.size());
  EXPECT_EQ(r->contentLength(), body.size());
}

TEST_F(Progress, UnknownLengthReportsOneStepAtTheEnd) {
  server.peer().setScript("/chunked", {.headers = {}, .body = std::string(5000, 'c'), .chunked = true});
  auto r = GH_HTTPRequest::requestWithURL(server.baseURL() + "/chunked");
  listen(*r);
  r->startSynchronous();
  ASSERT_FALSE(r->error());
  EXPECT_EQ(amounts, std::vector<uint64_t>{1});
  EXPECT_EQ(totals, std::vector<uint64_t>{5000});
  EXPECT_EQ(log, (std::vector<std::string>{"headers", "bytes", "finished"}));
}

TEST_F(Progress, RedirectAnswersReportNoBytesOfTheirOwn) {
  server.peer().setScript("/from", {.status = 302, .headers = {{"Location", "/to"}}, .body = std::string(100, 'x')});
  server.peer().setScript("/to", {.headers = {}, .body = "here"});
  auto r = GH_HTTPRequest::requestWithURL(server.baseURL() + "/from");
  listen(*r);
  r->startSynchronous();
  ASSERT_FALSE(r->error());
  EXPECT_EQ(log, (std::vector<std::string>{"redirected", "headers", "headers", "bytes", "finished"}));
  EXPECT_EQ(std::accumulate(amounts.begin(), amounts.end(), uint64_t{0}), 4u);
  EXPECT_EQ(r->responseString(), "here");
}
