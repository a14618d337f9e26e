// The files a request makes on its way (a body streamed from disk, its
// compressed copy, a download's partial file): kept while the request may
// send or resume them, gone once it ends however it ends, and a file that
// will not go fails the request.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "http/GH_HTTPRequest.h"
#include "platform/foundation/strings.h"
#include "platform/net/http_stream.h"
#include "platform/runloop/run_loop.h"
#include "platform/testing/temp_dir.h"
#include "tests/peers/http_client_peer.h"

namespace fs = std::filesystem;
using peers::HttpClientPeer;

namespace {

class TemporaryFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    GH_HTTPRequest::setNetworkRunLoopForTesting(platform::RunLoop::currentShared());
    GH_HTTPRequest::clearSession();
  }
  void TearDown() override {
    GH_HTTPRequest::setNetworkRunLoopForTesting(nullptr);
    GH_HTTPRequest::clearSession();
    platform::net::closeIdleHttpConnections();
  }
  bool waitFor(const std::shared_ptr<GH_HTTPRequest>& r) {
    return platform::RunLoop::current().runUntil([&] { return r->isFinished(); }, 20);
  }
  // A POST whose body goes through a temporary file.
  std::shared_ptr<GH_HTTPRequest> streamedPost(const std::string& path, const std::string& body) {
    auto r = GH_HTTPRequest::requestWithURL(server.baseURL() + path);
    r->setShouldStreamPostDataFromDisk(true);
    r->appendPostData(platform::bytesOf(body));
    return r;
  }
  platform::testutil::TempDir dir;
  peers::HttpClientPeerServer server;
};

}  // namespace

// The challenge's answer must carry the body again: its file stays until the
// request is done with it.
TEST_F(TemporaryFiles, ABodyStreamedFromDiskIsSentWholeAfterAChallenge) {
  HttpClientPeer::Script guarded;
  guarded.body = "accepted";
  guarded.auth = HttpClientPeer::Script::Auth{.scheme = "Basic", .user = "ann", .password = "pw"};
  server.peer().setScript("/guarded", guarded);
  auto r = streamedPost("/guarded", "hello");
  r->setUsername("ann");
  r->setPassword("pw");
  r->setTimeOutSeconds(2);
  const std::string bodyFile = *r->postBodyFilePath();
  r->startSynchronous();
  ASSERT_FALSE(r->error()) << r->error()->localizedDescription();
  EXPECT_EQ(r->responseString(), "accepted");
  const auto got = server.peer().received();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_FALSE(got[0].authorized);
  EXPECT_TRUE(got[1].authorized);
  EXPECT_EQ(got[1].body, "hello");
  EXPECT_FALSE(fs::exists(bodyFile));
}

TEST_F(TemporaryFiles, EveryFileGoesWhenTheRequestEndsHoweverItEnds) {
  const std::string big(100000, 'd');
  server.peer().setScript("/cut", {.body = big, .reset = true});
  server.peer().setScript("/big", {.body = big});
  server.peer().setScript("/slow", {.body = big, .stallAfterBytes = 1000});
  const fs::path callersBody = dir.path() / "body.txt";
  std::ofstream(callersBody) << "the caller's own";

  // A streamed body, sent and answered.
  auto post = streamedPost("/echo", "streamed");
  const std::string postFile = *post->postBodyFilePath();
  post->startSynchronous();
  ASSERT_FALSE(post->error());
  EXPECT_FALSE(fs::exists(postFile));

  // The compressed copy of the caller's file goes; the caller's file stays.
  auto compressed = GH_HTTPRequest::requestWithURL(server.baseURL() + "/echo");
  compressed->setPostBodyFilePath(callersBody.string());
  compressed->setShouldStreamPostDataFromDisk(true);
  compressed->setShouldCompressRequestBody(true);
  compressed->startSynchronous();
  ASSERT_FALSE(compressed->error());
  EXPECT_EQ(compressed->responseString(), "the caller's own");
  EXPECT_FALSE(compressed->compressedPostBodyFilePath());
  EXPECT_TRUE(fs::exists(callersBody));

  // Downloads that fail: cut short, past the cap, cancelled.
  const struct {
    const char* path;
    bool cancel;
  } downloads[] = {{"/cut", false}, {"/big", false}, {"/slow", true}};
  for (const auto& c : downloads) {
    SCOPED_TRACE(c.path);
    const fs::path part = dir.path() / "part";
    auto d = GH_HTTPRequest::requestWithURL(server.baseURL() + c.path);
    d->setDownloadDestinationPath((dir.path() / "out").string());
    d->setTemporaryFileDownloadPath(part.string());
    d->setMaximumDownloadSize(50000);
    d->startAsynchronous();
    if (c.cancel) {
      ASSERT_TRUE(platform::RunLoop::current().runUntil([&] { return d->totalBytesRead() > 0; }, 20));
      EXPECT_TRUE(fs::exists(part));
      d->cancel();
    }
    ASSERT_TRUE(waitFor(d));
    EXPECT_TRUE(d->error());
    EXPECT_FALSE(fs::exists(part));
    EXPECT_FALSE(fs::exists(dir.path() / "out"));
  }
  server.peer().releaseStalled();
}

TEST_F(TemporaryFiles, ARequestReleasedUnrunTakesItsBodyFileAlong) {
  auto r = streamedPost("/echo", "never sent");
  const std::string bodyFile = *r->postBodyFilePath();
  ASSERT_TRUE(fs::exists(bodyFile));
  r.reset();
  EXPECT_FALSE(fs::exists(bodyFile));
}

// A file the request made that cannot be removed is a failure of the request,
// not a file silently left behind.
TEST_F(TemporaryFiles, AFileThatWillNotGoFailsTheRequest) {
  server.peer().setScript("/held", {.body = "ok", .stall = true});
  auto r = streamedPost("/held", "body");
  const std::string bodyFile = *r->postBodyFilePath();
  r->startAsynchronous();
  ASSERT_TRUE(platform::RunLoop::current().runUntil([&] { return !server.peer().received().empty(); }, 20));
  // Something else takes its place that cannot be removed as a file.
  fs::remove(bodyFile);
  fs::create_directories(fs::path(bodyFile) / "inside");
  server.peer().releaseStalled();
  ASSERT_TRUE(waitFor(r));
  ASSERT_TRUE(r->error());
  EXPECT_EQ(r->error()->code, GH_FileManagementError);
  EXPECT_EQ(r->error()->localizedDescription(), "Failed to delete file at path '" + bodyFile + "'");
  fs::remove_all(bodyFile);
}
