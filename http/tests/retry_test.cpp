// Retries: a file download that stalls is asked again for the rest with
// Range after the time-out, and the retries are bounded.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "http/GH_HTTPRequest.h"
#include "platform/net/http_stream.h"
#include "platform/runloop/clock.h"
#include "platform/runloop/run_loop.h"
#include "platform/testing/temp_dir.h"
#include "tests/peers/http_client_peer.h"

using peers::HttpClientPeer;

namespace {

class Retries : public ::testing::Test {
 protected:
  void SetUp() override { GH_HTTPRequest::setNetworkRunLoopForTesting(platform::RunLoop::currentShared()); }
  void TearDown() override {
    GH_HTTPRequest::setNetworkRunLoopForTesting(nullptr);
    platform::net::closeIdleHttpConnections();
  }
  bool waitUntil(const std::function<bool()>& done) {
    for (int i = 0; i < 2000; ++i)
      if (platform::RunLoop::current().runUntil(done, 0.01)) return true;
    return false;
  }
  platform::ScopedVirtualClock clock;
  platform::testutil::TempDir dir;
  peers::HttpClientPeerServer server;
};

}  // namespace

TEST_F(Retries, StalledFileDownloadResumesWithRangeAfterTheTimeOut) {
  std::string text;
  for (int i = 0; i < 30000; ++i) text += static_cast<char>('A' + i % 23);
  const struct {
    int retries;
    bool completes;
  } cases[] = {{1, true}, {0, false}};
  for (const auto& c : cases) {
    const size_t before = server.peer().received().size();
    server.peer().setScript("/slow", {.body = text, .stallAfterBytes = 12000, .ranges = true});
    const auto dest = dir.path() / ("slow" + std::to_string(c.retries));
    const auto temp = dir.path() / ("slow.part" + std::to_string(c.retries));
    auto r = GH_HTTPRequest::requestWithURL(server.baseURL() + "/slow");
    r->setDownloadDestinationPath(dest.string());
    r->setTemporaryFileDownloadPath(temp.string());
    r->setAllowResumeForFileDownloads(true);
    r->setNumberOfTimesToRetryOnTimeout(c.retries);
    r->start();
    ASSERT_TRUE(waitUntil([&] { return r->totalBytesRead() == 12000; }));
    clock->advance(10.5);
    platform::RunLoop::current().runOnce();
    ASSERT_TRUE(waitUntil([&] { return r->isFinished(); }));
    const auto got = server.peer().received();
    if (c.completes) {
      ASSERT_FALSE(r->error()) << r->error()->localizedDescription();
      EXPECT_EQ(r->retryCount(), 1);
      ASSERT_EQ(got.size(), before + 2);
      EXPECT_EQ(got.back().headers.find("Range")->second, "bytes=12000-");
      std::ifstream in(dest, std::ios::binary);
      std::stringstream ss;
      ss << in.rdbuf();
      EXPECT_TRUE(ss.str() == text);
    } else {
      ASSERT_TRUE(r->error());
      EXPECT_EQ(r->error()->code, 2);
      EXPECT_EQ(got.size(), before + 1);
      EXPECT_FALSE(std::filesystem::exists(dest));
      // What arrived stays for a later resume.
      EXPECT_EQ(std::filesystem::file_size(temp), 12000u);
    }
  }
}
