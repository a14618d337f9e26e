/*
 * Runs the in-app browser as the delegate of one drawn web view. Direct loads are limited to
 * well-formed web addresses. Each navigation the view asks about is sorted by the policy: bridge
 * commands go to the bridge and are never loaded, web loads are followed, and anything else is
 * left to the owner, whose default offers it to openExternally. Load start, finish and failure
 * reach the owner as one start report and one stop report. The bridge is given the same view
 * pointer as the browser, so a view must be made or adopted before loads or bridge script can
 * reach a page.
 */
#include "webhost/in_app_browser.h"

#include "platform/ui/url_opener.h"
#include "platform/web/drawing/drawn_web_view.h"

namespace webhost {

// The default offers the address to the opener, which applies the browser's options, and returns
// false whatever the opener answers, so the view never follows it.
bool InAppBrowserOwner::browserLeavesForURL(InAppBrowser& browser, const std::string& url, UrlRoute,
                                            platform::web::NavigationType type) {
  browser.openExternally(url, type);
  return false;
}

InAppBrowser::InAppBrowser(InAppBrowserOwner* owner, UrlPolicy policy, Options options, Logger logger)
    : owner_(owner), policy_(std::move(policy)), options_(options), bridge_(std::move(logger)) {}

// The view is shared and may outlive the browser through the pointer makeWebView returns, so its
// delegate is cleared before the stop; otherwise it could call back into a destroyed browser.
InAppBrowser::~InAppBrowser() {
  if (webView_) {
    webView_->setDelegate(nullptr);
    webView_->stopLoading();
  }
}

std::shared_ptr<platform::web::DrawnWebView> InAppBrowser::makeWebView(platform::ui::Rect frame) {
  adoptWebView(std::make_shared<platform::web::DrawnWebView>(frame));
  return webView_;
}

void InAppBrowser::adoptWebView(std::shared_ptr<platform::web::DrawnWebView> view) {
  // The old view may still be held elsewhere, so it is told to stop reporting to this browser.
  if (webView_) webView_->setDelegate(nullptr);
  webView_ = std::move(view);
  if (webView_) webView_->setDelegate(this);
  // Passed even when null, so the bridge's script always targets the view now shown, or none.
  bridge_.setWebView(webView_.get());
}

bool InAppBrowser::loadURL(const std::string& url) {
  // With no view yet, every load is refused and logged as well.
  if (!webView_ || !isWebURL(url) || !isWellFormedURLString(url)) {
    bridge_.log("Browser refuses to load '" + url + "'");
    return false;
  }
  webView_->loadRequest(platform::net::URLRequest(url));
  return true;
}

bool InAppBrowser::canGoBack() const { return webView_ && webView_->canGoBack(); }
bool InAppBrowser::canGoForward() const { return webView_ && webView_->canGoForward(); }

void InAppBrowser::goBack() {
  if (canGoBack()) webView_->goBack();
}
void InAppBrowser::goForward() {
  if (canGoForward()) webView_->goForward();
}
void InAppBrowser::reload() {
  if (webView_) webView_->reload();
}
void InAppBrowser::stopLoading() {
  if (webView_) webView_->stopLoading();
}

std::string InAppBrowser::currentURL() const { return webView_ ? webView_->request().url : std::string(); }

// Example: with opensContactLinks set, a tapped mailto link is opened, but the same link reached
// through a script redirect (type Other) is not. A web address is opened outside only when tapped,
// whatever the options.
bool InAppBrowser::openExternally(const std::string& url, platform::web::NavigationType type) {
  if (!isWellFormedURLString(url)) return false;
  const UrlRoute route = policy_.route(url);
  const bool allowed = (route == UrlRoute::Store && options_.opensStoreLinks) ||
                       (route == UrlRoute::Contact && options_.opensContactLinks &&
                        type == platform::web::NavigationType::LinkClicked) ||
                       (route == UrlRoute::Load && type == platform::web::NavigationType::LinkClicked);
  if (!allowed) return false;
  return platform::ui::UrlOpener::shared().openURL(url);
}

bool InAppBrowser::webViewShouldStartLoadWithRequestNavigationType(platform::web::WebView&,
                                                                   const platform::net::URLRequest& request,
                                                                   platform::web::NavigationType type) {
  const std::string& url = request.url;
  const UrlRoute route = policy_.route(url);
  // Commands are used here and never loaded, so the page keeps its current address.
  if (route == UrlRoute::Bridge) {
    bridge_.routeNavigation(url);
    return false;
  }
  if (route == UrlRoute::Load) return true;
  // After clearOwner, any address that is neither a command nor a web load is blocked.
  if (!owner_) return false;
  return owner_->browserLeavesForURL(*this, url, route, type);
}

void InAppBrowser::webViewDidStartLoad(platform::web::WebView&) {
  if (owner_) owner_->browserDidStartLoad(*this);
}

void InAppBrowser::webViewDidFinishLoad(platform::web::WebView&) {
  if (owner_) owner_->browserDidStopLoad(*this, false);
}

void InAppBrowser::webViewDidFailLoadWithError(platform::web::WebView&, const platform::Error&) {
  if (owner_) owner_->browserDidStopLoad(*this, true);
}

}  // namespace webhost
