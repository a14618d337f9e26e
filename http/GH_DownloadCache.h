#pragma once
// The HTTP client's on-disk response cache. Each answer is two files named by
// the MD5 of its URL: the response headers as a property list and the body as
// received (inflated). Requests reach it through GH_CacheDelegate.

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/value.h"

class GH_HTTPRequest;

// Cache policy bits of a request (0: the cache's default).
enum GH_CachePolicy : int {
  GH_DoNotReadFromCacheCachePolicy = 1,
  GH_DoNotWriteToCacheCachePolicy = 2,
  GH_AskServerIfModifiedWhenStaleCachePolicy = 4,
  GH_AskServerIfModifiedCachePolicy = 8,
  GH_OnlyLoadIfNotCachedCachePolicy = 16,
  GH_DontLoadCachePolicy = 32,
  GH_FallbackToCacheIfLoadFailsCachePolicy = 64,
};

// Storage policy: 0 keeps an answer for the session, anything else for good.
enum GH_CacheStoragePolicy : int {
  GH_CacheForSessionDurationCacheStoragePolicy = 0,
  GH_CachePermanentlyCacheStoragePolicy = 1,
};

class GH_CacheDelegate {
 public:
  virtual ~GH_CacheDelegate() = default;
  virtual void clearCachedResponsesForStoragePolicy(int storagePolicy) = 0;
  virtual std::optional<std::string> pathToStoreCachedResponseDataForRequest(GH_HTTPRequest* request) = 0;
  virtual std::optional<std::string> pathToStoreCachedResponseHeadersForRequest(GH_HTTPRequest* request) = 0;
  virtual std::optional<std::string> pathToCachedResponseHeadersForURL(const std::string& url) = 0;
  virtual std::optional<std::string> pathToCachedResponseDataForURL(const std::string& url) = 0;
  virtual std::optional<platform::Data> cachedResponseDataForURL(const std::string& url) = 0;
  virtual std::optional<platform::Dictionary> cachedResponseHeadersForURL(const std::string& url) = 0;
  virtual void removeCachedDataForURL(const std::string& url) = 0;
  virtual void storeResponseForRequest(GH_HTTPRequest* request, double maxAge) = 0;
  virtual bool isCachedDataCurrentForRequest(GH_HTTPRequest* request) = 0;
  virtual void removeCachedDataForRequest(GH_HTTPRequest* request) = 0;
  virtual bool canUseCachedDataForRequest(GH_HTTPRequest* request) = 0;
  virtual void updateExpiryForRequest(GH_HTTPRequest* request, double maxAge) = 0;
  virtual std::optional<platform::Date> expiryDateForRequest(GH_HTTPRequest* request, double maxAge) = 0;
  virtual int defaultCachePolicy() = 0;
};

class GH_DownloadCache : public GH_CacheDelegate {
 public:
  // Respects the server's caching headers, default policy 4, no storage path.
  GH_DownloadCache();

  // The process's cache, in "GH_HTTPRequestCache" under the caches folder.
  static std::shared_ptr<GH_DownloadCache> sharedCache();
  static void setUpCache();
  static void freeCache();
  // Path extensions of server scripts, whose bodies are stored as "html".
  static std::vector<std::string> fileExtensionsToHandleAsHTML();
  // 32 upper-case hex digits of the MD5 of the URL (less one trailing "/").
  static std::optional<std::string> keyForURL(const std::string& url);
  // NO when the answer says no-store or no-cache (Cache-Control, by token) or
  // "Pragma: no-cache".
  static bool serverAllowsResponseCachingForRequest(GH_HTTPRequest* request);

  void setDefaultCachePolicy(int policy);  // 0 is taken as 4
  int defaultCachePolicy() override;
  std::optional<std::string> storagePath() const;
  // Makes the folders; throws platform::Exception when it cannot. Empties the
  // session store of the old and of the new path.
  void setStoragePath(std::optional<std::string> path);
  bool shouldRespectCacheControlHeaders() const;
  void setShouldRespectCacheControlHeaders(bool on);

  std::optional<std::string> pathToFile(const std::string& fileName);

  void clearCachedResponsesForStoragePolicy(int storagePolicy) override;
  std::optional<std::string> pathToStoreCachedResponseDataForRequest(GH_HTTPRequest* request) override;
  std::optional<std::string> pathToStoreCachedResponseHeadersForRequest(GH_HTTPRequest* request) override;
  std::optional<std::string> pathToCachedResponseHeadersForURL(const std::string& url) override;
  std::optional<std::string> pathToCachedResponseDataForURL(const std::string& url) override;
  std::optional<platform::Data> cachedResponseDataForURL(const std::string& url) override;
  std::optional<platform::Dictionary> cachedResponseHeadersForURL(const std::string& url) override;
  void removeCachedDataForURL(const std::string& url) override;
  void storeResponseForRequest(GH_HTTPRequest* request, double maxAge) override;
  bool isCachedDataCurrentForRequest(GH_HTTPRequest* request) override;
  void removeCachedDataForRequest(GH_HTTPRequest* request) override;
  bool canUseCachedDataForRequest(GH_HTTPRequest* request) override;
  void updateExpiryForRequest(GH_HTTPRequest* request, double maxAge) override;
  std::optional<platform::Date> expiryDateForRequest(GH_HTTPRequest* request, double maxAge) override;

 private:
  // Removes the least recently used answers of the permanent store beyond
  // the bounds of http_limits.h (answers kept, bytes).
  void keepPermanentStoreWithinBounds();
  // Marks the answer whose header file this is as used now.
  void markUsed(const std::string& headersPath);

  mutable std::recursive_mutex _accessLock;
  int _defaultCachePolicy = GH_AskServerIfModifiedWhenStaleCachePolicy;
  std::optional<std::string> _storagePath;
  bool _shouldRespectCacheControlHeaders = true;
};
