#pragma once
// An ad's own page full screen: a new page (the "webapp" action), or, for an
// MRAID expansion, the banner's very web view lifted out of the banner (a
// screenshot standing in its place) and put back when it closes.

#include <memory>
#include <optional>
#include <string>

#include "ads/kite/views/KiteViewController.h"
#include "ads/kite/views/KiteWebAppWebViewDelegate.h"

namespace platform::ui {
class Button;
class ImageView;
}  // namespace platform::ui
class KiteWebAdObject;
class KiteWebView;

class KiteWebAppViewController : public KiteViewController {
 public:
  // With a web view: the MRAID expansion of that view; with null: a new page.
  static std::shared_ptr<KiteWebAppViewController> initWithWebView(KiteWebView* webView);
  KiteWebAppViewController() = default;
  ~KiteWebAppViewController() override;

  KiteWebView* webView() const { return webView_.get(); }
  KiteWebAdObject* adController() const { return adController_; }
  void setAdController(KiteWebAdObject* ad) { adController_ = ad; }
  bool allowFileAccess() const;
  void setAllowFileAccess(bool allow);
  bool isExpandable() const { return isExpandable_; }
  bool isCollapsing() const { return isCollapsing_; }
  platform::ui::ImageView* bannerScreenshot() const { return bannerScreenshot_.get(); }
  platform::ui::Button* closeButton() const { return closeButton_.get(); }
  KiteWebAppWebViewDelegate* webViewDelegate() const { return webViewDelegate_.get(); }

  // Ignored without a page; stored until the page is set up.
  void load(const std::string& url);
  void loadHTMLBaseURL(const std::string& html, const std::string& baseURL);

  void relinquishScreen() override;
  bool shouldDismissOnAppClose() override;
  void viewWillAppear(bool animated) override;
  void viewDidAppear(bool animated) override;
  void viewDidDisappear(bool animated) override;

 private:
  void loadNow(const std::string& url);

  bool viewHasAppeared_ = false;
  bool isExpandable_ = false;
  bool isCollapsing_ = false;
  bool allowFileAccess_ = false;
  std::shared_ptr<platform::ui::ImageView> bannerScreenshot_;
  std::optional<std::string> urlToLoad_, htmlToLoad_, htmlBaseURLToLoad_;
  std::unique_ptr<KiteWebAppWebViewDelegate> webViewDelegate_;
  std::shared_ptr<KiteWebView> webView_;
  std::shared_ptr<platform::ui::Button> closeButton_;
  KiteWebAdObject* adController_ = nullptr;
};
