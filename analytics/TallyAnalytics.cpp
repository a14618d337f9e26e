#include "analytics/TallyAnalytics.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "analytics/TallyHeartBeater.h"
#include "analytics/TallySession.h"
#include "analytics/TallyUtil.h"
#include "platform/foundation/instances.h"
#include "platform/foundation/notification_center.h"

namespace {

std::mutex gStartMutex;
bool gSessionStarted = false;
std::string gApiKey;
std::optional<std::string> gAppVersion;
std::optional<platform::Date> gPauseTime;
int32_t gSessionContinueSeconds = 10;
bool gSessionReportsOnCloseEnabled = true;
bool gSessionReportsOnPauseEnabled = true;
bool gEventLoggingEnabled = true;
int32_t gAge = -1;
std::optional<std::string> gUserID;
std::optional<std::string> gGender;
// Observers are registered for the class as a whole; this tag owns them.
const int kObserverTag = 0;

}  // namespace

void TallyAnalytics::startSession(const std::string& apiKey) {
  tallyGuard([&] {
    {
      std::unique_lock<std::mutex> lock(gStartMutex);
      if (gSessionStarted) {
        lock.unlock();
        TallyUtil::debugLog("TallyAnalytics: startSession called already. Returning.");
        TallyUtil::showAlert("", "startSession has been called already. It should only be called once.", "Cancel");
        return;
      }
      TallyUtil::debugLog("TallyAnalytics: startSession called for the first time");
      gSessionStarted = true;
    }
    TallyUtil::debugLog("TallyAnalytics: Start session called with apiKey[" + apiKey + "]");
    std::string key = apiKey;
    key.erase(std::remove(key.begin(), key.end(), ' '), key.end());
    gApiKey = key;
    TallyUtil::debugLog("TallyAnalytics: Trim white space and use apiKey[" + gApiKey + "]");
    TallyHeartBeater::createAndStartInstance(1.0);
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
    TallyUtil::debugLog("TallyAnalytics: Finish starting session with apiKey[" + gApiKey + "]");
  });
}

void TallyAnalytics::createAndSendSession() {
  tallyGuard([] {
    TallySession::createActiveTallySession(gApiKey);
    setSessionReportsOnCloseEnabled(gSessionReportsOnCloseEnabled);
    setSessionReportsOnPauseEnabled(gSessionReportsOnPauseEnabled);
    setEventLoggingEnabled(gEventLoggingEnabled);
    setAge(gAge);
    if (gUserID) setUserID(*gUserID);
    if (gGender) setGender(*gGender);
    // The start-up report is sent by the uploader, on a thread of its own.
  });
}

void TallyAnalytics::pauseSession() {
  tallyGuard([] {
    gPauseTime = tallyNow();
    auto session = TallySession::currentSession();
    if (!session) return;
    session->pauseSession();
    session->endSessionAndSend(false, false);
    // With reports on pause, the pause report goes out with the uploader.
  });
}

void TallyAnalytics::resumeSession() {
  tallyGuard([] {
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
  // The platform has no background tasks; there is never one to end.
}

void TallyAnalytics::setAppVersion(const std::string& version) {
  tallyGuard([&] {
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

std::string TallyAnalytics::apiKey() { return gApiKey; }

void TallyAnalytics::resetForTesting() {
  platform::NotificationCenter::defaultCenter().removeObserver(static_cast<const void*>(&kObserverTag));
  {
    std::lock_guard<std::mutex> lock(gStartMutex);
    gSessionStarted = false;
  }
  gApiKey.clear();
  gAppVersion.reset();
  gPauseTime.reset();
  gSessionContinueSeconds = 10;
  gSessionReportsOnCloseEnabled = true;
  gSessionReportsOnPauseEnabled = true;
  gEventLoggingEnabled = true;
  gAge = -1;
  gUserID.reset();
  gGender.reset();
  TallySession::setCurrentSession(nullptr);
  TallySession::setMaxSessions(50);
  TallyAutoIncrement::instance().resetAll();
  TallyUtil::clearShownAlerts();
}

namespace {
[[maybe_unused]] const bool kAnalyticsResets = platform::registerInstanceReset([] { TallyAnalytics::resetForTesting(); });
}  // namespace
