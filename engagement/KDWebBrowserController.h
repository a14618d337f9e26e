#pragma once
// The small in-app browser an activity page opens with its "browser"
// command: a web view inside a navigation controller, with back, forward,
// a load indicator, refresh and Done, coloured by the page's scheme: this
// bar over the shared in-app browser. Only web pages load in it; store links
// go to the platform's opener.

#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/value.h"
#include "platform/image/image.h"
#include "platform/ui/controls/activity_indicator_view.h"
#include "platform/ui/controls/navigation_controller.h"
#include "platform/web/drawing/drawn_web_view.h"
#include "webhost/in_app_browser.h"

class KDWebBrowserController;

class KDWebBrowserControllerDelegate {
 public:
  virtual ~KDWebBrowserControllerDelegate() = default;
  virtual void webBrowserControllerDidDismiss(KDWebBrowserController* /*controller*/) {}
};

class KDWebBrowserController : public platform::ui::ViewController, public webhost::InAppBrowserOwner {
 public:
  // A navigation controller whose root is a new browser with this delegate, its toolbar shown.
  static std::shared_ptr<platform::ui::NavigationController> webBrowserControllerWithURLTitleColorSchemeDelegate(
      const std::string& url, const std::string& title, const platform::Value& colorScheme,
      KDWebBrowserControllerDelegate* delegate);

  // initWithURL:title:colorScheme:
  KDWebBrowserController(const std::string& url, const std::string& title, const platform::Value& colorScheme);
  ~KDWebBrowserController() override;

  KDWebBrowserControllerDelegate* delegate() const { return delegate_; }
  void setDelegate(KDWebBrowserControllerDelegate* d) { delegate_ = d; }

  const std::string& title() const { return title_; }
  const std::string& url() const { return url_; }
  std::optional<platform::ui::Color> toolbarBackgroundColor() const { return toolbarBackgroundColor_; }
  std::optional<platform::ui::Color> buttonBackgroundColor() const { return buttonBackgroundColor_; }
  platform::ui::Color titleTextColor() const { return titleTextColor_; }
  platform::ui::Color titleTextShadowColor() const { return titleTextShadowColor_; }
  platform::ui::Color buttonTextColor() const { return buttonTextColor_; }
  platform::ui::BarButtonItem* backButton() const { return backButton_.get(); }
  platform::ui::BarButtonItem* forwardButton() const { return forwardButton_.get(); }
  platform::web::DrawnWebView* webView() const { return browser_.webView(); }
  platform::ui::ActivityIndicatorView* activityIndicator() const { return activityIndicator_.get(); }
  // 2: form sheet.
  int modalPresentationStyle() const { return 2; }

  void loadView() override;
  void setUpToolbar();
  void goBackButtonAction();
  void goForwardButtonAction();
  void refreshButtonAction();
  void doneButtonAction();

  // The web view's questions, answered by the browser underneath.
  bool webViewShouldStartLoadWithRequestNavigationType(platform::web::WebView& webView,
                                                       const platform::net::URLRequest& request,
                                                       platform::web::NavigationType type);
  void webViewDidStartLoad(platform::web::WebView& webView);
  void webViewDidFinishLoad(platform::web::WebView& webView);
  void webViewDidReceiveJSNotificationWithDictionary(platform::web::WebView& webView,
                                                     const platform::Value& notification);

  // The bar follows the browser.
  void browserDidStartLoad(webhost::InAppBrowser& browser) override;
  void browserDidStopLoad(webhost::InAppBrowser& browser, bool failed) override;
  void viewDidDisappear(bool animated) override;
  bool shouldAutorotateToInterfaceOrientation(int) const override { return true; }

  // The bridge's readers (shared with the activity controller).
  static std::optional<std::string> getJSNotificationId(const std::string& url);
  static platform::Value translateDictionary(const platform::Value& dictionary);
  static platform::Value translateObject(const platform::Value& typed);
  static std::optional<platform::Data> dataWithBase64EncodedString(const std::optional<std::string>& text);

  // The arrow of the back button: 27 x 27, a black triangle pointing left.
  static std::shared_ptr<const platform::image::Image> arrowImage(bool mirrored);

 private:
  void dismissBrowser();

  std::string title_;
  std::string url_;
  std::optional<platform::ui::Color> toolbarBackgroundColor_;
  std::optional<platform::ui::Color> buttonBackgroundColor_;
  platform::ui::Color titleTextColor_;
  platform::ui::Color titleTextShadowColor_;
  platform::ui::Color buttonTextColor_;
  std::shared_ptr<platform::ui::BarButtonItem> forwardButton_;
  std::shared_ptr<platform::ui::BarButtonItem> backButton_;
  std::shared_ptr<platform::ui::ActivityIndicatorView> activityIndicator_;
  webhost::InAppBrowser browser_;
  KDWebBrowserControllerDelegate* delegate_ = nullptr;
};
