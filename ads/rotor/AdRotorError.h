#pragma once
// The mediation layer's errors and its one level-gated log.

#include <functional>
#include <optional>
#include <string>

#include "platform/foundation/error.h"

inline constexpr const char* kAdRotorErrorDomain = "com.adrotor.sdk.ErrorDomain";

enum AdRotorErrorCode : long {
  AdRotorConfigConnectionError = 10,
  AdRotorConfigStatusError = 11,
  AdRotorConfigDataError = 20,
  AdRotorConfigBadContent = 30,
  AdRotorCustomAdConnectionError = 40,
  AdRotorCustomAdDataError = 50,
  AdRotorCustomAdBadContent = 60,
  AdRotorCustomAdImageError = 70,
  AdRotorAdRequestIgnoredError = 80,
  AdRotorAdRequestInProgressError = 90,
  AdRotorAdRequestNoConfigError = 100,
  AdRotorAdRequestTooSoonError = 110,
  AdRotorAdRequestNoMoreAdNetworks = 120,
  AdRotorAdRequestNoNetworkError = 130,
  AdRotorAdRequestModalActiveError = 140,
};

// An error of the mediation domain: the description under
// "NSLocalizedDescription", an underlying error under "NSUnderlyingError"
// (its domain, code and description).
struct AdRotorError {
  static platform::Error errorWithCodeDescription(long code, const std::string& description);
  static platform::Error errorWithCodeDescriptionUnderlyingError(long code, const std::string& description,
                                                                 const platform::Error& underlying);
  static platform::Error errorWithCodeUserInfo(long code, platform::Value userInfo);
};

// Log levels: a line is written when the process level is at least its level.
enum AdRotorLogLevel : unsigned {
  AdRotorLogLevelCritical = 10,
  AdRotorLogLevelError = 20,
  AdRotorLogLevelWarning = 30,
  AdRotorLogLevelDebug = 50,
};

unsigned AdRotorLogLevelCurrent();
void AdRotorSetLogLevel(unsigned level);
// Where written lines go (standard error by default); tests catch them here.
void AdRotorSetLogSink(std::function<void(const std::string&)> sink);

void AdRotorLogDebug(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void AdRotorLogWarn(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void AdRotorLogError(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void AdRotorLogCrit(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
