/*
 * Keeps process-wide MRAID implementation locations and an allow switch behind one mutex, and
 * answers intercepted "mraid.js" requests on the loading thread. canInitWithRequest filters by the
 * switch, the file name and a referer the stash maps to a kind of ad. load then downloads that
 * kind's implementation synchronously, within size and time limits, and fails the request on any
 * non-2xx result. For banner and interstitial pages it also posts a main-thread mark. Nothing is
 * intercepted until allow registers the hook, and disallow unregisters it.
 */
#include "ads/kite/script/KiteMRAIDInterceptor.h"

#include <atomic>
#include <mutex>

#include "ads/kite/core/KiteSettings.h"
#include "ads/kite/core/kite_url.h"
#include "platform/foundation/instances.h"
#include "platform/foundation/log.h"
#include "platform/runloop/run_loop.h"

namespace {

// Shared by loading threads and the main thread, so every field is read and written only under mu;
// registered holds the hook object for as long as it is registered.
struct State {
  std::mutex mu;
  std::optional<std::string> banner, interstitial, expanded;  // nullopt: the default
  bool disallowed = false;
  std::shared_ptr<KiteMRAIDInterceptor> registered;
};

State& state() {
  // Allocated once and never freed, so the state stays valid even during static destruction, while
  // loading threads may still ask.
  static State* s = new State;
  return *s;
}

// Runs at static initialization, so that a platform instance reset also resets the interceptor.
const bool kInterceptorResetRegistered =
    platform::registerInstanceReset([] { KiteMRAIDInterceptor::resetForTesting(); });

std::string defaultPath(const char* file) { return kite::mediaServerURL() + "/mraid/v1/" + file; }

// A set location wins; with none set, the banner gives mediaServerURL() +
// "/mraid/v1/mraid_app_banner.js".
std::string pathOr(const std::optional<std::string>& set, const char* file) { return set ? *set : defaultPath(file); }

platform::Error failure(long code, const std::string& reason) {
  platform::Dictionary info;
  info.set("NSLocalizedDescription", platform::Value(reason));
  return platform::Error{KiteMRAIDInterceptor::kCocoaErrorDomain, code, platform::Value(std::move(info))};
}

// The ad of the page is now known to be MRAID: told on the main thread, where
// the ad object lives, if the page is still there.
std::atomic<KiteMRAIDInterceptor::MRAIDMarker>& mraidMarker() {
  static std::atomic<KiteMRAIDInterceptor::MRAIDMarker> marker{nullptr};
  return marker;
}

void markMRAID(const std::string& referer) {
  // The referer is copied into the task, and the stash lookup happens on the main thread when the
  // task runs. If the page has gone by then, or no marker is set, nothing is marked.
  platform::RunLoop::main().post([referer] {
    KiteWebView* view = KiteAdURLStash::viewForURL(referer);
    const KiteMRAIDInterceptor::MRAIDMarker mark = mraidMarker().load();
    if (view && mark) mark(*view);
  });
}

}  // namespace

void KiteMRAIDInterceptor::setMRAIDMarker(MRAIDMarker marker) { mraidMarker().store(marker); }

namespace {

using Slot = std::optional<std::string> State::*;

std::string location(Slot slot, const char* file) {
  std::lock_guard<std::mutex> lock(state().mu);
  return pathOr(state().*slot, file);
}

void setLocation(Slot slot, const std::string& url) {
  std::lock_guard<std::mutex> lock(state().mu);
  state().*slot = url;
}

}  // namespace

std::string KiteMRAIDInterceptor::bannerImplementationPath() { return location(&State::banner, "mraid_app_banner.js"); }
void KiteMRAIDInterceptor::setBannerImplementationPath(const std::string& url) { setLocation(&State::banner, url); }
std::string KiteMRAIDInterceptor::interstitialImplementationPath() {
  return location(&State::interstitial, "mraid_app_interstitial.js");
}
void KiteMRAIDInterceptor::setInterstitialImplementationPath(const std::string& url) {
  setLocation(&State::interstitial, url);
}
std::string KiteMRAIDInterceptor::expandedBannerImplementationPath() {
  return location(&State::expanded, "mraid_app_expanded_banner.js");
}
void KiteMRAIDInterceptor::setExpandedBannerImplementationPath(const std::string& url) {
  setLocation(&State::expanded, url);
}
void KiteMRAIDInterceptor::resetToDefaultPaths() {
  std::lock_guard<std::mutex> lock(state().mu);
  state().banner.reset();
  state().interstitial.reset();
  state().expanded.reset();
}

void KiteMRAIDInterceptor::allow() {
  (void)kInterceptorResetRegistered;
  std::lock_guard<std::mutex> lock(state().mu);
  state().disallowed = false;
  if (!state().registered) {
    state().registered = std::make_shared<KiteMRAIDInterceptor>();
    platform::web::SubresourceHooks::shared().registerHook(state().registered);
  }
}

void KiteMRAIDInterceptor::disallow() {
  std::lock_guard<std::mutex> lock(state().mu);
  state().disallowed = true;
  // Unregistered before reset, so the hook object is still alive while it is taken out.
  if (state().registered) {
    platform::web::SubresourceHooks::shared().unregisterHook(state().registered.get());
    state().registered.reset();
  }
}

bool KiteMRAIDInterceptor::isAllowed() {
  std::lock_guard<std::mutex> lock(state().mu);
  return !state().disallowed;
}

bool KiteMRAIDInterceptor::shouldRedirectForMRAID(const std::string& url) {
  // A request for one of the implementation locations themselves is left alone, so a location
  // whose file is named mraid.js is never answered with itself.
  if (url == bannerImplementationPath() || url == interstitialImplementationPath() ||
      url == expandedBannerImplementationPath())
    return false;
  const auto parts = kite::splitURL(url);
  if (!parts) return false;
  const std::string& path = parts->path;
  // Only the last path component counts: "/ads/mraid.js" matches, while "/mraid.json" and
  // "/mraid.js/x" do not.
  const size_t slash = path.rfind('/');
  return (slash == std::string::npos ? path : path.substr(slash + 1)) == "mraid.js";
}

std::optional<std::string> KiteMRAIDInterceptor::refererURLFromRequest(const platform::net::URLRequest& request) {
  auto referer = request.headers.value("referer");
  // An empty referer is treated as no referer.
  if (!referer || referer->empty()) return std::nullopt;
  return referer;
}

bool KiteMRAIDInterceptor::canInitWithRequest(const platform::net::URLRequest& request) {
  if (!isAllowed() || !shouldRedirectForMRAID(request.url)) return false;
  return KiteAdURLStash::kindForURL(refererURLFromRequest(request)).has_value();
}

std::string KiteMRAIDInterceptor::locationForKind(KiteMRAIDKind kind) {
  switch (kind) {
    case KiteMRAIDKind::banner:
      return bannerImplementationPath();
    case KiteMRAIDKind::interstitial:
      return interstitialImplementationPath();
    case KiteMRAIDKind::expandedBanner:
      // With no default case, any value that matches none of the cases also falls through to the
      // expanded-banner location below.
      break;
  }
  return expandedBannerImplementationPath();
}

std::variant<platform::web::SubresourceAnswer, platform::Error> KiteMRAIDInterceptor::load(
    const platform::net::URLRequest& request) {
  const auto referer = refererURLFromRequest(request);
  const auto kind = KiteAdURLStash::kindForURL(referer);
  // The page went between the question and the load: no location.
  if (!kind) return failure(kNoLocationCode, "No MRAID implementation for this page");
  const std::string location = locationForKind(*kind);

  platform::net::URLRequest fetch(location, kIdleSeconds);
  fetch.deadlineSeconds = kDeadlineSeconds;
  fetch.maxBodyBytes = kMaxScriptBytes;
  const auto result = platform::net::sendSynchronousRequest(fetch);
  // The status is 0 when there was no response at all; that 0 is then logged and used as the error
  // code.
  const long status = result.response ? result.response->statusCode : 0;
  // A failed download fails the page's request: an empty script would leave
  // the ad believing MRAID is there.
  if (!result.succeeded() || status < 200 || status > 299) {
    platform::logDiag("kite", "MRAID implementation %s could not be loaded (status %ld)", location.c_str(), status);
    // A transport error is passed on as it is; otherwise, for example, a 404 becomes failure(404,
    // ...).
    return result.error ? *result.error : failure(status, "MRAID implementation download failed");
  }
  // Only banner and interstitial pages are marked, and the mark is posted before the script is
  // handed back.
  if (*kind != KiteMRAIDKind::expandedBanner) markMRAID(*referer);

  platform::web::SubresourceAnswer answer;
  // The answer claims the implementation's own location and a 200 status, whatever the page asked
  // for.
  answer.response.url = location;
  answer.response.statusCode = 200;
  answer.response.mimeType = "application/javascript";
  answer.response.expectedContentLength = static_cast<int64_t>(result.body.size());
  answer.body = result.body;
  return answer;
}

void KiteMRAIDInterceptor::resetForTesting() {
  // disallow takes the lock itself, so the lock is taken only after it returns, because std::mutex
  // is not recursive. Afterwards no hook is registered, yet isAllowed() reports true again.
  disallow();
  std::lock_guard<std::mutex> lock(state().mu);
  state().disallowed = false;
  state().banner.reset();
  state().interstitial.reset();
  state().expanded.reset();
}
