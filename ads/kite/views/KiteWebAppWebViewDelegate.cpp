/*
 * Delivers "onshow" to the attached page at most once per delegate. setPendingOnShow arms it and
 * posts at once if the page is not loading; otherwise webViewDidFinishLoad posts it after the base
 * handling, and the page-timing hooks bracket each load.
 */
#include "ads/kite/views/KiteWebAppWebViewDelegate.h"

#include "ads/kite/net/KiteStatistics.h"
#include "ads/kite/net/kite_page_timings.h"
#include "ads/kite/views/KiteWebView.h"

void KiteWebAppWebViewDelegate::setPendingOnShow(bool pending) {
  pendingOnShow_ = pending;
  if (pending && attachedWebView() && !attachedWebView()->isLoading()) postOnShowEvent();
}

void KiteWebAppWebViewDelegate::postOnShowEvent() {
  if (!pendingOnShow_ || calledOnShow_ || !attachedWebView()) return;
  attachedWebView()->notifyOfSdkEvent("onshow");
  pendingOnShow_ = false;
  calledOnShow_ = true;
}

void KiteWebAppWebViewDelegate::webViewDidStartLoad(platform::web::WebView& webView) {
  kite::pageDidStartLoad();
  KiteWebViewDelegate::webViewDidStartLoad(webView);
}

void KiteWebAppWebViewDelegate::webViewDidFinishLoad(platform::web::WebView& webView) {
  kite::pageDidFinishLoad();
  KiteWebViewDelegate::webViewDidFinishLoad(webView);
  postOnShowEvent();
}
