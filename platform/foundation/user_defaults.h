#pragma once
// User defaults: typed values persisted to
// <data dir>/Library/Preferences/<bundle identifier>.plist (XML), with a
// registered-defaults domain that is never written. Thread-safe.

#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/foundation/value.h"

namespace platform {

class UserDefaults {
 public:
  // The process's defaults, opened on first use from the data folder and the main bundle's identifier;
  // synchronized when the application enters the background or terminates.
  static UserDefaults& shared();
  // Drops the shared instance so the next shared() reopens the file (tests).
  // Unsaved changes are synchronized first; references to the old instance stay valid.
  static void resetShared();

  // Reads the file; a missing file is an empty store. A malformed one, or one
  // larger than `maxFileBytes`, is moved aside to "<file>.corrupt-<n>" (never
  // overwritten) with a message, and the store starts empty.
  explicit UserDefaults(std::string path, size_t maxFileBytes = kMaxFileBytes);
  static constexpr size_t kMaxFileBytes = 16u << 20;
  ~UserDefaults();  // synchronizes unsaved changes and waits until they are written
  UserDefaults(const UserDefaults&) = delete;
  UserDefaults& operator=(const UserDefaults&) = delete;

  Value objectForKey(const std::string& key) const;  // null when absent
  // null removes; a value with no property-list form (a null inside an array,
  // text XML cannot carry) is refused with a diagnostic.
  void setObject(const std::string& key, Value v);
  void removeObject(const std::string& key);

  // Numbers convert; strings are read as numbers/flags ("12", "YES", "true") like the platform does.
  long integerForKey(const std::string& key) const;
  double doubleForKey(const std::string& key) const;
  float floatForKey(const std::string& key) const;
  bool boolForKey(const std::string& key) const;
  // Strings as they are, numbers as their text, nullopt otherwise.
  std::optional<std::string> stringForKey(const std::string& key) const;
  std::optional<Array> arrayForKey(const std::string& key) const;
  std::optional<Dictionary> dictionaryForKey(const std::string& key) const;
  std::optional<Data> dataForKey(const std::string& key) const;
  void setInteger(const std::string& key, long v);
  void setDouble(const std::string& key, double v);
  void setFloat(const std::string& key, float v);
  void setBool(const std::string& key, bool v);
  void setString(const std::string& key, const std::string& v);

  // Fallbacks for keys that have no stored value; kept in memory only.
  void registerDefaults(const Dictionary& d);
  // Stored values over registered ones.
  Dictionary dictionaryRepresentation() const;

  // When changed, hands the file to the process's writer thread (written
  // atomically, in order; see files::writeAtomicallyLater), so the caller never
  // waits on the disk. False when the store cannot be saved, or when the last
  // write failed: the changes stay pending and go with the next synchronize.
  bool synchronize();
  // Waits until what synchronize handed over is on disk.
  void waitUntilWritten() const;
  const std::string& path() const { return path_; }

 private:
  Value lookup(const std::string& key) const;
  mutable std::mutex mu_;
  std::mutex writeOrder_;
  std::string path_;
  Dictionary values_;
  Dictionary registered_;
  bool dirty_ = false;
  bool lastWriteFailed_ = false;
  unsigned long changes_ = 0;  // counts changes, so a failed write knows whether newer ones followed
  bool unreadable_ = false;  // a file we could neither read nor move aside: never overwrite it
};

}  // namespace platform
