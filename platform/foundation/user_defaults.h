#pragma once
// User defaults: typed values persisted to
// <data dir>/Library/Preferences/<bundle identifier>.plist (XML), with a
// registered-defaults domain that is never written.

#include <mutex>
#include <optional>
#include <string>

#include "platform/foundation/value.h"

namespace platform {

class UserDefaults {
 public:
  // The process's defaults, opened on first use from the data folder and the main bundle's identifier.
  static UserDefaults& standard();
  // Drops the shared instance so the next standard() reopens the file (tests).
  static void resetStandard();

  explicit UserDefaults(std::string path);

  Value objectForKey(const std::string& key) const;  // null when absent
  void setObject(const std::string& key, Value v);   // null removes
  void removeObject(const std::string& key);

  long integerForKey(const std::string& key) const;
  double doubleForKey(const std::string& key) const;
  float floatForKey(const std::string& key) const;
  bool boolForKey(const std::string& key) const;
  std::optional<std::string> stringForKey(const std::string& key) const;
  void setInteger(const std::string& key, long v);
  void setDouble(const std::string& key, double v);
  void setFloat(const std::string& key, float v);
  void setBool(const std::string& key, bool v);
  void setString(const std::string& key, const std::string& v);

  void registerDefaults(const Dictionary& d);
  Dictionary dictionaryRepresentation() const;

  // Writes the file atomically when changed; returns false on failure.
  bool synchronize();
  const std::string& path() const { return path_; }

 private:
  mutable std::recursive_mutex mu_;
  std::string path_;
  Dictionary values_;
  Dictionary registered_;
  bool dirty_ = false;
};

}  // namespace platform
