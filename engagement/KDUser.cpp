#include "engagement/KDUser.h"

namespace {

// Text of a string or number value (ids come either way).
std::string textOf(const platform::Value& v) {
  if (v.isString()) return v.string();
  if (v.isInteger()) return std::to_string(v.asInt());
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
  identifier_ = entry.get("achievement_id");
  const std::string id = textOf(identifier_);
  if (auto next = entry.get("next_ad_url").stringOr()) claimURL_ = *next + "?achievement_id=" + id + "&achieved=1";
  if (auto delivered = entry.get("delivered_url").stringOr())
    deliveredURL_ = *delivered + "?ad[application_achievement_id]=" + id;
}

KDUser::KDUser(const platform::Dictionary& userInfo) : userInfo_(userInfo) {
  if (const platform::Value* v = userInfo.find("opted_out")) isOptedOut_ = v->asBool();
}
