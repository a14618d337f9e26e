#pragma once
// The delegate of a full-screen web app's page: it sends the page "onshow"
// once, when the controller has appeared and the page has loaded.

#include "ads/kite/views/KiteWebViewDelegate.h"

class KiteWebAppWebViewDelegate : public KiteWebViewDelegate {
 public:
  bool pendingOnShow() const { return pendingOnShow_; }
  // YES sends "onshow" at once unless the page is loading.
  void setPendingOnShow(bool pending);
  bool calledOnShow() const { return calledOnShow_; }
  void postOnShowEvent();

  void webViewDidStartLoad(platform::web::WebView& webView) override;
  void webViewDidFinishLoad(platform::web::WebView& webView) override;

 private:
  bool pendingOnShow_ = false;
  bool calledOnShow_ = false;
};
