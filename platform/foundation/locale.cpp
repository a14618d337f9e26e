/*
 * Reads the locale and time zone from the environment and system files, falling back to fixed
 * defaults.
 */
#include "platform/foundation/locale.h"

#include <cstdlib>

#include "platform/files/files.h"

namespace platform {

std::string currentLocaleIdentifier() {
  const char* all = std::getenv("LC_ALL");
  // An empty LC_ALL counts as unset, so LANG decides.
  const char* lang = all && *all ? all : std::getenv("LANG");
  std::string s = lang ? lang : "";
  if (auto cut = s.find_first_of(".@"); cut != std::string::npos) s.resize(cut);
  if (s.empty() || s == "C" || s == "POSIX") return "en_US";
  return s;
}

std::string localTimeZoneName() {
  // A TZ of just ":" is skipped like an empty one.
  if (const char* tz = std::getenv("TZ"); tz && *tz && !(tz[0] == ':' && !tz[1])) return tz[0] == ':' ? tz + 1 : tz;
  if (auto text = files::readText("/etc/timezone")) {
    std::string s = *text;
    while (!s.empty() && (s.back() == '\n' || s.back() == ' ' || s.back() == '\r')) s.pop_back();
    if (!s.empty()) return s;
  }
  return "UTC";
}

}  // namespace platform
