#pragma once
// The banner page's delegate: what counts as a click (a navigation of the
// shown ad, by link or by script, soon after a touch), where a click goes (the
// in-app browser on the click URL), and how the end of the page load finishes
// the ad load.

#include "ads/kite/views/KiteWebViewDelegate.h"

class KiteWebAdObject;

class KiteBannerWebViewDelegate : public KiteWebViewDelegate {
 public:
  // The shortest time between showing an ad and a click on it.
  static constexpr double kMinimumClickDelay = 0.15;

  // Becomes the delegate of the ad object's web view.
  explicit KiteBannerWebViewDelegate(KiteWebAdObject* ad);
  ~KiteBannerWebViewDelegate() override;

  KiteWebAdObject* objectPrivate() const { return private_; }
  // Any navigation but history moves and reloads, of the shown ad, within a
  // recent touch.
  bool isClick(platform::web::WebView& webView, platform::web::NavigationType type) const;

  bool webViewShouldStartLoadWithRequestNavigationType(platform::web::WebView& webView,
                                                       const platform::net::URLRequest& request,
                                                       platform::web::NavigationType type) override;
  void webViewDidFinishLoad(platform::web::WebView& webView) override;
  void webViewDidFailLoadWithError(platform::web::WebView& webView, const platform::Error& error) override;
  void processAppEvent(const std::optional<KiteNotification::Parameters>& parameters) override;

 protected:
  KiteMRAIDKind mraidKind() const override;

 private:
  KiteWebAdObject* private_;
};
