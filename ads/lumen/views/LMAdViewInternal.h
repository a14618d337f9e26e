#pragma once
// The controller behind an ad view: it owns the ad's web view and its page
// bridge, asks the page to show the slot's next ad, fades the old content out
// and the new one in, reports displays, refreshes by the slot's rules, expands
// into the full-screen window and routes the page's links (its in-ad browser
// lives in LMAdViewInternal_browser.cpp). The full-screen controller derives
// from it. Main thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "ads/lumen/core/lumen_limits.h"
#include "ads/lumen/manager/LMAdSlot.h"
#include "ads/lumen/views/LMAdPage.h"
#include "ads/lumen/views/LumenDelegate.h"
#include "platform/input/accelerometer.h"
#include "platform/ui/controls/activity_indicator_view.h"
#include "platform/ui/controls/navigation_controller.h"
#include "platform/ui/controls/segmented_control.h"
#include "platform/ui/controls/toolbar.h"
#include "platform/ui/view.h"
#include "platform/web/drawing/drawn_web_view.h"
#include "webhost/in_app_browser.h"

class LMDownloadConnection;
class LMDownloadConnectionDelegate;

class LMAdViewInternal : public platform::web::WebViewDelegate,
                         public webhost::InAppBrowserOwner,
                         public platform::input::AccelerometerDelegate {
 public:
  static constexpr double kMinRefreshInterval = 5.0;
  // The in-ad browser's bar, and how long it takes to show or hide.
  static constexpr float kNavigationBarHeight = 32;
  static constexpr double kNavigationBarSeconds = 0.5;
  static constexpr float kNavigationSegmentWidth = 40;

  // Makes the page of a new ad view; the command bridge when none is set
  // (the plain page serves tests of the view alone).
  using PageFactory = std::function<std::unique_ptr<LMAdPage>(LMAdViewInternal&, platform::web::WebView&)>;
  static void setPageFactory(PageFactory factory);

  // `slot` may be null (the full-screen controller). Throws when the slot's
  // listener cannot be registered or the interval is below the minimum.
  LMAdViewInternal(LMAdSlot* slot, LumenDelegate* delegate, double refreshInterval);
  ~LMAdViewInternal() override;
  LMAdViewInternal(const LMAdViewInternal&) = delete;
  LMAdViewInternal& operator=(const LMAdViewInternal&) = delete;

  // "file:/<ad root with doubled slashes>//": the base of the display scripts.
  static std::string baseURL();

  platform::ui::View* view() const { return m_view.get(); }
  const std::shared_ptr<platform::ui::View>& viewShared() const { return m_view; }
  platform::web::DrawnWebView* webView() const { return m_webView.get(); }
  LMAdPage& page() { return *m_bridge; }
  LMAdSlot* slot() const { return m_slot; }
  LumenDelegate* delegate() const { return m_delegate; }

  // Display.
  bool display();
  // Both answer whether a display started.
  bool refresh();
  bool requestDisplay(bool automatic);
  virtual bool isAdReady();
  virtual void setRefreshInterval(double interval);
  virtual void setDelegate(LumenDelegate* delegate);
  void setExecMode(int mode);
  int execMode() const { return m_execMode; }
  double refreshInterval() const { return m_refreshInterval; }
  bool isRefreshing() const { return m_isRefreshing; }
  bool isExpanded() const { return m_isExpanded; }
  bool shouldWipeContentOnDismiss() const { return m_shouldWipeContentOnDismiss; }
  bool isBrowserMode() const { return m_isBrowserMode; }
  bool isLoading() const { return m_isLoading; }
  double lastDisplayTime() const { return m_lastDisplayTime; }
  bool hasDisplayedCurrentAd() const { return m_hasDisplayedCurrentAd; }
  // The page reported the content of the display under way loaded.
  bool hasContentLoaded() const { return m_hasContentLoaded; }

  // From the page.
  virtual void adContentWillLoad() {}
  virtual void adContentDidLoad();
  virtual void adDisplayFailedForSlotNamed(const std::string& name);
  void adReadyDelayed(const std::string& name);
  void adViewNeedsDisplay();
  // Whether the banner went into the full-screen window: not while expanded,
  // nor while another ad holds the window (logged to the page).
  bool expand();
  void dismiss() { dismissAnimated(true); }
  virtual void dismissAnimated(bool animated);
  void trackImpression();
  void fetchUrlsStashedInDB(const std::vector<std::vector<std::string>>& rows);
  void fetchUrl(const std::string& url) { fetchUrlTimeoutCallback(url, 0, std::nullopt); }
  // A ping (the callback hears 1 or 0); past kMaxPagePings under way it is
  // refused (logged) and the callback hears 0.
  void fetchUrlTimeoutCallback(const std::string& url, double timeout, const std::optional<std::string>& callback);
  // The page asks for the device's tilt every `interval` seconds.
  void captureAccelerometer(double interval);
  // Each reading goes to the page's accelerometerDidAccelerate(x, y, z).
  void accelerometerDidAccelerate(platform::input::Accelerometer&, const platform::input::Acceleration& a) override;
  static constexpr size_t kMaxPings = lumen::limits::kMaxPagePings;
  size_t pingCount() const { return m_connections.size(); }

  // From the ad manager.
  void adDownloadedForSlotNamed(const std::string& name);
  // Counted as displayed (a draw of the banner, or the full-screen display).
  void adDisplayed();

  // From the full-screen window.
  void fullScreenAdWindowWillOpen() { notifyDelegateFullScreenAdDisplayWillOpen(); }
  void fullScreenAdWindowWillClose() { notifyDelegateFullScreenAdDisplayWillClose(); }
  void fullScreenAdWindowDidClose();
  void adViewWillExpand();
  void adViewDidCollapse();
  virtual platform::ui::View* containerView();
  virtual void layout();
  virtual void applicationWillEnterForeground();
  // The browser is opening over the ad.
  virtual void adViewWillEnterBrowserMode() {}

  virtual bool controlsFullScreenSlot() const { return false; }
  virtual bool notifyDelegateAdDisplayFailed() { return true; }
  virtual bool notifyDelegateAdReadyForSlotNamed(const std::string& name);
  bool notifyDelegateFullScreenAdDisplayWillOpen();
  bool notifyDelegateFullScreenAdDisplayWillClose();
  bool notifyDelegateDidReceiveMemoryWarning();
  // The ad opened its landing page: in its browser, or in another application.
  bool notifyDelegateClickthroughDidOpen();

  // In-ad browser and link routing.
  bool webViewShouldStartLoadWithRequestNavigationType(platform::web::WebView&, const platform::net::URLRequest& request,
                                                       platform::web::NavigationType type) override;
  void webViewDidStartLoad(platform::web::WebView&) override;
  void webViewDidFinishLoad(platform::web::WebView&) override;
  void webViewDidFailLoadWithError(platform::web::WebView&, const platform::Error&) override;
  void requestPage(const std::string& url);
  void handleClickthroughToExternalAppURL(const std::string& url);
  void applicationDidLoadExternalAppURL();
  void prepareAdViewBrowserMode(bool browserMode);
  void showNavigationBar();
  void hideNavigationBar();
  void showNavigationExitItem();
  void hideNavigationExitItem();
  void showNavigationLoadingIndicatorItem();
  void hideNavigationLoadingIndicatorItem();
  void enableNavigationControls();
  void disableNavigationControls();
  void markAsLoading(bool loading);
  void segmentedControlValueChanged(int segment);
  platform::ui::Toolbar* navigationBar() const { return m_navigationBar.get(); }
  platform::ui::SegmentedControl* navigationControls() const { return m_navigationControls.get(); }
  platform::ui::ActivityIndicatorView* navigationLoadingIndicator() const { return m_navigationLoadingIndicator.get(); }
  // The Done item; on the bar only while shown.
  platform::ui::BarButtonItem* exitItem() const { return m_exitItem.get(); }
  bool isNavigationExitItemShown() const;
  // The navigation item's title view (the loading indicator while it is put there).
  platform::ui::View* navigationTitleView() const { return m_navigationTitleView.get(); }
  // Test hook standing for the system version (the phone application opens "tel" links from 4.2.1 on).
  static void setSystemVersionForTesting(std::optional<std::string> version);

 protected:
  // Sets up everything but the slot listener (the full-screen controller has no slot).
  void setSlot(LMAdSlot* slot) { m_slot = slot; }
  void setCurrentDelegate(LumenDelegate* delegate) { m_delegate = delegate; }
  void loadScriptAndExecute(const std::string& statement);
  void buildNavigationBar();
  void layoutNavigationItem();
  void scheduleExitItem(double delay);
  static bool controlsFullScreenSlotAtCreation(LMAdSlot* slot);

  int m_execMode = 0;
  std::shared_ptr<platform::ui::View> m_view;
  std::unique_ptr<webhost::InAppBrowser> m_browser;
  std::shared_ptr<platform::web::DrawnWebView> m_webView;
  std::unique_ptr<LMAdPage> m_bridge;
  std::shared_ptr<platform::ui::Toolbar> m_navigationBar;
  std::shared_ptr<platform::ui::SegmentedControl> m_navigationControls;
  // The navigation item: its title view, and the Done item on its left when shown.
  std::shared_ptr<platform::ui::View> m_navigationTitleView;
  std::shared_ptr<platform::ui::BarButtonItem> m_exitItem;
  std::shared_ptr<platform::ui::ActivityIndicatorView> m_navigationLoadingIndicator;
  bool m_isBrowserMode = false;
  bool m_isLoading = false;
  bool m_shouldWipeContentOnDismiss = false;
  LMAdSlot* m_slot = nullptr;
  LumenDelegate* m_delegate = nullptr;
  bool m_isExpanded = false;
  double m_lastDisplayTime = 0;
  double m_refreshInterval = 0;
  bool m_isRefreshing = false;
  bool m_hasDisplayedCurrentAd = false;
  bool m_hasContentLoaded = false;
  int m_externalAppObserver = 0;
  // Pings under way; the connection goes before its delegate.
  struct Ping {
    std::shared_ptr<LMDownloadConnectionDelegate> delegate;
    std::shared_ptr<LMDownloadConnection> connection;
  };
  std::vector<Ping> m_connections;
  // Held by the impression's look-up while it is under way.
  std::shared_ptr<char> m_impressionToken = std::make_shared<char>(0);
  std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
  // Cancel keys of the delayed calls.
  const char m_displayKey = 0, m_requestKey = 0, m_exitKey = 0;
};

// Fades `view` to `alpha` over `seconds` of the run loop's clock (its alpha is
// the end value at once, its drawing follows); `done` runs at the end, also
// when a later fade took the view over, but not when the view is gone by then.
void LMFadeView(const std::shared_ptr<platform::ui::View>& view, float alpha, double seconds,
                std::function<void()> done = nullptr);
