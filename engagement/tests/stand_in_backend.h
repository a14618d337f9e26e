#pragma once
// A backend that sends nothing and keeps nothing: the session's state machine
// alone, for tests that drive the queue's reports by hand and must not reach
// any server.

#include <memory>
#include <string>

#include "engagement/KDContentCache.h"
#include "engagement/KDSession.h"
#include "engagement/KDSessionBackend.h"

namespace enggtest {

class NullBackend final : public KDSessionBackend {
 public:
  explicit NullBackend(KDSession* session) : session_(session) {}
  void sendRequest(KDApiCall) override {}
  bool storeRequest(const KDApiCall&) override { return false; }
  int32_t networkState() const override { return 0; }
  int32_t reachabilityStatus() const override { return 0; }
  // The suspended queue reports itself, as the real one does.
  void suspendQueue() override { session_->requestQueueDidTransitionToQueueState(2); }
  void dropQueue() override {}
  std::string createLocalSession(const platform::Dictionary&) override { return KDSession::stringWithUUID(); }
  void createServerSession(const std::string&, const std::string&) override {}
  void removeLocalSession(const std::string&) override {}
  bool canEndCurrentSession() override { return true; }
  void setBatchSize(int32_t) override {}
  void freeStore() override {}
  int32_t queueSize() const override { return 0; }
  std::string url(KDEndpoint) const override { return ""; }
  std::shared_ptr<GH_HTTPRequest> requestFor(const std::string&, const platform::Dictionary&,
                                             const std::string&) override {
    return nullptr;
  }
  void signRequest(GH_HTTPRequest&) override {}
  std::shared_ptr<GH_HTTPRequest> activityRequest() override { return nullptr; }
  std::shared_ptr<GH_HTTPRequest> cachedRequestWithURL(const std::string&) override { return nullptr; }
  std::optional<platform::Data> cachedResponseDataForURL(const std::string& url) const override {
    return KDContentCache::cachedResponseDataForURL(url);
  }

 private:
  KDSession* session_;
};

// Puts one in for a test's life.
inline void useNullBackend(KDSession* session) { session->setBackend(std::make_shared<NullBackend>(session)); }

}  // namespace enggtest
