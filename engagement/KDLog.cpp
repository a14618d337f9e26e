/*
 * Formats printf-style log lines and forwards them only when the shared instance's level reaches
 * each function's threshold.
 */
#include "engagement/KDLog.h"

#include "engagement/Kudos.h"
#include "platform/foundation/strings.h"

int kdLogLevel() {
  Kudos* k = Kudos::sharedInstance();
  // Without a shared instance the level is 0, so every line is dropped.
  return k ? k->logLevel() : 0;
}

void kdLogShort(const char* fmt, ...) {
  if (kdLogLevel() < 1) return;
  va_list ap;
  va_start(ap, fmt);
  const std::string text = platform::vformat(fmt, ap);
  va_end(ap);
  kudosLog(text);
}

void kdLogDetail(const char* method, int line, const char* fmt, ...) {
  if (kdLogLevel() < 3) return;
  va_list ap;
  va_start(ap, fmt);
  const std::string text = platform::vformat(fmt, ap);
  va_end(ap);
  kudosLogDetail(method, line, text);
}
