#include "ads/rotor/AdRotorWebBrowserController.h"

#include <cairo.h>

#include "ads/rotor/AdRotorError.h"
#include "ads/rotor/ad_url_policy.h"
#include "platform/ui/application.h"
#include "platform/ui/controls/drawn_view.h"
#include "platform/ui/url_opener.h"

using platform::ui::makeRect;

namespace {
constexpr float kToolbarHeight = platform::ui::Toolbar::kHeight;
}

// ---------------------------------------------------------------------------
// Back button

platform::image::Image AdRotorBackButton::arrowImage() {
  return platform::ui::paint::drawnImage(25, 25, [](cairo_t* cr) {
    cairo_set_source_rgba(cr, 1, 1, 1, 1);
    cairo_move_to(cr, 19, 2);
    cairo_line_to(cr, 4, 11);
    cairo_line_to(cr, 19, 20);
    cairo_close_path(cr);
    cairo_fill(cr);
  });
}

void AdRotorBackButton::awakeFromNib() {
  setImageForState(std::make_shared<const platform::image::Image>(arrowImage()), platform::ui::kControlStateNormal);
}

// ---------------------------------------------------------------------------
// Controller

AdRotorWebBrowserController::~AdRotorWebBrowserController() {
  if (webView_) webView_->setDelegate(nullptr);
}

std::shared_ptr<platform::ui::Button> AdRotorWebBrowserController::makeButton(
    const std::string& title, void (AdRotorWebBrowserController::*action)()) {
  auto button = std::make_shared<platform::ui::Button>(platform::ui::ButtonType::custom);
  button->setTitleForState(title, platform::ui::kControlStateNormal);
  button->setTitleColorForState(platform::ui::Color{1, 1, 1, 1}, platform::ui::kControlStateNormal);
  button->setTitleColorForState(platform::ui::Color{0.5f, 0.5f, 0.5f, 1}, platform::ui::kControlStateDisabled);
  button->setFont(platform::text::Font{"Helvetica-Bold", 13});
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
  const float webHeight = screen.size.height - kToolbarHeight;
  webView_ = std::make_shared<platform::web::DrawnWebView>(makeRect(0, 0, screen.size.width, webHeight));
  webView_->setDelegate(this);
  root->addSubview(webView_);
  toolBar_ = std::make_shared<platform::ui::Toolbar>(makeRect(0, webHeight, screen.size.width, kToolbarHeight));
  root->addSubview(toolBar_);

  auto arrow = std::make_shared<AdRotorBackButton>();
  arrow->addTargetActionForControlEvents(
      this, [this](platform::ui::Control*) { back(); }, platform::ui::kControlEventTouchUpInside);
  arrow->awakeFromNib();
  backButton_ = arrow;
  forwardButton_ = makeButton("Fwd", &AdRotorWebBrowserController::forward);
  linkOutButton_ = makeButton("Open", &AdRotorWebBrowserController::linkOut);
  reloadButton_ = makeButton("Reload", &AdRotorWebBrowserController::reload);
  stopButton_ = makeButton("Stop", &AdRotorWebBrowserController::stop);
  closeButton_ = makeButton("Done", &AdRotorWebBrowserController::close);
  // Before the first load nothing can be done but closing.
  for (auto* b : {backButton_.get(), forwardButton_.get(), linkOutButton_.get(), stopButton_.get()}) b->setEnabled(false);
  auto gap = std::make_shared<platform::ui::View>();
  toolBar_->setItems({backButton_, forwardButton_, gap, linkOutButton_, reloadButton_, stopButton_, closeButton_});
  setView(root);
  viewDidLoad();
}

void AdRotorWebBrowserController::viewDidLoad() {
  const auto items = toolBar_->items();
  loadingButtons_.clear();
  loadedButtons_.clear();
  for (size_t i = 0; i < items.size(); ++i) {
    if (i != kReloadIndex) loadingButtons_.push_back(items[i]);
    if (i != kStopIndex) loadedButtons_.push_back(items[i]);
  }
}

void AdRotorWebBrowserController::viewWillAppear(bool) {
  if (webView_ && !webView_->request().url.empty()) {
    // Shown again: a fresh page view in the old one's place.
    auto fresh = std::make_shared<platform::web::DrawnWebView>(webView_->frame());
    fresh->setTag(webView_->tag());
    fresh->setDelegate(this);
    webView_->setDelegate(nullptr);
    webView_->removeFromSuperview();
    view()->insertSubviewAtIndex(fresh, 0);
    webView_ = fresh;
  }
  if (toolBar_) toolBar_->setItems(loadedButtons_);
}

void AdRotorWebBrowserController::viewDidDisappear(bool) {
  if (delegate_) delegate_->webBrowserClosed(this);
}

bool AdRotorWebBrowserController::shouldAutorotateToInterfaceOrientation(int orientation) const {
  return viewControllerForPresenting_ ? viewControllerForPresenting_->shouldAutorotateToInterfaceOrientation(orientation)
                                      : platform::ui::ViewController::shouldAutorotateToInterfaceOrientation(orientation);
}

void AdRotorWebBrowserController::presentWithControllerTransition(platform::ui::ViewController* controller,
                                                                  int animType) {
  viewControllerForPresenting_ = controller;
  if (animType == 1 || animType == 2) {
    modalTransitionStyle_ = AdRotorModalTransitionStyleFlipHorizontal;
  } else if (animType == 7) {
    modalTransitionStyle_ = AdRotorModalTransitionStyleCrossDissolve;
  } else {
    modalTransitionStyle_ = AdRotorModalTransitionStyleCoverVertical;
  }
  if (!controller) {
    AdRotorLogError("No view controller to present the browser on");
    return;
  }
  controller->presentModalViewController(
      std::static_pointer_cast<AdRotorWebBrowserController>(shared_from_this()), true);
}

void AdRotorWebBrowserController::loadURL(const std::string& url) {
  if (!rotor::isWebURL(url)) {
    AdRotorLogError("Browser refuses to load '%s'", url.c_str());
    return;
  }
  view();  // the web view comes with the view
  webView_->loadRequest(platform::net::URLRequest(url));
}

void AdRotorWebBrowserController::back() {
  if (webView_) webView_->goBack();
}
void AdRotorWebBrowserController::forward() {
  if (webView_) webView_->goForward();
}
void AdRotorWebBrowserController::reload() {
  if (webView_) webView_->reload();
}
void AdRotorWebBrowserController::stop() {
  if (webView_) webView_->stopLoading();
}

void AdRotorWebBrowserController::linkOut() {
  platform::ui::Application::shared().setNetworkActivityIndicatorVisible(false);
  const std::string url = webView_ ? webView_->request().url : std::string();
  // A tap on the button: only addresses an ad may open leave the game.
  if (rotor::isOpenableAdURL(url)) platform::ui::UrlOpener::shared().openURL(url);
}

void AdRotorWebBrowserController::close() {
  platform::ui::Application::shared().setNetworkActivityIndicatorVisible(false);
  auto keep = shared_from_this();  // the delegate may let go of the browser on the way
  if (viewControllerForPresenting_) viewControllerForPresenting_->dismissModalViewControllerAnimated(true);
}

bool AdRotorWebBrowserController::webViewShouldStartLoadWithRequestNavigationType(
    platform::web::WebView&, const platform::net::URLRequest& request, platform::web::NavigationType type) {
  const std::string scheme = platform::ui::urlScheme(request.url);
  if (scheme == "mailto" || scheme == "tel") {
    // Only a link the user tapped may leave the game for mail or a call. The
    // page stays the web view's request, so "Open" opens the page, not the address.
    if (type == platform::web::NavigationType::LinkClicked && rotor::isOpenableAdURL(request.url))
      platform::ui::UrlOpener::shared().openURL(request.url);
    return false;
  }
  // Pages only: no local files or scripts by address.
  return scheme == "http" || scheme == "https" || scheme == "about";
}

void AdRotorWebBrowserController::webViewDidStartLoad(platform::web::WebView&) {
  platform::ui::Application::shared().setNetworkActivityIndicatorVisible(true);
  toolBar_->setItems(loadingButtons_);
  forwardButton_->setEnabled(false);
  backButton_->setEnabled(false);
  reloadButton_->setEnabled(false);
  stopButton_->setEnabled(true);
}

void AdRotorWebBrowserController::showLoaded() {
  platform::ui::Application::shared().setNetworkActivityIndicatorVisible(false);
  toolBar_->setItems(loadedButtons_);
  if (webView_->canGoForward()) forwardButton_->setEnabled(true);
  if (webView_->canGoBack()) backButton_->setEnabled(true);
  reloadButton_->setEnabled(true);
  stopButton_->setEnabled(false);
  if (!webView_->request().url.empty()) linkOutButton_->setEnabled(true);
}

void AdRotorWebBrowserController::webViewDidFinishLoad(platform::web::WebView&) { showLoaded(); }
void AdRotorWebBrowserController::webViewDidFailLoadWithError(platform::web::WebView&, const platform::Error&) {
  showLoaded();
}
