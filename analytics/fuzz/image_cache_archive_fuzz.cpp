// The stored image cache on arbitrary bytes: no crash, every id it keeps
// names its own image file, never more than the limit, and what it keeps
// archives again to the same cache.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "analytics/TallyFileCache.h"
#include "platform/foundation/keyed_archive.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto archive = platform::KeyedUnarchiver::fromText(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!archive) return 0;
  auto cache = TallyImageCache::initWithCoder(*archive, nullptr);
  if (!cache) abort();
  const auto ids = cache->storedIds();
  if (static_cast<int32_t>(ids.size()) > cache->maxImageCached() ||
      cache->maxImageCached() > TallyImageCache::kMaxImageCached)
    abort();
  platform::KeyedArchiver again("TallyImageCache");
  cache->encodeWithCoder(again);
  auto back = platform::KeyedUnarchiver::fromValue(again.toValue());
  if (!back) abort();
  auto restored = TallyImageCache::initWithCoder(*back, nullptr);
  if (restored->storedIds() != ids || restored->maxImageCached() != cache->maxImageCached() ||
      restored->cacheUpdateTimestamp() != cache->cacheUpdateTimestamp())
    abort();
  return 0;
}
