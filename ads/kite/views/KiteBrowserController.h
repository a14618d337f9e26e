/*
 * Declares the in-app browser controller, which owns the webhost::InAppBrowser, its web view
 * delegate and every toolbar view. It acts as the browser's owner, so load start and stop refresh
 * the toolbar. The view getters return null until viewWillAppear builds the views.
 */
#pragma once
// The SDK's in-app browser: the click target full screen in an ad web view
// above a toolbar of back, forward, reload (a spinner while loading), open
// outside and done, over the shared in-app browser.

#include <memory>
#include <optional>
#include <string>

#include "ads/kite/views/KiteBrowserWebViewDelegate.h"
#include "ads/kite/views/KiteViewController.h"
#include "webhost/in_app_browser.h"

namespace platform::ui {
class ActivityIndicatorView;
class Button;
class Toolbar;
}  // namespace platform::ui

class KiteBrowserController : public KiteViewController, public webhost::InAppBrowserOwner {
 public:
  KiteBrowserController();
  ~KiteBrowserController() override;

  KiteWebView* webView() const { return webView_.get(); }
  platform::ui::Toolbar* toolbar() const { return toolbar_.get(); }
  webhost::InAppBrowser& browser() { return browser_; }

  // Loads with no referrer, so no Referer header is sent.
  void load(const std::string& url) { loadReferringURL(url, std::nullopt); }
  // Sends only the referring page's host as "Referer".
  void loadReferringURL(const std::string& url, const std::optional<std::string>& referringURL);

  void back();
  void forward();
  void stop();
  void reload();
  void openInSafari();
  void refreshToolbar();

  platform::ui::Button* backButton() const { return backButton_.get(); }
  platform::ui::Button* forwardButton() const { return forwardButton_.get(); }
  platform::ui::Button* reloadButton() const { return reloadButton_.get(); }
  platform::ui::Button* safariButton() const { return safariButton_.get(); }
  platform::ui::Button* doneButton() const { return doneButton_.get(); }
  platform::ui::ActivityIndicatorView* spinner() const { return spinner_.get(); }
  double toolbarHeight() const { return toolbarHeight_; }

  void viewWillAppear(bool animated) override;

  // InAppBrowserOwner.
  void browserDidStartLoad(webhost::InAppBrowser&) override { refreshToolbar(); }
  // Both load callbacks only refresh the toolbar; the bool is not looked at.
  void browserDidStopLoad(webhost::InAppBrowser&, bool) override { refreshToolbar(); }
  bool browserLeavesForURL(webhost::InAppBrowser& browser, const std::string& url, webhost::UrlRoute route,
                           platform::web::NavigationType type) override;

 private:
  void createToolbarButtons();
  std::shared_ptr<platform::ui::Button> buttonWithImageNameWidthEnabledAction(
      std::shared_ptr<const platform::image::Image> image, const std::string& name, bool enabled,
      void (KiteBrowserController::*action)());
  void runBrowserCommand(const std::string& url);

  // The URL and referrer held while no web view exists; viewWillAppear loads them and then clears
  // them.
  std::optional<std::string> urlToLoad_, referringURLToLoad_;
  // Declared before the delegate and the views, so it is destroyed after them.
  webhost::InAppBrowser browser_;
  std::unique_ptr<KiteBrowserWebViewDelegate> webViewDelegate_;
  std::shared_ptr<KiteWebView> webView_;
  std::shared_ptr<platform::ui::Toolbar> toolbar_;
  // The button getters return raw pointers from these shared pointers, null until
  // createToolbarButtons runs.
  std::shared_ptr<platform::ui::Button> backButton_, forwardButton_, reloadButton_, safariButton_, doneButton_;
  std::shared_ptr<platform::ui::ActivityIndicatorView> spinner_;
  // Holds exactly four entries once created; refreshToolbar indexes 0 to 3 without checking.
  std::vector<std::shared_ptr<platform::ui::View>> spaces_;
  // Stays 44 until viewWillAppear picks 30 or 44.
  double toolbarHeight_ = 44;
};
