#pragma once
// Where the SDK's downloaded pages live until the HTTP client's own download
// cache takes them: each answer in its own file under the cache folder, named
// as that cache names them (MD5 of the URL, the body's extension), so a page
// stored here is found there and the other way round.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/value.h"

class GH_HTTPRequest;

class KDContentCache {
 public:
  // The folder of permanent answers in the caches folder.
  static std::filesystem::path storagePath();
  // The body file of the URL; nothing for an empty URL.
  static std::optional<std::filesystem::path> pathForURL(const std::string& url);
  static std::optional<platform::Data> cachedResponseDataForURL(const std::string& url);
  // A GET with a 60-second time-out and one retry whose successful answer is
  // written (whole, atomically) to the URL's own file.
  static std::shared_ptr<GH_HTTPRequest> cachedRequestWithURL(const std::string& url);
};
