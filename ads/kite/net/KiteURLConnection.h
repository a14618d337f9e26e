#pragma once
// One ad fetch at a time: follows redirects (asking its delegate), hands the
// body back as text with the final URL, and, once a mediation response has
// been seen, answers from a small memory cache of responses that carried an
// expiry. A fetch has an idle time-out, a total deadline and a body cap.
// Main thread only.

#include <memory>
#include <optional>
#include <string>

#include "ads/kite/core/kite_limits.h"
#include "platform/foundation/error.h"
#include "platform/net/url_loader.h"

class KiteURLConnectionDelegate {
 public:
  virtual ~KiteURLConnectionDelegate() = default;
  virtual std::optional<platform::Error> shouldRedirectToURL(const std::string& url) = 0;
  virtual void loadDidReceiveRedirectResponse(const platform::net::URLResponse& response) = 0;
  virtual bool loadShouldUseCachedResponse(const platform::net::URLResponse& response) = 0;
  virtual void loadDidFinishBaseURL(const std::string& body, const std::string& baseURL) = 0;
  // Status -1 when no HTTP answer came.
  virtual void loadDidFailHttpStatusCode(const std::optional<platform::Error>& error, int status) = 0;
};

class KiteURLConnection : public platform::net::URLConnectionDelegate {
 public:
  static constexpr size_t kMaxBodyBytes = kite::limits::kMaxAdReplyBytes;
  static constexpr double kIdleTimeoutSeconds = kite::limits::kAdReplyIdleSeconds;
  static constexpr double kTotalDeadlineSeconds = kite::limits::kAdReplyDeadlineSeconds;
  static constexpr size_t kCacheEntries = kite::limits::kMaxCachedAdReplies;

  KiteURLConnection();
  ~KiteURLConnection() override;
  KiteURLConnection(const KiteURLConnection&) = delete;
  KiteURLConnection& operator=(const KiteURLConnection&) = delete;

  const std::string& sourceURL() const { return sourceURL_; }
  const std::string& destinationURL() const { return destinationURL_; }
  bool isInProgress() const { return isInProgress_; }
  bool allowCache() const { return allowCache_; }
  void setAllowCache(bool v) { allowCache_ = v; }

  void startWithURLForDelegate(const std::string& url, KiteURLConnectionDelegate* delegate);
  // Ends the fetch; the platform connection is let go on the next turn of the
  // run loop, since this may run inside one of its own calls.
  void stop();

  static platform::net::URLRequest requestForURL(const std::string& url);
  static std::string cacheKeyForURL(const std::string& url);
  static void clearCache();
  static size_t cacheSize();

  std::optional<platform::net::URLRequest> connectionWillSendRequestRedirectResponse(
      platform::net::URLConnection&, const platform::net::URLRequest& request,
      const platform::net::URLResponse* redirectResponse) override;
  void connectionDidReceiveResponse(platform::net::URLConnection&, const platform::net::URLResponse&) override;
  void connectionDidReceiveData(platform::net::URLConnection&, const platform::Data&) override;
  void connectionDidFinishLoading(platform::net::URLConnection&) override;
  void connectionDidFailWithError(platform::net::URLConnection&, const platform::Error&) override;

 // A kept response of the memory cache.
  struct Cached;

 private:
  std::optional<Cached> cachedResponseForURL(const std::string& url);
  void tryToStoreResponseAndData();

  std::shared_ptr<platform::net::URLConnection> connection_;
  std::optional<platform::net::URLResponse> response_;
  platform::Data receivedData_;
  std::string sourceURL_;
  std::string destinationURL_;
  bool allowCache_ = false;
  KiteURLConnectionDelegate* delegate_ = nullptr;
  bool isInProgress_ = false;
};
