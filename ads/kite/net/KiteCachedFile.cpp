/*
 * Keeps a local copy of one URL's body under the caches folder, in a path built from the host and
 * a hash of the URL. validate starts a conditional GET that sends the file's modification time as
 * If-Modified-Since. A 304 ends the fetch without writing. A 200 body is gathered, offered to the
 * delegate, written atomically, and given the server's Last-Modified as its file time, so the next
 * validation sends that date back. Every failure, including the overall deadline, goes through
 * failWith, which tears the connection down before telling the delegate. Callbacks call
 * shared_from_this, so the object must be owned by a shared_ptr.
 */
#include "ads/kite/net/KiteCachedFile.h"

#include <sys/time.h>

#include "ads/kite/core/kite_url.h"
#include "ads/kite/net/KiteMNSURLConnectionFactory.h"
#include "ads/kite/net/KiteNetworkUtilities.h"
#include "platform/files/files.h"
#include "platform/foundation/dates.h"
#include "platform/foundation/strings.h"
#include "platform/net/url_error.h"
#include "platform/runloop/clock.h"
#include "platform/runloop/run_loop.h"

namespace {

// The platform's "cannot write to file" code of the URL loading errors.
constexpr long kCannotWriteToFile = -3003;

// A stable 64-bit FNV-1a hash of the URL text.
uint64_t urlHash(std::string_view text) {
  uint64_t h = 1469598103934665603ull;
  for (unsigned char c : text) {
    h ^= c;
    h *= 1099511628211ull;
  }
  return h;
}

// A host usable as a folder name: letters, digits, "-" and "." only, never "." or "..".
std::string hostFolder(const std::optional<std::string>& url) {
  const auto parts = url ? kite::splitURL(*url) : std::nullopt;
  std::string host = parts ? parts->host : std::string();
  // Uppercase is not in the set, so a host "Example.com" becomes "_", as does a missing or
  // unparsable URL. The hash still keeps such files apart.
  const bool plain = !host.empty() && host != "." && host != ".." &&
                     host.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789-.") == std::string::npos;
  return plain ? host : "_";
}

platform::Error kiteURLError(long code, const std::string& description, const std::string& url) {
  return platform::Error{platform::net::kURLErrorDomain, code,
                         platform::Value(platform::Dictionary{{"NSLocalizedDescription", platform::Value(description)},
                                                              {"NSErrorFailingURLStringKey", platform::Value(url)}})};
}

}  // namespace

std::shared_ptr<KiteCachedFile> KiteCachedFile::initWithDelegateURL(KiteCachedFileDelegate* delegate, std::string url) {
  // Built straight into a shared_ptr because the fetch and connection callbacks call
  // shared_from_this.
  return std::shared_ptr<KiteCachedFile>(new KiteCachedFile(delegate, std::move(url)));
}

KiteCachedFile::KiteCachedFile(KiteCachedFileDelegate* delegate, std::string url)
    : delegate_(delegate), sourceURL_(url), httpDestinationURL_(std::move(url)) {}

KiteCachedFile::~KiteCachedFile() {
  delegate_ = nullptr;
  cleanUpConnection();
}

void KiteCachedFile::validate() {
  // Does nothing while a fetch is running, so repeated calls never restart it.
  if (!connection_) beginFetchWithCacheBuster(false);
}

void KiteCachedFile::validateWithCacheBuster() {
  if (!connection_) beginFetchWithCacheBuster(true);
}

void KiteCachedFile::validateWithDelegateURL(KiteCachedFileDelegate* delegate, std::string url) {
  // The old file must be removed before clear drops the cached path; in the other order, the path
  // would be rebuilt from no URL and a different file deleted.
  invalidate();
  clear();
  delegate_ = delegate;
  sourceURL_ = url;
  httpDestinationURL_ = std::move(url);
  validate();
}

void KiteCachedFile::invalidate() {
  cleanUpConnection();
  platform::files::removeRecursively(filePath());
}

void KiteCachedFile::clear() {
  cleanUpConnection();
  sourceURL_.reset();
  filePath_.reset();
  httpDestinationURL_.reset();
  httpHeaders_ = {};
}

std::string KiteCachedFile::filePath() {
  // Computed once from sourceURL_ and kept until clear resets it.
  if (!filePath_) {
    const std::string folder = hostFolder(sourceURL_);
    filePath_ = (platform::files::cachesDir() / folder /
                 platform::format("%llx", static_cast<unsigned long long>(urlHash(sourceURL_.value_or("")))))
                    .string();
  }
  return *filePath_;
}

bool KiteCachedFile::fileExists() { return platform::files::exists(filePath()); }

std::optional<platform::Data> KiteCachedFile::contentAsData() {
  const auto size = platform::files::size(filePath());
  // A missing file, or one over the same limit the download enforces, gives no data.
  if (!size || *size > kMaxBodyBytes) return std::nullopt;
  return platform::files::readFile(filePath());
}

std::optional<std::string> KiteCachedFile::contentAsString() {
  auto data = contentAsData();
  if (!data) return std::nullopt;
  std::string text = platform::textOf(*data);
  // Bytes that are not valid UTF-8 give no string rather than damaged text.
  if (!platform::isValidUtf8(text)) return std::nullopt;
  return text;
}

std::shared_ptr<const platform::image::Image> KiteCachedFile::contentAsImage() {
  const auto data = contentAsData();
  if (!data) return nullptr;
  auto picture = platform::image::decode(data->data(), data->size());
  if (!picture) return nullptr;
  const std::string url = sourceURL_.value_or("");
  const auto parts = kite::splitURL(url);
  const std::string path = parts ? parts->path : std::string();
  const std::string last = path.substr(path.find_last_of('/') == std::string::npos ? 0 : path.find_last_of('/') + 1);
  if (last.find("@2x") != std::string::npos) picture->scale = 2;
  return std::make_shared<const platform::image::Image>(std::move(*picture));
}

std::optional<std::string> KiteCachedFile::fileModificationDate() {
  const auto t = platform::files::modificationTime(filePath());
  if (!t) return std::nullopt;
  std::string text = platform::dates::rfc1123(platform::Date{*t});
  // Stored without the zone; the request builder adds " GMT" back when sending it.
  if (platform::hasSuffix(text, " GMT")) text.resize(text.size() - 4);
  return text;
}

std::string KiteCachedFile::description() {
  return platform::format("<KiteCachedFile: %p> HTTP code: %i\n\turl: %s\n\tfile: %s", static_cast<void*>(this),
                          httpStatusCode_, sourceURL_.value_or("(null)").c_str(), filePath().c_str());
}

void KiteCachedFile::beginFetchWithCacheBuster(bool cacheBuster) {
  platform::net::URLRequest request(sourceURL_.value_or(""), kIdleTimeoutSeconds);
  if (cacheBuster) {
    // Seconds since 2001 without decimals become the "unique" query value, which changes each
    // second; if appending fails, the URL stays as it was.
    const double since2001 = platform::Clock::shared().wallSeconds() - platform::Date::kSeconds1970To2001;
    request.url = KiteNetworkUtilities::appendQueryKeyValueToURL("unique", platform::format("%.0f", since2001),
                                                                 request.url)
                      .value_or(request.url);
    request.cachePolicy = platform::net::CachePolicy::ReloadIgnoringLocalCacheData;
  }
  request.handlesCookies = true;
  if (auto ua = KiteNetworkUtilities::userAgentString(); ua && !ua->empty()) request.headers.set("User-Agent", *ua);
  // Sent in the standard HTTP date form, zone included: a server may ignore a
  // date without one and send the whole script again.
  if (fileExists())
    if (auto since = fileModificationDate()) request.headers.set("If-Modified-Since", *since + " GMT");

  auto keep = shared_from_this();
  // With no source URL, no connection is made, and the delegate hears of a failure with no error
  // before this returns.
  if (sourceURL_)
    connection_ = KiteMNSURLConnectionFactory::sharedFactory()->newConnectionWithRequestDelegateStartImmediately(
        request, this, false);
  if (!connection_) {
    if (delegate_) delegate_->cachedFileDownloadDidFail(*this, std::nullopt);
    return;
  }
  receivedData_.clear();
  // The whole download, redirects and all, gets this long.
  std::weak_ptr<KiteCachedFile> weak = keep;
  // The timer captures only a weak pointer, so it does not keep the object alive.
  deadline_ = platform::RunLoop::current().scheduleTimer(kTotalDeadlineSeconds, false, [weak](platform::Timer&) {
    auto self = weak.lock();
    // A timer firing after cleanup finds no connection and does nothing.
    if (!self || !self->connection_) return;
    self->failWith(kiteURLError(platform::net::kURLErrorTimedOut, "The download took too long.",
                                self->connection_->currentRequest().url));
  });
  connection_->start();
}

void KiteCachedFile::cleanUpConnection() {
  // Every step checks or resets its own field, so a second call does nothing new.
  if (deadline_) deadline_->invalidate();
  deadline_.reset();
  if (connection_) connection_->cancel();
  connection_.reset();
  receivedData_.clear();
  receivedModificationDate_.clear();
}

void KiteCachedFile::failWith(const std::optional<platform::Error>& error) {
  // The delegate may drop its last reference during the callback; keep holds the object until this
  // returns.
  auto keep = shared_from_this();
  cleanUpConnection();
  if (delegate_) delegate_->cachedFileDownloadDidFail(*this, error);
}

void KiteCachedFile::endSuccessfully() {
  auto keep = shared_from_this();
  cleanUpConnection();
  if (delegate_) delegate_->cachedFileDownloadDidEnd(*this);
}

std::optional<platform::net::URLRequest> KiteCachedFile::connectionWillSendRequestRedirectResponse(
    platform::net::URLConnection&, const platform::net::URLRequest& request,
    const platform::net::URLResponse* redirectResponse) {
  auto keep = shared_from_this();
  std::string next = request.url;
  if (redirectResponse) {
    // Where the loader could not place the target (another scheme), the header says it.
    if (next.empty()) next = redirectResponse->headers.get("Location");
    // Replaced by the final response's headers once it arrives.
    httpHeaders_ = redirectResponse->headers;
  }
  httpDestinationURL_ = next;
  if (redirectResponse && delegate_) {
    // A returned error refuses the redirect and ends the download with that error.
    if (auto refusal = delegate_->cachedFileShouldRedirectToURL(*this, next)) {
      failWith(refusal);
      return std::nullopt;
    }
  }
  // Only http and https are fetched; anything else ends the download here.
  if (redirectResponse && !platform::net::URLConnection::canHandleRequest(request)) {
    failWith(kiteURLError(platform::net::kURLErrorUnsupportedURL, "unsupported URL", next));
    return std::nullopt;
  }
  return request;
}

void KiteCachedFile::connectionDidReceiveResponse(platform::net::URLConnection&,
                                                  const platform::net::URLResponse& response) {
  auto keep = shared_from_this();
  httpStatusCode_ = static_cast<int>(response.statusCode);
  httpHeaders_ = response.headers;
  receivedData_.clear();
  // Keeps Last-Modified up to "GMT", so a value ending "12:00:00 GMT" is stored as "12:00:00 "
  // with a trailing blank that is trimmed before parsing.
  if (httpStatusCode_ == 200) {
    const std::string modified = response.headers.get("Last-Modified");
    const size_t gmt = modified.find("GMT");
    receivedModificationDate_ = gmt == std::string::npos ? modified : modified.substr(0, gmt);
  } else if (httpStatusCode_ == 304) {
    // The copy is current: success without reading a body or writing the file.
    endSuccessfully();
  } else if (httpStatusCode_ < 200 || httpStatusCode_ > 299) {
    // Outside 2xx, the fetch fails without an error object; other 2xx codes go on to finish
    // loading.
    failWith(std::nullopt);
  }
}

void KiteCachedFile::connectionDidReceiveData(platform::net::URLConnection&, const platform::Data& data) {
  // Checked before appending, so a chunk that would cross the limit fails the whole download and
  // keeps none of it.
  if (receivedData_.size() + data.size() > kMaxBodyBytes) {
    failWith(kiteURLError(platform::net::kURLErrorDataLengthExceedsMaximum, "The download is too large.",
                          httpDestinationURL_.value_or("")));
    return;
  }
  receivedData_.insert(receivedData_.end(), data.begin(), data.end());
}

void KiteCachedFile::connectionDidFinishLoading(platform::net::URLConnection&) {
  auto keep = shared_from_this();
  // Another 2xx answer (204 and the like) succeeds and leaves the copy as it is.
  if (httpStatusCode_ != 200) {
    // Only a 2xx other than 200 gets here, since other codes ended at the response.
    endSuccessfully();
    return;
  }
  saveDataToFile();
}

void KiteCachedFile::connectionDidFailWithError(platform::net::URLConnection&, const platform::Error& error) {
  failWith(error);
}

void KiteCachedFile::saveDataToFile() {
  auto keep = shared_from_this();
  // Body and date are taken out first because cleanUpConnection clears both.
  const platform::Data data = std::move(receivedData_);
  const std::string modified = receivedModificationDate_;
  cleanUpConnection();
  // A vetoed body fails the download and leaves any earlier file untouched.
  if (delegate_ && !delegate_->cachedFileShouldKeepBody(*this, httpHeaders_, data)) {
    failWith(kiteURLError(platform::net::kURLErrorBadServerResponse, "The download is not what was asked for.",
                          httpDestinationURL_.value_or("")));
    return;
  }
  const std::filesystem::path path = filePath();
  // The host folder may not exist yet on a first download.
  platform::files::makeDirectories(path.parent_path());
  if (!platform::files::writeAtomically(path, data)) {
    failWith(kiteURLError(kCannotWriteToFile, "The download could not be saved.", sourceURL_.value_or("")));
    return;
  }
  // The delegate is told before the time is set, so fileModificationDate read inside this callback
  // gives the write time.
  if (delegate_) delegate_->cachedFileDownloadDidEnd(*this);
  if (modified.empty()) return;
  // " GMT" is re-added to parse; a date that does not parse leaves the write time, which the next
  // request then sends.
  if (auto when = platform::dates::parseRfc1123(std::string(platform::trimBlanks(modified)) + " GMT")) {
    // Access and modification times both get the server's time.
    const timeval times[2] = {{static_cast<time_t>(when->secondsSince1970), 0},
                              {static_cast<time_t>(when->secondsSince1970), 0}};
    utimes(path.c_str(), times);
  }
}
