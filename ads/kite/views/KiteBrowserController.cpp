/*
 * Builds the in-app browser screen: a KiteWebView above a toolbar, both created on the first
 * viewWillAppear. Navigation decisions, history and loading state are left to
 * webhost::InAppBrowser. The browser's bridge routes the kmsg and adkite schemes to
 * runBrowserCommand, which carries out only close and log. The owner callbacks for load start and
 * stop refresh the toolbar. A URL asked for before the view exists is held and loaded once the web
 * view and its delegate are attached.
 */
#include "ads/kite/views/KiteBrowserController.h"

#include "ads/kite/core/kite_url.h"
#include "ads/kite/net/KiteNotification.h"
#include "ads/kite/net/KiteStatistics.h"
#include "ads/kite/net/kite_page_timings.h"
#include "ads/kite/views/KiteIntrinsicImages.h"
#include "ads/kite/views/KiteOpener.h"
#include "ads/kite/views/KiteWebView.h"
#include "platform/foundation/device.h"
#include "platform/foundation/log.h"
#include "platform/foundation/strings.h"
#include "platform/net/url.h"
#include "platform/ui/application.h"
#include "platform/ui/controls/activity_indicator_view.h"
#include "platform/ui/controls/button.h"
#include "platform/ui/controls/toolbar.h"

namespace {

// Both SDK schemes are bridged, so their URLs reach the commands registered in the constructor
// instead of loading; about: pages may load.
webhost::UrlPolicy browserPolicy() {
  webhost::UrlPolicy policy;
  policy.addBridgeScheme("kmsg");
  policy.addBridgeScheme("adkite");
  policy.setLoadsAboutPages(true);
  return policy;
}

void browserLog(const std::string& line) { platform::logDiag("kite", "%s", line.c_str()); }

}  // namespace

KiteBrowserController::KiteBrowserController() : browser_(this, browserPolicy(), {}, browserLog) {
  auto run = [this](const std::string& url) { runBrowserCommand(url); };
  browser_.bridge().registerScheme("kmsg", run);
  browser_.bridge().registerScheme("adkite", run);
}

KiteBrowserController::~KiteBrowserController() {
  // Detaches this controller from the browser first. The web view is shared with the view
  // hierarchy, so it is told to drop its delegate, which is destroyed with this controller.
  browser_.clearOwner();
  if (webView_) webView_->setDelegate(nullptr);
}

void KiteBrowserController::runBrowserCommand(const std::string& url) {
  const auto n = KiteNotification::notificationFromURL(url);
  if (!n) return;
  // A URL that parses to no command is ignored; anything but close and log is refused with a log
  // line, and a log without a string parameter logs (null).
  if (n->name() == "close") return relinquishScreen();
  if (n->name() == "log")
    return platform::logDiag("kite", "%s", n->parameter("string").value_or("(null)").c_str());
  browserLog("<Kite> A browsed page may not send '" + n->name() + "'");
}

bool KiteBrowserController::browserLeavesForURL(webhost::InAppBrowser&, const std::string& url, webhost::UrlRoute,
                                                platform::web::NavigationType) {
  // A page the user browsed to opens no application and no composer; the
  // toolbar's "View in Safari" is the way out.
  browserLog("<Kite> The browser does not leave for " + url);
  // Always false, for every route and navigation type, so no URL leaves the browser.
  return false;
}

void KiteBrowserController::loadReferringURL(const std::string& url, const std::optional<std::string>& referringURL) {
  if (url.empty()) return;
  // Until viewWillAppear builds the web view, only the latest URL and referrer are kept; an
  // earlier pending pair is replaced.
  if (!webView_) {
    urlToLoad_ = url;
    referringURLToLoad_ = referringURL;
    return;
  }
  platform::net::URLRequest request(url);
  // Only the referring URL's host goes in the header, never its path or query; a referrer that
  // splits to no host adds no header.
  if (referringURL)
    if (auto parts = kite::splitURL(*referringURL); parts && !parts->host.empty())
      request.headers.set("Referer", parts->host);
  // Non-web or malformed URLs are logged and dropped, and the request built above goes unused.
  if (!webhost::isWebURL(url) || !webhost::isWellFormedURLString(url)) {
    browserLog("<Kite> Browser refuses to load '" + url + "'");
    return;
  }
  webView_->loadRequest(request);
}

void KiteBrowserController::viewWillAppear(bool animated) {
  KiteViewController::viewWillAppear(animated);
  if (webView_) return;
  view()->setBackgroundColor(platform::ui::Color{1, 1, 1, 1});
  const auto bounds = view()->bounds();
  unsigned webMask, barMask;
  if (platform::Device::shared().userInterfaceIdiom() == platform::UserInterfaceIdiom::Pad) {
    toolbarHeight_ = 44;
    webMask = 18;
    barMask = 42;
  } else {
    const int o = platform::ui::Application::shared().statusBarOrientation();
    // Off the pad idiom, status bar orientation 3 or 4 gives a 30-point toolbar and any other
    // orientation gives 44.
    toolbarHeight_ = (o == 3 || o == 4) ? 30 : 44;
    webMask = 50;
    barMask = 58;
  }
  // With bounds of 320 by 480 and a 44-point toolbar, the web view is 480 - 44 + 1 = 437 high and
  // the toolbar starts at y 437.
  const float webHeight = bounds.size.height - static_cast<float>(toolbarHeight_) + 1;
  webView_ = std::make_shared<KiteWebView>(platform::ui::makeRect(0, 0, bounds.size.width, webHeight));
  webView_->setAutoresizingMask(webMask);
  webView_->setShowDebug(false);
  view()->addSubview(webView_);
  browser_.adoptWebView(webView_);

  webViewDelegate_ = std::make_unique<KiteBrowserWebViewDelegate>(this);
  webViewDelegate_->setViewController(this);
  webViewDelegate_->attachToWebView(*webView_);

  // The pending load starts only after the delegate is attached, so the delegate's start and
  // finish callbacks, and the browser's, see that load.
  if (urlToLoad_) {
    loadReferringURL(*urlToLoad_, referringURLToLoad_);
    urlToLoad_.reset();
    referringURLToLoad_.reset();
  }

  // The toolbar is built after that load has begun; refreshToolbar returns early while toolbar_ is
  // null, and the call at the end sets the buttons for whatever state the load is in.
  toolbar_ = std::make_shared<platform::ui::Toolbar>(
      platform::ui::makeRect(0, webHeight, bounds.size.width, static_cast<float>(toolbarHeight_)));
  toolbar_->setAutoresizingMask(barMask);
  toolbar_->setAutoresizesSubviews(true);
  view()->addSubview(toolbar_);
  createToolbarButtons();
  refreshToolbar();
}

std::shared_ptr<platform::ui::Button> KiteBrowserController::buttonWithImageNameWidthEnabledAction(
    std::shared_ptr<const platform::image::Image> image, const std::string& name, bool enabled,
    void (KiteBrowserController::*action)()) {
  // Gives an image button when an image is given, otherwise a titled one; the lambda calls the
  // member function on this controller on touch-up inside.
  auto b = std::make_shared<platform::ui::Button>(platform::ui::ButtonType::custom);
  if (image) b->setImageForState(std::move(image), platform::ui::kControlStateNormal);
  else b->setTitleForState(name, platform::ui::kControlStateNormal);
  b->setEnabled(enabled);
  b->addTargetActionForControlEvents(
      this, [this, action](platform::ui::Control*) { (this->*action)(); }, platform::ui::kControlEventTouchUpInside);
  return b;
}

void KiteBrowserController::createToolbarButtons() {
  auto& images = KiteIntrinsicImages::sharedInstance();
  // Back and forward start disabled until refreshToolbar reads the browser's history; reload and
  // done start enabled.
  backButton_ = buttonWithImageNameWidthEnabledAction(images.browserBackButton(), "Back", false, &KiteBrowserController::back);
  forwardButton_ =
      buttonWithImageNameWidthEnabledAction(images.browserForwardButton(), "Forward", false, &KiteBrowserController::forward);
  spinner_ = std::make_shared<platform::ui::ActivityIndicatorView>();
  spinner_->setFrame(platform::ui::makeRect(0, 0, 20, 20));
  reloadButton_ = buttonWithImageNameWidthEnabledAction(nullptr, "Reload", true, &KiteBrowserController::reload);
  safariButton_ =
      buttonWithImageNameWidthEnabledAction(nullptr, "View in Safari", false, &KiteBrowserController::openInSafari);
  doneButton_ = buttonWithImageNameWidthEnabledAction(nullptr, "Done", true, &KiteBrowserController::relinquishScreen);
  spaces_.clear();
  // Four spacer views sit between the five toolbar items and let touches pass through.
  for (int i = 0; i < 4; ++i) {
    auto space = std::make_shared<platform::ui::View>();
    space->setPassesTouchesThrough(true);
    spaces_.push_back(space);
  }
}

void KiteBrowserController::refreshToolbar() {
  if (!toolbar_ || !webView_) return;
  backButton_->setEnabled(browser_.canGoBack());
  forwardButton_->setEnabled(browser_.canGoForward());
  std::shared_ptr<platform::ui::View> fifth;
  // While loading, the spinner takes the reload button's place and opening outside is disabled;
  // afterwards reload returns and the Safari button is enabled.
  if (webView_->isLoading()) {
    spinner_->startAnimating();
    safariButton_->setEnabled(false);
    fifth = spinner_;
  } else {
    spinner_->stopAnimating();
    safariButton_->setEnabled(true);
    fifth = reloadButton_;
  }
  toolbar_->setItems({backButton_, spaces_[0], forwardButton_, spaces_[1], fifth, spaces_[2], safariButton_, spaces_[3],
                      doneButton_});
}

void KiteBrowserController::back() { browser_.goBack(); }
void KiteBrowserController::forward() { browser_.goForward(); }
void KiteBrowserController::stop() { browser_.stopLoading(); }
void KiteBrowserController::reload() { browser_.reload(); }

// A fresh opener holding only the delegate manager opens the browser's current URL; the break-out
// is then recorded in the statistics.
void KiteBrowserController::openInSafari() {
  KiteOpener opener;
  opener.setDelegateManager(delegateManager());
  opener.openApp(browser_.currentURL());
  KiteStatistics::sharedStatistics().setBreakOutToSafari();
}

bool KiteBrowserWebViewDelegate::webViewShouldStartLoadWithRequestNavigationType(
    platform::web::WebView& webView, const platform::net::URLRequest& request, platform::web::NavigationType type) {
  // Only link clicks and form posts are counted, split by scheme into http and https; other
  // navigation types and schemes count nothing.
  if (type == platform::web::NavigationType::LinkClicked || type == platform::web::NavigationType::FormSubmitted) {
    const std::string scheme = platform::toLowerAscii(platform::net::urlScheme(request.url));
    if (scheme == "http") KiteStatistics::sharedStatistics().incrementPageNavigationCount();
    else if (scheme == "https") KiteStatistics::sharedStatistics().incrementSSLPageNavigationCount();
  }
  opener().setViewController(viewController());
  return browserController_->browser().webViewShouldStartLoadWithRequestNavigationType(webView, request, type);
}

void KiteBrowserWebViewDelegate::webViewDidStartLoad(platform::web::WebView& webView) {
  // Page timing starts before the base delegate and the browser see the load; finishing follows
  // the same order.
  kite::pageDidStartLoad();
  KiteWebViewDelegate::webViewDidStartLoad(webView);
  browserController_->browser().webViewDidStartLoad(webView);
}

void KiteBrowserWebViewDelegate::webViewDidFinishLoad(platform::web::WebView& webView) {
  kite::pageDidFinishLoad();
  KiteWebViewDelegate::webViewDidFinishLoad(webView);
  browserController_->browser().webViewDidFinishLoad(webView);
}

void KiteBrowserWebViewDelegate::webViewDidFailLoadWithError(platform::web::WebView& webView, const platform::Error& error) {
  KiteWebViewDelegate::webViewDidFailLoadWithError(webView, error);
  browserController_->browser().webViewDidFailLoadWithError(webView, error);
}
