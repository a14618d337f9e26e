/*
 * Entry point of the analytics agent. Static calls store settings in file-level globals and
 * forward them to the current TallySession when there is one; createAndSendSession replays the
 * stored values into each new session. startSession runs once: it removes spaces from the key,
 * starts the heartbeat and the file cache, creates the first session and ties terminate,
 * resign-active and become-active notifications to endSession, pauseSession and resumeSession.
 * Uploads run on detached threads counted in gUploadsInFlight. The server URLs and feature flags
 * sit behind their own mutex, and resetForTesting returns the settings, flags and session state to
 * their defaults.
 */
#include "analytics/TallyAnalytics.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "analytics/TallyFileCache.h"
#include "analytics/TallyHeartBeater.h"
#include "analytics/TallySession.h"
#include "analytics/TallyUtil.h"
#include "platform/foundation/instances.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/settings.h"
#include "platform/net/url.h"
#include "platform/runloop/run_loop.h"
#include "platform/runloop/threads.h"

#include <atomic>

namespace {

std::mutex gStartMutex;
bool gSessionStarted = false;
std::string gApiKey;
std::optional<std::string> gAppVersion;
std::optional<platform::Date> gPauseTime;
// A resume within this many seconds of the pause continues the same session.
constexpr int32_t kDefaultSessionContinueSeconds = 10;
int32_t gSessionContinueSeconds = kDefaultSessionContinueSeconds;
bool gSessionReportsOnCloseEnabled = true;
bool gSessionReportsOnPauseEnabled = true;
bool gEventLoggingEnabled = true;
// -1 until set, and replayed to every new session as it stands.
int32_t gAge = -1;
std::optional<std::string> gUserID;
std::optional<std::string> gGender;
// Observers are registered for the class as a whole; this tag owns them.
const int kObserverTag = 0;
// Atomic, because the upload thread and the expiry handler both swap it out.
std::atomic<platform::BackgroundTaskId> gBackgroundTask{platform::kInvalidBackgroundTask};

// Read by the upload threads while the main thread may change them.
std::mutex gSettingsMutex;
std::optional<std::string> gServerURL;
std::optional<std::string> gSavedResponseURL;
bool gAppRingEnabled = false, gVideoAdsEnabled = false, gAppDeckEnabled = false, gReEngageEnabled = false;

std::atomic<int> gUploadsInFlight{0};

using Util = TallyUtil;
std::string keyForLog(const std::string& key) { return Util::keyForLog(key); }

// Reads the "analytics-url" setting, falling back to the built-in default.
std::string endpointSetting() {
  return platform::Settings::shared().get("analytics-url", TallyAnalytics::kDefaultServerURL);
}

std::string withScheme(const std::string& url, const char* scheme) {
  const std::string old = platform::net::urlOrigin(url).empty() ? "" : platform::net::urlScheme(url);
  return std::string(scheme) + (old.empty() ? "://" + url : url.substr(old.size()));
}

// Runs an upload on a detached thread of its own.
void startUploadThread(void (*upload)()) {
  // The count is raised before the thread starts, so a waiter never sees zero while an upload is
  // about to run.
  ++gUploadsInFlight;
  platform::detachThread("TallyAnalytics upload", [upload] {
    tallyGuard(upload);  // what throws fails the upload, not the count of those in flight
    --gUploadsInFlight;
    platform::RunLoop::main().post([] {});  // wakes a main loop waiting on the upload
  });
}

}  // namespace

void TallyAnalytics::startSession(const std::string& apiKey) {
  tallyGuard([&] {
    {
      std::unique_lock<std::mutex> lock(gStartMutex);
      // On a second call the lock is released before logging and alerting, and nothing else
      // changes.
      if (gSessionStarted) {
        lock.unlock();
        TallyUtil::debugLog("TallyAnalytics: startSession called already. Returning.");
        TallyUtil::showAlert("", "startSession has been called already. It should only be called once.", "Cancel");
        return;
      }
      TallyUtil::debugLog("TallyAnalytics: startSession called for the first time");
      gSessionStarted = true;
    }
    TallyUtil::debugLog("TallyAnalytics: Start session called with apiKey[" + keyForLog(apiKey) + "]");
    std::string key = apiKey;
    // Removes every space, not just leading and trailing ones: " ab c " becomes "abc". Other
    // whitespace is kept.
    key.erase(std::remove(key.begin(), key.end(), ' '), key.end());
    gApiKey = key;
    TallyUtil::debugLog("TallyAnalytics: Trim white space and use apiKey[" + keyForLog(gApiKey) + "]");
    TallyHeartBeater::createAndStartInstance(1.0);
    TallyFileCache::createInstanceWithApiKeyAgentVersion(gApiKey, TallySession::getAgentVersion());
    // The session exists before the lifecycle observers are added, so a pause or resume always has
    // a session to act on.
    createAndSendSession();
    auto& center = platform::NotificationCenter::defaultCenter();
    center.addObserver(
        platform::kApplicationWillTerminateNotification, nullptr, [](const platform::Notification&) { endSession(); },
        &kObserverTag);
    center.addObserver(
        platform::kApplicationWillResignActiveNotification, nullptr,
        [](const platform::Notification&) { pauseSession(); }, &kObserverTag);
    center.addObserver(
        platform::kApplicationDidBecomeActiveNotification, nullptr,
        [](const platform::Notification&) { resumeSession(); }, &kObserverTag);
    TallyUtil::debugLog("TallyAnalytics: Finish starting session with apiKey[" + keyForLog(gApiKey) + "]");
  });
}

void TallyAnalytics::createAndSendSession() {
  tallyGuard([] {
    TallySession::createActiveTallySession(gApiKey);
    // The session is created first so that each setter finds it. The setters both push the stored
    // value into it and store the same value again.
    setSessionReportsOnCloseEnabled(gSessionReportsOnCloseEnabled);
    setSessionReportsOnPauseEnabled(gSessionReportsOnPauseEnabled);
    setEventLoggingEnabled(gEventLoggingEnabled);
    setAge(gAge);
    // The user ID and gender are replayed only if the application ever set them.
    if (gUserID) setUserID(*gUserID);
    if (gGender) setGender(*gGender);
    startUploadThread(&TallySession::sendSessionsToServerForAppRing);
  });
}

void TallyAnalytics::pauseSession() {
  tallyGuard([] {
    // The pause time is recorded even without a session, so the next resume measures from it.
    gPauseTime = tallyNow();
    auto session = TallySession::currentSession();
    if (!session) return;
    session->pauseSession();
    session->endSessionAndSend(false, false);
    // The session is ended and sent either way. Only the pause report needs a background task and
    // an upload.
    if (!session->sessionReportsOnPauseEnabled()) return;
    // Ends any task still held from an earlier pause, so that only one id is kept.
    stopBackgroundTask();
    TallyUtil::debugLog("TallyAnalytics: start background task");
    gBackgroundTask = platform::background::beginTask([] { stopBackgroundTask(); }, "TallyAnalytics pause report");
    startUploadThread(&TallySession::sendSessionsToServerForSessionPause);
  });
}

void TallyAnalytics::resumeSession() {
  tallyGuard([] {
    // With the default 10 s the limit is 10000 ms. A resume after 8000 ms continues the session,
    // while after 12000 ms the old session is saved, a new one is created and sent, and the
    // auto-increment counters restart.
    int64_t elapsed = tallyMillisBetween(gPauseTime, tallyNow());
    int64_t limit = static_cast<int64_t>(gSessionContinueSeconds) * 1000;
    auto session = TallySession::currentSession();
    if (elapsed <= limit) {
      if (session) session->resumeSession();
      return;
    }
    if (session) session->saveSession();
    createAndSendSession();
    TallyAutoIncrement::instance().resetAll();
  });
}

void TallyAnalytics::endSession() {
  tallyGuard([] {
    if (auto session = TallySession::currentSession()) session->endSession();
  });
}

void TallyAnalytics::stopBackgroundTask() {
  // The upload thread and the expiry handler may both get here: one ends the task.
  const platform::BackgroundTaskId task = gBackgroundTask.exchange(platform::kInvalidBackgroundTask);
  if (task == platform::kInvalidBackgroundTask) return;
  TallyUtil::debugLog("TallyAnalytics: stop background task");
  platform::background::endTask(task);
}

void TallyAnalytics::setAppVersion(const std::string& version) {
  tallyGuard([&] {
    // The app version can only be set before any session exists, and later calls only raise an
    // alert.
    if (TallySession::currentSession()) {
      TallyUtil::showAlert("", "TallyAnalytics: Please call setAppVersion before startSession.", "Cancel");
      return;
    }
    TallyUtil::debugLog("TallyAnalytics: setAppVersion[" + version + "]");
    gAppVersion = version;
  });
}

std::optional<std::string> TallyAnalytics::appVersion() { return gAppVersion; }
std::string TallyAnalytics::getTallyAgentVersion() { return TallySession::getAgentVersion(); }
void TallyAnalytics::setDebugLogEnabled(bool on) { TallyUtil::setDebugLogEnabled(on); }
void TallyAnalytics::setShowErrorInLogEnabled(bool on) { TallyUtil::setShowErrorInLogEnabled(on); }
void TallyAnalytics::setSessionContinueSeconds(int32_t seconds) { gSessionContinueSeconds = seconds; }
void TallyAnalytics::setMaxSessionsSaved(int32_t count) { TallySession::setMaxSessions(count); }

void TallyAnalytics::setUserID(const std::string& userID) {
  tallyGuard([&] {
    // The value goes to the current session and is also stored for replay into later sessions.
    if (auto s = TallySession::currentSession()) s->setUserID(userID);
    TallyUtil::debugLog("TallyAnalytics: setUserID[" + userID + "]");
    gUserID = userID;
  });
}

void TallyAnalytics::setGender(const std::string& gender) {
  tallyGuard([&] {
    if (auto s = TallySession::currentSession()) s->setGender(gender);
    TallyUtil::debugLog("TallyAnalytics: setGender[" + gender + "]");
    gGender = gender;
  });
}

void TallyAnalytics::setAge(int32_t age) {
  tallyGuard([&] {
    gAge = age;
    if (auto s = TallySession::currentSession()) s->setAge(age);
  });
}

void TallyAnalytics::setEventLoggingEnabled(bool on) {
  tallyGuard([&] {
    gEventLoggingEnabled = on;
    if (auto s = TallySession::currentSession()) s->setEventLoggingEnabled(on);
  });
}

void TallyAnalytics::setSessionReportsOnCloseEnabled(bool on) {
  tallyGuard([&] {
    gSessionReportsOnCloseEnabled = on;
    if (auto s = TallySession::currentSession()) s->setSessionReportsOnCloseEnabled(on);
  });
}

void TallyAnalytics::setSessionReportsOnPauseEnabled(bool on) {
  tallyGuard([&] {
    gSessionReportsOnPauseEnabled = on;
    if (auto s = TallySession::currentSession()) s->setSessionReportsOnPauseEnabled(on);
  });
}

void TallyAnalytics::logEvent(const std::string& name) { logEventWithParametersTimed(name, std::nullopt, false); }

void TallyAnalytics::logEventWithParameters(const std::string& name, const platform::Dictionary& parameters) {
  logEventWithParametersTimed(name, parameters, false);
}

void TallyAnalytics::logEventTimed(const std::string& name, bool timed) {
  logEventWithParametersTimed(name, std::nullopt, timed);
}

// All the event-logging variants funnel here, and without a current session the event is dropped.
void TallyAnalytics::logEventWithParametersTimed(const std::string& name,
                                                 const std::optional<platform::Dictionary>& parameters, bool timed) {
  tallyGuard([&] {
    if (auto s = TallySession::currentSession()) s->recordEventWithParametersTimed(name, parameters, timed);
  });
}

void TallyAnalytics::endTimedEventWithParameters(const std::string& name,
                                                 const std::optional<platform::Dictionary>& parameters) {
  tallyGuard([&] {
    if (auto s = TallySession::currentSession()) s->endTimedEventWithParameters(name, parameters);
  });
}

void TallyAnalytics::logPageView() {
  tallyGuard([] {
    if (auto s = TallySession::currentSession()) s->maybeIncrementPageView();
  });
}

void TallyAnalytics::logErrorMessageException(const std::string& errorId, const std::string& message,
                                              std::exception_ptr exception) {
  tallyGuard([&] {
    if (auto s = TallySession::currentSession()) s->recordErrorMessageException(errorId, message, exception);
  });
}

void TallyAnalytics::logErrorMessageError(const std::string& errorId, const std::string& message,
                                          const std::optional<platform::Error>& error) {
  tallyGuard([&] {
    if (auto s = TallySession::currentSession()) s->recordErrorMessageError(errorId, message, error);
  });
}

void TallyAnalytics::setLatitudeLongitudeHorizontalAccuracyVerticalAccuracy(double latitude, double longitude,
                                                                           float horizontalAccuracy,
                                                                           float verticalAccuracy) {
  tallyGuard([&] {
    if (auto s = TallySession::currentSession())
      s->setLatitudeLongitudeHorizontalAccuracyVerticalAccuracy(latitude, longitude, horizontalAccuracy,
                                                                verticalAccuracy);
  });
}

void TallyAnalytics::setServerURL(const std::string& url) {
  tallyGuard([&] {
    std::lock_guard<std::mutex> lock(gSettingsMutex);
    gServerURL = url;
  });
}

std::string TallyAnalytics::serverURL() {
  std::lock_guard<std::mutex> lock(gSettingsMutex);
  // An explicit server URL overrides the setting.
  return gServerURL ? *gServerURL : endpointSetting();
}

void TallyAnalytics::setSecureTransportEnabled(bool on) {
  // Starts from the setting, not any earlier override, and then stores the result as the override.
  setServerURL(withScheme(endpointSetting(), on ? "https" : "http"));
}

void TallyAnalytics::setSavedResponseURL(const std::string& url) {
  tallyGuard([&] {
    std::lock_guard<std::mutex> lock(gSettingsMutex);
    gSavedResponseURL = url;
  });
}

std::optional<std::string> TallyAnalytics::savedResponseURL() {
  std::lock_guard<std::mutex> lock(gSettingsMutex);
  return gSavedResponseURL;
}

// Defines a locked setter and getter pair for each feature flag.
#define TALLY_FLAG(setter, getter, field)            \
  void TallyAnalytics::setter(bool on) {              \
    std::lock_guard<std::mutex> lock(gSettingsMutex); \
    field = on;                                       \
  }                                                   \
  bool TallyAnalytics::getter() {                     \
    std::lock_guard<std::mutex> lock(gSettingsMutex); \
    return field;                                     \
  }
TALLY_FLAG(setAppRingEnabled, appRingEnabled, gAppRingEnabled)
TALLY_FLAG(setVideoAdsEnabled, videoAdsEnabled, gVideoAdsEnabled)
TALLY_FLAG(setAppDeckEnabled, appDeckEnabled, gAppDeckEnabled)
TALLY_FLAG(setReEngageEnabled, reEngageEnabled, gReEngageEnabled)
#undef TALLY_FLAG

int TallyAnalytics::uploadsInFlight() { return gUploadsInFlight; }

std::string TallyAnalytics::apiKey() { return gApiKey; }

void TallyAnalytics::resetForTesting() {
  // Observers go first, so no lifecycle notification can run against half-reset state.
  platform::NotificationCenter::defaultCenter().removeObserver(static_cast<const void*>(&kObserverTag));
  {
    std::lock_guard<std::mutex> lock(gStartMutex);
    gSessionStarted = false;
  }
  gApiKey.clear();
  gAppVersion.reset();
  gPauseTime.reset();
  gSessionContinueSeconds = kDefaultSessionContinueSeconds;
  gSessionReportsOnCloseEnabled = true;
  gSessionReportsOnPauseEnabled = true;
  gEventLoggingEnabled = true;
  gAge = -1;
  gUserID.reset();
  gGender.reset();
  // Clears the current session so that later calls forward nothing until a new session starts.
  TallySession::setCurrentSession(nullptr);
  TallySession::setMaxSessions(TallySession::kDefaultMaxSessions);
  TallyAutoIncrement::instance().resetAll();
  TallyUtil::clearShownAlerts();
  TallyUtil::resetForTesting();
  TallySession::resetAdStateCallbacksForTesting();
  TallySession::resetPageViewsForTesting();
  // Forgets the background task id without ending the task.
  gBackgroundTask = platform::kInvalidBackgroundTask;
  {
    std::lock_guard<std::mutex> lock(gSettingsMutex);
    gServerURL.reset();
    gSavedResponseURL.reset();
    gAppRingEnabled = gVideoAdsEnabled = gAppDeckEnabled = gReEngageEnabled = false;
  }
}

namespace {
// Registered during static initialisation, and the flag exists only for that side effect.
[[maybe_unused]] const bool kAnalyticsResets = platform::registerInstanceReset([] { TallyAnalytics::resetForTesting(); });
}  // namespace
