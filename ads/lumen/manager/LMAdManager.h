#pragma once
// The registered ad slots and the bookkeeping of their downloaded ads: the
// ad waiting to be shown and the one on screen, when each waiting ad expires
// (on the run loop's clock), which slots wait for a fetch, and who listens
// for a slot's next ad. The driver page downloads the ads and records them
// in the store's "ads" table; this reads that table at start, and deletes
// rows and content folders when ads are replaced or expire. Main thread.

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <map>
#include <set>

#include "ads/lumen/core/lumen_limits.h"
#include "ads/lumen/manager/LMAdSlot.h"
#include "platform/runloop/run_loop.h"

// Hears that a slot's next ad is downloaded (ad views, the full-screen controller).
class LMAdManagerListener {
 public:
  virtual ~LMAdManagerListener() = default;
  virtual void adDownloadedForSlotNamed(const std::string& /*name*/) {}
};

class LMAdManager {
 public:
  static constexpr double kDefaultFetchReenqueueDelay = 60.0;
  // Names waiting for a fetch; past it a name is not queued (logged).
  static constexpr size_t kMaxFetchQueueLength = lumen::limits::kMaxFetchQueueLength;

  // Throws "Lumen Initialization Failure" when two slots share a name. Reads
  // the stored ads (each slot keeps its newest unexpired one) and queues a
  // fetch for every slot without one; the queue is served once the driver
  // page reports its initialisation.
  // `onFullScreenSlot` hears of each full-screen slot as it is registered,
  // before the stored ads are read (the full-screen ad controller listens there).
  using FullScreenSlotHook = std::function<void(LMAdManager&, const std::string& name)>;
  explicit LMAdManager(const std::vector<LMAdSlotDescription>& slotDescriptions,
                       const FullScreenSlotHook& onFullScreenSlot = nullptr);
  ~LMAdManager();
  LMAdManager(const LMAdManager&) = delete;
  LMAdManager& operator=(const LMAdManager&) = delete;

  LMAdSlot* slotForName(const std::string& name) const;
  bool isAdFetchedForSlotNamed(const std::string& name) const;
  // The slots in registration order.
  const std::vector<std::unique_ptr<LMAdSlot>>& slots() const { return m_slots; }

  // The set keeps its listeners for the life of the manager.
  bool registerListenerForSlotNamed(std::shared_ptr<LMAdManagerListener> listener, const std::string& name);
  void queueFetchForSlotNamed(const std::string& name);
  // Asks the driver for the first queued name; a name the driver never
  // accepts leaves the queue (logged) rather than holding every slot behind it.
  void fetchNextAd();
  const std::deque<std::string>& fetchQueue() const { return m_fetchQueue; }
  void clientDriverDidInitialize() { fetchNextAd(); }
  void adDownloadedForSlotNamedDlTimeExpiration(const std::string& name, int64_t dlTime, int64_t expiration);
  // The name is queued again after the re-enqueue delay (once, however many
  // failures of it come in meanwhile; kMaxFetchQueueLength names at most).
  void adDownloadFailedForSlotNamed(const std::string& name);
  void notifyListenersAdDownloadedForSlotNamed(const std::string& name);
  void scheduleExpirationForSlotNamedDlTimeExpiration(const std::string& name, int64_t dlTime, int64_t expiration);
  void expireAdForSlotNamedDlTime(const std::string& name, int64_t dlTime);
  bool deleteAdForSlotNamed(int64_t dlTime, const std::string& name) {
    return deleteAdForSlotNamedFetchReplacementAsync(dlTime, name, true, true);
  }
  bool deleteAdForSlotNamedFetchReplacement(int64_t dlTime, const std::string& name, bool fetchReplacement) {
    return deleteAdForSlotNamedFetchReplacementAsync(dlTime, name, fetchReplacement, true);
  }
  bool deleteAdForSlotNamedFetchReplacementAsync(int64_t dlTime, const std::string& name, bool fetchReplacement,
                                                 bool async);
  void deleteAdCallback(const std::string& name) { queueFetchForSlotNamed(name); }
  // Every stored row of the name, and its content folder.
  void nukeSlotNamed(const std::string& name);
  void shutdown() {}

  double fetchReenqueueDelay() const { return m_fetchReenqueueDelay; }
  void setFetchReenqueueDelay(double seconds) { m_fetchReenqueueDelay = seconds; }
  // Pages read and set properties by name: only fetchReenqueueDelay exists.
  std::optional<std::string> descriptionForKey(const std::string& key) const;
  bool setValueForKey(const std::string& key, const std::string& value);

  // Expires when the manager goes (for those that outlive it).
  std::weak_ptr<int> lifeToken() const { return m_life; }

  // The controller's ad manager, when there is one.
  static LMAdManager* sharedAdManager();
  // Milliseconds since 1970 on the run loop's clock.
  static int64_t currentTimeMillis();
  static bool expirationTimeHasPassed(int64_t expiration);
  // The content folder, and the base URL of ad pages made from it.
  static std::string adRootDir();
  static std::string adBaseURL();
  static std::string adBaseURLForRootDir(const std::string& rootDir);

 private:
  void removeContent(const std::string& name, int64_t dlTime);

  std::vector<std::unique_ptr<LMAdSlot>> m_slots;
  std::vector<std::pair<std::string, std::vector<std::shared_ptr<LMAdManagerListener>>>> m_listeners;
  std::deque<std::string> m_fetchQueue;
  double m_fetchReenqueueDelay = kDefaultFetchReenqueueDelay;
  // Names with a re-enqueue waiting.
  std::set<std::string> m_reenqueues;
  // The expiration of each slot's waiting ad (a newer waiting ad replaces it).
  std::map<std::string, std::shared_ptr<platform::Timer>> m_expirations;
  // Timers and delayed calls check it before they touch the manager.
  std::shared_ptr<int> m_life = std::make_shared<int>(0);
};
