/*
 * FakeBackend stands in for the session's queue and store. sendRequest starts one GH_HTTPRequest
 * at a time and parks later calls in waiting_. When a request finishes, finished updates
 * networkState_, adds any JSON reply to the request's userInfo, runs the call's success or failure
 * block, reports to the session, and then starts the next waiting call unless the queue is
 * suspended. Stored calls go to a plain vector that queueSize counts. The public vectors and
 * counters record every call, so tests can assert on them.
 */
#pragma once
// A small stand-in for the request queue and store: one request at a time to a
// test HTTP peer, the queue's reports to the session, and a list for what is
// stored instead of a database.

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "engagement/KDContentCache.h"
#include "engagement/KDSession.h"
#include "engagement/KDSessionBackend.h"
#include "http/GH_HTTPRequest.h"
#include "http/KDJSONHelper.h"
#include "platform/foundation/strings.h"

namespace enggtest {

class FakeBackend : public KDSessionBackend {
 public:
  FakeBackend(KDSession* session, std::string base, std::string appId)
      : session_(session), base_(std::move(base)), appId_(std::move(appId)) {}
  // The completion and failure blocks capture this. They are cleared before the cancel, so a late
  // callback cannot reach a destroyed backend.
  ~FakeBackend() override {
    if (!inFlight_) return;
    inFlight_->setCompletionBlock(nullptr);
    inFlight_->setFailureBlock(nullptr);
    inFlight_->clearDelegatesAndCancel();
  }

  // sent records every call, including those that wait or that the session turns down.
  // callbackData is copied before the call is moved. Only a call started directly from here is
  // checked by requestQueueShouldSendRequest; waiting calls later started by finished skip that
  // check.
  void sendRequest(KDApiCall call) override {
    sent.push_back(call);
    platform::Value info = call.callbackData;
    if (inFlight_) {
      waiting_.push_back(std::move(call));
      return;
    }
    if (!session_->requestQueueShouldSendRequest(info)) return;
    start(std::move(call));
  }
  bool storeRequest(const KDApiCall& call) override {
    stored.push_back(call);
    return true;
  }
  int32_t networkState() const override { return networkState_; }
  int32_t reachabilityStatus() const override { return 2; }
  // This cancels the request in flight and reports queue state 2. waiting_ is kept, but finished
  // starts nothing from it while suspended_ holds, and only dropQueue clears that flag.
  void suspendQueue() override {
    if (inFlight_) inFlight_->clearDelegatesAndCancel();
    inFlight_.reset();
    suspended_ = true;
    session_->requestQueueDidTransitionToQueueState(2);
  }
  void dropQueue() override {
    // A new queue starts offline and idle.
    waiting_.clear();
    suspended_ = false;
    networkState_ = 0;
    ++queuesDropped;
  }
  std::string createLocalSession(const platform::Dictionary&) override {
    localSessions.push_back(KDSession::stringWithUUID());
    return localSessions.back();
  }
  void createServerSession(const std::string& serverId, const std::string&) override { serverSessions.push_back(serverId); }
  void removeLocalSession(const std::string& localId) override { removedSessions.push_back(localId); }
  bool canEndCurrentSession() override { return canEnd; }
  void setBatchSize(int32_t size) override { batchSize = size; }
  void freeStore() override { ++storesFreed; }
  int32_t queueSize() const override { return int32_t(stored.size()); }

  std::string url(KDEndpoint e) const override {
    switch (e) {
      // The application id appears only in the SessionStart and SessionError paths. The empty
      // string after the switch covers a value outside the enum.
      case KDEndpoint::SessionStart: return base_ + "/v5/apps/" + appId_ + "/session.json";
      case KDEndpoint::SessionEnd: return base_ + "/v5/session.json";
      case KDEndpoint::SessionError: return base_ + "/v5/apps/" + appId_ + "/errors.json";
      case KDEndpoint::SendEvent: return base_ + "/v5/events.json";
      case KDEndpoint::Bug: return base_ + "/v5/bugs";
      case KDEndpoint::Install: return base_ + "/transactions";
      case KDEndpoint::OptOut: return base_ + "/optout.json";
    }
    return "";
  }
  std::shared_ptr<GH_HTTPRequest> requestFor(const std::string& url, const platform::Dictionary& params,
                                             const std::string& method) override {
    auto r = GH_HTTPRequest::requestWithURL(url);
    r->setRequestMethod(method);
    // requestFor stores only the form string. start then replaces the userInfo with the call's
    // callback data plus the same "_postString".
    r->setUserInfo(platform::Dictionary{{"_postString", form(params)}});
    return r;
  }
  void signRequest(GH_HTTPRequest&) override {}
  std::shared_ptr<GH_HTTPRequest> activityRequest() override {
    auto r = GH_HTTPRequest::requestWithURL(url(KDEndpoint::Bug));
    r->setUserInfo(platform::Dictionary{{"_bugRequest", "YES"}});
    return r;
  }
  std::shared_ptr<GH_HTTPRequest> cachedRequestWithURL(const std::string& u) override {
    preloads.push_back(u);
    return KDContentCache::cachedRequestWithURL(u);
  }
  std::optional<platform::Data> cachedResponseDataForURL(const std::string& u) const override {
    return KDContentCache::cachedResponseDataForURL(u);
  }

  // Walks the dictionary in its own iteration order. A bool is written as true or false, a string
  // as it stands, and any other value as the number from asInt. Both key and value are
  // percent-encoded over the unreserved set, so keys a then n with values "x y" and true give
  // "a=x%20y&n=true".
  static std::string form(const platform::Dictionary& params) {
    std::string out;
    for (const auto& [k, v] : params) {
      if (!out.empty()) out += "&";
      std::string text = v.isBool() ? (v.asBool() ? "true" : "false") : v.isString() ? v.string() : std::to_string(v.asInt());
      out += platform::percentEncode(k, platform::kUrlUnreserved) + "=" + platform::percentEncode(text, platform::kUrlUnreserved);
    }
    return out;
  }

  std::vector<KDApiCall> sent, stored;
  std::vector<std::string> localSessions, serverSessions, removedSessions, preloads;
  bool canEnd = true;
  int32_t batchSize = 0;
  int storesFreed = 0, queuesDropped = 0;

 private:
  void start(KDApiCall call) {
    auto r = requestFor(call.url, call.parameters, call.method);
    platform::Value info = call.callbackData;
    const std::string body = form(call.parameters);
    info.mutableDictionary().set("_postString", body);
    r->setUserInfo(info);
    if (call.method != "GET") r->appendPostData(platform::Data(body.begin(), body.end()));
    // The state goes from 0 to 1 only when a request starts; any other value is left as it is.
    if (networkState_ == 0) networkState_ = 1;
    inFlight_ = r;
    // The blocks hold a raw pointer, and inFlight_ owns the request. The call moves into one
    // shared copy that both blocks refer to.
    GH_HTTPRequest* raw = r.get();
    auto shared = std::make_shared<KDApiCall>(std::move(call));
    r->setCompletionBlock([this, raw, shared] { finished(raw, *shared, true); });
    r->setFailureBlock([this, raw, shared] { finished(raw, *shared, false); });
    r->startAsynchronous();
  }
  void finished(GH_HTTPRequest* r, const KDApiCall& call, bool ok) {
    // inFlight_ is cleared so that a following start can set a new one. keep holds the finished
    // request alive until its callbacks and the session report are done.
    auto keep = inFlight_;
    inFlight_.reset();
    // On failure the state returns to 0 and the failure block runs. Waiting calls stay in
    // waiting_.
    if (!ok) {
      networkState_ = 0;
      session_->requestQueueDidTransitionToNetworkState(0);
      if (call.failure) call.failure(*r);
      return;
    }
    networkState_ = 2;
    session_->requestQueueDidTransitionToNetworkState(2);
    platform::Value info = r->userInfo();
    auto headers = r->responseHeaders();
    // The reply is parsed only when Content-Type contains "json". The parsed value goes into
    // userInfo before the success block runs, and any dictionary reply also becomes forecast data.
    if (headers && headers->get("Content-Type").asString().find("json") != std::string::npos) {
      if (auto json = KDJSONHelper::JSONValue(r->responseString())) {
        info.mutableDictionary().set("_jsonResponseObject", *json);
        r->setUserInfo(info);
      }
    }
    if (call.success) call.success(*r);
    if (auto json = info["_jsonResponseObject"]; json.isDictionary()) KDSession::setForecastData(json.dictionary());
    session_->requestQueueDidSendRequest(*r);
    if (!suspended_ && !waiting_.empty()) {
      KDApiCall next = std::move(waiting_.front());
      waiting_.pop_front();
      start(std::move(next));
    }
  }

  KDSession* session_;
  std::string base_, appId_;
  int32_t networkState_ = 0;
  bool suspended_ = false;
  std::shared_ptr<GH_HTTPRequest> inFlight_;
  std::deque<KDApiCall> waiting_;
};

}  // namespace enggtest
