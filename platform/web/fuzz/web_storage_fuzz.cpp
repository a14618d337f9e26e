// A stored local storage file, as read back: whatever the bytes, the items
// taken are within the quota, and written again they read back the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/web/limits.h"
#include "platform/web/web_storage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const auto items = platform::web::decodeStorageFile(bytes);
  if (!items) return 0;
  size_t total = 0;
  for (const auto& [k, v] : *items) total += k.size() + v.size() + platform::web::kStorageItemBytes;
  if (total > platform::web::kMaxStorageBytes) std::abort();
  const auto again = platform::web::decodeStorageFile(platform::web::encodeStorageFile(*items));
  if (!again || *again != *items) std::abort();
  return 0;
}
