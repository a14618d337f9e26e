/*
 * Drives one banner's (or interstitial's) ad. A request moves through currentState_: loadRequest
 * runs the SDK script (BuildingURL), loadAdURL starts the fetch (Fetching), and
 * handleResponseWithBaseURL either loads the page into the shared KiteWebView (PageLoading) or
 * hands a mediation config to the glue. Each step first checks the state, so an answer arriving
 * late or after a cancel is dropped. Answers schedule a reload timer that refreshes the banner.
 * Lifecycle notifications pause and resume the timer. While the page is full screen, new loads are
 * held and replayed when the screen is given back.
 */
#include "ads/kite/banner/KiteObjectPrivate.h"

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

#include "ads/kite/banner/KiteBannerView.h"
#include "ads/kite/core/KiteMacros.h"
#include "ads/kite/core/KiteSettings.h"
#include "ads/kite/core/kite_full_screen.h"
#include "ads/kite/core/kite_limits.h"
#include "ads/kite/core/kite_release.h"
#include "ads/kite/mediation/KiteMConfig.h"
#include "ads/kite/mediation/KiteMSharedContext.h"
#include "ads/kite/mediation/KiteMToKiteGlue.h"
#include "ads/kite/net/KiteNetworkChecker.h"
#include "ads/kite/net/KiteNetworkUtilities.h"
#include "ads/kite/net/KiteStatistics.h"
#include "ads/kite/net/KiteTiming.h"
#include "ads/kite/request/KiteIdentifierUtilities.h"
#include "ads/kite/request/KiteRequestError.h"
#include "ads/kite/request/KiteRequestPrivate.h"
#include "ads/kite/views/KiteBannerWebViewDelegate.h"
#include "ads/kite/views/KiteScriptPageWebViewDelegate.h"
#include "ads/kite/views/KiteWebView.h"
#include "platform/foundation/device.h"
#include "platform/foundation/strings.h"
#include "platform/runloop/run_loop.h"
#include "platform/ui/application.h"

namespace {

using platform::ui::LifecycleEvent;

// Set once the application has finished launching (observed once per process).
bool& didFinishLaunching() {
  static bool flag = false;
  return flag;
}

void observeLaunchOnce() {
  // The static guard means that only the first ad object in the process adds the observer.
  static bool observing = false;
  if (observing) return;
  observing = true;
  static platform::NotificationCenter::Token token = platform::NotificationCenter::defaultCenter().addObserver(
      platform::ui::lifecycleNotificationName(LifecycleEvent::didFinishLaunching), nullptr,
      [](const platform::Notification&) {
        // The handler reaches the static token without capturing it and removes itself after the
        // first launch notification.
        didFinishLaunching() = true;
        platform::NotificationCenter::defaultCenter().removeObserver(token);
      });
}

// For example, a frame at (0,20) with size 320x50 gives {"x":0,"y":20,"w":320,"h":50}.
platform::Value rectValue(platform::ui::Rect r) {
  return platform::Value(platform::Dictionary{{"x", platform::Value(static_cast<double>(r.origin.x))},
                                              {"y", platform::Value(static_cast<double>(r.origin.y))},
                                              {"w", platform::Value(static_cast<double>(r.size.width))},
                                              {"h", platform::Value(static_cast<double>(r.size.height))}});
}

std::string trimmed(const std::string& s) {
  const char* ws = " \t\r\n\v\f";
  const size_t a = s.find_first_not_of(ws);
  if (a == std::string::npos) return {};
  // For "  <p>\n", the first non-space is at 2 and the last at 4, so 3 characters are kept: "<p>".
  // A string of only whitespace gives "".
  return s.substr(a, s.find_last_not_of(ws) - a + 1);
}

}  // namespace

KiteObjectPrivate::KiteObjectPrivate(KiteBannerView* view)
    : webView_(std::make_shared<KiteWebView>(view ? view->bounds() : platform::ui::Rect{})),
      adFetcher_(std::make_unique<KiteAdFetcher>(this)),
      adMediationGlue_(std::make_shared<KiteMToKiteGlue>()),
      adView_(view) {
  observeLaunchOnce();
  KiteScriptPageWebViewDelegate::install();
  // A banner page is shown at its own size; hidden until it has loaded (the
  // banner delegate shows it), and in the banner from the start.
  webView_->setScalesPageToFit(false);
  webView_->setHidden(true);
  if (adView_) {
    adView_->setBackgroundColor({0, 0, 0, 0});
    adView_->setClipsToBounds(true);
    // The page is in the banner from the start, hidden, sized to the banner's bounds at creation.
    adView_->addSubview(webView_);
  }
  webViewDelegate_ = std::make_unique<KiteBannerWebViewDelegate>(this);
  adMediationGlue_->setKiteObject(this);
  auto& center = platform::NotificationCenter::defaultCenter();
  // Each observer is registered with this object as its owner, so the one removeObserver(this) in
  // the destructor removes them all.
  auto on = [this, &center](const char* name, void (KiteObjectPrivate::*action)()) {
    center.addObserver(name, nullptr, [this, action](const platform::Notification&) { (this->*action)(); }, this);
  };
  on(platform::ui::lifecycleNotificationName(LifecycleEvent::willResignActive), &KiteObjectPrivate::deactivateReloadTimer);
  on(platform::ui::lifecycleNotificationName(LifecycleEvent::didBecomeActive), &KiteObjectPrivate::activateReloadTimer);
  // The background and foreground events are observed only when the system version is at least
  // 4.0.0.
  if (platform::Device::shared().systemVersionAtLeast("4.0.0")) {
    on(platform::ui::lifecycleNotificationName(LifecycleEvent::didEnterBackground),
       &KiteObjectPrivate::deactivateReloadTimer);
    on(platform::ui::lifecycleNotificationName(LifecycleEvent::willEnterForeground),
       &KiteObjectPrivate::activateReloadTimer);
  }
  on(kAdModalViewControllerWillPresentFullScreen, &KiteObjectPrivate::adWillPresentFullScreen);
  on(kAdModalViewControllerDidDismissFullScreen, &KiteObjectPrivate::adDidRelinquishFullScreen);
}

KiteObjectPrivate::~KiteObjectPrivate() {
  *alive_ = false;
  adView_ = nullptr;
  platform::NotificationCenter::defaultCenter().removeObserver(this);
  resetReloadTimer();
  // The glue is cancelled and detached before its release is scheduled, so it has no path back to
  // this object.
  adMediationGlue_->cancel();
  adMediationGlue_->setKiteObject(nullptr);
  kite::releaseAtEndOfTurn(std::move(adMediationGlue_));
  webViewDelegate_.reset();
  webView_->stopLoading();
  adFetcher_->setDelegate(nullptr);
  // The shared script controller forgets this object, so a script result arriving later is not
  // delivered to it.
  KiteJavaScriptController::sharedInstance().removeDelegate(this);
}

bool KiteObjectPrivate::isMakingRequest() const {
  // Only these four states count as idle. Any other state, kKiteStateFinished included, counts as
  // a request in progress.
  switch (currentState_) {
    case kKiteStateIdle:
    case kKiteStateNoScript:
    case kKiteStateShown:
    case kKiteStateFailed:
      return false;
    default:
      return true;
  }
}

std::shared_ptr<platform::ui::View> KiteObjectPrivate::mediatedAdView() const {
  // This is the banner's first subview, and only while mediating.
  if (!isMediating_ || !adView_ || adView_->subviews().empty()) return nullptr;
  return adView_->subviews().front();
}

bool KiteObjectPrivate::isAppActive() {
  // Until launch has finished, the app counts as active, even in the background.
  return platform::ui::Application::shared().state() != platform::ui::ApplicationState::background ||
         !didFinishLaunching();
}

bool KiteObjectPrivate::supportsMinimumRequirementsForRequest(const KiteRequestPrivate* request) {
  // On a system below 3.0, the state becomes Failed and the delegate gets code 4, whose message
  // reports the device's version.
  if (KiteRequestPrivate::deviceAtLeastMinimumOSMajorVersionMinorVersion(3, 0)) return true;
  currentState_ = kKiteStateFailed;
  delegateManager_->didFailToReceiveAdWithError(KiteRequestError::errorWithCodeRequest(4, request));
  return false;
}

void KiteObjectPrivate::loadRequest(const std::shared_ptr<KiteRequest>& request) {
  std::shared_ptr<KiteRequestPrivate> r;
  // A null request, or one that is not a KiteRequestPrivate, becomes a fresh default request, here
  // or in heldCopyOf.
  if (!request)
    r = std::make_shared<KiteRequestPrivate>();
  else
    r = std::dynamic_pointer_cast<KiteRequestPrivate>(request);
  loadPrivateRequestAutoRefresh(std::move(r), false);
}

void KiteObjectPrivate::loadPrivateRequestAutoRefresh(std::shared_ptr<KiteRequestPrivate> r, bool autoRefresh) {
  // The minimum-requirements check comes last because failing it notifies the delegate. It runs
  // only when the other gates have passed.
  if (currentState_ == kKiteStateFinished || isMakingRequest() || !isAppActive() ||
      !supportsMinimumRequirementsForRequest(r.get()))
    return;
  // A new ad would take the page back from under the expanded ad: the load
  // waits until the screen is given back.
  if (isPageFullScreen()) return deferLoad(std::move(r), autoRefresh);
  hasAutoRefreshed_ = autoRefresh;
  privateRequest_ = heldCopyOf(r);

  auto& stats = KiteStatistics::sharedStatistics();
  // ptime starts only if it is not already running, so a reload keeps the earlier start.
  if (!stats.timingNamed("ptime")) stats.startTimingNamed("ptime");
  if (KiteNetworkChecker::sharedChecker().networkType() == KiteNetworkChecker::kNotReachable)
    stats.incrementOfflineAdRequestCount();
  privateRequest_->setCounter(stats.incrementAdRequestCount());

  currentState_ = kKiteStateBuildingURL;
  // The script's answer arrives through loadAdURL, failedJavaScriptFile, invalidJavaScriptRequest
  // or javaScriptTimedOut.
  KiteJavaScriptController::sharedInstance().executeJavaScriptFileFromURLWithDelegate(kite::sdkScriptURL(), this);
}

std::string KiteObjectPrivate::multipleAdSizeParameterFromSizes(const std::vector<KiteAdSize>& sizes) {
  std::string joined;
  for (const KiteAdSize& s : sizes) {
    const platform::ui::Size onScreen = KiteAdSizeToCGSize(s);
    if (!joined.empty()) joined += '|';
    // For example, 320x50 and 300x250 give "320x50|300x250", and an empty list gives "".
    joined += std::to_string(static_cast<int>(onScreen.width)) + "x" + std::to_string(static_cast<int>(onScreen.height));
  }
  return joined;
}

std::optional<platform::Dictionary> KiteObjectPrivate::requestParameters() {
  // Later values win: identifier parameters, then the request's own parameters, then the values
  // set below.
  platform::Dictionary p = KiteIdentifierUtilities::sharedInstance().parameters();
  if (privateRequest_)
    for (const auto& [k, v] : privateRequest_->parameters()) p.set(k, v);
  if (!adUnitID_.empty()) p.set("slotname", platform::Value(adUnitID_));
  if (adType_.isInterstitial()) {
    p.set("format", platform::Value("interstitial_mb"));
  } else {
    // A banner reports its frame and bounds. With no banner, those of the web view are reported.
    platform::ui::Rect frame{}, bounds{};
    if (adView_) {
      frame = adView_->frame();
      bounds = adView_->bounds();
    } else {
      frame = webView_->frame();
      bounds = webView_->bounds();
    }
    p.set("ad_frame", rectValue(frame));
    p.set("ad_bounds", rectValue(bounds));
  }
  if (KiteAdSizeIsFullWidth(adType_.adSize())) {
    p.set("smart_w", platform::Value("full"));
    if (KiteAdSizeIsAutoHeight(adType_.adSize())) p.set("smart_h", platform::Value("auto"));
  }
  if (!requestId_.empty()) p.set("request_id", platform::Value(requestId_));
  return p;
}

void KiteObjectPrivate::failedJavaScriptFile() {
  // NoScript counts as idle, so the next loadRequest can try again.
  currentState_ = kKiteStateNoScript;
  delegateManager_->didFailToReceiveAdWithError(KiteRequestError::errorWithCode(2));
}

void KiteObjectPrivate::invalidJavaScriptRequest() {
  failWith(kKiteStateFailed, KiteRequestError::errorWithCodeRequest(0, privateRequest_.get()));
}

void KiteObjectPrivate::javaScriptTimedOut() {
  // A timeout matters only while the URL is still being built; later, it is ignored.
  if (currentState_ != kKiteStateBuildingURL) return;
  failWith(kKiteStateFailed, KiteRequestError::errorWithCodeRequest(5, privateRequest_.get()));
}

void KiteObjectPrivate::failWith(int state, const platform::Error& error) {
  currentState_ = state;
  delegateManager_->didFailToReceiveAdWithError(error);
}

void KiteObjectPrivate::loadAdURL(const platform::Dictionary& info) {
  // Stale answers are dropped. While the page is full screen, the load is deferred and replayed
  // later.
  if (currentState_ != kKiteStateBuildingURL || holdWhilePageFullScreen()) return;
  currentState_ = kKiteStateGotURL;
  // Any "errors" key fails the request with code 0.
  if (info.contains("errors")) {
    failWith(kKiteStateFailed, KiteRequestError::errorWithCodeRequest(0, privateRequest_.get()));
    return;
  }
  currentState_ = kKiteStateFetching;
  std::string url = info.get("url").asString();
  if (info.get("type").asString() == "gwhirl") {
    platform::Dictionary seq{{"seq_num", platform::Value(KiteMSharedContext::sharedInstance().getSeqNumAndIncrement())}};
    // If appending the sequence number fails, the URL is used unchanged.
    url = KiteNetworkUtilities::appendQueryParametersToURL(seq, url).value_or(url);
  }
  auto& stats = KiteStatistics::sharedStatistics();
  stats.startTimingNamed("prl");
  stats.startTimingNamed("prnl");
  loadHTMLFromURL(url);
}

void KiteObjectPrivate::resetRequestState() { reply_ = ReplyValues(); }

void KiteObjectPrivate::adoptReply() {
  pendingTrackingURLs_ = std::move(reply_.trackingURLs);
  pendingClickURLs_ = std::move(reply_.clickURLs);
  adDebugDialog_ = std::move(reply_.debugDialog);
  // An orientation of 0 keeps the previously supported orientations.
  if (reply_.orientation != 0) supportedOrientations_ = reply_.orientation;
  reply_ = ReplyValues();
  // The new page says again, by asking for "mraid.js", whether it is MRAID.
  isMRAID_ = false;
  // adShown_ stays false until setState reaches Shown.
  adShown_ = false;
}

void KiteObjectPrivate::loadHTMLFromURL(const std::string& url) {
  // Reply values are cleared before fetching, so the fetch's tracking and click URLs fill empty
  // lists.
  resetRequestState();
  adFetcher_->fetchFromForRequest(url, privateRequest_);
}

void KiteObjectPrivate::keepReplyURLs(std::vector<std::string>& into, const std::vector<std::string>& urls,
                                      const char* header) {
  // The cap covers all calls for one reply. With one slot left and 3 URLs arriving, 1 is kept and
  // 2 are dropped. The min keeps the subtraction from going below zero.
  const size_t room = kite::limits::kMaxReplyTrackingURLs - std::min(into.size(), kite::limits::kMaxReplyTrackingURLs);
  const size_t kept = std::min(room, urls.size());
  into.insert(into.end(), urls.begin(), urls.begin() + static_cast<std::ptrdiff_t>(kept));
  // The drop is logged once per reply; droppedSaid is reset along with reply_.
  if (kept == urls.size() || reply_.droppedSaid) return;
  reply_.droppedSaid = true;
  KiteMacros::pubLog(platform::format("A reply gives more than kMaxReplyTrackingURLs (%zu) %s; the rest are dropped",
                                      kite::limits::kMaxReplyTrackingURLs, header));
}

void KiteObjectPrivate::addTrackingURLs(const std::vector<std::string>& urls) {
  keepReplyURLs(reply_.trackingURLs, urls, "impression URLs");
}

void KiteObjectPrivate::addClickTrackingURLs(const std::vector<std::string>& urls) {
  keepReplyURLs(reply_.clickURLs, urls, "click URLs");
}

void KiteObjectPrivate::setNewAdSize(platform::ui::Size size) {
  // Interstitials ignore size changes.
  newAdSize_ = adType_.isInterstitial() ? platform::ui::Size{0, 0} : size;
}

void KiteObjectPrivate::handleResponseWithBaseURL(const std::string& body, const std::string& baseURL) {
  if (currentState_ != kKiteStateFetching || holdWhilePageFullScreen()) return;
  // A mediated answer is a config to parse; any other answer is the page's HTML.
  if (isMediating_)
    processMediationResponse(body);
  else
    showAdWithBaseURL(body, baseURL);
}

void KiteObjectPrivate::showAdWithBaseURL(const std::string& body, const std::string& baseURL) {
  const std::string html = trimmed(body);
  // The timer is activated before the empty check, so an empty answer still leads to a later
  // retry.
  activateReloadTimer();
  if (html.empty()) {
    // A body that is empty after trimming fails with code 1 ("No ad to show.").
    failWith(kKiteStateFailed, KiteRequestError::errorWithCodeRequest(1, privateRequest_.get()));
    return;
  }
  currentState_ = kKiteStatePageLoading;
  // The reply is adopted before the page loads, so the page's tracking and click URLs belong to
  // this page.
  adoptReply();
  webView_->setAdDebugDialog(adDebugDialog_);
  // The page's "mraid.js" follows the ad type of this load (set after the
  // web view was made).
  webView_->setMRAIDKind(adType_.isInterstitial() ? KiteMRAIDKind::interstitial : KiteMRAIDKind::banner);
  webView_->loadHTMLStringBaseURL(html, baseURL);
  setViewForAdUsingView(webView_);
}

void KiteObjectPrivate::processMediationResponse(const std::string& body) {
  currentState_ = kKiteStateFetching;
  platform::Error error;
  // The body is read as a JSON dictionary. When the config cannot be built, the parser's error is
  // what the delegate receives.
  auto config = KiteMConfig::initWithAppKeyConfigDictErrorReturn(adUnitID_, KiteMacros::readJsonIntoDictionary(body),
                                                                 &error);
  if (!config) {
    failWith(kKiteStateFailed, error);
    return;
  }
  KiteAdType type = adType_;
  // A size the ad asked for (newAdSize_) overrides the banner's type for the mediated request.
  if (!type.isInterstitial() && (newAdSize_.width != 0 || newAdSize_.height != 0))
    type = KiteAdType::bannerAdTypeForSize(KiteAdSizeFromCGSize(newAdSize_));
  auto glue = adMediationGlue_;
  glue->requestAdWithTypeKitemConfig(type, config);
  // Only banners refresh, at the interval the config gives.
  if (!adType_.isInterstitial()) scheduleReloadTimer(config->refreshInterval());
}

void KiteObjectPrivate::presentMediatedInterstitialFromRootViewController(platform::ui::ViewController* controller) {
  if (isMediating_ && adType_.isInterstitial()) adMediationGlue_->presentInterstitialFromRootViewController(controller);
}

void KiteObjectPrivate::didFailToReceiveAdWithError(const platform::Error& error) {
  // Failing still activates the reload timer, so the banner retries.
  currentState_ = kKiteStateFailed;
  activateReloadTimer();
  delegateManager_->didFailToReceiveAdWithError(error);
}

void KiteObjectPrivate::setViewForAdUsingView(std::shared_ptr<platform::ui::View> view) {
  // A requested size lasts only until the next view is shown.
  newAdSize_ = {0, 0};
  if (!view) return;
  const bool isPage = view == std::static_pointer_cast<platform::ui::View>(webView_);
  // A network's view takes the place of the page (and of what was known of it).
  if (!isPage) adoptReply();
  if (!adView_) return;
  const auto subviews = adView_->subviews();
  for (const auto& s : subviews)
    if (!(isPage && s == view)) s->removeFromSuperview();
  if (isPage) {
    // The page fills the banner and takes its touches.
    webView_->setFrame(adView_->bounds());
    adView_->setUserInteractionEnabled(true);
    if (webView_->superview() != adView_) adView_->addSubview(std::move(view));
  } else {
    adView_->addSubview(std::move(view));
  }
}

void KiteObjectPrivate::setAdTypeAndReloadRequest(const KiteAdType& type, bool reload) {
  // Setting the same type again does nothing, so there is no reload.
  if (type.isEqual(adType_)) return;
  adType_ = type;
  if (newAdSize_.width == 0 && newAdSize_.height == 0) webView_->setHidden(true);
  if (isMediating_) {
    // When the glue can change the type itself, nothing is reloaded.
    if (adMediationGlue_->changeAdTypeTo(type)) return;
    if (auto v = mediatedAdView()) v->removeFromSuperview();
  }
  if (reload) {
    // Cancelling sets the state to Idle, so the reload below gets past the busy gate.
    if (isMakingRequest()) cancelPendingActions();
    if (privateRequest_) loadPrivateRequestAutoRefresh(privateRequest_, false);
  }
}

void KiteObjectPrivate::setState(int state) {
  // The timestamp is taken only on entering Shown, not on repeated Shown calls.
  if (state == kKiteStateShown && currentState_ != kKiteStateShown) {
    timeLastLoaded_ = KiteTiming::counter();
    adShown_ = true;
  }
  currentState_ = state;
}

platform::Array KiteObjectPrivate::pendingTrackingURLs() const {
  platform::Array urls;
  for (const auto& u : pendingTrackingURLs_) urls.push_back(platform::Value(u));
  return urls;
}

platform::Array KiteObjectPrivate::pendingClickURLs() const {
  platform::Array urls;
  for (const auto& u : pendingClickURLs_) urls.push_back(platform::Value(u));
  return urls;
}

platform::Error KiteObjectPrivate::requestErrorWithCode(int code) const {
  return KiteRequestError::errorWithCodeRequest(code, privateRequest_.get());
}

void KiteObjectPrivate::scheduleReloadTimer(double seconds) {
  resetReloadTimer();
  // A positive interval below kMinRefreshSeconds is raised to that minimum and logged once per
  // object. Zero or a negative value schedules nothing and sets reloadSeconds_ to 0.
  if (seconds > 0 && seconds < kite::limits::kMinRefreshSeconds) {
    if (!shortRefreshSaid_)
      KiteMacros::pubLog(platform::format("A refresh of %g s is too short; the banner reloads every %g s "
                                          "(kMinRefreshSeconds)",
                                          seconds, kite::limits::kMinRefreshSeconds));
    shortRefreshSaid_ = true;
    seconds = kite::limits::kMinRefreshSeconds;
  }
  if (seconds > 0) {
    std::weak_ptr<bool> alive = alive_;
    reloadTimer_ = platform::RunLoop::main().scheduleTimer(seconds, false, [this, alive](platform::Timer&) {
      // The callback holds only a weak reference to alive_, so once this object is gone the timer
      // does nothing.
      if (!alive.lock()) return;
      // The handle is cleared before reloading, because the reload may schedule a new timer.
      reloadTimer_.reset();
      reloadCurrentRequest();
    });
    reloadSeconds_ = seconds;
  } else {
    reloadSeconds_ = 0;
  }
}

void KiteObjectPrivate::resetReloadTimer() {
  if (reloadTimer_) reloadTimer_->invalidate();
  reloadTimer_.reset();
}

void KiteObjectPrivate::reloadCurrentRequest() {
  // An interstitial, a hidden banner or a banner outside any view hierarchy does not refresh
  // itself.
  if (adType_.isInterstitial() || !adView_ || adView_->isHidden() || !adView_->superview()) return;
  loadPrivateRequestAutoRefresh(privateRequest_, true);
}

bool KiteObjectPrivate::isPageFullScreen() const {
  // The page counts as full screen when it has a saved state and sits in a superview other than
  // the banner.
  return webView_->savedState() && webView_->superview() && webView_->superview() != adView_;
}

// The object never sees later changes the application makes to its own request.
std::shared_ptr<KiteRequestPrivate> KiteObjectPrivate::heldCopyOf(const std::shared_ptr<KiteRequestPrivate>& r) const {
  // The request that is already held is reused, so a reload does not copy it again. A null request
  // becomes a fresh default.
  if (r && r == privateRequest_) return r;
  return r ? std::static_pointer_cast<KiteRequestPrivate>(r->copy()) : std::make_shared<KiteRequestPrivate>();
}

void KiteObjectPrivate::deferLoad(std::shared_ptr<KiteRequestPrivate> r, bool autoRefresh) {
  // Only the most recent deferred load is kept.
  deferredRequest_ = heldCopyOf(r);
  deferredAutoRefresh_ = autoRefresh;
}

// A load under way when the ad expanded goes no further (its fetch would
// clear the shown ad's click URLs, its answer take the page back); it runs
// again once the page is back in the banner.
bool KiteObjectPrivate::holdWhilePageFullScreen() {
  if (!isPageFullScreen()) return false;
  // The state goes back to Idle, so the replay later gets past the busy gate.
  currentState_ = kKiteStateIdle;
  deferLoad(privateRequest_, hasAutoRefreshed_);
  return true;
}

void KiteObjectPrivate::adDidRelinquishFullScreen() {
  activateReloadTimer();
  // Nothing is replayed if no load was deferred, or if the page is full screen again.
  if (!deferredRequest_ || isPageFullScreen()) return;
  auto r = std::move(deferredRequest_);
  deferredRequest_.reset();
  loadPrivateRequestAutoRefresh(std::move(r), deferredAutoRefresh_);
}

void KiteObjectPrivate::cancelPendingActions() {
  // Cancelling also drops any deferred load, the timer, the fetch, mediation and the script
  // callback.
  deferredRequest_.reset();
  resetReloadTimer();
  adFetcher_->cancel();
  adMediationGlue_->cancel();
  KiteJavaScriptController::sharedInstance().removeDelegate(this);
  currentState_ = kKiteStateIdle;
}

void KiteObjectPrivate::cancelPendingAndFutureActions() {
  cancelPendingActions();
  adView_ = nullptr;
  // Finished makes every later load stop at the first gate, and a null adView_ detaches the object
  // from the banner.
  currentState_ = kKiteStateFinished;
}

// These accessors read the held request and return empty or zero values when there is none.
bool KiteObjectPrivate::isTesting() const { return privateRequest_ && privateRequest_->isTesting(); }
int KiteObjectPrivate::gender() const { return privateRequest_ ? privateRequest_->gender() : 0; }
std::optional<platform::Date> KiteObjectPrivate::birthday() const {
  return privateRequest_ ? privateRequest_->birthday() : std::nullopt;
}
std::optional<KiteLocation> KiteObjectPrivate::location() const {
  return privateRequest_ ? privateRequest_->location() : std::nullopt;
}
std::vector<std::string> KiteObjectPrivate::keywords() const {
  if (!privateRequest_ || !privateRequest_->keywords()) return {};
  return *privateRequest_->keywords();
}
std::shared_ptr<KiteAdNetworkExtras> KiteObjectPrivate::adNetworkExtrasFor(const std::string& className) const {
  return privateRequest_ ? privateRequest_->adNetworkExtrasFor(className) : nullptr;
}
