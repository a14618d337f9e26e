#pragma once
// The one in-app browser: a drawn web view that loads web pages, hands store
// and contact links to the platform's opener as its policy says, routes the
// owner's command schemes through a bridge, and tells its owner when loading
// starts and ends so the owner can style and update its bar (the engagement
// and mediation browsers draw different bars over the same browser).

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/ui/geometry.h"
#include "platform/web/drawing/drawn_web_view.h"
#include "platform/web/web_view.h"
#include "webhost/command_bridge.h"
#include "webhost/url_policy.h"

namespace webhost {

class InAppBrowser;

// The browser's owner: draws the bar and decides the odd cases.
class InAppBrowserOwner {
 public:
  virtual ~InAppBrowserOwner() = default;
  virtual void browserDidStartLoad(InAppBrowser&) {}
  // After a finished or failed load.
  virtual void browserDidStopLoad(InAppBrowser&, bool /*failed*/) {}
  // A navigation the policy does not load; answers whether the view follows
  // it anyway. The default opens store links (any navigation) and contact
  // links (only when tapped) as the browser's options allow, and follows none.
  virtual bool browserLeavesForURL(InAppBrowser& browser, const std::string& url, UrlRoute route,
                                   platform::web::NavigationType type);
};

class InAppBrowser : public platform::web::WebViewDelegate {
 public:
  struct Options {
    bool opensStoreLinks = false;    // store links go to the opener
    bool opensContactLinks = false;  // mail/tel/sms go to the opener when tapped
  };

  InAppBrowser(InAppBrowserOwner* owner, UrlPolicy policy, Options options, Logger logger = {});
  ~InAppBrowser() override;
  InAppBrowser(const InAppBrowser&) = delete;
  InAppBrowser& operator=(const InAppBrowser&) = delete;

  // A new page view of `frame` in place of the current one (which is let go).
  std::shared_ptr<platform::web::DrawnWebView> makeWebView(platform::ui::Rect frame);
  // The same with a page view the owner made (a subclass of its own).
  void adoptWebView(std::shared_ptr<platform::web::DrawnWebView> view);
  platform::web::DrawnWebView* webView() const { return webView_.get(); }
  const std::shared_ptr<platform::web::DrawnWebView>& webViewShared() const { return webView_; }
  CommandBridge& bridge() { return bridge_; }
  const UrlPolicy& policy() const { return policy_; }
  const Options& options() const { return options_; }
  // The owner goes: nothing more is reported.
  void clearOwner() { owner_ = nullptr; }

  // Loads a web page; anything else is refused (false, logged).
  bool loadURL(const std::string& url);
  bool canGoBack() const;
  bool canGoForward() const;
  void goBack();
  void goForward();
  void reload();
  void stopLoading();
  // The page's address now ("" before the first load).
  std::string currentURL() const;
  // Hands `url` to the platform's opener when the options allow its kind.
  bool openExternally(const std::string& url, platform::web::NavigationType type);

  // WebViewDelegate.
  bool webViewShouldStartLoadWithRequestNavigationType(platform::web::WebView&, const platform::net::URLRequest& request,
                                                       platform::web::NavigationType type) override;
  void webViewDidStartLoad(platform::web::WebView&) override;
  void webViewDidFinishLoad(platform::web::WebView&) override;
  void webViewDidFailLoadWithError(platform::web::WebView&, const platform::Error&) override;

 private:
  InAppBrowserOwner* owner_;
  UrlPolicy policy_;
  Options options_;
  CommandBridge bridge_;
  std::shared_ptr<platform::web::DrawnWebView> webView_;
};

}  // namespace webhost
