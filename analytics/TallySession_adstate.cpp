// Ad-state notifications: each a GET to a URL an ad integration hands over,
// kept on disk and tried again until it gets through or has failed five times.

#include <algorithm>
#include <optional>

#include "analytics/TallyHTTPEater.h"
#include "analytics/TallySession.h"
#include "analytics/TallySession_internal.h"
#include "analytics/TallyUtil.h"
#include "platform/crypto/crypto.h"
#include "platform/foundation/log.h"
#include "platform/runloop/run_loop.h"

namespace fs = platform::files::fs;

namespace {

// At most this many callbacks are kept; trimLocked drops the oldest beyond it.
constexpr size_t kMaxCallbacks = 100;
// A callback that has failed this many times is dropped instead of saved again.
constexpr int64_t kMaxAttempts = 5;
// sendSavedAdStateCallbacks tries at most this many saved callbacks per call.
constexpr size_t kBatch = 5;

struct CallbackList {
  std::mutex mu;
  std::optional<std::vector<platform::Dictionary>> items;  // none until loaded
};

// Allocated once and never freed, so the list outlives static destruction.
CallbackList& list() {
  static auto* l = new CallbackList();
  return *l;
}

// Runs once per process, or after resetAdStateCallbacksForTesting. A missing file gives an empty
// list, and an unreadable file is deleted and gives one too. Entries without a string "url" are
// skipped. The caller holds the list's mutex.
void loadLocked(CallbackList& l) {
  if (l.items) return;
  l.items.emplace();
  const fs::path p = TallySession::adStateCallbacksFilePath();
  if (!platform::files::exists(p)) return;
  auto archive = platform::KeyedUnarchiver::fromFile(p);
  const platform::Value v = archive ? archive->decodeObject("callbacks") : platform::Value();
  if (!v.isArray()) {
    TallyUtil::debugLog("main: Caught unreadable callbacks file");
    platform::files::removeRecursively(p);
    return;
  }
  for (const auto& item : v.array())
    if (item.isDictionary() && item["url"].isString()) l.items->push_back(item.dictionary());
}

// Rewrites the whole list. The skip-backup attribute is set only when the write succeeded.
void writeLocked(const std::vector<platform::Dictionary>& items) {
  platform::Array out;
  for (const auto& d : items) out.emplace_back(d);
  platform::KeyedArchiver archive("TallyAdStateCallbacks");
  archive.encodeObject("callbacks", platform::Value(std::move(out)));
  const fs::path p = TallySession::adStateCallbacksFilePath();
  platform::files::makeDirectories(p.parent_path());
  if (archive.writeToFile(p)) TallyUtil::addSkipBackupAttributeToItemAtURL(p.string());
}

// Erases from the front, where the oldest entries are. For example, 103 items lose their first 3.
void trimLocked(std::vector<platform::Dictionary>& items) {
  if (items.size() <= kMaxCallbacks) return;
  const size_t excess = items.size() - kMaxCallbacks;
  TallyUtil::debugLog("Tally: Max ad states allowed[" + std::to_string(kMaxCallbacks) + "] exceeded");
  TallyUtil::debugLog("Tally: Removing [" + std::to_string(excess) + "] callbacks from saved callbacks");
  items.erase(items.begin(), items.begin() + static_cast<std::ptrdiff_t>(excess));
}

}  // namespace

// The name carries the CRC-32 of the API key (as a signed 32-bit number) and the agent version. An
// existing unhidden file is used; otherwise the dot-prefixed name is.
fs::path TallySession::adStateCallbacksFilePath() {
  const std::string hash = std::to_string(static_cast<int32_t>(platform::crypto::crc32(sessionApiKey())));
  const std::string name = "tallyAdStateCallbacks" + hash + "_" + getAgentVersion() + ".archive";
  const fs::path dir = filePathDirectory();
  return platform::files::exists(dir / name) ? dir / name : dir / ("." + name);
}

// Returns a copy, so callers can iterate without holding the lock.
std::vector<platform::Dictionary> TallySession::savedAdStateCallbacks() {
  std::lock_guard<std::mutex> lock(list().mu);
  loadLocked(list());
  return *list().items;
}

void TallySession::setSavedAdStateCallbacks(const std::vector<platform::Dictionary>& callbacks) {
  std::lock_guard<std::mutex> lock(list().mu);
  list().items = callbacks;
  writeLocked(callbacks);
}

// Changes memory only. The file is rewritten later by setSavedAdStateCallbacks or
// sendSavedAdStateCallbacks.
void TallySession::addToSavedAdStateCallbacks(const platform::Dictionary& callback) {
  TallyUtil::debugLog("Tally: Add ad state callback [" + callback.get("url").asString() + "] to saved callbacks");
  std::lock_guard<std::mutex> lock(list().mu);
  loadLocked(list());
  list().items->push_back(callback);
  trimLocked(*list().items);
}

// Removes every equal entry, in memory only.
void TallySession::removeAdStateCallbackIfExists(const platform::Dictionary& callback) {
  std::lock_guard<std::mutex> lock(list().mu);
  loadLocked(list());
  std::erase(*list().items, callback);
}

// Each send in the batch uses saveData false, so failures are only appended in memory and the file
// is written once at the end.
void TallySession::sendSavedAdStateCallbacks() {
  try {
    std::vector<platform::Dictionary> batch = savedAdStateCallbacks();
    if (batch.size() > kBatch) batch.resize(kBatch);
    for (const auto& entry : batch) {
      TallyUtil::debugLog("Attempting to send saved callback[" + entry.get("url").asString() + "]");
      sendAdStateCompletedSaveData(entry, false);
    }
    std::lock_guard<std::mutex> lock(list().mu);
    TallyUtil::debugLog("Discarded Items count[" + std::to_string(batch.size()) + "]");
    // Erasing by value removes the originals. A failed entry re-added by
    // sendAdStateCompletedSaveData carries a higher "attempts" value, so it is not equal and
    // stays.
    for (const auto& sent : batch) std::erase(*list().items, sent);
    writeLocked(*list().items);
  } catch (...) {
    TallyUtil::handleException(std::current_exception());
  }
}

void TallySession::asyncNotifyAdStateCompleted(const std::string& url) {
  platform::Dictionary request{{"url", platform::Value(url)}, {"attempts", platform::Value(0)}};
  // Starts at zero attempts and sends on a detached thread, so the caller never waits on the
  // network.
  platform::detachThread("TallyAnalytics ad state", [request] { tallyGuard([&] { sendAdStateCompleted(request); }); });
}

void TallySession::sendAdStateCompleted(const platform::Dictionary& request) {
  bool loaded;
  {
    std::lock_guard<std::mutex> lock(list().mu);
    loaded = list().items.has_value();
  }
  // The file is written at once only if the list had not been loaded when checked. Otherwise a
  // failure waits in memory for the next write.
  sendAdStateCompletedSaveData(request, !loaded);
}

void TallySession::sendAdStateCompletedSaveData(const platform::Dictionary& request, bool saveData) {
  platform::Dictionary copy = request;
  const std::string url = copy.get("url").asString();
  const TallyHTTPResponse response = TallyHTTPEater::get(url);
  TallyUtil::debugLog("Tally: HTTP Response for ad state notification [" + response.description() + "]");
  if (response.isSuccess()) {
    TallyUtil::debugLog("Tally: sent ad state completed to server at url[" + url + "]");
    return;
  }
  TallyUtil::debugLog("Tally: could not send ad state completed to server for url [" + url + "]");
  // A missing or out-of-range count is clamped to 0..5 first. Tracing: a stored 2 becomes 3 and is
  // saved again, while a stored 4 becomes 5 and is dropped. So a new callback gets five tries in
  // all.
  const int64_t attempts = std::clamp<int64_t>(copy.get("attempts").asInt(0), 0, kMaxAttempts) + 1;
  if (attempts >= kMaxAttempts) {
    TallyUtil::debugLog("Exceeded number of attempts for callback[" + url + "]");
    return;
  }
  copy.set("attempts", platform::Value(static_cast<long long>(attempts)));
  addToSavedAdStateCallbacks(copy);
  // savedAdStateCallbacks loads the list if needed, and setSavedAdStateCallbacks then writes it to
  // disk.
  if (saveData) setSavedAdStateCallbacks(savedAdStateCallbacks());
}

void TallySession::resetAdStateCallbacksForTesting() {
  std::lock_guard<std::mutex> lock(list().mu);
  // The next access reloads from the file.
  list().items.reset();
}
