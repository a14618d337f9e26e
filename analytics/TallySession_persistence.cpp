// Where the agent keeps its state between launches: the archived current
// session, the finished session records waiting for an upload, the sent
// marker and the first-run timestamp.

#include <algorithm>
#include <atomic>
#include <cctype>
#include <climits>

#include "analytics/TallyProtocolData.h"
#include "analytics/TallySession.h"
#include "analytics/TallySession_internal.h"
#include "analytics/TallyUtil.h"
#include "platform/crypto/crypto.h"
#include "platform/foundation/log.h"

namespace fs = platform::files::fs;

namespace {

// Made with new and never deleted, so the lock and the key stay usable while statics are being
// destroyed at exit.
std::mutex& keyMutex() {
  static auto* m = new std::mutex();
  return *m;
}
std::string& keyStorage() {
  static auto* k = new std::string();
  return *k;
}

// One lock for the saved list: the main thread adds to it while an upload
// removes what it sent.
std::mutex& savedMutex() {
  static auto* m = new std::mutex();
  return *m;
}
// Read by trim on each add; setMaxSessions can change it from any thread.
std::atomic<int32_t> gMaxSessions{TallySession::kDefaultMaxSessions};

// The CRC-32 of the API key is printed as a signed decimal, so it may start with "-". Every file
// name built from it changes when the key changes.
std::string keyHash() {
  return std::to_string(static_cast<int32_t>(platform::crypto::crc32(sessionApiKey())));
}

// The older (visible) name when a file of that name exists, else the hidden one.
fs::path pick(const std::string& hiddenName, const std::string& oldName) {
  const fs::path dir = TallySession::filePathDirectory();
  // An existing visible file is still used. Otherwise the hidden dot-name is returned even when
  // nothing exists there, so new files are created hidden.
  if (platform::files::exists(dir / oldName)) return dir / oldName;
  return dir / hiddenName;
}

// For example, stem "tallyStored", key hash "123" and agent version "4.1" give
// "tallyStored123_4.1.archive". A new agent version therefore reads none of the files an older
// version wrote.
std::string versioned(const char* stem) { return stem + keyHash() + "_" + TallySession::getAgentVersion() + ".archive"; }

void markNotBackedUp(const fs::path& p) { TallyUtil::addSkipBackupAttributeToItemAtURL(p.string()); }

// Keeps a file the agent cannot read for a person to look at, out of the way
// of the next write.
// Only the newest few are kept: a file damaged at every launch must not fill the disk.
void moveAside(const fs::path& p, const std::string& why) {
  constexpr size_t kKeptAside = 3;
  const std::string prefix = p.filename().string() + ".unreadable-";
  fs::path aside = p;
  // The substr leaves just ".unreadable-", added to the full path. The suffix is the time in
  // milliseconds, so names sort by when they were set aside.
  aside += prefix.substr(p.filename().string().size()) +
           std::to_string(static_cast<long long>(tallyNow().secondsSince1970 * 1000.0));
  // When the move fails the file stays where it is and nothing is deleted.
  if (!platform::files::move(p, aside)) {
    platform::logDiag("tally", "cannot move the unreadable %s aside (%s)", p.c_str(), why.c_str());
    return;
  }
  platform::logDiag("tally", "moved the unreadable %s aside to %s (%s)", p.filename().c_str(),
                    aside.filename().c_str(), why.c_str());
  // Oldest first by the time in the name (a name without a number goes first).
  std::vector<std::pair<long long, std::string>> asides;
  for (const auto& name : platform::files::list(p.parent_path())) {
    if (!name.starts_with(prefix)) continue;
    const std::string stamp = name.substr(prefix.size());
    long long t = -1;
    // Fewer than 19 digits always fits in a long long, so stoll cannot overflow. A name with any
    // other suffix keeps -1 and sorts as oldest.
    if (!stamp.empty() && stamp.size() < 19 && std::all_of(stamp.begin(), stamp.end(), ::isdigit)) t = std::stoll(stamp);
    asides.emplace_back(t, name);
  }
  if (asides.size() <= kKeptAside) return;
  std::sort(asides.begin(), asides.end());
  // Deletes all but the last kKeptAside entries of the sorted list; with 5 asides, the 2 oldest
  // go.
  for (size_t i = 0; i + kKeptAside < asides.size(); ++i) {
    std::error_code ec;
    fs::remove(p.parent_path() / asides[i].second, ec);
  }
}

bool writeSavedLocked(const std::vector<platform::Data>& records);

// Records that would make the collector refuse every report go to a file of
// their own beside the list (the newest few are kept there), and the list is
// written back without them.
void setAsideDamaged(const fs::path& list, platform::Array damaged, const std::string& why,
                     const std::vector<platform::Data>& good) {
  // Only the newest 50 damaged records, across all earlier calls, are kept in the side file.
  constexpr size_t kKeptAside = 50;
  fs::path aside = list;
  aside += ".damaged";
  platform::Array kept;
  // A side file that cannot be read is treated as empty and is overwritten.
  if (platform::files::exists(aside))
    if (auto old = platform::KeyedUnarchiver::fromFile(aside))
      if (const platform::Value v = old->decodeObject("records"); v.isArray()) kept = v.array();
  const size_t count = damaged.size();
  for (auto& d : damaged) kept.push_back(std::move(d));
  // Drops from the front, where the oldest are: 48 kept plus 5 new leaves the last 50.
  if (kept.size() > kKeptAside) kept.erase(kept.begin(), kept.end() - static_cast<std::ptrdiff_t>(kKeptAside));
  platform::KeyedArchiver archive("TallyDamagedSessions");
  archive.encodeObject("records", platform::Value(std::move(kept)));
  const bool saved = archive.writeToFile(aside);
  if (saved) markNotBackedUp(aside);
  platform::logDiag("tally", "%zu damaged session record(s) in %s (%s) %s", count, list.filename().c_str(),
                    why.c_str(), saved ? ("set aside in " + aside.filename().string()).c_str() : "dropped");
  // The list is rewritten without the damaged records even when the side file could not be
  // written. Those records are then lost, which the log reports as "dropped".
  writeSavedLocked(good);
}

// Callers must hold savedMutex. A missing file gives an empty list. An unreadable file, or one
// with no array under "sessions", is moved aside so the next write starts a new list.
std::vector<platform::Data> loadSavedLocked() {
  const fs::path p = TallySession::sessionsFilePath();
  if (!platform::files::exists(p)) return {};
  std::string error;
  auto archive = platform::KeyedUnarchiver::fromFile(p, &error);
  const platform::Value list = archive ? archive->decodeObject("sessions") : platform::Value();
  if (!archive || !list.isArray()) {
    moveAside(p, archive ? "no list of sessions" : error);
    return {};
  }
  std::vector<platform::Data> out;
  platform::Array damaged;
  std::string firstWhy;
  for (const auto& item : list.array()) {
    // Replaced by checkSessionRecord's reason when the item is data. A non-data item keeps this
    // text.
    std::string why = "not a session record";
    if (item.isData() && TallySession::checkSessionRecord(item.data(), &why)) {
      out.push_back(item.data());
      continue;
    }
    // Only the first reason is logged, and it covers all damaged records found in this pass.
    if (firstWhy.empty()) firstWhy = why;
    damaged.push_back(item);
  }
  // This rewrites the file, so each damaged record is set aside once; later loads find only good
  // records.
  if (!damaged.empty()) setAsideDamaged(p, std::move(damaged), firstWhy, out);
  return out;
}

// Callers must hold savedMutex. The whole list is rewritten each time. An empty vector writes an
// empty list rather than removing the file.
bool writeSavedLocked(const std::vector<platform::Data>& records) {
  platform::Array list;
  list.reserve(records.size());
  for (const auto& r : records) list.emplace_back(r);
  platform::KeyedArchiver archive("TallySavedSessions");
  archive.encodeObject("sessions", platform::Value(std::move(list)));
  const fs::path p = TallySession::sessionsFilePath();
  platform::files::makeDirectories(p.parent_path());
  std::string error;
  if (!archive.writeToFile(p, &error)) {
    platform::logDiag("tally", "cannot write the saved sessions: %s", error.c_str());
    return false;
  }
  markNotBackedUp(p);
  return true;
}

void trim(std::vector<platform::Data>& records) {
  // A negative maximum is taken as 0, so every record is dropped.
  const size_t limit = static_cast<size_t>(std::max<int32_t>(gMaxSessions.load(), 0));
  if (records.size() <= limit) return;
  const size_t excess = records.size() - limit;
  TallyUtil::debugLog("TallyAnalytics: Max sessions allowed[" + std::to_string(limit) + "] exceeded");
  TallyUtil::debugLog("TallyAnalytics: Removing [" + std::to_string(excess) + "] sessions from saved sessions");
  // The oldest records are at the front and are removed first: with a limit of 10 and 12 records,
  // the first 2 go.
  records.erase(records.begin(), records.begin() + static_cast<std::ptrdiff_t>(excess));
}

}  // namespace

void setSessionApiKey(const std::string& key) {
  std::lock_guard<std::mutex> lock(keyMutex());
  keyStorage() = key;
}

std::string sessionApiKey() {
  std::lock_guard<std::mutex> lock(keyMutex());
  return keyStorage();
}

fs::path TallySession::filePathDirectory() {
  // Above 50000 the files go in the documents directory, otherwise in caches. Changing this moves
  // every path below, and files already written in the other directory would no longer be found.
  return TallyUtil::getSystemVersionAsAnInteger() > 50000 ? platform::files::documentsDir()
                                                          : platform::files::cachesDir();
}

// Each of these paths depends on the API key set at the time of the call, so they must not be
// asked for before setSessionApiKey.
fs::path TallySession::sessionsFilePath() { return pick("." + versioned("tallyStored"), versioned("tallyStored")); }
fs::path TallySession::currentSessionFilePath() {
  return pick("." + versioned("tallyCurrent"), versioned("tallyCurrent"));
}
fs::path TallySession::sessionSentFilePath() { return pick("." + versioned("tallySent"), versioned("tallySent")); }
fs::path TallySession::initialTimestampFilePath() {
  // Carries the key hash but no agent version, so the first-run time survives agent updates.
  const std::string name = "initialTimestamp" + keyHash() + ".archive";
  return pick("." + name, name);
}

std::vector<platform::Data> TallySession::savedSessions() {
  std::lock_guard<std::mutex> lock(savedMutex());
  // Loading may also rewrite the file when damaged records are found.
  return loadSavedLocked();
}

void TallySession::setSavedSessions(const std::vector<platform::Data>& records) {
  std::lock_guard<std::mutex> lock(savedMutex());
  writeSavedLocked(records);
}

bool TallySession::addToSavedSessions(const std::shared_ptr<TallySession>& session) {
  if (!session) return false;
  TallyUtil::debugLog("TallyAnalytics: Add session with startTime[" + tallyDateText(session->startTime()) +
                      "] to saved sessions");
  // The record is serialized before the lock is taken, so a slow serialization does not block an
  // upload that is removing records.
  auto record = session->data();
  if (!record) return false;
  // Load, append, trim and write run under one lock, so a concurrent removeSentSessions cannot
  // write back a list that lacks this record.
  std::lock_guard<std::mutex> lock(savedMutex());
  auto records = loadSavedLocked();
  records.push_back(std::move(*record));
  trim(records);
  return writeSavedLocked(records);
}

void TallySession::removeSentSessions(const std::vector<platform::Data>& sent) {
  if (sent.empty()) return;
  std::lock_guard<std::mutex> lock(savedMutex());
  auto records = loadSavedLocked();
  for (const auto& s : sent) {
    // Records are matched byte for byte, and each sent entry removes one copy only. Two identical
    // saved records need two sent entries to both go.
    auto it = std::find(records.begin(), records.end(), s);
    if (it != records.end()) records.erase(it);
  }
  writeSavedLocked(records);
}

void TallySession::setMaxSessions(int32_t count) { gMaxSessions = count; }
int32_t TallySession::maxSessions() { return gMaxSessions; }

bool TallySession::sentSession() {
  // Only the file's existence counts; its content is empty.
  const bool sent = platform::files::exists(sessionSentFilePath());
  TallyUtil::debugLog("TallyAnalytics: application sent session[" + std::to_string(sent) + "]");
  return sent;
}

void TallySession::setSentSession() {
  if (sentSession()) return;
  const fs::path p = sessionSentFilePath();
  platform::files::makeDirectories(p.parent_path());
  // The backup attribute is set only when the write succeeded.
  if (platform::files::writeAtomically(p, std::string_view())) markNotBackedUp(p);
}

platform::Date TallySession::initialTimestamp() {
  // Its own lock, so two callers cannot both find no file and write different dates.
  static auto* m = new std::mutex();
  std::lock_guard<std::mutex> lock(*m);
  const fs::path p = initialTimestampFilePath();
  // A file that exists but holds no readable date falls through and is overwritten with a new
  // date.
  if (platform::files::exists(p)) {
    auto archive = platform::KeyedUnarchiver::fromFile(p);
    if (archive) {
      if (auto d = archive->decodeDate("date")) {
        TallyUtil::debugLog("TallyAnalytics: Initial timestamp[" + tallyDateText(*d) + "] from saved source");
        return *d;
      }
    }
  }
  auto current = currentSession();
  // The first call stores the current session's start, or now when there is no session. Later
  // calls return the stored date.
  const platform::Date d = current ? current->startTime() : tallyNow();
  platform::KeyedArchiver archive("NSDate");
  archive.encodeDate("date", d);
  platform::files::makeDirectories(p.parent_path());
  if (archive.writeToFile(p)) markNotBackedUp(p);
  TallyUtil::debugLog("TallyAnalytics: Initial timestamp[" + tallyDateText(d) + "] created and saved");
  return d;
}

void TallySession::saveToDisk() {
  platform::KeyedArchiver archive("TallySession");
  // encodeWithCoder takes the session lock, so the fields written are one consistent snapshot.
  encodeWithCoder(archive);
  const fs::path p = currentSessionFilePath();
  platform::files::makeDirectories(p.parent_path());
  std::string error;
  if (archive.writeToFile(p, &error))
    markNotBackedUp(p);
  else
    TallyUtil::debugLog("TallyAnalytics: cannot archive the current session: " + error);
}

std::shared_ptr<TallySession> TallySession::readArchivedCurrentSession() {
  const fs::path p = currentSessionFilePath();
  if (!platform::files::exists(p)) return nullptr;
  std::string error;
  auto archive = platform::KeyedUnarchiver::fromFile(p, &error);
  std::shared_ptr<TallySession> session;
  // Exceptions from decoding are caught here so that one bad archive cannot stop startup.
  try {
    if (archive) session = initWithCoder(*archive);
  } catch (...) {
    TallyUtil::handleException(std::current_exception());
  }
  // An archive that gives no session is moved aside, so it is not read again at the next launch.
  if (!session) moveAside(p, archive ? "not a session of a known version" : error);
  return session;
}

void TallySession::encodeWithCoder(platform::KeyedArchiver& coder) {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  // Always written as version 1, which initWithCoder accepts.
  serializationVersion_ = 1;
  coder.encodeInt32("serializationVersion", serializationVersion_);
  coder.encodeDate("startTime", startTime_);
  // Optional fields are left out when empty; initWithCoder's decoders then return nothing for
  // them.
  if (endTime_) coder.encodeDate("endTime", *endTime_);
  if (pauseTime_) coder.encodeDate("pauseTime", *pauseTime_);
  coder.encodeInt64("pauseIntervalMillis", totalPauseIntervalMillis_);
  coder.encodeObject("eventCounts", platform::Value(eventCounts_));
  platform::Array events;
  events.reserve(eventLog_.size());
  for (const auto& e : eventLog_) {
    platform::KeyedArchiver sub("TallyEvent");
    e.encodeWithCoder(sub);
    events.push_back(sub.toValue());
  }
  coder.encodeObject("eventLog", platform::Value(std::move(events)));
  coder.encodeBool("eventLogComplete", eventLogComplete_);
  platform::Array errors;
  // Each error is a 5-element array in this order, which initWithCoder checks by position.
  for (const auto& r : errors_)
    errors.emplace_back(platform::Array{platform::Value(r.errorLogId), platform::Value(r.time),
                                        platform::Value(r.errorId), platform::Value(r.message),
                                        platform::Value(r.exception)});
  coder.encodeObject("errors", platform::Value(std::move(errors)));
  coder.encodeInt32("totalErrorCount", totalErrorCount_);
  platform::Array ads, deckAds;
  for (const auto& a : adLog_) ads.emplace_back(a);
  for (const auto& a : appDeckAdLog_) deckAds.emplace_back(a);
  coder.encodeObject("adLog", platform::Value(std::move(ads)));
  coder.encodeObject("appDeckAdLog", platform::Value(std::move(deckAds)));
  coder.encodeDouble("latitude", latitude_);
  coder.encodeDouble("longitude", longitude_);
  coder.encodeFloat("accuracy", accuracy_);
  coder.encodeBool("crashed", crashed_);
  coder.encodeObject("apiKey", platform::Value(apiKey_));
  coder.encodeObject("appVersion", platform::Value(appVersion_));
  if (userID_) coder.encodeObject("userID", platform::Value(*userID_));
  coder.encodeInt32("pageViewCount", pageViewCount_);
  coder.encodeObject("locale", platform::Value(locale_));
  coder.encodeObject("timeZone", platform::Value(timeZone_));
  coder.encodeBool("internetAvailable", internetAvailable_);
  if (age_) coder.encodeDate("age", *age_);
  coder.encodeInt32("gender", gender_);
}

std::shared_ptr<TallySession> TallySession::initWithCoder(const platform::KeyedUnarchiver& coder) {
  // A different class name, a version above 1 or a missing start time rejects the whole archive.
  // Any other field that is missing or of the wrong kind only loses that field.
  if (coder.className() != "TallySession") return nullptr;
  const int32_t version = coder.decodeInt32("serializationVersion");
  if (version > 1) return nullptr;
  auto startTime = coder.decodeDate("startTime");
  if (!startTime) return nullptr;
  auto s = std::shared_ptr<TallySession>(new TallySession(Restored{}));
  s->serializationVersion_ = version;
  s->startTime_ = *startTime;
  s->endTime_ = coder.decodeDate("endTime");
  s->pauseTime_ = coder.decodeDate("pauseTime");
  s->totalPauseIntervalMillis_ = coder.decodeInt64("pauseIntervalMillis");
  // Entries of the wrong kind are dropped one by one; the rest of the session stays.
  const platform::Value counts = coder.decodeObject("eventCounts");
  if (counts.isDictionary())
    for (const auto& [name, n] : counts.dictionary())
      if (n.isInteger() && n.asInt() >= 0 && n.asInt() <= INT32_MAX)
        s->eventCounts_.set(name, platform::Value(static_cast<int32_t>(n.asInt())));
  const platform::Value events = coder.decodeObject("eventLog");
  if (events.isArray())
    for (const auto& item : events.array())
      if (auto sub = platform::KeyedUnarchiver::fromValue(item))
        if (auto e = TallyEvent::initWithCoder(*sub)) s->eventLog_.push_back(std::move(*e));
  s->eventLogComplete_ = coder.decodeBool("eventLogComplete");
  const platform::Value errors = coder.decodeObject("errors");
  if (errors.isArray())
    for (const auto& item : errors.array()) {
      // Entries with the wrong length, or without an integer id and a date in the first two
      // places, are skipped.
      if (!item.isArray() || item.count() != 5 || !item[0].isInteger() || !item[1].isDate()) continue;
      TallyErrorRecord r;
      // Out-of-range ids are clamped, not dropped: 2^40 becomes INT32_MAX.
      r.errorLogId = static_cast<int32_t>(std::clamp<int64_t>(item[0].asInt(), INT32_MIN, INT32_MAX));
      r.time = item[1].date();
      r.errorId = item[2].asString();
      r.message = item[3].asString();
      r.exception = item[4].asString();
      s->errors_.push_back(std::move(r));
    }
  s->totalErrorCount_ = coder.decodeInt32("totalErrorCount");
  // Entries that are not data are skipped in both ad logs.
  for (auto [key, log] : {std::pair{"adLog", &s->adLog_}, std::pair{"appDeckAdLog", &s->appDeckAdLog_}}) {
    const platform::Value list = coder.decodeObject(key);
    if (list.isArray())
      for (const auto& item : list.array())
        if (item.isData()) log->push_back(item.data());
  }
  s->latitude_ = coder.decodeDouble("latitude");
  s->longitude_ = coder.decodeDouble("longitude");
  s->accuracy_ = coder.decodeFloat("accuracy");
  s->crashed_ = coder.decodeBool("crashed");
  s->apiKey_ = coder.decodeObject("apiKey").asString();
  s->appVersion_ = coder.decodeObject("appVersion").asString();
  // A missing or non-string userID becomes an empty optional rather than an empty string.
  s->userID_ = coder.decodeObject("userID").stringOr();
  s->pageViewCount_ = coder.decodeInt32("pageViewCount");
  s->locale_ = coder.decodeObject("locale").asString();
  s->timeZone_ = coder.decodeObject("timeZone").asString();
  s->internetAvailable_ = coder.decodeBool("internetAvailable");
  s->gender_ = coder.decodeInt32("gender");
  s->age_ = coder.decodeDate("age");
  return s;
}
