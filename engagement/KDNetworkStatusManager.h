#pragma once
// The bridge between the request queue and the request store: registers
// reliable requests, builds the next request from what the store picks, and
// deletes what the server has taken.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "engagement/KDRequestStore.h"
#include "http/GH_HTTPRequest.h"

class KDNetworkStatusManager {
 public:
  static KDNetworkStatusManager& sharedSingleton();

  // Events per sync batch: 100 on WiFi, 33 otherwise, 0 (no limit) until the
  // first session start says which.
  int32_t batchSize() const;
  void setBatchSize(int32_t size);

  // Stored requests.
  int32_t queueSize();
  std::string createLocalSession();
  void createServerSessionWithLocalId(const std::string& serverId, const std::string& localId);
  void removeLocalSessionWithId(const std::string& localId);
  bool canEndCurrentSession();
  void requestDidSucceedWithId(const std::string& requestId);
  // A finished sync batch (its user data).
  void requestDidSucceed(const platform::Value& userInfo);
  // The server asked to come back later for the request (its user data): its
  // stored records wait out their back-off. False when none was stored.
  bool requestShouldRetryLater(const platform::Value& userInfo);
  // Wall seconds when a stored request waiting out its back-off is due.
  std::optional<double> nextRetryTime();

  struct Registration {
    std::string requestId;
    bool stored = false;
  };
  // Empty for a request without a URL.
  std::optional<Registration> registerRequest(GH_HTTPRequest& request);
  std::optional<Registration> registerRequestWithUrlWithParamStringWithMethodWithUserInfoWithPriorityWithEventName(
      const std::string& url, const std::optional<std::string>& paramString, const std::string& method,
      const std::optional<std::string>& userInfo, std::optional<int64_t> priority,
      const std::optional<std::string>& eventName);

  // The next stored request or sync batch, ready to send; null when none.
  std::shared_ptr<GH_HTTPRequest> nextRequest();
  static std::shared_ptr<GH_HTTPRequest> requestForSync(const KDSyncRequest& sync);

  void freeStore();
  KDRequestStore& requestStore();
  // Tests: the store to use from now on (null: the default file on next use).
  void setRequestStore(std::unique_ptr<KDRequestStore> store);

 private:
  KDNetworkStatusManager() = default;
  mutable std::recursive_mutex mu_;
  std::atomic<int32_t> batchSize_{0};
  std::unique_ptr<KDRequestStore> store_;
};
