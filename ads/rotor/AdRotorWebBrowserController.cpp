/*
 * Builds the modal ad browser: a web view over a bottom toolbar whose buttons follow the load
 * callbacks of the wrapped in-app browser `browser_`. The web view's delegate calls go through to
 * `browser_`, and `browser_` reports back to this controller as its owner through
 * browserDidStartLoad, browserDidStopLoad and browserLeavesForURL. While a page loads, the toolbar
 * shows `loadingButtons_`, which lacks reload; afterwards it shows `loadedButtons_`, which lacks
 * stop. viewDidLoad builds both lists from the item order set in loadView, so kReloadIndex and
 * kStopIndex must match that order. presentWithControllerTransition records the presenter, close
 * dismisses through it, and viewDidDisappear tells the delegate.
 */
#include "ads/rotor/AdRotorWebBrowserController.h"

#include <cairo.h>

#include "ads/rotor/AdRotorError.h"
#include "ads/rotor/ad_url_policy.h"
#include "platform/image/image.h"
#include "platform/ui/application.h"
#include "platform/ui/controls/drawn_view.h"
#include "platform/net/url.h"
#include "platform/ui/url_opener.h"

using platform::ui::makeRect;

namespace {
// Used both to shorten the web view and to place the toolbar under it.
constexpr float kToolbarHeight = platform::ui::Toolbar::kHeight;

webhost::UrlPolicy browserPolicy() {
  // Handed to `browser_`, with about pages allowed to load.
  webhost::UrlPolicy policy;
  policy.setLoadsAboutPages(true);
  return policy;
}
}

// ---------------------------------------------------------------------------
// Back button

namespace {

// The arrow with its tip at x = `tip` and its base at x = `base`.
platform::image::Image drawnArrow(double tip, double base) {
  return platform::ui::paint::drawnImage(25, 25, [tip, base](cairo_t* cr) {
    cairo_set_source_rgba(cr, 1, 1, 1, 1);
    // Goes from the base's top (y 2) to the tip at mid-height (y 11) and back to the base's bottom
    // (y 20); closing and filling gives a solid white triangle that points left when tip < base
    // and right when tip > base.
    cairo_move_to(cr, base, 2);
    cairo_line_to(cr, tip, 11);
    cairo_line_to(cr, base, 20);
    cairo_close_path(cr);
    cairo_fill(cr);
  });
}

// Greyed out while there is nowhere to go, as the toolbar's titles are.
void setArrowImages(platform::ui::Button& button, const platform::image::Image& arrow) {
  button.setImageForState(std::make_shared<const platform::image::Image>(arrow), platform::ui::kControlStateNormal);
  // The disabled state shows the same arrow faded to 0.35, so back and forward dim when they are
  // disabled.
  button.setImageForState(std::make_shared<const platform::image::Image>(platform::image::faded(arrow, 0.35f)),
                          platform::ui::kControlStateDisabled);
}

}  // namespace

platform::image::Image AdRotorBackButton::arrowImage() { return drawnArrow(4, 19); }

platform::image::Image AdRotorBackButton::forwardArrowImage() { return drawnArrow(21, 6); }

// Called directly by loadView, not from a nib, to install both state images.
void AdRotorBackButton::awakeFromNib() { setArrowImages(*this, arrowImage()); }

// ---------------------------------------------------------------------------
// Controller

AdRotorWebBrowserController::AdRotorWebBrowserController()
    : browser_(this, browserPolicy(), {.opensContactLinks = true},
               [](const std::string& line) { AdRotorLogError("%s", line.c_str()); }) {}

// Detaches this controller as `browser_`'s owner before its members are torn down.
AdRotorWebBrowserController::~AdRotorWebBrowserController() { browser_.clearOwner(); }

std::shared_ptr<platform::ui::Button> AdRotorWebBrowserController::makeButton(
    const std::string& title, void (AdRotorWebBrowserController::*action)()) {
  // Titles are white when enabled and mid-grey when disabled, in bold 13-point Helvetica.
  auto button = std::make_shared<platform::ui::Button>(platform::ui::ButtonType::custom);
  button->setTitleForState(title, platform::ui::kControlStateNormal);
  button->setTitleColorForState(platform::ui::Color{1, 1, 1, 1}, platform::ui::kControlStateNormal);
  button->setTitleColorForState(platform::ui::Color{0.5f, 0.5f, 0.5f, 1}, platform::ui::kControlStateDisabled);
  button->setFont(platform::text::Font{"Helvetica-Bold", 13});
  // The member pointer is captured, so a tap calls that member on this controller; the button is
  // held by the controller.
  button->addTargetActionForControlEvents(
      this, [this, action](platform::ui::Control*) { (this->*action)(); }, platform::ui::kControlEventTouchUpInside);
  return button;
}

// The browser's layout: a full-size web view above a bottom toolbar of back,
// forward, a gap, link-out, reload (4), stop (5) and close.
void AdRotorWebBrowserController::loadView() {
  const platform::ui::Rect screen = platform::ui::Screen::bounds();
  auto root = std::make_shared<platform::ui::View>(screen);
  root->setBackgroundColor({0, 0, 0, 1});
  // With a 480-point screen and a 44-point toolbar, the web view gets 0 to 436 and the toolbar
  // starts at y = 436.
  const float webHeight = screen.size.height - kToolbarHeight;
  // Pages made for a wider screen are shrunk to fit, as the fresh one below.
  auto web = browser_.makeWebView(makeRect(0, 0, screen.size.width, webHeight));
  web->setScalesPageToFit(true);
  root->addSubview(web);
  toolBar_ = std::make_shared<platform::ui::Toolbar>(makeRect(0, webHeight, screen.size.width, kToolbarHeight));
  root->addSubview(toolBar_);

  // Back is the self-drawing button, so it needs no title, unlike the makeButton ones.
  auto arrow = std::make_shared<AdRotorBackButton>();
  arrow->addTargetActionForControlEvents(
      this, [this](platform::ui::Control*) { back(); }, platform::ui::kControlEventTouchUpInside);
  arrow->awakeFromNib();
  backButton_ = arrow;
  // Forward is the back arrow turned round, beside it.
  forwardButton_ = std::make_shared<platform::ui::Button>(platform::ui::ButtonType::custom);
  forwardButton_->addTargetActionForControlEvents(
      this, [this](platform::ui::Control*) { forward(); }, platform::ui::kControlEventTouchUpInside);
  setArrowImages(*forwardButton_, AdRotorBackButton::forwardArrowImage());
  linkOutButton_ = makeButton("Open", &AdRotorWebBrowserController::linkOut);
  reloadButton_ = makeButton("Reload", &AdRotorWebBrowserController::reload);
  stopButton_ = makeButton("Stop", &AdRotorWebBrowserController::stop);
  closeButton_ = makeButton("Done", &AdRotorWebBrowserController::close);
  // Before the first load nothing can be done but closing.
  for (auto* b : {backButton_.get(), forwardButton_.get(), linkOutButton_.get(), stopButton_.get()}) b->setEnabled(false);
  // The gap sits at index 2, which puts reload at 4 and stop at 5 as kReloadIndex and kStopIndex
  // expect.
  auto gap = std::make_shared<platform::ui::View>();
  toolBar_->setItems({backButton_, forwardButton_, gap, linkOutButton_, reloadButton_, stopButton_, closeButton_});
  setView(root);
  // Called here so both button lists exist as soon as the view does.
  viewDidLoad();
}

void AdRotorWebBrowserController::viewDidLoad() {
  // Reads the items loadView set, so this must run after the toolbar is filled.
  const auto items = toolBar_->items();
  // Cleared first so a second call does not duplicate entries.
  loadingButtons_.clear();
  loadedButtons_.clear();
  // With the seven items, each list keeps six: the loading list drops reload (4) and the loaded
  // list drops stop (5).
  for (size_t i = 0; i < items.size(); ++i) {
    if (i != kReloadIndex) loadingButtons_.push_back(items[i]);
    if (i != kStopIndex) loadedButtons_.push_back(items[i]);
  }
}

void AdRotorWebBrowserController::viewWillAppear(bool) {
  // Only replaced when the old view has a request with a URL, i.e. after something was loaded into
  // it.
  if (auto old = browser_.webViewShared(); old && !old->request().url.empty()) {
    // Shown again: a fresh page view in the old one's place.
    auto fresh = browser_.makeWebView(old->frame());
    fresh->setTag(old->tag());
    fresh->setScalesPageToFit(true);
    old->removeFromSuperview();
    // Index 0 keeps the new web view underneath the toolbar.
    view()->insertSubviewAtIndex(fresh, 0);
  }
  // `toolBar_` is null until loadView has run.
  if (toolBar_) toolBar_->setItems(loadedButtons_);
}

void AdRotorWebBrowserController::viewDidDisappear(bool) {
  // Sent on every disappearance, whether it came from close or from elsewhere.
  if (delegate_) delegate_->webBrowserClosed(this);
}

bool AdRotorWebBrowserController::shouldAutorotateToInterfaceOrientation(int orientation) const {
  // Rotation is left to the presenter when there is one, otherwise to the base class.
  return viewControllerForPresenting_ ? viewControllerForPresenting_->shouldAutorotateToInterfaceOrientation(orientation)
                                      : platform::ui::ViewController::shouldAutorotateToInterfaceOrientation(orientation);
}

void AdRotorWebBrowserController::presentWithControllerTransition(platform::ui::ViewController* controller,
                                                                  int animType) {
  // Stored before the null check, so a null controller also clears any earlier presenter.
  viewControllerForPresenting_ = controller;
  // For example, animType 1 or 2 flips, 7 dissolves, and 0, 3 or any other value covers
  // vertically.
  if (animType == 1 || animType == 2) {
    setModalTransitionStyle(AdRotorModalTransitionStyleFlipHorizontal);
  } else if (animType == 7) {
    setModalTransitionStyle(AdRotorModalTransitionStyleCrossDissolve);
  } else {
    setModalTransitionStyle(AdRotorModalTransitionStyleCoverVertical);
  }
  if (!controller) {
    AdRotorLogError("No view controller to present the browser on");
    return;
  }
  // shared_from_this requires this controller to be owned by a shared_ptr.
  controller->presentModalViewController(
      std::static_pointer_cast<AdRotorWebBrowserController>(shared_from_this()), true);
}

void AdRotorWebBrowserController::loadURL(const std::string& url) {
  // Touching view() runs loadView if needed, so the web view exists before `browser_` loads; other
  // addresses go to `browser_` without building the view.
  if (rotor::isWebURL(url)) view();  // the web view comes with the view
  browser_.loadURL(url);
}

void AdRotorWebBrowserController::back() { browser_.goBack(); }
void AdRotorWebBrowserController::forward() { browser_.goForward(); }
void AdRotorWebBrowserController::reload() { browser_.reload(); }
void AdRotorWebBrowserController::stop() { browser_.stopLoading(); }

void AdRotorWebBrowserController::linkOut() {
  // The indicator is hidden first, since the page is being left.
  platform::ui::Application::shared().setNetworkActivityIndicatorVisible(false);
  const std::string url = browser_.currentURL();
  // A tap on the button: only addresses an ad may open leave the game.
  if (rotor::isOpenableAdURL(url)) platform::ui::UrlOpener::shared().openURL(url);
}

void AdRotorWebBrowserController::close() {
  platform::ui::Application::shared().setNetworkActivityIndicatorVisible(false);
  auto keep = shared_from_this();  // the delegate may let go of the browser on the way
  // Without a presenter nothing is dismissed; the resulting disappearance reaches the delegate
  // through viewDidDisappear.
  if (viewControllerForPresenting_) viewControllerForPresenting_->dismissModalViewControllerAnimated(true);
}

bool AdRotorWebBrowserController::webViewShouldStartLoadWithRequestNavigationType(
    platform::web::WebView& web, const platform::net::URLRequest& request, platform::web::NavigationType type) {
  // Passed unchanged to `browser_`, which makes the navigation decision.
  return browser_.webViewShouldStartLoadWithRequestNavigationType(web, request, type);
}

void AdRotorWebBrowserController::webViewDidStartLoad(platform::web::WebView& web) { browser_.webViewDidStartLoad(web); }
void AdRotorWebBrowserController::webViewDidFinishLoad(platform::web::WebView& web) {
  browser_.webViewDidFinishLoad(web);
}
void AdRotorWebBrowserController::webViewDidFailLoadWithError(platform::web::WebView& web, const platform::Error& e) {
  browser_.webViewDidFailLoadWithError(web, e);
}

bool AdRotorWebBrowserController::browserLeavesForURL(webhost::InAppBrowser&, const std::string& url,
                                                      webhost::UrlRoute, platform::web::NavigationType type) {
  // Only a link the user tapped leaves the game for mail or a call. The page
  // stays the view's request, so "Open" opens the page, not the address; and
  // nothing else that is not a page loads.
  const std::string scheme = platform::net::urlSchemeLowered(url);
  // The scheme is compared lowered, so "MAILTO:" also matches; the same address reached by a
  // redirect rather than a click is not opened.
  if ((scheme == "mailto" || scheme == "tel") && type == platform::web::NavigationType::LinkClicked &&
      rotor::isOpenableAdURL(url))
    platform::ui::UrlOpener::shared().openURL(url);
  // Every URL gets false, whether or not it was opened.
  return false;
}

void AdRotorWebBrowserController::browserDidStartLoad(webhost::InAppBrowser&) {
  // Reload gives way to stop in the toolbar, and every navigation button is off until the load
  // ends.
  platform::ui::Application::shared().setNetworkActivityIndicatorVisible(true);
  toolBar_->setItems(loadingButtons_);
  forwardButton_->setEnabled(false);
  backButton_->setEnabled(false);
  reloadButton_->setEnabled(false);
  stopButton_->setEnabled(true);
}

// The failure flag is ignored: a failed load leaves the toolbar as a finished one does.
void AdRotorWebBrowserController::browserDidStopLoad(webhost::InAppBrowser&, bool) { showLoaded(); }

void AdRotorWebBrowserController::showLoaded() {
  platform::ui::Application::shared().setNetworkActivityIndicatorVisible(false);
  toolBar_->setItems(loadedButtons_);
  // Back and forward are only ever enabled here; browserDidStartLoad is what turns them off again.
  if (browser_.canGoForward()) forwardButton_->setEnabled(true);
  if (browser_.canGoBack()) backButton_->setEnabled(true);
  reloadButton_->setEnabled(true);
  stopButton_->setEnabled(false);
  // Link-out stays disabled until there is a current URL, and nothing here disables it again.
  if (!browser_.currentURL().empty()) linkOutButton_->setEnabled(true);
}
