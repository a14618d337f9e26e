#include "engagement/KDContentCache.h"

#include <algorithm>
#include <cctype>

#include "http/GH_HTTPRequest.h"
#include "platform/crypto/crypto.h"
#include "platform/files/files.h"

namespace fs = std::filesystem;

fs::path KDContentCache::storagePath() {
  return platform::files::cachesDir() / "GH_HTTPRequestCache" / "PermanentStore";
}

std::optional<fs::path> KDContentCache::pathForURL(const std::string& url) {
  if (url.empty()) return std::nullopt;
  std::string keyed = url;
  if (keyed.size() > 1 && keyed.back() == '/') keyed.pop_back();
  const std::string key = platform::crypto::toHex(platform::crypto::md5(keyed), true);
  // The extension of the path: server scripts and none read as pages.
  std::string path = url;
  if (auto scheme = path.find("://"); scheme != std::string::npos) {
    auto slash = path.find('/', scheme + 3);
    path = slash == std::string::npos ? "" : path.substr(slash);
  }
  path = path.substr(0, path.find_first_of("?#"));
  std::string ext;
  auto lastSlash = path.rfind('/');
  auto dot = path.rfind('.');
  if (dot != std::string::npos && (lastSlash == std::string::npos || dot > lastSlash)) ext = path.substr(dot + 1);
  std::string lower = ext;
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  static const char* const kScripts[] = {"asp", "aspx", "jsp", "php", "rb", "py", "pl", "cgi"};
  if (ext.empty() || std::find(std::begin(kScripts), std::end(kScripts), lower) != std::end(kScripts)) ext = "html";
  // A name made of the digest and a checked extension never leaves the folder.
  if (ext.find_first_of("/\\") != std::string::npos) ext = "html";
  return storagePath() / (key + "." + ext);
}

std::optional<platform::Data> KDContentCache::cachedResponseDataForURL(const std::string& url) {
  auto path = pathForURL(url);
  if (!path) return std::nullopt;
  return platform::files::readFile(*path);
}

std::shared_ptr<GH_HTTPRequest> KDContentCache::cachedRequestWithURL(const std::string& url) {
  auto path = pathForURL(url);
  if (!path) return nullptr;
  auto request = GH_HTTPRequest::requestWithURL(url);
  request->setRequestMethod("GET");
  request->setTimeOutSeconds(60.0);
  request->setNumberOfTimesToRetryOnTimeout(1);
  request->setCacheStoragePolicy(1);
  GH_HTTPRequest* raw = request.get();
  const fs::path target = *path;
  request->setCompletionBlock([raw, target] {
    const int status = raw->responseStatusCode();
    if (status < 200 || status > 299) return;
    platform::files::makeDirectories(target.parent_path());
    platform::files::writeAtomically(target, raw->responseData());
  });
  return request;
}
