/*
 * Stores archived values as files in the "Tally" caches folder and keeps an index of images on top
 * of that store. A file name joins a prefix, the CRC-32 of the API key and, when asked for, the
 * agent version. TallyImageCache maps image ids to file prefixes in index_ and orders them in
 * lru_. It evicts the least recently used image when full and stores images without the version,
 * so they stay across agent updates. Both objects live for the whole process behind their own
 * global mutexes. The file cache must exist before the image cache can load its stored copy. mu_
 * guards the image state, and the file I/O runs outside that lock.
 */
#include "analytics/TallyFileCache.h"

#include <algorithm>
#include <charconv>

#include "analytics/TallyUtil.h"
#include "platform/crypto/crypto.h"
#include "platform/foundation/keyed_archive.h"

namespace fs = platform::files::fs;

namespace {
std::mutex gFileCacheMutex;
TallyFileCache* gFileCache = nullptr;
std::mutex gImageCacheMutex;
TallyImageCache* gImageCache = nullptr;
}  // namespace

TallyFileCache* TallyFileCache::createInstanceWithApiKeyAgentVersion(const std::string& apiKey,
                                                                     const std::string& agentVersion) {
  std::lock_guard<std::mutex> lock(gFileCacheMutex);
  // Only the first call builds the cache. Later calls return it as it is and ignore their key and
  // version.
  if (!gFileCache) gFileCache = new TallyFileCache(apiKey, agentVersion);  // lives for the process
  return gFileCache;
}

// nullptr until createInstanceWithApiKeyAgentVersion has run.
TallyFileCache* TallyFileCache::instance() {
  std::lock_guard<std::mutex> lock(gFileCacheMutex);
  return gFileCache;
}

fs::path TallyFileCache::folder() const { return platform::files::cachesDir() / "Tally"; }

fs::path TallyFileCache::pathFor(const std::string& prefix, bool forCurrentAgentVersion) const {
  // The key goes into the name as its hash (file names show up in listings and
  // logs); the prefix names a file inside the folder, never a path elsewhere.
  std::string name = "tallyCache_" + prefix + "_" + std::to_string(static_cast<int32_t>(platform::crypto::crc32(apiKey_))) +
                     "_" + (forCurrentAgentVersion ? agentVersion_ : "") + ".archive";
  // Slashes become underscores, so the prefix "a/b" gives "tallyCache_a_b_<crc>_<version>.archive"
  // inside the folder. Without the version the name ends in "_.archive" and is the same for every
  // agent version.
  std::replace(name.begin(), name.end(), '/', '_');
  return folder() / name;
}

std::optional<std::string> TallyFileCache::savePrefix(const platform::Value& object, const std::string& prefix,
                                                      bool forCurrentAgentVersion) {
  // The folder is created before each write, because it may not exist yet or may have been removed
  // by removeCache.
  platform::files::makeDirectories(folder());
  const fs::path p = pathFor(prefix, forCurrentAgentVersion);
  // The value is stored under "root" in an archive of class "TallyCacheEntry"; get reads that same
  // key back.
  platform::KeyedArchiver archive("TallyCacheEntry");
  archive.encodeObject("root", object);
  if (!archive.writeToFile(p)) {
    TallyUtil::debugLog("Tally: object[" + prefix + "] cannot be saved to disk");
    return std::nullopt;
  }
  TallyUtil::debugLog("Tally: object[" + prefix + "] saved to disk at path[" + p.string() + "]");
  return p.string();
}

std::optional<platform::Value> TallyFileCache::get(const std::string& prefix, bool forCurrentAgentVersion) const {
  const fs::path p = pathFor(prefix, forCurrentAgentVersion);
  if (!platform::files::exists(p)) return std::nullopt;
  auto archive = platform::KeyedUnarchiver::fromFile(p);
  if (!archive) return std::nullopt;
  platform::Value v = archive->decodeObject("root");
  // A missing file, an unreadable archive or a stored null all give none, so a saved null cannot
  // be told apart from no entry.
  if (v.isNull()) return std::nullopt;
  TallyUtil::debugLog("Tally: object[" + prefix + "] retrieved from disk at path[" + p.string() + "]");
  return v;
}

bool TallyFileCache::remove(const std::string& prefix, bool forCurrentAgentVersion) {
  const fs::path p = pathFor(prefix, forCurrentAgentVersion);
  // Removal is tried only when the path exists, so a missing entry reports false.
  const bool ok = platform::files::exists(p) && platform::files::removeRecursively(p);
  TallyUtil::debugLog("Tally: object at path[" + p.string() + "] removed from disk successful[" +
                      std::to_string(ok) + "]");
  return ok;
}

// Removes the whole folder, including the files of other API keys and the stored images.
void TallyFileCache::removeCache() {
  const bool ok = platform::files::removeRecursively(folder());
  TallyUtil::debugLog("Tally: object at path[" + folder().string() + "] removed from disk successful[" +
                      std::to_string(ok) + "]");
}

TallyImageCache* TallyImageCache::createInstanceWithFileCache(TallyFileCache* fileCache) {
  std::lock_guard<std::mutex> lock(gImageCacheMutex);
  if (gImageCache) return gImageCache;
  // The stored copy is read through the global file cache under the version-free prefix, while the
  // cache it builds keeps the fileCache argument. With no global file cache yet, the result is
  // empty.
  if (TallyFileCache* store = TallyFileCache::instance()) {
    if (auto stored = store->get(kArchivePrefix, false)) {
      if (auto coder = platform::KeyedUnarchiver::fromValue(*stored))
        gImageCache = initWithCoder(*coder, fileCache).release();
    }
  }
  // Any failure along the way (no store, no entry, unreadable archive) falls back to an empty
  // cache.
  if (!gImageCache) gImageCache = new TallyImageCache(fileCache);
  return gImageCache;
}

void TallyImageCache::encodeWithCoder(platform::KeyedArchiver& coder) const {
  TallyUtil::debugLog("Tally: Encode TallyImageCache");
  std::lock_guard<std::mutex> lock(mu_);
  platform::Dictionary index;
  // Dictionary keys are text, so ids are written as decimal strings that initWithCoder parses back
  // with from_chars.
  for (const auto& [id, prefix] : index_) index.set(std::to_string(id), platform::Value(prefix));
  platform::Array lru;
  for (int64_t id : lru_) lru.push_back(platform::Value(static_cast<long long>(id)));
  coder.encodeObject("index", platform::Value(std::move(index)));
  coder.encodeInt32("maxImageCached", maxImageCached_);
  coder.encodeObject("lru", platform::Value(std::move(lru)));
  coder.encodeInt64("cacheUpdateTimestamp", cacheUpdateTimestamp_);
}

std::unique_ptr<TallyImageCache> TallyImageCache::initWithCoder(const platform::KeyedUnarchiver& coder,
                                                                TallyFileCache* fileCache) {
  std::unique_ptr<TallyImageCache> cache(new TallyImageCache(fileCache));
  // The agent never keeps more than its own limit, whatever the file says.
  const int32_t max = coder.decodeInt32("maxImageCached");
  // A stored limit of 0, a negative one or one of 400 or more becomes 400; a stored 50 stays 50.
  cache->maxImageCached_ = max > 0 && max < kMaxImageCached ? max : kMaxImageCached;
  auto known = [&](int64_t id) {
    return std::any_of(cache->index_.begin(), cache->index_.end(), [&](const auto& e) { return e.first == id; });
  };
  const platform::Value index = coder.decodeObject("index");
  if (index.isDictionary()) {
    for (const auto& [key, prefix] : index.dictionary()) {
      if (static_cast<int32_t>(cache->index_.size()) >= cache->maxImageCached_) break;
      int64_t id = 0;
      const auto [end, ec] = std::from_chars(key.data(), key.data() + key.size(), id);
      // The key must be an integer with nothing after it; "12a" and "" are skipped. A leading '-'
      // is accepted.
      if (ec != std::errc() || end != key.data() + key.size()) continue;
      // An entry names its own image's file and nothing else in the cache.
      if (!prefix.isString() || prefix.string() != imageIdToFileName(id) || known(id)) continue;
      cache->index_.emplace_back(id, prefix.string());
    }
  }
  std::vector<int64_t> lru;
  const platform::Value order = coder.decodeObject("lru");
  if (order.isArray()) {
    for (const platform::Value& v : order.array()) {
      if (!v.isInteger()) continue;
      const int64_t id = v.asInt();
      // Keeps only ids that are in the index, each at its first position.
      if (known(id) && std::find(lru.begin(), lru.end(), id) == lru.end()) lru.push_back(id);
    }
  }
  // Ids the order leaves out count as the least recently used.
  std::vector<int64_t> missing;
  for (const auto& e : cache->index_)
    if (std::find(lru.begin(), lru.end(), e.first) == lru.end()) missing.push_back(e.first);
  // Example: with index ids 1, 2, 3 and a stored order of 3, 9, 1, the order becomes 3, 1, and the
  // missing 2 is put in front, giving 2, 3, 1.
  lru.insert(lru.begin(), missing.begin(), missing.end());
  cache->lru_ = std::move(lru);
  cache->cacheUpdateTimestamp_ = coder.decodeInt64("cacheUpdateTimestamp");
  return cache;
}

TallyImageCache* TallyImageCache::recreateInstanceWithFileCache(TallyFileCache* fileCache) {
  {
    std::lock_guard<std::mutex> lock(gImageCacheMutex);
    // Pointers returned by earlier instance() calls no longer point to a live cache. The new
    // instance is loaded again from the stored archive, so in-memory changes that were not stored
    // are not kept.
    delete gImageCache;
    gImageCache = nullptr;
  }
  return createInstanceWithFileCache(fileCache);
}

TallyImageCache* TallyImageCache::instance() {
  std::lock_guard<std::mutex> lock(gImageCacheMutex);
  return gImageCache;
}

void TallyImageCache::saveImageId(const platform::Value& image, int64_t imageId) {
  TallyUtil::debugLog("Tally: Image cache saving imageId[" + std::to_string(imageId) + "]");
  // A null image or a cache without a file cache stores nothing.
  if (image.isNull() || !fileCache_) return;
  bool known;
  {
    std::lock_guard<std::mutex> lock(mu_);
    known = std::any_of(index_.begin(), index_.end(), [&](const auto& e) { return e.first == imageId; });
  }
  // Only a new id can evict. storedIds takes mu_ itself, so it is called here while mu_ is not
  // held.
  if (!known && static_cast<int32_t>(storedIds().size()) >= maxImageCached_) {
    int64_t oldest;
    {
      std::lock_guard<std::mutex> lock(mu_);
      // The front of lru_ is the least recently used id. When lru_ is empty, the first index entry
      // is taken; the index is not empty here, because its size is at least a limit that is above
      // 0.
      oldest = lru_.empty() ? index_.front().first : lru_.front();
    }
    TallyUtil::debugLog("Tally: Image cache full, remove oldest entry[" + std::to_string(oldest) + "]");
    remove(oldest);
  }
  const std::string prefix = imageIdToFileName(imageId);
  // If the write fails, the index is left unchanged, and an entry evicted above stays removed.
  if (!fileCache_->savePrefix(image, prefix, false)) return;
  std::lock_guard<std::mutex> lock(mu_);
  // A known id only gets its file rewritten and moves to the most recently used end.
  if (!known) index_.emplace_back(imageId, prefix);
  std::erase(lru_, imageId);
  lru_.push_back(imageId);
}

std::optional<platform::Value> TallyImageCache::get(int64_t imageId) {
  TallyUtil::debugLog("Tally: Image cache retrieving imageId[" + std::to_string(imageId) + "]");
  std::string prefix;
  {
    std::lock_guard<std::mutex> lock(mu_);
    auto it = std::find_if(index_.begin(), index_.end(), [&](const auto& e) { return e.first == imageId; });
    // An unknown id gives none without reading the disk or changing the order.
    if (it == index_.end()) return std::nullopt;
    prefix = it->second;
    std::erase(lru_, imageId);
    lru_.push_back(imageId);
  }
  auto v = fileCache_ ? fileCache_->get(prefix, false) : std::nullopt;
  // When the file is gone or unreadable, the id is dropped from the index and the order, so later
  // calls treat it as not cached.
  if (!v) {
    std::lock_guard<std::mutex> lock(mu_);
    std::erase_if(index_, [&](const auto& e) { return e.first == imageId; });
    std::erase(lru_, imageId);
  }
  return v;
}

bool TallyImageCache::remove(int64_t imageId) {
  TallyUtil::debugLog("Tally: Image cache removing imageId[" + std::to_string(imageId) + "]");
  std::string prefix;
  {
    std::lock_guard<std::mutex> lock(mu_);
    // The id leaves the order even when the index does not hold it.
    std::erase(lru_, imageId);
    auto it = std::find_if(index_.begin(), index_.end(), [&](const auto& e) { return e.first == imageId; });
    if (it == index_.end()) return false;
    prefix = it->second;
    index_.erase(it);
  }
  // True only when the index held the id and its file was removed.
  return fileCache_ && fileCache_->remove(prefix, false);
}

void TallyImageCache::setAsMostRecentlyUsed(int64_t imageId) {
  TallyUtil::debugLog("Tally: Image cache setting imageId[" + std::to_string(imageId) + "] as most recently used");
  std::lock_guard<std::mutex> lock(mu_);
  std::erase(lru_, imageId);
  lru_.push_back(imageId);
}

// Returns a copy taken under the lock, so callers can use it while other threads change the cache.
std::vector<int64_t> TallyImageCache::storedIds() const {
  std::lock_guard<std::mutex> lock(mu_);
  std::vector<int64_t> out;
  for (const auto& e : index_) out.push_back(e.first);
  return out;
}

int64_t TallyImageCache::cacheUpdateTimestamp() const {
  std::lock_guard<std::mutex> lock(mu_);
  return cacheUpdateTimestamp_;
}

void TallyImageCache::setCacheUpdateTimestamp(int64_t t) {
  std::lock_guard<std::mutex> lock(mu_);
  cacheUpdateTimestamp_ = t;
}
