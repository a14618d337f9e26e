#pragma once
// Run settings (server addresses, seeds, the data folder...) as string
// key/values from the command line or the environment, with defaults.
// A key "server-url" is given as "--server-url=..." or $BOWLING_SERVER_URL.

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace platform {

class Settings {
 public:
  static Settings& shared();

  // Takes "--key=value" (and a bare "--flag", meaning "1"); returns the other arguments in order.
  std::vector<std::string> parseCommandLine(int argc, const char* const* argv);

  // Set (command line or set()) > environment > registered default.
  std::optional<std::string> find(const std::string& key) const;
  std::string get(const std::string& key, const std::string& fallback = {}) const;
  // The fallback when the setting is absent or not a whole number / number.
  long long getInt(const std::string& key, long long fallback = 0) const;
  double getDouble(const std::string& key, double fallback = 0) const;
  // "1", "true", "yes", "on" (any case) are true; "0", "false", "no", "off" false.
  bool getBool(const std::string& key, bool fallback = false) const;

  void set(const std::string& key, const std::string& value);
  void unset(const std::string& key);
  void setDefault(const std::string& key, const std::string& value);
  // Forgets everything set and every default (the environment stays).
  void reset();

  // "server-url" -> "BOWLING_SERVER_URL".
  static std::string environmentName(const std::string& key);

 private:
  mutable std::mutex mu_;
  std::map<std::string, std::string> values_;
  std::map<std::string, std::string> defaults_;
};

}  // namespace platform
