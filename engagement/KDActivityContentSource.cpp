/*
 * Fetches an activity page and tells a delegate the outcome. First it reports will-load, then
 * either the content with its URL and forecast entry, or unavailable. An activity fetch answers at
 * once from the download cache when the entry's page was preloaded. Otherwise a request is posted
 * to thread_, where sendContentRequest(request) replaces the current request_ and starts it with
 * this object as delegate. The finish and fail callbacks clear request_ and the stored entry, and
 * the alive_ flag makes posted tasks do nothing once destruction begins.
 */
#include "engagement/KDActivityContentSource.h"

#include "engagement/KDSession.h"
#include "engagement/Kudos.h"
#include "platform/runloop/run_loop.h"

KDActivityContentSource::KDActivityContentSource(KDSessionBackend& backend, KDActivityDataManager& data,
                                                 std::shared_ptr<platform::RunLoop> thread)
    : backend_(backend), data_(data), thread_(std::move(thread)) {}

// The flag is cleared before cancelling, so tasks already queued on thread_ return without
// starting anything.
KDActivityContentSource::~KDActivityContentSource() {
  *alive_ = false;
  doCancelFetch();
}

void KDActivityContentSource::setDelegate(KDActivityContentSourceDelegate* d) {
  std::lock_guard<std::mutex> lock(mu_);
  delegate_ = d;
}

KDActivityContentSourceDelegate* KDActivityContentSource::delegate() const {
  std::lock_guard<std::mutex> lock(mu_);
  return delegate_;
}

void KDActivityContentSource::fetchContentForActivity(const std::optional<std::string>& name) {
  if (auto* d = delegate()) d->activityContentSourceWillLoadContent(this);
  // Any network state other than 2 ends the fetch as unavailable before the forecast is consulted.
  if (backend_.networkState() != 2) {
    handleContentUnavailable();
    return;
  }
  std::optional<platform::Dictionary> entry;
  if (name) entry = data_.availableActivityWithName(name);
  // The dequeue takes the available achievement out of the data manager, so a second fetch does
  // not get the same one.
  if (!entry) entry = data_.dequeueAvailableAchievementActivity();
  // With no entry at all the plain activity request is still sent, and no entry is stored by this
  // call.
  if (!entry) {
    sendContentRequest();
    return;
  }
  // An entry still counting down, for example at distance 2, is not shown.
  if (entry->get("distance").asInt() != 0) {
    handleContentUnavailable();
    return;
  }
  auto preload = entry->get("preload_url").stringOr();
  if (preload) {
    // A cached page is delivered synchronously with the preload URL as its URL, and no request is
    // made.
    if (auto data = backend_.cachedResponseDataForURL(*preload)) {
      if (auto* d = delegate())
        d->activityContentSourceDidLoadContentWithURLForActivityData(
            this, std::string(data->begin(), data->end()), *preload, entry);
      return;
    }
  }
  {
    std::lock_guard<std::mutex> lock(mu_);
    contentRequestActivityData_ = std::move(entry);
  }
  sendContentRequest();
}

void KDActivityContentSource::fetchContentWithUrlSignRequest(const std::string& url, bool sign) {
  if (auto* d = delegate()) d->activityContentSourceWillLoadContent(this);
  std::shared_ptr<GH_HTTPRequest> request;
  if (sign) {
    request = backend_.requestFor(url, {}, "GET");
    if (request) backend_.signRequest(*request);
  } else {
    request = backend_.cachedRequestWithURL(url);
  }
  if (!request) {
    handleContentUnavailable();
    return;
  }
  // Held weakly so the task neither keeps the flag alive nor acts after the destructor cleared it.
  std::weak_ptr<bool> alive = alive_;
  thread_->post([this, alive, request] {
    if (alive.lock() && *alive.lock()) sendContentRequest(request);
  });
}

void KDActivityContentSource::sendContentRequest() {
  auto request = backend_.activityRequest();
  if (!request) {
    handleContentUnavailable();
    return;
  }
  std::weak_ptr<bool> alive = alive_;
  thread_->post([this, alive, request] {
    if (alive.lock() && *alive.lock()) sendContentRequest(request);
  });
}

void KDActivityContentSource::sendContentRequest(std::shared_ptr<GH_HTTPRequest> request) {
  // Cancelled first so only one request is outstanding and the old one reports here no more.
  doCancelFetch();
  {
    std::lock_guard<std::mutex> lock(mu_);
    request_ = request;
  }
  request->setDelegate(this);
  request->startAsynchronous();
}

void KDActivityContentSource::cancelFetch() {
  std::weak_ptr<bool> alive = alive_;
  thread_->post([this, alive] {
    if (alive.lock() && *alive.lock()) doCancelFetch();
  });
}

void KDActivityContentSource::doCancelFetch() {
  std::shared_ptr<GH_HTTPRequest> request;
  {
    std::lock_guard<std::mutex> lock(mu_);
    request = std::move(request_);
    request_.reset();
  }
  if (!request) return;
  // Detached before cancelling so the cancelled request reports neither finish nor fail here.
  request->setDelegate(nullptr);
  request->clearDelegatesAndCancel();
}

void KDActivityContentSource::handleContentUnavailable() {
  if (auto* d = delegate()) d->activityContentSourceContentUnavailalbe(this);
}

void KDActivityContentSource::requestFinished(GH_HTTPRequest* request) { contentFetchSucceeded(request); }
void KDActivityContentSource::requestFailed(GH_HTTPRequest* request) { contentFetchFailed(request); }

void KDActivityContentSource::contentFetchSucceeded(GH_HTTPRequest* request) {
  std::optional<platform::Dictionary> entry;
  {
    std::lock_guard<std::mutex> lock(mu_);
    // Cleared only when the finished request is still the current one, so a newer request stays.
    if (request_.get() == request) request_.reset();
    entry = std::move(contentRequestActivityData_);
    contentRequestActivityData_.reset();
  }
  const int status = request->responseStatusCode();
  const std::string text = request->responseString();
  const std::string url = request->url().value_or("");
  // Needs a non-empty body and a 2xx status: a 204 with no body or a 404 with a body both count as
  // unavailable.
  if (!text.empty() && status >= 200 && status <= 299) {
    kudosLogDetail("Content fetch succeeded (available), url: " + url);
    if (auto* d = delegate()) d->activityContentSourceDidLoadContentWithURLForActivityData(this, text, url, entry);
  } else {
    kudosLogDetail("Content fetch succeeded (unavailable), url: " + url + ", status code: " + std::to_string(status));
    handleContentUnavailable();
  }
}

void KDActivityContentSource::contentFetchFailed(GH_HTTPRequest* request) {
  kudosLogDetail("Content fetch failed, url: " + request->url().value_or(""));
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (request_.get() == request) request_.reset();
    contentRequestActivityData_.reset();
  }
  handleContentUnavailable();
}
