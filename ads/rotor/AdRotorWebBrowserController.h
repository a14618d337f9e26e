#pragma once
// The small modal browser in which a house ad opens its target without
// leaving the game: a toolbar of back, forward, link-out, reload, stop and
// close under the shared in-app browser.

#include <memory>
#include <string>
#include <vector>

#include "platform/ui/controls/button.h"
#include "platform/ui/controls/toolbar.h"
#include "platform/ui/view_controller.h"
#include "platform/web/drawing/drawn_web_view.h"
#include "webhost/in_app_browser.h"

class AdRotorWebBrowserController;

class AdRotorWebBrowserControllerDelegate {
 public:
  virtual ~AdRotorWebBrowserControllerDelegate() = default;
  // The browser's view has gone from the screen.
  virtual void webBrowserClosed(AdRotorWebBrowserController* controller) = 0;
};

// The toolbar's back button: draws its own left-pointing arrow.
class AdRotorBackButton : public platform::ui::Button {
 public:
  AdRotorBackButton() : platform::ui::Button(platform::ui::ButtonType::custom) {}
  // Draws the arrow image and sets it for the normal state.
  void awakeFromNib();
  // The 25 x 25 arrow: a white triangle (19, 2), (4, 11), (19, 20) on clear.
  static platform::image::Image arrowImage();
  // The forward button's arrow: the same, pointing right, (6, 2), (21, 11), (6, 20).
  static platform::image::Image forwardArrowImage();
};

// The platform's modal transition styles.
enum AdRotorModalTransitionStyle : int {
  AdRotorModalTransitionStyleCoverVertical = platform::ui::kModalTransitionStyleCoverVertical,
  AdRotorModalTransitionStyleFlipHorizontal = platform::ui::kModalTransitionStyleFlipHorizontal,
  AdRotorModalTransitionStyleCrossDissolve = platform::ui::kModalTransitionStyleCrossDissolve,
};

class AdRotorWebBrowserController : public platform::ui::ViewController, public webhost::InAppBrowserOwner {
 public:
  // Toolbar places of the reload and stop buttons.
  static constexpr size_t kReloadIndex = 4;
  static constexpr size_t kStopIndex = 5;

  AdRotorWebBrowserController();
  ~AdRotorWebBrowserController() override;

  AdRotorWebBrowserControllerDelegate* delegate() const { return delegate_; }
  void setDelegate(AdRotorWebBrowserControllerDelegate* d) { delegate_ = d; }
  platform::ui::ViewController* viewControllerForPresenting() const { return viewControllerForPresenting_; }

  // Presents the browser modally on `controller`, with a transition chosen
  // from the banner animation type (the flips flip, the fade dissolves).
  void presentWithControllerTransition(platform::ui::ViewController* controller, int animType);
  // Loads a web page; other addresses are refused (logged).
  void loadURL(const std::string& url);

  // Button actions.
  void back();
  void forward();
  void reload();
  void stop();
  void linkOut();
  void close();

  platform::web::DrawnWebView* webView() const { return browser_.webView(); }
  platform::ui::Toolbar* toolBar() const { return toolBar_.get(); }
  platform::ui::Button* backButton() const { return backButton_.get(); }
  platform::ui::Button* forwardButton() const { return forwardButton_.get(); }
  platform::ui::Button* reloadButton() const { return reloadButton_.get(); }
  platform::ui::Button* stopButton() const { return stopButton_.get(); }
  platform::ui::Button* linkOutButton() const { return linkOutButton_.get(); }
  platform::ui::Button* closeButton() const { return closeButton_.get(); }
  const std::vector<std::shared_ptr<platform::ui::View>>& loadingButtons() const { return loadingButtons_; }
  const std::vector<std::shared_ptr<platform::ui::View>>& loadedButtons() const { return loadedButtons_; }

  // ViewController.
  void loadView() override;
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewDidDisappear(bool animated) override;
  bool shouldAutorotateToInterfaceOrientation(int orientation) const override;

  // The web view's questions, answered by the browser underneath.
  bool webViewShouldStartLoadWithRequestNavigationType(platform::web::WebView&, const platform::net::URLRequest& request,
                                                       platform::web::NavigationType type);
  void webViewDidStartLoad(platform::web::WebView&);
  void webViewDidFinishLoad(platform::web::WebView&);
  void webViewDidFailLoadWithError(platform::web::WebView&, const platform::Error&);

  // InAppBrowserOwner: the toolbar follows the browser; mail and call links
  // the user taps leave the game.
  void browserDidStartLoad(webhost::InAppBrowser&) override;
  void browserDidStopLoad(webhost::InAppBrowser&, bool failed) override;
  bool browserLeavesForURL(webhost::InAppBrowser& browser, const std::string& url, webhost::UrlRoute route,
                           platform::web::NavigationType type) override;

 private:
  void showLoaded();
  std::shared_ptr<platform::ui::Button> makeButton(const std::string& title, void (AdRotorWebBrowserController::*action)());

  AdRotorWebBrowserControllerDelegate* delegate_ = nullptr;
  platform::ui::ViewController* viewControllerForPresenting_ = nullptr;
  std::vector<std::shared_ptr<platform::ui::View>> loadingButtons_;
  std::vector<std::shared_ptr<platform::ui::View>> loadedButtons_;
  webhost::InAppBrowser browser_;
  std::shared_ptr<platform::ui::Toolbar> toolBar_;
  std::shared_ptr<platform::ui::Button> backButton_, forwardButton_, reloadButton_, stopButton_, linkOutButton_,
      closeButton_;
};
