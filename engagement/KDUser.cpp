/*
 * Fills achievement records from the player's achievement list and from forecast entries. It also
 * holds the player's opt-out choice, balances and raw player dictionary. Changing the opt-out
 * choice stores it at once, then sends a reliable request through the current session. Its success
 * posts kudosDidUpdateUser to the facade's delegate on the main run loop.
 */
#include "engagement/KDUser.h"

#include "engagement/KDRequestUtils.h"
#include "engagement/KDSession.h"
#include "engagement/Kudos.h"
#include "platform/foundation/strings.h"
#include "platform/runloop/run_loop.h"

namespace {

// Text of a string or number value (ids come either way).
std::string textOf(const platform::Value& v) {
  if (v.isString()) return v.string();
  if (v.isInteger()) return std::to_string(v.asInt());
  // Non-integer numbers keep six decimals: 7.5 gives "7.500000".
  if (v.isNumber()) return std::to_string(v.asDouble());
  return "";
}

}  // namespace

KDAchievementData::KDAchievementData(const platform::Dictionary& dict) {
  identifier_ = dict.get("id");
  name_ = dict.get("name").asString();
  timesEarned_ = dict.get("times_earned").asInt();
  const std::string state = dict.get("state").asString();
  if (state == "unclaimed") state_ = 1;
  else if (state == "claimed") state_ = 2;
}

void KDAchievementData::updateWithActivityData(const platform::Dictionary& entry) {
  const platform::Value& ad = entry.get("ad");
  message_ = ad["unlocked_message"].stringOr();
  achievementIconURL_ = ad["achievement_icon_url"].stringOr();
  mpointValue_ = ad["points"];
  // The id is replaced by the entry's achievement_id, and the claim and delivered URLs below are
  // built from it.
  identifier_ = entry.get("achievement_id");
  const std::string id = textOf(identifier_);
  // A missing URL leaves the earlier value. With next_ad_url "N" and id 42, the claim URL is
  // "N?achievement_id=42&achieved=1".
  if (auto next = entry.get("next_ad_url").stringOr()) claimURL_ = *next + "?achievement_id=" + id + "&achieved=1";
  if (auto delivered = entry.get("delivered_url").stringOr())
    deliveredURL_ = *delivered + "?ad[application_achievement_id]=" + id;
}

std::string KDAchievementData::description() const {
  // The count is an unsigned 32-bit field shown through %i.
  return platform::format("<KDAchievementData:name:%s,state:%i,timesEarned:%i>", name_.c_str(), static_cast<int>(state_),
                          static_cast<int>(static_cast<uint32_t>(timesEarned_)));
}

KDUser::KDUser(const platform::Dictionary& userInfo) : userInfo_(userInfo) {
  // Without an "opted_out" key, the player counts as opted in.
  if (const platform::Value* v = userInfo.find("opted_out")) isOptedOut_ = v->asBool();
}

// Starts a fresh shared_from_this state instead of copying the other's. The atomic opt-out flag is
// read with load, because atomics cannot be copied.
KDUser::KDUser(const KDUser& other)
    : std::enable_shared_from_this<KDUser>(),
      achievements_(other.achievements_),
      isOptedOut_(other.isOptedOut_.load()),
      pointBalance_(other.pointBalance_),
      unclaimedAchievementValue_(other.unclaimedAchievementValue_),
      unclaimedAchievementCount_(other.unclaimedAchievementCount_),
      userInfo_(other.userInfo_) {}

void KDUser::setIsOptedOut(bool optedOut) {
  isOptedOut_ = optedOut;
  // On an unsupported platform, only the local value changes.
  if (!Kudos::isSupportedPlatform()) return;
  KDApiCall call;
  call.url = KDSession::currentSession()->backend().url(KDEndpoint::OptOut);
  call.method = KDRequestUtils::requestMethods().at("opt_in_out");
  call.parameters = platform::Dictionary{{"member[opted_out]", optedOut ? "1" : "0"}};
  // Weak, so the pending request does not keep the user alive. If the user is gone, or was never
  // owned by a shared_ptr, success does nothing.
  std::weak_ptr<KDUser> weak = weak_from_this();
  call.success = [weak](GH_HTTPRequest&) {
    if (auto user = weak.lock()) user->optOutDidSucceed();
  };
  call.reliable = true;
  KDSession::currentSession()->sendUserRequest(std::move(call));
}

void KDUser::optOutDidSucceed() {
  // Told on the main thread, as every facade callback.
  auto self = weak_from_this().lock();
  // The posted task holds a strong reference, so the user outlives the delegate call. Without a
  // shared facade, nobody is told.
  platform::RunLoop::main().post([self] {
    Kudos* kudos = Kudos::sharedInstance();
    if (!kudos) return;
    if (KudosDelegate* d = kudos->delegate()) d->kudosDidUpdateUser(kudos, self.get());
  });
}

std::string KDUser::description() const {
  return platform::format("<KDPlayerData:isOptedOut:%i,pointBalance:%i,unclaimedAchievementCount:%i,"
                          "unclaimedAchievementValue:%i>",
                          isOptedOut_ ? 1 : 0, static_cast<int>(pointBalance_),
                          static_cast<int>(unclaimedAchievementCount_), static_cast<int>(unclaimedAchievementValue_));
}
