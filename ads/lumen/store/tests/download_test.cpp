// Downloads against fake servers on the virtual clock: attempts, retries,
// whole-attempt time-outs, the body cap and gzip.
#include <gtest/gtest.h>

#include "ads/lumen/core/LMJSON.h"
#include "ads/lumen/store/LMDownloadConnection.h"
#include "platform/net/url_loader.h"
#include "platform/runloop/run_loop.h"
#include "platform/testing/sandbox.h"
#include "platform/testing/wait.h"
#include "tests/peers/http_peer.h"
#include "tests/peers/lumen_peer.h"
#include "tests/peers/peer_host.h"

namespace {

using platform::RunLoop;

// Delegate that logs each ending it is told of and takes a copy of the connection's body and
// status at that moment.
class Recorder : public LMDownloadConnectionDelegate {
 public:
  std::vector<std::string> events;
  std::string body;
  int status = -1;
  void downloadSucceeded(LMDownloadConnection& c) override { end("succeeded", c); }
  void downloadFailed(LMDownloadConnection& c) override { end("failed", c); }
  void downloadTimedOut(LMDownloadConnection& c) override { end("timed out", c); }

 private:
  void end(const char* what, LMDownloadConnection& c) {
    events.push_back(what);
    // Copied at the ending, so the body reflects only what the connection held then (the last
    // attempt's bytes).
    body.assign(c.receivedData().begin(), c.receivedData().end());
    status = c.responseStatusCode();
  }
};

class LumenDownloadTest : public ::testing::Test {
 protected:
  void TearDown() override {
    // The connection goes first so that no delegate call reaches the recorder after the peers
    // release their held replies.
    connection.reset();
    lumen.releaseHanging();
  }
  bool ended() {
    return platform::testutil::waitUntil([&] { return !recorder.events.empty(); });
  }
  // Moves the clock past the running attempt's deadline.
  void passDeadline(double seconds) {
    // The extra hundredth of a second puts the clock strictly past the deadline, and one main-loop
    // turn lets the deadline fire.
    sandbox.clock().advance(seconds + 0.01);
    RunLoop::main().runOnce();
  }
  std::shared_ptr<LMDownloadConnection> start(const std::string& url, double timeout, int retries) {
    return LMDownloadConnection::timedConnectionWithURLRequestDelegateUserDataTimeoutRetries(
        platform::net::URLRequest(url), &recorder, platform::Value("mine"), timeout, retries);
  }

  platform::testutil::Sandbox sandbox;
  peers::HttpPeer canned;
  peers::LumenPeer lumen;
  peers::PeerHost host{lumen};
  Recorder recorder;
  std::shared_ptr<LMDownloadConnection> connection;
};

// With the retries argument at 3, a 404 produces exactly 3 requests, then one "failed", and the
// status of the last reply is kept.
TEST_F(LumenDownloadTest, AnErrorStatusUsesEveryAttemptThenFails) {
  canned.setReply("/missing", {404, "not here"});
  connection = start(canned.baseURL() + "/missing", 30, 3);
  ASSERT_TRUE(ended());
  EXPECT_EQ(recorder.events, std::vector<std::string>{"failed"});
  EXPECT_EQ(canned.requests().size(), 3u);
  EXPECT_EQ(recorder.status, 404);
  EXPECT_EQ(connection->userData(), platform::Value("mine"));
}

TEST_F(LumenDownloadTest, ASuccessAfterAFailureKeepsOnlyTheLastBodyAndGzipIsUndone) {
  // The first request fails and the second succeeds, so the body recorded must be only the second,
  // ungzipped JSON.
  lumen.failNextRequests(1);
  platform::net::URLRequest request(peers::LumenPeer::serverURL(host.baseURL()) +
                                    "/v2/req_js.json?appguid=a&deviceid=d&hmid=" + std::string(40, 'a') +
                                    "&hostversion=3.2.1&clientversion=0.0");
  request.headers.set("Accept-Encoding", "gzip");
  connection = LMDownloadConnection::timedConnectionWithURLRequestDelegateUserDataTimeoutRetries(
      request, &recorder, platform::Value(), 40, 3);
  ASSERT_TRUE(ended());
  EXPECT_EQ(recorder.events, std::vector<std::string>{"succeeded"});
  const auto seen = lumen.requests();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_TRUE(seen[1].answeredGzip);
  EXPECT_EQ(recorder.status, 200);
  const auto reply = LMJSON::objectWithString(recorder.body);
  ASSERT_TRUE(reply) << recorder.body.substr(0, 100);
  EXPECT_EQ((*reply)["status"].string(), "AllOkay");
  EXPECT_EQ((*reply)["content"]["clientResponse"]["source"]["driver"].string(), peers::LumenPeer::driverScript());
}

TEST_F(LumenDownloadTest, EachAttemptHasAWholeDeadline) {
  // The true flag holds the reply back, so only the deadline can end each attempt: 2 attempts with
  // 5 seconds each, then "timed out".
  canned.setReply("/slow", {200, "late", true});
  connection = start(canned.baseURL() + "/slow", 5, 2);
  ASSERT_TRUE(platform::testutil::waitUntil([&] { return canned.requests().size() == 1; }));
  passDeadline(5);
  ASSERT_TRUE(platform::testutil::waitUntil([&] { return canned.requests().size() == 2; }));
  // After the first deadline passes, the second attempt starts and the delegate has still heard
  // nothing.
  EXPECT_TRUE(recorder.events.empty());
  passDeadline(5);
  ASSERT_TRUE(ended());
  EXPECT_EQ(recorder.events, std::vector<std::string>{"timed out"});
  EXPECT_EQ(canned.requests().size(), 2u);
}

TEST_F(LumenDownloadTest, WithoutATimeOutTheDefaultDeadlineStillHolds) {
  canned.setReply("/slow", {200, "late", true});
  // A timeout of -1 still ends the single attempt once kDefaultAttemptSeconds pass.
  connection = start(canned.baseURL() + "/slow", -1, 0);
  ASSERT_TRUE(platform::testutil::waitUntil([&] { return canned.requests().size() == 1; }));
  passDeadline(LMDownloadConnection::kDefaultAttemptSeconds);
  ASSERT_TRUE(ended());
  EXPECT_EQ(recorder.events, std::vector<std::string>{"timed out"});
}

TEST_F(LumenDownloadTest, ABodyPastTheCapFails) {
  // One byte over kMaxBodyBytes fails, while a 100000-byte body goes through whole.
  canned.setReply("/huge", {200, std::string(LMDownloadConnection::kMaxBodyBytes + 1, 'h')});
  canned.setReply("/fine", {200, std::string(100000, 'f')});
  connection = start(canned.baseURL() + "/huge", 30, 1);
  ASSERT_TRUE(ended());
  EXPECT_EQ(recorder.events, std::vector<std::string>{"failed"});
  // The recorder is shared across both downloads, so its events are cleared between them.
  recorder.events.clear();
  connection = start(canned.baseURL() + "/fine", 30, 1);
  ASSERT_TRUE(ended());
  EXPECT_EQ(recorder.events, std::vector<std::string>{"succeeded"});
  EXPECT_EQ(recorder.body.size(), 100000u);
}

TEST_F(LumenDownloadTest, ACancelledConnectionIsSilent) {
  canned.setReply("/slow", {200, "late", true});
  connection = start(canned.baseURL() + "/slow", 5, 1);
  ASSERT_TRUE(platform::testutil::waitUntil([&] { return canned.requests().size() == 1; }));
  // Dropping the last reference cancels the connection, so even a passed deadline must produce no
  // delegate call.
  connection.reset();
  passDeadline(5);
  // Lets any pending work run before checking that the recorder stayed empty.
  EXPECT_TRUE(platform::testutil::settle([] { return true; }));
  EXPECT_TRUE(recorder.events.empty());
}

}  // namespace
