// Running a request: from start to an open stream with its status timer, the
// events of the stream, time-outs, retries, cancellation and the end.
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <functional>
#include <filesystem>
#include <utility>

#include "http/GH_DataDecompressor.h"
#include "http/GH_DownloadCache.h"
#include "http/GH_HTTPRequest.h"
#include "http/GH_HTTPRequestImpl.h"
#include "http/GH_HTTPResponseParsing.h"
#include "http/GH_InputStream.h"
#include "http/http_limits.h"
#include "platform/crypto/crypto.h"
#include "platform/files/files.h"
#include "platform/foundation/device.h"
#include "platform/foundation/log.h"
#include "platform/foundation/strings.h"
#include "platform/net/cookie_store.h"
#include "platform/net/http_auth.h"
#include "platform/net/http_stream.h"
#include "platform/net/url.h"
#include "platform/net/url_error.h"
#include "platform/runloop/clock.h"
#include "platform/runloop/run_loop.h"

using gh_http::classState;
using platform::net::HttpReadStream;

namespace {

double monotonicNow() { return platform::Clock::shared().monotonicSeconds(); }

}  // namespace

// --- Starting ----------------------------------------------------------------------

void GH_HTTPRequest::startAsynchronous() {
  auto self = shared_from_this();
  // The shared queue runs one request at a time: the operation lasts until the
  // request has finished.
  auto op = std::make_shared<platform::BlockOperation>([self] {
    self->start();
    std::unique_lock<std::mutex> lock(self->_finishMu);
    self->_finishCv.wait(lock, [&] { return self->_finished.load(); });
  });
  op->setQueuePriority(static_cast<platform::OperationQueuePriority>(queuePriority()));
  sharedQueue().addOperation(op);
}

void GH_HTTPRequest::start() {
  _inProgress = true;
  auto loop = threadForRequest(this);
  {
    std::lock_guard<platform::CallOutMutex> lock(_cancelledLock);
    _runLoop = loop;
  }
  auto self = shared_from_this();
  loop->post([self] { self->mainOnThread(); });
}

void GH_HTTPRequest::startSynchronous() {
  _synchronous = true;
  _inProgress = true;
  if (!isCancelled() && !complete()) {
    // The request's own mode: its stream and timer run, the caller's other
    // timers and posted work wait until it is done.
    auto mode = platform::RunLoop::makeForCurrentThread();
    {
      std::lock_guard<platform::CallOutMutex> lock(_cancelledLock);
      _runLoop = mode;
    }
    mainOnThread();
    while (!complete()) mode->runUntil([this] { return complete(); }, 1e9);
    // A cancel that comes later goes to the network thread, which runs.
    std::lock_guard<platform::CallOutMutex> lock(_cancelledLock);
    if (_runLoop == mode) _runLoop.reset();
  }
  _inProgress = false;
}

void GH_HTTPRequest::deliver(const std::function<void()>& fn) {
  // A synchronous request run on the main thread tells its listeners on the
  // network thread, as every request does, while the caller waits.
  if (_synchronous && platform::RunLoop::isMainThread()) {
    auto loop = threadForRequest(this);
    if (!loop->isCurrent()) {
      std::exception_ptr thrown;
      loop->post(
          [&] {
            try {
              fn();
            } catch (...) {
              thrown = std::current_exception();
            }
          },
          /*wait=*/true);
      if (thrown) std::rethrow_exception(thrown);
      return;
    }
  }
  fn();
}

void GH_HTTPRequest::mainOnThread() {
  std::lock_guard<platform::CallOutMutex> lock(_cancelledLock);
  // Whatever throws on the way (a cache, a delegate, the body file) fails this
  // request alone, not the network thread.
  // The exception's name describes the error, its reason is the failure
  // reason, and what it carried travels with the underlying error.
  auto fail = [&](const std::string& name, const std::string& reason, const platform::Value& info) {
    const platform::Error underlying{kGH_HTTPRequestErrorDomain, GH_UnhandledExceptionError, info};
    platform::Error error = GH_makeError(GH_UnhandledExceptionError, name, &underlying);
    error.userInfo.mutableDictionary().set("NSLocalizedFailureReason", reason);
    failWithError(error);
  };
  try {
    mainSteps();
  } catch (const platform::Exception& e) {
    fail(e.name(), e.reason(), e.userInfo());
  } catch (const std::exception& e) {
    fail("std::exception", e.what(), {});
  }
}

void GH_HTTPRequest::beginBackgroundTask() {
  // One task a request, however often it runs again (redirects).
  if (!platform::Device::shared().isMultitaskingSupported() || !shouldContinueWhenAppEntersBackground() ||
      _backgroundTask != platform::kInvalidBackgroundTask)
    return;
  std::weak_ptr<GH_HTTPRequest> weak = weak_from_this();
  _backgroundTask = platform::background::beginTask(
      [weak] {
        // Out of time: the request ends with the task.
        auto r = weak.lock();
        if (!r) return;
        const auto id = r->_backgroundTask.exchange(platform::kInvalidBackgroundTask);
        if (id == platform::kInvalidBackgroundTask) return;
        platform::background::endTask(id);
        r->cancel();
      },
      "GH_HTTPRequest");
}

void GH_HTTPRequest::endBackgroundTask() {
  const auto id = _backgroundTask.exchange(platform::kInvalidBackgroundTask);
  if (id != platform::kInvalidBackgroundTask) platform::background::endTask(id);
}

void GH_HTTPRequest::mainSteps() {
  if (!_runLoop) _runLoop = platform::RunLoop::currentShared();
  beginBackgroundTask();
  if (_error) {
    _complete = true;
    markAsFinished();
    return;
  }
  _complete = false;
  _didUseCachedResponse = false;
  // A URL that names no host or port the request could go to is as good as none.
  if (!_url || !platform::net::parseURL(*_url)) {
    failWithError(GH_makeError(GH_UnableToCreateRequestErrorType, "Unable to create request (bad url?)"));
    return;
  }
  if (!mainRequest()) buildPostBody();
  if (_complete) return;
  if (requestMethod() != "GET") _downloadCache = nullptr;
  if (auto main = mainRequest()) main->buildRequestHeaders();
  buildRequestHeaders();
  if (_complete) return;
  if (_downloadCache) {
    if (cachePolicy() == 0) setCachePolicy(_downloadCache->defaultCachePolicy());
    if (_downloadCache->canUseCachedDataForRequest(this)) {
      useDataFromCache();
      return;
    }
    applyCacheValidators();
  }
  applyAuthorizationHeader();
  if (configureProxies()) startRequest();
}

void GH_HTTPRequest::applyCacheValidators() {
  if (!(cachePolicy() & (GH_AskServerIfModifiedWhenStaleCachePolicy | GH_AskServerIfModifiedCachePolicy))) return;
  const auto cached = _downloadCache->cachedResponseHeadersForURL(*_url);
  if (!cached) return;
  if (auto etag = GH_headerValue(*cached, "Etag")) addRequestHeaderValue("If-None-Match", *etag);
  if (auto modified = GH_headerValue(*cached, "Last-Modified")) addRequestHeaderValue("If-Modified-Since", *modified);
}

void GH_HTTPRequest::useDataFromCache() {
  const std::string url = _url.value_or("");
  auto headers = _downloadCache->cachedResponseHeadersForURL(url);
  auto bodyPath = _downloadCache->pathToCachedResponseDataForURL(url);
  // With no connection open there is nothing to keep.
  _connectionCanBeReused = false;
  destroyReadStream();
  if (headers && bodyPath) {
    _responseStatusCode = static_cast<int>(headers->get("X-GH_HTTPRequest-Response-Status-Code").asInt());
    _didUseCachedResponse = true;
    _responseHeaders = *headers;
    if (passesOnReceivedData()) {
      // The listener that takes the body takes the stored one too (below,
      // unless it was a redirect).
    } else if (downloadDestinationPath()) {
      setDownloadDestinationPath(*bodyPath);
    } else {
      _rawResponseData = platform::files::readFile(*bodyPath).value_or(platform::Data{});
    }
    _contentLength = 0;
    if (auto len = GH_headerValue(*headers, "Content-Length")) _contentLength = GH_parseContentLength(*len).value_or(0);
    _contentLengthKnown = true;
    _totalBytesRead = _contentLength;
    // The stored answer speaks as the live one did: its encoding and cookies.
    parseStringEncodingFromHeaders();
    _responseCookies.clear();
    if (auto setCookie = GH_headerValue(*headers, "Set-Cookie"))
      for (const auto& one : GH_splitSetCookieHeader(*setCookie))
        if (auto cookie = platform::net::parseSetCookie(one, url))
          _responseCookies.push_back({cookie->name, cookie->value, cookie->domain, cookie->path});
    if (willRedirect()) {
      _complete = true;
      if (!willAskDelegateToConfirmRedirect()) performRedirect();
      return;
    }
  }
  if (headers && bodyPath && passesOnReceivedData()) {
    const auto body = platform::files::readFile(*bodyPath).value_or(platform::Data{});
    if (!body.empty()) passOnReceivedData(body);
  }
  _complete = true;
  _downloadComplete = true;
  if (_redirectCount == 0) _originalURL = _url;
  updateDownloadProgress();
  requestFinished();
  markAsFinished();
}

void GH_HTTPRequest::startRequest() {
  if (_cancelled) return;
  requestStarted();
  _downloadComplete = false;
  _complete = false;
  _totalBytesRead = 0;
  _lastBytesRead = 0;
  _contentLengthKnown = false;
  _updatedProgress = false;
  _contentLength = 0;
  _bodySize = 0;
  _sizeCounter.reset();
  {
    const double total = totalTimeOutSeconds();
    _deadline = monotonicNow() + (total > 0 ? total : kDefaultTotalTimeOutSeconds);
  }
  if (_redirectCount == 0) _originalURL = _url;
  removeUploadProgressSoFar();
  _passedOnReceivedData = false;
  _needsRedirect = false;
  _awaitingCredentials = false;
  _responseHeaders.reset();
  _responseStatusCode = 0;
  _responseStatusMessage.reset();
  if (!downloadDestinationPath()) _rawResponseData.clear();

  // The body.
  _postBodyReadStream.reset();
  const auto bodyPath = postBodyFilePath();
  if (shouldStreamPostDataFromDisk() && bodyPath && platform::files::exists(*bodyPath)) {
    const bool compressed = _compressedPostBodyFilePath && platform::files::exists(*_compressedPostBodyFilePath);
    _postBodyReadStream =
        GH_InputStream::inputStreamWithFileAtPathRequest(compressed ? *_compressedPostBodyFilePath : *bodyPath, this);
  } else if (auto body = postBody(); body && !body->empty()) {
    _postBodyReadStream = GH_InputStream::inputStreamWithDataRequest(
        shouldCompressRequestBody() && _compressedPostBody ? *_compressedPostBody : *body, this);
  }

  platform::net::HttpRequestMessage message;
  message.method = requestMethod();
  message.url = *_url;
  message.version = useHTTPVersionOne() ? "HTTP/1.0" : "HTTP/1.1";
  if (auto headers = requestHeaders())
    for (const auto& [k, v] : *headers) message.headers.emplace_back(k, v.asString());
  platform::net::HttpBodyReader reader;
  if (_postBodyReadStream) {
    std::shared_ptr<GH_InputStream> body = _postBodyReadStream;
    body->open();
    reader = [body](uint8_t* buf, size_t max) { return body->readMaxLength(buf, max); };
  }
  auto stream = std::make_shared<HttpReadStream>(message, reader, _postLength);

  const GH_URLOrigin parts = GH_originOf(*_url);
  if (parts.scheme == "https") {
    platform::net::HttpSSLSettings ssl;
    if (!validatesSecureCertificate()) {
      ssl.allowsExpiredCertificates = true;
      ssl.allowsAnyRoot = true;
      ssl.validatesCertificateChain = false;
      ssl.checksPeerName = false;
    }
    // A client identity replaces the settings above (full validation again):
    // the identity, then every further certificate of its chain.
    if (auto identity = clientCertificateIdentity()) {
      ssl = platform::net::HttpSSLSettings{};
      ssl.certificates.push_back(*identity);
      for (auto& c : clientCertificates()) ssl.certificates.push_back(std::move(c));
    }
    stream->setSSLSettings(ssl);
  }
  if (auto host = proxyHost(); host && proxyPort() != 0) {
    if (proxyType().value_or("").empty()) setProxyType("HTTP");
    platform::net::HttpProxySettings proxy;
    proxy.host = *host;
    proxy.port = proxyPort();
    const std::string type = proxyType().value_or("");
    proxy.type = type == "SOCKS" ? platform::net::HttpProxySettings::Type::SOCKS
                                 : (parts.scheme == "https" ? platform::net::HttpProxySettings::Type::HTTPS
                                                            : platform::net::HttpProxySettings::Type::HTTP);
    stream->setProxy(proxy);
  }
  if (_ntlmCredentials) stream->setNTLMCredentials({_ntlmCredentials->first, _ntlmCredentials->second, false});
  if (_proxyNTLMCredentials)
    stream->setNTLMCredentials({_proxyNTLMCredentials->first, _proxyNTLMCredentials->second, true});

  // Persistent connections.
  expirePersistentConnections();
  {
    auto& s = classState();
    std::lock_guard<std::recursive_mutex> lock(s.connectionsLock);
    if (!s.pool) s.pool = std::make_unique<std::vector<std::shared_ptr<platform::Dictionary>>>();
    if (parts.host.empty() || parts.scheme.empty()) {
      _connectionInfo.reset();
      setShouldAttemptPersistentConnection(false);
    }
    if (shouldAttemptPersistentConnection()) {
      const double t = gh_http::now();
      auto matches = [&](const platform::Dictionary& c) {
        return c.get("host").asString() == parts.host && c.get("scheme").asString() == parts.scheme &&
               c.get("port").asInt() == parts.port;
      };
      if (_connectionInfo) {
        if (!matches(*_connectionInfo)) {
          _connectionInfo.reset();
        } else if (_connectionInfo->get("expires").asDouble() < t) {
          auto& pool = *s.pool;
          pool.erase(std::remove(pool.begin(), pool.end(), _connectionInfo), pool.end());
          _connectionInfo.reset();
        } else if (_connectionInfo->contains("request")) {
          _connectionInfo.reset();
        }
      }
      if (!_connectionInfo) {
        for (const auto& c : *s.pool)
          if (!c->contains("request") && matches(*c)) _connectionInfo = c;
      }
      _connectionWasReused = _connectionInfo != nullptr;
      if (!_connectionInfo) {
        _connectionInfo = std::make_shared<platform::Dictionary>();
        _connectionInfo->set("id", static_cast<long long>(++s.nextConnectionNumber));
        _connectionInfo->set("host", parts.host);
        _connectionInfo->set("port", parts.port);
        _connectionInfo->set("scheme", parts.scheme);
        s.pool->push_back(_connectionInfo);
      }
      if (_requestID == 0) _requestID = ++s.nextRequestID;
      _connectionInfo->set("request", static_cast<long long>(_requestID));
      stream->setPersistentConnection(static_cast<long>(_connectionInfo->get("id").asInt()));
    }
  }

  _readStream = stream;
  _readStreamIsScheduled = false;
  _connectionCanBeReused = false;
  // A throttled second still running: the status timer schedules the stream
  // once it is over. (A wake-up left from a throttle since turned off holds nothing.)
  if (isBandwidthThrottled() && throttleWakeUpTime() > gh_http::now())
    stream->setReceivingPaused(true);
  else
    scheduleReadStream();
  if (!stream->open()) {
    destroyReadStream();
    failWithError(GH_makeError(GH_InternalErrorWhileBuildingRequestType, "Unable to start HTTP connection"));
    return;
  }
  // The size is the body's once per request: a run that sends it again takes
  // back what the last one reported instead. A request without a body adds
  // nothing: a step of 1 would never be sent, and the total never reached.
  if (_postLength > 0 && shouldResetUploadProgress() && !_uploadSizeAdded) {
    _uploadSizeAdded = true;
    incrementUploadSizeBy(showAccurateProgress() ? static_cast<int64_t>(_postLength) : 1);
    if (auto* p = uploadProgressDelegate()) callOut([&] { p->setProgress(0); });
  }
  if (!mainRequest() && shouldResetDownloadProgress() && _partialDownloadSize == 0)
    if (auto* p = downloadProgressDelegate()) callOut([&] { p->setProgress(0); });
  _lastActivityTime = monotonicNow();
  if (_statusTimer) _statusTimer->invalidate();
  std::weak_ptr<GH_HTTPRequest> weak = weak_from_this();
  _statusTimer = _runLoop->scheduleTimer(0.25, true, [weak](platform::Timer& timer) {
    auto r = weak.lock();
    if (!r) {
      timer.invalidate();
      return;
    }
    r->checkRequestStatus();
    if (!r->_inProgress) timer.invalidate();
  });
}

// --- Stream events ---------------------------------------------------------------

void GH_HTTPRequest::scheduleReadStream() {
  if (!_readStream || _readStreamIsScheduled) return;
  {
    auto& s = classState();
    std::lock_guard<std::recursive_mutex> lock(s.connectionsLock);
    s.runningRequestCount++;
  }
  _lastActivityTime = monotonicNow();
  auto self = shared_from_this();
  std::weak_ptr<HttpReadStream> weakStream = _readStream;
  _readStream->setClient(
      [self, weakStream](HttpReadStream::Event e) {
        // Events of a stream this request has already let go are stale.
        auto s = weakStream.lock();
        if (s && s == self->_readStream) self->handleNetworkEvent(e);
      },
      _runLoop);
  _readStream->setReceivingPaused(false);
  _readStreamIsScheduled = true;
}

void GH_HTTPRequest::unscheduleReadStream() {
  if (!_readStream || !_readStreamIsScheduled) return;
  {
    auto& s = classState();
    std::lock_guard<std::recursive_mutex> lock(s.connectionsLock);
    s.runningRequestCount--;
  }
  // What arrives meanwhile waits in the stream, reported once it is scheduled again.
  _readStream->removeClient();
  _readStream->setReceivingPaused(true);
  _readStreamIsScheduled = false;
}

void GH_HTTPRequest::handleNetworkEvent(int event) {
  std::lock_guard<platform::CallOutMutex> lock(_cancelledLock);
  if (_complete || _cancelled || !_readStream || !_readStreamIsScheduled) return;
  _lastActivityTime = monotonicNow();
  if (!_responseHeaders) readResponseHeaders();
  if (_complete) return;
  platform::Data bytes;
  size_t got = 0;
  if (const size_t limit = readBufferSize(); limit == SIZE_MAX) {
    got = _readStream->readAll(&bytes);
  } else {
    bytes.resize(limit);
    got = static_cast<size_t>(std::max(0L, _readStream->read(bytes.data(), limit)));
    bytes.resize(got);
  }
  _totalBytesRead += got;
  // Every download counts towards the measured bandwidth, throttled or not.
  if (got > 0) incrementBandwidthUsedInLastSecond(static_cast<unsigned long>(got));
  // The body of a redirect answer is nobody's.
  if (!_needsRedirect && !bytes.empty()) handleReceivedBytes(bytes);
  if (_complete) return;
  performThrottling();
  if (_readStream && _readStream->hasBytesAvailable()) {
    // A throttled read left some: the rest on a later turn, or once the
    // stream is scheduled again (which reports it, and the end, anew).
    updateDownloadProgress();
    if (_readStreamIsScheduled) {
      auto self = shared_from_this();
      std::weak_ptr<HttpReadStream> weakStream = _readStream;
      _runLoop->post([self, weakStream, event] {
        auto s = weakStream.lock();
        if (s && s == self->_readStream) self->handleNetworkEvent(event);
      });
    }
    return;
  }
  if (event != HttpReadStream::EndEncountered) updateDownloadProgress();
  if (event == HttpReadStream::EndEncountered)
    handleStreamComplete();
  else if (event == HttpReadStream::ErrorOccurred)
    handleStreamError();
}

void GH_HTTPRequest::readResponseHeaders() {
  auto head = _readStream ? _readStream->responseHead() : std::nullopt;
  if (!head) return;
  GH_ResponseHeadInfo info = GH_parseResponseHead(*head);
  const platform::Dictionary headers = info.headers;
  _authenticationNeeded = 0;
  _responseHeaders = std::move(info.headers);
  _responseStatusCode = info.status;
  _responseStatusMessage = info.statusLine;
  parseStringEncodingFromHeaders();
  // Only a 304 confirms the stored answer; any other answer is fresher than it.
  if (_downloadCache && _responseStatusCode == 304 && _downloadCache->canUseCachedDataForRequest(this)) {
    _downloadCache->updateExpiryForRequest(this, secondsToCache());
    useDataFromCache();
    return;
  }
  _responseCookies.clear();
  size_t oversized = 0;
  for (const auto& [name, value] : head->headers) {
    if (!platform::equalsIgnoringAsciiCase(name, "Set-Cookie")) continue;
    auto cookie = platform::net::parseSetCookie(value, _url.value_or(""));
    if (!cookie) continue;
    if (cookie->name.size() + cookie->value.size() > gh_http::limits::kMaxCookieBytes) {
      ++oversized;
      continue;
    }
    GH_HTTPCookie c{cookie->name, cookie->value, cookie->domain, cookie->path};
    _responseCookies.push_back(c);
    if (useCookiePersistence()) {
      platform::net::CookieStore::shared().setCookie(*cookie);
      addSessionCookie(c);
    }
  }
  if (oversized > 0)
    platform::logDiag("http", "%zu cookie(s) from %s refused: longer than the bound of %zu bytes", oversized,
                      GH_originOf(_url.value_or("")).host.c_str(), gh_http::limits::kMaxCookieBytes);
  if (!_responseCookies.empty() && useCookiePersistence()) {
    if (const size_t dropped = dropCookiesOverBounds())
      platform::logDiag("http", "cookies over the bounds of %zu a domain, %zu in all: the %zu oldest dropped",
                        gh_http::limits::kMaxCookiesPerDomain, gh_http::limits::kMaxCookies, dropped);
  }
  if (_responseStatusCode == 401) _authenticationNeeded = 1;
  if (_responseStatusCode == 407) _authenticationNeeded = 2;
  if (_authenticationNeeded)
    _challengeHead = std::make_shared<platform::net::HttpResponseHead>(*head);
  else
    storeAcceptedBasicCredentials();
  const bool redirecting = willRedirect();
  if (!redirecting && !_complete && mainRequest()) {
    steerMainRequest(info.contentLength);
  } else if (!redirecting && !_complete) {
    _contentLengthKnown = info.contentLength.has_value();
    if (info.contentLength) {
      _contentLength = *info.contentLength;
      // Room for the announced body, within reason: the header is the server's word.
      _rawResponseData.reserve(static_cast<size_t>(std::min<uint64_t>(_contentLength, 64u << 20)));
    }
    // A challenge's body is no part of the download.
    if (shouldResetDownloadProgress() && !_authenticationNeeded && !_complete) {
      const bool accurate = showAccurateProgress() && info.contentLength;
      incrementDownloadSizeBy(accurate ? static_cast<int64_t>(_contentLength + _partialDownloadSize) : 1);
    }
  }
  if (_complete) return;  // a refused redirect
  if (_error || mainRequest()) return;
  auto* d = delegate();
  auto q = queue();
  callOut([&] {
    if (d && !didReceiveResponseHeadersSelector().empty()) d->requestDidReceiveResponseHeaders(this, headers);
    if (auto b = headersReceivedBlock()) b(headers);
    if (q) q->requestDidReceiveResponseHeaders(this, headers);
  });
}

void GH_HTTPRequest::steerMainRequest(std::optional<uint64_t> length) {
  auto main = mainRequest();
  if (!main || _authenticationNeeded) return;
  const bool reset = showAccurateProgress() && shouldResetDownloadProgress();
  callOut([&] {
    std::lock_guard<platform::CallOutMutex> mainLock(main->_cancelledLock);
    // 20 bytes is what a gzip body of nothing takes: no size to go by.
    if (!length || (*length == 20 && allowCompressedResponse() && reset)) {
      if (!reset) return;
      main->setShowAccurateProgress(false);
      main->incrementDownloadSizeBy(1);
      return;
    }
    main->_contentLength = *length;
    main->_contentLengthKnown = true;
    if (reset) main->incrementDownloadSizeBy(static_cast<int64_t>(*length + main->_partialDownloadSize));
  });
}

void GH_HTTPRequest::parseStringEncodingFromHeaders() {
  std::string mimeType;
  unsigned found = 0;
  const auto contentType = _responseHeaders ? GH_headerValue(*_responseHeaders, "Content-Type") : std::nullopt;
  parseMimeTypeAndResponseEncodingFromContentType(&mimeType, &found, contentType);
  _responseCharsetNamed = found != 0;
  _responseEncoding = _responseCharsetNamed ? found : defaultResponseEncoding();
}

void GH_HTTPRequest::handleStreamComplete() {
  if (!_responseHeaders) readResponseHeaders();
  if (_complete) return;  // a refused redirect has failed the request
  if (!_responseHeaders) {
    handleStreamError();
    return;
  }
  _connectionCanBeReused = false;
  if (shouldAttemptPersistentConnection() && _readStream) {
    if (auto head = _readStream->responseHead()) {
      // Reused when the answer keeps the connection open (an HTTP/1.0 one only
      // when it says keep-alive) and, with a Keep-Alive header, allows at least
      // six more requests on it, for its timeout.
      const GH_ResponseHeadInfo info = GH_parseResponseHead(*head);
      if (!info.closesConnection) {
        if (!info.hasKeepAlive) {
          _connectionCanBeReused = true;
        } else if (info.keepAliveMax.value_or(0) >= 6) {
          _connectionCanBeReused = true;
          _persistentConnectionTimeoutSeconds = info.keepAliveTimeout.value_or(0);
        }
      }
    }
  }
  _downloadComplete = true;
  _complete = true;
  if (_contentLength == 0) _contentLength = _totalBytesRead;
  updateUploadProgress();
  updateDownloadProgress();
  // A challenge's or a redirect's body is nobody's; any other must be whole.
  const bool handedOff = _passedOnReceivedData || passesOnReceivedData();
  const bool toFile = downloadDestinationPath() && !handedOff;
  const auto unfinished =
      _authenticationNeeded || _needsRedirect ? std::nullopt : unfinishedCompressedBody(toFile);
  destroyReadStream();
  _postBodyReadStream.reset();
  _dataDecompressor.reset();
  // The body files the request made are done with, unless it sends them again.
  std::optional<platform::Error> pending = removeTemporaryUploadFiles();
  if (_authenticationNeeded) {
    closeDownloadFiles();
    releaseConnection(_connectionCanBeReused);
    if (!_connectionCanBeReused) _connectionInfo.reset();
    attemptToApplyCredentialsAndResume(_authenticationNeeded == 2);
    return;
  }
  // A body handed to a listener is in no file and was never kept; a cut one
  // leaves the destination as it was.
  if (unfinished) {
    pending = unfinished;
  } else if (toFile && !(_needsRedirect && allowResumeForFileDownloads())) {
    auto trouble = finishFileDownload();
    if (!pending) pending = trouble;
  }
  if (pending) {
    _complete = false;
    failWithError(*pending);
    return;
  }
  // Nothing to store: an empty copy would later stand in for the body.
  if (_downloadCache && !_didUseCachedResponse && !handedOff)
    _downloadCache->storeResponseForRequest(this, secondsToCache());
  if (_needsRedirect) {
    releaseConnection(_connectionCanBeReused);
    if (!_connectionCanBeReused) _connectionInfo.reset();
    if (!willAskDelegateToConfirmRedirect()) performRedirect();
    return;
  }
  requestFinished();
  markAsFinished();
}

// --- Progress ----------------------------------------------------------------------

void GH_HTTPRequest::updateUploadProgress() {
  // A HEAD request made for a main request reports no progress of its own.
  if (_cancelled || !_readStream || mainRequest()) return;
  const auto step = _upload.update(_readStream->bodyBytesSent(), _postLength, showAccurateProgress());
  if (step.sizeIncrement) incrementUploadSizeBy(step.sizeIncrement);
  if (step.amount == 0) return;
  if (auto q = queue()) callOut([&] { q->requestDidSendBytes(this, step.amount); });
  if (auto* p = uploadProgressDelegate()) {
    callOut([&] {
      p->requestDidSendBytes(this, step.amount);
      p->setProgress(static_cast<float>(step.progress));
    });
  }
  if (auto b = bytesSentBlock()) callOut([&] { b(step.amount, _postLength); });
}

void GH_HTTPRequest::removeUploadProgressSoFar() {
  const int64_t amount = _upload.takeBack();
  if (amount == 0) return;
  if (auto q = queue()) callOut([&] { q->requestDidSendBytes(this, amount); });
  if (auto* p = uploadProgressDelegate()) {
    callOut([&] {
      p->requestDidSendBytes(this, amount);
      p->setProgress(0);
    });
  }
  if (auto b = bytesSentBlock()) callOut([&] { b(amount, _postLength); });
}

void GH_HTTPRequest::incrementDownloadSizeBy(int64_t amount) {
  if (auto q = queue()) callOut([&] { q->requestIncrementDownloadSizeBy(this, amount); });
  if (auto* p = downloadProgressDelegate()) callOut([&] { p->requestIncrementDownloadSizeBy(this, amount); });
  if (auto b = downloadSizeIncrementedBlock()) callOut([&] { b(amount); });
}

void GH_HTTPRequest::incrementUploadSizeBy(int64_t amount) {
  if (auto q = queue()) callOut([&] { q->requestIncrementUploadSizeBy(this, amount); });
  if (auto* p = uploadProgressDelegate()) callOut([&] { p->requestIncrementUploadSizeBy(this, amount); });
  if (auto b = uploadSizeIncrementedBlock()) callOut([&] { b(amount); });
}

void GH_HTTPRequest::updateDownloadProgress() {
  if (!_responseHeaders || _needsRedirect || _error || mainRequest()) return;
  if (_contentLength == 0 && !_complete) return;
  const uint64_t soFar = _totalBytesRead + _partialDownloadSize;
  const uint64_t total = _contentLength + _partialDownloadSize;
  uint64_t amount;
  if (showAccurateProgress() && _contentLengthKnown) {
    amount = soFar - _lastBytesRead;
    if (amount == 0) return;
  } else {
    // Without a length to measure against: one step, once, at the end.
    if (!_complete || _updatedProgress) return;
    amount = 1;
    _updatedProgress = true;
  }
  _lastBytesRead = soFar;
  if (auto q = queue()) callOut([&] { q->requestDidReceiveBytes(this, static_cast<int64_t>(amount)); });
  if (auto* p = downloadProgressDelegate())
    callOut([&] {
      p->requestDidReceiveBytes(this, static_cast<int64_t>(amount));
      p->setProgress(total > 0 ? static_cast<float>(static_cast<double>(soFar) / static_cast<double>(total)) : 1.0f);
    });
  if (auto b = bytesReceivedBlock()) callOut([&] { b(amount, total); });
}

// --- Redirects ---------------------------------------------------------------------

namespace {

// Removes the named request headers, whatever their case.
void removeHeaders(platform::Dictionary& headers, std::initializer_list<std::string_view> names, bool keep) {
  std::vector<std::string> doomed;
  for (const auto& [k, v] : headers) {
    bool named = false;
    for (auto n : names) named = named || platform::equalsIgnoringAsciiCase(k, n);
    if (named != keep) doomed.push_back(k);
  }
  for (const auto& k : doomed) headers.remove(k);
}

}  // namespace

bool GH_HTTPRequest::willRedirect() {
  const int status = _responseStatusCode;
  if (!shouldRedirect() || !_responseHeaders) return false;
  if (status != 301 && status != 302 && status != 303 && status != 307) return false;
  const auto location = GH_headerValue(*_responseHeaders, "Location");
  if (!location) return false;
  const std::string current = _url.value_or("");
  const auto target = GH_resolveRedirectLocation(current, *location);
  // A target that is no web URL: the answer stands as it came.
  if (!target) return false;
  const GH_URLOrigin to = GH_originOf(*target);
  if (!_error && !mainRequest()) {
    callOut([&] {
      if (auto* d = delegate()) d->requestRedirected(this);
      if (auto b = requestRedirectedBlock()) b();
    });
  }
  if (GH_isSecurityDowngrade(current, *target)) {
    failWithError(GH_makeError(GH_UnableToCreateRequestErrorType,
                               "Refused to follow a redirect from a secure URL to an insecure one"));
    return false;
  }

  auto headers = requestHeaders().value_or(platform::Dictionary{});
  if (status == 303 || (status != 307 && !shouldUseRFC2616RedirectBehaviour())) {
    // Asked again with GET: no body, and nothing of the old request but these.
    _requestMethod = "GET";
    setPostBody(std::nullopt);
    setShouldStreamPostDataFromDisk(false);
    _compressedPostBody.reset();
    _postLength = 0;
    removeHeaders(headers, {"User-Agent", "Accept"}, true);
  }
  // Credentials and cookies are for the origin they were given for.
  const GH_URLOrigin first = GH_originOf(_originalURL.value_or(current));
  if (!(to == first)) {
    removeHeaders(headers, {"Authorization", "Cookie"}, false);
    setRequestCookies({});
  } else {
    removeHeaders(headers, {"Cookie"}, false);  // built again from the cookies
  }
  setRequestHeaders(headers.empty() ? std::nullopt : std::optional<platform::Dictionary>(headers));
  _haveBuiltRequestHeaders = false;
  _redirectURL = *target;
  _needsRedirect = true;
  return true;
}

bool GH_HTTPRequest::willAskDelegateToConfirmRedirect() {
  auto* d = delegate();
  if (d && (!d->answersWillRedirect() || willRedirectSelector().empty())) d = nullptr;
  auto q = queue();
  if (q && !q->answersWillRedirect()) q = nullptr;
  // (Nobody is told for a HEAD request of a main request: it redirects at once.)
  if ((!d && !q) || !_redirectURL || _error || mainRequest()) return false;
  const std::string target = *_redirectURL;
  _redirectURL.reset();
  // Not complete while the delegate decides: a synchronous run waits for it,
  // and the total deadline ends a wait that never ends.
  _complete = false;
  _awaitingRedirectConfirmation = true;
  // Either may answer with redirectToURL(); the first answer counts.
  callOut([&] {
    if (d) d->requestWillRedirectToURL(this, target);
    if (q) q->requestWillRedirectToURL(this, target);
  });
  return true;
}

void GH_HTTPRequest::redirectToURL(const std::string& url) {
  auto self = shared_from_this();
  auto loop = currentRunLoop();
  if (!loop) return;
  loop->post([self, url] {
    std::lock_guard<platform::CallOutMutex> lock(self->_cancelledLock);
    if (!self->_awaitingRedirectConfirmation || self->_cancelled || self->_error) return;
    self->_awaitingRedirectConfirmation = false;
    const auto target = GH_resolveRedirectLocation(self->_url.value_or(""), url);
    if (!target || GH_isSecurityDowngrade(self->_url.value_or(""), *target)) {
      self->failWithError(GH_makeError(GH_UnableToCreateRequestErrorType, "Unable to create request (bad url?)"));
      return;
    }
    // Another origin than the one the headers were kept for: no credentials or cookies go there.
    if (!(GH_originOf(*target) == GH_originOf(self->_originalURL.value_or(self->_url.value_or(""))))) {
      auto headers = self->requestHeaders().value_or(platform::Dictionary{});
      removeHeaders(headers, {"Authorization", "Cookie"}, false);
      self->setRequestHeaders(headers.empty() ? std::nullopt : std::optional<platform::Dictionary>(headers));
      self->setRequestCookies({});
    }
    self->_redirectURL = *target;
    self->performRedirect();
  });
}

void GH_HTTPRequest::performRedirect() {
  _awaitingRedirectConfirmation = false;
  _url = _redirectURL;
  _redirectURL.reset();
  _complete = true;
  _needsRedirect = false;
  if (++_redirectCount >= 6) {
    _complete = false;
    failWithError(GH_makeError(GH_TooMuchRedirectionErrorType, "The request failed because it redirected too many times"));
    return;
  }
  mainOnThread();
}

std::optional<std::string> GH_HTTPRequest::originalURL() const {
  std::lock_guard<platform::CallOutMutex> lock(_cancelledLock);
  return _originalURL;
}

std::optional<std::string> GH_HTTPRequest::redirectURL() const {
  std::lock_guard<platform::CallOutMutex> lock(_cancelledLock);
  return _redirectURL;
}

bool GH_HTTPRequest::mayRetry() const {
  // Sending a request again is only safe for methods without side effects, or
  // when none of it went out.
  const std::string method = _requestMethod;
  if (method == "GET" || method == "HEAD") return true;
  return !_readStream || !_readStream->requestBytesSent();
}

void GH_HTTPRequest::handleStreamError() {
  const auto streamError = _readStream ? _readStream->error() : std::nullopt;
  if (_error) {
    cancelLoad();
    return;
  }
  // A connection lost before any answer came (a pooled one the server had
  // already closed, or a new one dropped at once): try once more on a new
  // one, when that cannot repeat what was sent. Once part of the answer is
  // in, it may have gone to a listener already: not again.
  const bool lost = streamError && streamError->domain == platform::net::kURLErrorDomain &&
                    streamError->code == platform::net::kURLErrorNetworkConnectionLost;
  if ((lost || _connectionWasReused) && _retryCount == 0 && _totalBytesRead == 0 && !_responseHeaders &&
      mayRetry()) {
    _willRetryRequest = true;
    cancelLoad();
    _willRetryRequest = false;
    releaseConnection(false);
    _connectionInfo.reset();
    _retryCount++;
    startRequest();
    return;
  }
  // A secure connection that failed says so, with what usually causes it.
  const bool ssl = streamError && streamError->domain == platform::net::kURLErrorDomain &&
                   streamError->code <= platform::net::kURLErrorSecureConnectionFailed &&
                   streamError->code >= platform::net::kURLErrorSecureConnectionFailed - 6;
  cancelLoad();
  failWithError(GH_makeError(GH_ConnectionFailureErrorType,
                             ssl ? "A connection failure occurred: SSL problem (Possible causes may include a "
                                   "bad/expired/self-signed certificate, clock set to wrong date)"
                                 : "A connection failure occurred",
                             streamError ? &*streamError : nullptr));
}

void GH_HTTPRequest::checkRequestStatus() {
  std::lock_guard<platform::CallOutMutex> lock(_cancelledLock);
  if (_complete || _cancelled) return;
  performThrottling();
  // However steadily the server trickles, the run ends (no retry: it had its time).
  if (monotonicNow() >= _deadline) {
    failWithError(GH_makeError(GH_RequestTimedOutErrorType, "The request did not finish in time"));
    cancelLoad();
    return;
  }
  if (shouldTimeOut()) {
    if (_retryCount < numberOfTimesToRetryOnTimeout() && mayRetry()) {
      _retryCount++;
      _willRetryRequest = true;
      releaseConnection(false);
      destroyReadStream();
      _willRetryRequest = false;
      _connectionInfo.reset();
      // A file download goes on from what it has.
      closeDownloadFiles();
      _dataDecompressor.reset();
      updatePartialDownloadSize();
      if (_partialDownloadSize > 0)
        addRequestHeaderValue("Range",
                              platform::format("bytes=%llu-", static_cast<unsigned long long>(_partialDownloadSize)));
      startRequest();
      return;
    }
    failWithError(GH_makeError(GH_RequestTimedOutErrorType, "The request timed out"));
    cancelLoad();
    return;
  }
  // Body bytes going out are activity as much as bytes coming in.
  const uint64_t sentBefore = _upload.lastBytesSent;
  updateUploadProgress();
  if (_readStream && _readStream->bodyBytesSent() > sentBefore) _lastActivityTime = monotonicNow();
}

bool GH_HTTPRequest::shouldTimeOut() const {
  // A time-out of 0 (or less) means none.
  const double limit = timeOutSeconds();
  if (!_readStream || !_readStreamIsScheduled || limit <= 0) return false;
  const double silence = monotonicNow() - _lastActivityTime;
  if (silence <= limit) return false;
  if (_postLength == 0) return true;
  // The platform takes the body's first buffer at once, long before it is on
  // the wire: until more than that has gone, the silence may last half as long again.
  if (_upload.uploadBufferSize > 0 && _readStream->bodyBytesSent() > _upload.uploadBufferSize) return true;
  return silence > 1.5 * limit;
}

// --- Ending ------------------------------------------------------------------------

void GH_HTTPRequest::releaseConnection(bool reusable) {
  auto& s = classState();
  std::lock_guard<std::recursive_mutex> lock(s.connectionsLock);
  if (!_connectionInfo) return;
  _connectionInfo->remove("request");
  if (reusable) {
    _connectionInfo->set("expires", gh_http::now() + persistentConnectionTimeoutSeconds());
  } else if (s.pool) {
    auto& pool = *s.pool;
    pool.erase(std::remove(pool.begin(), pool.end(), _connectionInfo), pool.end());
    // Its id is never used again: its connection goes too.
    platform::net::closeHttpConnection(static_cast<long>(_connectionInfo->get("id").asInt()));
  }
}

void GH_HTTPRequest::destroyReadStream() {
  if (!_readStream) return;
  unscheduleReadStream();
  _readStream->removeClient();
  if (!_connectionCanBeReused) _readStream->close();
  _readStream.reset();
  if (_postBodyReadStream) _postBodyReadStream->close();
}

void GH_HTTPRequest::failWithError(const platform::Error& error) {
  std::lock_guard<platform::CallOutMutex> lock(_cancelledLock);
  if (_complete && _error) return;
  _complete = true;
  // A refused challenge or too many redirects leave a connection that is
  // still sound; any other failure drops it.
  const bool connectionSound = error.domain == kGH_HTTPRequestErrorDomain &&
                               (error.code == GH_AuthenticationErrorType || error.code == GH_TooMuchRedirectionErrorType);
  if (!connectionSound) {
    _connectionCanBeReused = false;
    destroyReadStream();
  }
  if (_cancelled || _error) return;
  if (_downloadCache && (cachePolicy() & GH_FallbackToCacheIfLoadFailsCachePolicy) &&
      _downloadCache->canUseCachedDataForRequest(this)) {
    useDataFromCache();
    return;
  }
  _error = error;
  closeDownloadFiles();
  // What the failed run wrote goes now, not when the request is released.
  cancelLoad();
  if (auto main = mainRequest()) {
    // A HEAD request speaks for its main request: the failure is that one's.
    callOut([&] {
      std::lock_guard<platform::CallOutMutex> mainLock(main->_cancelledLock);
      main->_error = error;
      main->reportFailure();
    });
  } else {
    reportFailure();
  }
  if (_inProgress) markAsFinished();
}

void GH_HTTPRequest::markAsFinished() {
  if (_statusTimer) {
    _statusTimer->invalidate();
    _statusTimer.reset();
  }
  releaseConnection(_connectionCanBeReused);
  if (!_connectionCanBeReused) _connectionInfo.reset();
  {
    std::lock_guard<std::mutex> lock(_finishMu);
    _inProgress = false;
    _finished = true;
  }
  _finishCv.notify_all();
  endBackgroundTask();
}

// Each listener is told in turn: the delegate, the block, then the queue.
void GH_HTTPRequest::requestStarted() {
  if (_error || mainRequest()) return;
  auto* d = delegate();
  auto q = queue();
  callOut([&] {
    if (d && !didStartSelector().empty()) d->requestStarted(this);
    if (auto b = startedBlock()) b();
    if (q) q->requestStarted(this);
  });
}

void GH_HTTPRequest::requestFinished() {
  if (_error || mainRequest()) return;
  auto* d = delegate();
  auto q = queue();
  callOut([&] {
    if (d && !didFinishSelector().empty()) d->requestFinished(this);
    if (auto b = completionBlock()) b();
    if (q) q->requestFinished(this);
  });
}

void GH_HTTPRequest::reportFailure() {
  auto* d = delegate();
  auto q = queue();
  callOut([&] {
    if (d && !didFailSelector().empty()) d->requestFailed(this);
    if (auto b = failureBlock()) b();
    if (q) q->requestFailed(this);
  });
}

// --- Cancelling --------------------------------------------------------------------

std::shared_ptr<platform::RunLoop> GH_HTTPRequest::currentRunLoop() {
  std::lock_guard<platform::CallOutMutex> lock(_cancelledLock);
  return _runLoop;
}

void GH_HTTPRequest::cancel() {
  auto loop = currentRunLoop();
  if (!loop) loop = threadForRequest(this);
  auto self = shared_from_this();
  loop->post([self] { self->cancelOnRequestThread(); });
}

void GH_HTTPRequest::clearDelegatesAndCancel() {
  {
    std::lock_guard<platform::CallOutMutex> lock(_cancelledLock);
    _delegate = nullptr;
    _queue.reset();
    _uploadProgressDelegate = nullptr;
    _downloadProgressDelegate = nullptr;
    releaseBlocksOnMainThread();
  }
  cancel();
}

void GH_HTTPRequest::releaseBlocksOnMainThread() {
  // All twelve leave the request together; what they hold goes on the
  // network thread, where they run.
  struct Blocks {
    Block started, completion, failure, redirected, authentication, proxyAuthentication;
    HeadersBlock headers;
    ProgressBlock received;
    SentBlock sent;
    SizeBlock uploadSize, downloadSize;
    DataBlock data;
  };
  auto blocks = std::make_shared<Blocks>();
  {
    std::lock_guard<std::recursive_mutex> lock(_propertyLock);
    blocks->started = std::exchange(_startedBlock, nullptr);
    blocks->completion = std::exchange(_completionBlock, nullptr);
    blocks->failure = std::exchange(_failureBlock, nullptr);
    blocks->redirected = std::exchange(_requestRedirectedBlock, nullptr);
    blocks->authentication = std::exchange(_authenticationNeededBlock, nullptr);
    blocks->proxyAuthentication = std::exchange(_proxyAuthenticationNeededBlock, nullptr);
    blocks->headers = std::exchange(_headersReceivedBlock, nullptr);
    blocks->received = std::exchange(_bytesReceivedBlock, nullptr);
    blocks->sent = std::exchange(_bytesSentBlock, nullptr);
    blocks->uploadSize = std::exchange(_uploadSizeIncrementedBlock, nullptr);
    blocks->downloadSize = std::exchange(_downloadSizeIncrementedBlock, nullptr);
    blocks->data = std::exchange(_dataReceivedBlock, nullptr);
  }
  const bool any = blocks->started || blocks->completion || blocks->failure || blocks->redirected ||
                   blocks->authentication || blocks->proxyAuthentication || blocks->headers || blocks->received ||
                   blocks->sent || blocks->uploadSize || blocks->downloadSize || blocks->data;
  auto loop = gh_http::existingNetworkLoop();
  if (!any || !loop || loop->isCurrent()) return;
  // Not waited for: the network thread may itself be waiting on this one.
  loop->post([blocks = std::move(blocks)]() mutable { blocks.reset(); });
}

void GH_HTTPRequest::cancelOnRequestThread() {
  auto keepAlive = shared_from_this();
  std::lock_guard<platform::CallOutMutex> lock(_cancelledLock);
  if (!_cancelled && !_complete) {
    failWithError(GH_makeError(GH_RequestCancelledErrorType, "The request was cancelled"));
    _complete = true;
    cancelLoad();
  }
  _cancelled = true;
}

void GH_HTTPRequest::cancelLoad() {
  if (_PACReadTimer) {
    _PACReadTimer->invalidate();
    _PACReadTimer.reset();
  }
  if (_PACFileDescriptor >= 0) ::close(_PACFileDescriptor);
  _PACFileDescriptor = -1;
  if (auto pac = std::move(_PACFileRequest)) pac->clearDelegatesAndCancel();
  destroyReadStream();
  _postBodyReadStream.reset();
  if (!_complete) _rawResponseData.clear();
  std::optional<platform::Error> trouble;
  auto note = [&trouble](std::optional<platform::Error> e) {
    if (e && !trouble) trouble = std::move(e);
  };
  if (temporaryFileDownloadPath() || temporaryUncompressedDataDownloadPath()) {
    closeDownloadFiles();
    // What a run that did not succeed wrote is nobody's; a resumable download
    // keeps its part for the next try.
    if (!_complete || _error) {
      if (!allowResumeForFileDownloads()) note(removeTemporaryDownloadFile());
      note(removeTemporaryUncompressedDownloadFile());
    }
  }
  note(removeTemporaryUploadFiles());
  if (!trouble) return;
  if (_complete || _releasing)
    platform::logDiag("http", "%s", trouble->localizedDescription().c_str());
  else
    failWithError(*trouble);
}

// --- The answer --------------------------------------------------------------------

platform::Data GH_HTTPRequest::responseData() const {
  std::lock_guard<platform::CallOutMutex> lock(_cancelledLock);
  if (isResponseCompressed() && shouldWaitToInflateCompressedResponses()) {
    // Counted as it came, and held to the cap again here.
    auto d = GH_DataDecompressor::decompressor();
    platform::Error error;
    bool tooLarge = false;
    const uint64_t cap = maximumResponseSize();
    auto inflated = d->uncompressBytesLengthLimitError(_rawResponseData.data(), _rawResponseData.size(),
                                                       static_cast<size_t>(std::min<uint64_t>(cap, SIZE_MAX)),
                                                       &tooLarge, &error);
    return inflated.value_or(platform::Data{});
  }
  return _rawResponseData;
}

uint64_t GH_HTTPRequest::totalBytesSent() const {
  std::lock_guard<platform::CallOutMutex> lock(_cancelledLock);
  return _readStream ? _readStream->bodyBytesSent() : 0;
}
