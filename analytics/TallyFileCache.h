#pragma once
// The agent's general store of archived values per API key ("Tally" in the
// caches folder), and the least-recently-used index of images kept in it.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/files/files.h"
#include "platform/foundation/keyed_archive.h"
#include "platform/foundation/value.h"

class TallyFileCache {
 public:
  // The first call's key and version stay for the process.
  static TallyFileCache* createInstanceWithApiKeyAgentVersion(const std::string& apiKey,
                                                              const std::string& agentVersion);
  static TallyFileCache* instance();

  platform::files::fs::path folder() const;
  platform::files::fs::path pathFor(const std::string& prefix, bool forCurrentAgentVersion) const;
  // The path written, or none when the value cannot be archived.
  std::optional<std::string> savePrefix(const platform::Value& object, const std::string& prefix,
                                        bool forCurrentAgentVersion = true);
  std::optional<platform::Value> get(const std::string& prefix, bool forCurrentAgentVersion = true) const;
  bool remove(const std::string& prefix, bool forCurrentAgentVersion = true);
  void removeCache();

  const std::string& apiKey() const { return apiKey_; }
  const std::string& agentVersion() const { return agentVersion_; }

 private:
  TallyFileCache(std::string apiKey, std::string agentVersion)
      : apiKey_(std::move(apiKey)), agentVersion_(std::move(agentVersion)) {}
  std::string apiKey_;
  std::string agentVersion_;
};

class TallyImageCache {
 public:
  static constexpr int32_t kMaxImageCached = 400;
  // The file cache's name for a stored image cache (not bound to the agent version).
  static constexpr const char* kArchivePrefix = "imageCache";

  // The first call takes the image cache stored in the file cache, when there
  // is a readable one, else makes an empty one.
  static TallyImageCache* createInstanceWithFileCache(TallyFileCache* fileCache);
  static TallyImageCache* recreateInstanceWithFileCache(TallyFileCache* fileCache);
  static TallyImageCache* instance();

  void saveImageId(const platform::Value& image, int64_t imageId);
  std::optional<platform::Value> get(int64_t imageId);
  bool remove(int64_t imageId);
  void setAsMostRecentlyUsed(int64_t imageId);
  std::vector<int64_t> storedIds() const;
  int64_t cacheUpdateTimestamp() const;
  void setCacheUpdateTimestamp(int64_t t);
  static std::string imageIdToFileName(int64_t imageId) { return "tallyImage" + std::to_string(imageId); }
  int32_t maxImageCached() const { return maxImageCached_; }

  // The archived form: "index" (id text -> file name prefix), "maxImageCached",
  // "lru" (ids, least recently used first) and "cacheUpdateTimestamp".
  void encodeWithCoder(platform::KeyedArchiver& coder) const;
  // Read defensively: entries that do not name their own image file, ids
  // repeated or unknown, and what lies beyond the limit are left out.
  static std::unique_ptr<TallyImageCache> initWithCoder(const platform::KeyedUnarchiver& coder,
                                                        TallyFileCache* fileCache);

 private:
  explicit TallyImageCache(TallyFileCache* fileCache) : fileCache_(fileCache) {}
  mutable std::mutex mu_;
  TallyFileCache* fileCache_;
  int32_t maxImageCached_ = kMaxImageCached;
  std::vector<std::pair<int64_t, std::string>> index_;  // id -> file name prefix
  std::vector<int64_t> lru_;                            // least recently used first
  int64_t cacheUpdateTimestamp_ = 0;
};
