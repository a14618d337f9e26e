#pragma once
// The request store on SQLite ("KD_GH_CoreData.sqlite" in the documents
// folder). A damaged or foreign file is moved aside and a fresh one made; when
// even that fails the store is disabled and every operation reports failure.
// The store holds at most `maxRequests` requests: the oldest give way.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "engagement/KDRequestStore.h"

namespace platform::storage {
class SqliteDatabase;
}

class KDCoreDataRequestStore : public KDRequestStore {
 public:
  static constexpr const char* kFileName = "KD_GH_CoreData.sqlite";
  static constexpr int kDefaultMaxRequests = 1000;
  static constexpr int kDefaultMaxSessions = 100;

  // The documents folder's file, or another path (tests).
  KDCoreDataRequestStore();
  explicit KDCoreDataRequestStore(std::filesystem::path path);
  ~KDCoreDataRequestStore() override;

  void removeSessionWithLocalId(const std::string& localId) override;
  void removeMultipleRequestsWithIds(const std::vector<std::string>& ids) override;
  int32_t requestsInQueue() override;
  bool canEndSession(platform::Date date) override;
  void updateLocalSessionWithLocalIdWithServerId(const std::string& localId, const std::string& serverId) override;
  bool storeLocalSessionWithId(const std::string& localId) override;
  KDStoreItem earliestRequest() override;
  uint64_t queueSize() override;
  bool removeRequestWithId(const std::string& id) override;
  bool storeUrlWithParamStringWithMethodWithUserInfoWithPriorityWithIdWithEventName(
      const std::string& url, const std::optional<std::string>& paramString, const std::string& method,
      const std::optional<std::string>& userInfo, std::optional<int64_t> priority, const std::string& requestId,
      const std::optional<std::string>& eventName) override;
  int requestsDidFailWithIds(const std::vector<std::string>& ids) override;
  std::optional<double> nextRetryTime() override;

  // A request the server keeps asking to come back later for waits 30 s, then
  // twice as long after each further try (at most an hour), and is dropped
  // after its eighth try.
  static constexpr int kMaxAttempts = 8;
  static constexpr double kFirstRetryDelay = 30;
  static constexpr double kMaxRetryDelay = 3600;
  // Reliable requests the store cannot take (disabled, or full) that the
  // queue holds in memory instead; past it the oldest goes, with a log line.
  static constexpr size_t kMaxHeldRequests = 100;
  // When a request that failed `attempts` times may go again (wall seconds).
  static double retryTime(int64_t attempts, double lastAttempt);

  bool persistentStoreDisabled() const { return persistentStoreDisabled_; }
  bool synching() const { return synching_; }
  const std::filesystem::path& path() const { return path_; }
  // Row caps (the run settings "engagement-store-max-requests" and "engagement-store-max-sessions").
  void setMaxRequests(int n) { maxRequests_ = n; }
  void setMaxSessions(int n) { maxSessions_ = n; }

 private:
  struct SessionRow;
  // Opens (and if need be replaces) the file; false when disabled.
  bool coordinator();
  // A request of a session other than the current one may be sent now.
  bool olderSessionRequestIsDue();
  void moveAside(const std::string& why);
  // After a failed statement: a damaged file is dropped so the next use replaces it.
  void noteFailure(const char* what);
  // Runs a call that stores something; a file the call finds damaged is
  // replaced at once and the call made again, so what it stores is kept.
  bool storeOnFreshFileIfDamaged(const std::function<bool()>& store);
  bool insertSession(const std::string& localId, const std::optional<std::string>& serverId);
  // The row of the newest session with that local id.
  std::optional<int64_t> sessionRowFor(const std::string& localId);
  bool insertRequest(int64_t session, const std::string& url, const std::optional<std::string>& paramString,
                     const std::string& method, const std::optional<std::string>& userInfo,
                     std::optional<int64_t> priority, const std::string& requestId,
                     const std::optional<std::string>& eventName);
  // The sessions to read from, oldest first (the older ones while synching,
  // else the current one).
  std::vector<SessionRow> sessionsToSend();
  KDStoreItem findRequestInSession(const SessionRow& session);
  void trimToCaps();
  void compact();
  std::string currentLocalId() const;

  std::filesystem::path path_;
  std::unique_ptr<platform::storage::SqliteDatabase> db_;
  std::optional<std::string> damaged_;
  // A damaged file was put aside: the current session's row may have gone with it.
  bool replaced_ = false;
  bool persistentStoreDisabled_ = false;
  bool synching_ = true;
  int maxRequests_;
  int maxSessions_;
  std::recursive_mutex mu_;
};
