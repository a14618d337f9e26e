/*
 * Runs one ad fetch as the URL connection's delegate. fetchFromForRequest keeps the request and
 * starts the connection. The connection's callbacks then pass each response's headers through
 * processHTTPHeaders, the body to handleResponseWithBaseURL, and HTTP failures on as request
 * errors. processHTTPHeaders writes tracking URLs, orientation, refresh rate, mediation state,
 * debug dialog and ad size into the delegate, and writes the interstitial timeout into the shared
 * user defaults.
 */
#include "ads/kite/request/KiteAdFetcher.h"

#include <cmath>
#include <cstdlib>

#include "ads/kite/core/KiteMacros.h"
#include "ads/kite/core/kite_limits.h"
#include "ads/kite/core/kite_orientation.h"
#include "ads/kite/net/KiteNetworkUtilities.h"
#include "ads/kite/request/KiteRequestError.h"
#include "ads/kite/request/KiteRequestPrivate.h"
#include "platform/foundation/strings.h"
#include "platform/foundation/user_defaults.h"

KiteAdFetcher::KiteAdFetcher(KiteAdFetcherDelegate* delegate)
    : connection_(std::make_unique<KiteURLConnection>()), delegate_(delegate) {}

KiteAdFetcher::~KiteAdFetcher() {
  // Cleared before stopping, so any callback reached while the connection stops finds no delegate
  // and returns.
  delegate_ = nullptr;
  cancel();
}

void KiteAdFetcher::fetchFromForRequest(const std::string& url, std::shared_ptr<KiteRequestPrivate> request) {
  // Kept so that later errors can attach this request's parameters.
  request_ = std::move(request);
  connection_->startWithURLForDelegate(url, this);
}

// Splits at the first 'x' and reads each side with strtod, which ignores trailing text. "320x50"
// gives 320 by 50; "x50", a negative or non-finite side, or one above kMaxAdSizePoints gives 0 by
// 0.
platform::ui::Size KiteAdFetcher::parseSizeFromResponseHeader(const std::string& text) {
  const size_t x = text.find('x');
  if (x == std::string::npos) return {0, 0};
  const std::string w = text.substr(0, x), h = text.substr(x + 1);
  char* end = nullptr;
  const double width = std::strtod(w.c_str(), &end);
  if (end == w.c_str()) return {0, 0};
  const double height = std::strtod(h.c_str(), &end);
  if (end == h.c_str() || !std::isfinite(width) || !std::isfinite(height) || width < 0 || height < 0 ||
      width > kite::limits::kMaxAdSizePoints || height > kite::limits::kMaxAdSizePoints)
    return {0, 0};
  return {static_cast<float>(width), static_cast<float>(height)};
}

void KiteAdFetcher::processHTTPHeaders(const platform::net::HTTPHeaders* h) {
  // A header touches the delegate only when present, with two exceptions: mediation is always set
  // true or false, and the debug dialog is always set, so it is cleared when absent.
  if (!h || !delegate_) return;
  if (auto urls = KiteNetworkUtilities::createArrayOfURLsfromHeader(h->value("X-Kite-Tracking-Urls")))
    delegate_->addTrackingURLs(*urls);
  if (auto urls = KiteNetworkUtilities::createArrayOfURLsfromHeader(h->value("X-Kite-Click-Tracking-Urls")))
    delegate_->addClickTrackingURLs(*urls);
  if (auto o = h->value("X-Kite-Orientation")) {
    if (const int code = kite::orientationFromString(*o)) delegate_->setRequestedOrientation(code);
  }
  if (auto t = h->value("X-Kite-Interstitial-Timeout"); t && !t->empty())
    platform::UserDefaults::shared().setObject("applicationTimeout", platform::Value(std::strtof(t->c_str(), nullptr)));
  if (auto r = h->value("X-Kite-Refresh-Rate"); r && !r->empty()) {
    // Text with no number reads as 0 and is accepted; negative or non-finite values are ignored.
    const double seconds = std::strtod(r->c_str(), nullptr);
    if (std::isfinite(seconds) && seconds >= 0) delegate_->setRefreshRate(seconds);
  }
  const auto mediation = h->value("X-Kite-Mediation");
  if (mediation && *mediation == "true") {
    // Mediation needs a JSON body. Otherwise the connection is stopped and a server error (code 3)
    // is reported, though the remaining headers are still applied.
    if (platform::hasPrefix(h->get("Content-Type"), "application/json")) {
      delegate_->setIsMediating(true);
    } else {
      cancel();
      delegate_->didFailToReceiveAdWithError(KiteRequestError::errorWithCodeRequest(3, request_.get()));
    }
  } else {
    delegate_->setIsMediating(false);
  }
  delegate_->setAdDebugDialog(h->value("X-Kite-Debug-Dialog"));
  if (auto size = h->value("X-Kite-Ad-Size")) delegate_->setNewAdSize(parseSizeFromResponseHeader(*size));
}

void KiteAdFetcher::loadDidReceiveRedirectResponse(const platform::net::URLResponse& response) {
  processHTTPHeaders(&response.headers);
}

bool KiteAdFetcher::loadShouldUseCachedResponse(const platform::net::URLResponse& response) {
  processHTTPHeaders(&response.headers);
  // The cached response is used only when, after these headers, the delegate reports mediation.
  return delegate_ && delegate_->isMediating();
}

void KiteAdFetcher::loadDidFinishBaseURL(const std::string& body, const std::string& baseURL) {
  if (delegate_) delegate_->handleResponseWithBaseURL(body, baseURL);
}

void KiteAdFetcher::loadDidFailHttpStatusCode(const std::optional<platform::Error>&, int status) {
  if (!delegate_) return;
  platform::Error error;
  // Only the status decides the code. 400 gives 0, which also carries the request's parameters.
  // Any other status below 401, such as 0 or 302, gives 2. 401 and up, such as 404 or 500, gives
  // 3.
  if (status == 400) {
    KiteMacros::pubLog("Server rejected ad parameters.  Typically this is because the ad unit ID is incorrect.");
    error = KiteRequestError::errorWithCodeRequestHttpStatusCode(0, request_.get(), status);
  } else if (status < 401) {
    error = KiteRequestError::errorWithCodeRequestHttpStatusCode(2, request_.get(), status);
  } else {
    error = KiteRequestError::errorWithCodeRequestHttpStatusCode(3, request_.get(), status);
  }
  delegate_->didFailToReceiveAdWithError(error);
}
