// What a request tells its listeners while it runs: headers, download
// progress and redirects, in order, against the fake server.
#include <gtest/gtest.h>

#include <numeric>

#include "http/GH_DataDecompressor.h"
#include "http/GH_HTTPRequest.h"
#include "http/GH_UploadAccounting.h"
#include "platform/net/http_stream.h"
#include "platform/files/files.h"
#include "platform/runloop/run_loop.h"
#include "platform/testing/temp_dir.h"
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
  EXPECT_TRUE(r->downloadComplete());
  EXPECT_EQ(r->lastBytesRead(), body.size());
  EXPECT_FALSE(r->updatedProgress());  // reported in steps, not the one step
}

TEST_F(Progress, UnknownLengthReportsOneStepAtTheEnd) {
  server.peer().setScript("/chunked", {.headers = {}, .body = std::string(5000, 'c'), .chunked = true});
  auto r = GH_HTTPRequest::requestWithURL(server.baseURL() + "/chunked");
  listen(*r);
  r->startSynchronous();
  ASSERT_FALSE(r->error());
  EXPECT_EQ(amounts, std::vector<uint64_t>{1});
  EXPECT_EQ(totals, std::vector<uint64_t>{5000});
  EXPECT_TRUE(r->updatedProgress());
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
  EXPECT_FALSE(r->needsRedirect());
  EXPECT_EQ(r->redirectCount(), 1);
}

namespace {

// Takes the body as it comes, logging into the fixture's log.
struct DataTaker : GH_HTTPRequestDelegate {
  explicit DataTaker(std::vector<std::string>* log) : log(log) {}
  bool answersDidReceiveData() const override { return true; }
  void requestDidReceiveData(GH_HTTPRequest*, const platform::Data& d) override {
    got.append(d.begin(), d.end());
    log->push_back("delegate data");
  }
  std::vector<std::string>* log;
  std::string got;
};

std::string joined(const std::vector<std::string>& log) {
  std::string s;
  for (const auto& l : log) s += (s.empty() ? "" : ",") + l;
  return s;
}

}  // namespace

// With a data listener the body goes to it piece by piece, inflated when the
// request inflates as it reads, and the request keeps none of it; progress and
// the other callbacks come as without one.
TEST_F(Progress, DataListenersTakeTheBodyInsteadOfTheRequest) {
  std::string body;
  for (int i = 0; body.size() < 200000; ++i) body += std::to_string(i) + ",";
  const struct {
    const char* name;
    bool delegate, block, gzip, waitToInflate;
  } cases[] = {
      {"delegate", true, false, false, true},
      {"block", false, true, false, true},
      {"both", true, true, false, true},
      {"gzip inflated while read", false, true, true, false},
      {"gzip left for later", false, true, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    log.clear();
    amounts.clear();
    server.peer().setScript("/data", {.headers = {}, .body = body, .gzip = c.gzip});
    auto r = GH_HTTPRequest::requestWithURL(server.baseURL() + "/data");
    r->setShouldWaitToInflateCompressedResponses(c.waitToInflate);
    listen(*r);
    DataTaker taker(&log);
    if (c.delegate) r->setDelegate(&taker);
    std::string fromBlock;
    if (c.block)
      r->setDataReceivedBlock([&](const platform::Data& d) {
        fromBlock.append(d.begin(), d.end());
        log.push_back("block data");
      });
    r->startSynchronous();
    ASSERT_FALSE(r->error());
    const std::string& got = c.block ? fromBlock : taker.got;
    if (c.gzip && c.waitToInflate) {
      EXPECT_EQ(r->isResponseCompressed(), true);
      platform::Error error;
      auto inflated = GH_DataDecompressor::uncompressDataError(platform::Data(got.begin(), got.end()), &error);
      ASSERT_TRUE(inflated);
      EXPECT_TRUE(std::string(inflated->begin(), inflated->end()) == body);
    } else {
      EXPECT_TRUE(got == body) << got.size();
    }
    if (c.delegate && c.block) {
      EXPECT_TRUE(taker.got == fromBlock);
    }
    EXPECT_TRUE(r->rawResponseData().empty());
    EXPECT_TRUE(r->responseString().empty());
    // Each piece reaches the delegate before the block, and the pieces of an
    // event before its progress step.
    const std::string order = joined(log);
    EXPECT_EQ(order.rfind("headers,", 0), 0u) << order;
    EXPECT_NE(order.find("data,bytes"), std::string::npos) << order;
    EXPECT_EQ(order.substr(order.size() - 8), "finished") << order;
    if (c.delegate && c.block) {
      EXPECT_EQ(order.find("block data,delegate data"), std::string::npos) << order;
    }
    EXPECT_EQ(std::accumulate(amounts.begin(), amounts.end(), uint64_t{0}), r->totalBytesRead());
  }
}

// Redirect answers' bodies, and bodies the listener takes for a file
// download, reach no file: an existing destination stays as it was.
TEST_F(Progress, DataListenersSeeOnlyTheFinalBodyAndLeaveFilesAlone) {
  platform::testutil::TempDir dir;
  const std::string dest = (dir.path() / "kept.txt").string();
  platform::files::writeAtomically(dest, platform::Data{'o', 'l', 'd'});
  server.peer().setScript("/from", {.status = 302, .headers = {{"Location", "/to"}}, .body = "redirect body"});
  server.peer().setScript("/to", {.headers = {}, .body = "final body"});
  auto r = GH_HTTPRequest::requestWithURL(server.baseURL() + "/from");
  r->setDownloadDestinationPath(dest);
  std::string got;
  r->setDataReceivedBlock([&](const platform::Data& d) { got.append(d.begin(), d.end()); });
  r->startSynchronous();
  ASSERT_FALSE(r->error()) << r->error()->localizedDescription();
  EXPECT_EQ(got, "final body");
  EXPECT_EQ(platform::files::readFile(dest), (platform::Data{'o', 'l', 'd'}));
  EXPECT_FALSE(r->temporaryFileDownloadPath());
}

// The platform takes a send buffer's worth of the body at once: the first
// count short of the body is that buffer, taken off the upload size, and
// progress counts from its end. A run that sends the body again takes back
// exactly what it reported, and counts from the buffer's end again.
TEST(UploadAccounting, TheSendBufferIsNotCountedAsSent) {
  struct Report {
    uint64_t sent;
    int64_t size, amount;
    double progress;
  };
  const struct {
    const char* name;
    bool accurate;
    std::vector<Report> reports;  // sent 0: the run starts again
    std::vector<int64_t> takeBacks;
  } cases[] = {
      {"whole body at once", true, {{1000, 0, 1000, 1.0}}, {}},
      {"buffer then the rest",
       true,
       {{400, -400, 0, 0.0}, {400, 0, 0, 0.0}, {700, 0, 300, 0.5}, {1000, 0, 300, 1.0}},
       {}},
      {"restart refills the buffer",
       true,
       {{400, -400, 0, 0.0}, {700, 0, 300, 0.5}, {0, 0, 0, 0}, {300, 0, 0, 0.0}, {400, 0, 0, 0.0},
        {1000, 0, 600, 1.0}},
       {-300}},
      {"not accurate: one step at the end", false, {{400, 0, 0, 0.0}, {1000, 0, 1, 1.0}, {1000, 0, 0, 0}}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    GH_UploadAccounting a;
    int64_t size = 1000, sent = 0;
    std::vector<int64_t> takeBacks;
    for (const auto& r : c.reports) {
      if (r.sent == 0) {
        takeBacks.push_back(a.takeBack());
        sent += takeBacks.back();
        continue;
      }
      const auto step = a.update(r.sent, 1000, c.accurate);
      EXPECT_EQ(step.sizeIncrement, r.size) << r.sent;
      EXPECT_EQ(step.amount, r.amount) << r.sent;
      if (step.amount) {
        EXPECT_DOUBLE_EQ(step.progress, r.progress) << r.sent;
      }
      size += step.sizeIncrement;
      sent += step.amount;
    }
    EXPECT_EQ(takeBacks, c.takeBacks);
    if (c.accurate) {
      EXPECT_EQ(sent, size);
    }
  }
}
