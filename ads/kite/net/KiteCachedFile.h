#pragma once
// A download kept in a file of the caches folder (host folder, then a hash of
// the URL). validate() fetches it, conditionally when a copy exists; the
// delegate hears the end (any 2xx answer, or 304: the copy is still good) or
// the failure, and is asked before each redirect is followed. A download has
// an idle time-out, a total deadline and a size cap.

#include <memory>
#include <optional>
#include <string>

#include "ads/kite/core/kite_limits.h"
#include "platform/foundation/error.h"
#include "platform/foundation/value.h"
#include "platform/image/image.h"
#include "platform/net/url_loader.h"

namespace platform {
class Timer;
}

class KiteCachedFile;

class KiteCachedFileDelegate {
 public:
  virtual ~KiteCachedFileDelegate() = default;
  virtual void cachedFileDownloadDidEnd(KiteCachedFile&) {}
  // The error is absent when the server answered with a status that is no success.
  virtual void cachedFileDownloadDidFail(KiteCachedFile&, const std::optional<platform::Error>&) {}
  // An error refuses the redirect (and fails the download with it).
  virtual std::optional<platform::Error> cachedFileShouldRedirectToURL(KiteCachedFile&, const std::string&) {
    return std::nullopt;
  }
  // Asked before a 200 answer replaces the local copy: false keeps the copy
  // there is, and the download fails (not what was asked for).
  virtual bool cachedFileShouldKeepBody(KiteCachedFile&, const platform::net::HTTPHeaders&, const platform::Data&) {
    return true;
  }
};

class KiteCachedFile : public platform::net::URLConnectionDelegate,
                       public std::enable_shared_from_this<KiteCachedFile> {
 public:
  static constexpr size_t kMaxBodyBytes = kite::limits::kMaxCachedFileBytes;
  static constexpr double kIdleTimeoutSeconds = kite::limits::kCachedFileIdleSeconds;
  static constexpr double kTotalDeadlineSeconds = kite::limits::kCachedFileDeadlineSeconds;

  static std::shared_ptr<KiteCachedFile> initWithDelegateURL(KiteCachedFileDelegate* delegate, std::string url);
  ~KiteCachedFile() override;

  KiteCachedFileDelegate* delegate() const { return delegate_; }
  void setDelegate(KiteCachedFileDelegate* delegate) { delegate_ = delegate; }
  const platform::Dictionary& userInfo() const { return userInfo_; }
  void setUserInfo(platform::Dictionary info) { userInfo_ = std::move(info); }
  const std::optional<std::string>& sourceURL() const { return sourceURL_; }
  const std::optional<std::string>& httpDestinationURL() const { return httpDestinationURL_; }
  void setHttpDestinationURL(std::optional<std::string> url) { httpDestinationURL_ = std::move(url); }
  int httpStatusCode() const { return httpStatusCode_; }
  const platform::net::HTTPHeaders& httpHeaders() const { return httpHeaders_; }
  bool isDownloading() const { return connection_ != nullptr; }

  // Starts a download unless one runs; the cache buster asks past every cache.
  void validate();
  void validateWithCacheBuster();
  void validateWithDelegateURL(KiteCachedFileDelegate* delegate, std::string url);
  // Stops the download; invalidate also deletes the local copy, clear forgets the URLs.
  void cancel() { cleanUpConnection(); }
  void invalidate();
  void clear();

  std::string filePath();
  bool fileExists();
  // The local copy (at most kMaxBodyBytes), absent when there is none.
  std::optional<platform::Data> contentAsData();
  std::optional<std::string> contentAsString();
  // The copy as a picture (a source named "@2x" at scale 2); null when it is none.
  std::shared_ptr<const platform::image::Image> contentAsImage();
  // The copy's modification time as "Sun, 06 Nov 1994 08:49:37" (GMT, no zone).
  std::optional<std::string> fileModificationDate();

  std::string description();

  // URLConnectionDelegate.
  std::optional<platform::net::URLRequest> connectionWillSendRequestRedirectResponse(
      platform::net::URLConnection&, const platform::net::URLRequest& request,
      const platform::net::URLResponse* redirectResponse) override;
  void connectionDidReceiveResponse(platform::net::URLConnection&, const platform::net::URLResponse&) override;
  void connectionDidReceiveData(platform::net::URLConnection&, const platform::Data&) override;
  void connectionDidFinishLoading(platform::net::URLConnection&) override;
  void connectionDidFailWithError(platform::net::URLConnection&, const platform::Error&) override;

 private:
  KiteCachedFile(KiteCachedFileDelegate* delegate, std::string url);
  void beginFetchWithCacheBuster(bool cacheBuster);
  void cleanUpConnection();
  void saveDataToFile();
  void failWith(const std::optional<platform::Error>& error);
  void endSuccessfully();

  KiteCachedFileDelegate* delegate_ = nullptr;
  std::optional<std::string> sourceURL_;
  std::optional<std::string> filePath_;
  std::shared_ptr<platform::net::URLConnection> connection_;
  std::shared_ptr<platform::Timer> deadline_;
  platform::Data receivedData_;
  std::string receivedModificationDate_;
  std::optional<std::string> httpDestinationURL_;
  int httpStatusCode_ = 0;
  platform::net::HTTPHeaders httpHeaders_;
  platform::Dictionary userInfo_;
};
