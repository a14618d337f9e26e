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
  if (!private_ || private_->state() != 6) return false;
  if (KiteTiming::counter() - private_->timeLastLoaded() < kMinimumClickDelay) return false;
  // Only a link the user followed: script navigations, history moves,
  // reloads and form posts are not clicks, nor is a touch long past.
  if (type != platform::web::NavigationType::LinkClicked) return false;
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
  if (!isClick(webView, type)) return KiteWebViewDelegate::webViewShouldStartLoadWithRequestNavigationType(webView, request, type);
  if (decideNavigation(webView, request, type)) {
    opener().setReferringURL(webView.request().url);
    const auto clickURL = KiteStatistics::sharedStatistics().urlForClick(request.url);
    const std::string scheme = platform::toLowerAscii(platform::net::urlScheme(request.url));
    if (clickURL && platform::hasPrefix(scheme, "http"))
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
