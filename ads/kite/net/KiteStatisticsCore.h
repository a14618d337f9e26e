#pragma once
// A typed key-value store kept in the user defaults under "kite_stats_<id>",
// less the session-only names. Saved when the application enters the
// background or terminates, on synchronize, and when the store goes.

#include <string>

#include "platform/foundation/value.h"

class KiteStatisticsCore {
 public:
  explicit KiteStatisticsCore(std::string identifier);
  ~KiteStatisticsCore();
  KiteStatisticsCore(const KiteStatisticsCore&) = delete;
  KiteStatisticsCore& operator=(const KiteStatisticsCore&) = delete;

  const std::string& identifier() const { return identifier_; }
  std::string userDefaultsKey() const;

  void loadPersistentStatistics();
  void savePersistentStatistics();
  void synchronize() { savePersistentStatistics(); }

  // Each stores the value only when it is of its kind.
  void setStringForKey(const platform::Value& value, const std::string& key);
  void setNumberForKey(const platform::Value& value, const std::string& key);
  void setDateForKey(const platform::Value& value, const std::string& key);
  void setArrayForKey(const platform::Value& value, const std::string& key);
  void setDictionaryForKey(const platform::Value& value, const std::string& key);

  // The stored value, whatever its kind (null when absent).
  const platform::Value& stringForKey(const std::string& key) const { return statistics_.get(key); }
  const platform::Value& numberForKey(const std::string& key) const { return statistics_.get(key); }
  const platform::Value& dateForKey(const std::string& key) const { return statistics_.get(key); }
  const platform::Value& arrayForKey(const std::string& key) const { return statistics_.get(key); }
  const platform::Value& dictionaryForKey(const std::string& key) const { return statistics_.get(key); }
  bool contains(const std::string& key) const { return statistics_.contains(key); }

  // The stored number plus `addend` (a missing entry counts 0), stored and returned.
  int addValueNumberForKey(int addend, const std::string& key);
  // Appends to the array under `key` (made when missing); nothing for a null
  // value or when the entry is not an array.
  void appendValueArrayForKey(const platform::Value& value, const std::string& key);

  void removeObjectForKey(const std::string& key) { statistics_.remove(key); }
  void removeAllObjects() { statistics_.clear(); }

  const platform::Dictionary& entries() const { return statistics_; }

 private:
  void setObjectForKeyMatchingClass(const platform::Value& value, const std::string& key, platform::Value::Type type);

  std::string identifier_;
  platform::Dictionary statistics_;
};
