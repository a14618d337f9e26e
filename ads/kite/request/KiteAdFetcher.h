#pragma once
// Fetches an ad URL: reads the SDK's "X-Kite-" headers of every answer into
// the ad object and hands it the body with the final URL, or the failure with
// its code (400: 0; below 401 and no answer: 2; 401 and up: 3).

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ads/kite/net/KiteURLConnection.h"
#include "platform/net/url_loader.h"
#include "platform/ui/geometry.h"

class KiteRequestPrivate;

class KiteAdFetcherDelegate {
 public:
  virtual ~KiteAdFetcherDelegate() = default;
  virtual void addTrackingURLs(const std::vector<std::string>& urls) = 0;
  virtual void addClickTrackingURLs(const std::vector<std::string>& urls) = 0;
  virtual void setRefreshRate(double seconds) = 0;
  // The orientation code the ad asked for (never 0).
  virtual void setRequestedOrientation(int orientation) = 0;
  virtual void setIsMediating(bool mediating) = 0;
  virtual bool isMediating() const = 0;
  virtual void setAdDebugDialog(const std::optional<std::string>& text) = 0;
  virtual void setNewAdSize(platform::ui::Size size) = 0;
  virtual void handleResponseWithBaseURL(const std::string& body, const std::string& baseURL) = 0;
  virtual void didFailToReceiveAdWithError(const platform::Error& error) = 0;
};

class KiteAdFetcher : public KiteURLConnectionDelegate {
 public:
  explicit KiteAdFetcher(KiteAdFetcherDelegate* delegate);
  ~KiteAdFetcher() override;
  KiteAdFetcher(const KiteAdFetcher&) = delete;
  KiteAdFetcher& operator=(const KiteAdFetcher&) = delete;

  void fetchFromForRequest(const std::string& url, std::shared_ptr<KiteRequestPrivate> request);
  void cancel() { connection_->stop(); }
  KiteURLConnection& connection() { return *connection_; }
  const std::shared_ptr<KiteRequestPrivate>& request() const { return request_; }
  void setDelegate(KiteAdFetcherDelegate* d) { delegate_ = d; }

  // "320x50" -> 320 x 50; anything unreadable -> 0 x 0.
  static platform::ui::Size parseSizeFromResponseHeader(const std::string& text);
  void processHTTPHeaders(const platform::net::HTTPHeaders* headers);

  std::optional<platform::Error> shouldRedirectToURL(const std::string&) override { return std::nullopt; }
  void loadDidReceiveRedirectResponse(const platform::net::URLResponse& response) override;
  bool loadShouldUseCachedResponse(const platform::net::URLResponse& response) override;
  void loadDidFinishBaseURL(const std::string& body, const std::string& baseURL) override;
  void loadDidFailHttpStatusCode(const std::optional<platform::Error>& error, int status) override;

 private:
  std::unique_ptr<KiteURLConnection> connection_;
  std::shared_ptr<KiteRequestPrivate> request_;
  KiteAdFetcherDelegate* delegate_ = nullptr;
};
