#pragma once
// The SDK's pages in the HTTP client's shared download cache: each answer is
// kept under its own files for its URL (never in the cache's root folder,
// whose removal would empty the whole cache).

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/value.h"

class GH_HTTPRequest;

class KDContentCache {
 public:
  // Where the body of the URL's stored answer is; nothing when none is stored.
  static std::optional<std::filesystem::path> pathForURL(const std::string& url);
  static std::optional<platform::Data> cachedResponseDataForURL(const std::string& url);
  // A cached GET of the SDK (60-second time-out, one retry) that stores its
  // answer permanently in the shared cache.
  static std::shared_ptr<GH_HTTPRequest> cachedRequestWithURL(const std::string& url);
};
