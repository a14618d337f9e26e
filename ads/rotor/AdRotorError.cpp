/*
 * Builds errors of the mediation domain with their details in a user-info dictionary, and runs a
 * process-wide, level-gated log. Each of the four log functions formats a line only when the
 * current level reaches its own. It then hands the line to the installed sink or, when none is
 * set, to the platform log.
 */
#include "ads/rotor/AdRotorError.h"

#include <atomic>
#include <cstdarg>
#include <mutex>

#include "platform/foundation/log.h"
#include "platform/foundation/strings.h"

platform::Error AdRotorError::errorWithCodeDescription(long code, const std::string& description) {
  platform::Dictionary info;
  info.set("NSLocalizedDescription", platform::Value(description));
  return errorWithCodeUserInfo(code, platform::Value(std::move(info)));
}

platform::Error AdRotorError::errorWithCodeDescriptionUnderlyingError(long code, const std::string& description,
                                                                      const platform::Error& underlying) {
  // The underlying error is flattened to its domain, code and description rather than kept whole.
  platform::Dictionary under;
  under.set("domain", platform::Value(underlying.domain));
  under.set("code", platform::Value(static_cast<long long>(underlying.code)));
  under.set("NSLocalizedDescription", platform::Value(underlying.localizedDescription()));
  platform::Dictionary info;
  info.set("NSLocalizedDescription", platform::Value(description));
  info.set("NSUnderlyingError", platform::Value(std::move(under)));
  return errorWithCodeUserInfo(code, platform::Value(std::move(info)));
}

platform::Error AdRotorError::errorWithCodeUserInfo(long code, platform::Value userInfo) {
  return platform::Error{kAdRotorErrorDomain, code, std::move(userInfo)};
}

namespace {

// Starts at 40, between warning (30) and debug (50): warning, error and critical lines are
// written, debug lines are not.
std::atomic<unsigned> gLevel{40};
std::mutex gSinkMutex;
std::function<void(const std::string&)> gSink;

void writeLine(unsigned level, const char* fmt, va_list ap) {
  if (gLevel.load() < level) return;  // not even formatted
  const std::string line = platform::vformat(fmt, ap);
  std::function<void(const std::string&)> sink;
  {
    std::lock_guard<std::mutex> lock(gSinkMutex);
    // Copied under the lock and called outside it, so a sink that calls AdRotorSetLogSink does not
    // deadlock on the mutex, and a sink replaced meanwhile is not destroyed while it runs.
    sink = gSink;
  }
  if (sink) {
    sink(line);
  } else {
    platform::logLine(line);
  }
}

}  // namespace

unsigned AdRotorLogLevelCurrent() { return gLevel.load(); }
void AdRotorSetLogLevel(unsigned level) { gLevel.store(level); }
void AdRotorSetLogSink(std::function<void(const std::string&)> sink) {
  std::lock_guard<std::mutex> lock(gSinkMutex);
  gSink = std::move(sink);
}

#define ADROTOR_LOG_AT(name, level)  \
  void name(const char* fmt, ...) {  \
    va_list ap;                      \
    va_start(ap, fmt);               \
    writeLine(level, fmt, ap);       \
    va_end(ap);                      \
  }
ADROTOR_LOG_AT(AdRotorLogDebug, AdRotorLogLevelDebug)
ADROTOR_LOG_AT(AdRotorLogWarn, AdRotorLogLevelWarning)
ADROTOR_LOG_AT(AdRotorLogError, AdRotorLogLevelError)
ADROTOR_LOG_AT(AdRotorLogCrit, AdRotorLogLevelCritical)
#undef ADROTOR_LOG_AT
