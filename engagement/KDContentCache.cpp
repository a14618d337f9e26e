/*
 * Thin wrappers over the shared download cache: paths come back as filesystem paths, an empty URL
 * gets no request, and other URLs get a cached request from KDRequestUtils.
 */
#include "engagement/KDContentCache.h"

#include "engagement/KDRequestUtils.h"
#include "http/GH_DownloadCache.h"
#include "http/GH_HTTPRequest.h"

std::optional<std::filesystem::path> KDContentCache::pathForURL(const std::string& url) {
  auto path = GH_DownloadCache::sharedCache()->pathToCachedResponseDataForURL(url);
  if (!path) return std::nullopt;
  return std::filesystem::path(*path);
}

std::optional<platform::Data> KDContentCache::cachedResponseDataForURL(const std::string& url) {
  return GH_DownloadCache::sharedCache()->cachedResponseDataForURL(url);
}

std::shared_ptr<GH_HTTPRequest> KDContentCache::cachedRequestWithURL(const std::string& url) {
  if (url.empty()) return nullptr;
  return KDRequestUtils::cachedRequestWithURL(url);
}
