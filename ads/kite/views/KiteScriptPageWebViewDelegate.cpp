/*
 * Makes the script page's delegate let through the first navigation that the base ad delegate
 * accepts, plus every notification URL afterwards. Any other later navigation is logged, cut to
 * 200 characters, and refused.
 */
#include "ads/kite/views/KiteScriptPageWebViewDelegate.h"

#include "ads/kite/core/KiteMacros.h"
#include "ads/kite/net/KiteNotification.h"
#include "ads/kite/script/KiteJavaScriptController.h"

void KiteScriptPageWebViewDelegate::install() {
  KiteJavaScriptController::setPageDelegateMaker([] { return std::make_unique<KiteScriptPageWebViewDelegate>(); });
}

bool KiteScriptPageWebViewDelegate::webViewShouldStartLoadWithRequestNavigationType(
    platform::web::WebView& webView, const platform::net::URLRequest& request, platform::web::NavigationType type) {
  if (!loaded_ || KiteNotification::isNotificationURL(request.url)) {
    const bool load = KiteWebViewDelegate::webViewShouldStartLoadWithRequestNavigationType(webView, request, type);
    // The flag is set only on acceptance, so a refused first request does not use up the single
    // allowed load.
    if (load) loaded_ = true;
    return load;
  }
  KiteMacros::pubLog("SDK script page navigation not followed: " + request.url.substr(0, 200));
  return false;
}
