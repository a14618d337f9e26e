#pragma once
// One application session of the analytics agent: its times, its events and
// its user attributes. The class side keeps the one current session.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "analytics/TallyEvent.h"
#include "platform/foundation/value.h"

class TallySession : public std::enable_shared_from_this<TallySession> {
 public:
  TallySession(std::string apiKey, std::string appVersion);

  // Class side.
  static std::shared_ptr<TallySession> createActiveTallySession(const std::string& apiKey);
  static std::shared_ptr<TallySession> currentSession();
  static void setCurrentSession(std::shared_ptr<TallySession> session);
  static std::string getAgentVersion();
  // Sessions that have ended and wait for an upload, oldest first.
  static void addToSavedSessions(std::shared_ptr<TallySession> session);
  static std::vector<std::shared_ptr<TallySession>> savedSessions();
  static void setMaxSessions(int32_t count);

  // Life cycle.
  void pauseSession();
  void resumeSession();
  void saveSession();
  void endSession();
  void endSessionAndSend(bool send, bool removeCurrentSession);
  void maybeIncrementPageView();

  // Recording.
  void recordEventWithParameters(const std::string& name, const std::optional<platform::Dictionary>& parameters);
  void recordEventWithParametersTimed(const std::string& name, const std::optional<platform::Dictionary>& parameters,
                                      bool timed);
  void endTimedEventWithParameters(const std::string& name, const std::optional<platform::Dictionary>& parameters);
  void endTimedEvents();

  void setUserID(const std::optional<std::string>& userID);
  std::string userID() const;
  void setGender(const std::string& gender);
  int32_t gender() const;
  void setAge(int32_t years);
  std::optional<platform::Date> age() const;
  void setEventLoggingEnabled(bool on);
  bool eventLoggingEnabled() const;
  void setSessionReportsOnCloseEnabled(bool on);
  bool sessionReportsOnCloseEnabled() const;
  void setSessionReportsOnPauseEnabled(bool on);
  bool sessionReportsOnPauseEnabled() const;

  platform::Date startTime() const { return startTime_; }
  const std::string& apiKey() const { return apiKey_; }
  std::string appVersion() const { return appVersion_; }
  std::optional<platform::Date> endTime() const;
  void setEndTime(std::optional<platform::Date> t);
  std::optional<platform::Date> pauseTime() const;
  int64_t totalPauseIntervalMillis() const;
  int32_t pageViewCount() const;
  bool internetAvailable() const;
  bool crashed() const;
  void setCrashed(bool v);
  bool eventLogComplete() const;
  // Copies, safe to read while the main thread records.
  std::vector<TallyEvent> eventLog() const;
  platform::Dictionary eventCounts() const;

 private:
  mutable std::recursive_mutex mu_;
  int32_t serializationVersion_ = 0;
  platform::Date startTime_;
  std::optional<platform::Date> endTime_;
  std::optional<platform::Date> pauseTime_;
  int64_t totalPauseIntervalMillis_ = 0;
  double latitude_ = 0.0;
  double longitude_ = 0.0;
  float accuracy_ = 0.0f;
  bool crashed_ = false;
  std::string apiKey_;
  std::string appVersion_;
  std::optional<std::string> userID_;
  platform::Dictionary eventCounts_;
  std::vector<TallyEvent> eventLog_;
  bool eventLogComplete_ = true;
  int32_t totalErrorCount_ = 0;
  bool eventLoggingEnabled_ = true;
  bool sessionReportsOnCloseEnabled_ = true;
  bool sessionReportsOnPauseEnabled_ = false;
  int32_t pageViewCount_ = 0;
  std::string locale_;
  std::string timeZone_;
  bool internetAvailable_ = true;
  int32_t gender_ = -1;
  std::optional<platform::Date> age_;
};
