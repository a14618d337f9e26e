#pragma once
// The banner's ad object as its web view, opener and full-screen controllers
// reach it: load state, when the ad was shown, where to present from, the
// delegate manager, the MRAID mark and the URLs to ping. The banner's private
// ad object implements it; it owns the web view and the banner web view
// delegate.

#include <memory>

#include "ads/kite/request/KiteAdType.h"
#include "ads/kite/views/KiteDelegateManagerBase.h"
#include "platform/foundation/value.h"

namespace platform::ui {
class ViewController;
}
class KiteWebView;

class KiteWebAdObject {
 public:
  virtual ~KiteWebAdObject() = default;

  // Load states as the ad object keeps them: 5 ad page loading, 6 ad shown,
  // 7 failed.
  virtual int state() const = 0;
  virtual void setState(int state) = 0;
  // When the ad was last shown (KiteTiming::counter seconds).
  virtual double timeLastLoaded() const = 0;
  // An ad page that finished loading is on screen (also while the next load
  // runs, and after it failed).
  virtual bool isAdShown() const = 0;
  virtual KiteAdType adType() const = 0;
  virtual platform::ui::ViewController* rootViewController() const = 0;
  virtual std::shared_ptr<KiteDelegateManagerBase> delegateManager() const = 0;
  virtual KiteWebView* webView() const = 0;
  virtual bool isMRAID() const = 0;
  virtual void setIsMRAID(bool mraid) = 0;
  // Orientation code the ad asked for (1 any, 2 portrait, 3 landscape).
  virtual int supportedOrientations() const = 0;
  // Impression URLs pinged when the page has loaded, click URLs on an open.
  virtual platform::Array pendingTrackingURLs() const = 0;
  virtual platform::Array pendingClickURLs() const = 0;
  // The request error of `code` for this ad's request.
  virtual platform::Error requestErrorWithCode(int code) const = 0;
};
