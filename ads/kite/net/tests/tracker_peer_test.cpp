// Tracking requests against the fake AdKite server: successes (200 and 204),
// failures, redirects ending at a store link, the count of requests in flight,
// and the collection that drops ended trackers.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "ads/kite/core/KiteMacros.h"
#include "ads/kite/core/KiteSettings.h"
#include "ads/kite/core/kite_limits.h"
#include "ads/kite/net/KiteClickTracker.h"
#include "ads/kite/net/KiteClickTrackerCollection.h"
#include "ads/kite/net/KiteMNSURLConnectionFactory.h"
#include "ads/kite/net/KiteStatistics.h"
#include "ads/kite/net/KiteURLConnection.h"
#include "platform/files/files.h"
#include "platform/image/image.h"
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

// Records each delegate callback. A redirect without a final URL is stored as "(none)", and a
// failure without an error as code 0.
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
  // Every URL is built on the host's base URL so that requests reach the fake server.
  std::string url(const std::string& pathAndQuery) const { return host_.baseURL() + pathAndQuery; }
  bool settle() {
    // Waits until no URL load is left. Callers assert the result, so a load that never ends fails
    // the test instead of hanging it.
    return platform::testutil::settle([] { return platform::net::URLConnection::loadsInProgress() == 0; });
  }
  // Every line the server logged passed its checks.
  void expectAllChecksOk() {
    // The server stores a problem text for each request; an empty one means its checks passed. A
    // failure names the request.
    for (const auto& p : peer_.pings()) EXPECT_EQ(p.problem, "") << p.path << "?" << p.query;
  }

  platform::testutil::Sandbox sandbox_;
  KitePeer peer_;
  // host_ is built from peer_, which is declared before it and so already exists.
  peers::PeerHost host_{peer_};
};

TEST_F(KiteTrackerTest, EverySuccessfulStatusCountsAsTracked) {
  struct Case {
    const char* target;
    bool tracked;
  };
  // "ok" and "empty" (204) must count as tracked; 500 and 404 must fail.
  const Case cases[] = {
      {"/track/a/1?answer=ok", true},
      {"/track/a/2?answer=empty", true},  // a 204 pixel
      {"/track/a/3?answer=error&status=500", false},
      {"/track/a/4?answer=error&status=404", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    Recorder recorder;
    // A new tracker and recorder for each case keep callbacks from mixing across cases.
    KiteClickTracker tracker;
    tracker.setDelegate(&recorder);
    tracker.trackURL(url(c.target));
    ASSERT_TRUE(settle());
    // hasTracked() is true once the request has ended, whether it succeeded or failed.
    EXPECT_TRUE(tracker.hasTracked());
    // Success is reported through trackerDidRedirect, once.
    EXPECT_EQ(recorder.redirects.size(), c.tracked ? 1u : 0u);
    EXPECT_EQ(recorder.failures.size(), c.tracked ? 0u : 1u);
    // Each target is requested exactly once, so a failure is not retried.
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
  // The server counts hops down: hops=1, then hops=0, then answer=store, whose answer points at
  // the store link. That link is reported and not requested, so three requests go out.
  tracker.trackURL(url("/track/click/9?answer=redirect&hops=1&then=store"));
  ASSERT_TRUE(settle());
  ASSERT_EQ(recorder.redirects, std::vector<std::string>{KitePeer::kStoreLink});
  EXPECT_TRUE(recorder.failures.empty());
  // After redirects, trackingURL() holds the place where they ended.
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
  // hops=2 leads through hops=1 and hops=0 to answer=empty: four requests, which bring the total
  // to 3+4=7.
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
  // Each tracker with an open request counts once.
  EXPECT_EQ(KiteClickTracker::trackingsInFlight(), 3u);
  EXPECT_TRUE(KiteClickTracker::activeTrackings());
  // Restarting a tracker drops its own earlier request, so the count stays at 3.
  a.trackURL(url("/track/f/4?answer=ok"));  // starting again replaces, not adds
  EXPECT_EQ(KiteClickTracker::trackingsInFlight(), 3u);
  ASSERT_TRUE(settle());
  EXPECT_EQ(KiteClickTracker::trackingsInFlight(), 0u);
  EXPECT_FALSE(KiteClickTracker::activeTrackings());
  // The background task held for each tracking is closed once it ends.
  EXPECT_EQ(platform::background::openTaskCount(), 0u);

  // An abandoned request counts no more.
  b.trackURL(url("/track/f/5?answer=ok"));
  // reset() abandons the request at once, so the count falls before the load has wound down.
  b.reset();
  EXPECT_FALSE(KiteClickTracker::activeTrackings());
  // Settling lets the abandoned load finish before the fixture is torn down.
  ASSERT_TRUE(settle());
}

TEST_F(KiteTrackerTest, BackgroundExpiryAbandonsTheRequestSilently) {
  Recorder recorder;
  KiteClickTracker tracker;
  tracker.setDelegate(&recorder);
  tracker.trackURL(url("/track/bg/1?answer=ok"));
  // Each tracking holds one background task while it runs.
  EXPECT_EQ(platform::background::openTaskCount(), 1u);
  // When that task expires, the request is abandoned with no callback, and hasTracked() stays
  // false.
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
  // The number 42 and "not a url" are skipped, so only the three URLs get trackers.
  trackers.trackURLs(platform::Array{platform::Value(url("/track/m/1?answer=ok")), platform::Value(42),
                                     platform::Value(url("/track/m/2?answer=error")), platform::Value("not a url"),
                                     platform::Value(url("/track/m/3?answer=empty"))});
  EXPECT_EQ(trackers.trackerCount(), 3u);
  // Loads end first; the collection drops ended trackers only on its next pass, which settle()
  // lets run.
  ASSERT_TRUE(platform::testutil::waitUntil([] { return platform::net::URLConnection::loadsInProgress() == 0; }));
  ASSERT_TRUE(settle());
  EXPECT_EQ(trackers.trackerCount(), 0u);
  EXPECT_EQ(peer_.pings().size(), 3u);
  expectAllChecksOk();

  // Without a network the request fails at once and is dropped all the same.
  platform::Settings::shared().set("no-network", "1");
  trackers.trackURLStringAppendSpamSignals(url("/track/m/4?answer=ok"), false);
  // The failed tracker is still held until the next pass drops it.
  EXPECT_EQ(trackers.trackerCount(), 1u);
  ASSERT_TRUE(settle());
  EXPECT_EQ(trackers.trackerCount(), 0u);
  EXPECT_EQ(peer_.pings().size(), 3u);
}

// The ad's own pings go a few at a time: however many one call asks for,
// kMaxAdPingsInFlight run, kMaxAdPingsWaiting wait their turn, and the rest
// are dropped, said once; those waiting all go once the running ones end.
TEST_F(KiteTrackerTest, TheAdsOwnPingsGoAFewAtATime) {
  std::vector<std::string> logged;
  // Collects log lines so the message about dropped pings can be counted.
  KiteMacros::setLogChecker([&](const std::string& text) { logged.push_back(text); });
  using kite::limits::kMaxAdPingsInFlight;
  using kite::limits::kMaxAdPingsWaiting;
  // Ten more pings than can run or wait, so some are bound to be dropped.
  const size_t asked = kMaxAdPingsInFlight + kMaxAdPingsWaiting + 10;
  platform::Array urls;
  for (size_t i = 0; i < asked; ++i) urls.push_back(platform::Value(url("/track/own/" + std::to_string(i) + "?answer=ok")));
  auto& trackers = KiteClickTrackerCollection::sharedInstance();
  trackers.trackURLs(urls);
  // A click request through the collection is also dropped while the queue is full.
  trackers.trackURLStringAppendSpamSignals(url("/track/own/click?answer=ok"), false);  // dropped too
  // Right after the calls, exactly the in-flight limit is running and the waiting limit is queued.
  EXPECT_EQ(kMaxAdPingsInFlight, KiteClickTracker::trackingsInFlight());
  EXPECT_EQ(kMaxAdPingsWaiting, trackers.adPingsWaiting());
  unsigned most = 0;
  // The peak in flight is sampled at each poll. The wait ends when exactly running+waiting pings
  // have arrived and no load is left, so the ten extra are never sent.
  ASSERT_TRUE(platform::testutil::waitUntil([&] {
    most = std::max(most, KiteClickTracker::trackingsInFlight());
    return peer_.pings().size() == kMaxAdPingsInFlight + kMaxAdPingsWaiting &&
           platform::net::URLConnection::loadsInProgress() == 0;
  }));
  ASSERT_TRUE(settle());
  // The peak is only seen at polls, so this bounds the sampled peak.
  EXPECT_LE(most, kMaxAdPingsInFlight);
  EXPECT_EQ(0u, trackers.adPingsWaiting());
  EXPECT_EQ(0u, trackers.trackerCount());
  EXPECT_EQ(0u, peer_.pingCount("/track/own/click?answer=ok"));
  expectAllChecksOk();
  size_t said = 0;
  // Counts log lines naming kMaxAdPingsWaiting: one, although eleven pings were dropped over two
  // calls.
  for (const auto& line : logged) said += line.find("kMaxAdPingsWaiting") != std::string::npos;
  EXPECT_EQ(1u, said);
}

TEST_F(KiteTrackerTest, ClickTrackingCountsTheClickAndKeepsItsTicket) {
  auto& stats = KiteStatistics::sharedStatistics();
  // With true, the click is counted at once, before the request ends.
  KiteClickTrackerCollection::sharedInstance().trackURLAppendSpamSignals(url("/track/imp/T-5?answer=ok"), true);
  EXPECT_EQ(stats.core().numberForKey("pcc").asInt(), 1);
  ASSERT_TRUE(settle());
  const platform::Dictionary p = stats.parameters();
  // The ticket is taken from the third and fourth pieces of the tracked path.
  EXPECT_EQ(p.get("pit").string(), "imp/T-5");

  // A refused connection fails once.
  peers::RefusedPort refused;
  Recorder recorder;
  KiteClickTracker tracker;
  tracker.setDelegate(&recorder);
  // The request goes to a port that refuses connections.
  tracker.trackURL(refused.baseURL() + "/track/x/1");
  ASSERT_TRUE(settle());
  // The refusal produces exactly one failure callback.
  EXPECT_EQ(recorder.failures.size(), 1u);
}

// Counts how many downloads ended and how many failed.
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
  // validate() starts the download.
  file->validate();
  ASSERT_TRUE(settle());
  EXPECT_EQ(recorder.ended, 1);
  ASSERT_TRUE(file->fileExists());
  const auto pixel = file->contentAsData();
  ASSERT_TRUE(pixel);
  // The first six bytes of the body show it is the GIF pixel the server sends.
  EXPECT_EQ(std::string(pixel->begin(), pixel->begin() + 6), "GIF89a");
  EXPECT_EQ(file->httpStatusCode(), 200);

  // A 204 succeeds and writes nothing.
  auto again = KiteCachedFile::initWithDelegateURL(&recorder, url("/track/file/1?answer=ok"));
  // The same URL maps to the same file path, so `again` shares the first file's copy.
  EXPECT_EQ(again->filePath(), file->filePath());
  auto empty = KiteCachedFile::initWithDelegateURL(&recorder, url("/track/file/2?answer=empty"));
  empty->validate();
  ASSERT_TRUE(settle());
  EXPECT_EQ(recorder.ended, 2);
  // The 204 counts as ended but writes no file.
  EXPECT_FALSE(empty->fileExists());
  EXPECT_EQ(again->contentAsData(), pixel);

  // Revalidating with a new URL that answers 503 fails, records 503 and removes the file.
  file->validateWithDelegateURL(&recorder, url("/track/file/3?answer=error&status=503"));
  ASSERT_TRUE(settle());
  EXPECT_EQ(recorder.failed, 1);
  EXPECT_EQ(file->httpStatusCode(), 503);
  EXPECT_FALSE(file->fileExists());

  // invalidate() leaves no file, even when it is already gone.
  again->invalidate();
  EXPECT_FALSE(again->fileExists());
  expectAllChecksOk();

  // A host that is no plain name never leaves the caches folder.
  auto odd = KiteCachedFile::initWithDelegateURL(&recorder, "http://../x");
  // A host of ".." is replaced by "_" as the folder name, which keeps the path inside the caches
  // folder.
  EXPECT_EQ(std::filesystem::path(odd->filePath()).parent_path().filename(), "_");
}

// Every connection of the SDK comes from the shared factory: one put in its
// place sees the pings and the ad fetches, one that makes none fails them
// (reported, not a crash), and taking it away puts the platform's back.
TEST_F(KiteTrackerTest, ConnectionsComeFromTheSharedFactory) {
  struct Counting : KiteMNSURLConnectionFactory {
    int made = 0;
    bool refuse = false;
    // Counts every connection asked for. With refuse set it returns nullptr instead of the base
    // class's connection.
    std::shared_ptr<platform::net::URLConnection> newConnectionWithRequestDelegateStartImmediately(
        const platform::net::URLRequest& r, platform::net::URLConnectionDelegate* d, bool start) override {
      ++made;
      return refuse ? nullptr : KiteMNSURLConnectionFactory::newConnectionWithRequestDelegateStartImmediately(r, d, start);
    }
  };
  struct Fetch : KiteURLConnectionDelegate {
    std::optional<platform::Error> shouldRedirectToURL(const std::string&) override { return std::nullopt; }
    void loadDidReceiveRedirectResponse(const platform::net::URLResponse&) override {}
    bool loadShouldUseCachedResponse(const platform::net::URLResponse&) override { return false; }
    void loadDidFinishBaseURL(const std::string& body, const std::string&) override { bodies.push_back(body); }
    void loadDidFailHttpStatusCode(const std::optional<platform::Error>&, int status) override { failures.push_back(status); }
    std::vector<std::string> bodies;
    std::vector<int> failures;
  };
  auto factory = std::make_shared<Counting>();
  KiteMNSURLConnectionFactory::setSharedFactory(factory);
  // KiteURLConnection gets the very factory object that was installed.
  EXPECT_EQ(factory, KiteURLConnection::connectionFactory());

  Recorder recorder;
  KiteClickTracker tracker;
  tracker.setDelegate(&recorder);
  tracker.trackURL(url("/track/f/1?answer=ok"));
  Fetch fetch;
  KiteURLConnection connection;
  connection.startWithURLForDelegate(url("/adweb/landing"), &fetch);
  ASSERT_TRUE(settle());
  // Two connections were made: one for the ping and one for the ad fetch.
  EXPECT_EQ(2, factory->made);
  EXPECT_EQ(1u, recorder.redirects.size());
  EXPECT_EQ(1u, fetch.bodies.size());

  factory->refuse = true;
  tracker.trackURL(url("/track/f/2?answer=ok"));
  connection.startWithURLForDelegate(url("/adweb/landing"), &fetch);
  ASSERT_TRUE(settle());
  // The factory is still asked each time, so the count goes on from 2 to 4.
  EXPECT_EQ(4, factory->made);
  EXPECT_EQ(1u, recorder.failures.size());
  // The fetch reports status -1 for a connection that was never made. Neither request reaches the
  // server, and the connection is not left in progress.
  EXPECT_EQ((std::vector<int>{-1}), fetch.failures);
  EXPECT_EQ(0u, peer_.pingCount("/track/f/2?answer=ok"));
  EXPECT_FALSE(connection.isInProgress());

  KiteMNSURLConnectionFactory::setSharedFactory(nullptr);
  EXPECT_NE(factory, KiteMNSURLConnectionFactory::sharedFactory());
  // Passing nullptr puts back a default factory of the base type.
  EXPECT_NE(nullptr, dynamic_cast<KiteMNSURLConnectionFactory*>(KiteMNSURLConnectionFactory::sharedFactory().get()));
}

// A downloaded picture reads as one; a double-density name is read at scale 2.
TEST_F(KiteTrackerTest, CachedFileContentAsImage) {
  FileRecorder recorder;
  platform::image::Image picture;
  picture.width = picture.height = 4;
  // A 4x4 RGBA picture is 4 bytes per pixel, all set to 200.
  picture.rgba.assign(4 * 4 * 4, 200);
  for (const char* name : {"/img/arrow.png", "/img/arrow@2x.png"}) {
    SCOPED_TRACE(name);
    auto file = KiteCachedFile::initWithDelegateURL(&recorder, url(name));
    EXPECT_EQ(nullptr, file->contentAsImage());  // nothing downloaded yet
    // Nothing was downloaded, so the folder is created and the PNG is written straight to the
    // file's path.
    std::filesystem::create_directories(std::filesystem::path(file->filePath()).parent_path());
    ASSERT_TRUE(platform::image::writePng(file->filePath(), picture));
    const auto image = file->contentAsImage();
    ASSERT_NE(nullptr, image);
    EXPECT_EQ(4, image->width);
    // A name containing "@2x" must read at scale 2, and any other name at scale 1.
    EXPECT_EQ(std::string(name).find("@2x") != std::string::npos ? 2.0f : 1.0f, image->scale);
  }
  auto text = KiteCachedFile::initWithDelegateURL(&recorder, url("/img/not-a-picture"));
  std::filesystem::create_directories(std::filesystem::path(text->filePath()).parent_path());
  platform::files::writeAtomically(text->filePath(), std::string_view("hi"));
  // Content that is not a picture gives nullptr.
  EXPECT_EQ(nullptr, text->contentAsImage());
}

}  // namespace
