#pragma once
// Readers of the caching headers every HTTP user of the process shares.

#include <cstdint>
#include <optional>
#include <string_view>

namespace platform::net {

// Digits in base 10 with optional surrounding blanks; nothing for signs, base
// prefixes, other characters or a value past 64 bits.
std::optional<uint64_t> parseDecimal(std::string_view value);

struct CacheControl {
  bool noCache = false;
  bool noStore = false;
  std::optional<uint64_t> maxAge;  // seconds, when given as digits
};
// The directives of a Cache-Control value, by token, case-insensitive; quoted
// arguments are skipped over, unknown directives ignored.
CacheControl parseCacheControl(std::string_view value);

}  // namespace platform::net
