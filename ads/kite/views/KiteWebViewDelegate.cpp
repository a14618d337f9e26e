/*
 * Decides every navigation of an ad web view. Bridge-scheme URLs go through the command bridge to
 * runCommand, which carries out a known command or forwards it to the SDK's notification centre.
 * Other URLs load, go to a composer, are handed to another application or are refused. Composers,
 * opens and app hand-offs need mayOpen. routing_ names the view only during one bridge route, so
 * the route lambda registered in the constructor does nothing outside it. The first finished load
 * posts a notification and calls loadedFirstPage once.
 */
#include "ads/kite/views/KiteWebViewDelegate.h"

#include <algorithm>

#include "ads/kite/core/kite_url.h"
#include "ads/kite/net/KiteClickTrackerCollection.h"
#include "ads/kite/net/KiteNetworkUtilities.h"
#include "ads/kite/script/KiteNotificationCenter.h"
#include "ads/kite/views/KiteViewController.h"
#include "ads/kite/views/KiteWebAdObject.h"
#include "ads/kite/views/KiteWebView.h"
#include "platform/foundation/log.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/strings.h"
#include "platform/net/url.h"
#include "platform/runloop/run_loop.h"
#include "platform/ui/application.h"
#include "platform/ui/url_opener.h"

namespace {

void kiteLog(const std::string& line) { platform::logDiag("kite", "%s", line.c_str()); }

// Returns -1 when there are no parameters or no such key; strtol turns "12px" into 12 and a
// non-number into 0.
int intForKey(const std::optional<KiteNotification::Parameters>& p, const std::string& key) {
  if (!p) return -1;
  auto it = p->find(key);
  if (it == p->end()) return -1;
  return static_cast<int>(std::strtol(it->second.c_str(), nullptr, 10));
}

// Commands that neither open, compose nor make requests: the ones a page the
// user browsed to may still send.
bool isHarmless(const std::string& name) { return name == "close" || name == "log" || name == "touch"; }

}  // namespace

// Both schemes are given to the policy, which then routes them as Bridge in decideNavigation, and
// registered with the bridge, which calls back through the shared route lambda.
KiteWebViewDelegate::KiteWebViewDelegate() : opener_(std::make_unique<KiteOpener>()), bridge_(kiteLog) {
  policy_.addBridgeScheme("kmsg");
  policy_.addBridgeScheme("adkite");
  policy_.setLoadsAboutPages(true);
  auto route = [this](const std::string& url) {
    if (routing_) runCommand(url, *routing_);
  };
  bridge_.registerScheme("kmsg", route);
  bridge_.registerScheme("adkite", route);
}

// Cancels run-loop performs aimed at this delegate so none fires after destruction.
KiteWebViewDelegate::~KiteWebViewDelegate() { platform::RunLoop::main().cancelPreviousPerformRequests(this); }

void KiteWebViewDelegate::attachToWebView(KiteWebView& view) {
  view.setDelegate(this);
  // The view is held weakly, so attachedWebView returns null once it is gone.
  attached_ = view.weak_from_this();
  view.setMRAIDKind(mraidKind());
  bridge_.setWebView(&view);
}

KiteWebView* KiteWebViewDelegate::attachedWebView() const {
  return static_cast<KiteWebView*>(attached_.lock().get());
}

bool KiteWebViewDelegate::isOpenableScheme(const std::string& s) {
  return s == "http" || s == "https" || s == "tel" || s == "itms" || s == "itms-apps" || s == "itms-appss";
}

bool KiteWebViewDelegate::mayOpen(platform::web::WebView& webView) const {
  if (!honoursPageCommands()) return false;
  auto* kite = dynamic_cast<KiteWebView*>(&webView);
  // A view that is not a KiteWebView can never open anything.
  return kite && kite->wasTouchedRecently();
}

bool KiteWebViewDelegate::webViewShouldStartLoadWithRequestNavigationType(platform::web::WebView& webView,
                                                                         const platform::net::URLRequest& request,
                                                                         platform::web::NavigationType type) {
  // Only a navigation that will load, over http or https, to a URL other than the view's current
  // one moves the view's stash entry.
  const bool load = decideNavigation(webView, request, type);
  if (load) {
    const std::string scheme = platform::toLowerAscii(platform::net::urlScheme(request.url));
    auto* kite = dynamic_cast<KiteWebView*>(&webView);
    if (kite && (scheme == "http" || scheme == "https") && kite->url() != request.url)
      kite->setURLForView(request.url);
  }
  return load;
}

bool KiteWebViewDelegate::decideNavigation(platform::web::WebView& webView, const platform::net::URLRequest& request,
                                           platform::web::NavigationType type) {
  const std::string& url = request.url;
  if (url.empty()) return false;
  // The request's User-Agent header, when present, becomes the SDK's network user agent.
  if (auto agent = request.headers.value("User-Agent")) KiteNetworkUtilities::setUserAgentString(*agent);
  opener_->setViewController(viewController_);
  auto* kite = dynamic_cast<KiteWebView*>(&webView);
  if (kite) opener_->setWebView(kite);
  const std::string scheme = platform::toLowerAscii(platform::net::urlScheme(url));

  if (type == platform::web::NavigationType::LinkClicked) {
    const auto parts = kite::splitURL(url);
    // A clicked link to a fragment of the current page (the same URL once the hash part is
    // removed) is not loaded.
    if (parts && parts->fragment &&
        KiteNetworkUtilities::urlStringWithoutHashFragment(webView.request().url) ==
            KiteNetworkUtilities::urlStringWithoutHashFragment(url))
      return false;
    // For MRAID ads, a clicked link whose scheme starts with "http" never loads in place: with a
    // recent touch it opens the in-app browser, and otherwise it is dropped.
    if (platform::hasPrefix(scheme, "http") && opener_->adController() && opener_->adController()->isMRAID()) {
      if (mayOpen(webView)) opener_->openBrowserToURLSupportedOrientations(url, 1);
      return false;
    }
  }

  platform::Dictionary action;
  action.set("u", platform::Value(url));
  // The action goes out with the command name under "a". runCommand runs only if the bridge calls
  // back while routing_ is set around routeNavigation, and the bridge URL itself never loads.
  if (policy_.route(url) == webhost::UrlRoute::Bridge) {
    const auto n = KiteNotification::notificationFromURL(url);
    if (n) action.set("a", platform::Value(n->name()));
    platform::NotificationCenter::defaultCenter().post(kDidReceiveWebAction, &webView, platform::Value(action));
    routing_ = &webView;
    bridge_.routeNavigation(url);
    routing_ = nullptr;
    return false;
  }

  const auto parts = kite::splitURL(url);
  // A URL that fails to split, or whose path is shorter than two characters (such as "/"), is
  // short. "Other" navigations to short URLs post no action; all others do.
  const bool shortPath = !parts || parts->path.size() < 2;
  if (!(type == platform::web::NavigationType::Other && shortPath))
    platform::NotificationCenter::defaultCenter().post(kDidReceiveWebAction, &webView, platform::Value(action));

  if (scheme == "mailto") {
    if (mayOpen(webView)) opener_->openEmailComposer(url);
    else kiteLog("<Kite> Refused a mail composer the user did not ask for: " + url);
    return false;
  }
  if (scheme == "sms") {
    if (mayOpen(webView)) opener_->openSmsComposer(url);
    else kiteLog("<Kite> Refused a message composer the user did not ask for: " + url);
    return false;
  }
  // file loads only with allowFileAccess_; about, http and https pages always load.
  if (scheme == "file") return allowFileAccess_;
  if (scheme == "about") return true;
  if (scheme == "http" || scheme == "https") return true;
  // Any other scheme is handed to another application only if it is on the allow-list and the view
  // was touched recently; otherwise the URL is logged and refused.
  if (isOpenableScheme(scheme) && mayOpen(webView)) {
    opener_->openApp(url);
  } else {
    kiteLog("<Kite> Refused to open " + url);
  }
  return false;
}

void KiteWebViewDelegate::runCommand(const std::string& url, platform::web::WebView& webView) {
  const auto n = KiteNotification::notificationFromURL(url);
  if (!n) return kiteLog("<Kite> Not a command: " + url);
  const std::string& name = n->name();
  // A delegate that does not honour page commands still runs close, log and touch.
  if (!honoursPageCommands() && !isHarmless(name))
    return kiteLog("<Kite> A browsed page may not send '" + name + "'");
  if (name == "click") {
    KiteClickTrackerCollection::sharedInstance().trackURLAppendSpamSignals(n->parameter("u"), true);
  } else if (name == "close") {
    // close works only when the controller is a KiteViewController.
    if (auto* c = dynamic_cast<KiteViewController*>(viewController_)) c->relinquishScreen();
  } else if (name == "httpTrack") {
    KiteClickTrackerCollection::sharedInstance().trackURLAppendSpamSignals(n->parameter("u"), false);
  } else if (name == "log") {
    platform::logDiag("kite", "%s", n->parameter("string").value_or("(null)").c_str());
  } else if (name == "open") {
    if (!mayOpen(webView)) return kiteLog("<Kite> Refused an open the user did not ask for: " + url);
    opener_->openNotification(*n);
  } else if (name == "touch") {
    processTouchSignals(n->parameters());
  } else if (name == "vibrate") {
    platform::logDiag("kite", "vibrate");
  } else if (name == "canOpenURLs") {
    processCanOpenURLs(n->parameter("urls").value_or(""), webView);
  } else if (name == "appEvent") {
    processAppEvent(n->parameters());
  } else {
    // Unknown names are posted to the SDK's notification centre with no delay, with the view as
    // sender.
    KiteNotificationCenter::defaultCenter().postNotificationFromURLObjectWithDelay(url, &webView, 0);
  }
}

void KiteWebViewDelegate::processTouchSignals(const std::optional<KiteNotification::Parameters>& parameters) {
  // The touch-signal component takes the three values and keeps nothing.
  (void)intForKey(parameters, "tx");
  (void)intForKey(parameters, "ty");
  (void)intForKey(parameters, "td");
}

void KiteWebViewDelegate::processCanOpenURLs(const std::string& urls, platform::web::WebView& webView) {
  platform::Dictionary answers;
  size_t asked = 0;
  // The URLs are split on commas: "a,b" gives "a" (start becomes 2), then "b" ending at the
  // string's end (start becomes 4 and the loop ends).
  for (size_t start = 0; start <= urls.size();) {
    const size_t comma = std::min(urls.find(',', start), urls.size());
    const std::string u = urls.substr(start, comma - start);
    start = comma + 1;
    // The count is checked before asking, so at most kMaxCanOpenURLs URLs are answered and the
    // rest are ignored.
    if (++asked > kMaxCanOpenURLs) break;
    answers.set(u, platform::Value(platform::ui::UrlOpener::shared().canOpenURL(u)));
  }
  KiteNotificationCenter::postJSNotificationUserInfoWebView("openableURLs", answers, &webView);
}

void KiteWebViewDelegate::webViewDidFinishLoad(platform::web::WebView& webView) {
  // Every finished load, not only the first, tells a Kite view the status-bar orientation.
  if (auto* kite = dynamic_cast<KiteWebView*>(&webView))
    kite->forceRotateToOrientation(platform::ui::Application::shared().statusBarOrientation());
  // Later loads stop here, so kWebViewDidFinishLoad and loadedFirstPage happen once per delegate.
  if (hasLoadedAtLeastOnce_) return;
  hasLoadedAtLeastOnce_ = true;
  KiteNotificationCenter::defaultCenter().post(kWebViewDidFinishLoad, &webView);
  loadedFirstPage(webView);
}

void KiteWebViewDelegate::webViewDidFailLoadWithError(platform::web::WebView& webView, const platform::Error&) {
  // Every failure is posted; the first-load flag is left as it is.
  KiteNotificationCenter::defaultCenter().post(kWebViewDidFailLoad, &webView);
}
