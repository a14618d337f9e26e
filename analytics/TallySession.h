#pragma once
// One application session of the analytics agent: its times, its events and
// its user attributes. The class side keeps the one current session.

#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "analytics/TallyEvent.h"
#include "platform/files/files.h"
#include "platform/foundation/error.h"
#include "platform/foundation/keyed_archive.h"
#include "platform/foundation/value.h"

// One entry of a session's error list.
struct TallyErrorRecord {
  int32_t errorLogId = 0;
  platform::Date time;
  std::string errorId;
  std::string message;
  std::string exception;
};

// What a reply block is handed to: the bytes of the reply, and where it may
// start reading. It answers how many bytes it consumed (0 stops the reading).
class TallyAdParser {
 public:
  virtual ~TallyAdParser() = default;
  virtual size_t parseDataBufferLength(const uint8_t* data, size_t length) = 0;
};

class TallySession;
// An item of an upload: a live session, or a finished session record.
using TallySessionItem = std::variant<std::shared_ptr<TallySession>, platform::Data>;

class TallySession : public std::enable_shared_from_this<TallySession> {
 public:
  // Starts now, and is the archived current session from then on.
  TallySession(std::string apiKey, std::string appVersion);
  ~TallySession();

  // Class side.
  static std::shared_ptr<TallySession> createActiveTallySession(const std::string& apiKey);
  static std::shared_ptr<TallySession> currentSession();
  static void setCurrentSession(std::shared_ptr<TallySession> session);
  static std::string getAgentVersion();
  static void setAppRingAdParser(TallyAdParser* parser);
  static void setVideoAdParser(TallyAdParser* parser);
  static void setAppDeckAdParser(TallyAdParser* parser);
  static void setReEngageAdParser(TallyAdParser* parser);

  // --- Persistence -----------------------------------------------------------
  // The folder: Documents above system version 5.0, Caches otherwise.
  static platform::files::fs::path filePathDirectory();
  static platform::files::fs::path sessionsFilePath();
  static platform::files::fs::path currentSessionFilePath();
  static platform::files::fs::path sessionSentFilePath();
  static platform::files::fs::path initialTimestampFilePath();
  // Finished session records waiting for an upload, oldest first. A file that
  // cannot be read is moved aside (never overwritten) and counts as empty.
  static std::vector<platform::Data> savedSessions();
  static void setSavedSessions(const std::vector<platform::Data>& records);
  // False when the list could not be written (the session is not in it).
  static bool addToSavedSessions(const std::shared_ptr<TallySession>& session);
  // Removes each of `sent` once from the saved list, under the list's lock, so
  // records saved while they were on the way stay.
  static void removeSentSessions(const std::vector<platform::Data>& sent);
  static constexpr int32_t kDefaultMaxSessions = 50;
  static void setMaxSessions(int32_t count);
  static int32_t maxSessions();
  static bool sentSession();
  static void setSentSession();
  static platform::Date initialTimestamp();
  // The archived current session, or none (a file that cannot be read is moved aside).
  static std::shared_ptr<TallySession> readArchivedCurrentSession();
  // The archived form; none for an archive of a newer version or no session.
  static std::shared_ptr<TallySession> initWithCoder(const platform::KeyedUnarchiver& coder);
  void encodeWithCoder(platform::KeyedArchiver& coder);
  // Archives the session to the current-session file.
  void saveToDisk();

  // --- Ad-state callbacks: "url" and "attempts", sent until they get through ---
  static platform::files::fs::path adStateCallbacksFilePath();
  // Loaded from its file on first use, then kept in memory.
  static std::vector<platform::Dictionary> savedAdStateCallbacks();
  static void setSavedAdStateCallbacks(const std::vector<platform::Dictionary>& callbacks);
  static void addToSavedAdStateCallbacks(const platform::Dictionary& callback);
  static void removeAdStateCallbackIfExists(const platform::Dictionary& callback);
  // Tries the first five saved callbacks once each.
  static void sendSavedAdStateCallbacks();
  static void asyncNotifyAdStateCompleted(const std::string& url);
  static void sendAdStateCompleted(const platform::Dictionary& request);
  // One attempt; a failure saves the callback again with one more attempt, up to five.
  static void sendAdStateCompletedSaveData(const platform::Dictionary& request, bool saveData);
  static void resetAdStateCallbacksForTesting();

  // --- Identifiers and device facts -----------------------------------------
  static std::string generateCFUUID();
  static std::string generateCFUUIDBasedUID();
  static uint32_t generateCFUUIDBasedUIDChecksum(std::string_view uid);
  static std::string getCFUUIDBasedUIDWithChecksum(const std::string& uid);
  // The installation identifier kept on the agent's pasteboard, and why it is
  // what it is (1 new, 2 stored, 3 bad checksum, 4 bad length).
  static std::string getCFUUIDBasedUIDAndStatus(int32_t* status);
  // No hardware address leaves the device: the digests are taken over the
  // text without one.
  static platform::Data getMACBasedUID();
  static platform::Data getMACUID();
  static std::string phoneID();
  // The SHA-1 digest of phoneID.
  static platform::Data tallyID();
  static platform::Data hashData(const platform::Data& bytes);
  static std::string hashDataToHexString(const uint8_t* bytes, size_t length);
  static std::string devicePlatform();
  // Whole mebibytes of memory, and the processor's clock in hertz; both held
  // at the largest 32-bit value where the machine's figure is larger.
  static int32_t deviceMemory();
  static int32_t deviceCPUFrequency();
  // The store's record of this installation, "iTunesMetadata.plist" beside the
  // application bundle: "store.id", "pur.date", "pur.price" and "rel.date" as
  // text ("" each when missing); empty when the file cannot be read.
  static platform::Dictionary iTunesMetadataPlist();
  static double reduceLocationPrecision(double v);

  // --- The report ------------------------------------------------------------
  static void generateChecksumTable();
  static platform::Data dataForSessions(const std::vector<TallySessionItem>& sessions, bool requestAppRingAds,
                                        bool requestVideoAds, bool requestAppDeckAds, bool requestReengageAds);
  static platform::Data dataForSessions(const std::vector<TallySessionItem>& sessions);
  static int32_t appendSessionsDataChecksum(platform::Data& data);
  // The session record.
  std::optional<platform::Data> data() const;
  // Whether a finished record reads whole, as the writer lays it out, and is one
  // the collector takes; `why` says what is wrong when it is not.
  static bool checkSessionRecord(const platform::Data& record, std::string* why = nullptr);
  int64_t timeIntervalSinceSessionStart(platform::Date d) const;
  int64_t sessionLength() const;

  // --- Uploads (each blocks its caller) --------------------------------------
  static std::mutex& getNetworkLock();
  static void sendSessionsToServerForAppRing();
  static void sendSessionsToServerForSessionPause();
  static void sendSessionsToServerForEndOfSession();
  static void sendSessionsToServerForAdditionalInfo();
  static void sendSessionsToServerWithTimeout(bool withTimeout, bool useWebView, bool requestAppRingAds,
                                              bool requestVideoAds, bool requestAppDeckAds, bool requestReengageAds,
                                              bool sendCurrentSession);
  // The same, ended after `deadlineSeconds` in all whatever the server does
  // (0: three times the idle time-out).
  static void sendSessionsToServerWithTimeout(bool withTimeout, bool useWebView, bool requestAppRingAds,
                                              bool requestVideoAds, bool requestAppDeckAds, bool requestReengageAds,
                                              bool sendCurrentSession, double deadlineSeconds);
  // The end-of-session report goes out while the application quits: it may hold the exit this long at most.
  static constexpr double kEndOfSessionUploadSeconds = 1.5;
  // Reads the blocks of a reply body; `flags` are the four ad switches.
  static void readReplyBlocks(const platform::Data& body, bool appRing, bool video, bool appDeck, bool reEngage);

  // Life cycle.
  void pauseSession();
  void resumeSession();
  void saveSession();
  void endSession();
  void endSessionAndSend(bool send, bool removeCurrentSession);
  void maybeIncrementPageView();
  // Forgets when the last page view was counted (tests).
  static void resetPageViewsForTesting();

  // Recording.
  void recordEventWithParameters(const std::string& name, const std::optional<platform::Dictionary>& parameters);
  void recordEventWithParametersTimed(const std::string& name, const std::optional<platform::Dictionary>& parameters,
                                      bool timed);
  void endTimedEventWithParameters(const std::string& name, const std::optional<platform::Dictionary>& parameters);
  void endTimedEvents();

  void recordErrorMessageException(const std::optional<std::string>& errorId,
                                   const std::optional<std::string>& message, std::exception_ptr exception);
  void recordErrorMessageError(const std::optional<std::string>& errorId, const std::optional<std::string>& message,
                               const std::optional<platform::Error>& error);
  void recordErrorMessageExceptionString(const std::optional<std::string>& errorId,
                                         const std::optional<std::string>& message,
                                         const std::optional<std::string>& exceptionText);
  void recordAdImpression(const platform::Data& impression);
  void recordAppDeckAdImpression(const platform::Data& impression);
  void setLatitudeLongitudeHorizontalAccuracyVerticalAccuracy(double latitude, double longitude,
                                                               float horizontalAccuracy, float verticalAccuracy);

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
  void setPageViewCount(int32_t n);
  bool internetAvailable() const;
  void setInternetAvailable(bool v);
  int32_t serializationVersion() const;
  double latitude() const;
  double longitude() const;
  float accuracy() const;
  int32_t totalErrorCount() const;
  std::vector<TallyErrorRecord> errors() const;
  bool crashed() const;
  void setCrashed(bool v);
  bool eventLogComplete() const;
  // Copies, safe to read while the main thread records.
  std::vector<TallyEvent> eventLog() const;
  platform::Dictionary eventCounts() const;

 private:
  struct Restored {};
  explicit TallySession(Restored);
  void recordImpression(std::vector<platform::Data>& log, const platform::Data& impression, const char* leaving);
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
  std::vector<TallyErrorRecord> errors_;
  int32_t totalErrorCount_ = 0;
  std::vector<platform::Data> adLog_;
  std::vector<platform::Data> appDeckAdLog_;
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
