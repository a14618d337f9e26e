/*
 * Fetches one URL through a platform connection from the connection factory, acting as its
 * delegate. The delegate may refuse a redirect; otherwise each redirect updates the destination
 * URL. Status 300 and above fails, and the data builds up until completion, when the UTF-8 text
 * and final URL go to the KiteURLConnectionDelegate. With allowCache_ on, bodies whose headers
 * carry a future expiry go into a process-wide map keyed by an MD5 of the URL, and later fetches
 * of that key are answered from it. Each path that ends a running fetch captures what it needs,
 * calls stop(), then notifies, so the callback can start a new fetch.
 */
#include "ads/kite/net/KiteURLConnection.h"

#include <map>

#include "ads/kite/core/KiteNumberUtilities.h"
#include "ads/kite/core/kite_url.h"
#include "ads/kite/net/KiteNetworkUtilities.h"
#include "platform/files/files.h"
#include "platform/foundation/instances.h"
#include "platform/foundation/strings.h"
#include "platform/runloop/clock.h"
#include "platform/runloop/run_loop.h"

struct KiteURLConnection::Cached {
  std::string body;
  std::string destinationURL;
  double expireDate = 0;
};

namespace {

// The process's memory cache (main thread only).
std::map<std::string, KiteURLConnection::Cached>& memoryCache() {
  // Built on first use and shared by every connection in the process.
  static std::map<std::string, KiteURLConnection::Cached> cache;
  return cache;
}

// Registered during static initialization, so a platform instance reset also empties the cache.
const bool kCacheResetRegistered = platform::registerInstanceReset([] { memoryCache().clear(); });

// The body as UTF-8 text; bytes that are not UTF-8 read as no text at all
// (an empty body, which the ad object takes as no ad).
std::string bodyText(const platform::Data& data) {
  std::string text(data.begin(), data.end());
  // Invalid UTF-8 gives an empty string rather than partly decoded text.
  if (!platform::isValidUtf8(text)) text.clear();
  return text;
}

}  // namespace

KiteURLConnection::KiteURLConnection() { (void)kCacheResetRegistered; }

KiteURLConnection::~KiteURLConnection() {
  delegate_ = nullptr;
  stop();
}

void KiteURLConnection::clearCache() { memoryCache().clear(); }
size_t KiteURLConnection::cacheSize() { return memoryCache().size(); }

platform::net::URLRequest KiteURLConnection::requestForURL(const std::string& url) {
  // Each request gets the idle time-out, the total deadline and the body cap.
  platform::net::URLRequest request(url, kIdleTimeoutSeconds);
  request.deadlineSeconds = kTotalDeadlineSeconds;
  request.maxBodyBytes = kMaxBodyBytes;
  // The header is set only for a non-empty user agent.
  if (auto ua = KiteNetworkUtilities::userAgentString(); ua && !ua->empty()) request.headers.set("User-Agent", *ua);
  return request;
}

std::shared_ptr<KiteMConnectionFactory> KiteURLConnection::connectionFactory() {
  return KiteMNSURLConnectionFactory::sharedFactory();
}

std::filesystem::path KiteURLConnection::defaultCachePath() { return platform::files::cachesDir() / "AdKite"; }

std::string KiteURLConnection::cacheKeyForURL(const std::string& url) {
  std::string text = url;
  if (auto slot = KiteNetworkUtilities::parameterValueForKeyFromURL("slotname", url)) {
    if (auto parts = kite::splitURL(url)) text = parts->host + parts->path + *slot;
  }
  return KiteNumberUtilities::md5OfString(text);
}

std::optional<KiteURLConnection::Cached> KiteURLConnection::cachedResponseForURL(const std::string& url) {
  auto& cache = memoryCache();
  auto it = cache.find(cacheKeyForURL(url));
  if (it == cache.end()) return std::nullopt;
  // Only an expiry strictly in the future hits; an expired entry is erased on lookup.
  if (it->second.expireDate > platform::Clock::shared().wallSeconds()) return it->second;
  cache.erase(it);
  return std::nullopt;
}

void KiteURLConnection::tryToStoreResponseAndData() {
  if (!response_) return;
  const auto expire = KiteNetworkUtilities::expirationDateFromHeaders(response_->headers);
  // Responses with no expiry, or one already past, are not cached.
  if (!expire || expire->secondsSince1970 <= platform::Clock::shared().wallSeconds()) return;
  auto& cache = memoryCache();
  // Past the cap the whole cache is emptied, not one entry, so it can hold one entry more than
  // kCacheEntries.
  if (cache.size() > kCacheEntries) cache.clear();
  // Keyed by the source URL but storing the final destination, so a hit reports the URL the body
  // came from.
  cache[cacheKeyForURL(sourceURL_)] = Cached{bodyText(receivedData_), destinationURL_, expire->secondsSince1970};
}

void KiteURLConnection::startWithURLForDelegate(const std::string& url, KiteURLConnectionDelegate* delegate) {
  // A start during a fetch is ignored, and the delegate is left unchanged.
  if (isInProgress_) return;
  delegate_ = delegate;
  sourceURL_ = destinationURL_ = url;
  if (allowCache_) {
    if (auto hit = cachedResponseForURL(url)) {
      // Answered at once with no connection; isInProgress stays false.
      if (delegate_) delegate_->loadDidFinishBaseURL(hit->body, hit->destinationURL);
      return;
    }
  }
  // Created unstarted, so the buffers are cleared before any callback can arrive.
  connection_ = connectionFactory()->newConnectionWithRequestDelegateStartImmediately(requestForURL(url), this, false);
  if (!connection_) {
    // Status -1 marks that no HTTP answer came.
    if (delegate_) delegate_->loadDidFailHttpStatusCode(std::nullopt, -1);
    return;
  }
  receivedData_.clear();
  response_.reset();
  isInProgress_ = true;
  connection_->start();
}

void KiteURLConnection::stop() {
  sourceURL_.clear();
  destinationURL_.clear();
  if (connection_) {
    connection_->cancel();
    // Let go of it once its own call (which may be running now) is over.
    platform::RunLoop::current().post([gone = std::move(connection_)] {});
  }
  connection_.reset();
  response_.reset();
  receivedData_.clear();
  isInProgress_ = false;
}

std::optional<platform::net::URLRequest> KiteURLConnection::connectionWillSendRequestRedirectResponse(
    platform::net::URLConnection&, const platform::net::URLRequest& request,
    const platform::net::URLResponse* redirectResponse) {
  // A call with no redirect response is the first request, which goes out unchanged.
  if (!redirectResponse) return request;
  if (delegate_) {
    // A non-null error refuses the redirect: the fetch is stopped and reported, and returning
    // nullopt keeps the redirect from being followed.
    if (auto refusal = delegate_->shouldRedirectToURL(request.url)) {
      auto* d = delegate_;
      stop();
      d->loadDidFailHttpStatusCode(refusal, -1);
      return std::nullopt;
    }
  }
  destinationURL_ = request.url;
  if (delegate_) delegate_->loadDidReceiveRedirectResponse(*redirectResponse);
  return request;
}

void KiteURLConnection::connectionDidReceiveResponse(platform::net::URLConnection&,
                                                     const platform::net::URLResponse& response) {
  response_ = response;
  // A new response drops the data buffered for an earlier one.
  receivedData_.clear();
  // Copied now, since stop() below clears sourceURL_.
  const std::string source = sourceURL_;
  // The delegate can turn caching on; it stays on for later fetches by this object.
  if (delegate_ && delegate_->loadShouldUseCachedResponse(response)) allowCache_ = true;
  // The delegate's callback may have called stop().
  if (!isInProgress_) return;  // the delegate ended the fetch
  // An error page is no ad.
  if (response.statusCode >= 300) {
    auto* d = delegate_;
    const int status = static_cast<int>(response.statusCode);
    stop();
    if (d) d->loadDidFailHttpStatusCode(std::nullopt, status);
    return;
  }
  if (allowCache_) {
    // A fresh cache entry for the source wins over the body still to come.
    if (auto hit = cachedResponseForURL(source)) {
      auto* d = delegate_;
      stop();
      if (d) d->loadDidFinishBaseURL(hit->body, hit->destinationURL);
    }
  }
}

void KiteURLConnection::connectionDidReceiveData(platform::net::URLConnection&, const platform::Data& data) {
  receivedData_.insert(receivedData_.end(), data.begin(), data.end());
}

void KiteURLConnection::connectionDidFinishLoading(platform::net::URLConnection&) {
  // Stored before stop(), which clears the response and data.
  if (allowCache_) tryToStoreResponseAndData();
  auto* d = delegate_;
  const std::string body = bodyText(receivedData_);
  const std::string base = destinationURL_;
  stop();
  if (d) d->loadDidFinishBaseURL(body, base);
}

void KiteURLConnection::connectionDidFailWithError(platform::net::URLConnection&, const platform::Error& error) {
  auto* d = delegate_;
  // Reports the received status if a response came, else -1.
  const int status = response_ ? static_cast<int>(response_->statusCode) : -1;
  stop();
  if (d) d->loadDidFailHttpStatusCode(error, status);
}
