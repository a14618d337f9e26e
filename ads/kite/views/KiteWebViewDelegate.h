#pragma once
// The delegate of every ad web view: command URLs ("kmsg", "adkite") become
// commands that are carried out or handed to the SDK's notification centre,
// and other navigations load, go to a composer or leave for another
// application. A page is outside input: opens and composers need a recent
// touch, other applications only get the schemes on the allow-list, and a
// delegate that does not honour page commands (the in-app browser's) runs
// only the harmless ones.

#include <memory>
#include <optional>
#include <string>

#include "ads/kite/core/kite_limits.h"
#include "ads/kite/net/KiteNotification.h"
#include "ads/kite/script/KiteAdURLStash.h"
#include "ads/kite/script/KitePageCommands.h"
#include "ads/kite/views/KiteOpener.h"
#include "platform/web/web_view.h"
#include "webhost/command_bridge.h"
#include "webhost/url_policy.h"

namespace platform::ui {
class View;
class ViewController;
}  // namespace platform::ui
class KiteWebView;

class KiteWebViewDelegate : public platform::web::WebViewDelegate {
 public:
  static constexpr const char* kDidReceiveWebAction = "didReceiveWebAction";
  static constexpr const char* kWebViewDidFinishLoad = "webViewDidFinishLoad";
  static constexpr const char* kWebViewDidFailLoad = "webViewDidFailLoad";
  // The most URLs one "canOpenURLs" asks about.
  static constexpr size_t kMaxCanOpenURLs = kite::limits::kMaxCanOpenURLs;

  KiteWebViewDelegate();
  ~KiteWebViewDelegate() override;
  KiteWebViewDelegate(const KiteWebViewDelegate&) = delete;
  KiteWebViewDelegate& operator=(const KiteWebViewDelegate&) = delete;

  // Becomes the view's delegate (and tells the stash what the view now shows).
  void attachToWebView(KiteWebView& view);

  // The view it was attached to, while that view lives.
  KiteWebView* attachedWebView() const;
  bool hasLoadedAtLeastOnce() const { return hasLoadedAtLeastOnce_; }
  platform::ui::ViewController* viewController() const { return viewController_; }
  void setViewController(platform::ui::ViewController* c) { viewController_ = c; }
  KiteOpener& opener() { return *opener_; }
  bool allowFileAccess() const { return allowFileAccess_; }
  void setAllowFileAccess(bool allow) { allowFileAccess_ = allow; }
  // The attached page's commands still at work (posted, pings running).
  size_t pageCommandsAtWork() const { return commands_.pending(); }

  // Schemes that may be handed to another application.
  static bool isOpenableScheme(const std::string& loweredScheme);

  // WebViewDelegate.
  bool webViewShouldStartLoadWithRequestNavigationType(platform::web::WebView& webView,
                                                       const platform::net::URLRequest& request,
                                                       platform::web::NavigationType type) override;
  void webViewDidStartLoad(platform::web::WebView&) override {}
  void webViewDidFinishLoad(platform::web::WebView& webView) override;
  void webViewDidFailLoadWithError(platform::web::WebView& webView, const platform::Error& error) override;

  virtual void processAppEvent(const std::optional<KiteNotification::Parameters>&) {}
  void processTouchSignals(const std::optional<KiteNotification::Parameters>& parameters);
  void processCanOpenURLs(const std::string& urls, platform::web::WebView& webView);

 protected:
  // The decision without its side effect on the stash.
  bool decideNavigation(platform::web::WebView& webView, const platform::net::URLRequest& request,
                        platform::web::NavigationType type);
  // Whether page commands that open, compose or make requests are run.
  virtual bool honoursPageCommands() const { return true; }
  virtual KiteMRAIDKind mraidKind() const { return KiteMRAIDKind::expandedBanner; }
  virtual void loadedFirstPage(platform::web::WebView&) {}
  // A page may open something: it honours commands and was touched lately by
  // a touch that has not opened anything yet (it is used up here).
  bool mayOpen(platform::web::WebView& webView) const;

 private:
  void runCommand(const std::string& url, platform::web::WebView& webView);

  bool hasLoadedAtLeastOnce_ = false;
  platform::ui::ViewController* viewController_ = nullptr;
  std::unique_ptr<KiteOpener> opener_;
  bool allowFileAccess_ = false;
  webhost::UrlPolicy policy_;
  webhost::CommandBridge bridge_;
  KitePageCommands commands_;
  platform::web::WebView* routing_ = nullptr;
  std::weak_ptr<platform::ui::View> attached_;  // the view of the command being routed
};
