#pragma once
// The session's backend in tests. Silent, it sends nothing and keeps nothing:
// the session's state machine alone, for tests that drive the queue's reports
// by hand and must not reach any server. To a server, it sends each call
// straight to its URL the way the request queue does (the parsed JSON reply
// under "_jsonResponseObject" in the user info) and reports itself online.

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "engagement/KDContentCache.h"
#include "engagement/KDSession.h"
#include "engagement/KDSessionBackend.h"
#include "http/GH_HTTPRequest.h"
#include "http/KDJSONHelper.h"

namespace enggtest {

// The queue's housekeeping as tests need it: nothing kept, nothing to tidy.
class QuietBackend : public KDSessionBackend {
 public:
  void dropQueue() override {}
  void createServerSession(const std::string&, const std::string&) override {}
  void removeLocalSession(const std::string&) override {}
  bool canEndCurrentSession() override { return true; }
  void setBatchSize(int32_t) override {}
  void freeStore() override {}
  int32_t queueSize() const override { return 0; }
  void signRequest(GH_HTTPRequest&) override {}
};

class StandInBackend final : public QuietBackend {
 public:
  enum class Mode { Silent, ToServer };
  explicit StandInBackend(KDSession* session, Mode mode = Mode::Silent)
      : session_(session), mode_(mode), networkState_(mode == Mode::ToServer ? 2 : 0) {}

  void sendRequest(KDApiCall call) override {
    sent.push_back(call);
    if (mode_ == Mode::Silent) return;
    auto r = GH_HTTPRequest::requestWithURL(call.url);
    r->setRequestMethod(call.method);
    r->setUserInfo(platform::Value(call.callbackData));
    if (call.method != "GET") {
      std::string body;
      for (const auto& [k, v] : call.parameters) body += (body.empty() ? "" : "&") + k + "=" + v.asString();
      r->appendPostData(platform::Data(body.begin(), body.end()));
    }
    GH_HTTPRequest* raw = r.get();
    auto shared = std::make_shared<KDApiCall>(std::move(call));
    r->setCompletionBlock([raw, shared] {
      platform::Value info = raw->userInfo();
      if (auto json = KDJSONHelper::JSONValue(raw->responseString()); json && json->isDictionary()) {
        info.mutableDictionary().set("_jsonResponseObject", *json);
        raw->setUserInfo(info);
      }
      if (shared->success) shared->success(*raw);
    });
    r->setFailureBlock([raw, shared] {
      if (shared->failure) shared->failure(*raw);
    });
    inFlight.push_back(r);
    r->startAsynchronous();
  }
  // Silent, there is no store to keep it in.
  bool storeRequest(const KDApiCall&) override { return mode_ == Mode::ToServer; }
  int32_t networkState() const override { return networkState_; }
  int32_t reachabilityStatus() const override { return networkState_ == 2 ? 2 : 0; }
  void setNetworkState(int32_t state) { networkState_ = state; }
  // The suspended queue reports itself, as the real one does.
  void suspendQueue() override {
    if (session_) session_->requestQueueDidTransitionToQueueState(2);
  }
  std::string createLocalSession(const platform::Dictionary&) override { return KDSession::stringWithUUID(); }
  std::string url(KDEndpoint) const override { return ""; }
  std::shared_ptr<GH_HTTPRequest> requestFor(const std::string& url, const platform::Dictionary&,
                                             const std::string&) override {
    return mode_ == Mode::ToServer ? GH_HTTPRequest::requestWithURL(url) : nullptr;
  }
  // The activity request goes to `activityURL`, when one is set.
  std::shared_ptr<GH_HTTPRequest> activityRequest() override {
    return activityURL.empty() ? nullptr : GH_HTTPRequest::requestWithURL(activityURL);
  }
  std::shared_ptr<GH_HTTPRequest> cachedRequestWithURL(const std::string& url) override {
    return mode_ == Mode::ToServer ? KDContentCache::cachedRequestWithURL(url) : nullptr;
  }
  std::optional<platform::Data> cachedResponseDataForURL(const std::string& url) const override {
    return KDContentCache::cachedResponseDataForURL(url);
  }

  std::string activityURL;
  std::vector<KDApiCall> sent;
  std::vector<std::shared_ptr<GH_HTTPRequest>> inFlight;

 private:
  KDSession* session_;
  Mode mode_;
  // Set by tests on the main thread, read on the session thread.
  std::atomic<int32_t> networkState_;
};

// Puts a silent one in for a test's life.
inline void useNullBackend(KDSession* session) { session->setBackend(std::make_shared<StandInBackend>(session)); }

}  // namespace enggtest
