#pragma once
// Carries out what an ad page asks to open: the in-app browser, a full-screen
// web app, an MRAID expansion, the mail and message composers, or another
// application. Everything is presented from the controller the delegate of
// the navigation supplies. Main thread only.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ads/kite/core/kite_limits.h"
#include "ads/kite/net/KiteNotification.h"
#include "ads/kite/views/KiteDelegateManagerBase.h"

namespace platform::ui {
class ViewController;
}
class KiteWebView;
class KiteWebAdObject;
class KiteWebAppViewController;

// What a page asked a composer to write.
struct KiteComposerDraft {
  enum class Kind { mail, message } kind = Kind::mail;
  std::vector<std::string> to, cc, bcc;
  std::string subject, body;
  bool bodyIsHTML = false;
};

class KiteOpener {
 public:
  // How often, and how long, a hand-over to another application waits for
  // click pings still running.
  static constexpr int kMaxTrackingWaits = kite::limits::kMaxTrackingWaits;
  static constexpr double kTrackingWaitSeconds = kite::limits::kTrackingWaitSeconds;
  static constexpr double kComposerWaitSeconds = 0.25;

  KiteOpener() = default;
  ~KiteOpener();
  KiteOpener(const KiteOpener&) = delete;
  KiteOpener& operator=(const KiteOpener&) = delete;

  const std::shared_ptr<KiteDelegateManagerBase>& delegateManager() const { return delegateManager_; }
  void setDelegateManager(std::shared_ptr<KiteDelegateManagerBase> m) { delegateManager_ = std::move(m); }
  platform::ui::ViewController* viewController() const { return viewController_; }
  void setViewController(platform::ui::ViewController* c) { viewController_ = c; }
  const std::optional<std::string>& referringURL() const { return referringURL_; }
  void setReferringURL(std::optional<std::string> url) { referringURL_ = std::move(url); }
  KiteWebView* webView() const { return webView_; }
  void setWebView(KiteWebView* v) { webView_ = v; }
  KiteWebView* openingWebView() const { return openingWebView_; }
  void setOpeningWebView(KiteWebView* v) { openingWebView_ = v; }
  KiteWebAdObject* adController() const { return adController_; }
  void setAdController(KiteWebAdObject* ad) { adController_ = ad; }
  bool didOpenAnotherApplication() const { return didOpenAnotherApplication_; }
  void setDidOpenAnotherApplication(bool on) { didOpenAnotherApplication_ = on; }

  // The "open" command: "a" action, "u" URL, "html", "o" orientation.
  void openNotification(const KiteNotification& notification);
  void openBrowserToURLSupportedOrientations(const std::string& url, int orientations);
  void openWebAppSupportedOrientations(const std::string& url, int orientations);
  void openWebAppWithHTMLSupportedOrientations(const std::string& html, int orientations);
  void expandToWebAppWithSupportedOrientations(int orientations);
  std::shared_ptr<KiteWebAppViewController> overlayWithWebViewOrientations(KiteWebView* webView, int orientations);
  void openApp(const std::string& url);
  void openEmailComposer(const std::string& url);
  void openSmsComposer(const std::string& url);
  void presentComposerController(std::shared_ptr<platform::ui::ViewController> composer);
  bool checkStateWithParamter(bool present) const { return viewController_ && present; }
  void didOpen();

  // A composer finished: it goes.
  void composerDidFinish();

  // Composer drafts, parsed from their links.
  static KiteComposerDraft mailDraftFromURL(const std::string& url);
  static KiteComposerDraft messageDraftFromURL(const std::string& url);
  static int orientationCodeFromString(const std::optional<std::string>& o);

  static void resetForTesting();

 private:
  // The hand-over itself, after waiting for click pings.
  void leaveForURL(const std::string& url);

  std::shared_ptr<KiteDelegateManagerBase> delegateManager_;
  platform::ui::ViewController* viewController_ = nullptr;
  std::optional<std::string> referringURL_;
  KiteWebView* webView_ = nullptr;
  KiteWebView* openingWebView_ = nullptr;
  KiteWebAdObject* adController_ = nullptr;
  bool didOpenAnotherApplication_ = false;
  // Composers outlive a call; they reach the opener only while it lives.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

