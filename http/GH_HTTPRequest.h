#pragma once
// The engagement SDK's HTTP request: one object per exchange, run on the
// client's one network thread (or the caller's, synchronously). Callbacks run
// on the network thread.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "http/GH_HTTPRequestError.h"
#include "http/GH_UploadAccounting.h"
#include "platform/foundation/error.h"
#include "platform/foundation/value.h"
#include "platform/runloop/threads.h"

namespace platform {
class RunLoop;
class Timer;
class OperationQueue;
namespace net {
class HttpReadStream;
class HttpAuthentication;
struct HttpResponseHead;
}  // namespace net
}  // namespace platform

class GH_HTTPRequest;
class GH_CacheDelegate;
class GH_DataDecompressor;
class GH_InputStream;

// The receiver of a request's callbacks; only the ones named by the request's
// selector properties are sent.
class GH_HTTPRequestDelegate {
 public:
  virtual ~GH_HTTPRequestDelegate() = default;
  virtual void requestStarted(GH_HTTPRequest*) {}
  virtual void requestDidReceiveResponseHeaders(GH_HTTPRequest*, const platform::Dictionary&) {}
  virtual void requestRedirected(GH_HTTPRequest*) {}
  // A delegate that answers decides each redirect: it is told the target and
  // later calls redirectToURL() (the same or another URL) or cancel().
  virtual bool answersWillRedirect() const { return false; }
  virtual void requestWillRedirectToURL(GH_HTTPRequest*, const std::string& /*url*/) {}
  virtual void requestFinished(GH_HTTPRequest*) {}
  virtual void requestFailed(GH_HTTPRequest*) {}
  // A delegate that answers takes the body as it arrives: the request then
  // keeps none of it (nor writes it to a file).
  virtual bool answersDidReceiveData() const { return false; }
  virtual void requestDidReceiveData(GH_HTTPRequest*, const platform::Data&) {}
  // Credentials refused or missing: a delegate that answers takes over. It
  // sets the user name and password (or the proxy's) and later calls
  // retryUsingSuppliedCredentials() or cancelAuthentication().
  virtual bool answersAuthenticationNeeded() const { return false; }
  virtual void authenticationNeededForRequest(GH_HTTPRequest*) {}
  virtual bool answersProxyAuthenticationNeeded() const { return false; }
  virtual void proxyAuthenticationNeededForRequest(GH_HTTPRequest*) {}
};

// Follows one side (upload or download) of a request's progress.
class GH_ProgressDelegate {
 public:
  virtual ~GH_ProgressDelegate() = default;
  // The side's share done, 0 to 1.
  virtual void setProgress(float) {}
  virtual void requestDidSendBytes(GH_HTTPRequest*, int64_t) {}
  virtual void requestIncrementUploadSizeBy(GH_HTTPRequest*, int64_t) {}
  virtual void requestDidReceiveBytes(GH_HTTPRequest*, int64_t) {}
  virtual void requestIncrementDownloadSizeBy(GH_HTTPRequest*, int64_t) {}
};

// A request's queue: a further listener beside the delegate, retained by the
// request and told with these fixed messages (not the delegate's selectors),
// after the delegate and the blocks.
class GH_HTTPRequestQueue {
 public:
  virtual ~GH_HTTPRequestQueue() = default;
  virtual void requestStarted(GH_HTTPRequest*) {}
  virtual void requestDidReceiveResponseHeaders(GH_HTTPRequest*, const platform::Dictionary&) {}
  // A queue that answers is asked to confirm each redirect, as a delegate is.
  virtual bool answersWillRedirect() const { return false; }
  virtual void requestWillRedirectToURL(GH_HTTPRequest*, const std::string& /*url*/) {}
  virtual void requestFinished(GH_HTTPRequest*) {}
  virtual void requestFailed(GH_HTTPRequest*) {}
  virtual void requestDidSendBytes(GH_HTTPRequest*, int64_t) {}
  virtual void requestIncrementUploadSizeBy(GH_HTTPRequest*, int64_t) {}
  virtual void requestDidReceiveBytes(GH_HTTPRequest*, int64_t) {}
  virtual void requestIncrementDownloadSizeBy(GH_HTTPRequest*, int64_t) {}
  // Asked for credentials only when the request has no delegate.
  virtual bool answersAuthenticationNeeded() const { return false; }
  virtual void authenticationNeededForRequest(GH_HTTPRequest*) {}
  virtual bool answersProxyAuthenticationNeeded() const { return false; }
  virtual void proxyAuthenticationNeededForRequest(GH_HTTPRequest*) {}
};

// A cookie as the request sends it.
struct GH_HTTPCookie {
  std::string name, value, domain, path;
  bool operator==(const GH_HTTPCookie&) const = default;
};

// Reads and writes a property under the request's property lock.
#define GH_ATOMIC(Type, getter, Setter, init)                    \
 public:                                                         \
  Type getter() const {                                          \
    std::lock_guard<std::recursive_mutex> lock(_propertyLock);   \
    return _##getter;                                            \
  }                                                              \
  void set##Setter(Type v) {                                     \
    std::lock_guard<std::recursive_mutex> lock(_propertyLock);   \
    _##getter = std::move(v);                                    \
  }                                                              \
                                                                 \
 private:                                                        \
  Type _##getter = init;

class GH_HTTPRequest : public std::enable_shared_from_this<GH_HTTPRequest> {
 public:
  static constexpr double kDefaultTotalTimeOutSeconds = 180;
  static constexpr uint64_t kDefaultMaximumResponseSize = 16u << 20;
  static constexpr uint64_t kDefaultMaximumDownloadSize = 512u << 20;
  using Block = std::function<void()>;
  using HeadersBlock = std::function<void(const platform::Dictionary& headers)>;
  // Bytes of this step and the total expected.
  using ProgressBlock = std::function<void(uint64_t size, uint64_t total)>;
  // Bytes sent in this step (negative when a restart takes back what was
  // sent) and the body's length.
  using SentBlock = std::function<void(int64_t amount, uint64_t total)>;
  using SizeBlock = std::function<void(int64_t amount)>;
  using DataBlock = std::function<void(const platform::Data& data)>;

  // --- Creation ---
  explicit GH_HTTPRequest(std::optional<std::string> url);
  ~GH_HTTPRequest();
  static std::shared_ptr<GH_HTTPRequest> requestWithURL(std::optional<std::string> url);
  // With this cache (nullptr: none, not even the default) and cache policy.
  static std::shared_ptr<GH_HTTPRequest> requestWithURL(std::optional<std::string> url,
                                                        std::shared_ptr<GH_CacheDelegate> cache, int cachePolicy = 0);
  std::shared_ptr<GH_HTTPRequest> copy() const;
  std::shared_ptr<GH_HTTPRequest> HEADRequest();

  // --- Configuration (defaults as a new request has them) ---
  std::optional<std::string> url() const;
  void setURL(std::optional<std::string> url);
  std::string requestMethod() const;
  void setRequestMethod(std::string method);
  GH_HTTPRequestDelegate* delegate() const;
  void setDelegate(GH_HTTPRequestDelegate* d);
  // Retained; not carried over by copy() or HEADRequest().
  std::shared_ptr<GH_HTTPRequestQueue> queue() const;
  void setQueue(std::shared_ptr<GH_HTTPRequestQueue> queue);
  GH_ProgressDelegate* uploadProgressDelegate() const;
  void setUploadProgressDelegate(GH_ProgressDelegate* d);
  // Told the download's size (requestIncrementDownloadSizeBy), the bytes as
  // they come (requestDidReceiveBytes) and the share done (setProgress).
  GH_ProgressDelegate* downloadProgressDelegate() const;
  void setDownloadProgressDelegate(GH_ProgressDelegate* d);

  GH_ATOMIC(std::optional<platform::Dictionary>, requestHeaders, RequestHeaders, std::nullopt)
  GH_ATOMIC(std::vector<GH_HTTPCookie>, requestCookies, RequestCookies, {})
  GH_ATOMIC(std::optional<platform::Data>, postBody, PostBody, std::nullopt)
  GH_ATOMIC(std::optional<std::string>, postBodyFilePath, PostBodyFilePath, std::nullopt)
  GH_ATOMIC(bool, shouldStreamPostDataFromDisk, ShouldStreamPostDataFromDisk, false)
  GH_ATOMIC(bool, shouldCompressRequestBody, ShouldCompressRequestBody, false)
  GH_ATOMIC(double, timeOutSeconds, TimeOutSeconds, 10.0)
  GH_ATOMIC(int, numberOfTimesToRetryOnTimeout, NumberOfTimesToRetryOnTimeout, 0)
  // Beyond the idle time-out: each run of the request (a redirect or retry
  // starts one) ends after this long whatever the server does; 0 or less: the default.
  GH_ATOMIC(double, totalTimeOutSeconds, TotalTimeOutSeconds, kDefaultTotalTimeOutSeconds)
  // The most bytes of an answer kept in memory, and of one written to a file,
  // counted as inflated while they arrive; past it the request fails with
  // GH_ResponseTooLargeErrorType. A body handed to a listener as it comes is the listener's.
  GH_ATOMIC(uint64_t, maximumResponseSize, MaximumResponseSize, kDefaultMaximumResponseSize)
  GH_ATOMIC(uint64_t, maximumDownloadSize, MaximumDownloadSize, kDefaultMaximumDownloadSize)
  GH_ATOMIC(bool, shouldAttemptPersistentConnection, ShouldAttemptPersistentConnection, true)
  GH_ATOMIC(bool, useHTTPVersionOne, UseHTTPVersionOne, false)
  GH_ATOMIC(bool, shouldRedirect, ShouldRedirect, true)
  GH_ATOMIC(bool, shouldUseRFC2616RedirectBehaviour, ShouldUseRFC2616RedirectBehaviour, false)
  GH_ATOMIC(bool, validatesSecureCertificate, ValidatesSecureCertificate, true)
  // The client identity (a PEM file holding the certificate and its key)
  // and the further certificates of its chain, all sent when a server asks.
  GH_ATOMIC(std::optional<std::string>, clientCertificateIdentity, ClientCertificateIdentity, std::nullopt)
  GH_ATOMIC(std::vector<std::string>, clientCertificates, ClientCertificates, {})
  GH_ATOMIC(bool, allowCompressedResponse, AllowCompressedResponse, true)
  GH_ATOMIC(bool, shouldWaitToInflateCompressedResponses, ShouldWaitToInflateCompressedResponses, true)
  GH_ATOMIC(unsigned, defaultResponseEncoding, DefaultResponseEncoding, 5)
  GH_ATOMIC(std::optional<std::string>, downloadDestinationPath, DownloadDestinationPath, std::nullopt)
  GH_ATOMIC(std::optional<std::string>, temporaryFileDownloadPath, TemporaryFileDownloadPath, std::nullopt)
  GH_ATOMIC(std::optional<std::string>, temporaryUncompressedDataDownloadPath, TemporaryUncompressedDataDownloadPath,
            std::nullopt)
  GH_ATOMIC(bool, allowResumeForFileDownloads, AllowResumeForFileDownloads, false)
  GH_ATOMIC(std::optional<std::string>, userAgent, UserAgent, std::nullopt)
  GH_ATOMIC(std::optional<std::string>, username, Username, std::nullopt)
  GH_ATOMIC(std::optional<std::string>, password, Password, std::nullopt)
  GH_ATOMIC(std::optional<std::string>, domain, Domain, std::nullopt)
  GH_ATOMIC(std::optional<std::string>, proxyUsername, ProxyUsername, std::nullopt)
  GH_ATOMIC(std::optional<std::string>, proxyPassword, ProxyPassword, std::nullopt)
  GH_ATOMIC(std::optional<std::string>, proxyDomain, ProxyDomain, std::nullopt)
  GH_ATOMIC(std::optional<std::string>, proxyHost, ProxyHost, std::nullopt)
  GH_ATOMIC(int, proxyPort, ProxyPort, 0)
  GH_ATOMIC(std::optional<std::string>, proxyType, ProxyType, std::nullopt)
  GH_ATOMIC(bool, useKeychainPersistence, UseKeychainPersistence, false)
  GH_ATOMIC(bool, useSessionPersistence, UseSessionPersistence, true)
  GH_ATOMIC(bool, useCookiePersistence, UseCookiePersistence, true)
  GH_ATOMIC(bool, shouldPresentCredentialsBeforeChallenge, ShouldPresentCredentialsBeforeChallenge, true)
  GH_ATOMIC(bool, shouldPresentAuthenticationDialog, ShouldPresentAuthenticationDialog, false)
  GH_ATOMIC(bool, shouldPresentProxyAuthenticationDialog, ShouldPresentProxyAuthenticationDialog, true)
  GH_ATOMIC(std::string, didStartSelector, DidStartSelector, "requestStarted:")
  GH_ATOMIC(std::string, didReceiveResponseHeadersSelector, DidReceiveResponseHeadersSelector,
            "request:didReceiveResponseHeaders:")
  GH_ATOMIC(std::string, willRedirectSelector, WillRedirectSelector, "request:willRedirectToURL:")
  GH_ATOMIC(std::string, didFinishSelector, DidFinishSelector, "requestFinished:")
  GH_ATOMIC(std::string, didFailSelector, DidFailSelector, "requestFailed:")
  GH_ATOMIC(std::string, didReceiveDataSelector, DidReceiveDataSelector, "request:didReceiveData:")
  GH_ATOMIC(bool, showAccurateProgress, ShowAccurateProgress, true)
  GH_ATOMIC(bool, shouldResetUploadProgress, ShouldResetUploadProgress, true)
  GH_ATOMIC(bool, shouldResetDownloadProgress, ShouldResetDownloadProgress, true)
  GH_ATOMIC(int, cachePolicy, CachePolicy, 0)
  GH_ATOMIC(int, cacheStoragePolicy, CacheStoragePolicy, 0)
  GH_ATOMIC(double, secondsToCache, SecondsToCache, 0)
  GH_ATOMIC(bool, shouldContinueWhenAppEntersBackground, ShouldContinueWhenAppEntersBackground, false)
  GH_ATOMIC(int, tag, Tag, 0)
  // The shared queue starts higher priorities first (-8 to 8).
  GH_ATOMIC(int, queuePriority, QueuePriority, 0)
  GH_ATOMIC(platform::Value, userInfo, UserInfo, {})
  GH_ATOMIC(std::optional<std::string>, authenticationScheme, AuthenticationScheme, std::nullopt)
  // Blocks (run on the network thread).
  GH_ATOMIC(Block, startedBlock, StartedBlock, nullptr)
  GH_ATOMIC(Block, completionBlock, CompletionBlock, nullptr)
  GH_ATOMIC(Block, failureBlock, FailureBlock, nullptr)
  GH_ATOMIC(HeadersBlock, headersReceivedBlock, HeadersReceivedBlock, nullptr)
  GH_ATOMIC(ProgressBlock, bytesReceivedBlock, BytesReceivedBlock, nullptr)
  GH_ATOMIC(SentBlock, bytesSentBlock, BytesSentBlock, nullptr)
  GH_ATOMIC(Block, requestRedirectedBlock, RequestRedirectedBlock, nullptr)
  // The upload size changes (the body's length at the start, less the
  // platform's send buffer once that is known).
  GH_ATOMIC(SizeBlock, uploadSizeIncrementedBlock, UploadSizeIncrementedBlock, nullptr)
  // The download size grows (the body's length once the head is in; 1 without one).
  GH_ATOMIC(SizeBlock, downloadSizeIncrementedBlock, DownloadSizeIncrementedBlock, nullptr)
  // Set: the body goes here as it arrives and the request keeps none of it.
  GH_ATOMIC(DataBlock, dataReceivedBlock, DataReceivedBlock, nullptr)
  GH_ATOMIC(Block, authenticationNeededBlock, AuthenticationNeededBlock, nullptr)
  GH_ATOMIC(Block, proxyAuthenticationNeededBlock, ProxyAuthenticationNeededBlock, nullptr)
  // A proxy auto-configuration script (file, http or https URL).
  GH_ATOMIC(std::optional<std::string>, PACurl, PACurl, std::nullopt)
  GH_ATOMIC(bool, isPACFileRequest, IsPACFileRequest, false)

 public:
  bool isSynchronous() const { return _synchronous; }
  void setSynchronous(bool s) { _synchronous = s; }
  // The response cache asked before going to the network and given every answer.
  std::shared_ptr<GH_CacheDelegate> downloadCache() const;
  void setDownloadCache(std::shared_ptr<GH_CacheDelegate> cache);
  // Whether the answer came from the download cache.
  bool didUseCachedResponse() const;

  // --- Headers and body ---
  void addRequestHeaderValue(const std::string& header, const std::string& value);
  void appendPostData(const platform::Data& data);
  void appendPostDataFromFile(const std::string& path);
  void setupPostBody();
  void buildPostBody();
  void buildRequestHeaders();
  void applyCookieHeader();
  void applyAuthorizationHeader();
  void updatePartialDownloadSize();

  // --- Running ---
  void startAsynchronous();
  void startSynchronous();
  void start();
  void cancel();
  void clearDelegatesAndCancel();
  bool isCancelled() const;
  bool isExecuting() const { return _inProgress; }
  bool isFinished() const { return _finished; }

  // --- State ---
  int responseStatusCode() const;
  std::optional<std::string> responseStatusMessage() const;
  std::optional<platform::Dictionary> responseHeaders() const;
  // The body as received (still compressed when sent compressed).
  platform::Data rawResponseData() const;
  // The body, inflated when it came gzip-compressed.
  platform::Data responseData() const;
  std::string responseString() const;
  // The cookies the answer set (Set-Cookie), as read for the URL.
  std::vector<GH_HTTPCookie> responseCookies() const;
  // The text encoding the answer's charset names (string-encoding numbers:
  // 4 UTF-8, 5 ISO Latin-1...), else defaultResponseEncoding. responseString()
  // hands the bytes over as they came.
  unsigned responseEncoding() const;
  // Whether the answer came with "Content-Encoding: gzip".
  bool isResponseCompressed() const;
  std::optional<platform::Error> error() const;
  bool complete() const;
  bool inProgress() const { return _inProgress; }
  uint64_t postLength() const;
  uint64_t partialDownloadSize() const;
  std::optional<platform::Data> compressedPostBody() const;
  std::optional<std::string> compressedPostBodyFilePath() const;
  int retryCount() const;
  // Redirects: how many were followed in this run, the first URL asked for, and
  // the target of the redirect being set up (if any).
  int redirectCount() const;
  std::optional<std::string> originalURL() const;
  std::optional<std::string> redirectURL() const;
  uint64_t contentLength() const;
  long requestID() const;
  // The persistent connection used ("id", "host", "port", "scheme"...), or null.
  platform::Value connectionInfo() const;
  // Its "id", or null.
  platform::Value connectionID() const;
  // The mode the request's stream and timer run in: a synchronous request's own
  // ("GH_HTTPRequestRunLoopMode"), else the default one.
  std::string runLoopMode() const;
  uint64_t totalBytesRead() const;
  // Whether the connection may serve a later request (the answer's
  // Connection and Keep-Alive), and for how long it stays idle.
  bool connectionCanBeReused() const;
  double persistentConnectionTimeoutSeconds() const;
  void setPersistentConnectionTimeoutSeconds(double s);
  uint64_t totalBytesSent() const;
  bool haveBuiltRequestHeaders() const { return _haveBuiltRequestHeaders; }
  bool haveBuiltPostBody() const { return _haveBuiltPostBody; }
  bool didCreateTemporaryPostDataFile() const { return _didCreateTemporaryPostDataFile; }
  std::shared_ptr<GH_HTTPRequest> mainRequest() const { return _mainRequest.lock(); }
  // Whether the body has been read to its end in this run.
  bool downloadComplete() const;
  // When the request last heard from or sent to the server (monotonic
  // seconds); nothing while it waits for a delegate's credentials.
  std::optional<double> lastActivityTime() const;
  // The bytes of the answer counted at the last progress report (with what
  // an earlier partial download already had), and of the body sent.
  uint64_t lastBytesRead() const;
  uint64_t lastBytesSent() const;
  // A redirect is set up and waits to be followed.
  bool needsRedirect() const;
  // The request is about to start again (on a new connection, or after a time-out).
  bool willRetryRequest() const;
  // The credentials applied for the server and for the proxy ({"Username",
  // "Password", and "Domain" where NTLM needs one}).
  std::optional<platform::Dictionary> requestCredentials() const;
  std::optional<platform::Dictionary> proxyCredentials() const;
  // Without accurate progress: the one step has been reported.
  bool updatedProgress() const;
  // The request fetching the proxy auto-configuration script, while it runs.
  std::shared_ptr<GH_HTTPRequest> PACFileRequest() const;
  // The platform's send buffer, learnt from the first upload report.
  uint64_t uploadBufferSize() const;
  void setUploadBufferSize(uint64_t size);

  // The delegate's answer to a redirect it was asked to confirm: follows it to `url`.
  void redirectToURL(const std::string& url);

  // --- Authentication and proxies ---
  void addBasicAuthenticationHeaderWithUsernameAndPassword(const std::string& user, const std::string& password);
  // The delegate's answer to a credentials question.
  void retryUsingSuppliedCredentials();
  void cancelAuthentication();
  std::optional<std::string> authenticationRealm() const;
  std::optional<std::string> proxyAuthenticationScheme() const;
  std::optional<std::string> proxyAuthenticationRealm() const;
  int authenticationRetryCount() const;
  int proxyAuthenticationRetryCount() const;
  // 0 none, 1 the server asked (401), 2 the proxy asked (407).
  int authenticationNeeded() const;
  // No built-in dialog on this platform.
  bool showAuthenticationDialog() { return false; }
  bool showProxyAuthenticationDialog() { return false; }
  // Credentials kept between runs (the data folder's credentials file, in
  // place of a keychain), as {"Username", "Password"} dictionaries. The proxy
  // forms keep one entry per proxy host, port and realm (`protocol` is not part of it).
  static bool saveCredentialsForHostPortProtocolRealm(const platform::Dictionary& credentials, const std::string& host,
                                                      int port, const std::string& protocol,
                                                      const std::optional<std::string>& realm);
  static bool saveCredentialsForProxyPortRealm(const platform::Dictionary& credentials, const std::string& host,
                                               int port, const std::optional<std::string>& realm);
  static std::optional<platform::Dictionary> savedCredentialsForHostPortProtocolRealm(
      const std::string& host, int port, const std::string& protocol, const std::optional<std::string>& realm);
  static std::optional<platform::Dictionary> savedCredentialsForProxyPortProtocolRealm(
      const std::string& host, int port, const std::string& protocol, const std::optional<std::string>& realm);
  static bool removeCredentialsForHostPortProtocolRealm(const std::string& host, int port, const std::string& protocol,
                                                        const std::optional<std::string>& realm);
  static bool removeCredentialsForProxyPortRealm(const std::string& host, int port,
                                                 const std::optional<std::string>& realm);
  // Entries of the session stores (tests and clearSession).
  static size_t sessionCredentialsCount();
  static size_t sessionProxyCredentialsCount();
  static void clearSessionProxyCredentials();

  // --- Class-wide ---
  static void setUpNet();
  static void cleanUpNet();
  static std::shared_ptr<platform::RunLoop> threadForRequest(GH_HTTPRequest* request);
  // Stops the network thread and forgets it; the next request makes a new one.
  static void freeThread();
  static bool isMultitaskingSupported();
  // The cache new requests start with (none until set).
  static std::shared_ptr<GH_CacheDelegate> defaultCache();
  static void setDefaultCache(std::shared_ptr<GH_CacheDelegate> cache);
  // Tests: runs the network work on this loop instead of the client's own thread.
  static void setNetworkRunLoopForTesting(std::shared_ptr<platform::RunLoop> loop);
  static platform::OperationQueue& sharedQueue();
  static double defaultTimeOutSeconds();
  static void setDefaultTimeOutSeconds(double s);
  static std::optional<std::string> defaultUserAgentString();
  static void setDefaultUserAgentString(std::optional<std::string> s);
  static std::string base64forData(const platform::Data& data);
  // The MIME type of a file by its extension, "application/octet-stream" when
  // unknown; nothing when there is no file.
  static std::optional<std::string> mimeTypeForFileAtPath(const std::string& path);
  static void parseMimeTypeAndResponseEncodingFromContentType(std::string* mimeType, unsigned* encoding,
                                                              const std::optional<std::string>& contentType);
  // When a stored answer expires: now + max-age (the argument, else the
  // answer's Cache-Control max-age), else its "Expires" date.
  static std::optional<platform::Date> expiryDateForRequest(GH_HTTPRequest* request, double maxAge);
  static std::optional<platform::Date> dateFromRFC1123String(const std::string& text);
  static bool removeFileAtPathError(const std::string& path, platform::Error* error);
  static void expirePersistentConnections();
  static size_t persistentConnectionCount();

  // Bandwidth throttling (shared by every request's body stream).
  static void setMaxBandwidthPerSecond(unsigned long bytes);
  static unsigned long maxBandwidthPerSecond();
  static void throttleBandwidthForWWANUsingLimit(unsigned long limit);
  static void setShouldThrottleBandwidthForWWAN(bool on);
  static bool isBandwidthThrottled();
  static void incrementBandwidthUsedInLastSecond(unsigned long bytes);
  static unsigned long averageBandwidthUsedPerSecond();
  static void measureBandwidthUsage();
  static unsigned long maxUploadReadLength();
  // The time (wall seconds) until which throttled streams wait; 0 when none.
  static double throttleWakeUpTime();
  // Posted when the network's kind may have changed (the engagement SDK's
  // reachability posts it as well).
  static constexpr const char* kNetworkReachabilityChangedNotification = "KDNetworkReachabilityChangedNotification";
  // Whether the internet connection goes over WWAN now (never on a machine
  // without one).
  static bool isNetworkReachableViaWWAN();
  // Follows the network's changes of kind while WWAN-only throttling is on.
  static void registerForNetworkReachabilityNotifications();
  static void unsubscribeFromNetworkReachabilityNotifications();
  static void reachabilityChanged();
  // The read stream stops taking the answer while this second's bandwidth is
  // spent, and takes it again once the wake-up time has passed.
  void performThrottling();
  // Whether the read stream takes the answer now (false while throttled).
  bool readStreamIsScheduled() const;

  // Session cookies.
  static std::vector<GH_HTTPCookie> sessionCookies();
  static void setSessionCookies(std::vector<GH_HTTPCookie> cookies);
  static void addSessionCookie(GH_HTTPCookie cookie);
  static void clearSession();
  // Drops the oldest cookies of the shared store beyond the bounds of
  // http_limits.h (per domain, then in all), from the session's list too;
  // answers how many went.
  static size_t dropCookiesOverBounds();

  struct Impl;

 private:
  void mainOnThread();
  void startRequest();
  void failWithError(const platform::Error& error);
  void markAsFinished();
  void handleNetworkEvent(int event);
  void readResponseHeaders();
  // A HEAD request tells its main request the size of what it will download.
  void steerMainRequest(std::optional<uint64_t> length);
  // The text encoding the answer's Content-Type names, else the default.
  void parseStringEncodingFromHeaders();
  void handleStreamComplete();
  void handleStreamError();
  void checkRequestStatus();
  // The request has been silent too long.
  bool shouldTimeOut() const;
  void cancelOnRequestThread();
  // The run loop of the current run (null between runs), read under the lock.
  std::shared_ptr<platform::RunLoop> currentRunLoop();
  void cancelLoad();
  void destroyReadStream();
  void releaseConnection(bool reusable);
  void scheduleReadStream();
  void unscheduleReadStream();
  // How much of the answer one stream event may take: all of it, or while
  // throttled what is left of this second's allowance.
  size_t readBufferSize() const;
  void requestStarted();
  void requestFinished();
  void reportFailure();
  bool mayRetry() const;
  bool willRedirect();
  bool willAskDelegateToConfirmRedirect();
  void mainSteps();
  void updateDownloadProgress();
  void updateUploadProgress();
  void removeUploadProgressSoFar();
  void incrementUploadSizeBy(int64_t amount);
  void incrementDownloadSizeBy(int64_t amount);
  bool passesOnReceivedData() const;
  void passOnReceivedData(const platform::Data& data);
  void handleReceivedBytes(const platform::Data& bytes);
  bool openDownloadFiles(bool inflating);
  // Each removes its file and forgets its path; the error when the file stays.
  std::optional<platform::Error> removeTemporaryFile(std::optional<std::string> (GH_HTTPRequest::*getter)() const,
                                                     void (GH_HTTPRequest::*setter)(std::optional<std::string>));
  std::optional<platform::Error> removeTemporaryDownloadFile();
  std::optional<platform::Error> removeTemporaryUncompressedDownloadFile();
  std::optional<platform::Error> removeTemporaryUploadFiles();
  // Hands the blocks to the network thread, where their last references go.
  void releaseBlocksOnMainThread();
  std::optional<platform::Error> finishFileDownload();
  // A body said to be gzip that did not end as a whole gzip stream (cut
  // short); nothing when it did, or when the file it went to is checked as
  // it is inflated. `toFile`: the body went to the download file.
  std::optional<platform::Error> unfinishedCompressedBody(bool toFile) const;
  void closeDownloadFiles();
  void performRedirect();
  void useDataFromCache();
  void applyCacheValidators();
  struct AuthSide;
  AuthSide side(bool proxy);
  void attemptToApplyCredentialsAndResume(bool proxy);
  bool applyCredentials(bool proxy, const platform::Dictionary& credentials);
  std::optional<platform::Dictionary> findCredentials(bool proxy);
  bool applySessionCredentials(bool proxy);
  bool willAskDelegateForCredentials(bool proxy);
  void failAuthentication();
  void storeAcceptedBasicCredentials();
  bool configureProxies();
  void fetchPACFile();
  void runPACScript(const std::string& script);
  // Runs a delegate call or block without the request's lock, keeping the
  // request alive through it.
  template <class F>
  void callOut(F&& fn) {
    auto keepAlive = weak_from_this().lock();
    _cancelledLock.unlocked([&] { deliver(std::function<void()>(std::forward<F>(fn))); });
  }
  // Runs a listener's call where listeners are told: the network thread.
  void deliver(const std::function<void()>& fn);

  mutable std::recursive_mutex _propertyLock;
  // Held while the request works; let go of while it calls out (delegate,
  // blocks), so whoever it calls may take its own locks and then this one:
  // a request's lock always comes after its owner's.
  mutable platform::CallOutMutex _cancelledLock;
  std::optional<std::string> _url;
  std::string _requestMethod = "GET";
  GH_HTTPRequestDelegate* _delegate = nullptr;
  std::shared_ptr<GH_HTTPRequestQueue> _queue;
  GH_ProgressDelegate* _uploadProgressDelegate = nullptr;
  GH_ProgressDelegate* _downloadProgressDelegate = nullptr;
  bool _synchronous = false;
  std::shared_ptr<GH_CacheDelegate> _downloadCache;
  // Authentication (network thread).
  int _authenticationNeeded = 0;
  std::shared_ptr<platform::net::HttpAuthentication> _requestAuthentication, _proxyAuthentication;
  std::optional<std::string> _authenticationRealm, _proxyAuthenticationScheme, _proxyAuthenticationRealm;
  std::optional<platform::Dictionary> _requestCredentials, _proxyCredentials;
  int _authenticationRetryCount = 0, _proxyAuthenticationRetryCount = 0;
  std::shared_ptr<platform::net::HttpResponseHead> _challengeHead;
  // Applied NTLM credentials (server, proxy): the transport runs the handshake.
  std::optional<std::pair<std::string, std::string>> _ntlmCredentials, _proxyNTLMCredentials;
  bool _awaitingCredentials = false;
  bool _urlChangedWhileAsking = false;  // the delegate gave another URL while asked for credentials
  std::shared_ptr<GH_HTTPRequest> _PACFileRequest;
  std::shared_ptr<platform::Timer> _PACReadTimer;
  int _PACFileDescriptor = -1;
  std::string _PACFileData;
  void readPACFile(double deadline);
  void finishedReadingPACFile(bool ended);
  void finishedDownloadingPACFile();
  bool _didUseCachedResponse = false;
  // Keeps the program running while the request does (shouldContinueWhenAppEntersBackground).
  std::atomic<platform::BackgroundTaskId> _backgroundTask{platform::kInvalidBackgroundTask};
  void beginBackgroundTask();
  void endBackgroundTask();

  // Run state (network thread).
  std::atomic<bool> _inProgress{false};
  std::atomic<bool> _finished{false};
  bool _cancelled = false;
  bool _complete = false;
  bool _downloadComplete = false;
  std::optional<platform::Error> _error;
  int _responseStatusCode = 0;
  std::optional<std::string> _responseStatusMessage;
  unsigned _responseEncoding = 5;
  bool _responseCharsetNamed = false;
  std::optional<platform::Dictionary> _responseHeaders;
  std::vector<GH_HTTPCookie> _responseCookies;
  // The stored cookies the last Cookie header took into requestCookies (under
  // the property lock): taken afresh when the header is built again.
  std::vector<GH_HTTPCookie> _cookiesFromStore;
  platform::Data _rawResponseData;
  bool _haveBuiltRequestHeaders = false;
  bool _haveBuiltPostBody = false;
  bool _didCreateTemporaryPostDataFile = false;
  bool _didCreateCompressedPostDataFile = false;
  bool _willRetryRequest = false;
  bool _releasing = false;  // in the destructor: nobody is told anything
  std::optional<platform::Data> _compressedPostBody;
  std::optional<std::string> _compressedPostBodyFilePath;
  uint64_t _postLength = 0;
  uint64_t _partialDownloadSize = 0;
  uint64_t _contentLength = 0;
  uint64_t _totalBytesRead = 0;
  uint64_t _lastBytesRead = 0;
  GH_UploadAccounting _upload;
  bool _uploadSizeAdded = false;
  bool _passedOnReceivedData = false;  // this run's body went to a listener
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> _fileDownloadOutputStream{nullptr, &std::fclose};
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> _inflatedFileDownloadOutputStream{nullptr, &std::fclose};
  std::unique_ptr<GH_DataDecompressor> _dataDecompressor;
  // Inflates a body kept compressed only to count it; dropped when it cannot.
  std::unique_ptr<GH_DataDecompressor> _sizeCounter;
  uint64_t _bodySize = 0;  // this run's body as counted against the cap
  double _deadline = 0;    // monotonic seconds
  bool _contentLengthKnown = false;  // from the server, not counted at the end
  bool _updatedProgress = false;
  int _retryCount = 0;
  int _redirectCount = 0;
  bool _needsRedirect = false;
  std::optional<std::string> _redirectURL;
  std::optional<std::string> _originalURL;
  long _requestID = 0;
  double _lastActivityTime = 0;
  std::weak_ptr<GH_HTTPRequest> _mainRequest;
  std::shared_ptr<platform::Dictionary> _connectionInfo;
  bool _connectionCanBeReused = false;
  double _persistentConnectionTimeoutSeconds = 60.0;
  bool _awaitingRedirectConfirmation = false;
  bool _connectionWasReused = false;
  std::shared_ptr<platform::net::HttpReadStream> _readStream;
  bool _readStreamIsScheduled = false;
  std::shared_ptr<GH_InputStream> _postBodyReadStream;
  std::shared_ptr<platform::Timer> _statusTimer;
  std::shared_ptr<platform::RunLoop> _runLoop;  // where this run's stream and timer live
  std::shared_ptr<void> _postBodyWriteStream;
  std::mutex _finishMu;
  std::condition_variable _finishCv;
};

#undef GH_ATOMIC
