/*
 * Stores requests waiting to be sent, with their sessions, in an SQLite file, with each public
 * call under one recursive lock. Public calls first go through coordinator(), which opens and
 * checks the file lazily. An unusable file is moved aside once and a fresh one tried; if that also
 * fails, the store is off for the object's life. noteFailure marks the file damaged only on
 * corruption codes; the next coordinator() call moves it aside, and storeOnFreshFileIfDamaged
 * retries a store there. earliestRequest hands out event batches of older sessions, then single
 * requests of the current one, skipping back-offs set by requestsDidFailWithIds.
 */
#include "engagement/KDCoreDataRequestStore.h"

#include <algorithm>
#include <cmath>

#include "engagement/KDKudosCoreDataModel.h"
#include "engagement/KDLog.h"
#include "engagement/KDNetworkStatusManager.h"
#include "engagement/KDRequestContext.h"
#include "engagement/KDRequestUtils.h"
#include "engagement/KDSignatureUtils.h"
#include "engagement/KDURLUtils.h"
#include "platform/files/files.h"
#include "platform/foundation/log.h"
#include "platform/foundation/settings.h"
#include "platform/runloop/clock.h"
#include "platform/storage/sqlite_database.h"
#include "platform/storage/write_ahead_log.h"

using platform::storage::SqliteDatabase;
using platform::storage::SqliteStatement;

namespace {

// Order readRecord expects; findRequestInSession selects id first, so these start at column 1.
constexpr const char* kRequestColumns =
    "urlString, eventName, postData, userInfo, requestID, requestMethod, timeStamp, lastSent, priority, dbSig, "
    "extraInt1, extraInt2";

double now() { return platform::Clock::shared().wallSeconds(); }

std::optional<platform::Date> optionalDate(const SqliteStatement& st, int column) {
  auto v = st.optionalReal(column);
  if (!v) return std::nullopt;
  return platform::Date{*v};
}

// Reads the twelve kRequestColumns from column first on; each field is optional because any column
// may be NULL.
KDRequestRecord readRecord(const SqliteStatement& st, int first) {
  KDRequestRecord r;
  r.urlString = st.optionalText(first + 0);
  r.eventName = st.optionalText(first + 1);
  r.postData = st.optionalText(first + 2);
  r.userInfo = st.optionalText(first + 3);
  r.requestID = st.optionalText(first + 4);
  r.requestMethod = st.optionalText(first + 5);
  r.timeStamp = optionalDate(st, first + 6);
  r.lastSent = optionalDate(st, first + 7);
  r.priority = st.optionalInt64(first + 8);
  r.dbSig = st.optionalText(first + 9);
  r.extraInt1 = st.optionalInt64(first + 10);
  r.extraInt2 = st.optionalInt64(first + 11);
  return r;
}

// A request that failed before goes again only once its back-off is over.
bool isDue(const KDRequestRecord& r, double t) {
  // extraInt2 counts refused attempts and lastSent holds the last one, as requestsDidFailWithIds
  // writes them; with no positive count or no lastSent the request is due now.
  if (!r.extraInt2 || *r.extraInt2 <= 0 || !r.lastSent) return true;
  // Example: extraInt2 2 and lastSent L make it due from L + 2 × kFirstRetryDelay (capped at
  // kMaxRetryDelay), or at once if now is before L.
  const double last = r.lastSent->secondsSince1970;
  // A clock set back must not hold a request for ever.
  return t < last || t >= KDCoreDataRequestStore::retryTime(*r.extraInt2, last);
}

bool isDamage(int code) {
  // The low byte of an extended result code is its primary code, so extended forms of these two
  // errors count as well.
  const int primary = code & 0xff;
  return primary == 11 /* SQLITE_CORRUPT */ || primary == 26 /* SQLITE_NOTADB */;
}

}  // namespace

struct KDCoreDataRequestStore::SessionRow {
  int64_t rowId = 0;
  platform::Date startTime;
  std::optional<platform::Date> endTime;
  std::string localSessionId;
  std::optional<std::string> serverSessionId;
  std::optional<std::string> deviceData;
};

// Default file in the documents folder.
KDCoreDataRequestStore::KDCoreDataRequestStore() : KDCoreDataRequestStore(platform::files::documentsDir() / kFileName) {}

// Caps are read from settings once, at construction; the constants apply when a setting is absent.
KDCoreDataRequestStore::KDCoreDataRequestStore(std::filesystem::path path)
    : path_(std::move(path)),
      maxRequests_(static_cast<int>(platform::Settings::shared().getInt("engagement-store-max-requests", kDefaultMaxRequests))),
      maxSessions_(static_cast<int>(platform::Settings::shared().getInt("engagement-store-max-sessions", kDefaultMaxSessions))) {}

KDCoreDataRequestStore::~KDCoreDataRequestStore() = default;

// Empty string when the session has no local id.
std::string KDCoreDataRequestStore::currentLocalId() const {
  return KDRequestContext::session().localSessionId().value_or("");
}

// The handle is closed before the rename; rename errors are ignored. The leftover journal, WAL and
// shared-memory files are removed so they cannot be applied to a new file of the same name, and
// replaced_ lets the request store recreate the current session.
void KDCoreDataRequestStore::moveAside(const std::string& why) {
  db_.reset();
  const std::string stamp = std::to_string(KDURLUtils::longForDate(platform::Date{now()}));
  const std::filesystem::path aside = path_.string() + ".unreadable-" + stamp;
  std::error_code ec;
  std::filesystem::rename(path_, aside, ec);
  replaced_ = true;
  for (const char* extra : {"-journal", "-wal", "-shm"}) std::filesystem::remove(path_.string() + extra, ec);
  // Always written: losing stored requests must leave a trace.
  platform::logDiag("kudos", "request store %s could not be used (%s); moved aside to %s", path_.filename().c_str(),
                    why.c_str(), aside.filename().c_str());
}

bool KDCoreDataRequestStore::coordinator() {
  // Only ever set to true, so once off the store stays off.
  if (persistentStoreDisabled_) return false;
  // Damage noted by noteFailure is acted on here, at the start of the next call.
  if (damaged_) {
    moveAside(*damaged_);
    damaged_.reset();
  }
  if (db_) return true;
  // SQLite would drop a log it cannot take silently: what is lost is said here.
  if (auto trouble = platform::storage::writeAheadLogTrouble(path_))
    platform::logDiag("kudos", "request store %s: %s", path_.filename().c_str(), trouble->c_str());
  // At most two opens: an existing file that fails to open or fails a check is moved aside once
  // and a fresh file tried; a second failure disables the store.
  for (int attempt = 0; attempt < 2; ++attempt) {
    std::string error;
    platform::files::makeDirectories(path_.parent_path());
    db_ = SqliteDatabase::open(path_, &error);
    if (!db_) {
      kdLogDetail("coordinator", __LINE__, "error creating persistent store coordinator: %s", error.c_str());
      // A path with no file is not retried, since there is nothing to move aside.
      if (attempt == 0 && std::filesystem::exists(path_)) {
        moveAside(error);
        continue;
      }
      break;
    }
    // A file we did not write, or one that fails its check, is put aside.
    auto appId = db_->queryInt("PRAGMA application_id");
    auto tables = db_->queryInt("SELECT count(*) FROM sqlite_master");
    std::string problem;
    if (!appId || !tables) {
      problem = db_->lastError();
    } else if (*tables > 0 && *appId != KDKudosCoreDataModel::kApplicationId) {
      problem = "not a request store";
    } else if (db_->queryText("PRAGMA quick_check").value_or("") != "ok") {
      problem = "integrity check failed";
    } else if (auto refused = KDKudosCoreDataModel::applySchema(*db_)) {
      problem = *refused;
    }
    if (problem.empty()) return true;
    kdLogDetail("coordinator", __LINE__, "error creating persistent store coordinator: %s", problem.c_str());
    if (attempt == 0) {
      moveAside(problem);
      continue;
    }
    db_.reset();
  }
  kdLogDetail("coordinator", __LINE__, "Exception: request store unavailable");
  KDRequestContext::session().logError("KDCoreDataRequestStore",
                                       "Failure to initialize request store: " + path_.filename().string());
  // From here on every public call returns its empty result and queueSize reports 0.
  persistentStoreDisabled_ = true;
  return false;
}

void KDCoreDataRequestStore::noteFailure(const char* what) {
  if (!db_) return;
  // Other errors are only logged and the file is kept.
  kdLogDetail("noteFailure", __LINE__, "%s: %s", what, db_->lastError().c_str());
  // Put aside on the next use, once no statement or transaction holds the file.
  if (isDamage(db_->lastErrorCode())) damaged_ = db_->lastError();
}

void KDCoreDataRequestStore::removeSessionWithLocalId(const std::string& localId) {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  if (!coordinator()) return;
  kdLogDetail("removeSessionWithLocalId", __LINE__, "Removing session with localid: %s", localId.c_str());
  // A session goes once the server has had everything in it. Requests stored
  // after that was decided (an action logged while the end request was on its
  // way) keep their session, and travel with the next sync.
  auto sess = db_->prepare(
      "DELETE FROM Session WHERE localSessionId = ?1 AND NOT EXISTS (SELECT 1 FROM Request WHERE session = Session.id)");
  // If the session still has requests the DELETE matches nothing and still succeeds.
  if (!sess || !sess->bind(1, localId).run()) return noteFailure("error deleting session");
  if (auto left = db_->prepare("SELECT count(*) FROM Request WHERE session IN "
                               "(SELECT id FROM Session WHERE localSessionId = ?1)");
      left && left->bind(1, localId).step() == SqliteStatement::Step::Row && left->int64(0) > 0)
    kdLogDetail("removeSessionWithLocalId", __LINE__, "Keeping session %s for its %d unsent requests", localId.c_str(),
                static_cast<int>(left->int64(0)));
  compact();
}

// queueSize counts the WAL file too; a TRUNCATE checkpoint leaves that file at zero bytes.
void KDCoreDataRequestStore::compact() {
  // Freed pages leave the file when the log is folded back into it.
  db_->exec("PRAGMA wal_checkpoint(TRUNCATE)");
}

void KDCoreDataRequestStore::removeMultipleRequestsWithIds(const std::vector<std::string>& ids) {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  if (!coordinator() || ids.empty()) return;
  // All deletes are committed at once; the single statement is reset between ids, and unknown ids
  // delete nothing.
  SqliteDatabase::Transaction tx(*db_);
  auto st = db_->prepare("DELETE FROM Request WHERE requestID = ?1");
  if (!st) return noteFailure("Error fetching request for delete");
  for (const auto& id : ids) {
    if (!st->bind(1, id).run()) return noteFailure("Error fetching request for delete");
    st->reset();
  }
  if (!tx.commit()) return noteFailure("Error saving multiple request deletes");
  compact();
}

int32_t KDCoreDataRequestStore::requestsInQueue() {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  if (!coordinator()) return 0;
  auto n = db_->queryInt("SELECT count(*) FROM Request");
  // A failed count is noted and reported as 0.
  if (!n) noteFailure("Error counting requests");
  return static_cast<int32_t>(n.value_or(0));
}

bool KDCoreDataRequestStore::canEndSession(platform::Date date) {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  // Without a store nothing waits to be sent: the end request goes, unstored.
  if (!coordinator()) return true;
  auto find = db_->prepare("SELECT id FROM Session WHERE localSessionId = ?1 LIMIT 1");
  // With no row for the current session the answer is false; only a failed prepare is noted as a
  // failure.
  if (!find || find->bind(1, currentLocalId()).step() != SqliteStatement::Step::Row) {
    if (!find) noteFailure("Error fetching session for update");
    return false;
  }
  const int64_t row = find->int64(0);
  auto stamp = db_->prepare("UPDATE Session SET endTime = ?1 WHERE id = ?2");
  // A failed stamp is only noted; the count below still decides.
  if (!stamp || !stamp->bind(1, date.secondsSince1970).bind(2, row).run()) noteFailure("error saving session");
  auto count = db_->prepare("SELECT count(*) FROM Request WHERE session = ?1");
  if (!count || count->bind(1, row).step() != SqliteStatement::Step::Row) {
    noteFailure("Error counting session requests");
    return false;
  }
  // True only when no request of the current session remains.
  return count->int64(0) == 0;
}

void KDCoreDataRequestStore::updateLocalSessionWithLocalIdWithServerId(const std::string& localId,
                                                                      const std::string& serverId) {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  if (!coordinator()) return;
  // startTime moves to now, which changes where the session sorts in sessionsToSend and
  // trimToCaps.
  auto st = db_->prepare("UPDATE Session SET serverSessionId = ?1, startTime = ?2 WHERE localSessionId = ?3");
  if (!st || !st->bind(1, serverId).bind(2, now()).bind(3, localId).run())
    noteFailure("Error fetching session for update");
}

// The second try happens only when the first failed with damage; its coordinator() call then moves
// the file aside and opens a fresh one.
bool KDCoreDataRequestStore::storeOnFreshFileIfDamaged(const std::function<bool()>& store) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (!coordinator()) return false;
    if (store()) return true;
    if (!damaged_) return false;
  }
  return false;
}

bool KDCoreDataRequestStore::insertSession(const std::string& localId, const std::optional<std::string>& serverId) {
  // Callers must have opened the database through coordinator(); the device data is stored
  // flattened as a nested query string.
  const std::string deviceData = KDRequestUtils::buildNestedQuery(KDRequestContext::session().deviceData());
  SqliteDatabase::Transaction tx(*db_);
  auto st = db_->prepare(
      "INSERT INTO Session(startTime, localSessionId, deviceData, serverSessionId) VALUES (?1, ?2, ?3, ?4)");
  if (!st || !st->bind(1, now()).bind(2, localId).bind(3, deviceData).bind(4, serverId).run()) {
    noteFailure("error saving session");
    return false;
  }
  // The caps are applied inside the same transaction, so they hold when it commits.
  trimToCaps();
  if (!tx.commit()) {
    noteFailure("error saving session");
    return false;
  }
  return true;
}

bool KDCoreDataRequestStore::storeLocalSessionWithId(const std::string& localId) {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  return storeOnFreshFileIfDamaged([&] { return insertSession(localId, std::nullopt); });
}

std::optional<int64_t> KDCoreDataRequestStore::sessionRowFor(const std::string& localId) {
  // The newest row wins when several share a local id.
  auto find = db_->prepare("SELECT id FROM Session WHERE localSessionId = ?1 ORDER BY id DESC LIMIT 1");
  if (!find) {
    noteFailure("Error fetching session for request");
    return std::nullopt;
  }
  const auto step = find->bind(1, localId).step();
  if (step == SqliteStatement::Step::Row) return find->int64(0);
  // No row is not a failure; only a step error is noted.
  if (step == SqliteStatement::Step::Error) noteFailure("Error fetching session for request");
  return std::nullopt;
}

// Example: with maxSessions_ 5 and 7 sessions, LIMIT is 2 and the two oldest sessions other than
// the current one go. max(0, …) matters because SQLite reads a negative LIMIT as no limit, which
// would delete every such session while under the cap.
void KDCoreDataRequestStore::trimToCaps() {
  // Oldest sessions other than the current one give way first, with their requests.
  auto sessions = db_->prepare(
      "DELETE FROM Session WHERE id IN (SELECT id FROM Session WHERE localSessionId != ?1 ORDER BY startTime, id "
      "LIMIT max(0, (SELECT count(*) FROM Session) - ?2))");
  if (sessions) sessions->bind(1, currentLocalId()).bind(2, static_cast<int64_t>(maxSessions_)).run();
  // Requests of removed sessions go with them.
  db_->exec("DELETE FROM Request WHERE session NOT IN (SELECT id FROM Session)");
  // Then requests are capped, oldest timeStamp first across all sessions, the current one
  // included.
  auto requests = db_->prepare(
      "DELETE FROM Request WHERE id IN (SELECT id FROM Request ORDER BY timeStamp, id "
      "LIMIT max(0, (SELECT count(*) FROM Request) - ?1))");
  if (requests) requests->bind(1, static_cast<int64_t>(maxRequests_)).run();
}

uint64_t KDCoreDataRequestStore::queueSize() {
  // Neither locks nor opens; a missing file counts as 0 bytes.
  if (persistentStoreDisabled_) return 0;
  return platform::files::size(path_).value_or(0) + platform::files::size(path_.string() + "-wal").value_or(0);
}

bool KDCoreDataRequestStore::removeRequestWithId(const std::string& id) {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  if (!coordinator()) return false;
  // An unknown id deletes nothing and still returns true.
  auto st = db_->prepare("DELETE FROM Request WHERE requestID = ?1");
  if (!st || !st->bind(1, id).run()) {
    noteFailure("Error deleting request");
    return false;
  }
  return true;
}

bool KDCoreDataRequestStore::storeUrlWithParamStringWithMethodWithUserInfoWithPriorityWithIdWithEventName(
    const std::string& url, const std::optional<std::string>& paramString, const std::string& method,
    const std::optional<std::string>& userInfo, std::optional<int64_t> priority, const std::string& requestId,
    const std::optional<std::string>& eventName) {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  return storeOnFreshFileIfDamaged([&] {
    // Looked up in whichever file coordinator() has open.
    std::optional<int64_t> session = sessionRowFor(currentLocalId());
    // The current session's row went with a damaged file: it starts again in
    // the fresh one rather than every later request being turned away.
    if (!session && !damaged_ && replaced_ && !currentLocalId().empty() &&
        insertSession(currentLocalId(), KDRequestContext::session().sessionId()))
      session = sessionRowFor(currentLocalId());
    // With no session row the request is not stored.
    if (!session) {
      kdLogDetail("storeUrl", __LINE__, "no session to store the request in");
      return false;
    }
    kdLogDetail("storeUrl", __LINE__, "Found session for request with local id: %s", currentLocalId().c_str());
    return insertRequest(*session, url, paramString, method, userInfo, priority, requestId, eventName);
  });
}

bool KDCoreDataRequestStore::insertRequest(int64_t session, const std::string& url,
                                           const std::optional<std::string>& paramString, const std::string& method,
                                           const std::optional<std::string>& userInfo, std::optional<int64_t> priority,
                                           const std::string& requestId, const std::optional<std::string>& eventName) {
  KDRequestRecord record;
  record.urlString = url;
  record.postData = paramString;
  record.requestID = requestId;
  // The signature covers only the URL, post data and request id set on this record.
  const auto sig = KDSignatureUtils::sigForRequest(record);
  // timeStamp and lastSent get the same time; extraInt2 stays NULL, so isDue treats the request as
  // due.
  const double stamp = now();
  SqliteDatabase::Transaction tx(*db_);
  auto st = db_->prepare(
      "INSERT INTO Request(requestMethod, priority, lastSent, urlString, postData, requestID, userInfo, session, "
      "timeStamp, eventName, dbSig, extraInt1) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, 3)");
  if (!st || !st->bind(1, method)
                  .bind(2, priority)
                  .bind(3, stamp)
                  .bind(4, url)
                  .bind(5, paramString)
                  .bind(6, requestId)
                  .bind(7, userInfo)
                  .bind(8, session)
                  .bind(9, stamp)
                  .bind(10, eventName)
                  .bind(11, sig)
                  .run()) {
    noteFailure("error saving request");
    return false;
  }
  trimToCaps();
  if (!tx.commit()) {
    noteFailure("error saving request");
    return false;
  }
  return true;
}

std::vector<KDCoreDataRequestStore::SessionRow> KDCoreDataRequestStore::sessionsToSend() {
  std::vector<SessionRow> out;
  // While synching_ every older session is read, oldest first; otherwise only the oldest row of
  // the current session.
  auto st = db_->prepare(
      synching_ ? "SELECT id, startTime, endTime, localSessionId, serverSessionId, deviceData FROM Session "
                  "WHERE localSessionId != ?1 ORDER BY startTime, id"
                : "SELECT id, startTime, endTime, localSessionId, serverSessionId, deviceData FROM Session "
                  "WHERE localSessionId = ?1 ORDER BY startTime, id LIMIT 1");
  if (!st) {
    noteFailure("Error fetching sessions from the queue");
    return out;
  }
  st->bind(1, currentLocalId());
  SqliteStatement::Step step;
  while ((step = st->step()) == SqliteStatement::Step::Row) {
    SessionRow s;
    s.rowId = st->int64(0);
    s.startTime = platform::Date{st->real(1)};
    s.endTime = optionalDate(*st, 2);
    s.localSessionId = st->text(3);
    s.serverSessionId = st->optionalText(4);
    s.deviceData = st->optionalText(5);
    out.push_back(std::move(s));
  }
  if (step == SqliteStatement::Step::Error) noteFailure("Error fetching sessions from the queue");
  else if (out.empty()) kdLogDetail("earliestRequest", __LINE__, "No more sessions left to synch.");
  return out;
}

bool KDCoreDataRequestStore::olderSessionRequestIsDue() {
  // True as soon as any older session's request is due; a failed prepare counts as none.
  auto st = db_->prepare(
      "SELECT extraInt2, lastSent FROM Request WHERE session IN (SELECT id FROM Session WHERE localSessionId != ?1)");
  if (!st) {
    noteFailure("Error fetching requests of older sessions");
    return false;
  }
  st->bind(1, currentLocalId());
  const double t = now();
  while (st->step() == SqliteStatement::Step::Row) {
    KDRequestRecord r;
    r.extraInt2 = st->optionalInt64(0);
    r.lastSent = optionalDate(*st, 1);
    if (isDue(r, t)) return true;
  }
  return false;
}

KDStoreItem KDCoreDataRequestStore::earliestRequest() {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  if (!coordinator()) return {};
  // Once the older sessions are read only their requests waiting out a
  // back-off are left in them: one that comes due is sent then, as the older
  // sessions' requests are, not at the next run's start.
  if (!synching_ && olderSessionRequestIsDue()) synching_ = true;
  // A session whose requests all wait out a back-off holds back none of the others.
  for (const SessionRow& session : sessionsToSend()) {
    KDStoreItem item = findRequestInSession(session);
    if (!std::holds_alternative<std::monostate>(item)) return item;
    // After damage nothing is handed out; the next call's coordinator() moves the file aside.
    if (damaged_) return {};
  }
  if (damaged_) return {};
  if (synching_) {
    // The older sessions are done; from now on only the current one is read.
    synching_ = false;
    // With synching_ now false this call reads the current session.
    return earliestRequest();
  }
  return {};
}

KDStoreItem KDCoreDataRequestStore::findRequestInSession(const SessionRow& session) {
  auto st = db_->prepare(std::string("SELECT id, ") + kRequestColumns +
                         " FROM Request WHERE session = ?1 ORDER BY timeStamp, id");
  if (!st) {
    noteFailure("Error fetching requests of a session");
    return {};
  }
  st->bind(1, session.rowId);
  // A batch size of zero or less puts no limit on a batch.
  const int batchSize = KDNetworkStatusManager::sharedSingleton().batchSize();
  KDSyncRequest sync;
  std::vector<int64_t> invalid;
  bool waiting = false;
  const double t = now();
  SqliteStatement::Step step;
  while ((step = st->step()) == SqliteStatement::Step::Row) {
    KDRequestRecord record = readRecord(*st, 1);
    // Only while synching are signatures checked; bad rows are collected and deleted after the
    // read.
    if (synching_ && !KDSignatureUtils::validRequest(record)) {
      kdLogDetail("findRequestInSession", __LINE__, "Deleting invalid request with id: %s",
                  record.requestID.value_or("").c_str());
      invalid.push_back(st->int64(0));
      continue;
    }
    if (!isDue(record, t)) {
      waiting = true;
      continue;
    }
    // While synching, named events are batched rather than returned one by one.
    if (synching_ && record.eventName && !record.eventName->empty()) {
      sync.requestIds.push_back(record.requestID.value_or(""));
      sync.events.push_back(platform::Dictionary{{"name", *record.eventName},
                                                 {"z", record.timeStamp.value_or(platform::Date{})}});
      // Example: with batchSize 50 the read stops at the 50th event; later events wait for a later
      // call.
      if (batchSize > 0 && static_cast<int>(sync.events.size()) >= batchSize) break;
      continue;
    }
    // A request is returned alone only if no event has been batched yet; once one has, unnamed
    // requests are skipped until that batch is sent.
    if (sync.events.empty()) {
      // The read statement is finished before the deletes run on the same table.
      st.reset();
      for (int64_t row : invalid) {
        if (auto del = db_->prepare("DELETE FROM Request WHERE id = ?1")) del->bind(1, row).run();
      }
      return record;
    }
  }
  if (step == SqliteStatement::Step::Error) noteFailure("Error fetching requests of a session");
  st.reset();
  if (damaged_) return {};
  for (int64_t row : invalid) {
    if (auto del = db_->prepare("DELETE FROM Request WHERE id = ?1")) del->bind(1, row).run();
  }
  // In current-session mode nothing due means nothing to send.
  if (!synching_) return {};
  // Nothing to send now, but the session is not done: no closing batch yet.
  if (sync.events.empty() && waiting) return {};

  sync.localSessionId = session.localSessionId;
  sync.serverSessionId = session.serverSessionId;
  sync.sessionStart = session.startTime;
  sync.sessionEnd = session.endTime;
  sync.deviceData = session.deviceData;
  auto count = db_->prepare("SELECT count(*) FROM Request WHERE session = ?1");
  int64_t remaining = -1;
  // If the count fails, remaining stays -1 and never matches.
  if (count && count->bind(1, session.rowId).step() == SqliteStatement::Step::Row) remaining = count->int64(0);
  // Example: a session with 12 requests, all 12 batched, is its last batch; an older session with
  // no requests left gives an empty batch with lastBatch set (0 equals 0).
  if (remaining == static_cast<int64_t>(sync.events.size())) {
    sync.lastBatch = true;
    kdLogDetail("findRequestInSession", __LINE__, "This is the last batch of events for the old session %s",
                session.localSessionId.c_str());
  }
  kdLogDetail("findRequestInSession", __LINE__, "Returning batched event of size %d",
              static_cast<int>(sync.events.size()));
  return sync;
}

double KDCoreDataRequestStore::retryTime(int64_t attempts, double lastAttempt) {
  // Example: attempts 1 gives kFirstRetryDelay, attempts 3 four times it; kMaxRetryDelay caps each
  // delay, and the clamp keeps the exponent within 0 to 30.
  const int doublings = static_cast<int>(std::clamp<int64_t>(attempts - 1, 0, 30));
  return lastAttempt + std::min(kFirstRetryDelay * std::ldexp(1.0, doublings), kMaxRetryDelay);
}

int KDCoreDataRequestStore::requestsDidFailWithIds(const std::vector<std::string>& ids) {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  if (!coordinator() || ids.empty()) return 0;
  const double t = now();
  int found = 0;
  SqliteDatabase::Transaction tx(*db_);
  auto find = db_->prepare("SELECT id, extraInt2, urlString FROM Request WHERE requestID = ?1");
  auto count = db_->prepare("UPDATE Request SET extraInt2 = ?1, lastSent = ?2 WHERE id = ?3");
  auto drop = db_->prepare("DELETE FROM Request WHERE id = ?1");
  if (!find || !count || !drop) {
    noteFailure("error counting a failed attempt");
    return 0;
  }
  for (const auto& id : ids) {
    // Reset before each bind, and again after reading, so the update or delete below runs with no
    // read open.
    find->reset();
    // Ids not in the store are skipped and not counted.
    if (find->bind(1, id).step() != SqliteStatement::Step::Row) continue;
    ++found;
    const int64_t row = find->int64(0);
    // NULL counts as 0 attempts, so a first refusal stores 1 and sets lastSent to now.
    const int64_t attempts = find->optionalInt64(1).value_or(0) + 1;
    const std::string url = KDURLUtils::stripURL(find->optionalText(2).value_or(""));
    find->reset();
    // The row is deleted once attempts reach kMaxAttempts; it is not kept in back-off.
    if (attempts >= kMaxAttempts) {
      drop->reset();
      if (!drop->bind(1, row).run()) {
        noteFailure("error dropping a request");
        return found;
      }
      // Always written: a request given up on must leave a trace.
      platform::logDiag("kudos", "stored request %s to %s dropped: the server refused it %d times", id.c_str(),
                        url.c_str(), static_cast<int>(attempts));
    } else {
      count->reset();
      if (!count->bind(1, attempts).bind(2, t).bind(3, row).run()) {
        noteFailure("error saving request");
        return found;
      }
      kdLogDetail("requestsDidFailWithIds", __LINE__, "Request %s refused %d times; next try in %.0f s", id.c_str(),
                  static_cast<int>(attempts), retryTime(attempts, t) - t);
    }
  }
  // The statements are destroyed before the commit, so none is open when it runs.
  find.reset();
  count.reset();
  drop.reset();
  if (!tx.commit()) noteFailure("error saving request");
  // The result counts ids found, even if the commit failed.
  return found;
}

std::optional<double> KDCoreDataRequestStore::nextRetryTime() {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  if (!coordinator()) return std::nullopt;
  auto st = db_->prepare("SELECT extraInt2, lastSent FROM Request WHERE extraInt2 > 0 AND lastSent IS NOT NULL");
  if (!st) return std::nullopt;
  const double t = now();
  // Earliest future retry among backed-off requests, or nothing when none is waiting; a time
  // before lastSent counts as due, as in isDue.
  std::optional<double> first;
  while (st->step() == SqliteStatement::Step::Row) {
    const double last = st->real(1);
    const double at = retryTime(st->int64(0), last);
    if (t < last || at <= t) continue;  // due already
    if (!first || at < *first) first = at;
  }
  return first;
}
