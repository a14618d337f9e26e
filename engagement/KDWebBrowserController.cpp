/*
 * Presents a page in an in-app browser inside a navigation controller. The toolbar holds back,
 * forward, activity and refresh items, and a Done button sits on the right. Web-view callbacks are
 * forwarded to the embedded browser helper, which reports load start and stop back here to drive
 * the indicator and the arrow buttons. Pages talk back through the JSBridge scheme: a
 * read-notification command makes the controller fetch the notification by id from the page. A
 * message whose handler is "close" dismisses the browser, and viewDidDisappear then tells the
 * delegate.
 */
#include "engagement/KDWebBrowserController.h"

#include <cairo.h>

#include "engagement/KDJSBridge.h"
#include "engagement/KDKudosUtils.h"
#include "http/KDJSONHelper.h"
#include "platform/ui/application.h"
#include "platform/ui/controls/drawn_view.h"
#include "platform/ui/controls/label.h"

using platform::ui::BarButtonItem;
using platform::ui::Color;

namespace {

const Color kWhite{1, 1, 1, 1};
// Each color channel is one third; this is the default shadow behind the title text.
const Color kDarkGray{1.f / 3, 1.f / 3, 1.f / 3, 1};

// An entry of the scheme that is not a dictionary counts as absent.
std::optional<Color> colorFromParams(const platform::Value& scheme, const char* key) {
  const platform::Value& p = scheme[key];
  if (!p.isDictionary()) return std::nullopt;
  return KDKudosUtils::getUIColorFromParams(p.dictionary());
}

// Only the JSBridge scheme is routed, to the bridge handler registered in the constructor.
webhost::UrlPolicy browserPolicy() {
  webhost::UrlPolicy policy;
  policy.addBridgeScheme("JSBridge");
  return policy;
}

}  // namespace

std::shared_ptr<platform::ui::NavigationController> KDWebBrowserController::webBrowserControllerWithURLTitleColorSchemeDelegate(
    const std::string& url, const std::string& title, const platform::Value& colorScheme,
    KDWebBrowserControllerDelegate* delegate) {
  auto browser = std::make_shared<KDWebBrowserController>(url, title, colorScheme);
  browser->setDelegate(delegate);
  auto navigation = std::make_shared<platform::ui::NavigationController>(browser);
  // The toolbar must be visible for the items that setUpToolbar places on it to appear.
  navigation->setToolbarHidden(false);
  return navigation;
}

KDWebBrowserController::KDWebBrowserController(const std::string& url, const std::string& title,
                                               const platform::Value& colorScheme)
    : title_(title), url_(url), browser_(this, browserPolicy(), {.opensStoreLinks = true}) {
  browser_.bridge().registerScheme("JSBridge", [this](const std::string& command) {
    // Any other JSBridge command, or one that arrives before the web view exists, is ignored.
    if (command.rfind(KDJSBridge::kReadNotificationPrefix, 0) != 0 || !webView()) return;
    if (auto id = KDJSBridge::getJSNotificationId(command)) {
      // The page's notification is fetched by running a script for its id. Only a reply that
      // parses to a JSON dictionary is translated and passed on to the close check.
      auto parsed = KDJSONHelper::JSONValue(browser_.bridge().evaluate(KDJSBridge::readNotificationScript(*id)));
      if (parsed && parsed->isDictionary())
        webViewDidReceiveJSNotificationWithDictionary(*webView(), KDJSBridge::translateDictionary(*parsed));
    }
  });
  // Text colors fall back to white and the shadow to dark gray. The two background colors stay
  // unset when absent.
  titleTextColor_ = colorFromParams(colorScheme, "titleTextColor").value_or(kWhite);
  buttonTextColor_ = colorFromParams(colorScheme, "buttonTextColor").value_or(kWhite);
  titleTextShadowColor_ = colorFromParams(colorScheme, "titleTextShadowColor").value_or(kDarkGray);
  toolbarBackgroundColor_ = colorFromParams(colorScheme, "toolbarBackgroundColor");
  buttonBackgroundColor_ = colorFromParams(colorScheme, "buttonBackgroundColor");
}

// Detaches this controller from the helper before it goes, since the helper was built with a
// pointer back to it.
KDWebBrowserController::~KDWebBrowserController() { browser_.clearOwner(); }

void KDWebBrowserController::loadView() {
  // Builds the toolbar before the web view exists, from the colors read in the constructor.
  setUpToolbar();
  auto webView = browser_.makeWebView(platform::ui::Screen::bounds());
  webView->setBackgroundColor(kWhite);
  // A page wider than the screen is shown whole, scaled down.
  webView->setScalesPageToFit(true);
  webView->loadRequest(platform::net::URLRequest(url_));
  setView(webView);
}

std::shared_ptr<const platform::image::Image> KDWebBrowserController::arrowImage(bool mirrored) {
  // A filled triangle on a 27 by 27 canvas, with its tip at (8, 12) and its base along x = 24. It
  // points left, so it is the back arrow.
  auto picture = std::make_shared<platform::image::Image>(platform::ui::paint::drawnImage(27, 27, [](cairo_t* cr) {
    cairo_set_source_rgba(cr, 0, 0, 0, 1);
    cairo_move_to(cr, 8, 12);
    cairo_line_to(cr, 24, 3);
    cairo_line_to(cr, 24, 21);
    cairo_close_path(cr);
    cairo_fill(cr);
  }));
  // Mirroring swaps columns x and 26 - x in each row, four bytes per pixel, for x from 0 to 12.
  // Column 13 is the middle and stays put. The result is the right-pointing forward arrow.
  if (mirrored)
    for (int y = 0; y < 27; ++y)
      for (int x = 0; x < 13; ++x) std::swap_ranges(picture->pixel(x, y), picture->pixel(x, y) + 4, picture->pixel(26 - x, y));
  return picture;
}

void KDWebBrowserController::setUpToolbar() {
  auto label = std::make_shared<platform::ui::Label>();
  label->setText(title_);
  label->setTextColor(titleTextColor_);
  label->setShadowColor(titleTextShadowColor_);
  label->setShadowOffset({0, -1});
  label->setBackgroundColor(Color::clear());
  label->setFont({"Helvetica-Bold", 18});
  label->sizeToFit();
  navigationItem().titleView = label;

  backButton_ = BarButtonItem::withImage(arrowImage(false), platform::ui::kBarButtonItemStylePlain,
                                         [this](BarButtonItem&) { goBackButtonAction(); });
  forwardButton_ = BarButtonItem::withImage(arrowImage(true), platform::ui::kBarButtonItemStylePlain,
                                            [this](BarButtonItem&) { goForwardButtonAction(); });
  activityIndicator_ = std::make_shared<platform::ui::ActivityIndicatorView>(platform::ui::kActivityIndicatorViewStyleWhite);
  auto space = [] { return BarButtonItem::withSystemItem(platform::ui::kBarButtonSystemItemFlexibleSpace); };
  // Flexible spaces spread back, forward, the activity indicator and refresh evenly across the
  // toolbar.
  setToolbarItems({backButton_, space(), forwardButton_, space(), BarButtonItem::withCustomView(activityIndicator_),
                   space(),
                   BarButtonItem::withSystemItem(platform::ui::kBarButtonSystemItemRefresh,
                                                 [this](BarButtonItem&) { refreshButtonAction(); })});
  navigationItem().rightBarButtonItem = BarButtonItem::withSystemItem(
      platform::ui::kBarButtonSystemItemDone, [this](BarButtonItem&) { doneButtonAction(); });

  // Applied only when a background color was given and a navigation controller is already present;
  // otherwise the bars keep their own look.
  if (toolbarBackgroundColor_) {
    if (auto* navigation = navigationController()) {
      navigation->toolbar()->setTranslucent(true);
      navigation->toolbar()->setBackgroundColor(*toolbarBackgroundColor_);
      navigation->navigationBar()->setBarStyle(0);
      navigation->navigationBar()->setBackgroundColor(*toolbarBackgroundColor_);
    }
  }
}

void KDWebBrowserController::goBackButtonAction() { browser_.goBack(); }

void KDWebBrowserController::goForwardButtonAction() { browser_.goForward(); }

void KDWebBrowserController::refreshButtonAction() { browser_.reload(); }

void KDWebBrowserController::doneButtonAction() { dismissBrowser(); }

void KDWebBrowserController::dismissBrowser() {
  // Presented inside its navigation controller: that is what goes.
  platform::ui::ViewController* shown = navigationController();
  // When shown without a navigation controller, it dismisses itself.
  if (!shown) shown = this;
  shown->dismissModalViewControllerAnimated(true);
}

bool KDWebBrowserController::webViewShouldStartLoadWithRequestNavigationType(platform::web::WebView& webView,
                                                                             const platform::net::URLRequest& request,
                                                                             platform::web::NavigationType type) {
  return browser_.webViewShouldStartLoadWithRequestNavigationType(webView, request, type);
}

void KDWebBrowserController::webViewDidStartLoad(platform::web::WebView& webView) {
  browser_.webViewDidStartLoad(webView);
}

void KDWebBrowserController::webViewDidFinishLoad(platform::web::WebView& webView) {
  browser_.webViewDidFinishLoad(webView);
}

void KDWebBrowserController::browserDidStartLoad(webhost::InAppBrowser&) {
  if (activityIndicator_) activityIndicator_->startAnimating();
}

void KDWebBrowserController::browserDidStopLoad(webhost::InAppBrowser& browser, bool failed) {
  // A failed load ends too: the indicator must not spin on for a page that never comes.
  if (activityIndicator_) activityIndicator_->stopAnimating();
  // Back and forward are updated only after a successful load, from the helper's history.
  if (failed) return;
  if (forwardButton_) forwardButton_->setEnabled(browser.canGoForward());
  if (backButton_) backButton_->setEnabled(browser.canGoBack());
}

void KDWebBrowserController::webViewDidReceiveJSNotificationWithDictionary(platform::web::WebView&,
                                                                           const platform::Value& notification) {
  auto message = KDJSONHelper::JSONValue(notification["message"].stringOr());
  // The message entry is itself JSON text. Anything that does not parse, or whose handler is not
  // "close", is ignored.
  if (message && (*message)["handler"].asString() == "close") dismissBrowser();
}

void KDWebBrowserController::viewDidDisappear(bool animated) {
  ViewController::viewDidDisappear(animated);
  // Fires on every disappearance of this view, including Done and a close message.
  if (delegate_) delegate_->webBrowserControllerDidDismiss(this);
}

// This and the three methods below forward unchanged to the KDJSBridge functions of the same
// names.
std::optional<std::string> KDWebBrowserController::getJSNotificationId(const std::string& url) {
  return KDJSBridge::getJSNotificationId(url);
}
platform::Value KDWebBrowserController::translateDictionary(const platform::Value& d) {
  return KDJSBridge::translateDictionary(d);
}
platform::Value KDWebBrowserController::translateObject(const platform::Value& t) { return KDJSBridge::translateObject(t); }
std::optional<platform::Data> KDWebBrowserController::dataWithBase64EncodedString(const std::optional<std::string>& s) {
  return KDJSBridge::dataWithBase64EncodedString(s);
}
