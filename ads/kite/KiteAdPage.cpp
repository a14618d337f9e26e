/*
 * Shows an ad creative in a hidden, transparent drawn web view and lets exactly one navigation
 * through after each load request; every other navigation is refused and logged. URLs that the
 * policy routes to the "kmsg" or "adkite" bridge schemes are parsed as commands, and only their
 * name is logged. presentIn sizes the view to the banner and hosts it there. The web view's load
 * finish and failure are passed to the listener, if one is set.
 */
#include "ads/kite/KiteAdPage.h"

#include "ads/kite/KiteMacros.h"
#include "ads/kite/kite_command_url.h"

KiteAdPage::KiteAdPage(platform::ui::Rect frame) : view_(std::make_shared<platform::web::DrawnWebView>(frame)) {
  // The page is its web view's delegate, so the navigation checks and load callbacks below come
  // back to this object.
  view_->setDelegate(this);
  view_->setHidden(true);
  view_->setBackgroundColor({0, 0, 0, 0});
  view_->setAutoresizingMask(webhost::kFullScreenMask);
  // The page size is the frame size with fractions dropped, so 320.5 x 50.0 gives 320 x 50.
  view_->setPageSize(static_cast<int>(frame.size.width), static_cast<int>(frame.size.height));
  policy_.addBridgeScheme("kmsg");
  policy_.addBridgeScheme("adkite");
}

KiteAdPage::~KiteAdPage() {
  // The delegate is cleared before loading stops, so no delegate call made while stopping can
  // reach an object that is being destroyed.
  view_->setDelegate(nullptr);
  view_->stopLoading();
}

void KiteAdPage::loadHTMLStringBaseURL(const std::string& html, const std::string& baseURL) {
  loadAsked_ = true;
  view_->loadHTMLStringBaseURL(html, baseURL);
}

void KiteAdPage::presentIn(platform::ui::View& banner) {
  const platform::ui::Rect bounds = banner.bounds();
  view_->setFrame(bounds);
  view_->setPageSize(static_cast<int>(bounds.size.width), static_cast<int>(bounds.size.height));
  // The frame and the page size follow the banner on every call, but the view is handed to the
  // page host only when it is not already in this banner.
  if (view_->superview() != &banner) pageHost_.presentAsView(banner, view_, bounds);
}

bool KiteAdPage::webViewShouldStartLoadWithRequestNavigationType(platform::web::WebView&,
                                                                 const platform::net::URLRequest& request,
                                                                 platform::web::NavigationType) {
  // The flag is cleared at once, so a second navigation after the same load is refused.
  if (loadAsked_) {
    loadAsked_ = false;
    return true;
  }
  if (policy_.route(request.url) == webhost::UrlRoute::Bridge) {
    const auto command = kite::parseCommandURL(request.url);
    KiteMacros::pubLog("Ad page command not handled: " + (command ? command->name : std::string("(none)")));
  } else {
    // Only the first 200 characters of the URL are logged.
    KiteMacros::pubLog("Ad page navigation not followed: " + request.url.substr(0, 200));
  }
  return false;
}

void KiteAdPage::webViewDidFinishLoad(platform::web::WebView&) {
  if (listener_) listener_->adPageDidFinishLoad();
}

void KiteAdPage::webViewDidFailLoadWithError(platform::web::WebView&, const platform::Error& error) {
  if (listener_) listener_->adPageDidFailLoadWithError(error);
}
