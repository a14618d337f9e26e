/*
 * Keeps one shared timing per category in an ordered map. The map is loaded at construction from
 * the defaults entry "kite_timing_" plus the identifier, and saved through the persistence hooks,
 * on synchronize and in the destructor. Each saved entry is a timing's dictionary form keyed by
 * category. Loading rebuilds entries through KiteTiming and adds them, replacing any in-memory
 * timing of the same category. Session-only categories are skipped in both directions.
 */
#include "ads/kite/net/KiteTimingManager.h"

#include "ads/kite/core/kite_persistence.h"
#include "platform/foundation/user_defaults.h"

KiteTimingManager::KiteTimingManager(std::string identifier) : identifier_(std::move(identifier)) {
  loadPersistentTimings();
  kite::saveOnBackgroundAndExit(this, [this] { savePersistentTimings(); });
}

KiteTimingManager::~KiteTimingManager() {
  // Unregister before the final save, so the callback capturing this is not left behind.
  kite::stopSavingOnExit(this);
  savePersistentTimings();
}

std::string KiteTimingManager::userDefaultsKey() const { return "kite_timing_" + identifier_; }

void KiteTimingManager::loadPersistentTimings() {
  const auto stored = platform::UserDefaults::shared().dictionaryForKey(userDefaultsKey());
  // With nothing stored, the timings in memory are kept as they are.
  if (!stored) return;
  for (const auto& [category, rep] : *stored) {
    if (kite::isSessionTimingName(category)) {
      // A stored session category also erases any in-memory timing of that name.
      timings_.erase(category);
      continue;
    }
    if (!rep.isDictionary()) continue;
    auto timing = KiteTiming::initWithDictionaryRepresentation(rep.dictionary());
    // The rebuilt timing is checked by its own category, since the stored "category" may differ
    // from the key it was saved under; it is filed under its own category.
    if (timing && !kite::isSessionTimingName(timing->category())) addTiming(std::move(timing));
  }
}

void KiteTimingManager::savePersistentTimings() {
  platform::Dictionary saved;
  for (const auto& [category, timing] : timings_)
    if (!kite::isSessionTimingName(category)) saved.set(category, platform::Value(timing->dictionaryRepresentation()));
  auto& defaults = platform::UserDefaults::shared();
  defaults.setObject(userDefaultsKey(), platform::Value(std::move(saved)));
  defaults.synchronize();
}

void KiteTimingManager::addTiming(std::shared_ptr<KiteTiming> timing) {
  if (!timing) return;
  // Copied before the move, since timing is empty afterwards.
  const std::string category = timing->category();
  timings_[category] = std::move(timing);
}

std::shared_ptr<KiteTiming> KiteTimingManager::addTimingWithCategory(const std::string& category) {
  std::shared_ptr<KiteTiming> timing = KiteTiming::initWithCategory(category);
  // Replaces any timing of this category; callers holding the old one keep it alive, but it is no
  // longer saved.
  addTiming(timing);
  return timing;
}

std::shared_ptr<KiteTiming> KiteTimingManager::timingForCategory(const std::string& category) const {
  auto it = timings_.find(category);
  return it == timings_.end() ? nullptr : it->second;
}

void KiteTimingManager::removeTiming(const std::shared_ptr<KiteTiming>& timing) {
  // Removes whatever timing is filed under this category, even if it is a different object from
  // the one passed.
  if (timing) removeTimingForCategory(timing->category());
}

void KiteTimingManager::removeTimingForCategory(const std::string& category) { timings_.erase(category); }

void KiteTimingManager::removeTimingsForCategories(const std::vector<std::string>& categories) {
  for (const auto& c : categories) timings_.erase(c);
}

void KiteTimingManager::removeAllTimings() { timings_.clear(); }

std::vector<std::shared_ptr<KiteTiming>> KiteTimingManager::timings() const {
  std::vector<std::shared_ptr<KiteTiming>> list;
  // Map order: the timings come sorted by category.
  for (const auto& [c, t] : timings_) list.push_back(t);
  return list;
}

std::vector<std::string> KiteTimingManager::categories() const {
  std::vector<std::string> list;
  for (const auto& [c, t] : timings_) list.push_back(c);
  return list;
}
