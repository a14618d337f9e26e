/*
 * Keeps each handler's command table and the conversions that page values go through.
 * registerCommand stores a selector with its colon count, computed once, and commandForSelector
 * finds it by linear scan. A re-registered selector keeps its place and takes the new function.
 * The static helpers turn a page value, text or number, into text, double, long long or int,
 * clamping rather than failing: unreadable text becomes 0 and out-of-range numbers take the
 * nearest limit.
 */
#include "ads/lumen/bridge/LMCommandHandler.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "ads/lumen/bridge/LMJavascriptBridge.h"
#include "platform/foundation/log.h"
#include "platform/net/url.h"

const LMCommandHandler::Entry* LMCommandHandler::commandForSelector(const std::string& selector) const {
  for (const auto& entry : m_commands)
    if (entry.selector == selector) return &entry;
  return nullptr;
}

void LMCommandHandler::registerCommand(const std::string& selector, Command run) {
  for (auto& entry : m_commands)
    if (entry.selector == selector) {
      entry.run = std::move(run);
      return;
    }
  m_commands.push_back(Entry{selector, arityOfSelector(selector), std::move(run)});
}

std::string LMCommandHandler::bridgeScript() const { return LMJavascriptBridge::generateBridgeScript(m_name, *this); }

void LMCommandHandler::pageLog(const std::string& line) const {
  if (m_bridge)
    m_bridge->pageLog(line);
  else
    platform::logDiag("lumen", "%s", line.c_str());
}

size_t LMCommandHandler::arityOfSelector(const std::string& selector) {
  size_t n = 0;
  for (char c : selector) n += c == ':';
  return n;
}

std::string LMCommandHandler::numberDescription(double v) {
  if (std::isnan(v)) return "nan";
  if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
  char buf[40];
  // Whole values below 1e15 print without a fraction (60.0 gives "60"); others use 16 significant
  // digits (12.5 gives "12.5", 1e15 gives "1e+15").
  if (v == std::floor(v) && std::fabs(v) < 1e15)
    std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(v));
  else
    std::snprintf(buf, sizeof buf, "%.16g", v);
  return buf;
}

std::string LMCommandHandler::stringValue(const platform::Value& v) {
  if (v.isString()) return v.string();
  if (v.isNumber()) return numberDescription(v.asDouble());
  // Anything neither text nor number becomes empty text.
  return {};
}

std::optional<std::string> LMCommandHandler::urlValue(const platform::Value& v) {
  std::string text = stringValue(v);
  // Only a non-empty scheme is required; the text is answered unchanged.
  if (platform::net::urlScheme(text).empty()) return std::nullopt;
  return text;
}

double LMCommandHandler::doubleValue(const platform::Value& v) {
  if (v.isNumber()) return v.asDouble();
  if (!v.isString()) return 0;
  // Leading blanks, then as much of a number as there is; anything else is 0.
  const char* text = v.string().c_str();
  char* end = nullptr;
  const double d = std::strtod(text, &end);
  // strtod skips leading blanks and stops at the first character it cannot use, so " 2.5px" gives
  // 2.5 and "px" gives 0.
  return end == text ? 0 : d;
}

long long LMCommandHandler::longLongValue(const platform::Value& v) {
  if (v.isString()) {
    const char* text = v.string().c_str();
    char* end = nullptr;
    errno = 0;
    const long long n = std::strtoll(text, &end, 10);
    return end == text ? 0 : n;  // strtoll clamps out-of-range text
  }
  const double d = doubleValue(v);
  // NaN fails d == d and becomes 0; values at or beyond ±9.2e18 take the long long limit, and
  // others are truncated toward zero, so 3.9 gives 3.
  if (!(d == d)) return 0;
  if (d >= 9.2e18) return std::numeric_limits<long long>::max();
  if (d <= -9.2e18) return std::numeric_limits<long long>::min();
  return static_cast<long long>(d);
}

int LMCommandHandler::intValue(const platform::Value& v) {
  const long long n = longLongValue(v);
  // Clamped to int's range, so 3e9 gives int's maximum.
  if (n > std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
  if (n < std::numeric_limits<int>::min()) return std::numeric_limits<int>::min();
  return static_cast<int>(n);
}
