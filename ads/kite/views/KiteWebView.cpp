/*
 * Wraps a drawn web view with the SDK's ad bookkeeping. Touch handlers record touch times for
 * wasTouchedRecently and feed the creative-information gesture, whose handler shows a debug alert.
 * The view's URL entry in KiteAdURLStash follows its loads. saveState and restoreState hold the
 * frame, superview, delegate and MRAID kind while a full-screen controller borrows the view, and
 * restore does nothing without a prior save.
 */
#include "ads/kite/views/KiteWebView.h"

#include "ads/kite/core/KiteSDKVersion.h"
#include "ads/kite/net/KiteTiming.h"
#include "ads/kite/script/KiteNotificationCenter.h"
#include "platform/foundation/device.h"
#include "platform/foundation/pasteboard.h"
#include "platform/ui/view.h"

KiteWebView::KiteWebView(platform::ui::Rect frame) : platform::web::DrawnWebView(frame) {
  // The gesture and its gate are created before reset, because reset resets the gesture.
  gesture_ = std::make_unique<KiteImpressionTicketGestureRecognizer>(this, [this] { handleGesture(); });
  gestureDelegate_ = std::make_unique<KiteUIWebViewGestureDelgate>();
  reset();
}

KiteWebView::~KiteWebView() {
  setDelegate(nullptr);
  KiteNotificationCenter::defaultCenter().cancelDelayedPostings(this);
  KiteAdURLStash::removeView(this);
  if (debugAlert_) debugAlert_->setDelegate(nullptr);
}

bool KiteWebView::wasTouchedRecently() const {
  // False until a touch is noted. With a touch at counter 10.0, a check at 11.5 is recent (1.5 ≤
  // 2.0) and a check at 12.5 is not.
  return lastTouch_ && KiteTiming::counter() - *lastTouch_ <= kRecentTouchSeconds;
}

void KiteWebView::noteTouch() {
  touched_ = true;
  lastTouch_ = KiteTiming::counter();
}

void KiteWebView::reset() {
  setClipsToBounds(true);
  setAutoresizingMask(platform::ui::kAutoresizingFlexibleWidth | platform::ui::kAutoresizingFlexibleHeight);
  setBackgroundColor(platform::ui::Color{0, 0, 0, 0});
  createGestureRecognizer();
}

void KiteWebView::createGestureRecognizer() {
  if (gesture_) gesture_->reset();
}

void KiteWebView::loadHTMLStringBaseURL(const std::string& html, const std::string& baseURL) {
  // An empty base URL registers the view under no URL; the previous stash entry is removed either
  // way.
  setURLForView(baseURL.empty() ? std::nullopt : std::optional<std::string>(baseURL));
  platform::web::WebView::loadHTMLStringBaseURL(html, baseURL);
}

void KiteWebView::setURLForView(const std::optional<std::string>& url) {
  // The old entry is removed before the new one is stored, so the stash entry follows the view's
  // latest URL.
  KiteAdURLStash::remove(url_);
  url_ = url;
  KiteAdURLStash::addForView(url_, this);
}

void KiteWebView::setHtmlWindowWithOrientationAndFireEvent(int orientation, bool fireEvent) {
  // Values outside 1 to 4, and the orientation already set, do nothing, so repeated forceRotate
  // calls inject no script and fire no second event. Orientation 2, for example, makes
  // window.orientation return 180.
  if (orientation < 1 || orientation > 4 || orientation == orientation_) return;
  orientation_ = orientation;
  static const int kAngles[] = {0, 0, 180, 90, -90};
  std::string script =
      "window.__defineGetter__('orientation',function(){return " + std::to_string(kAngles[orientation]) + ";});";
  if (fireEvent)
    script +=
        "(function(){var event = document.createEvent('Events');event.initEvent('orientationchange', true, "
        "false);window.dispatchEvent(event);})();";
  stringByEvaluatingJavaScriptFromString(script);
}

void KiteWebView::didRotateToOrientation(int orientation) {
  // The orientationchange event is dispatched only when the system version is below 5.0.0; from
  // 5.0.0 on, only the getter is redefined.
  setHtmlWindowWithOrientationAndFireEvent(orientation, !platform::Device::shared().systemVersionAtLeast("5.0.0"));
}

void KiteWebView::saveState() {
  savedFrame_ = frame();
  // The superview is held strongly so that it is still there for the restore.
  savedSuperview_ = superview() ? superview()->shared_from_this() : nullptr;
  savedDelegate_ = delegate();
  savedKind_ = mraidKind_;
  savedState_ = true;
}

void KiteWebView::restoreState() {
  if (!savedState_) return;
  // The strong reference keeps the view alive after removeFromSuperview drops the superview's
  // hold.
  auto keep = shared_from_this();
  removeFromSuperview();
  setFrame(savedFrame_);
  savedFrame_ = {};
  // Without a saved superview the view stays detached. Clearing the saved fields makes a second
  // restore a no-op.
  if (savedSuperview_) savedSuperview_->addSubview(keep);
  setDelegate(savedDelegate_);
  setMRAIDKind(savedKind_);
  savedSuperview_.reset();
  savedDelegate_ = nullptr;
  savedState_ = false;
}

void KiteWebView::notifyOfSdkEvent(const std::string& event) {
  // Events sent during a load are dropped, not queued.
  if (isLoading()) return;
  platform::Dictionary info;
  info.set("version", platform::Value(kite::sdkVersion()));
  info.set("device", platform::Value(platform::Device::shared().machine()));
  KiteNotificationCenter::postJSNotificationUserInfoWebView(event, info, this);
}

void KiteWebView::handleGesture() {
  // Only one alert shows at a time, so a gesture while it is visible does nothing; "Copy" is
  // offered only when creative information is set.
  if (!showDebug_ || (debugAlert_ && debugAlert_->isVisible())) return;
  std::vector<std::string> others;
  if (adDebugDialog_) others.push_back("Copy");
  debugAlert_ = platform::ui::AlertView::initWithTitleMessageDelegateCancelButtonTitleOtherButtonTitles(
      "Creative Info", adDebugDialog_.value_or("Creative information is not available"), this, "OK", others);
  debugAlert_->show();
}

void KiteWebView::alertViewClickedButtonAtIndex(platform::ui::AlertView*, long buttonIndex) {
  // Index 1 is the "Copy" button, which exists only with creative information; the text goes to
  // the named pasteboard as UTF-8 plain text.
  if (buttonIndex != 1 || !adDebugDialog_) return;
  auto board = platform::Pasteboard::withName(kGeneralPasteboard, true);
  board->setDataForType(platform::Data(adDebugDialog_->begin(), adDebugDialog_->end()), kPasteboardTextType);
}

void KiteWebView::touchesBegan(const platform::ui::TouchSet& touches, const platform::ui::Event* event) {
  noteTouch();
  // Begin and end both count as touches. Only touchesBegan is gated by the gesture delegate;
  // moved, ended and cancelled always reach the gesture.
  if (gesture_ && gestureDelegate_->gestureRecognizerShouldReceiveTouch(gesture_.get())) gesture_->touchesBegan(touches);
  DrawnWebView::touchesBegan(touches, event);
}

void KiteWebView::touchesMoved(const platform::ui::TouchSet& touches, const platform::ui::Event* event) {
  if (gesture_) gesture_->touchesMoved(touches);
  DrawnWebView::touchesMoved(touches, event);
}

void KiteWebView::touchesEnded(const platform::ui::TouchSet& touches, const platform::ui::Event* event) {
  noteTouch();
  if (gesture_) gesture_->touchesEnded(touches);
  DrawnWebView::touchesEnded(touches, event);
}

void KiteWebView::touchesCancelled(const platform::ui::TouchSet& touches, const platform::ui::Event* event) {
  if (gesture_) gesture_->touchesCancelled(touches);
  DrawnWebView::touchesCancelled(touches, event);
}
