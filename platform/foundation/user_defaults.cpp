/*
 * Keeps stored values and registered fallbacks in two dictionaries guarded by mu_, and saves the
 * stored ones as a property list through the process's file writer. Reads look in the stored
 * values first, then the registered ones, and typed getters convert numbers and strings. Each
 * setter first checks that its value can be written as a property list, then marks the store dirty
 * and counts the change. synchronize takes writeOrder_ and then mu_ to serialize, queues the text,
 * and the writer's callback later takes mu_ to record the outcome. The shared instance is made
 * lazily under a process-wide mutex and saved on background and terminate notifications.
 */
#include "platform/foundation/user_defaults.h"

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <vector>

#include "platform/files/files.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/instances.h"
#include "platform/foundation/log.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/property_list.h"
#include "platform/foundation/strings.h"

namespace platform {

namespace fs = std::filesystem;

namespace {

// Guards the shared slot and the retired list; function-local statics exist from first use,
// whatever the static initialization order.
std::mutex& sharedMutex() {
  static std::mutex m;
  return m;
}
std::unique_ptr<UserDefaults>& sharedSlot() {
  static std::unique_ptr<UserDefaults> p;
  return p;
}
// Instances dropped by resetShared(): kept so references held elsewhere stay valid.
std::vector<std::unique_ptr<UserDefaults>>& retired() {
  static std::vector<std::unique_ptr<UserDefaults>> v;
  return v;
}

// The leading number of a string, as the platform's string-to-number reads do ("12abc" is 12).
double leadingNumber(std::string_view s) {
  s = trimBlanks(s);
  // strtod needs a nul-terminated string, which a string_view need not be. "12abc" gives 12, and
  // "abc" gives 0 because nothing converts.
  std::string str(s);
  return std::strtod(str.c_str(), nullptr);  // strtod: the C locale is never changed by this program
}

// Unsigned is tested before integer, so large unsigned values print without a sign. Doubles print
// in their shortest round-trip form, so 0.1 becomes "0.1".
std::string numberText(const Value& v) {
  if (v.isBool()) return v.asBool() ? "1" : "0";
  if (v.isUnsigned()) return std::to_string(v.asUInt());
  if (v.isInteger()) return std::to_string(v.asInt());
  char buf[64];
  auto [p, ec] = std::to_chars(buf, buf + sizeof buf, v.asDouble());
  return ec == std::errc() ? std::string(buf, p) : "0";
}

}  // namespace

UserDefaults& UserDefaults::shared() {
  std::lock_guard<std::mutex> lock(sharedMutex());
  auto& slot = sharedSlot();
  if (!slot) {
    fs::path p = files::libraryDir() / "Preferences" / (Bundle::main().bundleIdentifier() + ".plist");
    slot = std::make_unique<UserDefaults>(p.string());
    // Like the platform, save when the application leaves the foreground or ends.
    UserDefaults* d = slot.get();
    // The store's pointer is also the observer's owner token, which lets resetShared remove both
    // observers by that pointer.
    auto save = [d](const Notification&) { d->synchronize(); };
    auto& center = NotificationCenter::defaultCenter();
    center.addObserver(kApplicationDidEnterBackgroundNotification, nullptr, save, d);
    center.addObserver(kApplicationWillTerminateNotification, nullptr, save, d);
  }
  return *slot;
}

void UserDefaults::resetShared() {
  std::lock_guard<std::mutex> lock(sharedMutex());
  auto& slot = sharedSlot();
  if (slot) {
    // Observers go before the instance is retired, so a later notification cannot save a store
    // that is no longer shared.
    NotificationCenter::defaultCenter().removeObserver(static_cast<const void*>(slot.get()));
    slot->synchronize();
    // Retired instances are never destroyed, which keeps references handed out by earlier shared()
    // calls valid.
    retired().push_back(std::move(slot));
  }
}

namespace {
// Runs at static initialization. The bool exists only so the registration call happens.
[[maybe_unused]] const bool kSharedResets = registerInstanceReset([] { UserDefaults::resetShared(); });
}  // namespace

UserDefaults::UserDefaults(std::string path, size_t maxFileBytes) : path_(std::move(path)) {
  // What another store of this file handed to the writer is read back, not the copy before it.
  files::waitForWrites(path_);
  std::error_code ec;
  // An error from exists also yields false, so the store then starts empty just as it does for a
  // missing file.
  if (!fs::exists(path_, ec)) return;
  std::string err;
  files::ReadFailure why = files::ReadFailure::None;
  auto text = files::readText(path_, maxFileBytes, &why);
  std::optional<Value> v;
  if (text) {
    v = plist::read(*text, &err);
    // A well-formed property list whose top level is, for example, an array still counts as
    // damaged.
    if (v && !v->isDictionary()) err = "the top level is not a dictionary";
  } else if (why == files::ReadFailure::TooLarge) {
    // Not read at all: a huge file would hold the launch up and fill memory.
    err = "too large: more than " + std::to_string(maxFileBytes) + " bytes";
  } else {
    err = "unreadable";
  }
  if (v && v->isDictionary()) {
    values_ = v->dictionary();
    return;
  }
  // Keep the bad file for inspection rather than overwrite it on the next save.
  for (int n = 1; n < 10000; ++n) {
    std::string aside = path_ + ".corrupt-" + std::to_string(n);
    if (fs::exists(aside, ec)) continue;
    if (files::move(path_, aside)) {
      logDiag("defaults", "%s is damaged (%s); moved it to %s and started empty", path_.c_str(), err.c_str(),
              aside.c_str());
      return;
    }
    break;
  }
  // From here on, synchronize refuses to save for the life of this instance.
  unreadable_ = true;
  logDiag("defaults", "%s is damaged (%s) and could not be moved aside; it will not be overwritten", path_.c_str(),
          err.c_str());
}

UserDefaults::~UserDefaults() {
  synchronize();
  // The writer reports back to this store.
  waitUntilWritten();
}

void UserDefaults::waitUntilWritten() const { files::waitForWrites(path_); }

// The caller holds mu_. A key that is in neither dictionary yields the null value.
Value UserDefaults::lookup(const std::string& key) const {
  if (const Value* v = values_.find(key)) return *v;
  return registered_.get(key);
}

Value UserDefaults::objectForKey(const std::string& key) const {
  std::lock_guard<std::mutex> lock(mu_);
  return lookup(key);
}

void UserDefaults::setObject(const std::string& key, Value v) {
  if (v.isNull()) return removeObject(key);
  std::string err;
  // The check runs before mu_ is taken, so a value that cannot be written never touches the store.
  if (!plist::write(Dictionary{{key, v}}, &err)) {
    logDiag("defaults", "refusing to store \"%s\": %s", key.c_str(), err.c_str());
    return;
  }
  std::lock_guard<std::mutex> lock(mu_);
  values_.set(key, std::move(v));
  dirty_ = true;
  ++changes_;
}

void UserDefaults::removeObject(const std::string& key) {
  std::lock_guard<std::mutex> lock(mu_);
  // Removing a key that is absent neither dirties the store nor counts as a change.
  if (values_.remove(key)) {
    dirty_ = true;
    ++changes_;
  }
}

long UserDefaults::integerForKey(const std::string& key) const {
  Value v = objectForKey(key);
  if (v.isString()) {
    double d = leadingNumber(v.string());
    // "12.9abc" reads as 12.9 and truncates to 12; going through Value clamps values out of range
    // instead of converting them unchecked.
    return static_cast<long>(Value(d).asInt());
  }
  // Arrays, dictionaries and other non-numbers give 0, and true gives 1.
  return static_cast<long>(v.asInt(0));
}

double UserDefaults::doubleForKey(const std::string& key) const {
  Value v = objectForKey(key);
  if (v.isString()) return leadingNumber(v.string());
  return v.asDouble(0);
}

float UserDefaults::floatForKey(const std::string& key) const { return static_cast<float>(doubleForKey(key)); }

bool UserDefaults::boolForKey(const std::string& key) const {
  Value v = objectForKey(key);
  if (v.isString()) {
    // " YES " becomes "yes" and is true; "2" is true because its number is nonzero; "no" reads as
    // 0 and is false.
    std::string s = toLowerAscii(trimBlanks(v.string()));
    if (s == "yes" || s == "true") return true;
    return leadingNumber(s) != 0;
  }
  return v.asBool(false);
}

std::optional<std::string> UserDefaults::stringForKey(const std::string& key) const {
  Value v = objectForKey(key);
  if (v.isString()) return v.string();
  if (v.isNumber()) return numberText(v);
  return std::nullopt;
}

std::optional<Array> UserDefaults::arrayForKey(const std::string& key) const {
  Value v = objectForKey(key);
  if (v.isArray()) return v.array();
  return std::nullopt;
}

std::optional<Dictionary> UserDefaults::dictionaryForKey(const std::string& key) const {
  Value v = objectForKey(key);
  if (v.isDictionary()) return v.dictionary();
  return std::nullopt;
}

std::optional<Data> UserDefaults::dataForKey(const std::string& key) const {
  Value v = objectForKey(key);
  if (v.isData()) return v.data();
  return std::nullopt;
}

void UserDefaults::setInteger(const std::string& key, long v) { setObject(key, Value(v)); }
void UserDefaults::setDouble(const std::string& key, double v) { setObject(key, Value(v)); }
void UserDefaults::setFloat(const std::string& key, float v) { setObject(key, Value(v)); }
void UserDefaults::setBool(const std::string& key, bool v) { setObject(key, Value(v)); }
void UserDefaults::setString(const std::string& key, const std::string& v) { setObject(key, Value(v)); }

void UserDefaults::registerDefaults(const Dictionary& d) {
  std::lock_guard<std::mutex> lock(mu_);
  // A later registration replaces an earlier one for the same key. Registration never dirties the
  // store, so these values are never saved.
  for (const auto& [k, v] : d) registered_.set(k, v);
}

Dictionary UserDefaults::dictionaryRepresentation() const {
  std::lock_guard<std::mutex> lock(mu_);
  // Registered entries go in first, so stored values overwrite them key by key.
  Dictionary d = registered_;
  for (const auto& [k, v] : values_) d.set(k, v);
  return d;
}

bool UserDefaults::synchronize() {
  // Held until the text is queued, so texts reach the writer in the order
  // they were taken; not mu_, which the writer's report takes.
  std::lock_guard<std::mutex> order(writeOrder_);
  std::optional<std::string> text;
  unsigned long written = 0;
  bool lastFailed = false;
  {
    std::lock_guard<std::mutex> lock(mu_);
    lastFailed = lastWriteFailed_;
    // With nothing new to save, the result reports only the last completed write.
    if (!dirty_) return !lastFailed;
    if (unreadable_) {
      logDiag("defaults", "not saving over the damaged %s", path_.c_str());
      return false;
    }
    std::string err;
    text = plist::write(Value(values_), &err);
    if (!text) {
      logDiag("defaults", "cannot save %s: %s", path_.c_str(), err.c_str());
      return false;
    }
    // `written` records which change count this text holds. If changes_ is still 5 when a write of
    // 5 fails, the store is dirtied again; if a newer change made it 6, dirty_ is already set.
    dirty_ = false;
    written = changes_;
  }
  // The callback runs on the writer thread and captures this, which is why the destructor waits
  // for the writes.
  files::writeAtomicallyLater(path_, std::move(*text), [this, written](bool ok) {
    std::lock_guard<std::mutex> lock(mu_);
    lastWriteFailed_ = !ok;
    if (ok) return;
    logDiag("defaults", "cannot save %s", path_.c_str());
    // Pending again, unless newer changes already are.
    if (changes_ == written) dirty_ = true;
  });
  // This write's outcome arrives later, so the result reflects only the write before it.
  return !lastFailed;
}

}  // namespace platform
