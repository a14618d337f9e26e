/*
 * Connects a session to the request queue and store. The queue is built on first use, a
 * SessionInfo view of the session is installed as the pipeline's request context, and the queue's
 * delegate calls are forwarded back to the session. A call with a success or failure callback gets
 * a CallSender, kept in senders_ until the queue reports back under one of those names. Store
 * calls go straight to the network status manager singleton. The queue and the senders may still
 * be on the call stack when they are dropped, so they are kept alive until the end of the current
 * run-loop turn.
 */
#include "engagement/KDQueueBackend.h"

#include "engagement/KDContentCache.h"
#include "engagement/KDNetworkStatusManager.h"
#include "engagement/KDReachability.h"
#include "engagement/KDRequestUtils.h"
#include "engagement/KDSession.h"
#include "engagement/KDURLUtils.h"
#include "platform/runloop/run_loop.h"

// Runs a call's callbacks when the queue names them.
class KDQueueBackend::CallSender final : public KDRequestSender {
 public:
  CallSender(KDQueueBackend* owner, KDApiCall call) : owner_(owner), call_(std::move(call)) {}
  // The selector name picks the call's callback, which runs on the request. The owner is asked to
  // release this sender whatever the name, and false comes back when no callback matched:
  // "success" without a success callback gives false.
  bool performRequestCallback(const std::string& selector, const std::shared_ptr<GH_HTTPRequest>& request) override {
    auto callback = selector == "success" ? call_.success : selector == "failure" ? call_.failure : nullptr;
    if (callback && request) callback(*request);
    owner_->forget(this);  // the queue has dropped it too
    return callback != nullptr;
  }

 private:
  KDQueueBackend* owner_;
  KDApiCall call_;
};

// What the request pipeline reads of the running session.
class KDQueueBackend::SessionInfo final : public KDRequestSessionInfo {
 public:
  explicit SessionInfo(KDSession* s) : s_(s) {}
  // Each accessor reads the session when called, so the pipeline sees the current key and ids
  // rather than a copy.
  std::optional<std::string> apiKey() const override { return s_->apiKey(); }
  std::optional<std::string> sessionId() const override { return s_->sessionId(); }
  std::optional<std::string> localSessionId() const override { return s_->localSessionId(); }
  platform::Data secretKey() const override { return s_->secretKey(); }
  platform::Dictionary deviceData() const override { return s_->phoneData(); }
  void setForecastData(const platform::Dictionary& reply) override { KDSession::setForecastData(reply); }
  void trackInstall(const std::string& appKey, const std::string& engagementId, const std::string& scheme) override {
    // Empty strings reach the tracker as absent values.
    auto opt = [](const std::string& v) { return v.empty() ? std::nullopt : std::optional<std::string>(v); };
    s_->cpcTracker().trackInstallWithAppKeyWithIdWithScheme(opt(appKey), opt(engagementId), opt(scheme));
  }
  void logError(const std::string& name, const std::string& message) override {
    s_->logErrorMessageException(name, message, std::nullopt);
  }

 private:
  KDSession* s_;
};

KDQueueBackend::KDQueueBackend(KDSession* session)
    : session_(session), info_(std::make_unique<SessionInfo>(session)) {}

// Repeated calls leave an already-installed context as it is.
void KDQueueBackend::install() {
  // Only once the session runs: until then whoever set the pipeline's
  // context (a test) keeps it.
  if (&KDRequestContext::session() != info_.get()) KDRequestContext::setSession(info_.get());
}

KDQueueBackend::~KDQueueBackend() {
  // A newer backend may have installed its own already.
  if (&KDRequestContext::session() == info_.get()) KDRequestContext::setSession(nullptr);
  // The queue is dropped before the senders whose raw pointers it was given.
  std::lock_guard<std::recursive_mutex> lock(mu_);
  queue_.reset();
  senders_.clear();
}

std::shared_ptr<KDRequestQueue> KDQueueBackend::queue() {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  // First use installs the session context and makes this backend the delegate; because dropQueue
  // clears queue_, the next call here builds a fresh queue.
  if (!queue_) {
    install();
    queue_ = std::make_shared<KDRequestQueue>();
    queue_->setDelegate(this);
  }
  return queue_;
}

void KDQueueBackend::forget(CallSender* sender) {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  auto it = senders_.find(sender);
  // An unknown sender, such as one that dropQueue has already swapped out, is ignored.
  if (it == senders_.end()) return;
  // Still on its own call stack: released at the end of this turn.
  std::shared_ptr<CallSender> keep(std::move(it->second));
  senders_.erase(it);
  // The lambda does nothing; its captured copy holds the last reference until the run loop
  // disposes of the task.
  platform::RunLoop::current().postAtEndOfTurn([keep] {});
}

void KDQueueBackend::sendRequest(KDApiCall call) {
  std::unique_lock<std::recursive_mutex> lock(mu_);
  // The values are copied out first because call is moved into the sender below.
  const bool success = static_cast<bool>(call.success), failure = static_cast<bool>(call.failure);
  const std::string url = call.url, method = call.method;
  const platform::Dictionary params = call.parameters, callbackData = call.callbackData;
  const bool reliable = call.reliable;
  KDRequestSender* sender = nullptr;
  // A call with neither callback gets no sender, and the queue is given no selector names.
  if (success || failure) {
    auto owned = std::make_unique<CallSender>(this, std::move(call));
    sender = owned.get();
    senders_[owned.get()] = std::move(owned);
  }
  auto queue = this->queue();
  // The lock is released before the hand-off, so the queue can call back into this backend, for
  // example forget, without mu_ held across the send.
  lock.unlock();
  queue->sendRequestWithDelegateUrlMethodParametersCallbackDataSuccessCallbackFailureCallbackReliable(
      sender, url, method, params, callbackData, success ? std::optional<std::string>("success") : std::nullopt,
      failure ? std::optional<std::string>("failure") : std::nullopt, reliable);
}

bool KDQueueBackend::storeRequest(const KDApiCall& call) {
  // Builds the request as a live send would, merges the caller's callback data into its user data
  // (replacing equal keys) and registers it for later. False when the URL is empty or the store
  // did not keep the request.
  auto request = KDRequestUtils::requestForUrlStringWithParamsWithMethod(call.url, call.parameters, call.method);
  platform::Value info = request->userInfo();
  if (!info.isDictionary()) info = platform::Dictionary{};
  for (const auto& [k, v] : call.callbackData) info.mutableDictionary().set(k, v);
  request->setUserInfo(info);
  auto reg = KDNetworkStatusManager::sharedSingleton().registerRequest(*request);
  return reg && reg->stored;
}

int32_t KDQueueBackend::networkState() const {
  // The queue pointer is copied under the lock and queried outside it; 0 when no queue has been
  // made.
  std::shared_ptr<KDRequestQueue> queue;
  {
    std::lock_guard<std::recursive_mutex> lock(mu_);
    queue = queue_;
  }
  return queue ? queue->networkState() : 0;
}

int32_t KDQueueBackend::reachabilityStatus() const {
  auto probe = KDReachability::reachabilityForInternetConnection();
  // 0 when no probe can be made.
  return probe ? probe->currentReachabilityStatus() : 0;
}

// Suspending first creates the queue if none exists yet.
void KDQueueBackend::suspendQueue() { queue()->suspend(); }

void KDQueueBackend::dropQueue() {
  std::shared_ptr<KDRequestQueue> old;
  auto senders = std::make_shared<std::map<CallSender*, std::unique_ptr<CallSender>>>();
  {
    std::lock_guard<std::recursive_mutex> lock(mu_);
    // Both are taken out under the lock, so a new queue and new senders can start at once.
    old = std::move(queue_);
    senders->swap(senders_);
  }
  // The old queue is detached, so anything it reports later no longer reaches this backend.
  if (old) old->setDelegate(nullptr);
  // The queue and a sender may be on the call stack (a reply led here): both
  // go at the end of the turn.
  platform::RunLoop::current().postAtEndOfTurn([keep = std::move(old), senders] {});
}

std::string KDQueueBackend::createLocalSession(const platform::Dictionary&) {
  // The context is installed here as well, since a session can start before any queue exists.
  install();
  return KDNetworkStatusManager::sharedSingleton().createLocalSession();
}

void KDQueueBackend::createServerSession(const std::string& serverId, const std::string& localId) {
  KDNetworkStatusManager::sharedSingleton().createServerSessionWithLocalId(serverId, localId);
}

void KDQueueBackend::removeLocalSession(const std::string& localId) {
  KDNetworkStatusManager::sharedSingleton().removeLocalSessionWithId(localId);
}

bool KDQueueBackend::canEndCurrentSession() { return KDNetworkStatusManager::sharedSingleton().canEndCurrentSession(); }

void KDQueueBackend::setBatchSize(int32_t size) { KDNetworkStatusManager::sharedSingleton().setBatchSize(size); }

void KDQueueBackend::freeStore() { KDNetworkStatusManager::sharedSingleton().freeStore(); }

int32_t KDQueueBackend::queueSize() const { return KDNetworkStatusManager::sharedSingleton().queueSize(); }

std::string KDQueueBackend::url(KDEndpoint endpoint) const {
  switch (endpoint) {
    case KDEndpoint::SessionStart: return KDURLUtils::urlBaseForSessionStart();
    case KDEndpoint::SessionEnd: return KDURLUtils::urlBaseForSessionEnd();
    case KDEndpoint::SessionError: return KDURLUtils::urlBaseForSessionError();
    case KDEndpoint::SendEvent: return KDURLUtils::urlBaseForSendEvent();
    case KDEndpoint::Bug: return KDURLUtils::urlBaseForBug();
    case KDEndpoint::Install: return KDURLUtils::urlBaseForInstall();
    case KDEndpoint::OptOut: return KDURLUtils::urlBaseForOptOutIn();
  }
  // Reached only for a value outside the listed endpoints.
  return "";
}

std::shared_ptr<GH_HTTPRequest> KDQueueBackend::requestFor(const std::string& url, const platform::Dictionary& params,
                                                           const std::string& method) {
  return KDRequestUtils::requestForUrlStringWithParamsWithMethod(url, params, method);
}

void KDQueueBackend::signRequest(GH_HTTPRequest& request) { KDRequestUtils::signRequest(request); }

std::shared_ptr<GH_HTTPRequest> KDQueueBackend::activityRequest() {
  auto request = KDRequestUtils::activityRequest();
  // The activity request comes back signed, while requestFor leaves signing to signRequest.
  KDRequestUtils::signRequest(*request);
  return request;
}

std::shared_ptr<GH_HTTPRequest> KDQueueBackend::cachedRequestWithURL(const std::string& url) {
  return KDContentCache::cachedRequestWithURL(url);
}

std::optional<platform::Data> KDQueueBackend::cachedResponseDataForURL(const std::string& url) const {
  return KDContentCache::cachedResponseDataForURL(url);
}

void KDQueueBackend::requestQueueDidTransitionToNetworkState(KDRequestQueue*, int32_t state) {
  // The delegate calls forward to the session without the queue argument.
  session_->requestQueueDidTransitionToNetworkState(state);
}

void KDQueueBackend::requestQueueDidTransitionToQueueState(KDRequestQueue*, int32_t state) {
  session_->requestQueueDidTransitionToQueueState(state);
}

std::optional<bool> KDQueueBackend::requestQueueShouldReconnect(KDRequestQueue*) {
  return session_->requestQueueShouldReconnect();
}

std::optional<bool> KDQueueBackend::requestQueueShouldSendRequest(KDRequestQueue*, GH_HTTPRequest* request) {
  // A null request reaches the session as empty user data.
  return session_->requestQueueShouldSendRequest(request ? request->userInfo() : platform::Value{});
}

void KDQueueBackend::requestQueueDidSendRequest(KDRequestQueue*, GH_HTTPRequest* request) {
  // A null request is not reported.
  if (request) session_->requestQueueDidSendRequest(*request);
}
