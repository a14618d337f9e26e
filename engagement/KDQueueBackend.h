#pragma once
// The session's backend over the SDK's own pieces: the request queue and store
// (through the network status manager), the API's URLs and signing, the
// reachability probe and the page cache. It also installs what the request
// pipeline reads of the session.

#include <map>
#include <memory>
#include <mutex>

#include "engagement/KDRequestContext.h"
#include "engagement/KDRequestQueue.h"
#include "engagement/KDSessionBackend.h"

class KDSession;

class KDQueueBackend final : public KDSessionBackend, private KDRequestQueueDelegate {
 public:
  explicit KDQueueBackend(KDSession* session);
  ~KDQueueBackend() override;

  void sendRequest(KDApiCall call) override;
  bool storeRequest(const KDApiCall& call) override;
  int32_t networkState() const override;
  int32_t reachabilityStatus() const override;
  void suspendQueue() override;
  void dropQueue() override;

  std::string createLocalSession(const platform::Dictionary& deviceData) override;
  void createServerSession(const std::string& serverId, const std::string& localId) override;
  void removeLocalSession(const std::string& localId) override;
  bool canEndCurrentSession() override;
  void setBatchSize(int32_t size) override;
  void freeStore() override;
  int32_t queueSize() const override;

  std::string url(KDEndpoint endpoint) const override;
  std::shared_ptr<GH_HTTPRequest> requestFor(const std::string& url, const platform::Dictionary& params,
                                             const std::string& method) override;
  void signRequest(GH_HTTPRequest& request) override;
  std::shared_ptr<GH_HTTPRequest> activityRequest() override;
  std::shared_ptr<GH_HTTPRequest> cachedRequestWithURL(const std::string& url) override;
  std::optional<platform::Data> cachedResponseDataForURL(const std::string& url) const override;

  // The queue, made on first use (on the session thread). The backend's lock
  // is never held while the queue runs: the queue calls up into the session.
  std::shared_ptr<KDRequestQueue> queue();

 private:
  class CallSender;
  class SessionInfo;

  void requestQueueDidTransitionToNetworkState(KDRequestQueue*, int32_t state) override;
  void requestQueueDidTransitionToQueueState(KDRequestQueue*, int32_t state) override;
  std::optional<bool> requestQueueShouldReconnect(KDRequestQueue*) override;
  std::optional<bool> requestQueueShouldSendRequest(KDRequestQueue*, GH_HTTPRequest* request) override;
  void requestQueueDidSendRequest(KDRequestQueue*, GH_HTTPRequest* request) override;
  void forget(CallSender* sender);
  void install();

  KDSession* session_;
  mutable std::recursive_mutex mu_;
  std::shared_ptr<KDRequestQueue> queue_;
  std::map<CallSender*, std::unique_ptr<CallSender>> senders_;
  std::unique_ptr<SessionInfo> info_;
};
