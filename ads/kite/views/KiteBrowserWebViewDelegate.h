#pragma once
// The in-app browser page's delegate: it counts page navigations and keeps
// the page-load timings, and leaves every decision to the shared in-app
// browser underneath, where the SDK's command schemes reach only the browser
// commands ("close", "log") and nothing opens another application or a
// composer.

#include "ads/kite/views/KiteWebViewDelegate.h"

class KiteBrowserController;

class KiteBrowserWebViewDelegate : public KiteWebViewDelegate {
 public:
  explicit KiteBrowserWebViewDelegate(KiteBrowserController* controller) : browserController_(controller) {}

  bool webViewShouldStartLoadWithRequestNavigationType(platform::web::WebView& webView,
                                                       const platform::net::URLRequest& request,
                                                       platform::web::NavigationType type) override;
  void webViewDidStartLoad(platform::web::WebView& webView) override;
  void webViewDidFinishLoad(platform::web::WebView& webView) override;
  void webViewDidFailLoadWithError(platform::web::WebView& webView, const platform::Error& error) override;

 protected:
  bool honoursPageCommands() const override { return false; }

 private:
  KiteBrowserController* browserController_;
};
