// The ad's link routing and its in-ad browser: the ad's own web view, full
// screen under a thin bar with back, forward, a loading indicator and a Done
// button that shows after a delay.
#include <cstdio>

#include "ads/lumen/core/LMUtil.h"
#include "ads/lumen/views/LMAdViewHost.h"
#include "ads/lumen/views/LMAdViewInternal.h"
#include "ads/lumen/views/LMFullScreenAdWindow.h"
#include "platform/foundation/device.h"
#include "platform/foundation/notification_center.h"
#include "platform/runloop/run_loop.h"
#include "platform/ui/application.h"
#include "platform/ui/url_opener.h"

namespace {

std::optional<std::string>& systemVersionOverride() {
  static std::optional<std::string> v;
  return v;
}

std::string systemVersion() {
  return systemVersionOverride() ? *systemVersionOverride() : platform::Device::shared().systemVersion();
}

bool isExternal(const std::string& url) { return LMUtil::URLWillLoadExternalApp(url, systemVersion()); }

// The video site's embed page: the video sized to the screen.
std::string embedPage(const std::string& url) {
  const auto screen = platform::ui::Screen::bounds().size;
  std::string safe;
  for (char c : url) {
    if (c == '"' || c == '<' || c == '>') continue;  // the address goes into an attribute
    safe += c;
  }
  char head[256];
  snprintf(head, sizeof head,
           "<html><head><meta name=\"viewport\" content=\"width=%d\"/><title>YouTube</title>"
           "<style>body{background-color:black;width:100%%;height:100%%;margin:0}</style></head><body>",
           static_cast<int>(screen.width));
  char tail[160];
  snprintf(tail, sizeof tail, "\" type=\"application/x-shockwave-flash\" width=\"%0.0f\" height=\"%0.0f\"></embed></body></html>",
           screen.width, screen.height);
  return std::string(head) + "<embed id=\"yt\" src=\"" + safe + tail;
}

}  // namespace

void LMAdViewInternal::setSystemVersionForTesting(std::optional<std::string> version) {
  systemVersionOverride() = std::move(version);
}

void LMAdViewInternal::buildNavigationBar() {
  using platform::ui::makeRect;
  const float width = m_view->bounds().size.width;
  m_navigationBar = std::make_shared<platform::ui::View>(makeRect(0, 0, width, 32));
  m_navigationBar->setBackgroundColor({0, 0, 0, 1});
  m_navigationBar->setHidden(true);
  m_navigationBar->setAlpha(0);
  auto button = [this](const char* title, platform::ui::Rect frame, std::function<void()> action) {
    auto b = std::make_shared<platform::ui::Button>(platform::ui::ButtonType::custom, frame);
    b->setTitleForState(title, platform::ui::kControlStateNormal);
    std::weak_ptr<bool> alive = m_alive;
    b->addTargetActionForControlEvents(
        this,
        [alive, action](platform::ui::Control*) {
          if (!alive.expired()) action();
        },
        platform::ui::kControlEventTouchUpInside);
    return b;
  };
  m_backButton = button("<", makeRect(width - 84, 4, 40, 24), [this] { segmentedControlValueChanged(0); });
  m_forwardButton = button(">", makeRect(width - 44, 4, 40, 24), [this] { segmentedControlValueChanged(1); });
  m_exitItem = button("Done", makeRect(4, 4, 56, 24), [this] { dismiss(); });
  m_navigationLoadingIndicator = std::make_shared<platform::ui::ActivityIndicatorView>();
  m_navigationLoadingIndicator->setFrame(makeRect(width / 2 - 10, 6, 20, 20));
  m_navigationLoadingIndicator->setHidesWhenStopped(true);
  m_navigationBar->addSubview(m_backButton);
  m_navigationBar->addSubview(m_forwardButton);
  m_navigationBar->addSubview(m_navigationLoadingIndicator);
  disableNavigationControls();
  m_view->addSubview(m_navigationBar);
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
  if (webhost::isWellFormedURLString(url)) platform::ui::UrlOpener::shared().openURL(url);
  return false;
}

void LMAdViewInternal::webViewDidStartLoad(platform::web::WebView&) {
  if (m_isBrowserMode) markAsLoading(true);
}

void LMAdViewInternal::webViewDidFinishLoad(platform::web::WebView&) {
  if (!m_isBrowserMode) return;
  markAsLoading(false);
  enableNavigationControls();
}

void LMAdViewInternal::webViewDidFailLoadWithError(platform::web::WebView&, const platform::Error&) {
  m_bridge->webViewDidFailLoad();
  markAsLoading(false);
}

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
  }
}

void LMAdViewInternal::applicationDidLoadExternalAppURL() {
  platform::NotificationCenter::defaultCenter().removeObserver(this, platform::kApplicationDidEnterBackgroundNotification);
  m_externalAppObserver = 0;
  m_lastDisplayTime = 0;
  if (!controlsFullScreenSlot() && !m_isExpanded) {
    LMAdViewHost::shared().fullScreenAdWindow().setIsDisplaying(false);
  } else {
    dismissAnimated(false);
  }
}

void LMAdViewInternal::requestPage(const std::string& url) {
  m_shouldWipeContentOnDismiss = true;
  if (isExternal(url)) {
    handleClickthroughToExternalAppURL(url);
    return;
  }
  auto& window = LMAdViewHost::shared().fullScreenAdWindow();
  if (controlsFullScreenSlot() || m_isExpanded) {
    if (window.appWindow()) window.appWindow()->setHidden(true);
    prepareAdViewBrowserMode(true);
  } else {
    m_isBrowserMode = true;
    enterBrowserBar();
    expand();
  }
  markAsLoading(true);
  const std::string host = LMUtil::hostOf(url);
  if (host == "www.youtube.com" || host == "youtube.com" || host == "m.youtube.com") {
    m_webView->loadHTMLStringBaseURL(embedPage(url), url);
  } else {
    m_webView->loadRequest(platform::net::URLRequest(url));
    if (LMUtil::schemeOf(url) == "tel") showNavigationExitItem();
  }
}

// Done shows after the exit delay (at once when the delay is 0); back and forward start disabled.
void LMAdViewInternal::enterBrowserBar() {
  const double exitDelay = LMAdViewHost::shared().exitItemDisplayTime();
  if (exitDelay != 0) {
    hideNavigationExitItem();
    std::weak_ptr<bool> alive = m_alive;
    platform::RunLoop::main().performAfterDelay(&m_exitKey, exitDelay, [this, alive] {
      if (!alive.expired()) showNavigationExitItem();
    });
  }
  disableNavigationControls();
}

void LMAdViewInternal::prepareAdViewBrowserMode(bool browserMode) {
  if (browserMode && !m_isBrowserMode) {
    enterBrowserBar();
  }
  m_isBrowserMode = browserMode;
  if (browserMode) showNavigationBar();
  else hideNavigationBar();
}

void LMAdViewInternal::showNavigationBar() {
  if (!m_navigationBar->isHidden()) return;
  m_navigationBar->setHidden(false);
  m_navigationBar->setAlpha(1);
  m_view->bringSubviewToFront(m_navigationBar.get());
  auto bounds = m_view->bounds();
  bounds.origin.y += 32;
  bounds.size.height -= 32;
  m_webView->setFrame(bounds);
}

void LMAdViewInternal::hideNavigationBar() {
  if (m_navigationBar->isHidden()) return;
  m_navigationBar->setHidden(true);
  m_navigationBar->setAlpha(0);
  m_webView->setFrame(m_view->bounds());
}

void LMAdViewInternal::showNavigationExitItem() {
  if (!m_exitItem->superview()) m_navigationBar->addSubview(m_exitItem);
}

void LMAdViewInternal::hideNavigationExitItem() {
  platform::RunLoop::main().cancelPreviousPerformRequests(&m_exitKey);
  if (m_exitItem->superview()) m_exitItem->removeFromSuperview();
}

void LMAdViewInternal::enableNavigationControls() {
  // The first browsed page has no way back into the ad.
  const bool back =
      m_webView->canGoBack() && !m_webView->stringByEvaluatingJavaScriptFromString("document.referrer").empty();
  m_backButton->setEnabled(back);
  m_forwardButton->setEnabled(m_webView->canGoForward());
}

void LMAdViewInternal::disableNavigationControls() {
  m_backButton->setEnabled(false);
  m_forwardButton->setEnabled(false);
}

void LMAdViewInternal::markAsLoading(bool loading) {
  if (loading) {
    m_navigationLoadingIndicator->startAnimating();
  } else {
    m_navigationLoadingIndicator->stopAnimating();
    if (m_isBrowserMode) showNavigationExitItem();
  }
  m_isLoading = loading;
}

void LMAdViewInternal::segmentedControlValueChanged(int segment) {
  if (segment == 0) m_webView->goBack();
  else m_webView->goForward();
}
