/*
 * Keeps each registered slot's waiting and shown ad in step with the store's ads table and the
 * content folder. The constructor reads the stored rows oldest first, keeps one unexpired ad per
 * slot and queues fetches for the rest. Fetches then go one name at a time to the driver page,
 * whose success or failure comes back through adDownloadedForSlotNamedDlTimeExpiration and
 * adDownloadFailedForSlotNamed. Each waiting ad has one expiration timer; when it fires, or when
 * an ad is replaced, the row and folder are deleted and a replacement may be queued. Timers and
 * delayed calls hold a weak copy of m_life, so they do nothing once the manager is gone.
 */
#include "ads/lumen/manager/LMAdManager.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <system_error>

#include "ads/lumen/bridge/LMCommandHandler.h"
#include "ads/lumen/core/LMEnvironment.h"
#include "ads/lumen/manager/LMClientDriver.h"
#include "ads/lumen/manager/LMClientManager.h"
#include "ads/lumen/manager/LMManagerLink.h"
#include "ads/lumen/store/LMAsyncCommandManager.h"
#include "ads/lumen/store/LMDBQuery.h"
#include "ads/lumen/store/LMDatabase.h"
#include "platform/foundation/error.h"
#include "platform/foundation/log.h"
#include "platform/runloop/clock.h"
#include "platform/runloop/run_loop.h"

namespace fs = std::filesystem;

namespace {

// Only such names become folder names (rows the page wrote may hold anything).
bool isPlainSlotName(const std::string& name) {
  // Only letters and digits are allowed, so the name holds no separator or dot and the joined path
  // stays directly under adRootDir. The non-empty test matters because an empty name would make
  // the joined path the root itself.
  return !name.empty() && name.size() <= 128 &&
         std::all_of(name.begin(), name.end(), [](unsigned char c) { return std::isalnum(c); });
}

// Stored times may come back as strings or as numbers. A string is parsed by
// LMCommandHandler::longLongValue, and anything else is read with asInt.
int64_t int64Of(const platform::Value& v) { return v.isString() ? LMCommandHandler::longLongValue(v) : v.asInt(); }

}  // namespace

LMAdManager::LMAdManager(const std::vector<LMAdSlotDescription>& slotDescriptions,
                         const FullScreenSlotHook& onFullScreenSlot) {
  for (const auto& description : slotDescriptions) {
    // Looks only among the slots pushed so far, so the second of two equal names throws. By then
    // the hook may already have run for earlier full-screen slots.
    if (slotForName(description.name()))
      throw platform::Exception("Lumen Initialization Failure", "All given slot names must be unique.");
    m_slots.push_back(std::make_unique<LMAdSlot>(description));
    // A size of 2 marks a full-screen slot here. The hook runs right after the slot exists, so it
    // can register a listener before any stored ad is read.
    if (description.size() == 2 && onFullScreenSlot) onFullScreenSlot(*this, description.name());
  }
  // The stored ads, oldest first: each slot keeps its newest unexpired one.
  if (LMManagerLink* c = LMManagerLink::current(); c && c->database()) {
    for (const auto& row : c->database()->sqlExecute("SELECT slotName, dlTime, expiration FROM ads ORDER BY dlTime")) {
      // Rows with fewer than three columns are skipped rather than read out of range.
      if (!row.isArray() || row.array().size() < 3) continue;
      const std::string name = row[size_t{0}].asString();
      const int64_t dlTime = int64Of(row[1]);
      const int64_t expiration = int64Of(row[2]);
      LMAdSlot* slot = slotForName(name);
      // A row for a name with no registered slot loses every row of that name, and its folder.
      if (!slot) {
        nukeSlotNamed(name);
        continue;
      }
      // Rows arrive oldest first, so a slot that already holds a waiting ad drops that ad, row and
      // folder, synchronously and without a replacement fetch; the last row per slot wins. For
      // example, rows for slot A at dlTime 100 and then 200: 100 is deleted and 200 waits.
      if (slot->nextAdDlTime() != 0) deleteAdForSlotNamedFetchReplacementAsync(slot->nextAdDlTime(), name, false, false);
      slot->setNextAdDlTime(dlTime);
      // An expired row still becomes the waiting time first, so the delete below matches
      // nextAdDlTime and resets it to 0. That leaves the slot to be queued below.
      if (expirationTimeHasPassed(expiration))
        deleteAdForSlotNamedFetchReplacementAsync(dlTime, name, false, false);
      else
        scheduleExpirationForSlotNamedDlTimeExpiration(name, dlTime, expiration);
    }
  }
  // A slot is queued only when no row survived for it, including a slot whose last row had
  // expired.
  for (const auto& slot : m_slots)
    if (!slot->hasNextAdDownloaded()) m_fetchQueue.push_back(slot->slotDescription().name());
}

LMAdManager::~LMAdManager() {
  // Drops delayed calls aimed at this manager, such as pending re-enqueues, and stops every
  // expiration timer. Callbacks held elsewhere, like store query contexts, are stopped by m_life
  // expiring when the members go.
  platform::RunLoop::main().cancelPreviousPerformRequests(this);
  for (auto& [name, timer] : m_expirations) timer->invalidate();
}

LMAdSlot* LMAdManager::slotForName(const std::string& name) const {
  for (const auto& slot : m_slots)
    if (slot->slotDescription().name() == name) return slot.get();
  return nullptr;
}

bool LMAdManager::isAdFetchedForSlotNamed(const std::string& name) const {
  const LMAdSlot* slot = slotForName(name);
  return slot && slot->isFetched();
}

bool LMAdManager::registerListenerForSlotNamed(std::shared_ptr<LMAdManagerListener> listener, const std::string& name) {
  LMAdSlot* slot = slotForName(name);
  if (!slot || !listener) return false;
  // Listeners are kept per name in registration order; a listener registered twice for the same
  // name is kept once.
  auto it = std::find_if(m_listeners.begin(), m_listeners.end(), [&](const auto& e) { return e.first == name; });
  if (it == m_listeners.end()) it = m_listeners.insert(m_listeners.end(), {name, {}});
  if (std::find(it->second.begin(), it->second.end(), listener) == it->second.end()) it->second.push_back(listener);
  // When the slot already has a waiting ad, every listener of the name hears at once, not only the
  // new one.
  if (slot->hasNextAdDownloaded()) notifyListenersAdDownloadedForSlotNamed(name);
  return true;
}

void LMAdManager::notifyListenersAdDownloadedForSlotNamed(const std::string& name) {
  auto it = std::find_if(m_listeners.begin(), m_listeners.end(), [&](const auto& e) { return e.first == name; });
  if (it == m_listeners.end()) return;
  // A copy: a listener may register another while it hears.
  const auto listeners = it->second;
  for (const auto& listener : listeners) listener->adDownloadedForSlotNamed(name);
}

void LMAdManager::queueFetchForSlotNamed(const std::string& name) {
  // Names are not deduplicated, so one name may wait in the queue more than once. Past the bound
  // the name is dropped, yet the queue is still served below.
  if (m_fetchQueue.size() < kMaxFetchQueueLength)
    m_fetchQueue.push_back(name);
  else
    platform::logDiag("lumen", "LMAdEngine: no fetch queued for \"%.80s\": %zu names wait (kMaxFetchQueueLength)",
                      name.c_str(), kMaxFetchQueueLength);
  fetchNextAd();
}

void LMAdManager::fetchNextAd() {
  // fetchAdForSlotNamed refuses a rejected name, so it would stay at the front forever. Dropping
  // it lets later names go.
  while (!m_fetchQueue.empty() && !LMClientDriver::acceptsSlotName(m_fetchQueue.front())) {
    platform::logDiag("lumen", "LMAdEngine: \"%.80s\" is no slot name the driver fetches: dropped from the fetch queue",
                      m_fetchQueue.front().c_str());
    m_fetchQueue.pop_front();
  }
  if (m_fetchQueue.empty()) return;
  LMManagerLink* c = LMManagerLink::current();
  if (!c) return;
  const std::string name = m_fetchQueue.front();
  // The name leaves the queue only when the driver took the request and the name is still at the
  // front after the call. A refused request (driver not ready or not loaded) keeps it queued for
  // the next call, which comes from a finished or failed download, a new queueing or
  // clientDriverDidInitialize.
  if (c->clientManager().clientDriver().fetchAdForSlotNamed(name) && !m_fetchQueue.empty() &&
      m_fetchQueue.front() == name)
    m_fetchQueue.pop_front();
}

void LMAdManager::adDownloadedForSlotNamedDlTimeExpiration(const std::string& name, int64_t dlTime,
                                                             int64_t expiration) {
  LMAdSlot* slot = slotForName(name);
  if (!slot) return;
  // The new ad becomes the waiting one. An earlier waiting time is overwritten here without
  // deleting its row, and the expiration below replaces that ad's timer.
  slot->setNextAdDlTime(dlTime);
  scheduleExpirationForSlotNamedDlTimeExpiration(name, dlTime, expiration);
  notifyListenersAdDownloadedForSlotNamed(name);
  fetchNextAd();
}

void LMAdManager::adDownloadFailedForSlotNamed(const std::string& name) {
  // The queue moves on first, whatever becomes of the failed name.
  fetchNextAd();
  // A name waits for one re-enqueue at a time, and as many names as the queue may hold.
  if (!(m_fetchReenqueueDelay > 0) || m_reenqueues.count(name)) return;
  if (m_reenqueues.size() >= kMaxFetchQueueLength) {
    platform::logDiag("lumen", "LMAdEngine: \"%.80s\" not fetched again: %zu names wait (kMaxFetchQueueLength)",
                      name.c_str(), kMaxFetchQueueLength);
    return;
  }
  m_reenqueues.insert(name);
  std::weak_ptr<int> life = m_life;
  // The delay is capped at 1e9 seconds. The weak token stops a call that outlives the manager from
  // touching it. The name leaves m_reenqueues before it is queued, so a later failure can schedule
  // it again.
  platform::RunLoop::main().performAfterDelay(this, std::min(m_fetchReenqueueDelay, 1e9), [this, life, name] {
    if (!life.lock()) return;
    m_reenqueues.erase(name);
    queueFetchForSlotNamed(name);
  });
}

void LMAdManager::scheduleExpirationForSlotNamedDlTimeExpiration(const std::string& name, int64_t dlTime,
                                                                   int64_t expiration) {
  // Expiration is in milliseconds and the clock in seconds: an expiration of 5000 with the clock
  // at 2 gives a 3 second delay. A past or NaN result becomes 0.
  double delay = static_cast<double>(expiration) / 1000.0 - platform::Clock::shared().wallSeconds();
  if (!(delay > 0)) delay = 0;
  delay = std::min(delay, 1e9);  // a far expiration still makes a finite timer
  std::weak_ptr<int> life = m_life;
  // Only the slot's waiting ad expires: the timer of an ad it replaced has nothing left to do.
  auto& timer = m_expirations[name];
  if (timer) timer->invalidate();
  timer = platform::RunLoop::main().scheduleTimer(delay, false, [this, life, name, dlTime](platform::Timer&) {
    if (life.lock()) expireAdForSlotNamedDlTime(name, dlTime);
  });
}

void LMAdManager::expireAdForSlotNamedDlTime(const std::string& name, int64_t dlTime) {
  LMAdSlot* slot = slotForName(name);
  // A timer that fires after the slot's waiting ad changed, or after it was cleared, does nothing.
  if (!slot || slot->nextAdDlTime() != dlTime) return;
  deleteAdForSlotNamedFetchReplacementAsync(dlTime, name, true, true);
}

bool LMAdManager::deleteAdForSlotNamedFetchReplacementAsync(int64_t dlTime, const std::string& name,
                                                            bool fetchReplacement, bool async) {
  LMAdSlot* slot = slotForName(name);
  if (!slot) return false;
  // Clears whichever of the shown or waiting time matches. When neither matches, the slot is
  // untouched but the row and folder are still removed.
  if (slot->dlTime() == dlTime)
    slot->setDlTime(0);
  else if (slot->nextAdDlTime() == dlTime)
    slot->setNextAdDlTime(0);
  LMManagerLink* c = LMManagerLink::current();
  static constexpr const char* kDelete = "DELETE FROM ads WHERE slotName=? AND dlTime=?";
  const platform::Array values{platform::Value(name), platform::Value(static_cast<long long>(dlTime))};
  // Async deletes go through the query manager, and the replacement fetch waits for the delete to
  // finish. Without a link the sync branch skips SQL but still queues the replacement when asked.
  if (c && async) {
    std::shared_ptr<LMCallbackContext> context;
    if (fetchReplacement) {
      std::weak_ptr<int> life = m_life;
      context = LMCallbackContext::contextWithCallbackTargetCallbackSelectorPassResults(
          [this, life, name](const LMResult&) {
            if (life.lock()) deleteAdCallback(name);
          },
          false);
    }
    c->dbQueryManager().sendAsyncCommand(LMDBQuery::queryWithQueryCallbackContext(c->database(), kDelete, values, context));
  } else {
    if (c && c->database()) c->database()->sqlExecute(kDelete, values);
    if (fetchReplacement) deleteAdCallback(name);
  }
  // The folder goes right away, even while an async row delete is pending. The result is true for
  // any known slot, whatever the store does.
  removeContent(name, dlTime);
  return true;
}

void LMAdManager::removeContent(const std::string& name, int64_t dlTime) {
  // Other names are left alone, since joining them could reach outside the content folder.
  if (!isPlainSlotName(name)) return;
  std::error_code ec;
  fs::remove_all(fs::path(adRootDir()) / name / std::to_string(dlTime), ec);
}

void LMAdManager::nukeSlotNamed(const std::string& name) {
  // Rows are deleted for any name, even one that could never be a folder.
  if (LMManagerLink* c = LMManagerLink::current(); c && c->database())
    c->database()->sqlExecute("DELETE FROM ads WHERE slotName=?", {platform::Value(name)});
  if (!isPlainSlotName(name)) return;  // no folder could have that name
  std::error_code ec;
  fs::remove_all(fs::path(adRootDir()) / name, ec);
}

std::optional<std::string> LMAdManager::descriptionForKey(const std::string& key) const {
  if (key == "fetchReenqueueDelay") return LMCommandHandler::numberDescription(m_fetchReenqueueDelay);
  return std::nullopt;
}

bool LMAdManager::setValueForKey(const std::string& key, const std::string& value) {
  if (key != "fetchReenqueueDelay") return false;
  const double seconds = LMCommandHandler::doubleValue(platform::Value(value));
  // A value that does not parse to a finite number stores 0, which turns re-enqueueing off;
  // negative values do too, through the check in adDownloadFailedForSlotNamed.
  m_fetchReenqueueDelay = std::isfinite(seconds) ? seconds : 0;
  return true;
}

int64_t LMAdManager::currentTimeMillis() {
  // Truncates toward zero: 1.9999 seconds gives 1999.
  return static_cast<int64_t>(platform::Clock::shared().wallSeconds() * 1000.0);
}

bool LMAdManager::expirationTimeHasPassed(int64_t expiration) {
  // Compared in milliseconds as doubles, so an expiration equal to now has not passed.
  return static_cast<double>(expiration) < platform::Clock::shared().wallSeconds() * 1000.0;
}

std::string LMAdManager::adRootDir() { return LMEnvironment::lmContentDir().string(); }

std::string LMAdManager::adBaseURLForRootDir(const std::string& rootDir) {
  std::string path;
  for (char c : rootDir) {
    if (c == '/') path += "//";
    else if (c == ' ') path += "%20";
    else path += c;
  }
  return "file:/" + path + "//";
}

std::string LMAdManager::adBaseURL() { return adBaseURLForRootDir(adRootDir()); }

LMAdManager* LMAdManager::sharedAdManager() {
  LMManagerLink* c = LMManagerLink::current();
  // Null when no controller link is current, so callers check before use.
  return c ? c->adManager() : nullptr;
}
