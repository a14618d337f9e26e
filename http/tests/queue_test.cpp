// What a request's queue is told as the request goes through its life: after
// the delegate and the blocks, with its own messages; redirects and
// credentials it may decide; nothing once the listeners are cleared.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>

#include "http/GH_HTTPRequest.h"
#include "platform/net/http_stream.h"
#include "platform/runloop/run_loop.h"
#include "platform/testing/wait.h"
#include "tests/peers/http_client_peer.h"

using peers::HttpClientPeer;
using platform::testutil::waitUntil;

namespace {

using Log = std::vector<std::string>;

// Logs each callback as "delegate <what>" into the shared log, so the order against the blocks and
// the queue can be compared. It declares no answersAuthenticationNeeded, so in the credentials
// test it is a delegate that does not answer.
struct Delegate : GH_HTTPRequestDelegate {
  explicit Delegate(Log* log) : log(log) {}
  void requestStarted(GH_HTTPRequest*) override { log->push_back("delegate started"); }
  void requestDidReceiveResponseHeaders(GH_HTTPRequest*, const platform::Dictionary&) override {
    log->push_back("delegate headers");
  }
  void requestFinished(GH_HTTPRequest*) override { log->push_back("delegate finished"); }
  void requestFailed(GH_HTTPRequest*) override { log->push_back("delegate failed"); }
  Log* log;
};

// Keeps every progress amount in arrival order, one vector per callback, so two listeners can be
// compared element by element.
struct SizesSeen : GH_ProgressDelegate {
  void requestDidSendBytes(GH_HTTPRequest*, int64_t n) override { sent.push_back(n); }
  void requestIncrementUploadSizeBy(GH_HTTPRequest*, int64_t n) override { uploadSizes.push_back(n); }
  void requestDidReceiveBytes(GH_HTTPRequest*, int64_t n) override { received.push_back(n); }
  void requestIncrementDownloadSizeBy(GH_HTTPRequest*, int64_t n) override { downloadSizes.push_back(n); }
  std::vector<int64_t> sent, uploadSizes, received, downloadSizes;
};

// Logs its calls as "queue <what>" and keeps the progress amounts.
struct Queue : GH_HTTPRequestQueue {
  explicit Queue(Log* log) : log(log) {}
  void requestStarted(GH_HTTPRequest*) override { log->push_back("queue started"); }
  void requestDidReceiveResponseHeaders(GH_HTTPRequest*, const platform::Dictionary& h) override {
    log->push_back("queue headers");
    // Runs for every headers callback any Queue gets, the redirect test's included, so each
    // response the queue hears of must carry Content-Length.
    EXPECT_TRUE(h.contains("Content-Length"));
  }
  // With the default false the request follows redirects itself and never calls
  // requestWillRedirectToURL; ConfirmsRedirectsWhenItAnswers checks both settings.
  bool answersWillRedirect() const override { return confirmsRedirects; }
  void requestWillRedirectToURL(GH_HTTPRequest* r, const std::string& url) override {
    log->push_back("queue will redirect to " + url);
    // Following means handing back the very URL it was offered. The logged URL is already
    // absolute: a Location of "/to" arrives as baseURL + "/to".
    r->redirectToURL(url);
  }
  void requestFinished(GH_HTTPRequest*) override { log->push_back("queue finished"); }
  void requestFailed(GH_HTTPRequest*) override { log->push_back("queue failed"); }
  void requestDidSendBytes(GH_HTTPRequest*, int64_t n) override { progress.sent.push_back(n); }
  void requestIncrementUploadSizeBy(GH_HTTPRequest*, int64_t n) override { progress.uploadSizes.push_back(n); }
  void requestDidReceiveBytes(GH_HTTPRequest*, int64_t n) override { progress.received.push_back(n); }
  void requestIncrementDownloadSizeBy(GH_HTTPRequest*, int64_t n) override { progress.downloadSizes.push_back(n); }
  // Always answers. It supplies exactly the user and password the guarded script demands and
  // retries, so with no delegate the request ends with the secret page.
  bool answersAuthenticationNeeded() const override { return true; }
  void authenticationNeededForRequest(GH_HTTPRequest* r) override {
    log->push_back("queue asked for credentials");
    r->setUsername("ann");
    r->setPassword("s3cret");
    r->retryUsingSuppliedCredentials();
  }
  Log* log;
  bool confirmsRedirects = false;
  // The queue's amounts go into a SizesSeen so they compare directly with separate upload and
  // download progress delegates.
  SizesSeen progress;
};

class QueueListener : public ::testing::Test {
 protected:
  // Points the request's network run loop at this thread's loop, so the callbacks that append to
  // log and the test that reads it share one thread.
  void SetUp() override { GH_HTTPRequest::setNetworkRunLoopForTesting(platform::RunLoop::currentShared()); }
  void TearDown() override {
    GH_HTTPRequest::setNetworkRunLoopForTesting(nullptr);
    GH_HTTPRequest::clearSession();
    platform::net::closeIdleHttpConnections();
  }
  // The lines of the log that begin with `prefix`.
  Log only(const std::string& prefix) const {
    Log out;
    for (const auto& l : log)
      if (l.rfind(prefix, 0) == 0) out.push_back(l);
    return out;
  }
  // Tests assert on the result, so a request that never finishes fails the test instead of being
  // read half done.
  bool finishes(const std::shared_ptr<GH_HTTPRequest>& r) { return waitUntil([&] { return r->isFinished(); }); }
  peers::HttpClientPeerServer server;
  Log log;
};

}  // namespace

TEST_F(QueueListener, HearsTheRunAfterTheDelegateAndTheBlocks) {
  const std::string body(70000, 'u');
  // "/echo" has no script here; the test relies on it answering with the posted body, as the
  // responseString check shows.
  auto r = GH_HTTPRequest::requestWithURL(server.baseURL() + "/echo");
  r->setPostBody(platform::Data(body.begin(), body.end()));
  Delegate delegate(&log);
  SizesSeen upload, download;
  auto queue = std::make_shared<Queue>(&log);
  // Observes the queue after ownership moves into the request; if the request did not hold it, the
  // pointer would expire at once.
  std::weak_ptr<Queue> kept = queue;
  r->setDelegate(&delegate);
  r->setUploadProgressDelegate(&upload);
  r->setDownloadProgressDelegate(&download);
  r->setStartedBlock([this] { log.push_back("block started"); });
  r->setHeadersReceivedBlock([this](const platform::Dictionary&) { log.push_back("block headers"); });
  r->setCompletionBlock([this] { log.push_back("block finished"); });
  r->setQueue(std::move(queue));
  EXPECT_FALSE(kept.expired());  // the request keeps its queue
  // A copy of the request does not carry the queue along.
  EXPECT_FALSE(r->copy()->queue());
  r->startSynchronous();
  ASSERT_FALSE(r->error()) << r->error()->localizedDescription();
  EXPECT_EQ(r->responseString(), body);

  // For each event the delegate hears first, then the block, then the queue.
  EXPECT_EQ(log, (Log{"delegate started", "block started", "queue started", "delegate headers", "block headers",
                      "queue headers", "delegate finished", "block finished", "queue finished"}));
  // The queue hears every amount the progress delegates hear.
  const SizesSeen& heard = kept.lock()->progress;
  EXPECT_EQ(heard.uploadSizes, upload.uploadSizes);
  EXPECT_EQ(heard.sent, upload.sent);
  EXPECT_EQ(heard.downloadSizes, download.downloadSizes);
  EXPECT_EQ(heard.received, download.received);
  EXPECT_FALSE(heard.sent.empty());
  // Exactly one download size step of 70000, and the received steps add up to 70000.
  EXPECT_EQ(heard.downloadSizes, std::vector<int64_t>{static_cast<int64_t>(body.size())});
  EXPECT_EQ(std::accumulate(heard.received.begin(), heard.received.end(), int64_t{0}),
            static_cast<int64_t>(body.size()));
}

// A failure reaches the queue; after clearDelegatesAndCancel the cancellation
// reaches nobody, the queue included.
TEST_F(QueueListener, HearsAFailureUnlessTheListenersWereCleared) {
  // The stalled answer keeps the request in flight so it can be cancelled midway; releaseStalled
  // lets the held connections go after both cases.
  server.peer().setScript("/stall", {.stall = true});
  for (bool clearFirst : {false, true}) {
    SCOPED_TRACE(clearFirst ? "cleared" : "cancelled");
    log.clear();
    auto r = GH_HTTPRequest::requestWithURL(server.baseURL() + "/stall");
    r->setQueue(std::make_shared<Queue>(&log));
    r->start();
    // The only thing that can be logged before cancelling is "queue started", so a non-empty log
    // means the request has started.
    ASSERT_TRUE(waitUntil([&] { return !log.empty(); }));  // started
    if (clearFirst)
      r->clearDelegatesAndCancel();
    else
      r->cancel();
    ASSERT_TRUE(finishes(r));
    ASSERT_TRUE(r->error());
    // Both ways of stopping end with the same error code; only who is told differs.
    EXPECT_EQ(r->error()->code, 4);
    EXPECT_EQ(log, clearFirst ? Log{"queue started"} : (Log{"queue started", "queue failed"}));
    // clearDelegatesAndCancel also drops the queue, while a plain cancel keeps it.
    EXPECT_EQ(r->queue() == nullptr, clearFirst);
  }
  server.peer().releaseStalled();
}

// A queue that answers decides each redirect (here: follows it); one that
// does not leaves the request to follow it alone.
TEST_F(QueueListener, ConfirmsRedirectsWhenItAnswers) {
  server.peer().setScript("/from", {.status = 302, .headers = {{"Location", "/to"}}});
  server.peer().setScript("/to", {.body = "here"});
  for (bool confirms : {true, false}) {
    SCOPED_TRACE(confirms ? "confirms" : "does not answer");
    log.clear();
    auto r = GH_HTTPRequest::requestWithURL(server.baseURL() + "/from");
    auto queue = std::make_shared<Queue>(&log);
    queue->confirmsRedirects = confirms;
    r->setQueue(queue);
    r->startSynchronous();
    ASSERT_FALSE(r->error()) << r->error()->localizedDescription();
    EXPECT_EQ(r->responseString(), "here");
    // A confirming queue is asked once, with the absolute target; a silent one is never asked.
    const Log asked = only("queue will redirect");
    EXPECT_EQ(asked, confirms ? Log{"queue will redirect to " + server.baseURL() + "/to"} : Log{});
    // Either way the queue hears one finish, for the final answer, not one per hop.
    EXPECT_EQ(only("queue finished").size(), 1u);
  }
}

// Credentials are asked of the delegate, or of the queue when there is none:
// a delegate that does not answer leaves the request failing.
TEST_F(QueueListener, IsAskedForCredentialsOnlyWithoutADelegate) {
  HttpClientPeer::Script guarded;
  guarded.body = "secret page";
  // The same user and password the Queue supplies, so only the no-delegate case can get through.
  guarded.auth = HttpClientPeer::Script::Auth{.scheme = "Basic", .user = "ann", .password = "s3cret"};
  server.peer().setScript("/guarded", guarded);
  for (bool withDelegate : {false, true}) {
    SCOPED_TRACE(withDelegate ? "delegate that does not answer" : "no delegate");
    log.clear();
    // Cleared for each case so credentials accepted in the first case cannot let the second one
    // pass; that case must fail.
    GH_HTTPRequest::clearSession();
    Delegate delegate(&log);
    auto r = GH_HTTPRequest::requestWithURL(server.baseURL() + "/guarded");
    if (withDelegate) r->setDelegate(&delegate);
    r->setQueue(std::make_shared<Queue>(&log));
    r->start();
    ASSERT_TRUE(finishes(r));
    EXPECT_EQ(only("queue asked").size(), withDelegate ? 0u : 1u);
    if (withDelegate) {
      ASSERT_TRUE(r->error());
      // With a delegate that does not answer, nobody supplies credentials and the request fails
      // with this code.
      EXPECT_EQ(r->error()->code, 3);
      EXPECT_EQ(only("queue failed").size(), 1u);
    } else {
      ASSERT_FALSE(r->error()) << r->error()->localizedDescription();
      EXPECT_EQ(r->responseString(), "secret page");
      EXPECT_EQ(only("queue finished").size(), 1u);
    }
  }
}
