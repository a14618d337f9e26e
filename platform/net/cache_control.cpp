/*
 * Reads HTTP Cache-Control values into three fields: the no-cache and no-store flags and an
 * optional max-age. The directive loop uses `trim` (spaces and tabs only) and `parseDecimal`,
 * which is also exported for other numeric header values. Parsing never fails: directives it
 * cannot use leave the result at its defaults.
 */
#include "platform/net/cache_control.h"

#include <string>

#include "platform/foundation/strings.h"

namespace platform::net {
namespace {

// Only space and tab count as blanks; other whitespace is kept and makes a number invalid.
bool isBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
  return s;
}

}  // namespace

std::optional<uint64_t> parseDecimal(std::string_view value) {
  value = trim(value);
  if (value.empty()) return std::nullopt;
  uint64_t n = 0;
  for (char c : value) {
    // Signs are refused, so "-1" and "+5" give nothing; "  42 " gives 42.
    if (c < '0' || c > '9') return std::nullopt;
    const uint64_t digit = static_cast<uint64_t>(c - '0');
    // `n*10 + digit` fits in 64 bits exactly when `n` is at most the floor of (max − digit) / 10.
    // So "18446744073709551615" is accepted and "18446744073709551616" gives nothing.
    if (n > (UINT64_MAX - digit) / 10) return std::nullopt;
    n = n * 10 + digit;
  }
  return n;
}

CacheControl parseCacheControl(std::string_view value) {
  CacheControl cc;
  size_t i = 0;
  while (i < value.size()) {
    // One directive: a token, then optionally "=" and a token or quoted string.
    size_t start = i;
    while (i < value.size() && value[i] != ',' && value[i] != '=') ++i;
    // A name is everything up to ',' or '='. An empty piece such as the gap in "a,,b" matches no
    // directive and is skipped.
    const std::string_view name = trim(value.substr(start, i - start));
    std::string argument;
    bool quoted = false;
    if (i < value.size() && value[i] == '=') {
      ++i;
      while (i < value.size() && isBlank(value[i])) ++i;
      // Inside quotes a backslash takes the next character literally. A missing closing quote
      // takes the rest of the value as the argument.
      if (i < value.size() && value[i] == '"') {
        quoted = true;
        ++i;
        while (i < value.size() && value[i] != '"') {
          if (value[i] == '\\' && i + 1 < value.size()) ++i;
          argument += value[i++];
        }
        if (i < value.size()) ++i;  // the closing quote
      }
      start = i;
      while (i < value.size() && value[i] != ',') ++i;
      // For a quoted argument, any text between the closing quote and the comma is skipped and not
      // added.
      if (!quoted) argument = std::string(trim(value.substr(start, i - start)));
    }
    while (i < value.size() && value[i] != ',') ++i;
    if (i < value.size()) ++i;  // the comma
    // Directives are matched case-insensitively and later ones can overwrite earlier ones. In
    // "no-cache, max-age=60, max-age=x", max-age stays 60 because "x" does not parse;
    // `max-age="60"` is ignored because it is quoted.
    if (equalsIgnoringAsciiCase(name, "no-cache"))
      cc.noCache = true;
    else if (equalsIgnoringAsciiCase(name, "no-store"))
      cc.noStore = true;
    else if (equalsIgnoringAsciiCase(name, "max-age") && !quoted)
      if (auto secs = parseDecimal(argument)) cc.maxAge = secs;
  }
  return cc;
}

}  // namespace platform::net
