/*
 * The controller moves through the KDActivityControllerState values and reports each change to its
 * delegate as a pair of raw int32_t values. It implements the web view, content source, video and
 * browser delegate interfaces, so every outside report comes back into this one object. It also
 * implements its own delegate interface, which lets it listen to a child controller of the same
 * class. Pending page commands sit in `bridge_`, and the page's placement and loading cover sit in
 * `pageHost_`.
 */
#pragma once
// One activity page in a web view over the game, laid over a presenting view
// or shown modally, and the command bridge between that page and the SDK:
// the page sends "JSBridge://" navigations, the controller reads each command
// back out of the page, runs it, answers its callback and tells the page of
// happenings through `GreyhoundEventDispatcher`. Main thread only.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engagement/KDActivityContentSource.h"
#include "engagement/KDVideoViewController.h"
#include "engagement/KDWebBrowserController.h"
#include "platform/foundation/value.h"
#include "platform/runloop/run_loop.h"
#include "platform/ui/view_controller.h"
#include "platform/web/drawing/drawn_web_view.h"
#include "webhost/command_bridge.h"
#include "webhost/page_host.h"

// Declared only so the makeRequest success and failure callbacks can take the request by
// reference.
class GH_HTTPRequest;
class KDActivityViewController;

// The numbers are fixed because states travel as plain int32_t through setControllerState and the
// delegate's transition report, not as this enum type.
enum KDActivityControllerState : int32_t {
  KDActivityControllerStateIdle = 0,
  KDActivityControllerStateFetchingContent = 1,
  KDActivityControllerStateLoadingPage = 2,
  KDActivityControllerStateLoaded = 3,
  KDActivityControllerStateUnavailable = 4,
  KDActivityControllerStatePresented = 5,
  KDActivityControllerStateDismissing = 6,
};

// Every method has an empty or nullopt default, so an implementer overrides only the reports it
// cares about.
class KDActivityViewControllerDelegate {
 public:
  virtual ~KDActivityViewControllerDelegate() = default;
  virtual void activityControllerDidTransitionFromStateToState(KDActivityViewController*, int32_t, int32_t) {}
  virtual void activityControllerWillStartMedia(KDActivityViewController*) {}
  virtual void activityControllerDidFinishMedia(KDActivityViewController*) {}
  virtual void activityControllerReceivedTap(KDActivityViewController*) {}
  // Optional ones: nothing answers them unless overridden.
  virtual std::optional<bool> activityControllerShouldPresent(KDActivityViewController*) { return std::nullopt; }
  // The will-report gets the replacement as a raw pointer, while the did-report gets a shared_ptr
  // that a listener can keep.
  virtual void activityControllerWillReplaceSelfWithActivtyController(KDActivityViewController*,
                                                                       KDActivityViewController*) {}
  virtual void activityControllerDidReplaceSelfWithActivtyController(KDActivityViewController*,
                                                                      std::shared_ptr<KDActivityViewController>) {}
  // A negative coordinate means none.
  virtual std::optional<platform::ui::Point> activityControllerCenterWithSize(KDActivityViewController*,
                                                                              platform::ui::Size) {
    // No answer, so the controller decides the centre itself.
    return std::nullopt;
  }
};

// Because it is also a KDActivityViewControllerDelegate, one instance can be the delegate of
// another, such as `loadingChildController_`.
class KDActivityViewController : public platform::ui::ViewController,
                                 public platform::web::WebViewDelegate,
                                 public KDActivityContentSourceDelegate,
                                 public KDVideoViewControllerDelegate,
                                 public KDWebBrowserControllerDelegate,
                                 public KDActivityViewControllerDelegate {
 public:
  // Portal is the default type and is the one type that can never be shown as a view.
  static constexpr int32_t kTypeAchievement = 1, kTypePortal = 2, kTypeIntro = 3, kTypeClaim = 4;
  // A key name for a message id, exposed as a constant.
  static constexpr const char* kMessageIdKey = "KDActivityViewControllerMessageID";

  KDActivityViewController();
  ~KDActivityViewController() override;

  // --- Fields ---
  int32_t controllerState() const { return controllerState_; }
  void setControllerState(int32_t state);
  KDActivityViewControllerDelegate* delegate() const { return delegate_; }
  void setDelegate(KDActivityViewControllerDelegate* d) { delegate_ = d; }
  int32_t activityType() const { return activityType_; }
  void setActivityType(int32_t t) { activityType_ = t; }
  const std::optional<std::string>& contentURL() const { return contentURL_; }
  void setContentURL(std::optional<std::string> url) { contentURL_ = std::move(url); }
  const platform::Value& presentationInfo() const { return presentationInfo_; }
  void setPresentationInfo(platform::Value v) { presentationInfo_ = std::move(v); }
  const std::optional<platform::Dictionary>& activityData() const { return activityData_; }
  const std::optional<platform::Dictionary>& openJSMessage() const { return openJSMessage_; }
  void setOpenJSMessage(std::optional<platform::Dictionary> m) { openJSMessage_ = std::move(m); }
  // The type overrides the flag. With activityType_ 2 (portal) and the flag true, the result is
  // false; with type 1 and the flag true, it is true.
  bool shouldPresentAsView() const { return activityType_ != kTypePortal && shouldPresentAsView_; }
  void setShouldPresentAsView(bool v) { shouldPresentAsView_ = v; }
  bool presentViewControllerInKeyWindow() const { return presentViewControllerInKeyWindow_; }
  void setPresentViewControllerInKeyWindow(bool v) { presentViewControllerInKeyWindow_ = v; }
  const std::optional<std::vector<std::string>>& supportedOrientations() const { return supportedOrientations_; }
  void setSupportedOrientations(std::optional<std::vector<std::string>> o) { supportedOrientations_ = std::move(o); }
  bool isSelfPresenting() const { return isSelfPresenting_; }
  bool isPreparing() const { return isPreparing_; }
  bool isMediaPlaying() const { return isMediaPlaying_; }
  bool presentLoadingControllerAsChild() const { return presentLoadingControllerAsChild_; }
  // A raw pointer into a shared_ptr the controller keeps, so it stays valid only while that child
  // is held.
  KDActivityViewController* loadingChildController() const { return loadingChildController_.get(); }
  platform::ui::ViewController* presentedController() const { return presentedController_.get(); }
  KDVideoViewController* videoController() const { return videoController_.get(); }
  // Comes from `pageHost_`, so it is null or stale whenever the page host has no cover.
  platform::ui::View* loadingView() const { return pageHost_.loadingCover(); }
  // A live reference into `bridge_`, keyed by string, that changes as commands start and finish.
  const std::map<std::string, platform::Dictionary>& currentJSMessages() const { return bridge_.pendingMessages(); }
  // Made on first read from the current session.
  KDActivityContentSource& contentDataSource();
  // Replaces the lazily made source that contentDataSource() would otherwise create.
  void setContentDataSource(std::shared_ptr<KDActivityContentSource> source);

  // Where the activity is shown; found on demand when not set.
  std::shared_ptr<platform::ui::ViewController> presentingController();
  void setPresentingController(std::shared_ptr<platform::ui::ViewController> c) { presentingController_ = std::move(c); }
  std::shared_ptr<platform::ui::View> presentingView();
  void setPresentingView(std::shared_ptr<platform::ui::View> v) { presentingView_ = std::move(v); }

  // --- Life ---
  void prepare();
  void presentInCurrentContext();
  void present();
  void dismiss();
  void dismissView();
  void loadView() override;
  void viewWillAppear(bool animated) override;
  bool shouldAutorotateToInterfaceOrientation(int orientation) const override;
  // Returns a raw pointer into `webView_`, which the controller owns through a shared_ptr.
  platform::web::DrawnWebView* webView();
  // The view's autoresizing mask as the sizing rules set it (1 left, 2 width,
  // 4 right, 8 top, 16 height, 32 bottom margin flexible).
  int autoresizingMask() const { return autoresizingMask_; }

  // --- Presentation ---
  bool presentAsView();
  bool presentAsViewController();
  void dismissAsView();
  void dismissAsViewController();
  void presentLoadingView();
  void dismissLoadingView();
  void handleLoadingViewCloseButtonPressed();
  void resizeViewToFullScreen();
  void resizeViewWithParameters(const platform::Dictionary& params);
  void presentControllerAnimated(std::shared_ptr<platform::ui::ViewController> controller, bool animated);
  void dismissPresentedControllerAnimated(bool animated);

  // --- Loading ---
  void loadContentForActivityType(int32_t type);
  void loadContentFromURLInWebViewPresentLoader(const std::string& url, bool inWebView, bool presentLoader);
  // `content` is optional, and `url` is always given alongside it.
  void startLoadingWebViewContentOrURL(const std::optional<std::string>& content, const std::string& url);

  // --- Web view ---
  bool webViewShouldStartLoadWithRequestNavigationType(platform::web::WebView& webView,
                                                       const platform::net::URLRequest& request,
                                                       platform::web::NavigationType type) override;
  void webViewDidFinishLoad(platform::web::WebView& webView) override;
  void webViewDidFailLoadWithError(platform::web::WebView& webView, const platform::Error& error) override;

  // --- Content source (reports come on the session thread) ---
  void activityContentSourceWillLoadContent(KDActivityContentSource* source) override;
  // These run off the main thread while the controller is main-thread only, so their work must be
  // posted, which is what `alive_` guards.
  void activityContentSourceDidLoadContentWithURLForActivityData(
      KDActivityContentSource* source, const std::string& content, const std::string& url,
      const std::optional<platform::Dictionary>& activityData) override;
  void activityContentSourceContentUnavailalbe(KDActivityContentSource* source) override;

  // --- Bridge ---
  void webViewDidReceiveJSNotificationWithDictionary(const platform::Value& notification);
  // Marks a command as under way; finishMessageHandling answers it later, and the default empty
  // dictionary sends the callback with no parameters.
  void startMessageHandling(const platform::Dictionary& message);
  void finishMessageHandling(const platform::Dictionary& message, const platform::Dictionary& callbackParameters = {});
  // Returns nullopt when no pending command has that handler.
  std::optional<platform::Dictionary> currentMessageForHandler(const std::string& handler) const;
  void executeJS(const std::string& script);
  // With no payload the event carries an empty JSON object, "{}".
  void dispatchEvent(const std::string& event, const std::string& json = "{}");
  void sendServerLogErrorMessage(const std::string& message);
  platform::Dictionary jsCommandParameters();
  void notifyMediaFinished();
  void videoUpdateStatus();

  // Handlers.
  void handleDisplayMessage(const platform::Dictionary& m);
  void handleCloseMessage(const platform::Dictionary& m);
  void handleOpenMessageAsync(const platform::Dictionary& m);
  void handleMakeRequestMessageAsync(const platform::Dictionary& m);
  void handleShowStoreMessageAsync(const platform::Dictionary& m);
  void handlePlayMessage(const platform::Dictionary& m);
  void handleBrowserMessage(const platform::Dictionary& m);
  void handleLogMessage(const platform::Dictionary& m);
  void handleUpdateForecastMessage(const platform::Dictionary& m);
  void handleMftMessage(const platform::Dictionary& m);
  void handleMediaStartedMessage(const platform::Dictionary& m);
  void handleMediaFinishedMessage(const platform::Dictionary& m);
  void handleGetSystemIdentifierMessage(const platform::Dictionary& m);
  void handleGetAdvertiserIdEnabledMessage(const platform::Dictionary& m);

  // makeRequest's reply, on the session thread.
  void sendRequestMessage(const platform::Dictionary& message);
  void makeRequestDidSucceed(GH_HTTPRequest& request);
  void makeRequestDidFail(GH_HTTPRequest& request);

  // As a child's delegate: only the state report counts.
  void activityControllerDidTransitionFromStateToState(KDActivityViewController* child, int32_t from,
                                                       int32_t to) override;

  void videoViewControllerWillStartPlaying(KDVideoViewController*) override;
  void videoViewControllerDidFinishPlaying(KDVideoViewController*) override;
  void videoViewControllerVideoUnavailable(KDVideoViewController*) override;
  void webBrowserControllerDidDismiss(KDWebBrowserController*) override;

  // The one store the page may name: there is no store view on this platform.
  static bool storeViewAvailable() { return false; }
  // Pages may open web pages only; the platform gets store links only.
  static bool isWebURL(const std::string& url);
  // Used alongside isWebURL to split page links between the web browser and the platform.
  static bool isStoreURL(const std::string& url);
  // Whether `url` goes to the engagement API's own host.
  static bool isAPIURL(const std::string& url);
  // Whether `url` is of one of the service's origins (API, portal, ads): only
  // pages from those may use the bridge.
  static bool isServiceURL(const std::string& url);

 private:
  // Hands out shared ownership of this object for callers that need a shared_ptr, such as the
  // did-replace report.
  std::shared_ptr<KDActivityViewController> self();
  void stopVideoTimer();
  void dismissVideoController();
  // Kept apart from shouldPresentAsView(): that getter gives the requested mode, and this field
  // holds a separate flag that starts false.
  bool presentedAsView() const { return presentedAsView_; }

  // Zero is KDActivityControllerStateIdle.
  int32_t controllerState_ = 0;
  // A plain pointer, so the controller does not keep its delegate alive and the owner must outlive
  // it or clear it.
  KDActivityViewControllerDelegate* delegate_ = nullptr;
  // The timer behind stopVideoTimer.
  std::shared_ptr<platform::Timer> videoTimer_;
  std::shared_ptr<platform::ui::ViewController> presentingController_;
  std::shared_ptr<platform::ui::View> presentingView_;
  // The controller put on screen by presentControllerAnimated, kept here so
  // dismissPresentedControllerAnimated can find it.
  std::shared_ptr<platform::ui::ViewController> presentedController_;
  bool isSelfPresenting_ = false;
  std::optional<std::vector<std::string>> supportedOrientations_;
  bool isPreparing_ = false;
  // Owned through a shared_ptr, unlike `delegate_`, so the child lives as long as this field holds
  // it.
  std::shared_ptr<KDActivityViewController> loadingChildController_;
  bool presentLoadingControllerAsChild_ = false;
  bool isMediaPlaying_ = false;
  // Empty until set or first read through contentDataSource().
  std::shared_ptr<KDActivityContentSource> contentDataSource_;
  std::shared_ptr<KDVideoViewController> videoController_;
  // A request only, since shouldPresentAsView() still returns false for portals.
  bool shouldPresentAsView_ = true;
  bool presentViewControllerInKeyWindow_ = false;
  std::optional<std::string> contentURL_;
  // Portal by default, so a new controller presents as a view controller until another type is
  // set.
  int32_t activityType_ = kTypePortal;
  // No setter: code outside the class can only read it.
  std::optional<platform::Dictionary> activityData_;
  // Holds a page's open command across setOpenJSMessage and later reads.
  std::optional<platform::Dictionary> openJSMessage_;
  platform::Value presentationInfo_;
  bool presentedAsView_ = false;
  int autoresizingMask_ = 0;
  // Created on demand behind webView().
  std::shared_ptr<platform::web::DrawnWebView> webView_;
  // The page's commands waiting for answers, and scripts into the page.
  webhost::CommandBridge bridge_;
  // Where the page sits, and its loading cover.
  webhost::PageHost pageHost_;
  // Posted work checks this before touching the controller.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
