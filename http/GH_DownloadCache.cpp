/*
 * Keeps HTTP answers on disk under a storage path, each as a header property list and a body file
 * whose names come from the MD5 of the URL. Entries go to a session folder or a permanent folder
 * by the request's storage policy. storeResponseForRequest writes both files;
 * canUseCachedDataForRequest and isCachedDataCurrentForRequest decide from policy bits, validators
 * and a stored expiry whether they may serve a request. Every instance method holds the recursive
 * _accessLock, so methods may call each other while it is held. The permanent store is trimmed by
 * last use after each permanent write.
 */
#include "http/GH_DownloadCache.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>

#include "http/GH_HTTPRequest.h"
#include "http/GH_HTTPResponseParsing.h"
#include "http/http_limits.h"
#include "platform/crypto/crypto.h"
#include "platform/files/files.h"
#include "platform/foundation/dates.h"
#include "platform/foundation/error.h"
#include "platform/foundation/log.h"
#include "platform/foundation/property_list.h"
#include "platform/foundation/strings.h"
#include "platform/net/cache_control.h"
#include "platform/net/cookie_store.h"
#include "platform/runloop/clock.h"

namespace fs = std::filesystem;

namespace {

// Subfolder names under the storage path, one per storage policy.
constexpr const char* kSessionStore = "SessionStore";
constexpr const char* kPermanentStore = "PermanentStore";
// Extra keys added to the stored headers: the expiry in seconds since 1970 and the response
// status.
constexpr const char* kExpiresKey = "X-GH_HTTPRequest-Expires";
constexpr const char* kStatusKey = "X-GH_HTTPRequest-Response-Status-Code";

// Guards creation and release of the shared instance, separately from each cache's own lock.
std::mutex& classLock() {
  static std::mutex m;
  return m;
}
std::shared_ptr<GH_DownloadCache>& sharedInstance() {
  static std::shared_ptr<GH_DownloadCache> s;
  return s;
}

// The body file's extension: the URL path's, "html" for none or a server script.
std::string bodyExtensionForURL(const std::string& url) {
  std::string path;
  if (auto parts = platform::net::splitURL(url)) path = parts->path;
  // With no slash, npos + 1 wraps to 0 and the whole path is taken; "/dir/" gives an empty last
  // part.
  const std::string last = path.substr(path.find_last_of('/') + 1);
  const size_t dot = last.find_last_of('.');
  std::string ext = dot == std::string::npos ? "" : last.substr(dot + 1);
  if (ext.empty()) return "html";
  const auto scripts = GH_DownloadCache::fileExtensionsToHandleAsHTML();
  // The match ignores case: "index.PHP" becomes "php", is in the list, and the body is stored as
  // "html"; "logo.png" keeps "png".
  if (std::find(scripts.begin(), scripts.end(), platform::toLowerAscii(ext)) != scripts.end()) return "html";
  return ext;
}

std::optional<std::string> headersFileName(const std::string& url) {
  auto key = GH_DownloadCache::keyForURL(url);
  if (!key) return std::nullopt;
  return *key + ".cachedheaders";
}

std::optional<std::string> bodyFileName(const std::string& url) {
  auto key = GH_DownloadCache::keyForURL(url);
  if (!key) return std::nullopt;
  return *key + "." + bodyExtensionForURL(url);
}

std::optional<platform::Dictionary> readHeaderFile(const std::string& path) {
  auto v = platform::plist::readFile(path);
  // A missing, corrupt or non-dictionary file all read as no entry, so callers treat the answer as
  // not cached.
  if (!v || !v->isDictionary()) return std::nullopt;  // unreadable counts as absent
  return v->dictionary();
}

void writeHeaderFile(const std::string& path, const platform::Dictionary& headers) {
  platform::plist::writeFile(path, platform::Value(headers));  // failures are ignored
}

// Where one of a request's files goes: the permanent or the session store, as
// its storage policy says.
std::optional<std::string> storePathForRequest(const std::optional<std::string>& storagePath, GH_HTTPRequest* request,
                                               std::optional<std::string> (*fileName)(const std::string& url)) {
  const auto url = request->url();
  if (!storagePath || !url) return std::nullopt;
  auto name = fileName(*url);
  if (!name) return std::nullopt;
  // Any nonzero storage policy counts as permanent, matching clearCachedResponsesForStoragePolicy.
  const char* folder = request->cacheStoragePolicy() != 0 ? kPermanentStore : kSessionStore;
  return (fs::path(*storagePath) / folder / *name).string();
}

// A stored file's time of last use: set from the process's clock, so that
// the order of use holds whatever the file system's own clock says.
void setTimeOfUse(const fs::path& p) {
  const double now = platform::Clock::shared().wallSeconds();
  // Splits the clock into whole seconds and nanoseconds: 100.25 gives 100 s and 250000000 ns.
  const double whole = std::floor(now);
  timespec times[2];
  // Both the access time and the modification time are set; the trimming pass reads the
  // modification time.
  times[0].tv_sec = times[1].tv_sec = static_cast<time_t>(whole);
  times[0].tv_nsec = times[1].tv_nsec = static_cast<long>((now - whole) * 1e9);
  ::utimensat(AT_FDCWD, p.c_str(), times, 0);
}

}  // namespace

// Policy 0 turns into the default of asking the server when the entry is stale.
GH_DownloadCache::GH_DownloadCache() { setDefaultCachePolicy(0); }

std::shared_ptr<GH_DownloadCache> GH_DownloadCache::sharedCache() {
  std::lock_guard<std::mutex> lock(classLock());
  auto& s = sharedInstance();
  if (!s) {
    s = std::make_shared<GH_DownloadCache>();
    const std::string path = (platform::files::cachesDir() / "GH_HTTPRequestCache").string();
    // setStoragePath throws when a folder cannot be made or a file is in the way.
    try {
      s->setStoragePath(path);
    } catch (const platform::Exception& e) {
      // Something in the way of the folders (a file where one should be): the
      // cache goes without a folder, storing and finding nothing, and says so.
      {
        std::lock_guard<std::recursive_mutex> pathLock(s->_accessLock);
        // The throw leaves the new path set, so it is cleared here by hand.
        s->_storagePath.reset();
      }
      platform::logDiag("http", "download cache unusable: %s (%s)", e.reason().c_str(), e.name().c_str());
    }
  }
  return s;
}

// Nothing to prepare: fileExtensionsToHandleAsHTML returns a fixed list.
void GH_DownloadCache::setUpCache() {}  // the extension list is a constant here

void GH_DownloadCache::freeCache() {
  std::lock_guard<std::mutex> lock(classLock());
  // Only the shared pointer is dropped; holders of earlier copies keep their instance.
  sharedInstance().reset();
}

std::vector<std::string> GH_DownloadCache::fileExtensionsToHandleAsHTML() {
  return {"asp", "aspx", "jsp", "php", "rb", "py", "pl", "cgi"};
}

std::optional<std::string> GH_DownloadCache::keyForURL(const std::string& url) {
  std::string s = url;
  if (!s.empty() && s.back() == '/') s.pop_back();
  if (url.empty()) return std::nullopt;
  return platform::crypto::toHex(platform::crypto::md5(s), true);
}

bool GH_DownloadCache::serverAllowsResponseCachingForRequest(GH_HTTPRequest* request) {
  // A request with no response headers counts as allowing caching.
  const auto headers = request->responseHeaders().value_or(platform::Dictionary{});
  if (auto cc = GH_headerValue(headers, "Cache-Control")) {
    const auto parsed = platform::net::parseCacheControl(*cc);
    if (parsed.noCache || parsed.noStore) return false;
  }
  if (auto pragma = GH_headerValue(headers, "Pragma"))
    if (platform::net::parseCacheControl(*pragma).noCache) return false;
  return true;
}

void GH_DownloadCache::setDefaultCachePolicy(int policy) {
  std::lock_guard<std::recursive_mutex> lock(_accessLock);
  _defaultCachePolicy = policy == 0 ? GH_AskServerIfModifiedWhenStaleCachePolicy : policy;
}

int GH_DownloadCache::defaultCachePolicy() {
  std::lock_guard<std::recursive_mutex> lock(_accessLock);
  return _defaultCachePolicy;
}

std::optional<std::string> GH_DownloadCache::storagePath() const {
  std::lock_guard<std::recursive_mutex> lock(_accessLock);
  return _storagePath;
}

bool GH_DownloadCache::shouldRespectCacheControlHeaders() const {
  std::lock_guard<std::recursive_mutex> lock(_accessLock);
  return _shouldRespectCacheControlHeaders;
}

void GH_DownloadCache::setShouldRespectCacheControlHeaders(bool on) {
  std::lock_guard<std::recursive_mutex> lock(_accessLock);
  _shouldRespectCacheControlHeaders = on;
}

void GH_DownloadCache::setStoragePath(std::optional<std::string> path) {
  std::lock_guard<std::recursive_mutex> lock(_accessLock);
  // Clears the session store of the old path while it is still set; the recursive lock lets this
  // nested call relock.
  clearCachedResponsesForStoragePolicy(GH_CacheForSessionDurationCacheStoragePolicy);
  _storagePath = std::move(path);
  if (!_storagePath) return;
  const fs::path root = *_storagePath;
  // Root first, because create_directory makes one level and the subfolders need their parent.
  for (const fs::path& dir : {root, root / kSessionStore, root / kPermanentStore}) {
    std::error_code ec;
    if (fs::exists(dir, ec)) {
      if (!fs::is_directory(dir, ec))
        throw platform::Exception(
            "FileExistsAtCachePath",
            platform::format("Cannot create a directory for the cache at '%s', because a file already exists",
                             dir.c_str()));
      continue;
    }
    fs::create_directory(dir, ec);
    if (!fs::is_directory(dir, ec))
      throw platform::Exception("FailedToCreateCacheDirectory",
                                platform::format("Failed to create a directory for the cache at '%s'", dir.c_str()));
  }
  // The session store of the new path is emptied too, so entries from an earlier session are not
  // served.
  clearCachedResponsesForStoragePolicy(GH_CacheForSessionDurationCacheStoragePolicy);
}

void GH_DownloadCache::clearCachedResponsesForStoragePolicy(int storagePolicy) {
  std::lock_guard<std::recursive_mutex> lock(_accessLock);
  if (!_storagePath) return;
  const fs::path dir = fs::path(*_storagePath) / (storagePolicy != 0 ? kPermanentStore : kSessionStore);
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) return;
  // A listing failure throws; the first entry that cannot be removed also throws and stops the
  // sweep.
  fs::directory_iterator it(dir, ec);
  if (ec)
    throw platform::Exception("FailedToTraverseCacheDirectory",
                              platform::format("Listing cache directory failed at path '%s'", dir.c_str()));
  for (const auto& entry : it) {
    std::error_code rm;
    fs::remove_all(entry.path(), rm);
    if (rm)
      throw platform::Exception("FailedToRemoveCacheFile",
                                platform::format("Failed to remove cached data at path '%s'", dir.c_str()));
  }
}

std::optional<std::string> GH_DownloadCache::pathToStoreCachedResponseDataForRequest(GH_HTTPRequest* request) {
  std::lock_guard<std::recursive_mutex> lock(_accessLock);
  return storePathForRequest(_storagePath, request, bodyFileName);
}

std::optional<std::string> GH_DownloadCache::pathToStoreCachedResponseHeadersForRequest(GH_HTTPRequest* request) {
  std::lock_guard<std::recursive_mutex> lock(_accessLock);
  return storePathForRequest(_storagePath, request, headersFileName);
}

std::optional<std::string> GH_DownloadCache::pathToFile(const std::string& fileName) {
  std::lock_guard<std::recursive_mutex> lock(_accessLock);
  if (!_storagePath) return std::nullopt;
  // The session store is searched first, so it wins when both stores hold the same name.
  for (const char* folder : {kSessionStore, kPermanentStore}) {
    const fs::path p = fs::path(*_storagePath) / folder / fileName;
    if (platform::files::exists(p)) return p.string();
  }
  return std::nullopt;
}

std::optional<std::string> GH_DownloadCache::pathToCachedResponseHeadersForURL(const std::string& url) {
  auto name = headersFileName(url);
  return name ? pathToFile(*name) : std::nullopt;
}

std::optional<std::string> GH_DownloadCache::pathToCachedResponseDataForURL(const std::string& url) {
  auto name = bodyFileName(url);
  return name ? pathToFile(*name) : std::nullopt;
}

std::optional<platform::Data> GH_DownloadCache::cachedResponseDataForURL(const std::string& url) {
  auto path = pathToCachedResponseDataForURL(url);
  return path ? platform::files::readFile(*path) : std::nullopt;
}

std::optional<platform::Dictionary> GH_DownloadCache::cachedResponseHeadersForURL(const std::string& url) {
  auto path = pathToCachedResponseHeadersForURL(url);
  if (!path) return std::nullopt;
  auto headers = readHeaderFile(*path);
  // Reading headers counts as a use, which keeps the entry from being trimmed first.
  if (headers) markUsed(*path);
  return headers;
}

void GH_DownloadCache::markUsed(const std::string& headersPath) {
  std::lock_guard<std::recursive_mutex> lock(_accessLock);
  // Only permanent-store files carry a use time; session entries are never trimmed.
  if (_storagePath && fs::path(headersPath).parent_path() == fs::path(*_storagePath) / kPermanentStore)
    setTimeOfUse(headersPath);
}

void GH_DownloadCache::keepPermanentStoreWithinBounds() {
  using namespace gh_http::limits;
  std::lock_guard<std::recursive_mutex> lock(_accessLock);
  if (!_storagePath) return;
  // An answer is its files of one key (the name before the first dot); its
  // last use is the newest time of its files.
  struct Answer {
    double lastUse = 0;
    uint64_t bytes = 0;
    std::vector<fs::path> files;
  };
  std::map<std::string, Answer> answers;
  std::error_code ec;
  // Files are grouped by the part of the name before the first dot, so "K.cachedheaders" and
  // "K.png" make one answer.
  for (const auto& entry : fs::directory_iterator(fs::path(*_storagePath) / kPermanentStore, ec)) {
    std::error_code fileError;
    if (!entry.is_regular_file(fileError)) continue;
    const std::string name = entry.path().filename().string();
    Answer& a = answers[name.substr(0, name.find('.'))];
    a.bytes += entry.file_size(fileError);
    a.lastUse = std::max(a.lastUse, platform::files::modificationTime(entry.path()).value_or(0));
    a.files.push_back(entry.path());
  }
  // Nothing is removed while both the count and the byte total are within bounds.
  if (answers.size() <= kMaxPermanentCacheEntries) {
    uint64_t total = 0;
    for (const auto& [key, a] : answers) total += a.bytes;
    if (total <= kMaxPermanentCacheBytes) return;
  }
  std::vector<const Answer*> byUse;
  for (const auto& [key, a] : answers) byUse.push_back(&a);
  // Newest first; answers used at the same time keep the map's key order.
  std::stable_sort(byUse.begin(), byUse.end(), [](const Answer* x, const Answer* y) { return x->lastUse > y->lastUse; });
  size_t kept = 0, removed = 0;
  uint64_t keptBytes = 0;
  bool full = false;
  for (const Answer* a : byUse) {
    // Once one answer does not fit, every older one goes too. With bounds of 3 answers and 100
    // bytes, and sizes 40, 50, 30, 5 from newest: 40 and 50 stay (90 bytes), 30 exceeds the 10
    // left, so 30 and 5 are removed.
    full = full || kept + 1 > kMaxPermanentCacheEntries || a->bytes > kMaxPermanentCacheBytes - keptBytes;
    if (!full) {
      ++kept;
      keptBytes += a->bytes;
      continue;
    }
    // Removal errors are ignored; a file that stays is counted again on the next pass.
    for (const auto& f : a->files) fs::remove(f, ec);
    ++removed;
  }
  platform::logDiag("http", "download cache: %zu least recently used answer(s) removed, over the bounds of %zu "
                    "answers and %llu bytes", removed, kMaxPermanentCacheEntries,
                    static_cast<unsigned long long>(kMaxPermanentCacheBytes));
}

void GH_DownloadCache::removeCachedDataForURL(const std::string& url) {
  std::lock_guard<std::recursive_mutex> lock(_accessLock);
  if (!_storagePath) return;
  std::error_code ec;
  if (auto p = pathToCachedResponseHeadersForURL(url)) fs::remove(*p, ec);
  if (auto p = pathToCachedResponseDataForURL(url)) fs::remove(*p, ec);
}

void GH_DownloadCache::removeCachedDataForRequest(GH_HTTPRequest* request) {
  if (auto url = request->url()) removeCachedDataForURL(*url);
}

bool GH_DownloadCache::canUseCachedDataForRequest(GH_HTTPRequest* request) {
  const int policy = request->cachePolicy();
  // Not reading from the cache wins over every other bit, including "don't load".
  if (policy & GH_DoNotReadFromCacheCachePolicy) return false;
  if (policy & GH_DontLoadCachePolicy) return true;
  const auto url = request->url();
  if (!url) return false;
  std::lock_guard<std::recursive_mutex> lock(_accessLock);
  // Headers and body must both exist; reading the headers also marks the entry used.
  if (!cachedResponseHeadersForURL(*url) || !pathToCachedResponseDataForURL(*url)) return false;
  if (policy & GH_OnlyLoadIfNotCachedCachePolicy) return true;
  // A finished request that asked to fall back to the cache may use it.
  if (request->complete() && (policy & GH_FallbackToCacheIfLoadFailsCachePolicy)) return true;
  const bool whenStale = policy & GH_AskServerIfModifiedWhenStaleCachePolicy;
  const bool always = policy & GH_AskServerIfModifiedCachePolicy;
  if (!whenStale && !always) return false;
  // With only "always ask", there must already be a server answer to compare against.
  if (always && !whenStale && !request->responseHeaders()) return false;
  return isCachedDataCurrentForRequest(request);
}

bool GH_DownloadCache::isCachedDataCurrentForRequest(GH_HTTPRequest* request) {
  std::lock_guard<std::recursive_mutex> lock(_accessLock);
  const auto url = request->url();
  if (!_storagePath || !url) return false;
  const auto stored = cachedResponseHeadersForURL(*url);
  if (!stored || !pathToCachedResponseDataForURL(*url)) return false;
  // A 304 from the server confirms the stored copy.
  if (request->responseStatusCode() == 304) return true;
  if (const auto answer = request->responseHeaders(); answer && request->complete()) {
    // Each validator must be in the new answer and equal to the stored one; a missing one counts
    // as changed.
    for (const char* name : {"Etag", "Last-Modified"}) {
      const auto now = GH_headerValue(*answer, name);
      const auto then = GH_headerValue(*stored, name);
      if (!now || now != then) return false;
    }
  }
  // When caching headers are ignored, a stored entry that passed the validators is current.
  if (!_shouldRespectCacheControlHeaders) return true;
  if (const platform::Value* expires = stored->find(kExpiresKey); expires && expires->isNumber())
    return expires->asDouble() >= platform::Clock::shared().wallSeconds();
  return false;
}

std::optional<platform::Date> GH_DownloadCache::expiryDateForRequest(GH_HTTPRequest* request, double maxAge) {
  return GH_HTTPRequest::expiryDateForRequest(request, maxAge);
}

void GH_DownloadCache::storeResponseForRequest(GH_HTTPRequest* request, double maxAge) {
  std::lock_guard<std::recursive_mutex> lock(_accessLock);
  const auto answer = request->responseHeaders();
  if (request->error() || !answer || (request->cachePolicy() & GH_DoNotWriteToCacheCachePolicy)) return;
  const int status = request->responseStatusCode();
  // Only success and redirect answers are stored.
  if (status != 200 && status != 301 && status != 302 && status != 303 && status != 307) return;
  if (_shouldRespectCacheControlHeaders && !serverAllowsResponseCachingForRequest(request)) return;
  const auto headersPath = pathToStoreCachedResponseHeadersForRequest(request);
  const auto bodyPath = pathToStoreCachedResponseDataForRequest(request);
  if (!headersPath || !bodyPath) return;

  platform::Dictionary headers = *answer;
  // The body is stored already inflated, so a Content-Encoding header would misdescribe it.
  if (request->isResponseCompressed())
    for (const auto& k : headers.keys())
      if (platform::equalsIgnoringAsciiCase(k, "Content-Encoding")) headers.remove(k);
  if (auto expiry = expiryDateForRequest(request, maxAge)) headers.set(kExpiresKey, expiry->secondsSince1970);
  headers.set(kStatusKey, status == 304 ? 200 : status);
  writeHeaderFile(*headersPath, headers);

  if (const auto destination = request->downloadDestinationPath()) {
    // A download written straight to the cache's own body path is not copied onto itself.
    if (*destination != *bodyPath) {
      std::error_code ec;
      fs::remove(*bodyPath, ec);
      fs::copy_file(*destination, *bodyPath, ec);
    }
  } else {
    const platform::Data body = request->responseData();
    std::error_code ec;
    // The old body is removed first, so a failed write does not leave stale data beside the new
    // headers.
    fs::remove(*bodyPath, ec);
    platform::files::writeAtomically(*bodyPath, body);
  }
  // Permanent entries get fresh use times before trimming, so the new answer is the last to be
  // removed.
  if (request->cacheStoragePolicy() != GH_CacheForSessionDurationCacheStoragePolicy) {
    setTimeOfUse(*headersPath);
    setTimeOfUse(*bodyPath);
    keepPermanentStoreWithinBounds();
  }
}

void GH_DownloadCache::updateExpiryForRequest(GH_HTTPRequest* request, double maxAge) {
  // Only the expiry key changes; if the header file is unreadable or no expiry can be computed,
  // the entry is left as it is.
  const auto path = pathToStoreCachedResponseHeadersForRequest(request);
  if (!path) return;
  auto headers = readHeaderFile(*path);
  if (!headers) return;
  auto expiry = expiryDateForRequest(request, maxAge);
  if (!expiry) return;
  headers->set(kExpiresKey, expiry->secondsSince1970);
  writeHeaderFile(*path, *headers);
}
