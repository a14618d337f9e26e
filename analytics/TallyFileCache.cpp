#include "analytics/TallyFileCache.h"

#include <algorithm>

#include "analytics/TallyUtil.h"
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
  if (!gFileCache) gFileCache = new TallyFileCache(apiKey, agentVersion);  // lives for the process
  return gFileCache;
}

TallyFileCache* TallyFileCache::instance() {
  std::lock_guard<std::mutex> lock(gFileCacheMutex);
  return gFileCache;
}

fs::path TallyFileCache::folder() const { return platform::files::cachesDir() / "Tally"; }

fs::path TallyFileCache::pathFor(const std::string& prefix, bool forCurrentAgentVersion) const {
  // The prefix and key name a file inside the folder, never a path elsewhere.
  std::string name = "tallyCache_" + prefix + "_" + apiKey_ + "_" + (forCurrentAgentVersion ? agentVersion_ : "") +
                     ".archive";
  std::replace(name.begin(), name.end(), '/', '_');
  return folder() / name;
}

std::optional<std::string> TallyFileCache::savePrefix(const platform::Value& object, const std::string& prefix,
                                                      bool forCurrentAgentVersion) {
  platform::files::makeDirectories(folder());
  const fs::path p = pathFor(prefix, forCurrentAgentVersion);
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
  if (v.isNull()) return std::nullopt;
  TallyUtil::debugLog("Tally: object[" + prefix + "] retrieved from disk at path[" + p.string() + "]");
  return v;
}

bool TallyFileCache::remove(const std::string& prefix, bool forCurrentAgentVersion) {
  const fs::path p = pathFor(prefix, forCurrentAgentVersion);
  const bool ok = platform::files::exists(p) && platform::files::removeRecursively(p);
  TallyUtil::debugLog("Tally: object at path[" + p.string() + "] removed from disk successful[" +
                      std::to_string(ok) + "]");
  return ok;
}

void TallyFileCache::removeCache() {
  const bool ok = platform::files::removeRecursively(folder());
  TallyUtil::debugLog("Tally: object at path[" + folder().string() + "] removed from disk successful[" +
                      std::to_string(ok) + "]");
}

TallyImageCache* TallyImageCache::createInstanceWithFileCache(TallyFileCache* fileCache) {
  std::lock_guard<std::mutex> lock(gImageCacheMutex);
  // Nothing in this program stores the image cache itself, so each launch starts empty.
  if (!gImageCache) gImageCache = new TallyImageCache(fileCache);
  return gImageCache;
}

TallyImageCache* TallyImageCache::recreateInstanceWithFileCache(TallyFileCache* fileCache) {
  {
    std::lock_guard<std::mutex> lock(gImageCacheMutex);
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
  if (image.isNull() || !fileCache_) return;
  bool known;
  {
    std::lock_guard<std::mutex> lock(mu_);
    known = std::any_of(index_.begin(), index_.end(), [&](const auto& e) { return e.first == imageId; });
  }
  if (!known && static_cast<int32_t>(storedIds().size()) >= kMaxImageCached) {
    int64_t oldest;
    {
      std::lock_guard<std::mutex> lock(mu_);
      oldest = lru_.empty() ? index_.front().first : lru_.front();
    }
    TallyUtil::debugLog("Tally: Image cache full, remove oldest entry[" + std::to_string(oldest) + "]");
    remove(oldest);
  }
  const std::string prefix = imageIdToFileName(imageId);
  if (!fileCache_->savePrefix(image, prefix, false)) return;
  std::lock_guard<std::mutex> lock(mu_);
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
    if (it == index_.end()) return std::nullopt;
    prefix = it->second;
    std::erase(lru_, imageId);
    lru_.push_back(imageId);
  }
  auto v = fileCache_ ? fileCache_->get(prefix, false) : std::nullopt;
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
    std::erase(lru_, imageId);
    auto it = std::find_if(index_.begin(), index_.end(), [&](const auto& e) { return e.first == imageId; });
    if (it == index_.end()) return false;
    prefix = it->second;
    index_.erase(it);
  }
  return fileCache_ && fileCache_->remove(prefix, false);
}

void TallyImageCache::setAsMostRecentlyUsed(int64_t imageId) {
  TallyUtil::debugLog("Tally: Image cache setting imageId[" + std::to_string(imageId) + "] as most recently used");
  std::lock_guard<std::mutex> lock(mu_);
  std::erase(lru_, imageId);
  lru_.push_back(imageId);
}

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
