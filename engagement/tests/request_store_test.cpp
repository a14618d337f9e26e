// The request store: damaged files, row caps, batching of older sessions'
// events, tampered records and failures reported as failures.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "engagement/KDCoreDataRequestStore.h"
#include "engagement/KDNetworkStatusManager.h"
#include "engagement/tests/engagement_fixture.h"
#include "platform/runloop/clock.h"
#include "platform/storage/sqlite_database.h"
#include "platform/testing/temp_dir.h"

namespace fs = std::filesystem;

namespace {

fs::path corpusFile(const char* name) {
  const char* source = std::getenv("BOWLING_SOURCE_DIR");  // set by ctest
  if (!source) throw std::runtime_error("BOWLING_SOURCE_DIR names no source tree");
  return fs::path(source) / "engagement/fuzz/store_corpus" / name;
}

class RequestStore : public ::testing::Test {
 protected:
  void SetUp() override { KDNetworkStatusManager::sharedSingleton().setBatchSize(100); }
  void TearDown() override { KDNetworkStatusManager::sharedSingleton().setBatchSize(0); }

  // The store file always sits directly in the temporary directory under the store's own file
  // name, so any file moved aside next to it is found by asideFiles.
  fs::path file() const { return dir.path() / KDCoreDataRequestStore::kFileName; }
  // Starts a session in `store` and makes it the current one.
  void startSession(KDCoreDataRequestStore& store, const std::string& id) {
    // The context's session id is set before the store records the session, so the requests stored
    // next belong to that session. The batching test depends on this split between older sessions
    // and the current one.
    ctx.session.localSessionId_ = id;
    ASSERT_TRUE(store.storeLocalSessionWithId(id));
  }
  bool storeEvent(KDCoreDataRequestStore& store, const std::string& id, const std::string& name) {
    // Each stored request advances the virtual clock by one second, so all requests get distinct,
    // increasing times. This keeps "oldest first" ordering, and the choice of rows dropped by the
    // row cap, deterministic.
    clock->advance(1);
    // The event name goes both into the form body and into the event-name argument. In the
    // batching test, only requests that carry an event name are gathered into an older session's
    // sync batches.
    return store.storeUrlWithParamStringWithMethodWithUserInfoWithPriorityWithIdWithEventName(
        "https://api.kudosrewards.com/v5/events.json", std::nullopt, "POST", "{\"_postString\":\"event=" + name + "\"}",
        std::nullopt, id, name);
  }
  // A GET with no event name. In the batching test, such a request of an older session is handed
  // out alone, before that session's events.
  bool storePlain(KDCoreDataRequestStore& store, const std::string& id) {
    clock->advance(1);
    return store.storeUrlWithParamStringWithMethodWithUserInfoWithPriorityWithIdWithEventName(
        "https://api.kudosrewards.com/v5/user.json?z=1", std::nullopt, "GET", "{}", std::nullopt, id, std::nullopt);
  }
  // Lists the files whose names contain the ".unreadable-" marker. The damaged-file cases expect
  // exactly one such file per case.
  std::vector<fs::path> asideFiles() const {
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(dir.path()))
      if (e.path().filename().string().find(".unreadable-") != std::string::npos) out.push_back(e.path());
    return out;
  }

  platform::ScopedVirtualClock clock;
  kdtest::ScopedContext ctx;
  platform::testutil::TempDir dir;
};

// For each case, a bad file is put at the store's path before the store opens it. Opening must
// move that file aside, log it, start an empty store and accept a new request.
TEST_F(RequestStore, DamagedOrForeignFilesAreMovedAsideAndReplaced) {
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> make;
  } cases[] = {
      {"garbage", [](const fs::path& p) { std::ofstream(p) << std::string(5000, '\x7f'); }},
      {"foreign database",
       [](const fs::path& p) {
         // A well-formed SQLite file that has a Request table of another shape. It can only be
         // told apart from a real store by its schema.
         auto db = platform::storage::SqliteDatabase::open(p);
         db->exec("CREATE TABLE Request(x); INSERT INTO Request VALUES (1)");
       }},
      {"truncated store",
       [this](const fs::path& p) {
         {
           // The block ends the store's life, so its file is closed before being cut in half.
           KDCoreDataRequestStore store(p);
           startSession(store, "old");
           // Two hundred requests with long event names make the file large enough that halving it
           // cuts into stored rows.
           for (int i = 0; i < 200; ++i) storeEvent(store, "e" + std::to_string(i), std::string(200, 'x'));
         }
         fs::resize_file(p, fs::file_size(p) / 2);
       }},
      {"store with a column name mangled (passes the integrity check)",
       [](const fs::path& p) { fs::copy_file(corpusFile("mangled-column"), p); }},
      {"store found malformed only once in use", [](const fs::path& p) {
         fs::copy_file(corpusFile("malformed-after-check"), p);
       }},
      {"store whose requests link to another table (passes the integrity check)", [](const fs::path& p) {
         fs::copy_file(corpusFile("mangled-session-link"), p);
       }},
      {"store whose sessions lost their primary key (passes the integrity check)",
       [](const fs::path& p) { fs::copy_file(corpusFile("session-key-mangled"), p); }},
      {"store with a trigger that refuses requests",
       [this](const fs::path& p) {
         { KDCoreDataRequestStore store(p); startSession(store, "old"); }
         // The trigger aborts every insert into Request, so opening the store succeeds and only
         // the first write fails. The loop below still expects exactly one moved-aside file and a
         // working store.
         platform::storage::SqliteDatabase::open(p)->exec(
             "CREATE TRIGGER no BEFORE INSERT ON Request BEGIN SELECT RAISE(ABORT, 'no'); END");
       }},
  };
  // Every case runs against a fresh store and checks the same outcome: persistence still enabled,
  // one queued request, one aside file, and a "moved aside" message.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Wiping and recreating the directory for each case keeps one case's aside file from being
    // counted in the next.
    fs::remove_all(dir.path());
    fs::create_directories(dir.path());
    c.make(file());
    // stderr is captured across opening the store and its first write, since either step may be
    // the one that detects the damage.
    testing::internal::CaptureStderr();
    KDCoreDataRequestStore store(file());
    startSession(store, "now");
    EXPECT_TRUE(storeEvent(store, "r1", "turkey"));
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(store.persistentStoreDisabled());
    EXPECT_EQ(1, store.requestsInQueue());
    EXPECT_EQ(1u, asideFiles().size());
    EXPECT_NE(std::string::npos, log.find("moved aside")) << log;
  }
}

// Recreates what a crash leaves behind. The main file and its -wal companion are copied while the
// store is still open, so the newest requests exist only in the copied write-ahead log.
TEST_F(RequestStore, RequestsLostWithADamagedWriteAheadLogAreReported) {
  const fs::path copy = dir.path() / "copy" / KDCoreDataRequestStore::kFileName;
  fs::create_directories(copy.parent_path());
  {
    KDCoreDataRequestStore store(file());
    startSession(store, "now");
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(storeEvent(store, "r" + std::to_string(i), "turkey"));
    // As a crash leaves them: the newest requests only in the log.
    fs::copy_file(file(), copy);
    fs::copy_file(file().string() + "-wal", copy.string() + "-wal");
  }
  std::string bytes;
  {
    std::ifstream in(copy.string() + "-wal", std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  // The log must hold more than 100 bytes, so the byte flipped below exists and lies past the
  // log's header.
  ASSERT_GT(bytes.size(), 100u);
  // XOR-ing one byte changes it whatever its value. Doing this near the end of the log damages the
  // last frame written.
  bytes[bytes.size() - 10] ^= 0x5a;  // a page of the newest request
  std::ofstream(copy.string() + "-wal", std::ios::binary) << bytes;
  testing::internal::CaptureStderr();
  KDCoreDataRequestStore store(copy);
  // At least one of the three requests must be lost rather than read back from the damaged frame.
  EXPECT_LT(store.requestsInQueue(), 3);
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(std::string::npos, log.find("write-ahead log is damaged")) << log;
}

// A plain file stands where the store's directory should be, so the store cannot be created. Every
// call that follows must either fail or report emptiness.
TEST_F(RequestStore, AnUnusableLocationDisablesTheStoreAndReportsFailure) {
  std::ofstream(dir.path() / "plain-file") << "x";
  KDCoreDataRequestStore store(dir.path() / "plain-file" / KDCoreDataRequestStore::kFileName);
  ctx.session.localSessionId_ = "s";
  EXPECT_FALSE(store.storeLocalSessionWithId("s"));
  EXPECT_TRUE(store.persistentStoreDisabled());
  EXPECT_FALSE(storeEvent(store, "r", "turkey"));
  EXPECT_TRUE(store.canEndSession(platform::Date{1}));  // nothing waits: the end request may go
  EXPECT_FALSE(store.removeRequestWithId("r"));
  EXPECT_EQ(0, store.requestsInQueue());
  EXPECT_EQ(0u, store.queueSize());
  EXPECT_TRUE(std::holds_alternative<std::monostate>(store.earliestRequest()));
  // Several calls fail, yet the session records exactly one error: the initialization failure.
  ASSERT_EQ(1u, ctx.session.errors.size());
  EXPECT_NE(std::string::npos, ctx.session.errors[0].find("Failure to initialize request store"));
}

TEST_F(RequestStore, RowCapDropsTheOldestAndTheFileShrinksAsItDrains) {
  KDCoreDataRequestStore store(file());
  // With a cap of 1000 and 1005 stores, the five oldest (r0 to r4) are dropped as newer ones
  // arrive.
  store.setMaxRequests(1000);
  startSession(store, "now");
  for (int i = 0; i < 1005; ++i) ASSERT_TRUE(storeEvent(store, "r" + std::to_string(i), std::string(300, 'e')));
  EXPECT_EQ(1000, store.requestsInQueue());
  // The five oldest gave way.
  EXPECT_TRUE(store.removeRequestWithId("r4"));
  EXPECT_EQ(1000, store.requestsInQueue());
  EXPECT_TRUE(store.removeRequestWithId("r5"));
  EXPECT_EQ(999, store.requestsInQueue());

  // The store's size is taken while it is full, as the baseline for the shrink check below.
  const uint64_t full = store.queueSize();
  std::vector<std::string> ids;
  for (int i = 0; i < 1005; ++i) ids.push_back("r" + std::to_string(i));
  // The id list covers dropped, already removed and present requests alike; the missing ids do not
  // stop the present ones from being removed.
  store.removeMultipleRequestsWithIds(ids);
  EXPECT_EQ(0, store.requestsInQueue());
  // Once drained, the store must report less than a quarter of its full size, so its storage has
  // to be reclaimed and not just emptied.
  EXPECT_LT(store.queueSize() * 4, full) << full;
  EXPECT_TRUE(storeEvent(store, "again", "turkey"));  // never stuck at a size limit
}

TEST_F(RequestStore, OlderSessionsGoFirstInBatchesThenTheCurrentOneRequestByRequest) {
  {
    KDCoreDataRequestStore first(file());
    startSession(first, "old");
    ASSERT_TRUE(storePlain(first, "plain-old"));
    for (int i = 0; i < 250; ++i) ASSERT_TRUE(storeEvent(first, "e" + std::to_string(i), "ev" + std::to_string(i)));
    // The older session gets a server id, which each of its sync batches must carry.
    first.updateLocalSessionWithLocalIdWithServerId("old", "srv-old");
  }
  // Tamper with one stored event.
  {
    // The URL of one stored request is rewritten directly in the database, outside the store. The
    // store must then drop that row instead of sending it.
    auto db = platform::storage::SqliteDatabase::open(file());
    ASSERT_TRUE(db->exec("UPDATE Request SET urlString = 'https://evil.example/' WHERE requestID = 'e7'"));
  }
  KDCoreDataRequestStore store(file());
  startSession(store, "now");
  ASSERT_TRUE(storeEvent(store, "c1", "strike"));
  ASSERT_TRUE(storeEvent(store, "c2", "spare"));

  // A plain request of the older session goes alone, before its events.
  auto item = store.earliestRequest();
  ASSERT_TRUE(std::holds_alternative<KDRequestRecord>(item));
  EXPECT_EQ("plain-old", std::get<KDRequestRecord>(item).requestID.value_or(""));
  EXPECT_TRUE(store.removeRequestWithId("plain-old"));

  // These record, per batch, the number of events and the last-batch flag, so the whole drain can
  // be compared at the end.
  std::vector<size_t> sizes;
  std::vector<bool> last;
  // Drains sync batches until earliestRequest hands out something other than a KDSyncRequest. The
  // loop then falls through holding the current session's first request.
  while (true) {
    item = store.earliestRequest();
    auto* sync = std::get_if<KDSyncRequest>(&item);
    if (!sync) break;
    ASSERT_EQ("old", sync->localSessionId);
    EXPECT_EQ("srv-old", sync->serverSessionId.value_or(""));
    for (const auto& id : sync->requestIds) EXPECT_NE("e7", id);  // never sent
    sizes.push_back(sync->events.size());
    last.push_back(sync->lastBatch);
    store.removeMultipleRequestsWithIds(sync->requestIds);
    // The older session is removed only after the batch flagged last, as a sender would do.
    if (sync->lastBatch) store.removeSessionWithLocalId("old");
    // Bounds the loop in case the store kept handing out batches.
    ASSERT_LT(sizes.size(), 10u);
  }
  // The older session had 250 events; dropping the tampered one leaves 249. With a batch size of
  // 100, that gives batches of 100, 100 and 49.
  EXPECT_EQ((std::vector<size_t>{100, 100, 49}), sizes);  // the tampered one was deleted
  EXPECT_EQ((std::vector<bool>{false, false, true}), last);

  // Then the current session's events, one at a time, oldest first.
  ASSERT_TRUE(std::holds_alternative<KDRequestRecord>(item));
  EXPECT_EQ("c1", std::get<KDRequestRecord>(item).requestID.value_or(""));
  EXPECT_EQ("strike", std::get<KDRequestRecord>(item).eventName.value_or(""));
  store.removeRequestWithId("c1");
  item = store.earliestRequest();
  EXPECT_EQ("c2", std::get<KDRequestRecord>(item).requestID.value_or(""));
  // canEndSession is false while c2 is still queued, and true once the queue is empty.
  EXPECT_FALSE(store.canEndSession(platform::Date{10}));
  store.removeRequestWithId("c2");
  EXPECT_TRUE(std::holds_alternative<std::monostate>(store.earliestRequest()));
  EXPECT_TRUE(store.canEndSession(platform::Date{10}));
}

// A batch size of 0 means no limit, so all 150 events come in a single batch flagged last.
TEST_F(RequestStore, WithoutABatchSizeOneBatchCarriesEveryEventAndEmptySessionsCloseWithOne) {
  KDNetworkStatusManager::sharedSingleton().setBatchSize(0);
  {
    KDCoreDataRequestStore first(file());
    startSession(first, "old");
    for (int i = 0; i < 150; ++i) storeEvent(first, "e" + std::to_string(i), "ev");
    // Starting "empty" makes it the current session, so the 150 events stay with "old".
    startSession(first, "empty");
    // canEndSession is called with an end time on a session that has nothing queued. That time
    // later comes back as the sessionEnd of that session's sync.
    first.canEndSession(platform::Date{1700000100});
  }
  KDCoreDataRequestStore store(file());
  startSession(store, "now");
  auto item = store.earliestRequest();
  auto* sync = std::get_if<KDSyncRequest>(&item);
  ASSERT_TRUE(sync);
  EXPECT_EQ(150u, sync->events.size());
  EXPECT_TRUE(sync->lastBatch);
  store.removeMultipleRequestsWithIds(sync->requestIds);
  // With "old" gone, the next earliest item is the sync of the empty session: it has no events, is
  // flagged last and carries the recorded end time.
  store.removeSessionWithLocalId("old");
  item = store.earliestRequest();
  sync = std::get_if<KDSyncRequest>(&item);
  ASSERT_TRUE(sync);
  EXPECT_EQ("empty", sync->localSessionId);
  EXPECT_TRUE(sync->events.empty());
  EXPECT_TRUE(sync->lastBatch);
  EXPECT_EQ(1700000100.0, sync->sessionEnd.value_or(platform::Date{}).secondsSince1970);
}

}  // namespace
