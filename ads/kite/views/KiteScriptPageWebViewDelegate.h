#pragma once
// The delegate of the SDK script's hidden page: an ad web view delegate, so
// the page's built-in commands ("log", "click", ...) are carried out and the
// rest ("loadAdURL", ...) reach the SDK's centre; the page loads once and
// never navigates elsewhere.

#include "ads/kite/views/KiteWebViewDelegate.h"

class KiteScriptPageWebViewDelegate : public KiteWebViewDelegate {
 public:
  // Puts this delegate under every script page the controller makes.
  static void install();

  bool webViewShouldStartLoadWithRequestNavigationType(platform::web::WebView& webView,
                                                       const platform::net::URLRequest& request,
                                                       platform::web::NavigationType type) override;

 private:
  bool loaded_ = false;  // its one page load was let through
};
