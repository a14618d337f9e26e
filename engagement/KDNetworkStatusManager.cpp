/*
 * Runs the store operations under one recursive mutex and sends them to a request store made on
 * first use, so queue size, session bookkeeping, success and retry handling all work on the same
 * store. Registering a request gives it a fresh UUID and hands its URL, method, user data and
 * event name to the store. nextRequest takes the store's earliest item and turns a sync batch into
 * a POST form through requestForSync, or a stored record into a plain or cached request that
 * carries its id in the user data. The success and retry methods read those ids back from the user
 * data to delete the records or make them wait.
 */
#include "engagement/KDNetworkStatusManager.h"

#include "engagement/KDCoreDataRequestStore.h"
#include "engagement/KDLog.h"
#include "engagement/KDRequestUtils.h"
#include "engagement/KDURLUtils.h"
#include "http/KDJSONHelper.h"
#include "platform/crypto/crypto.h"
#include "platform/runloop/clock.h"

KDNetworkStatusManager& KDNetworkStatusManager::sharedSingleton() {
  // Initialisation of a function-local static is thread-safe in C++11, so concurrent first calls
  // still build one instance.
  static KDNetworkStatusManager* shared = new KDNetworkStatusManager();  // lives for the process
  return *shared;
}

// The batch size is atomic and is read and written without the mutex.
int32_t KDNetworkStatusManager::batchSize() const { return batchSize_; }
void KDNetworkStatusManager::setBatchSize(int32_t size) { batchSize_ = size; }

KDRequestStore& KDNetworkStatusManager::requestStore() {
  // The mutex is recursive because the locked methods below call requestStore() while already
  // holding it.
  std::lock_guard<std::recursive_mutex> lock(mu_);
  // A store is made here on first use, and again after freeStore or setRequestStore(nullptr) has
  // cleared it.
  if (!store_) store_ = std::make_unique<KDCoreDataRequestStore>();
  return *store_;
}

void KDNetworkStatusManager::setRequestStore(std::unique_ptr<KDRequestStore> store) {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  store_ = std::move(store);
}

void KDNetworkStatusManager::freeStore() {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  store_.reset();
}

int32_t KDNetworkStatusManager::queueSize() {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  return requestStore().requestsInQueue();
}

// The new local session's id is a fresh UUID, stored before it is returned.
std::string KDNetworkStatusManager::createLocalSession() {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  std::string id = platform::crypto::uuidString();
  requestStore().storeLocalSessionWithId(id);
  return id;
}

void KDNetworkStatusManager::createServerSessionWithLocalId(const std::string& serverId, const std::string& localId) {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  // The store takes the local id first, then the server id, the reverse of this method's
  // parameters.
  requestStore().updateLocalSessionWithLocalIdWithServerId(localId, serverId);
}

void KDNetworkStatusManager::removeLocalSessionWithId(const std::string& localId) {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  requestStore().removeSessionWithLocalId(localId);
}

bool KDNetworkStatusManager::canEndCurrentSession() {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  // The store judges against the current wall-clock time.
  return requestStore().canEndSession(platform::Date{platform::Clock::shared().wallSeconds()});
}

void KDNetworkStatusManager::requestDidSucceedWithId(const std::string& requestId) {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  requestStore().removeRequestWithId(requestId);
}

void KDNetworkStatusManager::requestDidSucceed(const platform::Value& userInfo) {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  std::vector<std::string> ids;
  // These are the ids that requestForSync wrote into the batch's user data.
  for (const auto& id : userInfo["_requestIds"].array()) ids.push_back(id.asString());
  requestStore().removeMultipleRequestsWithIds(ids);
  // Only the batch marked last also deletes its local session, so a session whose batches are
  // still pending keeps its record.
  if (userInfo["_lastBatch"].asBool()) requestStore().removeSessionWithLocalId(userInfo["_localSessionId"].asString());
}

bool KDNetworkStatusManager::requestShouldRetryLater(const platform::Value& userInfo) {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  std::vector<std::string> ids;
  // A sync batch carries an array of ids and a single stored request carries one _requestId, set
  // in nextRequest. With neither, an empty list goes to the store.
  if (userInfo["_requestIds"].isArray()) {
    for (const auto& id : userInfo["_requestIds"].array()) ids.push_back(id.asString());
  } else if (auto id = userInfo["_requestId"].stringOr()) {
    ids.push_back(*id);
  }
  // True when the store counted at least one record as failed.
  return requestStore().requestsDidFailWithIds(ids) > 0;
}

std::optional<double> KDNetworkStatusManager::nextRetryTime() {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  return requestStore().nextRetryTime();
}

std::optional<KDNetworkStatusManager::Registration> KDNetworkStatusManager::registerRequest(GH_HTTPRequest& request) {
  // The user data reaches the store as JSON text, with no parameter string or priority.
  const platform::Value info = request.userInfo();
  return registerRequestWithUrlWithParamStringWithMethodWithUserInfoWithPriorityWithEventName(
      request.url().value_or(""), std::nullopt, request.requestMethod(), KDJSONHelper::JSONRepresentation(info),
      std::nullopt, info["_event"].stringOr());
}

std::optional<KDNetworkStatusManager::Registration>
KDNetworkStatusManager::registerRequestWithUrlWithParamStringWithMethodWithUserInfoWithPriorityWithEventName(
    const std::string& url, const std::optional<std::string>& paramString, const std::string& method,
    const std::optional<std::string>& userInfo, std::optional<int64_t> priority,
    const std::optional<std::string>& eventName) {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  // An empty URL is refused before any id is made, and the caller gets no Registration.
  if (url.empty()) {
    // The parameters stay out of the log: they may describe the device.
    kdLogDetail("registerRequest", __LINE__, "Attempt to insert null url");
    return std::nullopt;
  }
  Registration r;
  // The id is chosen here rather than by the store, so the caller learns it even when storing
  // fails and stored stays false.
  r.requestId = platform::crypto::uuidString();
  r.stored = requestStore().storeUrlWithParamStringWithMethodWithUserInfoWithPriorityWithIdWithEventName(
      url, paramString, method, userInfo, priority, r.requestId, eventName);
  return r;
}

std::shared_ptr<GH_HTTPRequest> KDNetworkStatusManager::requestForSync(const KDSyncRequest& sync) {
  auto r = KDRequestUtils::baseRequestWithUrlWithMethod(KDURLUtils::urlBaseForSync(), "POST");
  const std::string events = KDRequestUtils::buildNestedQueryWithPrefix(platform::Value(sync.events), "events");
  std::string body = events;
  // Device data is joined with "&" only when event text is already there, so the body does not
  // start with it.
  if (sync.deviceData && !sync.deviceData->empty()) body += (events.empty() ? "" : "&") + *sync.deviceData;
  // The server's id is escaped like every other form value.
  if (sync.serverSessionId)
    body += "&session[id]=" + KDURLUtils::encodeToPercentEscapeString(*sync.serverSessionId);
  if (sync.sessionStart) body += "&session[started_at]=" + std::to_string(KDURLUtils::longForDate(*sync.sessionStart));
  if (sync.sessionEnd) body += "&session[ended_at]=" + std::to_string(KDURLUtils::longForDate(*sync.sessionEnd));
  body = KDURLUtils::addTimestamp(body);
  platform::Array ids;
  for (const auto& id : sync.requestIds) ids.emplace_back(id);
  // These user data keys are what requestDidSucceed and requestShouldRetryLater read back;
  // _postString holds the form body.
  r->setUserInfo(platform::Dictionary{{"_smRequestType", "Sync Request"},
                                      {"_requestIds", ids},
                                      {"_localSessionId", sync.localSessionId},
                                      {"_lastBatch", sync.lastBatch},
                                      {"_postString", body}});
  return r;
}

std::shared_ptr<GH_HTTPRequest> KDNetworkStatusManager::nextRequest() {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  KDStoreItem item = requestStore().earliestRequest();
  // A sync batch needs no stored URL: its request is built afresh.
  if (auto* sync = std::get_if<KDSyncRequest>(&item)) return requestForSync(*sync);
  auto* record = std::get_if<KDRequestRecord>(&item);
  // Any other kind of item yields null.
  if (!record) return nullptr;
  // User data that is not valid JSON, or not a dictionary, becomes an empty dictionary so that
  // _requestId can always be set.
  platform::Value info = KDJSONHelper::JSONValue(record->userInfo).value_or(platform::Dictionary{});
  if (!info.isDictionary()) info = platform::Dictionary{};
  // _requestId lets requestShouldRetryLater and the success path find this record again.
  info.mutableDictionary().set("_requestId", record->requestID.value_or(""));
  const std::string url = record->urlString.value_or("");
  // Only requests with neither _bugRequest nor _preloadRequest are rebuilt with their stored
  // method, GET by default. Flagged ones go through the cached-request path, which takes the URL
  // alone.
  auto r = (info["_bugRequest"].isNull() && info["_preloadRequest"].isNull())
               ? KDRequestUtils::baseRequestWithUrlWithMethod(url, record->requestMethod.value_or("GET"))
               : KDRequestUtils::cachedRequestWithURL(url);
  // A form sent again from the store says it is one, as when it was first made.
  if (record->requestMethod.value_or("GET") == "PUT")
    r->addRequestHeaderValue("Content-Type", "application/x-www-form-urlencoded");
  r->setUserInfo(info);
  return r;
}
