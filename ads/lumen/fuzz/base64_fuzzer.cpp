// Any text through the SDK's Base64 decoder: the output is sized from the
// text, and what it yields survives a round trip.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "ads/lumen/core/LMBase64.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const platform::Data decoded = LMBase64::dataWithBase64String(text);
  if (decoded.size() > size * 3 / 4 + 1) __builtin_trap();
  if (LMBase64::dataWithBase64String(LMBase64::base64StringWithData(decoded)) != decoded) __builtin_trap();
  (void)LMBase64::stringWithBase64Data(platform::Data(data, data + size));
  return 0;
}
