/*
 * Holds the run settings in one process-wide Settings object. parseCommandLine turns "--key"
 * arguments into explicit values. find looks a key up in three places in turn: the explicit
 * values, then the environment variable named by environmentName, then the registered defaults.
 * The typed getters call find once and parse the string it returns, so the mutex is held only
 * during the lookup. A callback handed to registerInstanceReset at static initialization clears
 * the shared object's values and defaults.
 */
#include "platform/foundation/settings.h"

#include <charconv>
#include <cstdlib>

#include "platform/foundation/instances.h"
#include "platform/foundation/strings.h"

namespace platform {

Settings& Settings::shared() {
  // A function-local static is built on first use, and since C++11 that first construction is
  // thread-safe.
  static Settings s;
  return s;
}

std::vector<std::string> Settings::parseCommandLine(int argc, const char* const* argv) {
  std::vector<std::string> rest;
  // Index 0 is the program name, so it is never treated as a setting or returned.
  for (int i = 1; i < argc; ++i) {
    // A null entry is treated as empty text and so lands in the returned list as "".
    std::string_view a = argv[i] ? argv[i] : "";
    // Requiring more than two characters lets a bare "--" pass through as an ordinary argument.
    // "--seed=7" becomes set("seed", "7") and "--verbose" becomes set("verbose", "1").
    if (a.size() > 2 && hasPrefix(a, "--")) {
      a.remove_prefix(2);
      size_t eq = a.find('=');
      // "--=x" has an empty key, so it is kept whole as a positional argument instead of setting
      // "".
      if (eq == 0) {
        rest.emplace_back(argv[i]);
      } else if (eq == std::string_view::npos) {
        set(std::string(a), "1");
      } else {
        set(std::string(a.substr(0, eq)), std::string(a.substr(eq + 1)));
      }
    } else {
      rest.emplace_back(a);
    }
  }
  return rest;
}

std::string Settings::environmentName(const std::string& key) {
  std::string name = "BOWLING_";
  for (char c : key) {
    if (c >= 'a' && c <= 'z')
      name += static_cast<char>(c - 'a' + 'A');
    else if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
      name += c;
    else
      name += '_';
  }
  return name;
}

std::optional<std::string> Settings::find(const std::string& key) const {
  std::lock_guard<std::mutex> lock(mu_);
  if (auto it = values_.find(key); it != values_.end()) return it->second;
  // The environment is read on every lookup, under the lock, so a variable changed at run time is
  // seen unless an explicit value shadows it.
  if (const char* e = std::getenv(environmentName(key).c_str())) return std::string(e);
  if (auto it = defaults_.find(key); it != defaults_.end()) return it->second;
  return std::nullopt;
}

std::string Settings::get(const std::string& key, const std::string& fallback) const {
  return find(key).value_or(fallback);
}

long long Settings::getInt(const std::string& key, long long fallback) const {
  auto v = find(key);
  if (!v) return fallback;
  std::string_view t = trimBlanks(*v);
  // from_chars refuses a leading '+', so it is stripped here. " +42 " gives 42, "12abc" falls back
  // because p stops short of the end, and a value out of range falls back through ec.
  if (!t.empty() && t[0] == '+') t.remove_prefix(1);
  long long n = 0;
  auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), n);
  return ec == std::errc() && p == t.data() + t.size() && !t.empty() ? n : fallback;
}

double Settings::getDouble(const std::string& key, double fallback) const {
  auto v = find(key);
  if (!v) return fallback;
  std::string_view t = trimBlanks(*v);
  double d = 0;
  // No '+' is stripped here, so "+1.5" gives the fallback while "1e3" gives 1000.
  auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), d);
  return ec == std::errc() && p == t.data() + t.size() && !t.empty() ? d : fallback;
}

bool Settings::getBool(const std::string& key, bool fallback) const {
  auto v = find(key);
  if (!v) return fallback;
  std::string t = toLowerAscii(trimBlanks(*v));
  // Matching is done after lower-casing, so "YES" is true. Any other word, such as "2", gives the
  // fallback rather than false.
  if (t == "1" || t == "true" || t == "yes" || t == "on") return true;
  if (t == "0" || t == "false" || t == "no" || t == "off") return false;
  return fallback;
}

void Settings::set(const std::string& key, const std::string& value) {
  std::lock_guard<std::mutex> lock(mu_);
  values_[key] = value;
}

void Settings::unset(const std::string& key) {
  std::lock_guard<std::mutex> lock(mu_);
  values_.erase(key);
}

void Settings::setDefault(const std::string& key, const std::string& value) {
  std::lock_guard<std::mutex> lock(mu_);
  defaults_[key] = value;
}

void Settings::reset() {
  std::lock_guard<std::mutex> lock(mu_);
  values_.clear();
  defaults_.clear();
}

namespace {
// Initializing a namespace-scope constant is what runs the registration before main; the bool
// itself is never read.
[[maybe_unused]] const bool kSettingsResets = registerInstanceReset([] { Settings::shared().reset(); });
}  // namespace

}  // namespace platform
