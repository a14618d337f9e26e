#include "ads/kite/views/KiteBannerWebViewDelegate.h"

#include "ads/kite/net/KiteClickTrackerCollection.h"
#include "ads/kite/net/KiteStatistics.h"
#include "ads/kite/net/KiteTiming.h"
#include "ads/kite/script/KiteMRAIDInterceptor.h"
#include "ads/kite/views/KiteWebAdObject.h"
#include "ads/kite/views/KiteWebView.h"
#include "platform/foundation/strings.h"
#include "platform/net/url.h"
#include "platform/net/url_error.h"

namespace {

// A banner page asked for the MRAID script: its ad is an MRAID ad.
void markBannerAdMRAID(KiteWebView& view) {
  if (auto* banner = dynamic_cast<KiteBannerWebViewDelegate*>(view.delegate()))
    if (KiteWebAdObject* ad = banner->objectPrivate()) ad->setIsMRAID(true);
}

}  // namespace

KiteBannerWebViewDelegate::KiteBannerWebViewDelegate(KiteWebAdObject* ad) : private_(ad) {
  KiteMRAIDInterceptor::setMRAIDMarker(&markBannerAdMRAID);
  if (!ad) return;
  if (KiteWebView* view = ad->webView()) attachToWebView(*view);
  opener().setAdController(ad);
}

KiteBannerWebViewDelegate::~KiteBannerWebViewDelegate() {
  if (KiteWebView* view = attachedWebView(); view && view->delegate() == this) view->setDelegate(nullptr);
}

KiteMRAIDKind KiteBannerWebViewDelegate::mraidKind() const {
  return private_ && private_->adType().isInterstitial() ? KiteMRAIDKind::interstitial : KiteMRAIDKind::banner;
}

bool KiteBannerWebViewDelegate::isClick(platform::web::WebView& webView, platform::web::NavigationType type) const {
  if (!private_ || !private_->isAdShown()) return false;
  if (KiteTiming::counter() - private_->timeLastLoaded() < kMinimumClickDelay) return false;
  if (type == platform::web::NavigationType::BackForward || type == platform::web::NavigationType::Reload) return false;
  // A link followed, a location set in a tap handler, a form posted: the
  // user's, while the touch is recent (a redirect on a timer long after is not).
  auto* kite = dynamic_cast<KiteWebView*>(&webView);
  return kite && kite->wasTouchedRecently();
}

bool KiteBannerWebViewDelegate::webViewShouldStartLoadWithRequestNavigationType(platform::web::WebView& webView,
                                                                               const platform::net::URLRequest& request,
                                                                               platform::web::NavigationType type) {
  if (private_) {
    setViewController(private_->rootViewController());
    opener().setDelegateManager(private_->delegateManager());
    opener().setViewController(viewController());
  }
  if (!isClick(webView, type))
    return KiteWebViewDelegate::webViewShouldStartLoadWithRequestNavigationType(webView, request, type);
  // A click never moves the banner's page: its target opens in the browser,
  // once per touch (a page navigating again in the same touch goes nowhere).
  // The page's commands (its own and MRAID's, set as locations too) are
  // carried out by that decision and leave the touch to the click.
  if (decideNavigation(webView, request, type)) {
    const std::string scheme = platform::toLowerAscii(platform::net::urlScheme(request.url));
    auto* kite = dynamic_cast<KiteWebView*>(&webView);
    if (!platform::hasPrefix(scheme, "http")) return false;
    if (!kite || !kite->takeTouchFor(KiteWebView::TouchUse::open)) {
      KitePageCommands::log(webView, "<Kite> Refused a second open for one touch: " + request.url.substr(0, 200));
      return false;
    }
    opener().setReferringURL(webView.request().url);
    if (const auto clickURL = KiteStatistics::sharedStatistics().urlForClick(request.url))
      opener().openBrowserToURLSupportedOrientations(*clickURL, private_->supportedOrientations());
  }
  return false;
}

void KiteBannerWebViewDelegate::webViewDidFinishLoad(platform::web::WebView& webView) {
  KiteWebViewDelegate::webViewDidFinishLoad(webView);
  if (!private_ || private_->state() != 5) return;
  private_->setState(6);
  if (auto* view = dynamic_cast<platform::ui::View*>(&webView)) view->setHidden(false);
  if (!private_->adType().isInterstitial())
    KiteClickTrackerCollection::sharedInstance().trackURLs(private_->pendingTrackingURLs());
  private_->delegateManager()->didReceiveAd();
  KiteStatistics::sharedStatistics().endTimingNamed("prl");
  KiteStatistics::sharedStatistics().startTimingNamed("ppcl");
}

void KiteBannerWebViewDelegate::webViewDidFailLoadWithError(platform::web::WebView& webView, const platform::Error& error) {
  KiteWebViewDelegate::webViewDidFailLoadWithError(webView, error);
  // Only the ad page's own load fails the ad; a stopped or superseded load
  // (the banner moved on) is no failure.
  if (!private_ || private_->state() != 5 || error.code == platform::net::kURLErrorCancelled) return;
  private_->setState(7);
  private_->delegateManager()->didFailToReceiveAdWithError(private_->requestErrorWithCode(2));
}

void KiteBannerWebViewDelegate::processAppEvent(const std::optional<KiteNotification::Parameters>& parameters) {
  KiteWebViewDelegate::processAppEvent(parameters);
  if (!private_ || !parameters) return;
  auto name = parameters->find("name");
  if (name == parameters->end()) return;
  auto info = parameters->find("info");
  private_->delegateManager()->didReceiveAppEventWithInfo(
      name->second, info == parameters->end() ? std::nullopt : std::optional<std::string>(info->second));
}
