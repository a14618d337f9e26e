/*
 * Keeps the log level source and the line sink in function-local statics guarded by one mutex;
 * readers copy the function under the lock and call it after releasing it, so a callback may set a
 * new source or sink without deadlocking.
 */
#include "http/GH_JsonLog.h"

#include <mutex>

#include "platform/foundation/log.h"

namespace gh_log {
namespace {
std::mutex& mu() {
  static std::mutex m;
  return m;
}
std::function<int()>& levelSource() {
  static std::function<int()> f;
  return f;
}
std::function<void(const std::string&)>& sink() {
  static std::function<void(const std::string&)> f;
  return f;
}
}  // namespace

void setLogLevelSource(std::function<int()> source) {
  std::lock_guard<std::mutex> lock(mu());
  levelSource() = std::move(source);
}

int logLevel() {
  std::function<int()> f;
  {
    std::lock_guard<std::mutex> lock(mu());
    f = levelSource();
  }
  // With no source installed the level is 0, silent.
  return f ? f() : 0;
}

void setLogSink(std::function<void(const std::string&)> s) {
  std::lock_guard<std::mutex> lock(mu());
  sink() = std::move(s);
}

void log(const std::string& line) {
  std::function<void(const std::string&)> f;
  {
    std::lock_guard<std::mutex> lock(mu());
    f = sink();
  }
  // With no sink set, lines go to platform::logDiag under the tag "GH".
  if (f)
    f(line);
  else
    platform::logDiag("GH", "%s", line.c_str());
}

}  // namespace gh_log
