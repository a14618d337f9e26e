/*
 * Hosts one activity page in a drawn web view and drives it through a state machine. Content is
 * fetched by a content source on the session thread or loaded straight from a URL. The web view's
 * finished load moves the controller to loaded, present places it as a subview or as a modal
 * controller, and dismissView tears everything down to idle. Each change goes to the delegate
 * through setControllerState, which both the activity handle and a parent controller rely on.
 * Pages talk back through the JSBridge scheme: each notification is read by script, parsed,
 * stamped with an id, remembered by the bridge, dispatched by name through a fixed command table,
 * and answered through finishMessageHandling.
 */
#include "engagement/KDActivityViewController.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <exception>

#include "engagement/Config.h"
#include "engagement/KDJSBridge.h"
#include "engagement/KDKudosUtils.h"
#include "engagement/KDLog.h"
#include "engagement/KDSession.h"
#include "engagement/KDSharedUDID.h"
#include "engagement/KDSignatureUtils.h"
#include "engagement/KDURLUtils.h"
#include "http/GH_HTTPRequest.h"
#include "http/KDJSONHelper.h"
#include "platform/image/image.h"
#include "platform/runloop/clock.h"
#include "platform/media/movie_player.h"
#include "platform/ui/application.h"
#include "platform/ui/controls/activity_indicator_view.h"
#include "platform/ui/controls/button.h"
#include "platform/ui/controls/label.h"
#include "platform/ui/url_opener.h"
#include "platform/ui/window.h"
#include "platform/net/http_stream.h"
#include "platform/net/url.h"
#include "webhost/url_policy.h"

using platform::Dictionary;
using platform::Value;
using platform::ui::Rect;

namespace {

// The loading view's close button: a white cross in a dark disc, 24 x 24 (PNG).
const char* const kCloseGlyphPNG =
    "iVBORw0KGgoAAAANSUhEUgAAABgAAAAYCAYAAADgdz34AAABFklEQVR42r1WwQ2EIBCkBEvwaQP+TWzACqzBrz+K8G8HXjmW"
    "YUIDewxxzR4HnJc72GQSgrszsLuASt0wIuosJgt9AuNO/WKWoLZYLQ6K23H61N+Sa8my7ztt20bLsjhgjDnP9B3iyuLBESDq"
    "+56apgkC3+AjDLFVSsCRG2NoHMcosQ/4IoZFkmmB4zAMt8kZiBEiOlRQZ7zytm3dOCWGb/CBL+9EWC0FVs653DbbPM9v5Jjz"
    "FwWImqxSwLWiLChWJ02KSHKY3CU4uIXlIXJtl1oli4Tm/DjRwp06T+VLelIin8i9NE1X9+AAxYoZEomRA+C6uqmEQPYU5S1y"
    "9jYtddDyXhXZL7si13WRByf7k1ns0f/nb8sTpAm9NSeoW1IAAAAASUVORK5CYII=";

// Decoded once into a function-local static. If decoding fails, every caller gets a null image for
// the rest of the process.
std::shared_ptr<const platform::image::Image> closeGlyph() {
  static const std::shared_ptr<const platform::image::Image> glyph = [] {
    const platform::Data png = KDKudosUtils::dataWithBase64EncodedString(kCloseGlyphPNG);
    auto image = platform::image::decode(png.data(), png.size());
    return image ? std::make_shared<const platform::image::Image>(std::move(*image)) : nullptr;
  }();
  return glyph;
}

// A value that cannot be serialised becomes an empty JSON object, so the script built from it
// stays well formed.
std::string toJSON(const Value& v) { return KDJSONHelper::JSONRepresentation(v).value_or("{}"); }

std::string lower(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// An absent key and a non-string value both yield nullopt.
std::optional<std::string> stringOf(const Dictionary& d, std::string_view key) {
  const Value* v = d.find(key);
  if (!v || !v->isString()) return std::nullopt;
  return v->string();
}

// The commands a page may name; nothing else is reachable by name.
using Handler = void (KDActivityViewController::*)(const Dictionary&);
// async marks handlers that answer the page later themselves; startMessageHandling finishes every
// other handler as soon as it returns.
struct Command {
  Handler handler;
  bool async;
};
const std::map<std::string, Command>& commandTable() {
  static const std::map<std::string, Command> table = {
      {"display", {&KDActivityViewController::handleDisplayMessage, false}},
      {"close", {&KDActivityViewController::handleCloseMessage, false}},
      {"open", {&KDActivityViewController::handleOpenMessageAsync, true}},
      {"makeRequest", {&KDActivityViewController::handleMakeRequestMessageAsync, true}},
      {"showStore", {&KDActivityViewController::handleShowStoreMessageAsync, true}},
      {"play", {&KDActivityViewController::handlePlayMessage, false}},
      {"browser", {&KDActivityViewController::handleBrowserMessage, false}},
      {"log", {&KDActivityViewController::handleLogMessage, false}},
      {"updateForecast", {&KDActivityViewController::handleUpdateForecastMessage, false}},
      {"mft", {&KDActivityViewController::handleMftMessage, false}},
      {"mediaStarted", {&KDActivityViewController::handleMediaStartedMessage, false}},
      {"mediaFinished", {&KDActivityViewController::handleMediaFinishedMessage, false}},
      {"getSystemIdentifier", {&KDActivityViewController::handleGetSystemIdentifierMessage, false}},
      {"getAdvertiserIdEnabled", {&KDActivityViewController::handleGetAdvertiserIdEnabledMessage, false}},
  };
  return table;
}

// The handler as the page wrote it: the first letter in either case, the rest exact.
const Command* findCommand(const std::string& name) {
  // An empty name matches nothing. For example, "MakeRequest" is lowered to "makeRequest" and
  // matches, while "makerequest" does not.
  if (name.empty()) return nullptr;
  std::string key = name;
  key[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(key[0])));
  auto it = commandTable().find(key);
  return it == commandTable().end() ? nullptr : &it->second;
}

// Converts the screen bounds into the given view's coordinates through the key window. Without a
// view or a key window, the raw screen bounds are returned.
Rect applicationFrameIn(platform::ui::View* view) {
  Rect frame = platform::ui::Screen::bounds();
  auto* window = platform::ui::Application::shared().keyWindow();
  if (view && window) return window->convertRectToView(frame, view);
  return frame;
}

}  // namespace

KDActivityViewController::KDActivityViewController()
    : bridge_([](const std::string& line) { kdLogDetail("executeJS", __LINE__, "%s", line.c_str()); }) {
  // Only URLs starting with the read-notification prefix are handled. For each one, the bridge
  // runs a script that reads the pending notification by id, and the result must parse to a
  // dictionary to be acted on.
  bridge_.registerScheme("JSBridge", [this](const std::string& url) {
    if (url.rfind(KDJSBridge::kReadNotificationPrefix, 0) != 0) return;
    // The bridge answers the service's own pages only, not a page of another
    // site that one of them linked to.
    if (webView_ && !isServiceURL(webView_->documentURL())) {
      webView_->logForPage("kudos", "bridge command refused: the page is not the service's");
      return;
    }
    if (auto id = KDJSBridge::getJSNotificationId(url)) {
      auto parsed = KDJSONHelper::JSONValue(bridge_.evaluate(KDJSBridge::readNotificationScript(*id)));
      if (parsed && parsed->isDictionary())
        webViewDidReceiveJSNotificationWithDictionary(KDJSBridge::translateDictionary(*parsed));
    }
  });
}

KDActivityViewController::~KDActivityViewController() {
  *alive_ = false;
  platform::NotificationCenter::defaultCenter().removeObserver(this);
  if (contentDataSource_) contentDataSource_->setDelegate(nullptr);
  if (webView_) webView_->setDelegate(nullptr);
  stopVideoTimer();
  if (loadingChildController_) loadingChildController_->setDelegate(nullptr);
}

// Casts the base's shared pointer, so the controller must already be owned by one.
std::shared_ptr<KDActivityViewController> KDActivityViewController::self() {
  return std::static_pointer_cast<KDActivityViewController>(shared_from_this());
}

void KDActivityViewController::setControllerState(int32_t state) {
  kdLogDetail(__func__, __LINE__, "Transitioned to state: %i", state);
  // The old state is read before the write so the delegate receives both. The delegate is called
  // synchronously and may re-enter this controller.
  const int32_t old = controllerState_;
  controllerState_ = state;
  if (delegate_) delegate_->activityControllerDidTransitionFromStateToState(this, old, state);
}

KDActivityContentSource& KDActivityViewController::contentDataSource() {
  // Built from the current session on first use unless one was set. A child opened by the page is
  // given its parent's source.
  if (!contentDataSource_) {
    KDSession* session = KDSession::currentSession();
    contentDataSource_ = std::make_shared<KDActivityContentSource>(
        session->backend(), session->activityDataManager(), GH_HTTPRequest::threadForRequest(nullptr));
  }
  return *contentDataSource_;
}

void KDActivityViewController::setContentDataSource(std::shared_ptr<KDActivityContentSource> source) {
  contentDataSource_ = std::move(source);
}

// --- Finding where to present ---

std::shared_ptr<platform::ui::ViewController> KDActivityViewController::presentingController() {
  // Resolution order is: an explicit controller; nothing when key-window presenting is set; the
  // config's current controller; the key window's root; then the frontmost visible subview owned
  // by a controller. Only the last two results are cached.
  if (presentingController_) return presentingController_;
  Config& config = KDSession::currentSession()->config();
  if (presentViewControllerInKeyWindow_ || config.presentInKeyWindow()) {
    kdLogDetail(__func__, __LINE__, "Presenting controller is nil - should present in key window.");
    return nullptr;
  }
  if (auto current = config.currentViewController()) return current;
  platform::ui::Window* window = config.currentKeyWindow();
  if (!window) return nullptr;
  std::shared_ptr<platform::ui::ViewController> found = window->rootViewController() ? window->rootViewController()->shared_from_this() : nullptr;
  if (!found) {
    kdLogDetail(__func__, __LINE__, "Root UIViewController unavailable, determining by raversing UIWindow subviews");
    const auto& subviews = window->subviews();
    // Walks subviews from the front, skipping hidden ones, until one's next responder is a view
    // controller.
    for (auto it = subviews.rbegin(); it != subviews.rend() && !found; ++it) {
      if ((*it)->isHidden()) continue;
      if (auto* owner = dynamic_cast<platform::ui::ViewController*>((*it)->nextResponder()))
        found = owner->shared_from_this();
    }
  }
  if (!found) return nullptr;
  while (found->modalViewController()) found = found->modalViewController()->shared_from_this();
  presentingController_ = found;
  return found;
}

// Cached after the first lookup and cleared by dismissView. When no controller is found, it falls
// back to the key window itself.
std::shared_ptr<platform::ui::View> KDActivityViewController::presentingView() {
  if (presentingView_) return presentingView_;
  if (auto controller = presentingController()) {
    presentingView_ = controller->viewShared();
  } else if (auto* window = KDSession::currentSession()->config().currentKeyWindow()) {
    presentingView_ = window->shared_from_this();
  }
  return presentingView_;
}

// --- View ---

platform::web::DrawnWebView* KDActivityViewController::webView() {
  // Reading view() runs loadView the first time, which creates webView_.
  view();
  return webView_.get();
}

void KDActivityViewController::loadView() {
  webView_ = std::make_shared<platform::web::DrawnWebView>(platform::ui::Screen::bounds());
  webView_->setBackgroundColor(platform::ui::Color::clear());
  webView_->setClipsToBounds(false);
  webView_->setMultipleTouchEnabled(true);
  // The page size is fixed from the screen-sized frame at creation and is not updated by later
  // resizes here.
  webView_->setPageSize(static_cast<int>(webView_->frame().size.width), static_cast<int>(webView_->frame().size.height));
  webView_->setDelegate(this);
  bridge_.setWebView(webView_.get());
  setView(webView_);
}

void KDActivityViewController::viewWillAppear(bool animated) {
  ViewController::viewWillAppear(animated);
  // A controller shown by someone else that has already loaded presents itself when it appears.
  if (!isSelfPresenting_ && controllerState_ == KDActivityControllerStateLoaded) present();
}

// An explicit orientation list wins: a code outside the four known ones is refused, and the rest
// must appear in the list by name. Otherwise, a portal with locked orientation allows only codes 1
// and 2, the portrait entries, and anything else is allowed.
bool KDActivityViewController::shouldAutorotateToInterfaceOrientation(int orientation) const {
  static const std::map<int, std::string> names = {
      {1, "UIInterfaceOrientationPortrait"},
      {2, "UIInterfaceOrientationPortraitUpsideDown"},
      {3, "UIInterfaceOrientationLandscapeRight"},
      {4, "UIInterfaceOrientationLandscapeLeft"},
  };
  if (supportedOrientations_) {
    auto it = names.find(orientation);
    if (it == names.end()) return false;
    return std::find(supportedOrientations_->begin(), supportedOrientations_->end(), it->second) !=
           supportedOrientations_->end();
  }
  if (activityType_ == kTypePortal && KDSession::currentSession()->isPortalOrientationLocked())
    return orientation == 1 || orientation == 2;
  return true;
}

// --- Starting ---

void KDActivityViewController::presentInCurrentContext() {
  // Loaded content is shown at once. A content URL loads with the loader, in the web view except
  // for claims. Otherwise content is fetched by type, and only portals show the loader at this
  // point.
  isSelfPresenting_ = true;
  if (controllerState_ == KDActivityControllerStateLoaded) {
    present();
  } else if (contentURL_) {
    loadContentFromURLInWebViewPresentLoader(*contentURL_, activityType_ != kTypeClaim, true);
  } else {
    if (activityType_ == kTypePortal) presentLoadingView();
    loadContentForActivityType(activityType_);
  }
}

void KDActivityViewController::prepare() {
  if (controllerState_ == KDActivityControllerStateLoaded) return;
  // isPreparing_ stops webViewDidFinishLoad from presenting and stops presentLoadingView from
  // putting up a cover, so preparing only loads.
  isPreparing_ = true;
  if (contentURL_)
    loadContentFromURLInWebViewPresentLoader(*contentURL_, true, false);
  else
    loadContentForActivityType(activityType_);
}

void KDActivityViewController::loadContentFromURLInWebViewPresentLoader(const std::string& url, bool inWebView,
                                                                       bool presentLoader) {
  if (presentLoader) presentLoadingView();
  // inWebView false routes the URL through the content source, which signs claim requests and
  // reports back on the session thread.
  if (inWebView) {
    startLoadingWebViewContentOrURL(std::nullopt, url);
  } else {
    contentDataSource().setDelegate(this);
    contentDataSource().fetchContentWithUrlSignRequest(url, activityType_ == kTypeClaim);
  }
}

void KDActivityViewController::loadContentForActivityType(int32_t type) {
  switch (type) {
    case kTypeAchievement:
      contentDataSource().setDelegate(this);
      contentDataSource().fetchContentForActivity(std::nullopt);
      return;
    case kTypePortal: {
      std::optional<Dictionary> info;
      if (presentationInfo_.isDictionary()) info = presentationInfo_.dictionary();
      startLoadingWebViewContentOrURL(std::nullopt, KDURLUtils::urlBaseForPortal(info));
      return;
    }
    case kTypeIntro:
      contentDataSource().setDelegate(this);
      contentDataSource().fetchContentForActivity(std::string("intro"));
      return;
    case kTypeClaim: {
      // For example, a claimURL whose query is a=1 is split and its query parsed into params.
      // These are rebuilt into a query with method and timestamp. The stripped base then gets "?"
      // and that query, plus "&sig=" and the signature when one is produced.
      const std::string claimURL = presentationInfo_["claimURL"].asString();
      const auto parts = KDURLUtils::splitURL(claimURL);
      const Value params(KDURLUtils::parseQueryString(parts ? parts->query : ""));
      const std::string query = KDURLUtils::queryStringURLForBaseWithParamsWithMethodWithTimestamp("", params, "GET", true);
      const std::string stripped = KDURLUtils::stripURL(claimURL);
      KDSession* session = KDSession::currentSession();
      std::string url = stripped + "?" + query;
      if (auto sig = KDSignatureUtils::signatureForURLWithMethodWithQueryWithAppKeyWithSessionId(
              stripped, "GET", query, session->apiKey().value_or(""), session->sessionId().value_or("")))
        url += "&sig=" + *sig;
      startLoadingWebViewContentOrURL(std::nullopt, url);
      return;
    }
    default:
      // Unknown types load contentURL_ when it is set; otherwise nothing happens and the state is
      // left unchanged.
      if (contentURL_) startLoadingWebViewContentOrURL(std::nullopt, *contentURL_);
  }
}

void KDActivityViewController::startLoadingWebViewContentOrURL(const std::optional<std::string>& content,
                                                               const std::string& url) {
  kdLogDetail(__func__, __LINE__, "Start web content loading, url: %s, content: %s", url.c_str(),
              content ? "(page)" : "(null)");
  // A reload while presented keeps the presented state, so the delegate does not see a second
  // loading cycle.
  if (controllerState_ != KDActivityControllerStatePresented) setControllerState(KDActivityControllerStateLoadingPage);
  auto* web = webView();
  if (web->isLoading()) web->stopLoading();
  web->setDelegate(this);
  // Fetched content is loaded as an HTML string with url as its base; without content, the URL
  // itself is requested.
  if (content) {
    web->loadHTMLStringBaseURL(*content, url);
  } else {
    platform::net::URLRequest request;
    request.url = url;
    web->loadRequest(request);
  }
}

// --- Content source (session thread) ---

void KDActivityViewController::activityContentSourceWillLoadContent(KDActivityContentSource*) {
  // Content-source callbacks arrive off the main thread. Each one hops to the main run loop and
  // checks the weak alive flag, because the task may run after the controller is gone.
  std::weak_ptr<bool> alive = alive_;
  platform::RunLoop::main().post([this, alive] {
    if (alive.lock()) setControllerState(KDActivityControllerStateFetchingContent);
  });
}

void KDActivityViewController::activityContentSourceDidLoadContentWithURLForActivityData(
    KDActivityContentSource*, const std::string& content, const std::string& url,
    const std::optional<Dictionary>& activityData) {
  std::weak_ptr<bool> alive = alive_;
  platform::RunLoop::main().post([this, alive, content, url, activityData] {
    // Dropped unless the controller is still fetching, so a result arriving after a dismiss is
    // ignored.
    if (!alive.lock() || controllerState_ != KDActivityControllerStateFetchingContent) return;
    activityData_ = activityData;
    startLoadingWebViewContentOrURL(content, url);
  });
}

void KDActivityViewController::activityContentSourceContentUnavailalbe(KDActivityContentSource*) {
  std::weak_ptr<bool> alive = alive_;
  platform::RunLoop::main().post([this, alive] {
    if (!alive.lock() || controllerState_ != KDActivityControllerStateFetchingContent) return;
    // Marked unavailable before dismissing; dismissView keeps that state instead of moving to
    // idle.
    setControllerState(KDActivityControllerStateUnavailable);
    dismiss();
  });
}

// --- Web view reports ---

void KDActivityViewController::webViewDidFinishLoad(platform::web::WebView&) {
  // Load reports arriving after the controller went idle are ignored.
  if (controllerState_ == KDActivityControllerStateIdle) return;
  // The first finished load moves loading to loaded, and a prepare stops there. Later loads while
  // presented go straight to the should-present check.
  if (controllerState_ == KDActivityControllerStateLoadingPage) {
    setControllerState(KDActivityControllerStateLoaded);
    if (isPreparing_) return;
  }
  if (delegate_) {
    auto should = delegate_->activityControllerShouldPresent(this);
    // An empty answer counts as yes; only an explicit false holds the page back.
    if (should && !*should) return;
  }
  present();
}

void KDActivityViewController::webViewDidFailLoadWithError(platform::web::WebView&, const platform::Error& error) {
  sendServerLogErrorMessage("Web view load failure, error: " + error.localizedDescription());
  // Only a failure during page loading is marked unavailable, but every failure dismisses.
  if (controllerState_ == KDActivityControllerStateLoadingPage) setControllerState(KDActivityControllerStateUnavailable);
  dismiss();
}

// --- Presenting ---

void KDActivityViewController::present() {
  // Presenting twice is a no-op. The load event is dispatched with the command parameters before
  // the view is placed.
  if (controllerState_ == KDActivityControllerStatePresented) return;
  dismissLoadingView();
  dispatchEvent("load", toJSON(Value(jsCommandParameters())));
  if (isSelfPresenting_) {
    kdLogDetail(__func__, __LINE__, "Presenting activity, type: %i, content url: %s, presentAsView: %i", activityType_,
                contentURL_.value_or("(null)").c_str(), shouldPresentAsView());
    const bool ok = shouldPresentAsView() ? presentAsView() : presentAsViewController();
    setControllerState(ok ? KDActivityControllerStatePresented : KDActivityControllerStateUnavailable);
  } else {
    // When not self-presenting, another controller has already shown this one, so only the state
    // changes.
    setControllerState(KDActivityControllerStatePresented);
  }
}

void KDActivityViewController::resizeViewToFullScreen() {
  auto presenting = presentingView();
  view()->setFrame(applicationFrameIn(presenting.get()));
  // Full screen sets the full-screen autoresizing mask, replacing any frame placement the page
  // asked for.
  autoresizingMask_ = webhost::kFullScreenMask;
  view()->setAutoresizingMask(static_cast<unsigned>(autoresizingMask_));
}

bool KDActivityViewController::presentAsView() {
  resizeViewToFullScreen();
  auto presenting = presentingView();
  // With nothing to present into, the controller tears itself down and reports failure, and
  // present then records unavailable.
  if (!presenting) {
    dismissView();
    return false;
  }
  kdLogShort("Presenting in superview");
  // The frame is computed in the presenting view's superview coordinates. presentedAsView_ decides
  // how dismissView later removes the page.
  pageHost_.presentAsView(*presenting, viewShared(), applicationFrameIn(presenting->superview()));
  presentedAsView_ = true;
  return true;
}

bool KDActivityViewController::presentAsViewController() {
  if (auto controller = presentingController()) {
    kdLogShort("Presenting in controller");
    controller->presentModalViewController(self(), false);
    presentedAsView_ = false;
    return true;
  }
  kdLogDetail(__func__, __LINE__, "No presenting controller, will present in view instead.");
  // Falls back to a subview when no presenting controller can be found.
  return presentAsView();
}

void KDActivityViewController::dismissAsView() {
  pageHost_.dismissAsView(*view());
}

void KDActivityViewController::dismissAsViewController() {
  // Without a presenting controller, the view is simply removed from its superview if it was
  // loaded.
  if (auto controller = presentingController())
    controller->dismissModalViewControllerAnimated(false);
  else if (isViewLoaded())
    view()->removeFromSuperview();
}

void KDActivityViewController::presentLoadingView() {
  // At most one cover at a time, and none while preparing. The close button's callback checks the
  // weak alive flag before dismissing.
  if (pageHost_.loadingCover() || isPreparing_) return;
  auto presenting = presentingView();
  std::weak_ptr<bool> alive = alive_;
  pageHost_.presentLoadingCover(presenting.get(), applicationFrameIn(presenting.get()), isSelfPresenting_ ? 0.8f : 1.0f,
                                [this, alive] {
                                  if (alive.lock()) handleLoadingViewCloseButtonPressed();
                                },
                                isSelfPresenting_ ? 0.3 : 0, closeGlyph());
}

void KDActivityViewController::dismissLoadingView() { pageHost_.dismissLoadingCover(); }

void KDActivityViewController::handleLoadingViewCloseButtonPressed() { dismiss(); }

// --- Dismissing ---

void KDActivityViewController::dismiss() {
  // Dismissing again while idle or already dismissing does nothing.
  if (controllerState_ == KDActivityControllerStateIdle || controllerState_ == KDActivityControllerStateDismissing)
    return;
  // A controller presented by someone else leaves through its own modal dismissal rather than the
  // full teardown.
  if (isSelfPresenting_)
    dismissView();
  else
    dismissModalViewControllerAnimated(false);
}

void KDActivityViewController::dismissView() {
  // Holds a strong reference so delegate calls made during teardown cannot destroy the controller
  // mid-method.
  auto keep = self();
  platform::NotificationCenter::defaultCenter().removeObserver(this);
  // Detaches and cancels each source of late callbacks before any state change, so nothing
  // re-enters during teardown.
  if (contentDataSource_) {
    contentDataSource_->setDelegate(nullptr);
    contentDataSource_->cancelFetch();
  }
  if (loadingChildController_) {
    loadingChildController_->setDelegate(nullptr);
    loadingChildController_->dismissView();
    loadingChildController_.reset();
  }
  dismissPresentedControllerAnimated(false);
  dismissVideoController();
  if (webView_) {
    webView_->setDelegate(nullptr);
    webView_->stopLoading();
  }
  // Only a presented controller passes through dismissing while its view is removed;
  // presentedAsView_ chooses how.
  if (controllerState_ == KDActivityControllerStatePresented) {
    setControllerState(KDActivityControllerStateDismissing);
    if (presentedAsView_)
      dismissAsView();
    else
      dismissAsViewController();
  }
  // A cover still up means the page never got as far as presenting, and it is removed here.
  if (pageHost_.loadingCover()) {
    // A failed load stays unavailable.
    if (controllerState_ != KDActivityControllerStateUnavailable) setControllerState(KDActivityControllerStateDismissing);
    dismissLoadingView();
  }
  presentingController_.reset();
  presentingView_.reset();
  // Unavailable is final; otherwise the controller ends idle, which the activity handle treats as
  // the end of the activity.
  if (controllerState_ != KDActivityControllerStateUnavailable) setControllerState(KDActivityControllerStateIdle);
}

// --- Frames ---

void KDActivityViewController::resizeViewWithParameters(const Dictionary& params) {
  // Reads numeric width, height and offsets, and string alignments, from the page. Missing offsets
  // become 0, and missing sizes stay empty for placePage to resolve. The centre callback lets the
  // delegate choose the position for a given size.
  auto presenting = presentingView();
  const Rect bounds = presenting ? presenting->bounds() : platform::ui::Screen::bounds();
  auto number = [&](const char* key) -> std::optional<double> {
    const Value* v = params.find(key);
    if (v && (v->isInteger() || v->isReal())) return v->asDouble();
    return std::nullopt;
  };
  webhost::FrameRequest request;
  request.width = number("width");
  request.height = number("height");
  request.horizontal = stringOf(params, "horizontal_alignment").value_or("");
  request.vertical = stringOf(params, "vertical_alignment").value_or("");
  request.horizontalOffset = number("horizontal_offset").value_or(0);
  request.verticalOffset = number("vertical_offset").value_or(0);
  const auto placement =
      webhost::placePage(bounds, view()->frame().size, request, [this](platform::ui::Size size) {
        return delegate_ ? delegate_->activityControllerCenterWithSize(this, size) : std::nullopt;
      });
  view()->setFrame(placement.frame);
  autoresizingMask_ = placement.autoresizingMask;
  view()->setAutoresizingMask(static_cast<unsigned>(autoresizingMask_));
}

// --- Modal controllers over the activity ---

void KDActivityViewController::presentControllerAnimated(std::shared_ptr<platform::ui::ViewController> controller,
                                                         bool animated) {
  // An activity shown as a subview has no modal slot of its own, so its presenting controller
  // shows the modal; otherwise this controller does. The result is remembered so
  // dismissPresentedControllerAnimated can close it.
  auto presenter = presentedAsView_ ? presentingController() : nullptr;
  if (presenter)
    presenter->presentModalViewController(controller, animated);
  else
    presentModalViewController(controller, animated);
  presentedController_ = std::move(controller);
}

void KDActivityViewController::dismissPresentedControllerAnimated(bool animated) {
  if (!presentedController_) return;
  // The member is emptied before dismissing, so a re-entrant call finds nothing left to dismiss.
  auto shown = std::move(presentedController_);
  presentedController_.reset();
  shown->dismissModalViewControllerAnimated(animated);
}

// --- Bridge: page to SDK ---

bool KDActivityViewController::isWebURL(const std::string& url) { return webhost::isWebURL(url); }

bool KDActivityViewController::isStoreURL(const std::string& url) { return webhost::isStoreURL(url); }

namespace {
bool sameWebOrigin(const std::string& a, const std::string& b) {
  const auto x = platform::net::splitURL(a), y = platform::net::splitURL(b);
  return x && y && x->scheme == y->scheme && x->host == y->host && x->port == y->port;
}
}  // namespace

// Matches the configured server URL's origin; paths are not compared.
bool KDActivityViewController::isAPIURL(const std::string& url) {
  return isWebURL(url) && sameWebOrigin(url, KDSession::currentSession()->config().ServerUrl());
}

bool KDActivityViewController::isServiceURL(const std::string& url) {
  if (!isWebURL(url)) return false;
  const Config& config = KDSession::currentSession()->config();
  // Any of the server, portal and ad origins counts as the service.
  for (const std::string& service : {config.ServerUrl(), config.portalUrl(), config.adUrl()})
    if (sameWebOrigin(url, service)) return true;
  return false;
}

bool KDActivityViewController::webViewShouldStartLoadWithRequestNavigationType(platform::web::WebView&,
                                                                               const platform::net::URLRequest& request,
                                                                               platform::web::NavigationType) {
  const std::string& url = request.url;
  // Bridge reads go to the bridge's own router and the page does not navigate.
  if (url.rfind(KDJSBridge::kReadNotificationPrefix, 0) == 0) {
    bridge_.routeNavigation(url);
    return false;
  }
  kdLogDetail(__func__, __LINE__, "URL: %s", url.c_str());
  const webhost::UrlRoute route = webhost::UrlPolicy().route(url);
  // Store and contact links are never loaded inside the page.
  if (route == webhost::UrlRoute::Store || route == webhost::UrlRoute::Contact) {
    kdLogDetail(__func__, __LINE__, "protocol: %s", platform::net::urlScheme(url).c_str());
    // Only store links leave for the platform; a page does not dial or write mail.
    if (route == webhost::UrlRoute::Store) platform::ui::UrlOpener::shared().openURL(url);
    return false;
  }
  const auto sep = url.find("://");
  // A URL with no scheme separator loads unless it is about:blank.
  if (sep == std::string::npos) return url != "about:blank";
  const std::string scheme = url.substr(0, sep);
  if (scheme == "external") {
    const std::string opened = "http://" + url.substr(sep + 3);
    kdLogDetail(__func__, __LINE__, "%s", opened.c_str());
    platform::ui::UrlOpener::shared().openURL(opened);
    return false;
  }
  // JSBridge navigations load only while the activity is presented.
  if (scheme == "JSBridge") return controllerState_ == KDActivityControllerStatePresented;
  return true;
}

void KDActivityViewController::webViewDidReceiveJSNotificationWithDictionary(const Value& notification) {
  // The notification's message field is itself a JSON string, and it must decode to a dictionary.
  auto message = KDJSONHelper::JSONValue(notification["message"].stringOr());
  if (!message || !message->isDictionary()) {
    sendServerLogErrorMessage("Invalid JSBridge command:(null), message: " + notification["message"].asString());
    return;
  }
  startMessageHandling(message->dictionary());
}

void KDActivityViewController::startMessageHandling(const Dictionary& original) {
  // Holds a strong reference because a handler may dismiss this controller and drop its last
  // owner. The error log uses the page's original message, without the added id.
  auto keep = self();
  Dictionary message = original;
  const std::string id = KDSession::stringWithUUID();
  message.set(kMessageIdKey, id);
  // Past the bridge's bound of waiting commands the page's command is not run.
  if (!bridge_.remember(id, message)) return;
  kdLogDetail(__func__, __LINE__, "Processing JS message: %s", stringOf(message, "handler").value_or("(null)").c_str());
  const auto handler = stringOf(message, "handler");
  const Command* command = handler ? findCommand(*handler) : nullptr;
  if (!command) {
    sendServerLogErrorMessage("Invalid JSBridge command:" + handler.value_or("(null)") + ", message: " +
                              toJSON(Value(original)));
    return;
  }
  // Synchronous handlers are answered here once they return; async ones call finishMessageHandling
  // themselves. An exception logs the message and tears the activity down.
  try {
    (this->*(command->handler))(message);
    if (!command->async) finishMessageHandling(message);
  } catch (const std::exception& e) {
    sendServerLogErrorMessage("Exception while processing JSBridge message: " + toJSON(Value(original)) +
                              ", exception: " + e.what() + ", call stack: (null)");
    dismissView();
  }
}

void KDActivityViewController::finishMessageHandling(const Dictionary& message, const Dictionary& callbackParameters) {
  // The message is forgotten by id before the callback checks, so it is released even when the
  // page asked for no answer. Parameters are set after _id and may overwrite it.
  const std::string id = message.get(kMessageIdKey).asString();
  bridge_.forget(id);
  const Value* callback = message.find("callback");
  if (!callback || !callback->isDictionary()) return;
  const std::string name = (*callback)["name"].asString();
  // The callback's name is pasted into script: the bridge calls plain names only.
  if (!webhost::CommandBridge::isScriptIdentifier(name)) return;
  Dictionary answer;
  answer.set("_id", (*callback)["_id"]);
  for (const auto& [key, value] : callbackParameters) answer.set(key, value);
  bridge_.callFunction(name, toJSON(Value(answer)));
}

// Finds a remembered message by handler name; the open flow uses it to answer the page once the
// child has loaded.
std::optional<Dictionary> KDActivityViewController::currentMessageForHandler(const std::string& handler) const {
  return bridge_.pendingMessageWith("handler", handler);
}

void KDActivityViewController::executeJS(const std::string& script) { bridge_.evaluate(script); }

void KDActivityViewController::dispatchEvent(const std::string& event, const std::string& json) {
  // The event name is inserted between single quotes as it stands; every caller here passes a
  // fixed name.
  executeJS("GreyhoundEventDispatcher.dispatch('" + event + "'," + json + ");");
}

void KDActivityViewController::sendServerLogErrorMessage(const std::string& message) {
  KDSession::currentSession()->logErrorMessageException(std::nullopt, message, std::nullopt);
}

// Starts from the open message passed down by a parent. It adds each session metadata entry as
// user[data][key], a timestamp as z, the average bandwidth, the activity data and the session
// data. For example, metadata level=3 becomes user[data][level]=3.
Dictionary KDActivityViewController::jsCommandParameters() {
  Dictionary params = openJSMessage_.value_or(Dictionary{});
  KDSession* session = KDSession::currentSession();
  for (const auto& [key, value] : session->metaData()) params.set("user[data][" + key + "]", value);
  params.set("z", std::to_string(KDURLUtils::longForDate(platform::Date{platform::Clock::shared().wallSeconds()})));
  params.set("ad[avgBandwidthPerSecond]", std::to_string(GH_HTTPRequest::averageBandwidthUsedPerSecond()));
  if (activityData_) params.set("data", Value(*activityData_));
  params.set("global_data", Value(session->activityDataManager().sessionData()));
  // Found as presenting finds it, when the activity was given none.
  if (auto presenting = presentingView()) {
    // Width and height are rounded to whole numbers and sent as strings; for example, 320.4
    // becomes "320".
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.0f", presenting->bounds().size.width);
    params.set("width", std::string(buf));
    std::snprintf(buf, sizeof buf, "%.0f", presenting->bounds().size.height);
    params.set("height", std::string(buf));
  }
  return params;
}

// --- Commands ---

void KDActivityViewController::handleDisplayMessage(const Dictionary& m) {
  dismissLoadingView();
  if (m.get("display_type").asString() == "frame")
    resizeViewWithParameters(m);
  else
    resizeViewToFullScreen();
  dispatchEvent("show", toJSON(Value(jsCommandParameters())));
  // Metadata is cleared after the show event has carried it, so each set of metadata is sent with
  // one show.
  KDSession::currentSession()->clearMetaData();
}

void KDActivityViewController::handleCloseMessage(const Dictionary&) {
  // Reports any media still marked as playing before the page closes.
  notifyMediaFinished();
  dismiss();
}

void KDActivityViewController::handleOpenMessageAsync(const Dictionary& m) {
  const auto url = stringOf(m, "url");
  // Only web URLs may be opened; anything else is logged and the whole activity is torn down.
  if (!url || !isWebURL(*url)) {
    sendServerLogErrorMessage("Open message has nil URL, message: " + toJSON(Value(m)));
    dismissView();
    return;
  }
  // The child shares this controller's content source and is prepared, not presented. It reports
  // its states here, and the page's open message stays pending until the child has loaded.
  auto child = std::make_shared<KDActivityViewController>();
  child->setContentURL(*url);
  child->setContentDataSource(contentDataSource_);
  if (const Value* o = m.find("orientation"); o && o->isArray()) {
    static const std::map<std::string, std::string> names = {
        {"portrait", "UIInterfaceOrientationPortrait"},
        {"landscape-left", "UIInterfaceOrientationLandscapeLeft"},
        {"landscape-right", "UIInterfaceOrientationLandscapeRight"},
        {"portrait-upside-down", "UIInterfaceOrientationPortraitUpsideDown"},
    };
    std::vector<std::string> list;
    // Unknown words are dropped. An array with no known word yields an empty list, which refuses
    // every orientation.
    for (const Value& word : o->array())
      if (auto it = names.find(word.asString()); it != names.end()) list.push_back(it->second);
    child->setSupportedOrientations(list);
  }
  presentLoadingControllerAsChild_ = m.get("child").asBool();
  loadingChildController_ = child;
  child->setDelegate(this);
  child->prepare();
  notifyMediaFinished();
}

void KDActivityViewController::activityControllerDidTransitionFromStateToState(KDActivityViewController* child,
                                                                               int32_t, int32_t to) {
  // Only the child being opened is followed; reports from any other controller are ignored.
  if (child != loadingChildController_.get()) return;
  if (to == KDActivityControllerStateLoaded) {
    auto keep = self();
    // keep holds this controller and childShared holds the child, since the steps below release
    // the members that owned them.
    auto childShared = loadingChildController_;
    const auto open = currentMessageForHandler("open");
    if (open) finishMessageHandling(*open);
    // A child shown as such appears modally over this activity and is detached. Otherwise the
    // child replaces this controller: the delegate hears before and after, this controller is
    // dismissed, and the child starts in its place with the open message as its parameters.
    if (presentLoadingControllerAsChild_) {
      presentControllerAnimated(childShared, false);
      childShared->setDelegate(nullptr);
      loadingChildController_.reset();
    } else {
      // Keeps this controller alive until the end of the turn, after the dismissal and the
      // delegate's swap drop its other owners.
      platform::RunLoop::main().postAtEndOfTurn([keep] {});
      if (delegate_) delegate_->activityControllerWillReplaceSelfWithActivtyController(this, childShared.get());
      childShared->setDelegate(nullptr);
      loadingChildController_.reset();
      childShared->setOpenJSMessage(open);
      // Read before dismiss, so the did-replace report goes to the same delegate that received
      // will-replace.
      auto* delegate = delegate_;
      dismiss();
      childShared->setShouldPresentAsView(false);
      childShared->setPresentViewControllerInKeyWindow(presentViewControllerInKeyWindow_);
      childShared->setPresentingController(nullptr);
      childShared->presentInCurrentContext();
      if (delegate) delegate->activityControllerDidReplaceSelfWithActivtyController(this, childShared);
    }
  } else if (to == KDActivityControllerStateUnavailable) {
    // If the child fails, any modal shown over this activity is closed.
    dismissPresentedControllerAnimated(false);
  }
}

void KDActivityViewController::handleMakeRequestMessageAsync(const Dictionary& m) {
  const auto url = stringOf(m, "url");
  if (!url) {
    sendServerLogErrorMessage("Make message has nil URL, message: " + toJSON(Value(m)));
    dismissView();
    return;
  }
  // Requests go only to the API origin. A refused one is answered with an error rather than
  // dismissing the activity.
  if (!isAPIURL(*url)) {
    // Only the engagement API is asked on the page's behalf, with the session's credentials.
    sendServerLogErrorMessage("Make message URL is not the API's, message: " + toJSON(Value(m)));
    dispatchEvent("server.error");
    finishMessageHandling(m, Dictionary{{"error", "Request refused: not the API host."}});
    return;
  }
  // The method goes into the signed request's head as it stands.
  if (const Value* method = m.find("method"); method && !platform::net::isHttpToken(method->asString())) {
    sendServerLogErrorMessage("Make message method is not a token, message: " + toJSON(Value(m)));
    dispatchEvent("server.error");
    finishMessageHandling(m, Dictionary{{"error", "Request refused: the method is not a token."}});
    return;
  }
  KDSession* session = KDSession::currentSession();
  std::weak_ptr<KDActivityViewController> weak = self();
  // The request's own data lives under "_" names (its callbacks, its ids in
  // the store, whether it is signed): none of those may come from the page.
  Dictionary message;
  // For example, a page message with url, params and _jsonResponseObject keeps url and params and
  // drops the last.
  for (const auto& [key, value] : m)
    if (key.empty() || key[0] != '_') message.set(key, value);
  // The request is built on the session thread; the weak pointer drops it if the controller is
  // gone by then.
  session->thread().post([weak, message] {
    if (auto controller = weak.lock()) controller->sendRequestMessage(message);
  });
}

void KDActivityViewController::sendRequestMessage(const Dictionary& message) {
  KDApiCall call;
  call.url = message.get("url").asString();
  // Defaults to GET when the page names no method, and params are used only when they form a
  // dictionary.
  call.method = message.contains("method") ? message.get("method").asString() : "GET";
  if (const Value* p = message.find("params"); p && p->isDictionary()) call.parameters = p->dictionary();
  // The whole message rides along as callback data, tagged with _smRequestType, which the success
  // path removes again.
  call.callbackData = message;
  call.callbackData.set("_smRequestType", "makeRequest");
  std::weak_ptr<KDActivityViewController> weak = self();
  call.success = [weak](GH_HTTPRequest& r) {
    if (auto c = weak.lock()) c->makeRequestDidSucceed(r);
  };
  call.failure = [weak](GH_HTTPRequest& r) {
    if (auto c = weak.lock()) c->makeRequestDidFail(r);
  };
  call.reliable = true;
  KDSession::currentSession()->backend().sendRequest(std::move(call));
}

void KDActivityViewController::makeRequestDidSucceed(GH_HTTPRequest& request) {
  const Value info = request.userInfo();
  Dictionary message = info.isDictionary() ? info.dictionary() : Dictionary{};
  Dictionary answer;
  Dictionary headers = request.responseHeaders().value_or(Dictionary{});
  // Cookie headers are removed before the response reaches the page.
  headers.remove("Set-Cookie");
  headers.remove("Set-Cookie2");
  answer.set("_headers", Value(headers));
  answer.set("_status", static_cast<int64_t>(request.responseStatusCode()));
  const Value* json = message.find("_jsonResponseObject");
  // A parsed JSON object's keys are merged into the answer; without one, the raw body goes under
  // _response.
  if (json && json->isDictionary()) {
    for (const auto& [key, value] : json->dictionary()) answer.set(key, value);
  } else {
    answer.set("_response", request.responseString());
  }
  // Only the page's own keys go back into its message.
  message.remove("_jsonResponseObject");
  message.remove("_smRequestType");
  std::weak_ptr<KDActivityViewController> weak = self();
  platform::RunLoop::main().post([weak, message, answer] {
    if (auto c = weak.lock()) c->finishMessageHandling(message, answer);
  });
}

void KDActivityViewController::makeRequestDidFail(GH_HTTPRequest& request) {
  const Value info = request.userInfo();
  Dictionary message = info.isDictionary() ? info.dictionary() : Dictionary{};
  Dictionary answer;
  auto error = request.error();
  answer.set("error", error ? error->localizedDescription() : std::string("Request failed."));
  // The status is included only when it is non-zero.
  if (request.responseStatusCode()) answer.set("_status", static_cast<int64_t>(request.responseStatusCode()));
  std::weak_ptr<KDActivityViewController> weak = self();
  platform::RunLoop::main().post([weak, message, answer] {
    if (auto c = weak.lock()) {
      c->dispatchEvent("server.error");
      c->finishMessageHandling(message, answer);
    }
  });
}

void KDActivityViewController::handleShowStoreMessageAsync(const Dictionary& m) {
  // No product view on this platform: the page hears so at once.
  finishMessageHandling(m, Dictionary{{"error", "Store already being shown or store unavailable."}});
}

void KDActivityViewController::handlePlayMessage(const Dictionary& m) {
  const auto url = stringOf(m, "url");
  if (!url) {
    sendServerLogErrorMessage("Play message has nil URL, message: " + toJSON(Value(m)));
    dismissView();
    return;
  }
  // Replaces any video already showing. An activity shown as a view plays over its presenting
  // controller; otherwise it plays over this controller.
  dismissVideoController();
  videoController_ = std::make_shared<KDVideoViewController>(*url);
  videoController_->setDelegate(this);
  auto presenter = presentedAsView_ ? presentingController() : nullptr;
  platform::media::presentMoviePlayerViewControllerAnimated(presenter ? *presenter : *this, videoController_);
}

void KDActivityViewController::handleBrowserMessage(const Dictionary& m) {
  // The close action dismisses the browser this activity showed; any other action opens one, and
  // only for web URLs.
  if (m.get("action").asString() == "close") {
    dismissPresentedControllerAnimated(true);
    return;
  }
  const std::string url = m.get("url").asString();
  if (!isWebURL(url)) {
    sendServerLogErrorMessage("Browser message URL refused, message: " + toJSON(Value(m)));
    return;
  }
  auto browser = KDWebBrowserController::webBrowserControllerWithURLTitleColorSchemeDelegate(
      url, m.get("title").asString(), m.get("colorScheme"), this);
  presentControllerAnimated(browser, true);
}

void KDActivityViewController::handleLogMessage(const Dictionary& m) {
  kdLogDetail(__func__, __LINE__, "    WEBVIEWLOG: %s", m.get("message").asString().c_str());
}

// The whole message, including its handler and id, is stored as the forecast data.
void KDActivityViewController::handleUpdateForecastMessage(const Dictionary& m) { KDSession::setForecastData(m); }

void KDActivityViewController::handleMftMessage(const Dictionary&) {
  if (delegate_) delegate_->activityControllerReceivedTap(this);
}

void KDActivityViewController::handleMediaStartedMessage(const Dictionary&) {
  isMediaPlaying_ = true;
  if (delegate_) delegate_->activityControllerWillStartMedia(this);
}

void KDActivityViewController::handleMediaFinishedMessage(const Dictionary&) { notifyMediaFinished(); }

void KDActivityViewController::notifyMediaFinished() {
  if (!isMediaPlaying_) return;
  isMediaPlaying_ = false;
  if (delegate_) delegate_->activityControllerDidFinishMedia(this);
}

void KDActivityViewController::handleGetSystemIdentifierMessage(const Dictionary& m) {
  // Type and algorithm are lower-cased, and the algorithm is "none" when absent. An unknown type
  // or a missing value is answered with an empty identifier.
  const std::string type = lower(m.get("type").asString());
  const std::string algorithm = m.contains("algorithm") ? lower(m.get("algorithm").asString()) : "none";
  std::string identifier;
  if (type == "odin") {
    identifier = KDKudosUtils::hashedMacAddress().value_or("");
  } else if (type == "shareduid") {
    identifier = KDKudosUtils::hashedStringWithAlgorithm(KDSharedUDID::value(), algorithm);
  } else if (type == "macaddress") {
    // With algorithm none the address is answered as text; otherwise the raw address bytes are
    // hashed.
    if (algorithm == "none") {
      identifier = KDKudosUtils::macAddressAsString().value_or("");
    } else if (auto mac = KDKudosUtils::macAddress()) {
      identifier = KDKudosUtils::hashedStringWithAlgorithm(std::string(mac->begin(), mac->end()), algorithm);
    }
  } else if (type == "advertiserid") {
    identifier = KDKudosUtils::hashedStringWithAlgorithm(KDKudosUtils::advertisingIdentifierString(), algorithm);
  } else if (type == "hashedudid") {
    const std::string ad = KDKudosUtils::advertisingIdentifierString();
    // Hashed only when the advertising identifier is non-empty.
    if (!ad.empty()) identifier = KDKudosUtils::hashedStringWithAlgorithm(ad, algorithm);
  }
  // Encoded, never pasted into the script's quotes.
  dispatchEvent("deviceIdentifierCallback", toJSON(Value(Dictionary{{"identifier", identifier}})));
}

void KDActivityViewController::handleGetAdvertiserIdEnabledMessage(const Dictionary&) {
  // This platform has no advertising identifier manager.
  executeJS("GreyhoundEventDispatcher.dispatch('advertiserIdEnabledCallback',{'enabled': false});");
}

// --- Video ---

void KDActivityViewController::videoViewControllerWillStartPlaying(KDVideoViewController*) {
  dispatchEvent("video.playing");
  stopVideoTimer();
  std::weak_ptr<bool> alive = alive_;
  // While a video plays, its status is sent to the page every 0.5 seconds. A second start replaces
  // the timer rather than adding another.
  videoTimer_ = platform::RunLoop::main().scheduleTimer(0.5, true, [this, alive](platform::Timer&) {
    if (alive.lock()) videoUpdateStatus();
  });
  if (delegate_) delegate_->activityControllerWillStartMedia(this);
  kdLogDetail(__func__, __LINE__, "Video started playing");
}

void KDActivityViewController::videoUpdateStatus() {
  if (videoController_) dispatchEvent("video", toJSON(videoController_->videoStatus()));
}

void KDActivityViewController::videoViewControllerDidFinishPlaying(KDVideoViewController*) {
  // Stops the timer before dismissing, so no status update follows videoisdone.
  stopVideoTimer();
  dismissVideoController();
  dispatchEvent("videoisdone");
  if (delegate_) delegate_->activityControllerDidFinishMedia(this);
  kdLogDetail(__func__, __LINE__, "Video finished playing");
}

void KDActivityViewController::videoViewControllerVideoUnavailable(KDVideoViewController*) {
  stopVideoTimer();
  dismissVideoController();
  dispatchEvent("video.error");
}

void KDActivityViewController::stopVideoTimer() {
  if (videoTimer_) videoTimer_->invalidate();
  videoTimer_.reset();
}

void KDActivityViewController::dismissVideoController() {
  if (!videoController_) return;
  auto video = std::move(videoController_);
  videoController_.reset();
  video->setDelegate(nullptr);
  // Dismissed from where handlePlayMessage presented it: the presenting controller for an activity
  // shown as a view. The cached member is read, so nothing is looked up again during teardown.
  auto presenter = presentedAsView_ ? presentingController_ : nullptr;
  platform::media::dismissMoviePlayerViewControllerAnimated(presenter ? *presenter : *this);
}

void KDActivityViewController::webBrowserControllerDidDismiss(KDWebBrowserController*) {
  dispatchEvent("browserDidClose");
  // The browser has already closed itself, so only the reference is dropped.
  presentedController_.reset();
}
