// Any bytes through the SDK's JSON reader (and what it reads back through
// the writer and the escapes): it must fail cleanly and never recurse
// without bound.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "ads/lumen/core/LMJSON.h"
#include "ads/lumen/core/LMJSONParser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (const auto value = LMJSON::objectWithString(text)) (void)LMJSON::stringWithObject(*value);
  LMJSONParser strict;
  strict.setMaxDepth(4);
  (void)strict.objectWithStringAllowScalar(text, false);
  const std::string escaped = LMJSON::stringByEscapingCharacters(text);
  if (LMJSON::stringByUnescapingCharacters(escaped).size() > text.size() * 6 + 1) __builtin_trap();
  return 0;
}
