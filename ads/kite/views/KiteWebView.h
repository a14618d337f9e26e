#pragma once
// The web view every ad page of the SDK is shown in: it knows when the user
// last touched it, which orientation it told its page, where it is kept in
// the ad URL stash, how to lend itself to a full-screen controller and take
// itself back, and it carries the creative information gesture.
//
// Made with std::make_shared (it hands out shared pointers of itself).

#include <memory>
#include <optional>
#include <string>

#include "ads/kite/script/KiteAdURLStash.h"
#include "ads/kite/views/KiteImpressionTicketGestureRecognizer.h"
#include "ads/kite/views/KiteUIWebViewGestureDelgate.h"
#include "platform/ui/controls/alert_view.h"
#include "platform/web/drawing/drawn_web_view.h"

class KiteWebView : public platform::web::DrawnWebView, public platform::ui::AlertViewDelegate {
 public:
  // A touch counts for an open or a click this long after it.
  static constexpr double kRecentTouchSeconds = 2.0;
  static constexpr const char* kGeneralPasteboard = "com.adkite.pasteboard.general";
  static constexpr const char* kPasteboardTextType = "public.utf8-plain-text";

  explicit KiteWebView(platform::ui::Rect frame = {});
  ~KiteWebView() override;

  // Whether a touch ever reached the view.
  bool touched() const { return touched_; }
  void setTouched(bool touched) { touched_ = touched; }
  // A touch reached the view within kRecentTouchSeconds.
  bool wasTouchedRecently() const;
  // Marks a touch now (what a finger on the view does).
  void noteTouch();

  const std::optional<std::string>& adDebugDialog() const { return adDebugDialog_; }
  void setAdDebugDialog(std::optional<std::string> text) { adDebugDialog_ = std::move(text); }
  bool showDebug() const { return showDebug_; }
  void setShowDebug(bool on) { showDebug_ = on; }

  // Look and behaviour of an ad view, and the gesture attached.
  void reset();
  // Registers the view under `baseURL` in the stash, then loads.
  void loadHTMLStringBaseURL(const std::string& html, const std::string& baseURL);
  const std::optional<std::string>& url() const { return url_; }
  void setURLForView(const std::optional<std::string>& url);
  // What the page's "mraid.js" is answered with (set by the delegate).
  void setMRAIDKind(KiteMRAIDKind kind) {
    mraidKind_ = kind;
    KiteAdURLStash::setKindForView(this, kind);
  }
  KiteMRAIDKind mraidKind() const { return mraidKind_; }

  int orientation() const { return orientation_; }
  void setHtmlWindowWithOrientationAndFireEvent(int orientation, bool fireEvent);
  void forceRotateToOrientation(int orientation) { setHtmlWindowWithOrientationAndFireEvent(orientation, true); }
  void didRotateToOrientation(int orientation);

  // Where the view stands, kept while a full-screen controller borrows it.
  void saveState();
  void restoreState();
  bool savedState() const { return savedState_; }

  // "onshow", "onhide", "expanding", "collapsed" with the SDK's version and
  // the device; nothing while the page loads.
  void notifyOfSdkEvent(const std::string& event);

  // The creative information dialog.
  void handleGesture();
  platform::ui::AlertView* debugAlert() const { return debugAlert_.get(); }
  void alertViewClickedButtonAtIndex(platform::ui::AlertView*, long buttonIndex) override;
  KiteImpressionTicketGestureRecognizer* gesture() const { return gesture_.get(); }

  void touchesBegan(const platform::ui::TouchSet& touches, const platform::ui::Event* event) override;
  void touchesMoved(const platform::ui::TouchSet& touches, const platform::ui::Event* event) override;
  void touchesEnded(const platform::ui::TouchSet& touches, const platform::ui::Event* event) override;
  void touchesCancelled(const platform::ui::TouchSet& touches, const platform::ui::Event* event) override;

 private:
  void createGestureRecognizer();

  bool touched_ = false;
  std::optional<double> lastTouch_;
  int orientation_ = 0;
  bool savedState_ = false;
  platform::ui::Rect savedFrame_;
  std::shared_ptr<platform::ui::View> savedSuperview_;
  platform::web::WebViewDelegate* savedDelegate_ = nullptr;
  KiteMRAIDKind savedKind_ = KiteMRAIDKind::expandedBanner;
  KiteMRAIDKind mraidKind_ = KiteMRAIDKind::expandedBanner;
  std::unique_ptr<KiteUIWebViewGestureDelgate> gestureDelegate_;
  std::unique_ptr<KiteImpressionTicketGestureRecognizer> gesture_;
  std::optional<std::string> adDebugDialog_;
  bool showDebug_ = true;
  std::optional<std::string> url_;
  std::shared_ptr<platform::ui::AlertView> debugAlert_;
};
