/*
 * Turns an ad page's "open" command and composer links into presented controllers or a hand-over
 * to another application. openNotification reads the action, URL, HTML and orientation parameters
 * and dispatches to the browser, a web app from a URL or HTML, an expansion of the ad's own web
 * view, or openApp. Each presenting path needs a view controller (checkStateWithParamter) and ends
 * in didOpen, which passes the ad's pending click URLs to the shared tracker collection.
 * Hand-overs and composer presentations may retry later on the main run loop with callbacks that
 * capture this, and the destructor cancels them.
 */
#include "ads/kite/views/KiteOpener.h"

#include "ads/kite/core/kite_url.h"
#include "ads/kite/net/KiteClickTracker.h"
#include "ads/kite/net/KiteClickTrackerCollection.h"
#include "ads/kite/net/KiteNetworkUtilities.h"
#include "ads/kite/views/KiteBrowserController.h"
#include "ads/kite/views/KiteComposerController.h"
#include "ads/kite/views/KiteWebAdObject.h"
#include "ads/kite/views/KiteWebAppViewController.h"
#include "ads/kite/views/KiteWebView.h"
#include "platform/foundation/device.h"
#include "platform/foundation/instances.h"
#include "platform/foundation/strings.h"
#include "platform/runloop/run_loop.h"
#include "platform/ui/application.h"
#include "platform/ui/url_opener.h"

namespace {

// One count of waits for the whole process, as all openers share it.
int& retryCounter() {
  static int count = 0;
  return count;
}

// Registered during static initialisation, so a platform instance reset also zeroes the shared
// wait counter.
const bool kOpenerResetRegistered = platform::registerInstanceReset([] { KiteOpener::resetForTesting(); });

// Keeps empty pieces: "a,,b" gives {"a","","b"}, "a," gives {"a",""} and "" gives {""}.
std::vector<std::string> splitOn(const std::string& text, char sep) {
  std::vector<std::string> out;
  size_t start = 0;
  while (true) {
    const size_t at = text.find(sep, start);
    out.push_back(text.substr(start, at == std::string::npos ? std::string::npos : at - start));
    if (at == std::string::npos) break;
    start = at + 1;
  }
  return out;
}

// Text that fails percent-decoding is returned unchanged rather than dropped.
std::string decoded(const std::string& text) { return platform::percentDecode(text).value_or(text); }

// A missing key and an empty value both come back as "", so callers cannot tell them apart.
std::string valueOf(const platform::Dictionary& d, const char* key) {
  const platform::Value* v = d.find(key);
  return v ? v->asString() : std::string();
}

}  // namespace

// Pending retries of leaveForURL and presentComposerController capture this, so they must not run
// after destruction.
KiteOpener::~KiteOpener() { platform::RunLoop::main().cancelPreviousPerformRequests(this); }

void KiteOpener::resetForTesting() { retryCounter() = 0; }

int KiteOpener::orientationCodeFromString(const std::optional<std::string>& o) {
  // An absent value compares unequal to both strings and falls through to 1 (any), as does any
  // other text.
  if (o == "p") return 2;
  if (o == "l") return 3;
  return 1;
}

void KiteOpener::openNotification(const KiteNotification& n) {
  (void)kOpenerResetRegistered;
  const std::string action = n.parameter("a").value_or("");
  const auto u = n.parameter("u");
  // A URL that kite::splitURL cannot parse is treated as absent.
  const std::optional<std::string> url = u && kite::splitURL(*u) ? u : std::nullopt;
  const auto html = n.parameter("html");
  // Continues only with a usable URL, a "webapp" that carries HTML, or an "expand"; everything
  // else is ignored silently.
  if (!url && !(action == "webapp" && html) && action != "expand") return;
  const int orientations = orientationCodeFromString(n.parameter("o"));
  if (action == "browser" || action == "video") {
    // url is set here: without it the guard above only lets "webapp" with HTML or "expand"
    // through.
    openBrowserToURLSupportedOrientations(*url, orientations);
  } else if (action == "webapp") {
    // When a web app has both a URL and HTML, the URL wins.
    if (url) openWebAppSupportedOrientations(*url, orientations);
    else openWebAppWithHTMLSupportedOrientations(*html, orientations);
  } else if (action == "expand") {
    expandToWebAppWithSupportedOrientations(orientations);
  } else if (url) {
    // "call", "app" and any other action leave for the system, on the same
    // scheme allow-list as links.
    const std::string scheme = platform::toLowerAscii(kite::splitURL(*url)->scheme);
    // The scheme is compared lowercased, so "Tel:123" passes as "tel". Any other scheme, such as
    // mailto or sms, is dropped without a message.
    if (scheme == "tel" || scheme == "itms" || scheme == "itms-apps" || scheme == "itms-appss" ||
        scheme == "http" || scheme == "https")
      openApp(*url);
  }
}

void KiteOpener::openBrowserToURLSupportedOrientations(const std::string& url, int orientations) {
  if (!checkStateWithParamter(!url.empty())) return;
  auto browser = std::make_shared<KiteBrowserController>();
  browser->setSupportedOrientations(orientations);
  browser->setOpeningWebView(openingWebView_);
  // The referring URL may be nullopt; it is passed through as is.
  browser->loadReferringURL(url, referringURL_);
  browser->setDelegateManager(delegateManager_);
  browser->presentFromViewController(viewController_);
  didOpen();
}

std::shared_ptr<KiteWebAppViewController> KiteOpener::overlayWithWebViewOrientations(KiteWebView* webView,
                                                                                      int orientations) {
  // New web apps and expansions share this setup, so both get the same orientation, opening view,
  // delegate manager and ad controller.
  auto controller = KiteWebAppViewController::initWithWebView(webView);
  controller->setSupportedOrientations(orientations);
  controller->setOpeningWebView(openingWebView_);
  controller->setDelegateManager(delegateManager_);
  controller->setAdController(adController_);
  return controller;
}

void KiteOpener::openWebAppSupportedOrientations(const std::string& url, int orientations) {
  if (!checkStateWithParamter(!url.empty())) return;
  auto controller = overlayWithWebViewOrientations(nullptr, orientations);
  controller->load(url);
  controller->presentFromViewController(viewController_);
  didOpen();
}

void KiteOpener::openWebAppWithHTMLSupportedOrientations(const std::string& html, int orientations) {
  // Empty HTML is accepted; only a view controller is required.
  if (!checkStateWithParamter(true)) return;
  auto controller = overlayWithWebViewOrientations(nullptr, orientations);
  controller->loadHTMLBaseURL(html, "");
  controller->presentFromViewController(viewController_);
  didOpen();
}

void KiteOpener::expandToWebAppWithSupportedOrientations(int orientations) {
  // Expansion is refused when there is no web view or no view controller, or when the presenter is
  // already an SDK full-screen controller.
  if (!checkStateWithParamter(webView_ != nullptr) || dynamic_cast<KiteViewController*>(viewController_)) return;
  // A view already lent out cannot be lent again.
  if (webView_->savedState()) return;
  auto controller = overlayWithWebViewOrientations(webView_, orientations);
  controller->presentFromViewController(viewController_);
  didOpen();
}

// Without an ad controller there is nothing to ping, and didOpen does nothing.
void KiteOpener::didOpen() {
  if (adController_) KiteClickTrackerCollection::sharedInstance().trackURLs(adController_->pendingClickURLs());
}

void KiteOpener::openApp(const std::string& url) {
  if (url.empty()) return;
  // Pinged once per open, not once per wait.
  didOpen();
  leaveForURL(url);
}

void KiteOpener::leaveForURL(const std::string& url) {
  // Waits only while click trackings are active; the post-increment means at most
  // kMaxTrackingWaits waits of kTrackingWaitSeconds each before handing over anyway. The counter
  // is not touched when no tracking is running.
  if (KiteClickTracker::activeTrackings() && retryCounter()++ < kMaxTrackingWaits) {
    platform::RunLoop::main().performAfterDelay(this, kTrackingWaitSeconds, [this, url] { leaveForURL(url); });
    return;
  }
  // Reset on hand-over, so the next open starts with the full wait budget.
  retryCounter() = 0;
  if (delegateManager_) delegateManager_->willLeaveApplication();
  didOpenAnotherApplication_ = true;
  // The URL is opened on a later turn of the main loop, after the delegate was told and the flag
  // was set.
  platform::RunLoop::main().post([url] { platform::ui::UrlOpener::shared().openURL(url); });
}

KiteComposerDraft KiteOpener::mailDraftFromURL(const std::string& url) {
  KiteComposerDraft draft;
  draft.kind = KiteComposerDraft::Kind::mail;
  const std::string rest = url.size() > 7 ? url.substr(7) : std::string();
  const size_t q = rest.find('?');
  draft.to.push_back(decoded(rest.substr(0, q)));
  if (q == std::string::npos) return draft;
  // Query keys are lowercased, so "CC=" and "Subject=" are found too.
  const platform::Dictionary query = KiteNetworkUtilities::dictionaryFromQueryStringWithLowercaseKeys(rest.substr(q + 1), true);
  if (const std::string cc = valueOf(query, "cc"); !cc.empty()) draft.cc = splitOn(cc, ',');
  if (const std::string bcc = valueOf(query, "bcc"); !bcc.empty()) draft.bcc = splitOn(bcc, ',');
  draft.subject = valueOf(query, "subject");
  draft.body = valueOf(query, "body");
  return draft;
}

KiteComposerDraft KiteOpener::messageDraftFromURL(const std::string& url) {
  KiteComposerDraft draft;
  draft.kind = KiteComposerDraft::Kind::message;
  // Drops 4 characters, the length of "sms:". For example, "sms:1,2?body=hi" gives to {"1","2"}
  // and body "hi". Unlike mail, the part before '?' is split into several recipients after
  // decoding.
  const std::string rest = url.size() > 4 ? url.substr(4) : std::string();
  const size_t q = rest.find('?');
  draft.to = splitOn(decoded(rest.substr(0, q)), ',');
  if (q == std::string::npos) return draft;
  const platform::Dictionary query = KiteNetworkUtilities::dictionaryFromQueryStringWithLowercaseKeys(rest.substr(q + 1), true);
  draft.body = valueOf(query, "body");
  return draft;
}

void KiteOpener::openEmailComposer(const std::string& url) {
  if (!checkStateWithParamter(!url.empty())) return;
  presentComposerController(std::make_shared<KiteComposerController>(mailDraftFromURL(url)));
  didOpen();
}

void KiteOpener::openSmsComposer(const std::string& url) {
  // The message composer additionally needs system version 4.0.0 or later.
  if (!checkStateWithParamter(!url.empty()) || !platform::Device::shared().systemVersionAtLeast("4.0.0")) return;
  presentComposerController(std::make_shared<KiteComposerController>(messageDraftFromURL(url)));
  didOpen();
}

void KiteOpener::presentComposerController(std::shared_ptr<platform::ui::ViewController> composer) {
  if (!composer || !viewController_) return;
  // If the presenter is an SDK controller that has not appeared yet, the composer retries every
  // kComposerWaitSeconds, with no limit, until it has.
  if (auto* kite = dynamic_cast<KiteViewController*>(viewController_); kite && !kite->didAppear()) {
    platform::RunLoop::main().performAfterDelay(this, kComposerWaitSeconds,
                                                [this, composer] { presentComposerController(composer); });
    return;
  }
  // The handler holds only a weak_ptr to alive_, so a composer that finishes after the opener is
  // destroyed calls nothing.
  if (auto* c = dynamic_cast<KiteComposerController*>(composer.get())) c->setFinishHandler([this, alive = std::weak_ptr<bool>(alive_)] {
      if (alive.lock()) composerDidFinish();
    });
  auto& app = platform::ui::Application::shared();
  // The status bar state is read before presenting; if it was hidden, it is set hidden again
  // afterwards on system version 5.0.0 or later.
  const bool rehide = app.isStatusBarHidden() && platform::Device::shared().systemVersionAtLeast("5.0.0");
  viewController_->presentModalViewController(std::move(composer), true);
  if (rehide) app.setStatusBarHidden(true);
}

void KiteOpener::composerDidFinish() {
  // Dismisses whatever is presented modally from the view controller, which is the composer put
  // there by presentComposerController.
  if (viewController_) viewController_->dismissModalViewControllerAnimated(true);
}
