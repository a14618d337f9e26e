// The request object, its defaults and the state all requests share.
#include "http/GH_HTTPRequest.h"

#include <algorithm>
#include <deque>
#include <filesystem>
#include <numeric>
#include <set>
#include <string>
#include <tuple>
#include <unordered_map>

#include "http/GH_DataDecompressor.h"
#include "http/GH_DownloadCache.h"
#include "http/GH_HTTPRequestImpl.h"
#include "http/GH_HTTPResponseParsing.h"
#include "platform/net/cache_control.h"
#include "platform/net/cookie_store.h"
#include "http/GH_InputStream.h"
#include "http/http_limits.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/device.h"
#include "platform/foundation/locale.h"
#include "platform/foundation/instances.h"
#include "platform/foundation/log.h"
#include "platform/foundation/mime_types.h"
#include "platform/foundation/text_encoding.h"
#include "platform/foundation/notification_center.h"
#include "platform/net/http_stream.h"
#include "platform/foundation/strings.h"
#include "platform/runloop/clock.h"
#include "platform/runloop/run_loop.h"
#include "platform/runloop/threads.h"

namespace gh_http {

// Built on the first call and never deleted, so the detached network thread and the handler
// registered with atexit can still reach it while the process exits; C++ runs the static
// initialiser once even when threads race to make the first call.
ClassState& classState() {
  static ClassState* s = new ClassState();  // lives for the process, as the network thread does
  return *s;
}

// Every date in this file comes from here: expiry dates, bandwidth windows and wake-up times. They
// therefore follow the shared clock, which a test may make virtual.
double now() { return platform::Clock::shared().wallSeconds(); }

}  // namespace gh_http

using gh_http::classState;
using gh_http::now;

// --- Creation ----------------------------------------------------------------

GH_HTTPRequest::GH_HTTPRequest(std::optional<std::string> url) {
  // Defaults of every new request; the class default time-out is read now.
  _timeOutSeconds = defaultTimeOutSeconds();
  _url = std::move(url);
  // The class default cache is read once, here: a later setDefaultCache reaches only requests made
  // after it, and the two-argument requestWithURL overwrites it.
  _downloadCache = defaultCache();
}

GH_HTTPRequest::~GH_HTTPRequest() {
  // Nothing is sent again now: every temporary file goes.
  _authenticationNeeded = 0;
  _willRetryRequest = false;
  _needsRedirect = false;
  // These flags are set before cancelLoad runs, so cancelLoad sees a request that is going away
  // with no retry, redirect or authentication still pending.
  _releasing = true;
  cancelLoad();
  if (_statusTimer) _statusTimer->invalidate();
  endBackgroundTask();
  releaseBlocksOnMainThread();
}

// Requests are always owned by a shared_ptr so that weak_from_this in HEADRequest yields a working
// link; on an object not owned by a shared_ptr it would be empty.
std::shared_ptr<GH_HTTPRequest> GH_HTTPRequest::requestWithURL(std::optional<std::string> url) {
  return std::make_shared<GH_HTTPRequest>(std::move(url));
}

std::shared_ptr<GH_HTTPRequest> GH_HTTPRequest::requestWithURL(std::optional<std::string> url,
                                                               std::shared_ptr<GH_CacheDelegate> cache,
                                                               int cachePolicy) {
  // The cache and policy are set after construction, so they replace the class default cache that
  // the constructor took.
  auto r = requestWithURL(std::move(url));
  r->setDownloadCache(std::move(cache));
  r->setCachePolicy(cachePolicy);
  return r;
}

std::shared_ptr<GH_CacheDelegate> GH_HTTPRequest::defaultCache() {
  auto& s = classState();
  std::lock_guard<std::mutex> lock(s.classLock);
  // A copy of the shared_ptr is returned, so the caller keeps the cache alive even if
  // setDefaultCache swaps it out.
  return s.defaultCache;
}

void GH_HTTPRequest::setDefaultCache(std::shared_ptr<GH_CacheDelegate> cache) {
  auto& s = classState();
  std::lock_guard<std::mutex> lock(s.classLock);
  s.defaultCache = std::move(cache);
}

// Only configuration is carried over. Status, headers, response data, error and cookies received
// all start fresh, and the copy keeps the class default cache its constructor took rather than
// this request's cache. The accessors above take _cancelledLock one at a time before _propertyLock
// is held, so the copy is not one snapshot across both locks.
std::shared_ptr<GH_HTTPRequest> GH_HTTPRequest::copy() const {
  auto r = std::make_shared<GH_HTTPRequest>(url());
  r->_delegate = delegate();
  r->_uploadProgressDelegate = uploadProgressDelegate();
  r->_downloadProgressDelegate = downloadProgressDelegate();
  r->_requestMethod = requestMethod();
  std::lock_guard<std::recursive_mutex> lock(_propertyLock);
  r->_postBody = _postBody;
  r->_shouldStreamPostDataFromDisk = _shouldStreamPostDataFromDisk;
  r->_postBodyFilePath = _postBodyFilePath;
  r->_requestHeaders = _requestHeaders;
  r->_requestCookies = _requestCookies;
  r->_cookiesFromStore = _cookiesFromStore;
  r->_useCookiePersistence = _useCookiePersistence;
  r->_useKeychainPersistence = _useKeychainPersistence;
  r->_useSessionPersistence = _useSessionPersistence;
  r->_allowCompressedResponse = _allowCompressedResponse;
  r->_downloadDestinationPath = _downloadDestinationPath;
  r->_temporaryFileDownloadPath = _temporaryFileDownloadPath;
  r->_username = _username;
  r->_password = _password;
  r->_domain = _domain;
  r->_proxyUsername = _proxyUsername;
  r->_proxyPassword = _proxyPassword;
  r->_proxyDomain = _proxyDomain;
  r->_proxyHost = _proxyHost;
  r->_proxyPort = _proxyPort;
  r->_proxyType = _proxyType;
  r->_shouldPresentAuthenticationDialog = _shouldPresentAuthenticationDialog;
  r->_shouldPresentProxyAuthenticationDialog = _shouldPresentProxyAuthenticationDialog;
  r->_postLength = _postLength;
  r->_haveBuiltPostBody = _haveBuiltPostBody;
  r->_didStartSelector = _didStartSelector;
  r->_didFinishSelector = _didFinishSelector;
  r->_didFailSelector = _didFailSelector;
  r->_timeOutSeconds = _timeOutSeconds;
  r->_totalTimeOutSeconds = _totalTimeOutSeconds;
  r->_maximumResponseSize = _maximumResponseSize;
  r->_maximumDownloadSize = _maximumDownloadSize;
  r->_shouldResetDownloadProgress = _shouldResetDownloadProgress;
  r->_shouldResetUploadProgress = _shouldResetUploadProgress;
  r->_showAccurateProgress = _showAccurateProgress;
  r->_defaultResponseEncoding = _defaultResponseEncoding;
  r->_allowResumeForFileDownloads = _allowResumeForFileDownloads;
  r->_userInfo = _userInfo;
  r->_tag = _tag;
  r->_useHTTPVersionOne = _useHTTPVersionOne;
  r->_shouldRedirect = _shouldRedirect;
  r->_validatesSecureCertificate = _validatesSecureCertificate;
  r->_clientCertificateIdentity = _clientCertificateIdentity;
  r->_clientCertificates = _clientCertificates;
  r->_shouldPresentCredentialsBeforeChallenge = _shouldPresentCredentialsBeforeChallenge;
  r->_numberOfTimesToRetryOnTimeout = _numberOfTimesToRetryOnTimeout;
  r->_shouldUseRFC2616RedirectBehaviour = _shouldUseRFC2616RedirectBehaviour;
  r->_shouldAttemptPersistentConnection = _shouldAttemptPersistentConnection;
  r->_persistentConnectionTimeoutSeconds = _persistentConnectionTimeoutSeconds;
  r->_PACurl = _PACurl;
  return r;
}

// Makes a lighter sibling for a HEAD probe. It carries headers, cookies, credentials, proxy,
// time-out and certificate settings, but no body, delegates, selectors or download paths.
std::shared_ptr<GH_HTTPRequest> GH_HTTPRequest::HEADRequest() {
  auto r = requestWithURL(url());
  {
    std::lock_guard<std::recursive_mutex> lock(_propertyLock);
    r->_requestHeaders = _requestHeaders;
    r->_requestCookies = _requestCookies;
    r->_useCookiePersistence = _useCookiePersistence;
    r->_useKeychainPersistence = _useKeychainPersistence;
    r->_useSessionPersistence = _useSessionPersistence;
    r->_allowCompressedResponse = _allowCompressedResponse;
    r->_username = _username;
    r->_password = _password;
    r->_domain = _domain;
    r->_proxyUsername = _proxyUsername;
    r->_proxyPassword = _proxyPassword;
    r->_proxyDomain = _proxyDomain;
    r->_proxyHost = _proxyHost;
    r->_proxyPort = _proxyPort;
    r->_proxyType = _proxyType;
    r->_shouldPresentAuthenticationDialog = _shouldPresentAuthenticationDialog;
    r->_shouldPresentProxyAuthenticationDialog = _shouldPresentProxyAuthenticationDialog;
    r->_timeOutSeconds = _timeOutSeconds;
    r->_totalTimeOutSeconds = _totalTimeOutSeconds;
    r->_useHTTPVersionOne = _useHTTPVersionOne;
    r->_validatesSecureCertificate = _validatesSecureCertificate;
    r->_clientCertificateIdentity = _clientCertificateIdentity;
  r->_clientCertificates = _clientCertificates;
    r->_shouldPresentCredentialsBeforeChallenge = _shouldPresentCredentialsBeforeChallenge;
    r->_numberOfTimesToRetryOnTimeout = _numberOfTimesToRetryOnTimeout;
    r->_shouldUseRFC2616RedirectBehaviour = _shouldUseRFC2616RedirectBehaviour;
    r->_shouldAttemptPersistentConnection = _shouldAttemptPersistentConnection;
    r->_persistentConnectionTimeoutSeconds = _persistentConnectionTimeoutSeconds;
    r->_PACurl = _PACurl;
  }
  // A weak link, so the probe never keeps the main request alive; the probe must lock it and check
  // the result before use.
  r->_mainRequest = weak_from_this();
  // This runs after the copying, and the probe has no body or body file, so the
  // persistent-connection setting copied above stays as it was.
  r->setRequestMethod("HEAD");
  return r;
}

// --- Accessors under the cancelled lock ------------------------------------------

std::optional<std::string> GH_HTTPRequest::url() const {
  // Most per-request state below is read and written under this one lock, so a reader never sees a
  // half-changed URL, status or cancel flag.
  std::lock_guard<platform::CallOutMutex> lock(_cancelledLock);
  return _url;
}

void GH_HTTPRequest::setURL(std::optional<std::string> url) {
  std::lock_guard<platform::CallOutMutex> lock(_cancelledLock);
  // Setting the same URL again returns early, which keeps any credentials already earned for it.
  if (url == _url) return;
  _url = std::move(url);
  // What answered the old URL's challenges is not for the new one.
  _requestAuthentication.reset();
  _proxyAuthentication.reset();
  _ntlmCredentials.reset();
  _proxyNTLMCredentials.reset();
  _redirectURL.reset();
  if (_awaitingCredentials) _urlChangedWhileAsking = true;
}

std::string GH_HTTPRequest::requestMethod() const {
  std::lock_guard<platform::CallOutMutex> lock(_cancelledLock);
  return _requestMethod;
}

// The change only ever turns persistent connections off. Calling setRequestMethod("POST") and then
// setRequestMethod("GET") leaves them off, and so does any non-empty body or body file, whatever
// the method.
void GH_HTTPRequest::setRequestMethod(std::string method) {
  std::lock_guard<platform::CallOutMutex> lock(_cancelledLock);
  if (method == _requestMethod) return;
  _requestMethod = std::move(method);
  const auto body = postBody();
  if (_requestMethod == "POST" || _requestMethod == "PUT" || (body && !body->empty()) || postBodyFilePath())
    setShouldAttemptPersistentConnection(false);
}

// The delegate is held as a raw pointer, so the request does not own it; whoever sets it must keep
// it alive for as long as the request may call it.
GH_HTTPRequestDelegate* GH_HTTPRequest::delegate() const {
  std::lock_guard<platform::CallOutMutex> lock(_cancelledLock);
  return _delegate;
}

void GH_HTTPRequest::setDelegate(GH_HTTPRequestDelegate* d) {
  std::lock_guard<platform::CallOutMutex> lock(_cancelledLock);
  _delegate = d;
}

std::shared_ptr<GH_HTTPRequestQueue> GH_HTTPRequest::queue() const {
  std::lock_guard<platform::CallOutMutex> lock(_cancelledLock);
  return _queue;
}

void GH_HTTPRequest::setQueue(std::shared_ptr<GH_HTTPRequestQueue> queue) {
  std::lock_guard<platform::CallOutMutex> lock(_cancelledLock);
  _queue = std::move(queue);
}

GH_ProgressDelegate* GH_HTTPRequest::uploadProgressDelegate() const {
  std::lock_guard<platform::CallOutMutex> lock(_cancelledLock);
  return _uploadProgressDelegate;
}

void GH_HTTPRequest::setUploadProgressDelegate(GH_ProgressDelegate* d) {
  std::lock_guard<platform::CallOutMutex> lock(_cancelledLock);
  _uploadProgressDelegate = d;
}

GH_ProgressDelegate* GH_HTTPRequest::downloadProgressDelegate() const {
  std::lock_guard<platform::CallOutMutex> lock(_cancelledLock);
  return _downloadProgressDelegate;
}

void GH_HTTPRequest::setDownloadProgressDelegate(GH_ProgressDelegate* d) {
  std::lock_guard<platform::CallOutMutex> lock(_cancelledLock);
  _downloadProgressDelegate = d;
}

bool GH_HTTPRequest::isCancelled() const {
  std::lock_guard<platform::CallOutMutex> lock(_cancelledLock);
  return _cancelled;
}

// --- State readers -----------------------------------------------------------------

int GH_HTTPRequest::responseStatusCode() const {
  std::lock_guard<platform::CallOutMutex> lock(_cancelledLock);
  return _responseStatusCode;
}
std::optional<std::string> GH_HTTPRequest::responseStatusMessage() const {
  std::lock_guard<platform::CallOutMutex> lock(_cancelledLock);
  return _responseStatusMessage;
}
std::optional<platform::Dictionary> GH_HTTPRequest::responseHeaders() const {
  std::lock_guard<platform::CallOutMutex> lock(_cancelledLock);
  return _responseHeaders;
}
// Returned by value, so the caller gets its own copy of the bytes, made while the lock is held.
platform::Data GH_HTTPRequest::rawResponseData() const {
  std::lock_guard<platform::CallOutMutex> lock(_cancelledLock);
  return _rawResponseData;
}
std::optional<platform::Error> GH_HTTPRequest::error() const {
  std::lock_guard<platform::CallOutMutex> lock(_cancelledLock);
  return _error;
}
bool GH_HTTPRequest::complete() const {
  std::lock_guard<platform::CallOutMutex> lock(_cancelledLock);
  return _complete;
}
uint64_t GH_HTTPRequest::postLength() const {
  std::lock_guard<platform::CallOutMutex> lock(_cancelledLock);
  return _postLength;
}
std::optional<platform::Data> GH_HTTPRequest::compressedPostBody() const {
  std::lock_guard<platform::CallOutMutex> lock(_cancelledLock);
  return _compressedPostBody;
}
std::optional<std::string> GH_HTTPRequest::compressedPostBodyFilePath() const {
  std::lock_guard<platform::CallOutMutex> lock(_cancelledLock);
  return _compressedPostBodyFilePath;
}
// Read under the class connections lock, the one that guards the shared pool, because this
// dictionary may also be an entry in that pool. A copy is returned, or an empty value when the
// request has none.
platform::Value GH_HTTPRequest::connectionInfo() const {
  std::lock_guard<std::recursive_mutex> lock(classState().connectionsLock);
  return _connectionInfo ? platform::Value(*_connectionInfo) : platform::Value();
}
std::shared_ptr<GH_CacheDelegate> GH_HTTPRequest::downloadCache() const {
  std::lock_guard<platform::CallOutMutex> lock(_cancelledLock);
  return _downloadCache;
}
void GH_HTTPRequest::setDownloadCache(std::shared_ptr<GH_CacheDelegate> cache) {
  std::lock_guard<platform::CallOutMutex> lock(_cancelledLock);
  _downloadCache = std::move(cache);
}
std::vector<GH_HTTPCookie> GH_HTTPRequest::responseCookies() const {
  std::lock_guard<platform::CallOutMutex> lock(_cancelledLock);
  return _responseCookies;
}
bool GH_HTTPRequest::didUseCachedResponse() const {
  std::lock_guard<platform::CallOutMutex> lock(_cancelledLock);
  return _didUseCachedResponse;
}
bool GH_HTTPRequest::isResponseCompressed() const {
  std::lock_guard<platform::CallOutMutex> lock(_cancelledLock);
  // With no headers yet, the answer is always false.
  if (!_responseHeaders) return false;
  const auto encoding = GH_headerValue(*_responseHeaders, "Content-Encoding");
  // "gzip" anywhere in it ("x-gzip", "gzip, identity").
  return encoding && platform::toLowerAscii(*encoding).find("gzip") != std::string::npos;
}

// Precedence: a non-zero maxAge argument, then Cache-Control max-age, then Expires. Example: with
// maxAge 0 and "Cache-Control: max-age=60", the result is now()+60. A header max-age of 0 leaves
// maxAge at 0, so the code falls through to Expires, and the result is nullopt when there is none.
std::optional<platform::Date> GH_HTTPRequest::expiryDateForRequest(GH_HTTPRequest* request, double maxAge) {
  const auto headers = request->responseHeaders().value_or(platform::Dictionary{});
  if (maxAge == 0)
    if (auto cc = GH_headerValue(headers, "Cache-Control"))
      if (auto age = platform::net::parseCacheControl(*cc).maxAge) maxAge = static_cast<double>(*age);
  if (maxAge != 0) return platform::Date{now() + maxAge};
  if (auto expires = GH_headerValue(headers, "Expires")) return dateFromRFC1123String(*expires);
  return std::nullopt;
}

std::optional<platform::Date> GH_HTTPRequest::dateFromRFC1123String(const std::string& text) {
  return GH_parseHTTPDate(text);
}

std::string GH_HTTPRequest::responseString() const {
  // The data is taken before the lock, so the response bytes and the charset flag are two separate
  // reads.
  const platform::Data data = responseData();
  std::optional<unsigned> named;
  {
    std::lock_guard<platform::CallOutMutex> lock(_cancelledLock);
    // _responseEncoding may hold a default even when the answer named no charset; only the named
    // flag lets it steer the decoding.
    if (_responseCharsetNamed) named = _responseEncoding;
  }
  // The bytes as they came unless the answer names its charset (the
  // engagement server's UTF-8 names none); bytes that are not text in the
  // charset named are handed over as they came too.
  if (named && *named != platform::text::kUTF8StringEncoding)
    if (auto text = platform::text::decodeToUTF8(data, *named)) return *text;
  return platform::textOf(data);
}

// --- Class-wide state -----------------------------------------------------------

void GH_HTTPRequest::setUpNet() {
  // Every part is made only when missing, so repeated calls keep the existing pool, queue and
  // history. The locks are always taken connections first, then bandwidth.
  GH_InputStream::setUpNet();
  auto& s = classState();
  std::lock_guard<std::recursive_mutex> lock(s.connectionsLock);
  if (!s.pool) s.pool = std::make_unique<std::vector<std::shared_ptr<platform::Dictionary>>>();
  if (!s.queue) {
    s.queue = std::make_unique<platform::OperationQueue>();
    // One operation at a time: requests put on the shared queue run one after another.
    s.queue->setMaxConcurrentOperationCount(1);
  }
  std::lock_guard<std::mutex> bw(s.bandwidthLock);
  if (!s.bandwidthHistory) s.bandwidthHistory = std::make_unique<std::vector<unsigned long>>();
}

// Drops the pool, queue, session cookies and bandwidth history; a later sharedQueue call builds
// the pool, queue and history again. Session cookies are only forgotten here, not deleted from the
// shared cookie store as setSessionCookies does. The network thread is left running.
void GH_HTTPRequest::cleanUpNet() {
  GH_InputStream::cleanUpNet();
  auto& s = classState();
  {
    std::lock_guard<std::recursive_mutex> lock(s.connectionsLock);
    s.pool.reset();
    s.queue.reset();
  }
  {
    std::lock_guard<std::recursive_mutex> lock(s.cookieLock);
    s.sessionCookies.reset();
  }
  std::lock_guard<std::mutex> bw(s.bandwidthLock);
  s.bandwidthHistory.reset();
}

namespace {

// Stops the network thread, waiting a little for it to end. A task stuck
// waiting on the calling thread would never end: such a thread is left be.
void stopNetworkThread() {
  auto& s = classState();
  std::unique_lock<std::mutex> lock(s.classLock);
  if (!s.networkThread.joinable()) return;
  // Thread, state and loop are moved out under the lock, so a threadForRequest call from now on
  // starts a fresh thread instead of handing out the dying one.
  std::thread thread = std::move(s.networkThread);
  auto state = std::move(s.networkThreadState);
  auto loop = std::move(s.threadLoop);
  state->stopping = true;
  if (loop) loop->wake();
  // wait_for releases classLock while it waits; the thread body needs that lock to set bodyDone,
  // so holding it would make every stop take the full two seconds.
  if (state->ended.wait_for(lock, std::chrono::seconds(2), [&state] { return state->bodyDone; })) {
    lock.unlock();
    thread.join();
  } else {
    // A detached thread keeps its own shared_ptr to the state, and the class state is never freed,
    // so what it still touches stays valid.
    thread.detach();
  }
}

}  // namespace

std::shared_ptr<platform::RunLoop> gh_http::existingNetworkLoop() {
  auto& s = classState();
  std::lock_guard<std::mutex> lock(s.classLock);
  // Never starts a thread: gives the test's loop, else the running thread's loop, else null.
  return s.networkLoop ? s.networkLoop : s.threadLoop;
}

// The argument is ignored. Every request shares the one network loop, which is started on first
// need.
std::shared_ptr<platform::RunLoop> GH_HTTPRequest::threadForRequest(GH_HTTPRequest*) {
  auto& s = classState();
  std::unique_lock<std::mutex> lock(s.classLock);
  if (s.networkLoop) return s.networkLoop;  // a test's own
  if (s.threadLoop) return s.threadLoop;
  // The thread's body hands its loop back before running it until stopped.
  auto ready = std::make_shared<std::condition_variable>();
  auto state = std::make_shared<gh_http::ClassState::NetworkThread>();
  s.networkThreadState = state;
  // The body captures s by reference; that works because the class state lives for the whole
  // process.
  s.networkThread = platform::startThread("GH_HTTPRequest", [&s, ready, state] {
    auto loop = platform::RunLoop::currentShared();
    {
      std::lock_guard<std::mutex> l(s.classLock);
      // Only the thread still registered publishes its loop. A thread stopped and replaced before
      // it got here must not overwrite the newer thread's loop.
      if (s.networkThreadState == state) s.threadLoop = loop;
    }
    ready->notify_all();
    // On a virtual clock this thread waits in real time and never moves the
    // clock itself: time belongs to whoever drives it (the game's frames, a
    // test), or every exchange would time out before its answer arrived.
    while (!state->stopping) {
      // runUntil returns when stopping turns true or the slice runs out. The outer loop rechecks
      // the flag, so a wake() from stopNetworkThread ends it at once.
      loop->runUntil([&state] { return state->stopping.load(); },
                     platform::Clock::shared().isVirtual() ? 0.01 : 1.0);
    }
    {
      std::lock_guard<std::mutex> l(s.classLock);
      state->bodyDone = true;
    }
    state->ended.notify_all();
  });
  static std::once_flag atExit;
  // Registered once per process, however many times the thread is restarted.
  std::call_once(atExit, [] { std::atexit(stopNetworkThread); });
  // The wait releases classLock, so the body can publish its loop. It also wakes when a stop came
  // first: then stopNetworkThread has already moved the registration out, and threadLoop stays
  // null.
  ready->wait(lock, [&s, &state] { return s.threadLoop != nullptr || state->stopping; });
  if (s.threadLoop) return s.threadLoop;
  lock.unlock();  // freed before it ran: a new one
  // The lock is dropped before recursing, because the recursive call takes it again.
  return threadForRequest(nullptr);
}

void GH_HTTPRequest::freeThread() { stopNetworkThread(); }

bool GH_HTTPRequest::isMultitaskingSupported() { return platform::Device::shared().isMultitaskingSupported(); }

// Takes precedence over the own thread in threadForRequest and existingNetworkLoop; passing null
// hands control back to the own thread.
void GH_HTTPRequest::setNetworkRunLoopForTesting(std::shared_ptr<platform::RunLoop> loop) {
  auto& s = classState();
  std::lock_guard<std::mutex> lock(s.classLock);
  s.networkLoop = std::move(loop);
}

platform::OperationQueue& GH_HTTPRequest::sharedQueue() {
  // Called first so the queue exists even if nothing set up the network yet.
  setUpNet();
  auto& s = classState();
  std::lock_guard<std::recursive_mutex> lock(s.connectionsLock);
  return *s.queue;
}

// Each constructor reads this default, so a change reaches only requests made after it.
double GH_HTTPRequest::defaultTimeOutSeconds() { return classState().defaultTimeOut; }
void GH_HTTPRequest::setDefaultTimeOutSeconds(double s) { classState().defaultTimeOut = s; }

// Built once and then cached in the class state. When the bundle has neither a display name nor a
// name, nullopt is returned and nothing is cached, so the next call tries again.
std::optional<std::string> GH_HTTPRequest::defaultUserAgentString() {
  auto& s = classState();
  {
    std::lock_guard<std::mutex> lock(s.classLock);
    if (s.userAgent) return s.userAgent;
  }
  const platform::Dictionary info = platform::Bundle::main().infoDictionary();
  std::optional<std::string> name = info.get("CFBundleDisplayName").stringOr();
  if (!name) name = info.get("CFBundleName").stringOr();
  if (!name) return std::nullopt;
  // The name's UTF-8 bytes read as ISO Latin-1, as the platform's user-agent has it.
  std::string latin;
  // Example: the byte 0xE9 becomes 0xC3 0xA9, while ASCII bytes pass unchanged, so a multi-byte
  // UTF-8 name grows by one byte for each of its high bytes.
  for (unsigned char c : *name) {
    if (c < 0x80) {
      latin += static_cast<char>(c);
    } else {
      latin += static_cast<char>(0xC0 | (c >> 6));
      latin += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  const auto shortVersion = info.get("CFBundleShortVersionString").stringOr();
  const auto build = info.get("CFBundleVersion").stringOr();
  std::string version;
  // Version "1.2" with build "45" gives "1.2 rv:45", and "1.2" with build "1.2" gives "1.2". With
  // neither, the version is empty and two spaces stand before the parenthesis.
  if (shortVersion && build)
    version = *shortVersion == *build ? *shortVersion : *shortVersion + " rv:" + *build;
  else if (shortVersion)
    version = *shortVersion;
  else if (build)
    version = *build;
  auto& device = platform::Device::shared();
  // Form: "<name> <version> (<model>; <system name> <system version>; <locale>)".
  std::string ua = latin + " " + version + " (" + device.model() + "; " + device.systemName() + " " +
                   device.systemVersion() + "; " + platform::currentLocaleIdentifier() + ")";
  setDefaultUserAgentString(ua);
  return ua;
}

void GH_HTTPRequest::setDefaultUserAgentString(std::optional<std::string> ua) {
  auto& s = classState();
  std::lock_guard<std::mutex> lock(s.classLock);
  s.userAgent = std::move(ua);
}

std::string GH_HTTPRequest::base64forData(const platform::Data& data) { return platform::base64Encode(data); }

// The MIME type is always written when a Content-Type is given, but the encoding only when a known
// charset is found; an unknown or missing charset leaves the caller's default in place.
void GH_HTTPRequest::parseMimeTypeAndResponseEncodingFromContentType(std::string* mimeType, unsigned* encoding,
                                                                     const std::optional<std::string>& contentType) {
  if (!contentType) return;
  const std::string& ct = *contentType;
  const size_t semi = ct.find(';');
  // A ';' at position 0 fails semi > 0, so the whole trimmed string becomes the MIME type.
  if (semi != std::string::npos && semi > 0) {
    *mimeType = std::string(platform::trimBlanks(ct.substr(0, semi)));
    // "charset=" in any case; the name up to the next ";".
    const size_t cs = platform::toLowerAscii(ct).find("charset=", semi);
    // cs + 8 < size asks for at least one character after "charset=", so a bare "charset=" at the
    // end is ignored.
    if (cs != std::string::npos && cs + 8 < ct.size()) {
      std::string charset = ct.substr(cs + 8);
      charset = charset.substr(0, charset.find(';'));
      if (auto e = gh_http::encodingForIANACharset(charset)) *encoding = *e;
    }
    return;
  }
  *mimeType = std::string(platform::trimBlanks(ct));
}

unsigned GH_HTTPRequest::responseEncoding() const {
  std::lock_guard<platform::CallOutMutex> lock(_cancelledLock);
  return _responseEncoding;
}

// A missing path, or one whose existence cannot be checked, gives nullopt. An existing file with
// no extension, or an extension that is not known, gives "application/octet-stream".
std::optional<std::string> GH_HTTPRequest::mimeTypeForFileAtPath(const std::string& path) {
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) return std::nullopt;
  std::string ext = std::filesystem::path(path).extension().string();
  // The leading dot is removed, since extension() returns ".png" and the lookup takes "png".
  if (!ext.empty()) ext = ext.substr(1);
  return platform::mimeTypeForExtension(ext).value_or("application/octet-stream");
}

bool GH_HTTPRequest::removeFileAtPathError(const std::string& path, platform::Error* error) {
  std::error_code ec;
  // A file that is already gone counts as removed.
  if (!std::filesystem::exists(path, ec)) return true;
  if (std::filesystem::remove(path, ec) && !ec) return true;
  if (error) {
    // The underlying error carries the error_code's number; the outer error is written only when
    // the caller passed somewhere to put it.
    platform::Error underlying{"NSPOSIXErrorDomain", ec.value(), {}};
    *error = GH_makeError(GH_FileManagementError, platform::format("Failed to delete file at path '%s'", path.c_str()),
                          &underlying);
  }
  return false;
}

void GH_HTTPRequest::expirePersistentConnections() {
  auto& s = classState();
  std::lock_guard<std::recursive_mutex> lock(s.connectionsLock);
  if (!s.pool) return;
  const double t = now();
  // i advances only past kept entries, since erase shifts the next entry into slot i. Entries
  // still carrying a "request" are kept whatever their expiry.
  for (size_t i = 0; i < s.pool->size();) {
    auto& c = (*s.pool)[i];
    if (!c->contains("request") && c->get("expires").asDouble() <= t) {
      platform::net::closeHttpConnection(static_cast<long>(c->get("id").asInt()));
      s.pool->erase(s.pool->begin() + static_cast<std::ptrdiff_t>(i));
    } else {
      ++i;
    }
  }
}

size_t GH_HTTPRequest::persistentConnectionCount() {
  auto& s = classState();
  std::lock_guard<std::recursive_mutex> lock(s.connectionsLock);
  // Counts connections both idle and in use; zero before setUpNet or after cleanUpNet.
  return s.pool ? s.pool->size() : 0;
}

// --- Bandwidth --------------------------------------------------------------------

namespace {

// Called with the bandwidth lock held.
void recordBandwidthUsage(gh_http::ClassState& s) {
  if (!s.bandwidthHistory) s.bandwidthHistory = std::make_unique<std::vector<unsigned long>>();
  auto& h = *s.bandwidthHistory;
  if (s.bandwidthUsedInLastSecond == 0) {
    h.clear();
  } else {
    // A negative interval means the window ended that long ago, and each dropped sample moves it
    // forward one second. Example: a window that ended 2.5 s ago drops up to three samples (-2.5,
    // -1.5, -0.5, then 0.5 stops). The size check keeps the history under six before the push.
    double interval = s.bandwidthMeasurementDate - now();
    while ((interval < 0 || h.size() >= 6) && !h.empty()) {
      h.erase(h.begin());
      interval += 1.0;
    }
  }
  h.push_back(s.bandwidthUsedInLastSecond);
  s.bandwidthMeasurementDate = now() + 1.0;
  s.bandwidthUsedInLastSecond = 0;
  unsigned long long sum = 0;
  for (unsigned long v : h) sum += v;
  // The push above leaves at least one sample, so the division never divides by zero.
  s.averageBandwidthUsedPerSecond = static_cast<unsigned long>(sum / h.size());
}

bool throttledLocked(const gh_http::ClassState& s) {
  // Throttled either because reachability reported a WWAN link, or because a limit applies on
  // every network. A limit of 0 with WWAN-only off means no throttling.
  return s.isBandwidthThrottled || (!s.shouldThrottleBandwidthForWWANOnly && s.maxBandwidthPerSecond > 0);
}

}  // namespace

void GH_HTTPRequest::setMaxBandwidthPerSecond(unsigned long bytes) {
  auto& s = classState();
  std::lock_guard<std::mutex> lock(s.bandwidthLock);
  s.maxBandwidthPerSecond = bytes;
}

unsigned long GH_HTTPRequest::maxBandwidthPerSecond() {
  auto& s = classState();
  std::lock_guard<std::mutex> lock(s.bandwidthLock);
  return s.maxBandwidthPerSecond;
}

void GH_HTTPRequest::throttleBandwidthForWWANUsingLimit(unsigned long limit) {
  auto& s = classState();
  {
    std::lock_guard<std::mutex> lock(s.bandwidthLock);
    s.shouldThrottleBandwidthForWWANOnly = true;
    s.maxBandwidthPerSecond = limit;
  }
  registerForNetworkReachabilityNotifications();
  // Read at once, so the current link decides throttling now rather than at the first change
  // notification.
  reachabilityChanged();
}

void GH_HTTPRequest::setShouldThrottleBandwidthForWWAN(bool on) {
  if (on) {
    throttleBandwidthForWWANUsingLimit(14800);
    return;
  }
  // Turning throttling off clears the limit and both flags, so throttledLocked is false afterwards
  // for every request.
  unsubscribeFromNetworkReachabilityNotifications();
  auto& s = classState();
  std::lock_guard<std::mutex> lock(s.bandwidthLock);
  s.maxBandwidthPerSecond = 0;
  s.isBandwidthThrottled = false;
  s.shouldThrottleBandwidthForWWANOnly = false;
}

bool GH_HTTPRequest::isNetworkReachableViaWWAN() {
  // Flags that cannot be read count as 0: not reachable, so not WWAN.
  const uint32_t flags = platform::net::NetworkReachability::forInternetConnection()->flags().value_or(0);
  return (flags & platform::net::kReachabilityReachable) && (flags & platform::net::kReachabilityIsWWAN);
}

void GH_HTTPRequest::registerForNetworkReachabilityNotifications() {
  auto& s = classState();
  std::lock_guard<std::mutex> lock(s.reachabilityLock);
  // Both the notifier and the observer are made at most once: a second call finds them already set
  // and adds nothing.
  if (!s.reachability) {
    // Reported on the run loop of the thread that turns the throttle on, as
    // the engagement SDK's reachability does, under its notification name.
    s.reachability = platform::net::NetworkReachability::forInternetConnection();
    const void* sender = s.reachability.get();
    // The reachability object's address is the sender of the posted notification; the observer
    // below passes nullptr, which listens to any sender.
    s.reachability->startNotifier([sender](uint32_t) {
      platform::NotificationCenter::defaultCenter().post(kNetworkReachabilityChangedNotification, sender);
    });
  }
  if (s.reachabilityObserver == 0)
    s.reachabilityObserver = platform::NotificationCenter::defaultCenter().addObserver(
        kNetworkReachabilityChangedNotification, nullptr, [](const platform::Notification&) { reachabilityChanged(); });
}

void GH_HTTPRequest::unsubscribeFromNetworkReachabilityNotifications() {
  auto& s = classState();
  std::lock_guard<std::mutex> lock(s.reachabilityLock);
  if (s.reachabilityObserver != 0) platform::NotificationCenter::defaultCenter().removeObserver(s.reachabilityObserver);
  s.reachabilityObserver = 0;
  s.reachability.reset();
}

void GH_HTTPRequest::reachabilityChanged() {
  const bool wwan = isNetworkReachableViaWWAN();
  auto& s = classState();
  std::lock_guard<std::mutex> lock(s.bandwidthLock);
  // Only the WWAN flag changes; the limit stays, so going back to Wi-Fi stops throttling without
  // forgetting the limit.
  s.isBandwidthThrottled = wwan;
}

namespace {

// A test's process starts unthrottled, unmeasured (its clock may be another)
// and listening to no network change.
[[maybe_unused]] const bool kThrottleResets = platform::registerInstanceReset([] {
  GH_HTTPRequest::setShouldThrottleBandwidthForWWAN(false);
  auto& s = classState();
  std::lock_guard<std::mutex> lock(s.bandwidthLock);
  if (s.bandwidthHistory) s.bandwidthHistory->clear();
  s.bandwidthUsedInLastSecond = 0;
  s.averageBandwidthUsedPerSecond = 0;
  // A measurement date of 0 makes the next measureBandwidthUsage open a new window at once.
  s.bandwidthMeasurementDate = 0;
  s.throttleWakeUpTime = 0;
});

}  // namespace

bool GH_HTTPRequest::isBandwidthThrottled() {
  auto& s = classState();
  std::lock_guard<std::mutex> lock(s.bandwidthLock);
  return throttledLocked(s);
}

void GH_HTTPRequest::incrementBandwidthUsedInLastSecond(unsigned long bytes) {
  auto& s = classState();
  std::lock_guard<std::mutex> lock(s.bandwidthLock);
  // Bytes go into the current one-second window; they count toward the average only once
  // measureBandwidthUsage closes that window.
  s.bandwidthUsedInLastSecond += bytes;
}

unsigned long GH_HTTPRequest::averageBandwidthUsedPerSecond() {
  auto& s = classState();
  std::lock_guard<std::mutex> lock(s.bandwidthLock);
  return s.averageBandwidthUsedPerSecond;
}

void GH_HTTPRequest::measureBandwidthUsage() {
  auto& s = classState();
  std::lock_guard<std::mutex> lock(s.bandwidthLock);
  // A date of 0 means nothing was ever measured; an expired date means the current window is over.
  if (s.bandwidthMeasurementDate == 0 || s.bandwidthMeasurementDate < now()) recordBandwidthUsage(s);
  // No limit to measure against (WWAN-only throttling given a limit of 0): no wake-up.
  if (throttledLocked(s) && s.maxBandwidthPerSecond > 0 && s.bandwidthUsedInLastSecond > s.maxBandwidthPerSecond)
    s.throttleWakeUpTime = s.bandwidthMeasurementDate +
                           static_cast<double>(s.bandwidthUsedInLastSecond - s.maxBandwidthPerSecond) /
                               static_cast<double>(s.maxBandwidthPerSecond);
}

unsigned long GH_HTTPRequest::maxUploadReadLength() {
  auto& s = classState();
  std::lock_guard<std::mutex> lock(s.bandwidthLock);
  // One read takes at most a quarter of the per-second limit. With no limit this is 0, and the
  // code below then returns 0 and sets the wake-up to the window's end.
  long toRead = static_cast<long>(s.maxBandwidthPerSecond / 4);
  if (s.maxBandwidthPerSecond > 0 && s.bandwidthUsedInLastSecond + static_cast<unsigned long>(toRead) >
                                         s.maxBandwidthPerSecond) {
    // Example: limit 1000 and 900 used: the quarter is 250, but 900+250 is over 1000, so only 100
    // is read. With 1100 used this gives -100, and 0 is returned until the window ends.
    toRead = static_cast<long>(s.maxBandwidthPerSecond) - static_cast<long>(s.bandwidthUsedInLastSecond);
    if (toRead < 0) {
      s.throttleWakeUpTime = s.bandwidthMeasurementDate;
      return 0;
    }
  }
  if (toRead == 0 || s.bandwidthMeasurementDate == 0 || s.bandwidthMeasurementDate < now())
    s.throttleWakeUpTime = s.bandwidthMeasurementDate;
  return static_cast<unsigned long>(toRead);
}

double GH_HTTPRequest::throttleWakeUpTime() {
  auto& s = classState();
  std::lock_guard<std::mutex> lock(s.bandwidthLock);
  return s.throttleWakeUpTime;
}

// Without a read stream there is nothing to pause. Measuring first keeps the wake-up time current.
// The decision is made under the bandwidth lock, but the stream is scheduled or unscheduled only
// after the lock is released.
void GH_HTTPRequest::performThrottling() {
  if (!_readStream) return;
  measureBandwidthUsage();
  auto& s = classState();
  bool pause = false, resume = false;
  {
    std::lock_guard<std::mutex> lock(s.bandwidthLock);
    if (throttledLocked(s)) {
      // Throttled with no wake-up time yet: the stream is left as it is.
      if (s.throttleWakeUpTime > 0) {
        pause = s.throttleWakeUpTime > now();
        resume = !pause;
      }
    } else {
      resume = true;
    }
  }
  // An unscheduled stream cannot time out: a throttled pause is no silence.
  if (pause && _readStreamIsScheduled) unscheduleReadStream();
  if (resume && !_readStreamIsScheduled) scheduleReadStream();
}

bool GH_HTTPRequest::readStreamIsScheduled() const {
  std::lock_guard<platform::CallOutMutex> lock(_cancelledLock);
  return _readStreamIsScheduled;
}

size_t GH_HTTPRequest::readBufferSize() const {
  auto& s = classState();
  std::lock_guard<std::mutex> lock(s.bandwidthLock);
  // SIZE_MAX means any size: reads are not cut down when nothing is throttled.
  if (!throttledLocked(s)) return SIZE_MAX;
  // Larger bodies get larger reads: over 256 KiB reads 256 KiB, over 64 KiB reads 64 KiB, else 16
  // KiB.
  size_t size = _contentLength > 262144 ? 262144 : _contentLength > 65536 ? 65536 : 16384;
  // A quarter of what remains of this second caps each read. Example: limit 40000 with nothing
  // used gives 10000, below 16384. Over the limit, or with a quarter of 0, one byte is still read
  // so the stream keeps moving.
  if (s.maxBandwidthPerSecond > 0) {
    const long long allowance = static_cast<long long>(s.maxBandwidthPerSecond) -
                                static_cast<long long>(s.bandwidthUsedInLastSecond);
    if (allowance < 0) size = 1;
    else if (static_cast<unsigned long long>(allowance / 4) < size) size = static_cast<size_t>(allowance / 4);
  }
  return size == 0 ? 1 : size;
}

// --- Session cookies ----------------------------------------------------------------

std::vector<GH_HTTPCookie> GH_HTTPRequest::sessionCookies() {
  auto& s = classState();
  std::lock_guard<std::recursive_mutex> lock(s.cookieLock);
  if (!s.sessionCookies) s.sessionCookies = std::make_unique<std::vector<GH_HTTPCookie>>();
  return *s.sessionCookies;
}

void GH_HTTPRequest::setSessionCookies(std::vector<GH_HTTPCookie> cookies) {
  auto& s = classState();
  std::lock_guard<std::recursive_mutex> lock(s.cookieLock);
  // The old session's cookies leave the shared store too, or every later load
  // (the URL loader's as well) would go on sending them.
  if (s.sessionCookies) {
    std::vector<platform::net::Cookie> gone;
    gone.reserve(s.sessionCookies->size());
    for (const auto& c : *s.sessionCookies) {
      platform::net::Cookie named;
      named.name = c.name;
      named.domain = c.domain;
      named.path = c.path;
      gone.push_back(std::move(named));
    }
    platform::net::CookieStore::shared().deleteCookies(gone);
  }
  // The new cookies only replace the list; they are not written to the shared store here.
  s.sessionCookies = std::make_unique<std::vector<GH_HTTPCookie>>(std::move(cookies));
}

// A cookie with the same domain, path and name replaces the old one and moves to the end. Only the
// session list changes, not the shared store.
void GH_HTTPRequest::addSessionCookie(GH_HTTPCookie cookie) {
  auto& s = classState();
  std::lock_guard<std::recursive_mutex> lock(s.cookieLock);
  if (!s.sessionCookies) s.sessionCookies = std::make_unique<std::vector<GH_HTTPCookie>>();
  auto& list = *s.sessionCookies;
  auto it = std::find_if(list.begin(), list.end(), [&](const GH_HTTPCookie& c) {
    return c.domain == cookie.domain && c.path == cookie.path && c.name == cookie.name;
  });
  if (it != list.end()) list.erase(it);
  list.push_back(std::move(cookie));
}

// Store order matters: the first pass drops each over-full domain's oldest cookies, and the second
// drops the oldest survivors overall until the total fits. Returns how many were dropped, and
// returns 0 without touching the store when all fit.
size_t GH_HTTPRequest::dropCookiesOverBounds() {
  using namespace gh_http::limits;
  auto& store = platform::net::CookieStore::shared();
  const std::vector<platform::net::Cookie> all = store.allCookies();  // oldest first
  std::unordered_map<std::string, size_t> perDomain;
  for (const auto& c : all) ++perDomain[c.domain];
  std::vector<bool> dropped(all.size(), false);
  size_t kept = all.size();
  for (size_t i = 0; i < all.size(); ++i) {
    size_t& count = perDomain[all[i].domain];
    if (count > kMaxCookiesPerDomain) {
      dropped[i] = true;
      // count is how many of this domain remain, so once it is down to the limit the newer cookies
      // of that domain are kept. Example: a domain holding two more than its limit loses its two
      // oldest.
      --count;
      --kept;
    }
  }
  // Cookies already dropped in the first pass are skipped, so they are not counted twice toward
  // the total.
  for (size_t i = 0; i < all.size() && kept > kMaxCookies; ++i) {
    if (dropped[i]) continue;
    dropped[i] = true;
    --kept;
  }
  if (kept == all.size()) return 0;
  std::vector<platform::net::Cookie> gone;
  std::set<std::tuple<std::string, std::string, std::string>> keys;
  for (size_t i = 0; i < all.size(); ++i) {
    if (!dropped[i]) continue;
    gone.push_back(all[i]);
    keys.emplace(all[i].name, all[i].domain, all[i].path);
  }
  auto& s = classState();
  // The store is read without the cookie lock, which is taken only around the deleting and the
  // matching session-list update.
  std::lock_guard<std::recursive_mutex> lock(s.cookieLock);
  store.deleteCookies(gone);
  if (s.sessionCookies)
    std::erase_if(*s.sessionCookies,
                  [&](const GH_HTTPCookie& o) { return keys.contains({o.name, o.domain, o.path}); });
  return all.size() - kept;
}

void GH_HTTPRequest::clearSession() {
  {
    auto& s = classState();
    std::lock_guard<std::recursive_mutex> lock(s.sessionCredentialsLock);
    s.sessionCredentials.clear();  // the proxy's are kept
  }
  // An empty list, so the old session's cookies are deleted from the shared store as well.
  setSessionCookies({});
  if (auto cache = defaultCache()) {
    try {
      // Only platform::Exception is caught and logged; anything else thrown here still reaches the
      // caller.
      cache->clearCachedResponsesForStoragePolicy(0);
    } catch (const platform::Exception& e) {
      // Its caller starts a session: a cache folder that cannot be emptied must not stop it.
      platform::logDiag("http", "session answers not cleared from the cache: %s", e.reason().c_str());
    }
  }
}
