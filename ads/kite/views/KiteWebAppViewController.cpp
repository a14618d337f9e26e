/*
 * Shows an ad's page full screen, either in a new web view sized to the controller's bounds or in
 * a banner's own web view lent to it for an MRAID expansion. Loads asked for before the view
 * appears are held in optionals and replayed in viewWillAppear, which also mounts the web view,
 * builds a KiteWebAppWebViewDelegate and adds the close button. For a lent view, saveState at
 * creation pairs with restoreState in relinquishScreen. A screenshot covers the banner's slot from
 * viewWillAppear until viewDidDisappear sends "collapsed", and viewDidAppear arms the delegate's
 * one-time "onshow".
 */
#include "ads/kite/views/KiteWebAppViewController.h"

#include "ads/kite/views/KiteIntrinsicImages.h"
#include "ads/kite/views/KiteWebAdObject.h"
#include "ads/kite/views/KiteWebView.h"
#include "platform/ui/application.h"
#include "platform/ui/controls/button.h"
#include "platform/ui/controls/image_view.h"

// Only a non-null view sets isExpandable_. Its frame, superview, delegate and MRAID kind are saved
// before the controller changes them, and shared_from_this requires the view to be owned by a
// shared_ptr already.
std::shared_ptr<KiteWebAppViewController> KiteWebAppViewController::initWithWebView(KiteWebView* webView) {
  auto c = std::make_shared<KiteWebAppViewController>();
  if (webView) {
    c->isExpandable_ = true;
    webView->saveState();
    c->webView_ = std::static_pointer_cast<KiteWebView>(webView->shared_from_this());
  } else {
    // A new page is sized from view() here, before any appearance; viewWillAppear sets its frame
    // to the bounds again.
    c->webView_ = std::make_shared<KiteWebView>(c->view()->bounds());
  }
  return c;
}

KiteWebAppViewController::~KiteWebAppViewController() {
  // The delegate is detached only while the view still points at this controller's delegate, so a
  // banner delegate put back by restoreState is left in place.
  if (webView_ && webViewDelegate_ && webView_->delegate() == webViewDelegate_.get()) webView_->setDelegate(nullptr);
  if (bannerScreenshot_) bannerScreenshot_->removeFromSuperview();
}

bool KiteWebAppViewController::allowFileAccess() const {
  // Before the first viewWillAppear there is no delegate and the stored flag answers; afterwards
  // the delegate's flag does, and the setter keeps both in step.
  return webViewDelegate_ ? webViewDelegate_->allowFileAccess() : allowFileAccess_;
}

void KiteWebAppViewController::setAllowFileAccess(bool allow) {
  allowFileAccess_ = allow;
  if (webViewDelegate_) webViewDelegate_->setAllowFileAccess(allow);
}

void KiteWebAppViewController::loadNow(const std::string& url) {
  webView_->loadRequest(platform::net::URLRequest(url));
}

void KiteWebAppViewController::load(const std::string& url) {
  if (url.empty()) return;
  // Before the first appearance only the latest URL is kept, and viewWillAppear loads it in
  // preference to any stored HTML.
  if (viewHasAppeared_) return loadNow(url);
  urlToLoad_ = url;
}

void KiteWebAppViewController::loadHTMLBaseURL(const std::string& html, const std::string& baseURL) {
  // Unlike load, empty HTML is not dropped; stored HTML is loaded only if no URL was stored as
  // well.
  if (viewHasAppeared_) return webView_->loadHTMLStringBaseURL(html, baseURL);
  htmlToLoad_ = html;
  htmlBaseURLToLoad_ = baseURL;
}

void KiteWebAppViewController::viewWillAppear(bool animated) {
  KiteViewController::viewWillAppear(animated);
  // Setup runs once per controller; later appearances reach only the base class.
  if (viewHasAppeared_) return;
  viewHasAppeared_ = true;
  if (isExpandable_) {
    // A picture of the banner stands where the view was while it is lent.
    if (platform::ui::View* banner = webView_->superview()) {
      auto picture = std::make_shared<const platform::image::Image>(webView_->snapshot());
      bannerScreenshot_ = std::make_shared<platform::ui::ImageView>(webView_->frame(), picture);
      // Finds the web view's position among the banner's subviews so the picture takes the same
      // stacking slot; if the view is not found, index equals the count and the picture goes on
      // top.
      size_t index = 0;
      const auto& subs = banner->subviews();
      while (index < subs.size() && subs[index].get() != webView_.get()) ++index;
      banner->insertSubviewAtIndex(bannerScreenshot_, index);
    }
    webView_->removeFromSuperview();
    webView_->reset();
    // The page hears "expanding" in its full-screen size, so what it draws
    // for its new state fits.
    webView_->setFrame(view()->bounds());
    webView_->notifyOfSdkEvent("expanding");
  }
  webView_->setFrame(view()->bounds());
  webView_->setHidden(false);
  view()->addSubview(webView_);

  // A fresh delegate replaces the banner's as the view's delegate; for a lent view, restoreState
  // later puts the saved one back.
  webViewDelegate_ = std::make_unique<KiteWebAppWebViewDelegate>();
  webViewDelegate_->setViewController(this);
  webViewDelegate_->opener().setAdController(adController_);
  webViewDelegate_->opener().setDelegateManager(delegateManager());
  webViewDelegate_->setAllowFileAccess(allowFileAccess_);
  webViewDelegate_->attachToWebView(*webView_);

  // Only one of the two stored loads runs, and the URL wins.
  if (urlToLoad_) {
    loadNow(*urlToLoad_);
    urlToLoad_.reset();
  } else if (htmlToLoad_) {
    webView_->loadHTMLStringBaseURL(*htmlToLoad_, htmlBaseURLToLoad_.value_or(""));
    htmlToLoad_.reset();
    htmlBaseURLToLoad_.reset();
  }

  const bool mraid = adController_ && adController_->isMRAID();
  closeButton_ = std::make_shared<platform::ui::Button>(platform::ui::ButtonType::custom);
  closeButton_->setImageForState(KiteIntrinsicImages::sharedInstance().closeButton(), platform::ui::ControlState{});
  closeButton_->setShowsTouchWhenHighlighted(true);
  closeButton_->setEnabled(true);
  const double width = view()->bounds().size.width;
  // MRAID ads get a 50 by 50 button in the top-right corner (a width of 320 puts it at x 270);
  // other ads get 32 by 32 in the top-left.
  closeButton_->setFrame(mraid ? platform::ui::makeRect(width - 50, 0, 50, 50) : platform::ui::makeRect(0, 0, 32, 32));
  // A tap takes the same path as a page's "close" command: relinquishScreen.
  closeButton_->addTargetActionForControlEvents(
      this, [this](platform::ui::Control*) { relinquishScreen(); }, platform::ui::kControlEventTouchUpInside);
  view()->addSubview(closeButton_);
}

void KiteWebAppViewController::viewDidAppear(bool animated) {
  KiteViewController::viewDidAppear(animated);
  // Tells the page the current status-bar orientation; setHtmlWindowWithOrientationAndFireEvent
  // skips this if the page already has it.
  webView_->forceRotateToOrientation(platform::ui::Application::shared().statusBarOrientation());
  // If the page is not loading, "onshow" goes out now; otherwise the delegate's finish-load
  // handler sends it.
  if (webViewDelegate_) webViewDelegate_->setPendingOnShow(true);
}

void KiteWebAppViewController::relinquishScreen() {
  if (!isPresented()) return;
  webView_->notifyOfSdkEvent("onhide");
  if (isExpandable_) {
    isCollapsing_ = true;
    // restoreState adds the view back on top of its saved superview's subviews, which is why the
    // screenshot must then be raised over it.
    webView_->restoreState();
    // Until the page hears "collapsed" it still draws its expanded state: the
    // picture of the banner covers it while the full screen slides away.
    if (bannerScreenshot_ && bannerScreenshot_->superview())
      bannerScreenshot_->superview()->bringSubviewToFront(bannerScreenshot_.get());
  }
  KiteViewController::relinquishScreen();
}

void KiteWebAppViewController::viewDidDisappear(bool animated) {
  KiteViewController::viewDidDisappear(animated);
  // Only a lent view that is collapsing sends "collapsed" and drops the picture; a new page's
  // dismissal ends here.
  if (!isCollapsing_) return;
  webView_->notifyOfSdkEvent("collapsed");
  // The banner shows its own view again.
  if (bannerScreenshot_) bannerScreenshot_->removeFromSuperview();
}

bool KiteWebAppViewController::shouldDismissOnAppClose() {
  // Once a page has loaded, or for any lent view, one app close is ignored after the page opened
  // another application. The flag is cleared, so the next app close falls to the base rule.
  if ((webViewDelegate_ && webViewDelegate_->hasLoadedAtLeastOnce()) || isExpandable_) {
    if (webViewDelegate_ && webViewDelegate_->opener().didOpenAnotherApplication()) {
      webViewDelegate_->opener().setDidOpenAnotherApplication(false);
      return false;
    }
  }
  return KiteViewController::shouldDismissOnAppClose();
}
