/*
 * Runs the SDK script that builds ad URLs. One shared controller fetches and caches the script
 * file, loads it into a hidden web page, and asks that page once per waiting ad object to build a
 * URL from the object's request parameters. Ad objects wait in a pending list and get a request id
 * as they are sent to the page. They are answered by that id when loadAdURL or invalidRequest
 * comes back through the notification centre, and each has a timer that ends its wait. A page that
 * fails or hits a script limit drops the script, and the retry date doubles with each bad script
 * in a row until an answer clears it.
 */
#include "ads/kite/script/KiteJavaScriptController.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

#include "ads/kite/core/KiteMacros.h"
#include "ads/kite/core/KiteSettings.h"
#include "ads/kite/core/kite_limits.h"
#include "ads/kite/core/kite_shared.h"
#include "ads/kite/core/kite_url.h"
#include "ads/kite/core/kite_value_text.h"
#include "ads/kite/net/KiteNotification.h"
#include "ads/kite/net/KiteStatisticsCore.h"
#include "ads/kite/script/KiteMRAIDInterceptor.h"
#include "ads/kite/script/KiteNotificationCenter.h"
#include "ads/kite/script/KitePageCommands.h"
#include "platform/foundation/instances.h"
#include "platform/foundation/settings.h"
#include "platform/foundation/strings.h"
#include "platform/runloop/clock.h"
#include "platform/runloop/run_loop.h"

namespace {

std::optional<platform::web::ScriptLimits>& pageScriptLimits() {
  static std::optional<platform::web::ScriptLimits> limits;
  return limits;
}

const bool kControllerResetRegistered = platform::registerInstanceReset([] {
  kite::SharedInstance<KiteJavaScriptController>::release();
  pageScriptLimits().reset();
});

constexpr const char* kExpireDateKey = "expireDate";
// When a dropped script may be fetched again, and how many were bad in a row.
constexpr const char* kRetryDateKey = "retryDate";
constexpr const char* kBadScriptsKey = "badScripts";

KiteJavaScriptController::PageDelegateMaker& pageDelegateMaker() {
  static KiteJavaScriptController::PageDelegateMaker maker;
  return maker;
}

// The types a script is served as; an answer that says none is taken too.
bool isScriptType(const std::string& contentType) {
  const std::string essence =
      platform::toLowerAscii(std::string(platform::trimBlanks(contentType.substr(0, contentType.find(';')))));
  if (essence.empty()) return true;
  static const char* const kTypes[] = {"application/javascript", "application/x-javascript", "application/ecmascript",
                                       "application/x-ecmascript", "text/javascript", "text/ecmascript",
                                       "text/x-javascript", "text/x-ecmascript", "text/jscript"};
  for (const char* t : kTypes)
    if (essence == t) return true;
  return false;
}

double nowWall() { return platform::Clock::shared().wallSeconds(); }

}  // namespace

std::string KiteScriptSafeJSON(std::string json) {
  std::string out;
  out.reserve(json.size());
  for (size_t i = 0; i < json.size(); ++i) {
    // The i + 2 < size test makes sure all three bytes exist before they are read.
    if (i + 2 < json.size() && static_cast<unsigned char>(json[i]) == 0xE2 &&
        static_cast<unsigned char>(json[i + 1]) == 0x80 &&
        (static_cast<unsigned char>(json[i + 2]) == 0xA8 || static_cast<unsigned char>(json[i + 2]) == 0xA9)) {
      out += static_cast<unsigned char>(json[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029";
      i += 2;
      continue;
    }
    out += json[i];
  }
  return out;
}

KiteJavaScriptController& KiteJavaScriptController::sharedInstance() {
  (void)kControllerResetRegistered;
  return kite::SharedInstance<KiteJavaScriptController>::get();
}

void KiteJavaScriptController::clear() { kite::SharedInstance<KiteJavaScriptController>::release(); }

void KiteJavaScriptController::setPageDelegateMaker(PageDelegateMaker maker) { pageDelegateMaker() = std::move(maker); }

void KiteJavaScriptController::setPageScriptLimits(std::optional<platform::web::ScriptLimits> limits) {
  pageScriptLimits() = limits;
}

double KiteJavaScriptController::answerTimeoutSeconds() {
  const double s = platform::Settings::shared().getDouble(kKiteScriptTimeoutSetting, kite::limits::kScriptAnswerSeconds);
  // A setting of zero or less falls back to the default answer time.
  return s > 0 ? s : kite::limits::kScriptAnswerSeconds;
}

KiteJavaScriptController::KiteJavaScriptController()
    : store_(std::make_unique<KiteStatisticsCore>("KiteObjectPrivate")) {
  registerForJavaScriptNotifications();
}

void KiteJavaScriptController::registerForJavaScriptNotifications() {
  // Heard from any page; handleScriptCommand keeps only the hidden page's.
  auto& center = KiteNotificationCenter::defaultCenter();
  // These observers are never removed; each holds a weak pointer to alive_ and does nothing once
  // the controller, and alive_ with it, is gone.
  std::weak_ptr<bool> alive = alive_;
  for (const char* name : {"loadAdURL", "invalidRequest", "loadSdkConstants"})
    center.addObserver(name, nullptr, [this, alive](const platform::Notification& n) {
      if (!alive.lock()) return;
      handleScriptCommand(n.sender, n.name, n.userInfo.isDictionary() ? n.userInfo.dictionary() : platform::Dictionary());
    });
  // The end of the hidden page's load, as its delegate tells the centre.
  center.addObserver("webViewDidFinishLoad", nullptr, [this, alive](const platform::Notification& n) {
    // Only the hidden page's own load events count; other web views' notifications pass by.
    if (alive.lock() && buildAdWebView_ && n.sender == buildAdWebView_.get()) pageDidFinishLoad();
  });
  center.addObserver("webViewDidFailLoad", nullptr, [this, alive](const platform::Notification& n) {
    if (alive.lock() && buildAdWebView_ && n.sender == buildAdWebView_.get()) pageDidFailLoad();
  });
}

KiteJavaScriptController::~KiteJavaScriptController() {
  // The centre is process-wide too and may be gone first (at exit or a test
  // reset), so the observers stay and check that this controller lives.
  *alive_ = false;
  clearCachedFile();
  dropBuildAdWebView();
  removeAllDelegates();
}

void KiteJavaScriptController::executeJavaScriptFileFromURLWithDelegate(const std::string& url,
                                                                       KiteJavaScriptControllerDelegate* delegate) {
  if (!delegate) return;
  // New delegates go in at the front and are taken from the back, so the oldest is served first.
  pendingDelegates_.insert(pendingDelegates_.begin(), delegate);
  // A script that never answers (or a page that never loads) must not hold the load for ever.
  std::weak_ptr<bool> alive = alive_;
  // One timer per delegate; when it fires, timedOut takes the delegate out of every list before
  // telling it.
  timeouts_[delegate] = platform::RunLoop::main().scheduleTimer(
      answerTimeoutSeconds(), false, [this, alive, delegate](platform::Timer&) {
        if (alive.lock()) timedOut(delegate);
      });

  // A different script URL drops the cached file, with any fetch it has under way, and starts a
  // new one.
  if (url != cachedJavaScriptFileURL()) {
    clearCachedFile();
    buildAdJS_ = KiteCachedFile::initWithDelegateURL(this, url);
  }
  const platform::Value expire = store_->dateForKey(kExpireDateKey);
  // No stored expiry counts as fresh; an expiry at or after now is fresh, and one before now makes
  // the copy stale and fetched again.
  const bool fresh = !expire.isDate() || expire.date().secondsSince1970 >= nowWall();
  const auto text = buildAdJS_->contentAsString();
  if (fresh && text && !text->empty()) {
    // A fresh, non-empty copy answers at once, without a fetch.
    cachedFileDownloadDidEnd(*buildAdJS_);
    return;
  }
  // A bad script was dropped lately: no copy to use, and none fetched yet.
  if ((!text || text->empty()) && retryWait() > 0) {
    failedToDownloadJavaScript();
    return;
  }
  // The expiry moves forward before validating, so calls within the lifetime use the copy; the
  // waiting delegates stay pending until the cached file reports its end or a failure.
  store_->setDateForKey(platform::Value(platform::Date{nowWall() + kite::limits::kScriptLifetimeSeconds}), kExpireDateKey);
  store_->synchronize();
  buildAdJS_->validate();
}

void KiteJavaScriptController::runCommandOnWebView(const std::string& script) {
  if (buildAdWebView_ && pageLoaded_) {
    evaluateOnPage(script);
    return;
  }
  // Queued at the front and taken from the back once the page loads, so commands run in the order
  // they were asked for.
  pendingJavaScriptCommands_.insert(pendingJavaScriptCommands_.begin(), script);
}

std::string KiteJavaScriptController::cachedJavaScriptFileURL() const {
  return buildAdJS_ ? buildAdJS_->sourceURL().value_or("") : "";
}

void KiteJavaScriptController::clearCachedFile() {
  if (!buildAdJS_) return;
  // The delegate goes first, so nothing the cancel reports reaches this controller.
  buildAdJS_->setDelegate(nullptr);
  buildAdJS_->cancel();
  buildAdJS_.reset();
}

void KiteJavaScriptController::disarm(KiteJavaScriptControllerDelegate* delegate) {
  auto it = timeouts_.find(delegate);
  if (it == timeouts_.end()) return;
  if (it->second) it->second->invalidate();
  timeouts_.erase(it);
}

void KiteJavaScriptController::removeDelegate(KiteJavaScriptControllerDelegate* delegate) {
  disarm(delegate);
  // The delegate may sit in the pending list or in the id map, so it is taken from both.
  std::erase(pendingDelegates_, delegate);
  std::erase_if(delegates_, [delegate](const auto& e) { return e.second == delegate; });
}

void KiteJavaScriptController::removeDelegateWithRequestId(const std::string& requestId) {
  auto it = delegates_.find(requestId);
  if (it == delegates_.end()) return;
  disarm(it->second);
  delegates_.erase(it);
}

void KiteJavaScriptController::removeAllDelegates() {
  for (auto& [d, timer] : timeouts_)
    if (timer) timer->invalidate();
  timeouts_.clear();
  pendingDelegates_.clear();
  delegates_.clear();
}

void KiteJavaScriptController::timedOut(KiteJavaScriptControllerDelegate* delegate) {
  // The firing timer is only forgotten, not invalidated; the delegate is told last, so it may ask
  // again without meeting its old entries.
  timeouts_.erase(delegate);
  std::erase(pendingDelegates_, delegate);
  std::erase_if(delegates_, [delegate](const auto& e) { return e.second == delegate; });
  KiteMacros::pubLog("The SDK script did not answer in time.");
  delegate->javaScriptTimedOut();
}

void KiteJavaScriptController::cachedFileDownloadDidEnd(KiteCachedFile&) {
  buildAdURLForPendingDelegates();
  // No script, no page to ask: nothing is queued for a page that never comes.
  if (buildAdWebView_) runCommandOnWebView("KITE_getSdkConstants();");
}

void KiteJavaScriptController::cachedFileDownloadDidFail(KiteCachedFile&, const std::optional<platform::Error>&) {
  failedToDownloadJavaScript();
}

bool KiteJavaScriptController::cachedFileShouldKeepBody(KiteCachedFile&, const platform::net::HTTPHeaders& headers,
                                                        const platform::Data&) {
  // A body served as anything other than a script, as isScriptType judges it, is refused.
  const std::string type = headers.get("Content-Type");
  if (isScriptType(type)) return true;
  KiteMacros::pubLog("The SDK script came as \"" + type.substr(0, 100) +
                     "\", not as a script; the copy there is stays.");
  return false;
}

double KiteJavaScriptController::retryWait() const {
  const platform::Value at = store_->dateForKey(kRetryDateKey);
  if (!at.isDate()) return 0;
  const double wait = at.date().secondsSince1970 - nowWall();
  // A date further off than any wait is a clock set back: it is due.
  return wait > 0 && wait <= kite::limits::kMaxScriptRetrySeconds ? wait : 0;
}

void KiteJavaScriptController::dropBadScript(const std::string& why) {
  // The stored count is clamped to 0..64. The wait starts at kScriptRetrySeconds, doubles once per
  // earlier bad script, and stops at kMaxScriptRetrySeconds. Example: with two bad scripts before,
  // the wait is four times kScriptRetrySeconds unless that passes the cap.
  const int before = static_cast<int>(std::clamp<int64_t>(store_->numberForKey(kBadScriptsKey).asInt(), 0, 64));
  double wait = kite::limits::kScriptRetrySeconds;
  for (int i = 0; i < before && wait < kite::limits::kMaxScriptRetrySeconds; ++i) wait *= 2;
  wait = std::min(wait, kite::limits::kMaxScriptRetrySeconds);
  KiteMacros::pubLog(platform::format("The SDK script %s: it is dropped and fetched again in %.0f s "
                                      "(kScriptRetrySeconds, kMaxScriptRetrySeconds).",
                                      why.c_str(), wait));
  // With the copy invalidated and its expiry removed, the next request finds no script and waits
  // out the retry date instead of running it again.
  if (buildAdJS_) buildAdJS_->invalidate();
  store_->removeObjectForKey(kExpireDateKey);
  store_->setDateForKey(platform::Value(platform::Date{nowWall() + wait}), kRetryDateKey);
  store_->setNumberForKey(platform::Value(std::min(before + 1, 64)), kBadScriptsKey);
  store_->synchronize();
  // The next ad URL to build makes a page again, with the next script.
  dropBuildAdWebView();
  // Delegates with a request id come first, then pending ones, oldest first. Both lists are
  // emptied and every timer stopped before any delegate is told, so one that asks again from
  // failedJavaScriptFile joins fresh lists.
  std::vector<KiteJavaScriptControllerDelegate*> all;
  for (auto& [id, d] : delegates_) all.push_back(d);
  for (auto it = pendingDelegates_.rbegin(); it != pendingDelegates_.rend(); ++it) all.push_back(*it);
  delegates_.clear();
  pendingDelegates_.clear();
  for (auto* d : all) disarm(d);
  for (auto* d : all) d->failedJavaScriptFile();
}

void KiteJavaScriptController::scriptAnswered() {
  // When neither key is stored, nothing is written.
  if (!store_->contains(kRetryDateKey) && !store_->contains(kBadScriptsKey)) return;
  store_->removeObjectForKey(kRetryDateKey);
  store_->removeObjectForKey(kBadScriptsKey);
  store_->synchronize();
}

void KiteJavaScriptController::evaluateOnPage(const std::string& script) {
  if (!buildAdWebView_) return;
  buildAdWebView_->stringByEvaluatingJavaScriptFromString(script);
  // The page may be gone after the call, hence the second check; a page whose scripts no longer
  // run counts as a bad script.
  if (buildAdWebView_ && !buildAdWebView_->scriptsRunning()) dropBadScript("was stopped at a limit");
}

void KiteJavaScriptController::failedToDownloadJavaScript() {
  const auto text = buildAdJS_ ? buildAdJS_->contentAsString() : std::nullopt;
  // Any copy with text, even a stale one, still serves the waiting delegates.
  if (text && !text->empty()) {
    buildAdURLForPendingDelegates();
    return;
  }
  // Told once; each asks again with its next load.
  auto waiting = std::move(pendingDelegates_);
  pendingDelegates_.clear();
  for (auto* d : waiting) disarm(d);
  for (auto it = waiting.rbegin(); it != waiting.rend(); ++it) (*it)->failedJavaScriptFile();
}

void KiteJavaScriptController::buildAdURLForPendingDelegates() {
  // Without a script every waiting ad object is told so, before any of them
  // leaves the pending list for one that only a script's answer would end.
  const auto text = buildAdJS_ ? buildAdJS_->contentAsString() : std::nullopt;
  if (!text || text->empty()) {
    failedToDownloadJavaScript();
    return;
  }
  while (!pendingDelegates_.empty()) {
    // The back of the list is the oldest waiter.
    KiteJavaScriptControllerDelegate* d = pendingDelegates_.back();
    pendingDelegates_.pop_back();
    addDelegate(d);
    buildAdURLFromRequestParameters(d->requestParameters());
  }
}

void KiteJavaScriptController::addDelegate(KiteJavaScriptControllerDelegate* delegate) {
  if (!delegate) return;
  // The id is the counter in decimal, and the counter then advances, so ids do not repeat within
  // one controller.
  const std::string id = platform::format("%u", requestId_);
  delegate->setRequestId(id);
  delegates_[id] = delegate;
  ++requestId_;
}

void KiteJavaScriptController::buildAdURLFromRequestParameters(const std::optional<platform::Dictionary>& parameters) {
  const auto text = buildAdJS_ ? buildAdJS_->contentAsString() : std::nullopt;
  if (!text || text->empty()) {
    failedToDownloadJavaScript();
    return;
  }
  if (!buildAdWebView_) setupBuildAdWebView();
  // Null parameters still set up the page, but nothing is sent, and that delegate waits until its
  // timeout.
  if (!parameters) return;
  runCommandOnWebView("KITE_buildAdURL(" + KiteScriptSafeJSON(KiteMacros::jsonifyDictionary(parameters).value_or("")) +
                      ");");
}

void KiteJavaScriptController::setupBuildAdWebView() {
  buildAdWebView_ = std::make_unique<platform::web::WebView>();
  if (pageScriptLimits()) buildAdWebView_->setScriptLimits(*pageScriptLimits());
  // A maker, when set, supplies the page's delegate; otherwise the controller itself is the
  // delegate.
  buildAdWebViewDelegate_ = pageDelegateMaker() ? pageDelegateMaker()() : nullptr;
  buildAdWebView_->setDelegate(buildAdWebViewDelegate_ ? buildAdWebViewDelegate_.get()
                                                       : static_cast<platform::web::WebViewDelegate*>(this));
  pageLoaded_ = false;
  // This lets the page's own HTML load pass the navigation check once.
  pageLoadAsked_ = true;
  const auto parts = kite::splitURL(kite::mediaServerURL());
  std::string base = "http://" + (parts ? parts->host : std::string("media.adkite.example"));
  if (parts) {
    // Keep a port the media server's address gives.
    const std::string url = kite::mediaServerURL();
    const size_t hostAt = url.find(parts->host);
    const size_t colon = hostAt == std::string::npos ? std::string::npos : url.find(':', hostAt + parts->host.size());
    // Only a colon right after the host starts a port.
    if (colon != std::string::npos && colon == hostAt + parts->host.size())
      base += url.substr(colon, url.find('/', colon) - colon);
  }
  buildAdWebView_->loadHTMLStringBaseURL(
      "<html><head><script>" + buildAdJS_->contentAsString().value_or("") + "</script></head><body></body></html>",
      base + "/");
}

void KiteJavaScriptController::dropBuildAdWebView() {
  if (!buildAdWebView_) return;
  buildAdWebView_->setDelegate(nullptr);
  buildAdWebView_->stopLoading();
  // Its queued commands go with it (not at the controller's own end: the
  // centre may be gone by then).
  if (*alive_) KiteNotificationCenter::defaultCenter().cancelDelayedPostings(buildAdWebView_.get());
  buildAdWebView_.reset();
  // This may run inside the delegate's own call: it goes once that is over.
  if (buildAdWebViewDelegate_) platform::RunLoop::main().post([gone = std::shared_ptr<platform::web::WebViewDelegate>(
                                                                   std::move(buildAdWebViewDelegate_))] {});
  pageLoaded_ = false;
  // Commands queued for this page are dropped with it.
  pendingJavaScriptCommands_.clear();
}

bool KiteJavaScriptController::webViewShouldStartLoadWithRequestNavigationType(
    platform::web::WebView& view, const platform::net::URLRequest& request, platform::web::NavigationType) {
  // The first navigation after setup is the HTML load itself.
  if (&view == buildAdWebView_.get() && pageLoadAsked_) {
    pageLoadAsked_ = false;
    return true;
  }
  if (KiteNotification::isNotificationURL(request.url)) {
    // Answered on the next turn, outside the page's own call, through the
    // SDK's centre as every page's commands are; only so many at once.
    if (auto slot = commands_.take(view, "script command"))
      KiteNotificationCenter::defaultCenter().postNotificationFromURLObjectWithDelay(request.url, &view, 0,
                                                                                     std::move(slot));
    return false;
  }
  // The URL is cut to 200 characters for the log.
  KitePageCommands::log(view, "<Kite> SDK script page navigation not followed: " + request.url.substr(0, 200));
  return false;
}

void KiteJavaScriptController::webViewDidFinishLoad(platform::web::WebView& view) {
  if (&view == buildAdWebView_.get()) pageDidFinishLoad();
}

void KiteJavaScriptController::pageDidFinishLoad() {
  // Only the first finish counts for a page.
  if (pageLoaded_) return;
  pageLoaded_ = true;
  // buildAdWebView_ is checked again on each turn because a command may drop the page.
  while (!pendingJavaScriptCommands_.empty() && buildAdWebView_) {
    const std::string script = pendingJavaScriptCommands_.back();
    pendingJavaScriptCommands_.pop_back();
    evaluateOnPage(script);
  }
}

void KiteJavaScriptController::webViewDidFailLoadWithError(platform::web::WebView& view, const platform::Error&) {
  if (&view == buildAdWebView_.get()) pageDidFailLoad();
}

void KiteJavaScriptController::pageDidFailLoad() {
  // A failure after the page has loaded is ignored.
  if (pageLoaded_) return;
  dropBadScript("page failed to load");
}

void KiteJavaScriptController::handleScriptCommand(const void* sender, const std::string& name,
                                                   const platform::Dictionary& parameters) {
  // Example: three commands in a row from another page log once; a command from the hidden page
  // resets lastIgnoredSender_, so the next foreign one logs again.
  if (!sender || sender != buildAdWebView_.get()) {
    // Said once for a run of them from one page (a page sending it over and over).
    if ((name == "loadAdURL" || name == "invalidRequest" || name == "loadSdkConstants") && sender != lastIgnoredSender_)
      KiteMacros::pubLog("Script command \"" + name + "\" from another page ignored.");
    lastIgnoredSender_ = sender;
    return;
  }
  lastIgnoredSender_ = nullptr;
  // Only loadAdURL and invalidRequest show that the script works and clear the retry state;
  // loadSdkConstants does not.
  if (name == "loadAdURL" || name == "invalidRequest") scriptAnswered();
  if (name == "loadAdURL") {
    loadAdURL(parameters);
  } else if (name == "invalidRequest") {
    invalidRequest(parameters);
  } else if (name == "loadSdkConstants") {
    loadSdkConstants(parameters);
  } else {
    KitePageCommands::log(*buildAdWebView_, "<Kite> Script command not handled: " + name);
  }
}

void KiteJavaScriptController::loadAdURL(const platform::Dictionary& info) {
  const platform::Value& check = info.get("check_oid");
  // An absent check_oid means check; any string other than "1" means do not.
  shouldCheckOid_ = check.isNull() || check.asString() == "1";
  // An unknown id (timed out, removed or dropped) is ignored, though check_oid has already been
  // stored.
  auto it = delegates_.find(info.get("request_id").asString());
  if (it == delegates_.end()) return;
  KiteJavaScriptControllerDelegate* d = it->second;
  delegates_.erase(it);
  disarm(d);
  d->loadAdURL(info);
}

void KiteJavaScriptController::loadSdkConstants(const platform::Dictionary& info) {
  // A constant the script leaves out keeps the location there is.
  auto path = [&info](const char* key) -> std::optional<std::string> {
    const platform::Value& v = info.get(key);
    // A non-string or empty value leaves that path as it is.
    if (!v.isString() || v.asString().empty()) return std::nullopt;
    return v.asString();
  };
  if (auto p = path("mraid_banner_path")) KiteMRAIDInterceptor::setBannerImplementationPath(*p);
  if (auto p = path("mraid_interstitial_path")) KiteMRAIDInterceptor::setInterstitialImplementationPath(*p);
  if (auto p = path("mraid_expanded_banner_path")) KiteMRAIDInterceptor::setExpandedBannerImplementationPath(*p);
  // Every constants answer decides this: only "1" disallows, and an absent key allows.
  if (info.get("mraid_disable_redirect").asString() == "1")
    KiteMRAIDInterceptor::disallow();
  else
    KiteMRAIDInterceptor::allow();
}

void KiteJavaScriptController::invalidRequest(const platform::Dictionary& info) {
  const std::string line = "Invalid Request: " + kite::valueDescription(platform::Value(info));
  // Logged on the page before the id lookup, so an answer for a delegate that is gone still shows.
  if (buildAdWebView_) KitePageCommands::log(*buildAdWebView_, "<Kite> " + line);
  auto it = delegates_.find(info.get("request_id").asString());
  if (it == delegates_.end()) return;
  KiteJavaScriptControllerDelegate* d = it->second;
  delegates_.erase(it);
  disarm(d);
  d->invalidJavaScriptRequest();
}
