/*
 * Sends engagement API requests one at a time. A call builds the request, registers a reliable one
 * with the network status manager's store or holds a copy here when the store does not take it,
 * then starts it or lines it up behind the one in flight. The HTTP request reports back through
 * processRequestSuccess or processRequestFailure, which set the network state, settle the stored
 * or held record, run the sender's named callback, apply a JSON reply and start the next request.
 * When nothing is ready, a timer wakes the queue at the earliest back-off. The lock is let go
 * around every call out.
 */
#include "engagement/KDRequestQueue.h"

#include <algorithm>

#include "engagement/KDCoreDataRequestStore.h"
#include "engagement/KDLog.h"
#include "engagement/KDNetworkStatusManager.h"
#include "engagement/KDRequestContext.h"
#include "engagement/KDRequestUtils.h"
#include "engagement/KDURLUtils.h"
#include "platform/crypto/crypto.h"
#include "platform/foundation/log.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/strings.h"
#include "platform/runloop/clock.h"
#include "platform/runloop/run_loop.h"

namespace {

platform::Dictionary userInfoOf(const GH_HTTPRequest& r) {
  const platform::Value info = r.userInfo();
  // A missing or non-dictionary user info gives an empty dictionary, so callers can add keys and
  // set it back.
  return info.isDictionary() ? info.dictionary() : platform::Dictionary{};
}

// For the log: where a request goes, without its query (which may carry a signature).
std::string logURL(const GH_HTTPRequest& r) { return KDURLUtils::stripURL(r.url().value_or("")); }

// Replies that say "try again later": the stored request stays for another go.
bool keepsStoredRequest(int status) { return status >= 500 || status == 408 || status == 429; }

}  // namespace

KDRequestQueue::KDRequestQueue() {
  // Starts as running when the store already holds records.
  queueState_ = KDNetworkStatusManager::sharedSingleton().queueSize() > 0 ? QueueRunning : QueueIdle;
  // Changes are handled on the loop of the thread that made the queue.
  std::weak_ptr<bool> alive = alive_;
  auto loop = platform::RunLoop::currentShared();
  loop_ = loop;
  // A null sender means every reachability object's notification is heard; the check itself runs
  // later on the queue's own loop.
  observer_ = platform::NotificationCenter::defaultCenter().addObserver(
      KDReachability::kReachabilityChangedNotification, nullptr, [this, alive, loop](const platform::Notification&) {
        loop->post([this, alive] {
          if (alive.lock()) reachabilityChanged();
        });
      });
  reachability_ = KDReachability::reachabilityForInternetConnection();
  if (reachability_) reachability_->startNotifier();
}

KDRequestQueue::~KDRequestQueue() {
  platform::NotificationCenter::defaultCenter().removeObserver(observer_);
  if (reachability_) reachability_->stopNotifier();
  std::lock_guard<platform::CallOutMutex> lock(mu_);
  *alive_ = false;
  alive_.reset();
  if (retryTimer_) retryTimer_->invalidate();
  // Only a request still in flight is cancelled; a finished one has nothing to stop.
  if (currentRequest_ && inFlight_) currentRequest_->clearDelegatesAndCancel();
}

int32_t KDRequestQueue::queueState() const {
  std::lock_guard<platform::CallOutMutex> lock(mu_);
  return queueState_;
}

int32_t KDRequestQueue::networkState() const {
  std::lock_guard<platform::CallOutMutex> lock(mu_);
  return networkState_;
}

std::shared_ptr<GH_HTTPRequest> KDRequestQueue::currentRequest() const {
  std::lock_guard<platform::CallOutMutex> lock(mu_);
  return currentRequest_;
}

size_t KDRequestQueue::pendingCount() const {
  std::lock_guard<platform::CallOutMutex> lock(mu_);
  return pending_.size();
}

void KDRequestQueue::setQueueState(int32_t state) {
  if (queueState_ == state) return;
  queueState_ = state;
  if (auto* d = delegate_) mu_.unlocked([&] { d->requestQueueDidTransitionToQueueState(this, state); });
}

void KDRequestQueue::setNetworkState(int32_t state) {
  if (networkState_ == state) return;
  networkState_ = state;
  if (auto* d = delegate_) mu_.unlocked([&] { d->requestQueueDidTransitionToNetworkState(this, state); });
}

void KDRequestQueue::sendRequestWithDelegateUrlMethodParametersCallbackDataSuccessCallbackFailureCallbackReliable(
    KDRequestSender* sender, const std::string& url, const std::string& method, const platform::Value& parameters,
    const platform::Dictionary& callbackData, const std::optional<std::string>& successCallback,
    const std::optional<std::string>& failureCallback, bool reliable) {
  std::lock_guard<platform::CallOutMutex> lock(mu_);
  auto request = KDRequestUtils::requestForUrlStringWithParamsWithMethod(url, parameters, method);
  request->setRequestMethod(method);
  platform::Dictionary info = userInfoOf(*request);
  // Caller data goes in first, so the reserved keys set after it (_success, _failure, _requestId)
  // win over same-named entries.
  for (const auto& [key, value] : callbackData) info.set(key, value);
  if (successCallback) info.set("_success", *successCallback);
  if (failureCallback) info.set("_failure", *failureCallback);
  request->setUserInfo(info);
  if (auto* d = delegate_) mu_.unlocked([&] { d->requestQueueWillSendRequest(this, request.get()); });

  std::string requestId;
  bool stored = false;
  if (reliable) {
    // The store's id is used when it registers the request; stored tells whether the record went
    // into the store.
    if (auto reg = KDNetworkStatusManager::sharedSingleton().registerRequest(*request)) {
      requestId = reg->requestId;
      stored = reg->stored;
    }
  }
  // Unreliable requests, and any the store did not register, get a fresh UUID.
  if (requestId.empty()) requestId = platform::crypto::uuidString();
  if (sender) senderStore_[requestId] = sender;
  info.set("_requestId", requestId);
  request->setUserInfo(info);
  // Reliable but not stored, e.g. with the store disabled: a copy is held here for retries.
  if (reliable && !stored) holdUnstored(requestId, request);

  // Another request is still current and not cancelled, so this one must wait.
  if (currentRequest_ && !currentRequest_->isCancelled()) {
    // A stored request goes later from the store; any other waits here for
    // its turn rather than being lost.
    if (!stored) pending_.push_back(request);
    if (networkState_ == NetworkOffline) reconnect();
    return;
  }
  // Only an explicit false stops the send; an empty answer lets it go. A stored record stays in
  // the store for later.
  if (auto* d = delegate_; d && mu_.unlocked([&] { return d->requestQueueShouldSendRequest(this, request.get()); }) == false)
    return;
  sendRequestWithDelegate(request);
}

void KDRequestQueue::forgetSender(KDRequestSender* sender) {
  std::lock_guard<platform::CallOutMutex> lock(mu_);
  for (auto it = senderStore_.begin(); it != senderStore_.end();) {
    if (it->second == sender) it = senderStore_.erase(it);
    else ++it;
  }
}

void KDRequestQueue::sendRequestWithDelegate(const std::shared_ptr<GH_HTTPRequest>& request) {
  kdLogDetail("sendRequest", __LINE__, "Send request, URL: %s, %s", logURL(*request).c_str(),
              request->requestMethod().c_str());
  // The first send after a failure moves the state to connecting until a reply arrives.
  if (networkState_ == NetworkOffline) setNetworkState(NetworkConnecting);
  currentRequest_ = request;
  inFlight_ = true;
  if (queueState_ != QueueSuspended) setQueueState(QueueRunning);
  platform::Dictionary info = userInfoOf(*request);
  // The _noSign flag skips signing; the start time is recorded in wall seconds.
  if (!info.contains("_noSign")) KDRequestUtils::signRequest(*request);
  info.set("_requestStart", platform::Date{platform::Clock::shared().wallSeconds()});
  request->setUserInfo(info);
  request->setDelegate(this);
  request->setDidFailSelector("processRequestFailure:");
  request->setDidFinishSelector("processRequestSuccess:");
  request->startAsynchronous();
}

void KDRequestQueue::processRequestSuccess(GH_HTTPRequest* raw) {
  std::lock_guard<platform::CallOutMutex> lock(mu_);
  // Ignores a reply from a request that is no longer current, e.g. one dropped by suspend.
  if (!currentRequest_ || currentRequest_.get() != raw) return;
  auto request = currentRequest_;
  inFlight_ = false;
  kdLogDetail("processRequestSuccess", __LINE__, "Request succeeded, URL: %s, status %d", logURL(*request).c_str(),
              request->responseStatusCode());
  setNetworkState(NetworkOnline);
  parseApiRequestResponse(*request);
  const platform::Dictionary info = userInfoOf(*request);
  // keep holds for 5xx, 408 and 429 replies, which ask to come back later.
  const bool keep = keepsStoredRequest(request->responseStatusCode());
  auto& manager = KDNetworkStatusManager::sharedSingleton();
  // Records asked for again later wait out a back-off, so the others go on;
  // anything else that asked for that is not sent again at once.
  bool fromStore = true;
  const std::string id = info.get("_requestId").asString();
  auto held = findHeld(id);
  if (!keep) {
    // A batch carries _requestIds and is settled as a whole; a single request is settled by its
    // id. A held copy is dropped.
    if (info.contains("_requestIds")) manager.requestDidSucceed(info);
    else manager.requestDidSucceedWithId(id);
    if (held != held_.end()) held_.erase(held);
  } else if (held != held_.end()) {
    // Kept here, not in the store: the same back-off and the same last try.
    const double t = platform::Clock::shared().wallSeconds();
    // Each refusal counts; reaching kMaxAttempts drops the copy, otherwise it waits out
    // retryTime's back-off for that count.
    if (++held->attempts >= KDCoreDataRequestStore::kMaxAttempts) {
      platform::logDiag("kudos", "request %s to %s dropped: the server refused it %d times", id.c_str(),
                        logURL(*request).c_str(), held->attempts);
      held_.erase(held);
    } else {
      held->queued = false;
      held->due = KDCoreDataRequestStore::retryTime(held->attempts, t);
    }
  } else {
    // The store's answer decides whether the next request may come from the store right away.
    fromStore = manager.requestShouldRetryLater(platform::Value(info));
  }
  // The success callback runs for every completed reply, including those kept for retry.
  processRequestCallback(request, "_success");
  // The lock is let go here because the reply is handed to the session, which may take its own
  // lock first.
  mu_.unlocked([&] { handleJSONApiResponse(*request); });
  if (auto* d = delegate_) mu_.unlocked([&] { d->requestQueueDidSendRequest(this, request.get()); });
  // Idle only when nothing more was started and no sender still waits for a reply.
  if (!makeNextRequest(fromStore) && senderStore_.empty()) setQueueState(QueueIdle);
}

void KDRequestQueue::processRequestFailure(GH_HTTPRequest* raw) {
  std::lock_guard<platform::CallOutMutex> lock(mu_);
  if (!currentRequest_ || currentRequest_.get() != raw) return;
  auto request = currentRequest_;
  inFlight_ = false;
  const auto error = request->error();
  kdLogDetail("processRequestFailure", __LINE__, "Request failed, URL: %s, error: %s", logURL(*request).c_str(),
              error ? error->localizedDescription().c_str() : "(null)");
  // No next request is started here; the queue waits for reachability, a retry timer or a new call
  // to reconnect.
  setNetworkState(NetworkOffline);
  // Held for the reconnect, as a stored request would be.
  if (auto held = findHeld(userInfoOf(*request).get("_requestId").asString()); held != held_.end()) {
    held->queued = false;
    held->due = 0;
  }
  processRequestCallback(request, "_failure");
}

void KDRequestQueue::holdUnstored(const std::string& id, const std::shared_ptr<GH_HTTPRequest>& request) {
  // At the cap, the oldest held request is dropped first.
  if (held_.size() >= KDCoreDataRequestStore::kMaxHeldRequests) {
    platform::logDiag("kudos", "request %s dropped: more than %zu requests wait without a store",
                      held_.front().id.c_str(), KDCoreDataRequestStore::kMaxHeldRequests);
    held_.pop_front();
  }
  // The copy is taken before signing and serves as the blueprint for every retry.
  held_.push_back({id, request->copy()});
}

std::deque<KDRequestQueue::HeldRequest>::iterator KDRequestQueue::findHeld(const std::string& id) {
  return std::find_if(held_.begin(), held_.end(), [&](const HeldRequest& h) { return h.id == id; });
}

std::shared_ptr<GH_HTTPRequest> KDRequestQueue::nextDueHeld() {
  const double t = platform::Clock::shared().wallSeconds();
  for (auto& h : held_) {
    // Skips copies already on their way and those still waiting out a back-off.
    if (h.queued || h.due > t) continue;
    h.queued = true;
    return h.blueprint->copy();  // a fresh request, signed as it goes
  }
  return nullptr;
}

void KDRequestQueue::processRequestCallback(const std::shared_ptr<GH_HTTPRequest>& request, const char* key) {
  const platform::Dictionary info = userInfoOf(*request);
  const std::string id = info.get("_requestId").asString();
  auto it = senderStore_.find(id);
  if (it == senderStore_.end()) return;
  KDRequestSender* sender = it->second;
  // The entry goes before the callback, so each sender hears once per request; with no callback
  // name, the sender is simply released.
  senderStore_.erase(it);
  if (auto selector = info.get(key).stringOr())
    mu_.unlocked([&] { sender->performRequestCallback(*selector, request); });
}

void KDRequestQueue::parseApiRequestResponse(GH_HTTPRequest& request) {
  // Only the size: replies carry the player's data.
  kdLogDetail("parseApiRequestResponse", __LINE__, "Response from api request: %zu bytes",
              request.responseData().size());
  auto headers = request.responseHeaders();
  if (!headers) return;
  std::optional<std::string> type;
  for (const auto& [name, value] : *headers)
    if (platform::equalsIgnoringAsciiCase(name, "Content-Type")) type = value.stringOr();
  // Only a Content-Type containing json in any case, e.g. "application/json; charset=utf-8", is
  // parsed.
  if (!type || platform::toLowerAscii(*type).find("json") == std::string::npos) return;
  if (auto parsed = KDRequestUtils::parseRequestData(request.responseString())) {
    platform::Dictionary info = userInfoOf(request);
    // The parsed object stays in the user info for the sender's callback and then
    // handleJSONApiResponse.
    info.set("_jsonResponseObject", *parsed);
    request.setUserInfo(info);
  }
}

void KDRequestQueue::handleJSONApiResponse(GH_HTTPRequest& request) {
  applyJSONApiReply(userInfoOf(request).get("_jsonResponseObject"));
}

void KDRequestQueue::applyJSONApiReply(const platform::Value& reply) {
  if (!reply.isDictionary()) return;
  auto& session = KDRequestContext::session();
  session.setForecastData(reply.dictionary());
  // Only a numeric logging value switches logging, by its truth value.
  if (const platform::Value* logging = reply.dictionary().find("logging"); logging && logging->isNumber())
    KDRequestContext::config().setLoggingEnabled(logging->asBool());
  const platform::Value& cpc = reply["cpc_info"];
  // An install is tracked only when cpc_info is a dictionary.
  if (cpc.isDictionary())
    session.trackInstall(cpc["app_key"].asString(), cpc["engagementId"].asString(), cpc["scheme"].asString());
}

bool KDRequestQueue::makeNextRequest() {
  std::lock_guard<platform::CallOutMutex> lock(mu_);
  return makeNextRequest(true);
}

bool KDRequestQueue::makeNextRequest(bool fromStore) {
  // When suspended or busy, nothing starts and the caller gets false.
  if (queueState_ == QueueSuspended || inFlight_) return false;
  auto& manager = KDNetworkStatusManager::sharedSingleton();
  kdLogDetail("makeNextRequest", __LINE__, "Queue size: %d", static_cast<int>(manager.queueSize()));
  std::shared_ptr<GH_HTTPRequest> next;
  // Waiting unreliable requests go first, then the store when allowed, then held copies that are
  // due.
  if (!pending_.empty()) {
    next = pending_.front();
    pending_.pop_front();
  } else if (fromStore) {
    next = manager.nextRequest();
  }
  if (!next) next = nextDueHeld();
  if (!next) {
    // With nothing to send, the current request is cleared and a wake-up is set for the earliest
    // back-off.
    currentRequest_.reset();
    scheduleRetry();
    return false;
  }
  currentRequest_ = next;
  sendRequestWithDelegate(next);
  return true;
}

void KDRequestQueue::scheduleRetry() {
  auto due = KDNetworkStatusManager::sharedSingleton().nextRetryTime();
  const double t = platform::Clock::shared().wallSeconds();
  // Held copies count only when not on their way and due in the future; the earliest due time
  // wins.
  for (const auto& h : held_)
    if (!h.queued && h.due > t && (!due || h.due < *due)) due = h.due;
  // No due time, or no run loop, leaves no timer.
  if (!due || !loop_) return;
  // E.g. a due time 30 s ahead gives 30; one already past gives 0, so the timer fires at once.
  const double in = std::max(0.0, *due - t);
  if (retryTimer_) retryTimer_->invalidate();
  std::weak_ptr<bool> alive = alive_;
  retryTimer_ = loop_->scheduleTimer(in, false, [this, alive](platform::Timer&) {
    if (!alive.lock()) return;
    std::lock_guard<platform::CallOutMutex> lock(mu_);
    // When offline, the timer goes through reconnect so the delegate can refuse; otherwise the
    // store may supply the next request.
    if (networkState_ == NetworkOffline) reconnect();
    else makeNextRequest(true);
  });
}

void KDRequestQueue::reconnect() {
  std::lock_guard<platform::CallOutMutex> lock(mu_);
  if (auto* d = delegate_; d && mu_.unlocked([&] { return d->requestQueueShouldReconnect(this); }) == false) return;
  makeNextRequest(true);
}

void KDRequestQueue::reachabilityChanged() {
  std::lock_guard<platform::CallOutMutex> lock(mu_);
  const int32_t status = reachability_ ? reachability_->currentReachabilityStatus() : KDReachability::NotReachable;
  // Any reachable status brings an offline queue back. Losing the network marks the queue offline
  // only when it is idle and online, so a request in flight or a connecting state is left alone.
  if (status != 0 && networkState_ == NetworkOffline) {
    reconnect();
  } else if (status == 0 && !currentRequest_ && networkState_ == NetworkOnline) {
    setNetworkState(NetworkOffline);
  }
}

void KDRequestQueue::suspend() {
  std::lock_guard<platform::CallOutMutex> lock(mu_);
  if (currentRequest_) {
    kdLogDetail("suspend", __LINE__, "Cancel request, URL: %s", logURL(*currentRequest_).c_str());
    // Clearing the delegate first keeps the cancelled request from calling back; its sender entry
    // goes too, so no callback runs.
    currentRequest_->setDelegate(nullptr);
    currentRequest_->clearDelegatesAndCancel();
    senderStore_.erase(userInfoOf(*currentRequest_).get("_requestId").asString());
    currentRequest_.reset();
  }
  inFlight_ = false;
  if (retryTimer_) retryTimer_->invalidate();
  // Waiting unreliable requests and their senders are dropped; store records are untouched, and
  // held copies are marked free to be picked again.
  for (const auto& r : pending_) senderStore_.erase(userInfoOf(*r).get("_requestId").asString());
  pending_.clear();
  for (auto& h : held_) h.queued = false;  // none is on its way any more
  setQueueState(QueueSuspended);
}
