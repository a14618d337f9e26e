/*
 * Writes lines to standard output and standard error under one shared mutex, flushing after each
 * so output appears at once and in order.
 */
#include "platform/foundation/log.h"

#include <cstdio>
#include <mutex>
#include <string>

namespace platform {

namespace {
// One lock for both streams so lines from several threads never interleave.
std::mutex& logMutex() {
  static std::mutex m;
  return m;
}
}  // namespace

void logOut(const std::string& line) {
  std::lock_guard<std::mutex> lock(logMutex());
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

void logLine(const std::string& line) {
  std::lock_guard<std::mutex> lock(logMutex());
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);
}

void printOut(const char* fmt, ...) {
  std::lock_guard<std::mutex> lock(logMutex());
  va_list ap;
  va_start(ap, fmt);
  std::vfprintf(stdout, fmt, ap);
  va_end(ap);
  std::fflush(stdout);
}

void logDiag(const char* tag, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  char stackBuf[512];
  va_list copy;
  va_copy(copy, ap);
  // A copy of the list feeds the 512-byte stack attempt, since one vsnprintf consumes a va_list
  // and ap may be needed again.
  int n = std::vsnprintf(stackBuf, sizeof stackBuf, fmt, copy);
  va_end(copy);
  std::string msg;
  if (n < 0) {
    msg = "(bad format)";
  } else if (static_cast<size_t>(n) < sizeof stackBuf) {
    msg.assign(stackBuf, static_cast<size_t>(n));
  } else {
    // n is the full length, so a second pass from ap fills n+1 bytes, terminator included, and the
    // string is trimmed back to n.
    msg.resize(static_cast<size_t>(n) + 1);
    std::vsnprintf(msg.data(), msg.size(), fmt, ap);
    msg.resize(static_cast<size_t>(n));
  }
  va_end(ap);
  // Formatting happens before the lock, so only the write itself is serialised.
  std::lock_guard<std::mutex> lock(logMutex());
  std::fprintf(stderr, "[%s] %s\n", tag ? tag : "", msg.c_str());
  std::fflush(stderr);
}

}  // namespace platform
