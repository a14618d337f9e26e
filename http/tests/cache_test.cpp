// The download cache: where answers go, when they may be reused, and how a
// request uses them against the fake server, with time on a virtual clock.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "http/GH_DownloadCache.h"
#include "http/GH_HTTPRequest.h"
#include "platform/foundation/dates.h"
#include "platform/foundation/error.h"
#include "platform/foundation/strings.h"
#include "platform/net/http_stream.h"
#include "platform/runloop/clock.h"
#include "platform/runloop/run_loop.h"
#include "platform/files/files.h"
#include "platform/testing/temp_dir.h"
#include "tests/peers/http_client_peer.h"

namespace fs = std::filesystem;
using peers::HttpClientPeer;

namespace {

// A fresh download cache rooted in its own temporary folder for each test, a fake server, and a
// virtual clock that tests move forward to make answers stale without waiting. Members are built
// in the order declared, so the clock exists before the cache and server and is destroyed after
// them.
class Cache : public ::testing::Test {
 protected:
  void SetUp() override {
    // Request work runs on this test's own run loop, so synchronous starts and waits are driven
    // from here.
    GH_HTTPRequest::setNetworkRunLoopForTesting(platform::RunLoop::currentShared());
    cache = std::make_shared<GH_DownloadCache>();
    cache->setStoragePath(dir.path().string());
  }
  void TearDown() override {
    // Idle connections are closed so no kept-alive socket carries over into the next test's
    // server.
    GH_HTTPRequest::setNetworkRunLoopForTesting(nullptr);
    platform::net::closeIdleHttpConnections();
  }
  // Every request goes through the fixture's cache with the policies passed as given, and it
  // finishes before returning.
  std::shared_ptr<GH_HTTPRequest> get(const std::string& path, int policy = 0, int storage = 0) {
    auto r = GH_HTTPRequest::requestWithURL(server.baseURL() + path);
    r->setDownloadCache(cache);
    r->setCachePolicy(policy);
    r->setCacheStoragePolicy(storage);
    r->startSynchronous();
    return r;
  }
  // The count of requests the fake server received: an answer taken from the store leaves it
  // unchanged.
  size_t sent() { return server.peer().received().size(); }
  std::string lastHeader(const std::string& name) {
    auto got = server.peer().received();
    auto it = got.back().headers.find(name);
    return it == got.back().headers.end() ? "<none>" : it->second;
  }

  platform::ScopedVirtualClock clock;
  platform::testutil::TempDir dir;
  std::shared_ptr<GH_DownloadCache> cache;
  peers::HttpClientPeerServer server;
};

}  // namespace

TEST(DownloadCacheFiles, KeysExtensionsAndDefaults) {
  // A trailing slash does not change the key; keys are 32 characters, upper case, and an empty URL
  // has none.
  EXPECT_EQ(GH_DownloadCache::keyForURL("http://a.example/x/"), GH_DownloadCache::keyForURL("http://a.example/x"));
  EXPECT_EQ(GH_DownloadCache::keyForURL("http://a.example/x")->size(), 32u);
  EXPECT_EQ(*GH_DownloadCache::keyForURL("http://a.example/x"),
            platform::toUpperAscii(*GH_DownloadCache::keyForURL("http://a.example/x")));
  EXPECT_FALSE(GH_DownloadCache::keyForURL(""));

  platform::testutil::TempDir dir;
  GH_DownloadCache cache;
  EXPECT_EQ(cache.defaultCachePolicy(), 4);
  // Before a storage path is set there is nowhere to store, so no path is given.
  EXPECT_FALSE(cache.pathToStoreCachedResponseDataForRequest(GH_HTTPRequest::requestWithURL("http://a/").get()));
  cache.setStoragePath(dir.path().string());
  // Script and page URLs (.php in any case, .cgi, a bare folder) are stored as .html; other
  // extensions are kept with their case.
  const struct {
    const char* url;
    const char* extension;
  } cases[] = {{"http://a/b/page.php?x=1", ".html"}, {"http://a/b/page.PHP", ".html"}, {"http://a/data.json", ".json"},
               {"http://a/Pic.PNG", ".PNG"},          {"http://a/b/", ".html"},         {"http://a/run.cgi", ".html"}};
  for (const auto& c : cases) {
    auto path = cache.pathToStoreCachedResponseDataForRequest(GH_HTTPRequest::requestWithURL(c.url).get());
    ASSERT_TRUE(path) << c.url;
    EXPECT_EQ(fs::path(*path).extension(), c.extension) << c.url;
    // A request left at its default storage policy is stored in the session store.
    EXPECT_EQ(fs::path(*path).parent_path().filename(), "SessionStore");
  }
  // Cache-only answers yes without looking; never-read answers no.
  auto r = GH_HTTPRequest::requestWithURL("http://a/none");
  r->setCachePolicy(GH_DontLoadCachePolicy);
  EXPECT_TRUE(cache.canUseCachedDataForRequest(r.get()));
  r->setCachePolicy(GH_DoNotReadFromCacheCachePolicy | GH_DontLoadCachePolicy);
  EXPECT_FALSE(cache.canUseCachedDataForRequest(r.get()));
}

// Either the cache root or its SessionStore folder is replaced by a plain file. The shared cache
// must still be built without throwing, log that it is unusable, report no storage path, find
// nothing, and let clearSession run.
TEST(DownloadCacheFiles, ASharedCacheWhoseFolderIsAFileIsUnusableAndSaysSo) {
  platform::testutil::TempDir data;
  const fs::path previous = platform::files::dataDir();
  // The data folder is moved into a temporary folder so cachesDir, and with it the blocked root,
  // lies inside it.
  platform::files::setDataDir(data.path());
  GH_DownloadCache::freeCache();
  const fs::path root = platform::files::cachesDir() / "GH_HTTPRequestCache";
  for (const fs::path& blocked : {root, root / "SessionStore"}) {
    SCOPED_TRACE(blocked.filename().string());
    // This clears what the previous case left, so only the one blocking file is present.
    fs::remove_all(root);
    fs::create_directories(blocked.parent_path());
    std::ofstream(blocked) << "in the way";
    // Dropping the shared cache makes sharedCache build a new one against the blocked layout
    // instead of returning the earlier one.
    GH_DownloadCache::freeCache();
    testing::internal::CaptureStderr();
    std::shared_ptr<GH_DownloadCache> cache;
    EXPECT_NO_THROW(cache = GH_DownloadCache::sharedCache());
    const std::string log = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(cache);
    EXPECT_FALSE(cache->storagePath());  // stores and finds nothing
    EXPECT_NE(std::string::npos, log.find("download cache unusable")) << log;
    EXPECT_FALSE(cache->cachedResponseDataForURL("http://a/b"));
    EXPECT_NO_THROW(GH_HTTPRequest::clearSession());
  }
  GH_DownloadCache::freeCache();
  platform::files::setDataDir(previous);
}

// An explicitly set storage path throws named exceptions. A path that is a file gives
// FileExistsAtCachePath, and one whose parent is missing gives FailedToCreateCacheDirectory, so
// parents are not created.
TEST(DownloadCacheFiles, StoragePathFailuresRaiseAndSessionStoreIsEmptiedOnReopen) {
  platform::testutil::TempDir dir;
  std::ofstream(dir.path() / "file") << "in the way";
  GH_DownloadCache cache;
  try {
    cache.setStoragePath((dir.path() / "file").string());
    FAIL() << "no exception";
  } catch (const platform::Exception& e) {
    EXPECT_EQ(e.name(), "FileExistsAtCachePath");
  }
  try {
    cache.setStoragePath((dir.path() / "missing" / "deeper").string());
    FAIL() << "no exception";
  } catch (const platform::Exception& e) {
    EXPECT_EQ(e.name(), "FailedToCreateCacheDirectory");
  }

  const fs::path root = dir.path() / "cache";
  cache.setStoragePath(root.string());
  // These writes rely on setStoragePath having made both subfolders; the check that b.html
  // survives also proves its folder was there.
  std::ofstream(root / "SessionStore" / "a.html") << "session";
  std::ofstream(root / "PermanentStore" / "b.html") << "kept";
  // A second cache opened on the same root empties SessionStore but leaves PermanentStore alone.
  GH_DownloadCache again;
  again.setStoragePath(root.string());
  EXPECT_FALSE(fs::exists(root / "SessionStore" / "a.html"));
  EXPECT_TRUE(fs::exists(root / "PermanentStore" / "b.html"));
  again.clearCachedResponsesForStoragePolicy(1);
  EXPECT_FALSE(fs::exists(root / "PermanentStore" / "b.html"));
}

// Stored while current, asked with If-None-Match once stale, and a 304 both
// answers from the store (as 200) and makes it current again.
TEST_F(Cache, ReusedWhileCurrentThenRevalidatedWithTheEntityTag) {
  // The answer is current for 60 seconds, declares UTF-8, sets two cookies and carries an ETag, so
  // reuse, encoding, cookies and revalidation can all be checked on one path.
  server.peer().setScript("/doc", {.headers = {{"Cache-Control", "max-age=60"},
                                               {"Content-Type", "text/plain; charset=utf-8"},
                                               {"Set-Cookie", "seen=1; Expires=Wed, 21 Oct 2037 07:28:00 GMT"},
                                               {"Set-Cookie", "lang=en; Path=/"}},
                                   .body = "first",
                                   .etag = "\"v1\""});
  auto a = get("/doc");
  ASSERT_FALSE(a->error());
  EXPECT_FALSE(a->didUseCachedResponse());
  EXPECT_EQ(sent(), 1u);
  // Kept beside the answer's headers, under names a later run reads: its
  // expiry and its status.
  const auto stored = cache->cachedResponseHeadersForURL(server.baseURL() + "/doc");
  ASSERT_TRUE(stored);
  // The clock has not moved since the answer arrived, so the stored expiry equals now plus the 60
  // seconds of max-age exactly.
  EXPECT_DOUBLE_EQ(stored->get("X-GH_HTTPRequest-Expires").asDouble(), clock->wallSeconds() + 60);
  EXPECT_EQ(stored->get("X-GH_HTTPRequest-Response-Status-Code").asInt(), 200);

  // The stored answer speaks as the live one did: its text encoding, its cookies.
  auto b = get("/doc");
  EXPECT_TRUE(b->didUseCachedResponse());
  EXPECT_EQ(b->responseString(), "first");
  EXPECT_EQ(b->responseStatusCode(), 200);
  EXPECT_EQ(b->responseEncoding(), 4u);
  ASSERT_EQ(b->responseCookies().size(), 2u);
  EXPECT_EQ(b->responseCookies()[0].name, "seen");
  EXPECT_EQ(b->responseCookies()[1].value, "en");
  EXPECT_EQ(sent(), 1u);

  // Sixty-one seconds puts the answer one second past max-age. The next request reaches the server
  // carrying the stored ETag, and the 304 is turned back into the stored 200 answer.
  clock->advance(61);
  auto c = get("/doc");
  ASSERT_EQ(sent(), 2u);
  EXPECT_EQ(lastHeader("If-None-Match"), "\"v1\"");
  EXPECT_TRUE(c->didUseCachedResponse());
  EXPECT_EQ(c->responseStatusCode(), 200);
  EXPECT_EQ(c->responseString(), "first");

  // The 304 reset the answer's expiry, so this request is served from the store and the server
  // count stays at 2.
  auto d = get("/doc");
  EXPECT_TRUE(d->didUseCachedResponse());
  EXPECT_EQ(sent(), 2u);
}

// An answer stays current until its Expires date, however the server wrote
// the date; one whose date cannot be read is stale at once.
TEST_F(Cache, ExpiresDatesInEveryFormServersUseKeepAnAnswerCurrent) {
  // Builds an Expires value one hour ahead in each form. month is 1-based, hence the index month -
  // 1, and %02d pads day 5 to "05". The hour-and-minute forms drop the seconds, so they expire up
  // to 59 seconds before the RFC 1123 one, still well after now.
  const platform::dates::CivilTime in = platform::dates::toCivil(
      platform::Date{platform::Clock::shared().wallSeconds() + 3600});
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const std::string day = platform::format("%02d %s %lld", in.day, kMonths[in.month - 1],
                                           static_cast<long long>(in.year));
  const std::string hm = platform::format("%02d:%02d", in.hour, in.minute);
  const struct {
    std::string expires;
    bool current;
  } cases[] = {
      {platform::dates::rfc1123(platform::Date{platform::Clock::shared().wallSeconds() + 3600}), true},
      {day + " " + hm + ":00 GMT", true},
      {day + " " + hm + " GMT", true},
      {day + " " + hm + " +0000", true},
      {day + " " + hm + " nowhere", false},
      {"0", false},
  };
  // Each case gets its own path, so a stored answer never carries over into the next case.
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expires);
    const std::string path = "/exp" + std::to_string(n++);
    server.peer().setScript(path, {.headers = {{"Expires", c.expires}}, .body = "body"});
    get(path);
    // The first get stored the answer. A current one is reused with no request, while a stale one
    // costs exactly one more; the body is "body" either way.
    const size_t before = sent();
    auto again = get(path);
    EXPECT_EQ(again->didUseCachedResponse(), c.current);
    EXPECT_EQ(sent(), before + (c.current ? 0 : 1));
    EXPECT_EQ(again->responseString(), "body");
  }
}

// "Always ask": a changed answer replaces the stored one instead of being
// dropped for it; Last-Modified becomes If-Modified-Since.
TEST_F(Cache, AlwaysAskTakesAChangedAnswer) {
  const std::string lm = "Sun, 06 Nov 1994 08:49:37 GMT";
  // The first answer brings Last-Modified; the replacement script drops it and adds an ETag. The
  // second request must carry the first date as If-Modified-Since, take the new 200, and overwrite
  // the stored body.
  server.peer().setScript("/v", {.headers = {{"Cache-Control", "max-age=600"}, {"Last-Modified", lm}}, .body = "old"});
  get("/v", GH_AskServerIfModifiedCachePolicy);
  server.peer().setScript("/v", {.headers = {{"Cache-Control", "max-age=600"}}, .body = "new", .etag = "\"v2\""});
  auto r = get("/v", GH_AskServerIfModifiedCachePolicy);
  EXPECT_EQ(sent(), 2u);
  EXPECT_EQ(lastHeader("If-Modified-Since"), lm);
  EXPECT_FALSE(r->didUseCachedResponse());
  EXPECT_EQ(r->responseString(), "new");
  EXPECT_EQ(cache->cachedResponseDataForURL(server.baseURL() + "/v"), platform::Data({'n', 'e', 'w'}));
}

TEST_F(Cache, ServerCachingHeadersAreReadByToken) {
  const struct {
    const char* path;
    std::vector<std::pair<std::string, std::string>> headers;
    bool stored;
  } cases[] = {
      {"/a", {{"Cache-Control", "no-cache, max-age=60"}}, false},
      {"/b", {{"Cache-Control", "private, No-Store"}}, false},
      {"/c", {{"Pragma", "no-cache"}}, false},
      {"/d", {{"Cache-Control", "private, max-age=60"}}, true},
      {"/e", {{"Cache-Control", "x-no-store-ish=1, max-age=60"}}, true},
  };
  for (const auto& c : cases) {
    server.peer().setScript(c.path, {.headers = c.headers, .body = "body"});
    get(c.path);
    EXPECT_EQ(cache->cachedResponseHeadersForURL(server.baseURL() + c.path).has_value(), c.stored) << c.path;
  }
  // Gzip answers are stored inflated, without their Content-Encoding.
  server.peer().setScript("/z", {.headers = {{"Cache-Control", "max-age=60"}}, .body = std::string(5000, 'z'), .gzip = true});
  get("/z");
  auto headers = cache->cachedResponseHeadersForURL(server.baseURL() + "/z");
  ASSERT_TRUE(headers);
  EXPECT_FALSE(headers->contains("Content-Encoding"));
  EXPECT_EQ(headers->get("X-GH_HTTPRequest-Response-Status-Code").asInt(), 200);
  EXPECT_EQ(get("/z")->responseString(), std::string(5000, 'z'));
}

TEST_F(Cache, PoliciesDecideBetweenStoreAndNetwork) {
  // With no expiry and no max-age the answer is stale as soon as it is stored, so only the
  // policies decide whether the store is used.
  server.peer().setScript("/p", {.body = "stored"});  // no expiry: stale at once
  get("/p");
  ASSERT_EQ(sent(), 1u);
  // Use anything stored; never read; never write; cache only.
  EXPECT_TRUE(get("/p", GH_OnlyLoadIfNotCachedCachePolicy)->didUseCachedResponse());
  EXPECT_FALSE(get("/p", GH_DoNotReadFromCacheCachePolicy)->didUseCachedResponse());
  EXPECT_EQ(sent(), 2u);
  // Neither read nor written, this fetch leaves the old body in place, and the cache-only request
  // that follows still gets "stored" without a third request.
  server.peer().setScript("/p", {.body = "not kept"});
  get("/p", GH_DoNotReadFromCacheCachePolicy | GH_DoNotWriteToCacheCachePolicy);
  EXPECT_EQ(get("/p", GH_DontLoadCachePolicy)->responseString(), "stored");
  EXPECT_EQ(sent(), 3u);
  // Secs to cache given by the caller outlast a server that says nothing.
  auto r = GH_HTTPRequest::requestWithURL(server.baseURL() + "/q");
  r->setDownloadCache(cache);
  r->setSecondsToCache(30);
  r->startSynchronous();
  // Thirty seconds of caching: after 29 the answer is still current, and 2 more (31 in all) make
  // it stale.
  clock->advance(29);
  EXPECT_TRUE(get("/q")->didUseCachedResponse());
  clock->advance(2);
  EXPECT_FALSE(get("/q")->didUseCachedResponse());
}

TEST_F(Cache, FallsBackToTheStoreWhenTheLoadFails) {
  server.peer().setScript("/f", {.body = std::string(1000, 'f')});
  get("/f");
  // The script makes the server reset the connection. The stored answer is already stale, so a
  // plain request goes to the network and fails, while the fallback policy turns that failure into
  // the stored 1000 'f' bytes.
  server.peer().setScript("/f", {.body = std::string(1000, 'x'), .reset = true});
  auto plain = get("/f");
  ASSERT_TRUE(plain->error());
  auto fallback = get("/f", GH_AskServerIfModifiedWhenStaleCachePolicy | GH_FallbackToCacheIfLoadFailsCachePolicy);
  EXPECT_FALSE(fallback->error());
  EXPECT_TRUE(fallback->didUseCachedResponse());
  EXPECT_EQ(fallback->responseString(), std::string(1000, 'f'));
}

TEST_F(Cache, PermanentAnswersOutliveTheSessionAndOnlyGetIsCached) {
  server.peer().setScript("/k", {.headers = {{"Cache-Control", "max-age=600"}}, .body = "keep"});
  get("/k", 0, GH_CachePermanentlyCacheStoragePolicy);
  get("/s");
  // Reopening the same root empties the session store, so only /k, stored permanently, is found
  // again.
  auto reopened = std::make_shared<GH_DownloadCache>();
  reopened->setStoragePath(dir.path().string());
  EXPECT_TRUE(reopened->cachedResponseDataForURL(server.baseURL() + "/k"));
  EXPECT_FALSE(reopened->cachedResponseDataForURL(server.baseURL() + "/s"));

  // A request with a body is neither served from the cache nor keeps one: its downloadCache reads
  // as empty after the start.
  auto post = GH_HTTPRequest::requestWithURL(server.baseURL() + "/k");
  post->setDownloadCache(cache);
  post->appendPostData(platform::Data{'x'});
  post->startSynchronous();
  EXPECT_FALSE(post->didUseCachedResponse());
  EXPECT_FALSE(post->downloadCache());
}

TEST_F(Cache, DefaultCacheServesNewRequestsAndClearSessionEmptiesItsSessionStore) {
  // Requests made after this pick up the default cache; passing nullptr as the second argument
  // opts out, so that request goes to the network and the count reaches 2.
  GH_HTTPRequest::setDefaultCache(cache);
  server.peer().setScript("/def", {.headers = {{"Cache-Control", "max-age=600"}}, .body = "default"});
  GH_HTTPRequest::requestWithURL(server.baseURL() + "/def")->startSynchronous();
  auto again = GH_HTTPRequest::requestWithURL(server.baseURL() + "/def");
  EXPECT_EQ(again->downloadCache(), cache);
  again->startSynchronous();
  EXPECT_TRUE(again->didUseCachedResponse());
  auto none = GH_HTTPRequest::requestWithURL(server.baseURL() + "/def", nullptr);
  none->startSynchronous();
  EXPECT_FALSE(none->didUseCachedResponse());
  EXPECT_EQ(sent(), 2u);

  GH_HTTPRequest::clearSession();
  EXPECT_FALSE(cache->cachedResponseDataForURL(server.baseURL() + "/def"));
  // The default is reset so later tests do not share this fixture's cache.
  GH_HTTPRequest::setDefaultCache(nullptr);
}

// A body handed to a data listener is not stored (an empty copy would answer
// later requests); a stored answer goes to such a listener like a fresh one.
TEST_F(Cache, DataListenersNeitherStoreEmptyBodiesNorMissStoredOnes) {
  server.peer().setScript("/d", {.headers = {{"Cache-Control", "max-age=60"}}, .body = "stored body"});
  // Each request taken this way hands its body to a listener that appends into *got.
  auto take = [&](std::string* got) {
    auto r = GH_HTTPRequest::requestWithURL(server.baseURL() + "/d");
    r->setDownloadCache(cache);
    r->setDataReceivedBlock([got](const platform::Data& d) { got->append(d.begin(), d.end()); });
    r->startSynchronous();
    return r;
  };
  std::string first;
  take(&first);
  EXPECT_EQ(first, "stored body");
  EXPECT_FALSE(cache->cachedResponseHeadersForURL(server.baseURL() + "/d"));

  // A request without a listener stores the answer normally, so the next listened request can be
  // served from the store.
  auto plain = get("/d");
  ASSERT_TRUE(cache->cachedResponseHeadersForURL(server.baseURL() + "/d"));
  std::string second;
  auto cached = take(&second);
  EXPECT_TRUE(cached->didUseCachedResponse());
  EXPECT_EQ(second, "stored body");
  // A stored answer given to a listener goes only to the listener: responseData stays empty, as
  // for a live one.
  EXPECT_TRUE(cached->responseData().empty());
  EXPECT_EQ(sent(), 2u);
}

// The permanent store keeps at most 1000 answers and 64 MB: past either, the
// answers least recently stored or used go, the rest stay.
TEST_F(Cache, ThePermanentStoreDropsTheLeastRecentlyUsedBeyondItsBounds) {
  const fs::path store = dir.path() / "PermanentStore";
  // An answer stored by another run, last used now: its two files.
  auto plant = [&](const std::string& key, uint64_t bodyBytes) {
    // Each planted answer gets its headers file and a body file that starts at one byte and is
    // then resized to bodyBytes. Both files' times are set to the virtual now, so age is ordered
    // on the test's timeline.
    for (const std::string& name : {key + ".cachedheaders", key + ".html"}) {
      std::ofstream(store / name) << "x";
      if (name.ends_with(".html")) fs::resize_file(store / name, bodyBytes);  // sparse: no disk taken
      const time_t when = static_cast<time_t>(clock->wallSeconds());
      const timespec times[2] = {{when, 0}, {when, 0}};
      ::utimensat(AT_FDCWD, (store / name).c_str(), times, 0);
    }
  };
  auto kept = [&](const std::string& path) {
    return cache->pathToCachedResponseDataForURL(server.baseURL() + path).has_value();
  };
  // Each stored answer has exactly one .cachedheaders file, so counting those counts answers.
  auto answers = [&] {
    size_t n = 0;
    for (const auto& e : fs::directory_iterator(store)) n += e.path().extension() == ".cachedheaders";
    return n;
  };
  auto keep = [&](const char* path) {
    server.peer().setScript(path, {.headers = {{"Cache-Control", "max-age=600"}}, .body = path});
    return get(path, 0, GH_CachePermanentlyCacheStoragePolicy);
  };
  // Timeline, ten seconds apart: /a, /b, BIG (48 MB), 997 planted answers, then /a used again.
  // That gives 2 + 1 + 997 = 1000 answers with /b the oldest.
  keep("/a");
  clock->advance(10);
  keep("/b");
  clock->advance(10);
  plant("BIG", uint64_t{48} << 20);
  clock->advance(10);
  // %032d zero-pads i to 32 digits, the same length as a real key; i = 0 gives thirty-two zeros.
  for (int i = 0; i < 997; ++i) plant(platform::format("%032d", i), 1);
  clock->advance(10);
  EXPECT_TRUE(keep("/a")->didUseCachedResponse());  // used again: /b is now the least recently used
  clock->advance(10);
  ASSERT_EQ(answers(), 1000u);

  // One answer over the count: the least recently used goes.
  keep("/c");
  EXPECT_EQ(answers(), 1000u);
  EXPECT_FALSE(kept("/b"));
  EXPECT_TRUE(kept("/a"));
  EXPECT_TRUE(kept("/c"));
  EXPECT_TRUE(fs::exists(store / "BIG.html"));

  // Within the count, over the bytes (48 MB and 20 MB): the large answer
  // used before all the others makes room, and nothing else goes.
  for (int i : {0, 1}) {
    fs::remove(store / (platform::format("%032d", i) + ".cachedheaders"));
    fs::remove(store / (platform::format("%032d", i) + ".html"));
  }
  plant("NEWER", uint64_t{20} << 20);
  clock->advance(10);
  // BIG is the oldest left, and dropping it brings the bytes to about 20 MB. That leaves 1000 - 2
  // + 1 (NEWER) + 1 (/d) - 1 (BIG) = 999 answers.
  keep("/d");
  EXPECT_FALSE(fs::exists(store / "BIG.html"));
  EXPECT_FALSE(fs::exists(store / "BIG.cachedheaders"));
  EXPECT_TRUE(fs::exists(store / "NEWER.html"));
  EXPECT_TRUE(kept("/d"));
  EXPECT_EQ(answers(), 999u);
  // Only /a, /b, /c and /d reached the server; the second use of /a came from the store.
  EXPECT_EQ(sent(), 4u);
}
