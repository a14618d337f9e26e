#pragma once
// One tracking request (an impression or click ping): a GET that follows its
// HTTP redirects, holds a background task while it runs, and tells its
// delegate once when it has ended. A redirect to another scheme (a store
// link) ends it as tracked. Main thread.

#include <memory>
#include <optional>
#include <string>

#include "ads/kite/net/KiteCachedFile.h"
#include "platform/runloop/threads.h"

class KiteClickTracker;

class KiteClickTrackerDelegate {
 public:
  virtual ~KiteClickTrackerDelegate() = default;
  // The request ended; `finalURL` is where its redirects led.
  virtual void trackerDidRedirect(KiteClickTracker&, const std::optional<std::string>& /*finalURL*/) {}
  virtual void trackerDidFailWithError(KiteClickTracker&, const std::optional<platform::Error>&) {}
};

class KiteClickTracker : public KiteCachedFileDelegate {
 public:
  KiteClickTracker();
  ~KiteClickTracker() override;
  KiteClickTracker(const KiteClickTracker&) = delete;
  KiteClickTracker& operator=(const KiteClickTracker&) = delete;

  KiteClickTrackerDelegate* delegate() const { return delegate_; }
  void setDelegate(KiteClickTrackerDelegate* delegate) { delegate_ = delegate; }
  bool hasTracked() const { return hasTracked_; }
  // The last HTTP destination of the request.
  std::optional<std::string> trackingURL() const;

  // Nothing for a missing URL.
  void trackURL(const std::optional<std::string>& url);
  // Abandons the request: it never reports.
  void reset();

  void beginBackgroundTask();
  void endBackgroundTask();
  // True while any tracking request is in flight (an opener waits on it).
  static bool activeTrackings();
  static unsigned trackingsInFlight();

  // KiteCachedFileDelegate.
  std::optional<platform::Error> cachedFileShouldRedirectToURL(KiteCachedFile& file, const std::string& url) override;
  void cachedFileDownloadDidEnd(KiteCachedFile& file) override;
  void cachedFileDownloadDidFail(KiteCachedFile& file, const std::optional<platform::Error>& error) override;

  static void resetForTesting();

 private:
  void leaveFlight();

  KiteClickTrackerDelegate* delegate_ = nullptr;
  std::shared_ptr<KiteCachedFile> tracker_;
  std::optional<std::string> trackingURL_;
  bool hasTracked_ = false;
  bool inFlight_ = false;
  platform::BackgroundTaskId backgroundTaskID_ = platform::kInvalidBackgroundTask;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
