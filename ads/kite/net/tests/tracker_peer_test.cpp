// Tracking requests against the fake AdKite server: successes (200 and 204),
// failures, redirects ending at a store link, the count of requests in flight,
// and the collection that drops ended trackers.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "ads/kite/core/KiteSettings.h"
#include "ads/kite/net/KiteClickTracker.h"
#include "ads/kite/net/KiteClickTrackerCollection.h"
#include "ads/kite/net/KiteStatistics.h"
#include "platform/foundation/settings.h"
#include "platform/net/url_loader.h"
#include "platform/runloop/run_loop.h"
#include "platform/runloop/threads.h"
#include "platform/testing/sandbox.h"
#include "platform/testing/wait.h"
#include "tests/peers/kite_peer.h"
#include "tests/peers/peer_host.h"
#include "tests/peers/refused_port.h"

namespace {

using peers::KitePeer;

struct Recorder : KiteClickTrackerDelegate {
  void trackerDidRedirect(KiteClickTracker&, const std::optional<std::string>& finalURL) override {
    redirects.push_back(finalURL.value_or("(none)"));
  }
  void trackerDidFailWithError(KiteClickTracker&, const std::optional<platform::Error>& error) override {
    failures.push_back(error ? error->code : 0);
  }
  std::vector<std::string> redirects;
  std::vector<long> failures;
};

class KiteTrackerTest : public ::testing::Test {
 protected:
  std::string url(const std::string& pathAndQuery) const { return host_.baseURL() + pathAndQuery; }
  bool settle() {
    return platform::testutil::settle([] { return platform::net::URLConnection::loadsInProgress() == 0; });
  }
  // Every line the server logged passed its checks.
  void expectAllChecksOk() {
    for (const auto& p : peer_.pings()) EXPECT_EQ(p.problem, "") << p.path << "?" << p.query;
  }

  platform::testutil::Sandbox sandbox_;
  KitePeer peer_;
  peers::PeerHost host_{peer_};
};

TEST_F(KiteTrackerTest, EverySuccessfulStatusCountsAsTracked) {
  struct Case {
    const char* target;
    bool tracked;
  };
  const Case cases[] = {
      {"/track/a/1?answer=ok", true},
      {"/track/a/2?answer=empty", true},  // a 204 pixel
      {"/track/a/3?answer=error&status=500", false},
      {"/track/a/4?answer=error&status=404", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    Recorder recorder;
    KiteClickTracker tracker;
    tracker.setDelegate(&recorder);
    tracker.trackURL(url(c.target));
    ASSERT_TRUE(settle());
    EXPECT_TRUE(tracker.hasTracked());
    EXPECT_EQ(recorder.redirects.size(), c.tracked ? 1u : 0u);
    EXPECT_EQ(recorder.failures.size(), c.tracked ? 0u : 1u);
    EXPECT_EQ(peer_.pingCount(c.target), 1u);
  }
  expectAllChecksOk();
}

// Two http redirects, then one to a store link: the request ends as tracked
// at the third redirect, where it points, and nothing more goes out.
TEST_F(KiteTrackerTest, FollowsHttpRedirectsAndStopsAtAnotherScheme) {
  Recorder recorder;
  KiteClickTracker tracker;
  tracker.setDelegate(&recorder);
  tracker.trackURL(url("/track/click/9?answer=redirect&hops=1&then=store"));
  ASSERT_TRUE(settle());
  ASSERT_EQ(recorder.redirects, std::vector<std::string>{KitePeer::kStoreLink});
  EXPECT_TRUE(recorder.failures.empty());
  EXPECT_EQ(tracker.trackingURL(), KitePeer::kStoreLink);
  const auto pings = peer_.pings();
  ASSERT_EQ(pings.size(), 3u);
  EXPECT_EQ(peer_.pingCount("/track/click/9?answer=redirect&hops=1&then=store"), 1u);
  EXPECT_EQ(peer_.pingCount("/track/click/9?answer=redirect&hops=0&then=store"), 1u);
  EXPECT_EQ(peer_.pingCount("/track/click/9?answer=store"), 1u);
  expectAllChecksOk();

  // Redirects that end at an http answer report where they ended.
  Recorder second;
  KiteClickTracker again;
  again.setDelegate(&second);
  again.trackURL(url("/track/click/10?answer=redirect&hops=2&then=empty"));
  ASSERT_TRUE(settle());
  ASSERT_EQ(second.redirects.size(), 1u);
  EXPECT_EQ(second.redirects[0], url("/track/click/10?answer=empty"));
  EXPECT_EQ(peer_.pings().size(), 7u);
}

// Every request in flight counts until it ends, however it ends.
TEST_F(KiteTrackerTest, CountsTrackingsInFlight) {
  KiteClickTracker a, b, c;
  EXPECT_FALSE(KiteClickTracker::activeTrackings());
  a.trackURL(url("/track/f/1?answer=ok"));
  b.trackURL(url("/track/f/2?answer=error"));
  c.trackURL(url("/track/f/3?answer=redirect&hops=1&then=store"));
  EXPECT_EQ(KiteClickTracker::trackingsInFlight(), 3u);
  EXPECT_TRUE(KiteClickTracker::activeTrackings());
  a.trackURL(url("/track/f/4?answer=ok"));  // starting again replaces, not adds
  EXPECT_EQ(KiteClickTracker::trackingsInFlight(), 3u);
  ASSERT_TRUE(settle());
  EXPECT_EQ(KiteClickTracker::trackingsInFlight(), 0u);
  EXPECT_FALSE(KiteClickTracker::activeTrackings());
  EXPECT_EQ(platform::background::openTaskCount(), 0u);

  // An abandoned request counts no more.
  b.trackURL(url("/track/f/5?answer=ok"));
  b.reset();
  EXPECT_FALSE(KiteClickTracker::activeTrackings());
  ASSERT_TRUE(settle());
}

TEST_F(KiteTrackerTest, BackgroundExpiryAbandonsTheRequestSilently) {
  Recorder recorder;
  KiteClickTracker tracker;
  tracker.setDelegate(&recorder);
  tracker.trackURL(url("/track/bg/1?answer=ok"));
  EXPECT_EQ(platform::background::openTaskCount(), 1u);
  platform::background::expireAllTasks();
  EXPECT_EQ(platform::background::openTaskCount(), 0u);
  EXPECT_FALSE(KiteClickTracker::activeTrackings());
  ASSERT_TRUE(settle());
  EXPECT_TRUE(recorder.redirects.empty());
  EXPECT_TRUE(recorder.failures.empty());
  EXPECT_FALSE(tracker.hasTracked());
}

TEST_F(KiteTrackerTest, CollectionTracksUrlTextAndDropsEndedTrackersOnTheNextPass) {
  auto& trackers = KiteClickTrackerCollection::sharedInstance();
  trackers.trackURLs(platform::Array{platform::Value(url("/track/m/1?answer=ok")), platform::Value(42),
                                     platform::Value(url("/track/m/2?answer=error")), platform::Value("not a url"),
                                     platform::Value(url("/track/m/3?answer=empty"))});
  EXPECT_EQ(trackers.trackerCount(), 3u);
  ASSERT_TRUE(platform::testutil::waitUntil([] { return platform::net::URLConnection::loadsInProgress() == 0; }));
  ASSERT_TRUE(settle());
  EXPECT_EQ(trackers.trackerCount(), 0u);
  EXPECT_EQ(peer_.pings().size(), 3u);
  expectAllChecksOk();

  // Without a network the request fails at once and is dropped all the same.
  platform::Settings::shared().set("no-network", "1");
  trackers.trackURLStringAppendSpamSignals(url("/track/m/4?answer=ok"), false);
  EXPECT_EQ(trackers.trackerCount(), 1u);
  ASSERT_TRUE(settle());
  EXPECT_EQ(trackers.trackerCount(), 0u);
  EXPECT_EQ(peer_.pings().size(), 3u);
}

TEST_F(KiteTrackerTest, ClickTrackingCountsTheClickAndKeepsItsTicket) {
  auto& stats = KiteStatistics::sharedStatistics();
  KiteClickTrackerCollection::sharedInstance().trackURLAppendSpamSignals(url("/track/imp/T-5?answer=ok"), true);
  EXPECT_EQ(stats.core().numberForKey("pcc").asInt(), 1);
  ASSERT_TRUE(settle());
  const platform::Dictionary p = stats.parameters();
  EXPECT_EQ(p.get("pit").string(), "imp/T-5");

  // A refused connection fails once.
  peers::RefusedPort refused;
  Recorder recorder;
  KiteClickTracker tracker;
  tracker.setDelegate(&recorder);
  tracker.trackURL(refused.baseURL() + "/track/x/1");
  ASSERT_TRUE(settle());
  EXPECT_EQ(recorder.failures.size(), 1u);
}

struct FileRecorder : KiteCachedFileDelegate {
  void cachedFileDownloadDidEnd(KiteCachedFile&) override { ++ended; }
  void cachedFileDownloadDidFail(KiteCachedFile&, const std::optional<platform::Error>&) override { ++failed; }
  int ended = 0;
  int failed = 0;
};

// The download keeps a 200 body in its file; another 2xx answer succeeds and
// leaves the copy as it was; a failure status fails.
TEST_F(KiteTrackerTest, CachedFileKeepsTheBodyOfA200Only) {
  FileRecorder recorder;
  auto file = KiteCachedFile::initWithDelegateURL(&recorder, url("/track/file/1?answer=ok"));
  file->validate();
  ASSERT_TRUE(settle());
  EXPECT_EQ(recorder.ended, 1);
  ASSERT_TRUE(file->fileExists());
  const auto pixel = file->contentAsData();
  ASSERT_TRUE(pixel);
  EXPECT_EQ(std::string(pixel->begin(), pixel->begin() + 6), "GIF89a");
  EXPECT_EQ(file->httpStatusCode(), 200);

  // A 204 succeeds and writes nothing.
  auto again = KiteCachedFile::initWithDelegateURL(&recorder, url("/track/file/1?answer=ok"));
  EXPECT_EQ(again->filePath(), file->filePath());
  auto empty = KiteCachedFile::initWithDelegateURL(&recorder, url("/track/file/2?answer=empty"));
  empty->validate();
  ASSERT_TRUE(settle());
  EXPECT_EQ(recorder.ended, 2);
  EXPECT_FALSE(empty->fileExists());
  EXPECT_EQ(again->contentAsData(), pixel);

  file->validateWithDelegateURL(&recorder, url("/track/file/3?answer=error&status=503"));
  ASSERT_TRUE(settle());
  EXPECT_EQ(recorder.failed, 1);
  EXPECT_EQ(file->httpStatusCode(), 503);
  EXPECT_FALSE(file->fileExists());

  again->invalidate();
  EXPECT_FALSE(again->fileExists());
  expectAllChecksOk();

  // A host that is no plain name never leaves the caches folder.
  auto odd = KiteCachedFile::initWithDelegateURL(&recorder, "http://../x");
  EXPECT_EQ(std::filesystem::path(odd->filePath()).parent_path().filename(), "_");
}

}  // namespace
