#pragma once
// The activity data the service's replies feed: the player, the forecast of
// activities (which action earns which achievement after how many more
// reports), and the achievement ready to be shown. Counts the player's actions
// against the forecast, sends each action to the service, and preloads the
// activity pages into the download cache.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "engagement/KDSessionBackend.h"
#include "engagement/KDUser.h"
#include "platform/foundation/value.h"

class KDActivityDataManager;

class KDActivityDataManagerDelegate {
 public:
  virtual ~KDActivityDataManagerDelegate() = default;
  virtual void activityDataManagerAchievementDidBecomeAvailable(KDActivityDataManager* /*manager*/,
                                                                std::shared_ptr<KDAchievementData> /*data*/) {}
};

class KDActivityDataManager {
 public:
  // `usesCustomAchievementApi` answers whether the session has its own
  // achievement interface (then nothing is preloaded).
  KDActivityDataManager(KDSessionBackend& backend, std::function<bool()> usesCustomAchievementApi = {});

  void updatePlayerData(const platform::Dictionary& player);
  // Nothing for a missing array.
  void updateActivities(const platform::Value& activities, bool replace);
  // Adds the entries to the session data (the name is the service's own).
  void udpateSessionData(const platform::Dictionary& data);

  // Counts the action and sends it; with `storeOnly` it is only stored for a
  // later sync (no session running to send it). True when the action was
  // counted against a forecast entry, or no forecast is known yet.
  bool logAction(const std::string& name, bool storeOnly = false);
  void makeActionLogRequestWithAction(const std::string& name, bool storeOnly = false);
  // Sends the actions that found no store to keep them (reported before any
  // session existed).
  void sendHeldActions();

  // The entry (changed or not), or nothing when the name has none.
  std::optional<platform::Dictionary> decrementDistanceForActivityWithName(const std::optional<std::string>& name);
  std::optional<platform::Dictionary> availableActivityWithName(const std::optional<std::string>& name) const;
  std::optional<platform::Dictionary> dequeueAvailableAchievementActivity();
  void setAvailableAchievement(std::optional<platform::Dictionary> entry);
  bool isAvailableAchievement() const;
  std::shared_ptr<KDAchievementData> achievementWithIdentifier(const platform::Value& identifier) const;

  void fetchActivitiesContent();
  void makeActivityContentRequestWithURL(const std::string& url);

  // The player as the main thread sees it: each update is a new object, handed
  // over on the main thread (a user once handed out never changes under its reader).
  std::shared_ptr<KDUser> user() const;
  platform::Dictionary sessionData() const;
  std::optional<platform::Dictionary> activityDict() const;
  std::optional<platform::Dictionary> availableAchievement() const;
  // Counts of actions reported before the first forecast.
  std::optional<platform::Dictionary> pendingActions() const;
  bool disableViewContentPreload() const;
  void setDisableViewContentPreload(bool v);
  KDActivityDataManagerDelegate* delegate() const;
  void setDelegate(KDActivityDataManagerDelegate* d);

 private:
  std::optional<platform::Dictionary> decrementLocked(const std::string& name);
  // Takes `next` as the session's player (mu_ held) and hands it to the main thread.
  void publishUser(std::shared_ptr<KDUser> next);

  mutable std::recursive_mutex mu_;
  KDSessionBackend& backend_;
  std::function<bool()> usesCustomAchievementApi_;
  KDActivityDataManagerDelegate* delegate_ = nullptr;
  std::shared_ptr<KDUser> sessionUser_;  // the latest, as the session thread built it
  struct PublishedUser {
    mutable std::mutex mu;
    std::shared_ptr<KDUser> user;
  };
  std::shared_ptr<PublishedUser> published_ = std::make_shared<PublishedUser>();
  std::optional<platform::Dictionary> activityDict_;
  bool disableViewContentPreload_ = true;
  platform::Dictionary sessionData_;
  std::optional<platform::Dictionary> availableAchievement_;
  std::optional<platform::Dictionary> pendingActions_;
  std::vector<KDApiCall> held_;
};
