/*
 * Holds the player, the forecast and the achievement ready to show under one recursive mutex, so
 * decrementLocked and updateActivities can call setAvailableAchievement and
 * achievementWithIdentifier while already holding it. Each player change builds a new KDUser, kept
 * as sessionUser_ and handed to the main thread through published_, which user() reads under its
 * own mutex. updateActivities merges forecast entries keyed by event name or ad type and updates
 * matching achievements on copies. It then picks the first entry at distance 0, or else replays
 * actions counted before the first forecast, and preloads the pages. logAction counts an action
 * and sends it as a reliable POST, or stores it, or holds it for sendHeldActions.
 */
#include "engagement/KDActivityDataManager.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <set>
#include <unordered_map>

#include "engagement/KDSession.h"
#include "engagement/KDURLUtils.h"
#include "engagement/Kudos.h"
#include "engagement/engagement_limits.h"
#include "http/GH_HTTPRequest.h"
#include "platform/foundation/log.h"
#include "platform/runloop/run_loop.h"

namespace {

// One text for identifiers that compare equal (numbers by value, as values
// compare); nothing for kinds no identifier takes.
std::optional<std::string> identifierKey(const platform::Value& v) {
  // The prefix keeps kinds apart: the string "5" gives "s5" and the number 5 gives "i5".
  switch (v.type()) {
    case platform::Value::Type::Null:
      return std::string("z");
    case platform::Value::Type::String:
      return "s" + v.string();
    case platform::Value::Type::Bool:
    case platform::Value::Type::Integer:
      // Above INT64_MAX an unsigned value would not fit asInt, so it keeps its own unsigned text.
      if (v.isUnsigned() && v.asUInt() > static_cast<uint64_t>(INT64_MAX)) return "u" + std::to_string(v.asUInt());
      return "i" + std::to_string(v.asInt());
    case platform::Value::Type::Real: {
      const double d = v.asDouble();
      // NaN equals nothing, not even itself, so it gets no key and matches no achievement.
      if (std::isnan(d)) return std::nullopt;
      // A whole real under the int64 limit shares the integer text, so 5.0 and 5 both give "i5".
      if (d == std::trunc(d) && std::fabs(d) < 9.2e18) return "i" + std::to_string(static_cast<int64_t>(d));
      char text[40];
      // Seventeen significant digits give each other double its own text, for example 2.5 gives
      // "r2.5".
      std::snprintf(text, sizeof text, "r%.17g", d);
      return std::string(text);
    }
    default:
      return std::nullopt;
  }
}

// The first `bound` items of `list`, logging once when there were more.
size_t boundedCount(const platform::Array& list, size_t bound, const char* what) {
  // For example, a bound of 100 and a list of 150 logs once and returns 100.
  if (list.size() <= bound) return list.size();
  platform::logDiag("kudos", "%s: %zu in one reply, only the first %zu are read", what, list.size(), bound);
  return bound;
}

}  // namespace

KDActivityDataManager::KDActivityDataManager(KDSessionBackend& backend, std::function<bool()> usesCustomAchievementApi)
    : backend_(backend), usesCustomAchievementApi_(std::move(usesCustomAchievementApi)) {}

void KDActivityDataManager::updatePlayerData(const platform::Dictionary& player) {
  {
    std::lock_guard<std::recursive_mutex> lock(mu_);
    // A new object each time: the main thread may be reading the last one.
    auto next = sessionUser_ ? std::make_shared<KDUser>(*sessionUser_) : std::make_shared<KDUser>(player);
    // The achievement list is replaced only when the reply carries an array, and elements that are
    // not dictionaries are skipped.
    if (const platform::Value* list = player.find("achievements"); list && list->isArray()) {
      std::vector<std::shared_ptr<KDAchievementData>> achievements;
      const size_t count = boundedCount(list->array(), engagement::limits::kMaxAchievements, "achievements");
      for (size_t i = 0; i < count; ++i)
        if (const platform::Value& a = list->array()[i]; a.isDictionary())
          achievements.push_back(std::make_shared<KDAchievementData>(a.dictionary()));
      next->setAchievements(std::move(achievements));
    }
    // The counts are cut to 32 bits.
    if (const platform::Value* v = player.find("point_balance")) next->setPointBalance(uint32_t(v->asUInt()));
    if (const platform::Value* v = player.find("unclaimed_achievement_count"))
      next->setUnclaimedAchievementCount(uint32_t(v->asUInt()));
    if (const platform::Value* v = player.find("unclaimed_achievement_value"))
      next->setUnclaimedAchievementValue(uint32_t(v->asUInt()));
    // Published under mu_, so sessionUser_ and the hand-offs keep the order of the updates.
    publishUser(std::move(next));
  }
  // Logged after the lock is released.
  kudosLog("Player data updated");
}

void KDActivityDataManager::updateActivities(const platform::Value& activities, bool replace) {
  if (!activities.isArray()) return;
  std::unique_lock<std::recursive_mutex> lock(mu_);
  // The first reply creates the forecast, which also ends the pending counting in logAction.
  if (!activityDict_) activityDict_.emplace();
  if (replace) {
    kudosLogDetail("Removing all objects from the forecast.");
    // Without replace, entries with the same key are overwritten and the rest are kept.
    activityDict_->clear();
  }
  std::optional<platform::Dictionary> available;
  // Achievements are changed on copies, in one copy of the list handed over
  // in a new user when done; each is found through an index by identifier
  // (the first of equal identifiers, as a search from the front finds).
  std::vector<std::shared_ptr<KDAchievementData>> achievements;
  std::unordered_map<std::string, size_t> byIdentifier;
  if (sessionUser_) {
    achievements = sessionUser_->achievements();
    for (size_t i = 0; i < achievements.size(); ++i)
      if (auto k = identifierKey(achievements[i]->identifier())) byIdentifier.emplace(std::move(*k), i);
  }
  bool changed = false;
  const platform::Array& list = activities.array();
  const size_t taken = boundedCount(list, engagement::limits::kMaxForecastEntries, "forecast entries");
  for (size_t i = 0; i < taken; ++i) {
    const platform::Value& element = list[i];
    if (!element.isDictionary()) continue;
    const platform::Dictionary& entry = element.dictionary();
    std::string key;
    if (const platform::Value* name = entry.find("event_name")) {
      key = name->asString();
      // Identifiers are matched by key, so an entry whose achievement_id is 7.0 finds the
      // achievement with identifier 7.
      const auto id = identifierKey(entry.get("achievement_id"));
      if (auto found = id ? byIdentifier.find(*id) : byIdentifier.end(); found != byIdentifier.end()) {
        auto& a = achievements[found->second];
        // The achievement is copied before it is changed, so objects in the published user never
        // change under their readers.
        a = std::make_shared<KDAchievementData>(*a);
        a->updateWithActivityData(entry);
        changed = true;
      }
    } else {
      // Entries without an event name are keyed by their ad type.
      key = entry.get("ad_type").asString();
    }
    activityDict_->set(key, entry);
    if (!available) {
      const platform::Value* distance = entry.find("distance");
      // Only the first entry at distance 0 in this reply becomes available.
      if (distance && distance->isNumber() && distance->asInt() == 0) available = entry;
    }
  }
  if (changed) {
    // sessionUser_ is set here, since changed is true only after a match in the index built from
    // it.
    auto next = std::make_shared<KDUser>(*sessionUser_);
    next->setAchievements(std::move(achievements));
    publishUser(std::move(next));
  }
  if (available) {
    // Stays in the forecast: only counting down to 0 takes an entry out.
    setAvailableAchievement(std::move(available));
  } else if (pendingActions_) {
    // Replays the counts kept before the first forecast. With {"jump": 3} pending and jump at
    // distance 2, the second decrement makes it available and the rest of that count is skipped,
    // while other names are still replayed.
    for (const auto& [name, count] : *pendingActions_) {
      for (int64_t i = 0; i < count.asInt(); ++i) {
        decrementLocked(name);
        if (availableAchievement_) break;
      }
    }
  }
  // Pending counts are dropped after this, whether replayed or not.
  pendingActions_.reset();
  // mu_ is recursive, so the preload can take it again.
  fetchActivitiesContent();
  lock.unlock();
  kudosLogDetail("activities after update");
}

void KDActivityDataManager::udpateSessionData(const platform::Dictionary& data) {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  // Keys already present are overwritten and the others are kept.
  for (const auto& [k, v] : data) sessionData_.set(k, v);
}

bool KDActivityDataManager::logAction(const std::string& name, bool storeOnly) {
  bool counted;
  {
    std::lock_guard<std::recursive_mutex> lock(mu_);
    if (!activityDict_) {
      // Before any forecast, actions are only counted: two "jump" reports give {"jump": 2},
      // replayed later by updateActivities.
      if (!pendingActions_) pendingActions_.emplace();
      pendingActions_->set(name, pendingActions_->get(name).asInt() + 1);
      counted = true;
    } else {
      // True only when the forecast has a dictionary entry for the name.
      counted = decrementLocked(name).has_value();
    }
  }
  // Sent after the lock is released.
  makeActionLogRequestWithAction(name, storeOnly);
  return counted;
}

void KDActivityDataManager::makeActionLogRequestWithAction(const std::string& name, bool storeOnly) {
  KDApiCall call;
  call.url = backend_.url(KDEndpoint::SendEvent);
  call.method = "POST";
  call.parameters = platform::Dictionary{{"event", name}};
  call.callbackData = platform::Dictionary{{"_event", name}, {"_smRequestType", "Log Action " + name}};
  // The event name is read back from the request's form body, so the callback captures nothing.
  call.success = [](GH_HTTPRequest& r) {
    kudosLogDetail("event sent successfully");
    if (auto* cd = Kudos::classDelegate()) {
      const platform::Data body = r.postBody().value_or(platform::Data{});
      const platform::Dictionary form = KDURLUtils::parseQueryString(std::string(body.begin(), body.end()));
      cd->sessionEventDidComplete(form.get("event").asString());
    }
  };
  call.failure = [](GH_HTTPRequest& r) {
    auto error = r.error();
    kudosLogDetail("Error sending event: " + (error ? std::to_string(error->code) : std::string("(null)")));
  };
  call.reliable = true;
  if (storeOnly) {
    // A call that no store accepts is held for sendHeldActions.
    if (!backend_.storeRequest(call)) {
      std::lock_guard<std::recursive_mutex> lock(mu_);
      held_.push_back(std::move(call));
    }
  } else {
    backend_.sendRequest(std::move(call));
  }
}

void KDActivityDataManager::sendHeldActions() {
  std::vector<KDApiCall> held;
  {
    std::lock_guard<std::recursive_mutex> lock(mu_);
    // Swapped out under the lock and sent after, so actions held in the meantime wait for the next
    // call.
    held.swap(held_);
  }
  for (auto& call : held) backend_.sendRequest(std::move(call));
}

std::optional<platform::Dictionary> KDActivityDataManager::decrementDistanceForActivityWithName(
    const std::optional<std::string>& name) {
  if (!name) return std::nullopt;
  std::lock_guard<std::recursive_mutex> lock(mu_);
  return decrementLocked(*name);
}

std::optional<platform::Dictionary> KDActivityDataManager::decrementLocked(const std::string& name) {
  if (!activityDict_) return std::nullopt;
  platform::Value* entry = activityDict_->find(name);
  if (!entry || !entry->isDictionary()) return std::nullopt;
  platform::Dictionary& dict = entry->mutableDictionary();
  // Only a numeric distance of 1 or more counts down; at 0, below 0 or without a distance the
  // entry is left as it is and still returned.
  if (const platform::Value* distance = dict.find("distance"); distance && distance->isNumber()) {
    const int64_t d = distance->asInt();
    if (d >= 1) {
      dict.set("distance", d - 1);
      // On reaching 0 the entry is copied before removal, since `dict` refers into the forecast.
      // The copy becomes the available achievement and is returned with distance 0.
      if (d == 1) {
        platform::Dictionary done = dict;
        activityDict_->remove(name);
        setAvailableAchievement(done);
        return done;
      }
    }
  }
  return dict;
}

std::optional<platform::Dictionary> KDActivityDataManager::availableActivityWithName(
    const std::optional<std::string>& name) const {
  if (!name) return std::nullopt;
  std::lock_guard<std::recursive_mutex> lock(mu_);
  if (!activityDict_) return std::nullopt;
  for (const auto& [key, value] : *activityDict_) {
    if (!value.isDictionary()) continue;
    const platform::Dictionary& entry = value.dictionary();
    const platform::Value* own = entry.find("event_name");
    if (!own) own = entry.find("ad_type");
    // Matches by event name, or by ad type when the entry has none, and only entries with no
    // distance field at all.
    if (own && own->isString() && own->string() == *name && !entry.contains("distance")) return entry;
  }
  return std::nullopt;
}

std::optional<platform::Dictionary> KDActivityDataManager::dequeueAvailableAchievementActivity() {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  // Taken and cleared, so each available achievement is handed out once.
  auto entry = std::move(availableAchievement_);
  availableAchievement_.reset();
  return entry;
}

void KDActivityDataManager::setAvailableAchievement(std::optional<platform::Dictionary> entry) {
  std::shared_ptr<KDAchievementData> achievement;
  KDActivityDataManagerDelegate* d;
  {
    std::lock_guard<std::recursive_mutex> lock(mu_);
    // An empty entry also clears the stored one, without calling the delegate.
    availableAchievement_ = entry;
    d = delegate_;
    if (!entry || !d) return;
    // May be null when no achievement of the session player has the entry's achievement_id.
    achievement = achievementWithIdentifier(entry->get("achievement_id"));
  }
  // Called after this function's own lock guard is released.
  d->activityDataManagerAchievementDidBecomeAvailable(this, std::move(achievement));
}

bool KDActivityDataManager::isAvailableAchievement() const {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  return availableAchievement_.has_value();
}

std::shared_ptr<KDAchievementData> KDActivityDataManager::achievementWithIdentifier(
    const platform::Value& identifier) const {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  if (!sessionUser_) return nullptr;
  for (const auto& a : sessionUser_->achievements())
    if (a->identifier() == identifier) return a;
  return nullptr;
}

void KDActivityDataManager::fetchActivitiesContent() {
  std::vector<std::string> urls;
  {
    std::lock_guard<std::recursive_mutex> lock(mu_);
    // Preloading stays off until setDisableViewContentPreload(false) is called.
    if (disableViewContentPreload_ || !activityDict_) return;
    if (usesCustomAchievementApi_ && usesCustomAchievementApi_()) return;
    std::set<std::string> requested;
    for (const auto& [key, value] : *activityDict_) {
      auto url = value["preload_url"].stringOr();
      // Each distinct non-empty URL is requested once.
      if (!url || url->empty() || !requested.insert(*url).second) continue;
      // At most kMaxPreloadPages requests are made per forecast.
      if (urls.size() == engagement::limits::kMaxPreloadPages) {
        platform::logDiag("kudos", "more than %zu pages to preload in one forecast: the rest are fetched when shown",
                          engagement::limits::kMaxPreloadPages);
        break;
      }
      urls.push_back(*url);
    }
  }
  // Started after the lock is released.
  for (const std::string& url : urls) makeActivityContentRequestWithURL(url);
}

void KDActivityDataManager::makeActivityContentRequestWithURL(const std::string& url) {
  // The request gets no delegate from this call, so nothing here handles its response.
  if (auto request = backend_.cachedRequestWithURL(url)) request->startAsynchronous();
}

std::shared_ptr<KDUser> KDActivityDataManager::user() const {
  // Reads under the hand-off mutex, not mu_, so the main thread does not wait on the session's
  // lock.
  std::lock_guard<std::mutex> lock(published_->mu);
  return published_->user;
}

void KDActivityDataManager::publishUser(std::shared_ptr<KDUser> next) {
  sessionUser_ = next;
  // The task holds published_ by shared pointer, so it stays valid when posted and run later.
  auto hand = [published = published_, next] {
    std::lock_guard<std::mutex> lock(published->mu);
    published->user = next;
  };
  // On the main thread the hand-off happens at once; otherwise it is posted there.
  if (platform::RunLoop::isMainThread()) hand();
  else platform::RunLoop::main().post(std::move(hand));
}

platform::Dictionary KDActivityDataManager::sessionData() const {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  return sessionData_;
}

std::optional<platform::Dictionary> KDActivityDataManager::activityDict() const {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  return activityDict_;
}

std::optional<platform::Dictionary> KDActivityDataManager::availableAchievement() const {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  return availableAchievement_;
}

std::optional<platform::Dictionary> KDActivityDataManager::pendingActions() const {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  return pendingActions_;
}

bool KDActivityDataManager::disableViewContentPreload() const {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  return disableViewContentPreload_;
}

void KDActivityDataManager::setDisableViewContentPreload(bool v) {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  disableViewContentPreload_ = v;
}

KDActivityDataManagerDelegate* KDActivityDataManager::delegate() const {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  return delegate_;
}

void KDActivityDataManager::setDelegate(KDActivityDataManagerDelegate* d) {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  delegate_ = d;
}
