/*
 * Loads the entries saved under "kite_stats_" plus the identifier when built, drops session-only
 * names, and registers a save callback with kite persistence. The destructor unregisters it, then
 * saves once more. The typed setters all go through setObjectForKeyMatchingClass, which writes
 * only when the value's kind matches. Each save writes every non-session entry as one dictionary
 * and synchronizes the defaults.
 */
#include "ads/kite/net/KiteStatisticsCore.h"

#include "ads/kite/core/kite_persistence.h"
#include "platform/foundation/user_defaults.h"

KiteStatisticsCore::KiteStatisticsCore(std::string identifier) : identifier_(std::move(identifier)) {
  loadPersistentStatistics();
  kite::saveOnBackgroundAndExit(this, [this] { savePersistentStatistics(); });
}

KiteStatisticsCore::~KiteStatisticsCore() {
  // Unregister first, so the callback, which captures this, is not left pointing at a destroyed
  // store.
  kite::stopSavingOnExit(this);
  savePersistentStatistics();
}

std::string KiteStatisticsCore::userDefaultsKey() const { return "kite_stats_" + identifier_; }

void KiteStatisticsCore::loadPersistentStatistics() {
  // Stored entries are merged over what is already in memory, so keys absent from the defaults
  // survive a repeated load.
  if (auto stored = platform::UserDefaults::shared().dictionaryForKey(userDefaultsKey()))
    for (const auto& [key, value] : *stored) statistics_.set(key, value);
  // The purge runs after the merge, so session entries already in memory are removed too, not only
  // the loaded ones.
  for (const auto& key : statistics_.keys())
    if (kite::isSessionStatsName(key)) statistics_.remove(key);
}

void KiteStatisticsCore::savePersistentStatistics() {
  platform::Dictionary saved;
  for (const auto& [key, value] : statistics_)
    if (!kite::isSessionStatsName(key)) saved.set(key, value);
  auto& defaults = platform::UserDefaults::shared();
  defaults.setObject(userDefaultsKey(), platform::Value(std::move(saved)));
  defaults.synchronize();
}

void KiteStatisticsCore::setObjectForKeyMatchingClass(const platform::Value& value, const std::string& key,
                                                      platform::Value::Type type) {
  // For Integer any number passes, so 2.5 is kept by setNumberForKey; every other kind must match
  // exactly.
  const bool matches = type == platform::Value::Type::Integer ? value.isNumber() : value.type() == type;
  if (matches) statistics_.set(key, value);
}

void KiteStatisticsCore::setStringForKey(const platform::Value& value, const std::string& key) {
  setObjectForKeyMatchingClass(value, key, platform::Value::Type::String);
}
void KiteStatisticsCore::setNumberForKey(const platform::Value& value, const std::string& key) {
  setObjectForKeyMatchingClass(value, key, platform::Value::Type::Integer);
}
void KiteStatisticsCore::setDateForKey(const platform::Value& value, const std::string& key) {
  setObjectForKeyMatchingClass(value, key, platform::Value::Type::Date);
}
void KiteStatisticsCore::setArrayForKey(const platform::Value& value, const std::string& key) {
  setObjectForKeyMatchingClass(value, key, platform::Value::Type::Array);
}
void KiteStatisticsCore::setDictionaryForKey(const platform::Value& value, const std::string& key) {
  setObjectForKeyMatchingClass(value, key, platform::Value::Type::Dictionary);
}

int KiteStatisticsCore::addValueNumberForKey(int addend, const std::string& key) {
  const platform::Value& stored = statistics_.get(key);
  // A missing or non-number entry counts 0: a stored string plus 3 becomes the number 3, replacing
  // the string.
  const int sum = static_cast<int>((stored.isNumber() ? stored.asInt() : 0) + addend);
  statistics_.set(key, platform::Value(sum));
  return sum;
}

void KiteStatisticsCore::appendValueArrayForKey(const platform::Value& value, const std::string& key) {
  if (value.isNull()) return;
  const platform::Value& stored = statistics_.get(key);
  // An existing entry that is not an array is left as it is, and the value is dropped.
  if (!statistics_.contains(key)) {
    statistics_.set(key, platform::Value(platform::Array{value}));
  } else if (stored.isArray()) {
    // Copied, grown by one, and stored back in place of the old array.
    platform::Array grown = stored.array();
    grown.push_back(value);
    statistics_.set(key, platform::Value(std::move(grown)));
  }
}
