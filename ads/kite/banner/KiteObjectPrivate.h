#pragma once
// The ad object behind a banner: one load at a time through a numbered state
// (the SDK script builds the ad URL, the fetcher fetches it, the page shows it
// or the SDK's mediation takes the response), and a one-shot reload timer.
// Main thread only.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ads/kite/banner/KiteDelegateManager.h"
#include "ads/kite/mediation/KiteMAdObject.h"
#include "ads/kite/request/KiteAdFetcher.h"
#include "ads/kite/request/KiteAdSize.h"
#include "ads/kite/request/KiteAdType.h"
#include "ads/kite/script/KiteJavaScriptController.h"
#include "ads/kite/views/KiteWebAdObject.h"
#include "platform/foundation/notification_center.h"

namespace platform {
class Timer;
}
class KiteBannerView;
class KiteBannerWebViewDelegate;
class KiteMToKiteGlue;
class KiteRequest;
class KiteRequestPrivate;

enum KiteLoadState : int {
  kKiteStateIdle = 0,
  kKiteStateNoScript = 1,
  kKiteStateBuildingURL = 2,
  kKiteStateGotURL = 3,
  kKiteStateFetching = 4,
  kKiteStatePageLoading = 5,
  kKiteStateShown = 6,
  kKiteStateFailed = 7,
  kKiteStateFinished = 8,
};

class KiteObjectPrivate : public KiteMAdObject,
                          public KiteJavaScriptControllerDelegate,
                          public KiteAdFetcherDelegate,
                          public KiteWebAdObject {
 public:
  explicit KiteObjectPrivate(KiteBannerView* view);
  ~KiteObjectPrivate() override;
  KiteObjectPrivate(const KiteObjectPrivate&) = delete;
  KiteObjectPrivate& operator=(const KiteObjectPrivate&) = delete;

  int currentState() const { return currentState_; }
  bool isMakingRequest() const;
  KiteBannerView* adView() const { return adView_; }
  // The manager with the banner's own callbacks (the web view reaches it
  // through delegateManager()).
  KiteDelegateManager& bannerDelegateManager() { return *delegateManager_; }
  const std::shared_ptr<KiteRequestPrivate>& request() const { return privateRequest_; }
  const std::string& adUnitID() const { return adUnitID_; }
  void setAdUnitID(std::string id) { adUnitID_ = std::move(id); }
  void setRootViewController(platform::ui::ViewController* c) { rootViewController_ = c; }
  double reloadSeconds() const { return reloadSeconds_; }
  bool reloadTimerArmed() const { return reloadTimer_ != nullptr; }
  void setTimeLastLoaded(double t) { timeLastLoaded_ = t; }
  bool hasAutoRefreshed() const { return hasAutoRefreshed_; }
  const std::string& requestId() const { return requestId_; }
  platform::ui::Size newAdSize() const { return newAdSize_; }
  const std::optional<std::string>& adDebugDialog() const { return adDebugDialog_; }
  // The ad web view's delegate while the banner shows its page.
  KiteBannerWebViewDelegate* webViewDelegate() const { return webViewDelegate_.get(); }
  const std::shared_ptr<KiteWebView>& adWebView() const { return webView_; }
  std::shared_ptr<platform::ui::View> mediatedAdView() const;
  KiteMToKiteGlue& glue() { return *adMediationGlue_; }

  void loadRequest(const std::shared_ptr<KiteRequest>& request);
  void loadPrivateRequestAutoRefresh(std::shared_ptr<KiteRequestPrivate> request, bool autoRefresh);
  void setAdType(const KiteAdType& type) { setAdTypeAndReloadRequest(type, true); }
  void setAdTypeAndReloadRequest(const KiteAdType& type, bool reload);
  // The web page or a mediated view takes the banner.
  void loadHTMLFromURL(const std::string& url);
  void showAdWithBaseURL(const std::string& body, const std::string& baseURL);
  void processMediationResponse(const std::string& body);
  void cancelPendingActions();
  void cancelPendingAndFutureActions();
  // Shows the interstitial a mediated network delivered.
  void presentMediatedInterstitialFromRootViewController(platform::ui::ViewController* controller);

  void scheduleReloadTimer(double seconds);
  void resetReloadTimer();
  void activateReloadTimer() { scheduleReloadTimer(reloadSeconds_); }
  void deactivateReloadTimer() { resetReloadTimer(); }
  void reloadCurrentRequest();
  // Observers of the SDK's full-screen views: the banner does not reload under
  // them, and a load held while the ad's page was lifted out runs once it is back.
  void adWillPresentFullScreen() { deactivateReloadTimer(); }
  void adDidRelinquishFullScreen();
  // The ad's page is lifted out of the banner into a full-screen expansion.
  bool isPageFullScreen() const;
  bool hasDeferredLoad() const { return deferredRequest_ != nullptr; }
  static bool isAppActive();
  // The "sz" value for the sizes a banner accepts: "WxH" of each on screen,
  // joined by "|". The banner view accepts no list of its own, so it goes
  // unsent.
  static std::string multipleAdSizeParameterFromSizes(const std::vector<KiteAdSize>& sizes);
  bool supportsMinimumRequirementsForRequest(const KiteRequestPrivate* request);

  // KiteMAdObject.
  KiteAdType adType() const override { return adType_; }
  void changeState(int state) override { currentState_ = state; }
  void setViewForAdUsingView(std::shared_ptr<platform::ui::View> view) override;
  platform::ui::ViewController* rootViewController() const override { return rootViewController_; }
  void didFailToReceiveAdWithError(const platform::Error& error) override;
  void delegateManagerDidReceiveAd() override { delegateManager_->didReceiveAd(); }
  void delegateManagerDidFailToReceiveAdWithError(const platform::Error& e) override {
    delegateManager_->didFailToReceiveAdWithError(e);
  }
  void delegateManagerWillPresentScreen() override { delegateManager_->willPresentScreen(); }
  void delegateManagerWillDismissScreen() override { delegateManager_->willDismissScreen(); }
  void delegateManagerDidDismissScreen() override { delegateManager_->didDismissScreen(); }
  void delegateManagerWillLeaveApplication() override { delegateManager_->willLeaveApplication(); }
  bool isTesting() const override;
  int gender() const override;
  std::optional<platform::Date> birthday() const override;
  std::optional<KiteLocation> location() const override;
  std::vector<std::string> keywords() const override;
  std::shared_ptr<KiteAdNetworkExtras> adNetworkExtrasFor(const std::string& className) const override;

  // KiteJavaScriptControllerDelegate.
  std::optional<platform::Dictionary> requestParameters() override;
  void setRequestId(const std::string& id) override { requestId_ = id; }
  void loadAdURL(const platform::Dictionary& userInfo) override;
  void invalidJavaScriptRequest() override;
  void failedJavaScriptFile() override;
  void javaScriptTimedOut() override;

  // KiteAdFetcherDelegate.
  // What a reply says of its ad (at most kMaxReplyTrackingURLs of each list)
  // is kept apart until its page or mediated view takes the banner: a reply
  // that fails leaves the ad on screen as it was.
  void addTrackingURLs(const std::vector<std::string>& urls) override;
  void addClickTrackingURLs(const std::vector<std::string>& urls) override;
  void setRefreshRate(double seconds) override { reloadSeconds_ = seconds; }
  void setRequestedOrientation(int orientation) override {
    if (orientation != 0) reply_.orientation = orientation;
  }
  void setIsMediating(bool m) override { isMediating_ = m; }
  bool isMediating() const override { return isMediating_; }
  void setAdDebugDialog(const std::optional<std::string>& text) override { reply_.debugDialog = text; }
  void setNewAdSize(platform::ui::Size size) override;
  void handleResponseWithBaseURL(const std::string& body, const std::string& baseURL) override;

  // KiteWebAdObject.
  int state() const override { return currentState_; }
  // Reaching state 6 is the moment the ad is shown.
  void setState(int state) override;
  // The banner shows an ad page that finished loading, whatever the load
  // after it is doing.
  bool isAdShown() const override { return adShown_; }
  double timeLastLoaded() const override { return timeLastLoaded_; }
  std::shared_ptr<KiteDelegateManagerBase> delegateManager() const override { return delegateManager_; }
  KiteWebView* webView() const override { return webView_.get(); }
  bool isMRAID() const override { return isMRAID_; }
  void setIsMRAID(bool mraid) override { isMRAID_ = mraid; }
  int supportedOrientations() const override { return supportedOrientations_; }
  platform::Array pendingTrackingURLs() const override;
  platform::Array pendingClickURLs() const override;
  platform::Error requestErrorWithCode(int code) const override;

 private:
  void resetRequestState();
  // The reply's values become the shown ad's (its page or view takes the banner).
  void adoptReply();
  void keepReplyURLs(std::vector<std::string>& into, const std::vector<std::string>& urls, const char* header);
  void failWith(int state, const platform::Error& error);
  void deferLoad(std::shared_ptr<KiteRequestPrivate> request, bool autoRefresh);
  bool holdWhilePageFullScreen();
  std::shared_ptr<KiteRequestPrivate> heldCopyOf(const std::shared_ptr<KiteRequestPrivate>& request) const;

  std::shared_ptr<KiteWebView> webView_;
  std::unique_ptr<KiteBannerWebViewDelegate> webViewDelegate_;
  std::unique_ptr<KiteAdFetcher> adFetcher_;
  double reloadSeconds_ = 0;
  std::shared_ptr<platform::Timer> reloadTimer_;
  std::string requestId_;
  std::vector<std::string> pendingClickURLs_;
  std::vector<std::string> pendingTrackingURLs_;
  std::shared_ptr<KiteRequestPrivate> privateRequest_;
  // The latest load asked for while the page was full screen (a copy, as held requests are).
  std::shared_ptr<KiteRequestPrivate> deferredRequest_;
  bool deferredAutoRefresh_ = false;
  int currentState_ = kKiteStateIdle;
  platform::ui::Size newAdSize_{0, 0};
  std::shared_ptr<KiteMToKiteGlue> adMediationGlue_;
  std::string adUnitID_;
  std::shared_ptr<KiteDelegateManager> delegateManager_ = std::make_shared<KiteDelegateManager>();
  platform::ui::ViewController* rootViewController_ = nullptr;
  KiteAdType adType_ = KiteAdType::interstitialAdType();
  KiteBannerView* adView_ = nullptr;
  double timeLastLoaded_ = 0;
  bool hasAutoRefreshed_ = false;
  int supportedOrientations_ = 1;
  bool isMediating_ = false;
  bool isMRAID_ = false;
  bool adShown_ = false;
  std::optional<std::string> adDebugDialog_;
  struct ReplyValues {
    std::vector<std::string> trackingURLs, clickURLs;
    std::optional<std::string> debugDialog;
    int orientation = 0;
    bool droppedSaid = false;
  };
  ReplyValues reply_;
  bool shortRefreshSaid_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
