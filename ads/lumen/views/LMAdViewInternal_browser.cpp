// The ad's link routing and its in-ad browser: the ad's own web view, full
// screen under a thin bar with back, forward, a loading indicator and a Done
// button that shows after a delay.
#include <cstdio>

#include "ads/lumen/core/LMUtil.h"
#include "ads/lumen/views/LMAdViewHost.h"
#include "ads/lumen/views/LMAdViewInternal.h"
#include "ads/lumen/views/LMFullScreenAdWindow.h"
#include "ads/lumen/views/LMResources.h"
#include "platform/foundation/device.h"
#include "platform/foundation/notification_center.h"
#include "platform/runloop/run_loop.h"
#include "platform/ui/animation.h"
#include "platform/ui/application.h"
#include "platform/ui/url_opener.h"

namespace {

// The override lives in a function-local static, so it exists before any use and is shared by
// every ad view; while it is empty, the device's own version is read.
std::optional<std::string>& systemVersionOverride() {
  static std::optional<std::string> v;
  return v;
}

// isExternal passes this version on, so a test can choose which links count as leaving the
// application, for example whether "tel" links go to the phone application.
std::string systemVersion() {
  return systemVersionOverride() ? *systemVersionOverride() : platform::Device::shared().systemVersion();
}

// Whether opening url hands control to another application, as judged for the current system
// version.
bool isExternal(const std::string& url) { return LMUtil::URLWillLoadExternalApp(url, systemVersion()); }

// The video site's embed page: the video sized to the screen.
std::string embedPage(const std::string& url) {
  const auto screen = platform::ui::Screen::bounds().size;
  std::string safe;
  // Quotes and angle brackets are dropped rather than escaped, so a"b<c becomes abc; every other
  // character, ampersands included, passes through unchanged.
  for (char c : url) {
    if (c == '"' || c == '<' || c == '>') continue;  // the address goes into an attribute
    safe += c;
  }
  // Worked example with a 320 by 480 screen: the viewport gets width=320 (truncated to an int).
  // The %% in the format gives a literal percent sign in the style rule.
  char head[256];
  snprintf(head, sizeof head,
           "<html><head><meta name=\"viewport\" content=\"width=%d\"/><title>YouTube</title>"
           "<style>body{background-color:black;width:100%%;height:100%%;margin:0}</style></head><body>",
           static_cast<int>(screen.width));
  // %0.0f rounds the screen size to whole numbers, so the embed is written as width="320"
  // height="480".
  char tail[160];
  snprintf(tail, sizeof tail, "\" type=\"application/x-shockwave-flash\" width=\"%0.0f\" height=\"%0.0f\"></embed></body></html>",
           screen.width, screen.height);
  // The filtered address becomes the embed's src, placed between the head and the tail's closing
  // quote.
  return std::string(head) + "<embed id=\"yt\" src=\"" + safe + tail;
}

}  // namespace

// Passing std::nullopt goes back to reading the device's version.
void LMAdViewInternal::setSystemVersionForTesting(std::optional<std::string> version) {
  systemVersionOverride() = std::move(version);
}

// The bar is built hidden, transparent, full width and kNavigationBarHeight tall at the top of
// m_view. This must run after m_view exists and before any navigation method, because they all
// dereference these members.
void LMAdViewInternal::buildNavigationBar() {
  using platform::ui::makeRect;
  const float width = m_view->bounds().size.width;
  m_navigationBar = std::make_shared<platform::ui::Toolbar>(makeRect(0, 0, width, kNavigationBarHeight),
                                                            platform::ui::Color{0, 0, 0, 1});
  m_navigationBar->setBarStyle(1);  // black
  m_navigationBar->setAutoresizingMask(platform::ui::kAutoresizingNone);
  m_navigationBar->setHidden(true);
  m_navigationBar->setAlpha(0);

  m_navigationLoadingIndicator =
      std::make_shared<platform::ui::ActivityIndicatorView>(platform::ui::kActivityIndicatorViewStyleWhite);
  m_navigationLoadingIndicator->setFrame(makeRect(0, 0, 20, 20));
  // The loading indicator starts out as the title view, so the bar is laid out around it.
  m_navigationTitleView = m_navigationLoadingIndicator;
  m_navigationBar->addSubview(m_navigationTitleView);

  // Back and forward: one momentary control of two picture segments.
  m_navigationControls = std::make_shared<platform::ui::SegmentedControl>(
      makeRect(0, 0, 2 * kNavigationSegmentWidth, kNavigationBarHeight - 8));
  m_navigationControls->insertSegmentWithImageAtIndex(LMResources::backButtonDisabled(), 0);
  m_navigationControls->insertSegmentWithImageAtIndex(LMResources::forwardButtonDisabled(), 1);
  m_navigationControls->setSegmentedControlStyle(platform::ui::kSegmentedControlStyleBar);
  // In momentary mode, a tap fires the value-changed action with the tapped index and nothing
  // stays selected, so tapping back twice goes back twice.
  m_navigationControls->setMomentary(true);
  m_navigationControls->setWidthForSegmentAtIndex(kNavigationSegmentWidth, 0);
  m_navigationControls->setWidthForSegmentAtIndex(kNavigationSegmentWidth, 1);
  m_navigationControls->setTintColor({0.5f, 0.5f, 0.5f, 1});
  // The actions keep only a weak reference to m_alive. Once this controller is destroyed, a late
  // tap or Done press finds it expired and does nothing.
  std::weak_ptr<bool> alive = m_alive;
  m_navigationControls->addTargetActionForControlEvents(
      this,
      [this, alive](platform::ui::Control* sender) {
        auto* controls = static_cast<platform::ui::SegmentedControl*>(sender);
        if (!alive.expired()) segmentedControlValueChanged(controls->selectedSegmentIndex());
      },
      platform::ui::kControlEventValueChanged);
  m_navigationBar->addSubview(m_navigationControls);

  // Done is created here but not added to the bar; showNavigationExitItem puts its view there.
  m_exitItem = platform::ui::BarButtonItem::withSystemItem(platform::ui::kBarButtonSystemItemDone,
                                                           [this, alive](platform::ui::BarButtonItem&) {
                                                             if (!alive.expired()) dismiss();
                                                           });
  // Both segments start dimmed and disabled until a browsed page finishes loading.
  disableNavigationControls();
  layoutNavigationItem();
  m_view->addSubview(m_navigationBar);
}

// The item on the bar: Done on the left, the title view in the middle, back and forward on the right.
void LMAdViewInternal::layoutNavigationItem() {
  using platform::ui::makeRect;
  // Worked example: a 320-wide, 32-tall bar with 80 by 24 controls puts the controls at x=235,
  // y=4; a 20 by 20 title view lands at x=150, y=6.
  const auto bar = m_navigationBar->bounds().size;
  // Done is given a frame only while its view is on the bar.
  if (isNavigationExitItemShown())
    m_exitItem->view()->setFrame(makeRect(5, 4, m_exitItem->width(), bar.height - 8));
  const auto controls = m_navigationControls->frame().size;
  m_navigationControls->setFrame(makeRect(bar.width - 5 - controls.width, (bar.height - controls.height) / 2,
                                          controls.width, controls.height));
  // The title view is null after hideNavigationLoadingIndicatorItem has cleared it.
  if (m_navigationTitleView) {
    const auto title = m_navigationTitleView->frame().size;
    m_navigationTitleView->setFrame(
        makeRect((bar.width - title.width) / 2, (bar.height - title.height) / 2, title.width, title.height));
  }
}

bool LMAdViewInternal::webViewShouldStartLoadWithRequestNavigationType(platform::web::WebView&,
                                                                       const platform::net::URLRequest& request,
                                                                       platform::web::NavigationType type) {
  const std::string& url = request.url;
  const std::string scheme = LMUtil::schemeOf(url);
  if (scheme == "file") return true;
  if (scheme == "about") return false;
  if (scheme == "http" || scheme == "https") {
    if (isExternal(url)) {
      handleClickthroughToExternalAppURL(url);
      return false;
    }
    // Loads that are not user navigation (type Other) stay in this web view, and so does every
    // load in browser mode. Any other web navigation opens the browser through requestPage
    // instead.
    if (type == platform::web::NavigationType::Other || m_isBrowserMode) return true;
    requestPage(url);
    return false;
  }
  if (scheme == "lumen") {
    if (LMUtil::hostOf(url) == "ct") {
      std::string escaped;
      for (char c : url) {
        if (c == '"' || c == '\\') escaped += '\\';
        if (c == '\n' || c == '\r') continue;
        escaped += c;
      }
      m_webView->stringByEvaluatingJavaScriptFromString("handleClickthrough(\"" + escaped + "\");");
    }
    return false;
  }
  // Other schemes, such as mail, go to the system only when well formed; the delegate is told only
  // if something actually opened.
  if (webhost::isWellFormedURLString(url) && platform::ui::UrlOpener::shared().openURL(url))
    notifyDelegateClickthroughDidOpen();
  return false;
}

// Outside browser mode, loads of the ad's own content show no indicator.
void LMAdViewInternal::webViewDidStartLoad(platform::web::WebView&) {
  if (m_isBrowserMode) markAsLoading(true);
}

// Back and forward are re-evaluated only when a browsed page finishes, since that is when the
// history has changed.
void LMAdViewInternal::webViewDidFinishLoad(platform::web::WebView&) {
  if (!m_isBrowserMode) return;
  markAsLoading(false);
  enableNavigationControls();
}

// The page bridge hears of every failure, in browser mode or not; markAsLoading(false) also brings
// Done early when browsing.
void LMAdViewInternal::webViewDidFailLoadWithError(platform::web::WebView&, const platform::Error&) {
  m_bridge->webViewDidFailLoad();
  markAsLoading(false);
}

// Registers at most one background observer, with m_externalAppObserver as the flag. The
// application going to the background is taken as the sign that the other application opened.
void LMAdViewInternal::handleClickthroughToExternalAppURL(const std::string& url) {
  auto& center = platform::NotificationCenter::defaultCenter();
  if (!m_externalAppObserver) {
    std::weak_ptr<bool> alive = m_alive;
    center.addObserver(
        platform::kApplicationDidEnterBackgroundNotification, nullptr,
        [this, alive](const platform::Notification&) {
          if (!alive.expired()) applicationDidLoadExternalAppURL();
        },
        this);
    m_externalAppObserver = 1;
  }
  if (!platform::ui::UrlOpener::shared().openURL(url)) {
    // Nothing opened: the application stays, and so does the ad.
    center.removeObserver(this, platform::kApplicationDidEnterBackgroundNotification);
    m_externalAppObserver = 0;
    return;
  }
  notifyDelegateClickthroughDidOpen();
}

// Runs once, on the first background notification after an external open: it removes the observer
// and clears the last display time. A banner that is neither expanded nor the full-screen
// controller releases its own hold on the window; otherwise the ad is dismissed without animation.
void LMAdViewInternal::applicationDidLoadExternalAppURL() {
  platform::NotificationCenter::defaultCenter().removeObserver(this, platform::kApplicationDidEnterBackgroundNotification);
  m_externalAppObserver = 0;
  m_lastDisplayTime = 0;
  if (!controlsFullScreenSlot() && !m_isExpanded) {
    // The click-through's own hold on the window, not another ad's.
    auto& window = LMAdViewHost::shared().fullScreenAdWindow();
    if (window.isReservedFor(this)) window.setIsDisplaying(false);
  } else {
    dismissAnimated(false);
  }
}

void LMAdViewInternal::requestPage(const std::string& url) {
  auto& viewHost = LMAdViewHost::shared();
  auto& window = viewHost.fullScreenAdWindow();
  // "In place" means a banner that is neither expanded nor the full-screen controller; only that
  // case must claim the window through expand.
  const bool inPlace = !controlsFullScreenSlot() && !m_isExpanded;
  // The refusal comes before any state changes, so the ad stays exactly as it was.
  if (inPlace && !isExternal(url) && !window.mayDisplay(this)) {
    // The browser would expand over another ad's display.
    m_bridge->pageLog("LMAdEngine: Ignoring a click-through: another ad holds the full-screen window.");
    return;
  }
  // Every click-through that gets this far, including one handed to another application, marks the
  // content for wiping on dismiss.
  m_shouldWipeContentOnDismiss = true;
  if (isExternal(url)) {
    handleClickthroughToExternalAppURL(url);
    return;
  }
  // When the ad is already full screen, the application's window under it is hidden and the ad
  // view itself becomes the browser.
  if (!inPlace) {
    if (window.appWindow()) window.appWindow()->setHidden(true);
    prepareAdViewBrowserMode(true);
  } else {
    m_isBrowserMode = true;
    const double exitDelay = viewHost.exitItemDisplayTime();
    if (exitDelay != 0) scheduleExitItem(exitDelay);
    disableNavigationControls();
    expand();
  }
  // The browsed page has no use for the tilt.
  viewHost.releaseAccelerometer();
  markAsLoading(true);
  const std::string host = LMUtil::hostOf(url);
  // Links to the video site's hosts load the generated embed page, with the link as its base URL,
  // instead of the site's own page.
  if (host == "www.youtube.com" || host == "youtube.com" || host == "m.youtube.com") {
    m_webView->loadHTMLStringBaseURL(embedPage(url), url);
  } else {
    m_webView->loadRequest(platform::net::URLRequest(url));
    // A tel url gets Done at once rather than after the delay.
    if (LMUtil::schemeOf(url) == "tel") showNavigationExitItem();
  }
  notifyDelegateClickthroughDidOpen();
}

// Done comes after the delay (a page that loads or fails sooner brings it sooner).
void LMAdViewInternal::scheduleExitItem(double delay) {
  // Hiding first also cancels any earlier timer under m_exitKey, so at most one scheduled Done is
  // pending.
  hideNavigationExitItem();
  std::weak_ptr<bool> alive = m_alive;
  platform::RunLoop::main().performAfterDelay(&m_exitKey, delay, [this, alive] {
    if (!alive.expired()) showNavigationExitItem();
  });
}

// Scale-to-fit follows the mode on every call. The hook, the Done timer and the disabled controls
// happen only on the change into browser mode, so two calls with true schedule Done once.
void LMAdViewInternal::prepareAdViewBrowserMode(bool browserMode) {
  m_webView->setScalesPageToFit(browserMode);
  if (browserMode && !m_isBrowserMode) {
    adViewWillEnterBrowserMode();
    const double exitDelay = LMAdViewHost::shared().exitItemDisplayTime();
    if (exitDelay != 0) scheduleExitItem(exitDelay);
    disableNavigationControls();
  }
  m_isBrowserMode = browserMode;
  // The bar shows or hides inside an animation of kNavigationBarSeconds.
  platform::ui::animateWithDuration(kNavigationBarSeconds, [this, browserMode] {
    if (browserMode) showNavigationBar();
    else hideNavigationBar();
  });
}

// A bar that is already shown is left alone. Otherwise the web view moves down and shrinks by the
// bar's height: bounds 320 by 480 become origin y=32, height 448.
void LMAdViewInternal::showNavigationBar() {
  if (!m_navigationBar->isHidden()) return;
  m_navigationBar->setHidden(false);
  m_navigationBar->setAlpha(1);
  m_view->bringSubviewToFront(m_navigationBar.get());
  auto bounds = m_view->bounds();
  bounds.origin.y += kNavigationBarHeight;
  bounds.size.height -= kNavigationBarHeight;
  m_webView->setFrame(bounds);
}

// The web view gets m_view's whole bounds back.
void LMAdViewInternal::hideNavigationBar() {
  if (m_navigationBar->isHidden()) return;
  m_navigationBar->setHidden(true);
  m_navigationBar->setAlpha(0);
  m_webView->setFrame(m_view->bounds());
}

// Done counts as shown only while its view is a direct subview of the bar.
bool LMAdViewInternal::isNavigationExitItemShown() const {
  return m_exitItem && m_exitItem->view() && m_exitItem->view()->superview() == m_navigationBar.get();
}

// Done is added transparent, placed by layoutNavigationItem, then faded in over 0.3 seconds.
void LMAdViewInternal::showNavigationExitItem() {
  if (isNavigationExitItemShown()) return;
  auto view = m_exitItem->view();
  view->setAlpha(0);
  m_navigationBar->addSubview(view);
  layoutNavigationItem();
  platform::ui::animateWithDuration(0.3, [&view] { view->setAlpha(1); });
}

// Cancelling the pending timer before removing the view keeps a late timer from bringing Done
// back.
void LMAdViewInternal::hideNavigationExitItem() {
  platform::RunLoop::main().cancelPreviousPerformRequests(&m_exitKey);
  if (isNavigationExitItemShown()) m_exitItem->view()->removeFromSuperview();
}

// Makes the indicator the title view again, re-adding it if hideNavigationLoadingIndicatorItem
// took it off the bar.
void LMAdViewInternal::showNavigationLoadingIndicatorItem() {
  platform::ui::animateWithDuration(0.3, [this] {
    m_navigationTitleView = m_navigationLoadingIndicator;
    if (m_navigationLoadingIndicator->superview() != m_navigationBar.get())
      m_navigationBar->addSubview(m_navigationLoadingIndicator);
    layoutNavigationItem();
  });
}

void LMAdViewInternal::hideNavigationLoadingIndicatorItem() {
  platform::ui::animateWithDuration(0.3, [this] {
    // The title view is cleared only when it is the indicator.
    if (m_navigationTitleView == m_navigationLoadingIndicator) m_navigationTitleView.reset();
    m_navigationLoadingIndicator->removeFromSuperview();
  });
}

// Each segment's picture and enabled state follow what the web view can do; back also needs the
// page's document.referrer to be non-empty.
void LMAdViewInternal::enableNavigationControls() {
  // The first browsed page has no way back into the ad.
  const bool back =
      m_webView->canGoBack() && !m_webView->stringByEvaluatingJavaScriptFromString("document.referrer").empty();
  const bool forward = m_webView->canGoForward();
  m_navigationControls->setImageForSegmentAtIndex(back ? LMResources::backButton() : LMResources::backButtonDisabled(), 0);
  m_navigationControls->setEnabledForSegmentAtIndex(back, 0);
  m_navigationControls->setImageForSegmentAtIndex(
      forward ? LMResources::forwardButton() : LMResources::forwardButtonDisabled(), 1);
  m_navigationControls->setEnabledForSegmentAtIndex(forward, 1);
}

void LMAdViewInternal::disableNavigationControls() {
  m_navigationControls->setImageForSegmentAtIndex(LMResources::backButtonDisabled(), 0);
  m_navigationControls->setEnabledForSegmentAtIndex(false, 0);
  m_navigationControls->setImageForSegmentAtIndex(LMResources::forwardButtonDisabled(), 1);
  m_navigationControls->setEnabledForSegmentAtIndex(false, 1);
}

// Finishing a load in browser mode shows Done right away, cutting any scheduled delay short.
void LMAdViewInternal::markAsLoading(bool loading) {
  if (loading) {
    m_navigationLoadingIndicator->startAnimating();
  } else {
    m_navigationLoadingIndicator->stopAnimating();
    if (m_isBrowserMode) showNavigationExitItem();
  }
  m_isLoading = loading;
}

// Segment 0 goes back; any other index goes forward.
void LMAdViewInternal::segmentedControlValueChanged(int segment) {
  if (segment == 0) m_webView->goBack();
  else m_webView->goForward();
}
