#pragma once
// The store of reliable requests and local sessions, and what it hands back.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "engagement/KDSyncRequest.h"
#include "platform/foundation/value.h"

// One stored request, by attribute.
struct KDRequestRecord {
  std::optional<std::string> urlString;
  std::optional<std::string> eventName;
  std::optional<std::string> postData;
  std::optional<std::string> userInfo;  // JSON text
  std::optional<std::string> requestID;
  std::optional<std::string> requestMethod;
  std::optional<platform::Date> timeStamp;
  std::optional<platform::Date> lastSent;
  std::optional<int64_t> priority;
  std::optional<std::string> dbSig;
  std::optional<int64_t> extraInt1;
  // Failed attempts so far ("extraInt2"); "lastSent" then holds the last one's time.
  std::optional<int64_t> extraInt2;
};

// Nothing, a single stored request, or a batch of events.
using KDStoreItem = std::variant<std::monostate, KDRequestRecord, KDSyncRequest>;

class KDRequestStore {
 public:
  virtual ~KDRequestStore() = default;
  virtual void removeSessionWithLocalId(const std::string& localId) = 0;
  virtual void removeMultipleRequestsWithIds(const std::vector<std::string>& ids) = 0;
  virtual int32_t requestsInQueue() = 0;
  // Stamps the current session's end; true when it has no stored requests left.
  virtual bool canEndSession(platform::Date date) = 0;
  virtual void updateLocalSessionWithLocalIdWithServerId(const std::string& localId, const std::string& serverId) = 0;
  virtual bool storeLocalSessionWithId(const std::string& localId) = 0;
  virtual KDStoreItem earliestRequest() = 0;
  // Bytes of the database file (with its write-ahead log).
  virtual uint64_t queueSize() = 0;
  virtual bool removeRequestWithId(const std::string& id) = 0;
  // True when the request was stored.
  virtual bool storeUrlWithParamStringWithMethodWithUserInfoWithPriorityWithIdWithEventName(
      const std::string& url, const std::optional<std::string>& paramString, const std::string& method,
      const std::optional<std::string>& userInfo, std::optional<int64_t> priority, const std::string& requestId,
      const std::optional<std::string>& eventName) = 0;
  // The server asked to come back later for these requests: each counts a
  // failed attempt and waits its back-off; past the bound it is dropped. The
  // number of records found.
  virtual int requestsDidFailWithIds(const std::vector<std::string>& ids) = 0;
  // Wall seconds when the first request waiting out its back-off is due again.
  virtual std::optional<double> nextRetryTime() = 0;
};
