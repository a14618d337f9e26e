#pragma once
// The two records the service's replies fill: one achievement and the player.

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/value.h"

class KDAchievementData {
 public:
  // From an element of the player's "achievements".
  explicit KDAchievementData(const platform::Dictionary& dict);

  // From a forecast entry: the message, icon, points and the claim and
  // delivered URLs of the achievement.
  void updateWithActivityData(const platform::Dictionary& entry);

  const platform::Value& identifier() const { return identifier_; }
  const std::string& name() const { return name_; }
  int64_t timesEarned() const { return timesEarned_; }
  // 0 unearned, 1 unclaimed, 2 claimed.
  int32_t state() const { return state_; }
  const std::optional<std::string>& message() const { return message_; }
  const std::optional<std::string>& achievementIconURL() const { return achievementIconURL_; }
  const platform::Value& mpointValue() const { return mpointValue_; }
  const std::optional<std::string>& claimURL() const { return claimURL_; }
  const std::optional<std::string>& deliveredURL() const { return deliveredURL_; }
  // "<KDAchievementData:name:N,state:S,timesEarned:T>"
  std::string description() const;

 private:
  platform::Value identifier_;
  std::string name_;
  int64_t timesEarned_ = 0;
  int32_t state_ = 0;
  std::optional<std::string> message_, achievementIconURL_, claimURL_, deliveredURL_;
  platform::Value mpointValue_;
};

class KDUser : public std::enable_shared_from_this<KDUser> {
 public:
  explicit KDUser(const platform::Dictionary& userInfo);
  // A later state of the same player (its achievements shared until replaced).
  KDUser(const KDUser& other);
  KDUser& operator=(const KDUser&) = delete;

  const std::vector<std::shared_ptr<KDAchievementData>>& achievements() const { return achievements_; }
  void setAchievements(std::vector<std::shared_ptr<KDAchievementData>> a) { achievements_ = std::move(a); }
  bool isOptedOut() const { return isOptedOut_; }
  // Stores the choice and tells the service (a reliable request through the
  // queue); its success reaches the facade's delegate as kudosDidUpdateUser.
  void setIsOptedOut(bool optedOut);
  void optOutDidSucceed();
  std::string description() const;
  uint32_t pointBalance() const { return pointBalance_; }
  void setPointBalance(uint32_t v) { pointBalance_ = v; }
  uint32_t unclaimedAchievementCount() const { return unclaimedAchievementCount_; }
  void setUnclaimedAchievementCount(uint32_t v) { unclaimedAchievementCount_ = v; }
  uint32_t unclaimedAchievementValue() const { return unclaimedAchievementValue_; }
  void setUnclaimedAchievementValue(uint32_t v) { unclaimedAchievementValue_ = v; }
  const platform::Dictionary& userInfo() const { return userInfo_; }
  // The player object's entry for the key.
  const platform::Value& valueForKey(std::string_view key) const { return userInfo_.get(key); }

 private:
  std::vector<std::shared_ptr<KDAchievementData>> achievements_;
  std::atomic<bool> isOptedOut_{false};
  uint32_t pointBalance_ = 0;
  uint32_t unclaimedAchievementValue_ = 0;
  uint32_t unclaimedAchievementCount_ = 0;
  platform::Dictionary userInfo_;
};
