#include "ads/kite/views/KiteBrowserController.h"

#include "ads/kite/core/kite_url.h"
#include "ads/kite/net/KiteNotification.h"
#include "ads/kite/net/KiteStatistics.h"
#include "ads/kite/net/kite_page_timings.h"
#include "ads/kite/request/KiteIdentifierUtilities.h"
#include "ads/kite/views/KiteIntrinsicImages.h"
#include "ads/kite/views/KiteOpener.h"
#include "ads/kite/views/KiteWebView.h"
#include "platform/foundation/device.h"
#include "platform/foundation/log.h"
#include "platform/foundation/strings.h"
#include "platform/net/url.h"
#include "platform/ui/controls/activity_indicator_view.h"
#include "platform/ui/controls/bar_button_item.h"
#include "platform/ui/controls/toolbar.h"

namespace {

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
  browser_.clearOwner();
  if (webView_) webView_->setDelegate(nullptr);
}

void KiteBrowserController::runBrowserCommand(const std::string& url) {
  const auto n = KiteNotification::notificationFromURL(url);
  if (!n) return;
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
  return false;
}

void KiteBrowserController::loadReferringURL(const std::string& url, const std::optional<std::string>& referringURL) {
  if (url.empty()) return;
  if (!webView_) {
    urlToLoad_ = url;
    referringURLToLoad_ = referringURL;
    return;
  }
  platform::net::URLRequest request(url);
  if (referringURL)
    if (auto parts = kite::splitURL(*referringURL); parts && !parts->host.empty())
      request.headers.set("Referer", parts->host);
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
    toolbarHeight_ = KiteIdentifierUtilities::sharedInstance().isOrientationLandscape() ? 30 : 44;
    webMask = 50;
    barMask = 58;
  }
  const float webHeight = bounds.size.height - static_cast<float>(toolbarHeight_) + 1;
  webView_ = std::make_shared<KiteWebView>(platform::ui::makeRect(0, 0, bounds.size.width, webHeight));
  webView_->setAutoresizingMask(webMask);
  webView_->setShowDebug(false);
  view()->addSubview(webView_);
  browser_.adoptWebView(webView_);

  webViewDelegate_ = std::make_unique<KiteBrowserWebViewDelegate>(this);
  webViewDelegate_->setViewController(this);
  webViewDelegate_->attachToWebView(*webView_);

  if (urlToLoad_) {
    loadReferringURL(*urlToLoad_, referringURLToLoad_);
    urlToLoad_.reset();
    referringURLToLoad_.reset();
  }

  toolbar_ = std::make_shared<platform::ui::Toolbar>(
      platform::ui::makeRect(0, webHeight, bounds.size.width, static_cast<float>(toolbarHeight_)),
      platform::ui::Color{0, 0, 0, 1});
  toolbar_->setAutoresizingMask(barMask);
  toolbar_->setAutoresizesSubviews(true);
  view()->addSubview(toolbar_);
  createToolbarButtons();
  refreshToolbar();
}

std::shared_ptr<platform::ui::BarButtonItem> KiteBrowserController::buttonWithImageNameWidthEnabledAction(
    std::shared_ptr<const platform::image::Image> image, const std::string& name, float width, bool enabled,
    void (KiteBrowserController::*action)()) {
  auto item = platform::ui::BarButtonItem::withImage(std::move(image), platform::ui::kBarButtonItemStylePlain,
                                                     [this, action](platform::ui::BarButtonItem&) { (this->*action)(); });
  item->setWidth(width);
  item->setEnabled(enabled);
  item->setAccessibilityLabel(name);
  item->setIsAccessibilityElement(true);
  return item;
}

std::shared_ptr<platform::ui::BarButtonItem> KiteBrowserController::systemButton(int systemItem, const std::string& name,
                                                                                 float width, bool enabled,
                                                                                 void (KiteBrowserController::*action)()) {
  auto item = platform::ui::BarButtonItem::withSystemItem(
      systemItem, [this, action](platform::ui::BarButtonItem&) { (this->*action)(); });
  item->setWidth(width);
  item->setEnabled(enabled);
  item->setAccessibilityLabel(name);
  item->setIsAccessibilityElement(true);
  return item;
}

void KiteBrowserController::createToolbarButtons() {
  using namespace platform::ui;
  auto& images = KiteIntrinsicImages::sharedInstance();
  flexibleSpaceButton_ = BarButtonItem::withSystemItem(kBarButtonSystemItemFlexibleSpace);
  backButton_ = buttonWithImageNameWidthEnabledAction(images.browserBackButton(), "Back", 27, false,
                                                      &KiteBrowserController::back);
  forwardButton_ = buttonWithImageNameWidthEnabledAction(images.browserForwardButton(), "Forward", 27, false,
                                                         &KiteBrowserController::forward);
  spinner_ = std::make_shared<ActivityIndicatorView>(kActivityIndicatorViewStyleWhite);
  spinner_->setFrame(makeRect(0, 0, 20, 20));
  spinner_->setAutoresizingMask(kAutoresizingFlexibleLeftMargin | kAutoresizingFlexibleRightMargin);
  spinnerContainingButton_ = BarButtonItem::withCustomView(spinner_);
  spinnerContainingButton_->setWidth(20);
  spinnerContainingButton_->setEnabled(true);
  spinnerContainingButton_->setAccessibilityLabel("Spinner");
  spinnerContainingButton_->setIsAccessibilityElement(true);
  reloadButton_ = systemButton(kBarButtonSystemItemRefresh, "Reload", 27, true, &KiteBrowserController::reload);
  safariButton_ =
      systemButton(kBarButtonSystemItemAction, "View in Safari", 27, false, &KiteBrowserController::openInSafari);
  doneButton_ = systemButton(kBarButtonSystemItemDone, "Done", 0, true, &KiteBrowserController::relinquishScreen);
  doneButton_->setStyle(kBarButtonItemStyleDone);
}

void KiteBrowserController::refreshToolbar() {
  if (!toolbar_ || !webView_) return;
  backButton_->setEnabled(browser_.canGoBack());
  forwardButton_->setEnabled(browser_.canGoForward());
  std::shared_ptr<platform::ui::BarButtonItem> fifth;
  if (webView_->isLoading()) {
    spinner_->startAnimating();
    safariButton_->setEnabled(false);
    fifth = spinnerContainingButton_;
  } else {
    spinner_->stopAnimating();
    safariButton_->setEnabled(true);
    fifth = reloadButton_;
  }
  const auto& space = flexibleSpaceButton_;
  toolbar_->setBarItems({backButton_, space, forwardButton_, space, fifth, space, safariButton_, space, doneButton_});
}

void KiteBrowserController::didRotateFromInterfaceOrientation(int fromOrientation) {
  KiteViewController::didRotateFromInterfaceOrientation(fromOrientation);
  if (webView_) webView_->didRotateToOrientation(interfaceOrientation());
}

void KiteBrowserController::back() { browser_.goBack(); }
void KiteBrowserController::forward() { browser_.goForward(); }
void KiteBrowserController::stop() { browser_.stopLoading(); }
void KiteBrowserController::reload() { browser_.reload(); }

void KiteBrowserController::openInSafari() {
  // The hand-over may wait for pings past this opener (and this browser);
  // the break-out counts once the player has really left.
  KiteOpener opener;
  opener.setDelegateManager(delegateManager());
  opener.openApp(browser_.currentURL(), [] { KiteStatistics::sharedStatistics().setBreakOutToSafari(); });
}

bool KiteBrowserWebViewDelegate::webViewShouldStartLoadWithRequestNavigationType(
    platform::web::WebView& webView, const platform::net::URLRequest& request, platform::web::NavigationType type) {
  if (type == platform::web::NavigationType::LinkClicked || type == platform::web::NavigationType::FormSubmitted) {
    const std::string scheme = platform::toLowerAscii(platform::net::urlScheme(request.url));
    if (scheme == "http") KiteStatistics::sharedStatistics().incrementPageNavigationCount();
    else if (scheme == "https") KiteStatistics::sharedStatistics().incrementSSLPageNavigationCount();
  }
  opener().setViewController(viewController());
  return browserController_->browser().webViewShouldStartLoadWithRequestNavigationType(webView, request, type);
}

void KiteBrowserWebViewDelegate::webViewDidStartLoad(platform::web::WebView& webView) {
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
