/*
 * Holds one analytics session: start, pause and end times, event counts and log, errors, ad
 * impressions, location and user fields, all guarded by the recursive mutex mu_. A process-wide
 * current session is kept behind gCurrentMutex. createActiveTallySession turns an archived current
 * session left by an earlier launch into a crashed saved session, then makes and installs a new
 * one. endSession ends timed events and may send reports; saveSession moves the session into the
 * saved list and clears the current slot. Errors, impressions, location, pause and resume each
 * write the session to disk after their change. Page views are spaced by a last-view time shared
 * by all sessions.
 */
#include "analytics/TallySession.h"

#include <algorithm>
#include <cstdio>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <ctime>

#include "analytics/TallyAnalytics.h"
#include "analytics/TallyUtil.h"
#include "analytics/TallySession_internal.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/locale.h"
#include "platform/foundation/strings.h"
#include "platform/files/files.h"

namespace {

// The number of distinct event names a session counts. Once 100 exist, an event with a new name is
// dropped and the log is marked incomplete.
constexpr size_t kMaxEventNames = 100;
// The number of event log entries kept. Past this, events are still counted by name but not
// logged.
constexpr size_t kMaxEventsLogged = 1000;
// An event with more parameters than this is rejected outright.
constexpr size_t kMaxParameters = 10;
// The minimum spacing between counted page views, in seconds. Views at 10.0 s and 10.2 s count
// once; views at 10.0 s and 10.4 s count twice.
constexpr double kPageViewSpacingSeconds = 0.3;

// Errors kept in detail; totalErrorCount_ keeps counting beyond them.
constexpr size_t kMaxErrors = 10;
// The cap for each impression log, with ad and app-deck logs capped separately.
constexpr size_t kMaxImpressions = 1000;

std::mutex gCurrentMutex;
std::shared_ptr<TallySession> gCurrent;
// The time of the last counted page view is process-wide, so the spacing carries across sessions
// and proxies.
std::mutex gPageViewMutex;
std::optional<platform::Date> gLastPageViewTime;

// Renders parameters for logs as {key=value;}, passing "?" to asString as its fallback.
std::string describe(const std::optional<platform::Dictionary>& p) {
  if (!p) return "(null)";
  std::string s = "{";
  for (const auto& [k, v] : *p) s += k + "=" + v.asString("?") + ";";
  return s + "}";
}

// The impression as the log names it: where it is kept.
std::string pointerText(const void* p) {
  char text[32];
  snprintf(text, sizeof text, "%p", p);
  return text;
}

}  // namespace

// Captures the start time, locale and time zone now, then writes the session to disk at once. A
// process that dies before saveSession therefore leaves an archive, which the next
// createActiveTallySession reads as a crashed session.
TallySession::TallySession(std::string apiKey, std::string appVersion)
    : startTime_(tallyNow()),
      apiKey_(std::move(apiKey)),
      appVersion_(std::move(appVersion)),
      locale_(platform::currentLocaleIdentifier()),
      timeZone_(platform::localTimeZoneName()) {
  generateChecksumTable();
  saveToDisk();
  TallyUtil::debugLog("TallyAnalytics: Initialized session from scratch with startTime[" + tallyDateText(startTime_) +
                      "]");
}

// Leaves every field at its default, skipping the clock, the locale lookups and the disk write of
// the main constructor.
TallySession::TallySession(Restored) {}

TallySession::~TallySession() { TallyUtil::debugLog("TallyAnalytics: dealloc session"); }

std::shared_ptr<TallySession> TallySession::createActiveTallySession(const std::string& apiKey) {
  setSessionApiKey(apiKey);
  // An archived current session still on disk means the last launch never reached saveSession. It
  // is flagged crashed and added to the saved sessions before the new session replaces it.
  if (auto crashed = readArchivedCurrentSession()) {
    crashed->setCrashed(true);
    addToSavedSessions(crashed);
    TallyUtil::debugLog("TallyAnalytics: Add crashed former session");
  } else {
    platform::files::removeRecursively(currentSessionFilePath());
  }
  // CFBundleVersion is the default; a version set through TallyAnalytics::appVersion takes its
  // place.
  std::string version = platform::Bundle::main().infoDictionary().get("CFBundleVersion").asString();
  if (auto v = TallyAnalytics::appVersion()) version = *v;
  auto session = std::make_shared<TallySession>(apiKey, version);
  setCurrentSession(session);
  TallyUtil::debugLog("TallyAnalytics: Created active session with API[" + TallyUtil::keyForLog(apiKey) + "]");
  return session;
}

std::shared_ptr<TallySession> TallySession::currentSession() {
  std::lock_guard<std::mutex> lock(gCurrentMutex);
  return gCurrent;
}

void TallySession::setCurrentSession(std::shared_ptr<TallySession> session) {
  std::shared_ptr<TallySession> old;
  {
    std::lock_guard<std::mutex> lock(gCurrentMutex);
    old = std::move(gCurrent);
    gCurrent = std::move(session);
  }
  // `old` goes here, outside the lock; an upload that holds it keeps it alive.
}

// The agent version is a fixed number, sent as its decimal text.
std::string TallySession::getAgentVersion() { return std::to_string(78); }

// Each call overwrites pauseTime_, so a second pause before any resume restarts the pause and
// drops the time between the two.
void TallySession::pauseSession() {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  pauseTime_ = tallyNow();
  saveToDisk();
  TallyUtil::debugLog("TallyAnalytics: Pause session with pauseTime[" + tallyDateText(*pauseTime_) + "]");
}

void TallySession::resumeSession() {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  // A resume with no pause pending is ignored. Otherwise the gap is added in milliseconds: a pause
  // at 100.0 s resumed at 102.5 s adds 2500.
  if (!pauseTime_) return;
  platform::Date now = tallyNow();
  totalPauseIntervalMillis_ += tallyMillisBetween(pauseTime_, now);
  pauseTime_.reset();
  saveToDisk();
  TallyUtil::debugLog("TallyAnalytics: Resume session with resumeTime[" + tallyDateText(now) + "]");
}

void TallySession::saveSession() {
  // The archived current session is its only other copy: it goes once the
  // session is in the saved list, else it keeps the session as it ended for
  // the next launch to find.
  if (addToSavedSessions(shared_from_this()))
    platform::files::removeRecursively(currentSessionFilePath());
  else
    saveToDisk();
  // The current slot is cleared in both cases, so currentSession() returns null until a new
  // session is created.
  setCurrentSession(nullptr);
}

void TallySession::endSession() { endSessionAndSend(true, true); }

void TallySession::endSessionAndSend(bool send, bool removeCurrentSession) {
  platform::Date now = tallyNow();
  // endTime_ is set before endTimedEvents, which stamps open events with it. Sending happens
  // before saveSession clears the current session.
  setEndTime(now);
  TallyUtil::debugLog("TallyAnalytics: Ending session with endTime[" + tallyDateText(now) + "]");
  endTimedEvents();
  if (sessionReportsOnCloseEnabled() && send) sendSessionsToServerForEndOfSession();
  if (removeCurrentSession) saveSession();
  TallyUtil::debugLog("TallyAnalytics: Ending session with endTime[" + tallyDateText(now) + "] complete");
}

void TallySession::maybeIncrementPageView() {
  // The clock is read before locking; here gPageViewMutex is taken before mu_.
  platform::Date now = tallyNow();
  std::lock_guard<std::mutex> lock(gPageViewMutex);
  if (!gLastPageViewTime || now.secondsSince1970 - gLastPageViewTime->secondsSince1970 > kPageViewSpacingSeconds) {
    std::lock_guard<std::recursive_mutex> l(mu_);
    ++pageViewCount_;
    gLastPageViewTime = now;
  }
}

// Clears the process-wide spacing, so the next page view in any session counts.
void TallySession::resetPageViewsForTesting() {
  std::lock_guard<std::mutex> lock(gPageViewMutex);
  gLastPageViewTime.reset();
}

void TallySession::recordEventWithParameters(const std::string& name,
                                             const std::optional<platform::Dictionary>& parameters) {
  recordEventWithParametersTimed(name, parameters, false);
}

void TallySession::recordEventWithParametersTimed(const std::string& name,
                                                  const std::optional<platform::Dictionary>& parameters, bool timed) {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  const std::string what = "eventName[" + name + "] with parameters[" + describe(parameters) + "]";
  TallyUtil::debugLog("TallyAnalytics: Recording event " + what);
  // An empty name or more than 10 parameters drops the event entirely: it gets no count and no log
  // entry, and the log is marked incomplete.
  if (name.empty() || (parameters && parameters->size() > kMaxParameters)) {
    eventLogComplete_ = false;
    TallyUtil::debugLog("TallyAnalytics: Event " + what + " not recorded");
  } else if (!eventCounts_.contains(name) && eventCounts_.size() >= kMaxEventNames) {
    eventLogComplete_ = false;
  } else {
    // A name not yet counted reads as 0, so its first event stores 1. Counts are stored as int32.
    int64_t count = eventCounts_.get(name).asInt(0) + 1;
    eventCounts_.set(name, platform::Value(static_cast<int32_t>(count)));
    TallyUtil::debugLog("TallyAnalytics: Event count for eventName[" + name + "] updated to count[" +
                        std::to_string(count) + "]");
    // When logging is off or 1000 entries exist, the event still counts by name, but the log is
    // marked incomplete.
    if (eventLog_.size() < kMaxEventsLogged && eventLoggingEnabled_) {
      eventLog_.emplace_back(name, timed, parameters);
      TallyUtil::debugLog("TallyAnalytics: Event log for eventName[" + name + "] updated");
    } else {
      eventLogComplete_ = false;
    }
  }
  TallyUtil::debugLog("TallyAnalytics: Recording event " + what + " complete");
}

void TallySession::endTimedEventWithParameters(const std::string& name,
                                               const std::optional<platform::Dictionary>& parameters) {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  platform::Date now = tallyNow();
  // Every open event with that name ends, not only the latest. Parameters that are given replace
  // the recorded ones; when none are given, the recorded ones stay.
  for (auto& e : eventLog_) {
    if (!e.isUnterminated() || e.name() != name) continue;
    e.setEnded(now);
    if (parameters) e.setParameters(parameters);
    TallyUtil::debugLog("TallyAnalytics: event named[" + name + "] ended at " + tallyDateText(now));
  }
}

void TallySession::endTimedEvents() {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  TallyUtil::debugLog("TallyAnalytics: ending all unterminated timed events with _endTime[" +
                      (endTime_ ? tallyDateText(*endTime_) : std::string("(null)")) + "]...");
  for (auto& e : eventLog_) {
    // Open events, and events already marked automatically ended, get endTime_. A later end
    // therefore moves automatic ends to the newer time, while other ended events keep theirs.
    if (e.isUnterminated() || (e.ended() && e.automaticallyEnded())) {
      e.setEnded(endTime_);
      e.setAutomaticallyEnded(true);
      TallyUtil::debugLog("TallyAnalytics: forcefully terminated event named[" + e.name() + "]");
    }
  }
  TallyUtil::debugLog("TallyAnalytics: ...finished ending un-ended timed events.");
}

void TallySession::recordErrorMessageException(const std::optional<std::string>& errorId,
                                               const std::optional<std::string>& message,
                                               std::exception_ptr exception) {
  std::string text = "nil";
  // The exception is rethrown only to read it. A platform::Exception gives its name and reason,
  // other standard exceptions give what(), and anything else gives a fixed text. No exception at
  // all leaves "nil".
  if (exception) {
    try {
      std::rethrow_exception(exception);
    } catch (const platform::Exception& e) {
      text = e.name() + ": " + e.reason();
    } catch (const std::exception& e) {
      text = std::string("exception: ") + e.what();
    } catch (...) {
      text = "exception: unknown";
    }
  }
  const std::string what = "id[" + errorId.value_or("(null)") + "] with message[" + message.value_or("(null)") +
                           "] and exception[" + text + "]";
  TallyUtil::debugLog("TallyAnalytics: Recording error " + what);
  recordErrorMessageExceptionString(errorId, message, text);
  TallyUtil::debugLog("TallyAnalytics: Recording error " + what + " complete");
}

void TallySession::recordErrorMessageError(const std::optional<std::string>& errorId,
                                           const std::optional<std::string>& message,
                                           const std::optional<platform::Error>& error) {
  std::string text = "nil";
  // The text is the localized description plus NSLocalizedFailureReason from userInfo, or "(null)"
  // when that key gives no string.
  if (error) text = error->localizedDescription() + ": " + error->userInfo["NSLocalizedFailureReason"].asString("(null)");
  const std::string what = "id[" + errorId.value_or("(null)") + "] with message[" + message.value_or("(null)") +
                           "] and error[" + text + "]";
  TallyUtil::debugLog("TallyAnalytics: Recording error " + what);
  recordErrorMessageExceptionString(errorId, message, text);
  TallyUtil::debugLog("TallyAnalytics: Recording error " + what + " complete");
}

void TallySession::recordErrorMessageExceptionString(const std::optional<std::string>& errorId,
                                                     const std::optional<std::string>& message,
                                                     const std::optional<std::string>& exceptionText) {
  {
    std::lock_guard<std::recursive_mutex> lock(mu_);
    // The total stops at INT32_MAX and also counts errors beyond the 10 kept in detail.
    if (totalErrorCount_ < INT32_MAX) ++totalErrorCount_;
    if (errors_.size() >= kMaxErrors) {
      TallyUtil::debugLog("TallyAnalytics: Error id[" + errorId.value_or("(null)") + "] not recorded");
    } else {
      TallyErrorRecord r;
      // Log ids come from the shared TallyAutoIncrement counter. A missing id, message or text is
      // stored as an empty string.
      r.errorLogId = TallyAutoIncrement::instance().nextCountFor(1);
      r.time = tallyNow();
      r.errorId = errorId.value_or("");
      r.message = message.value_or("");
      r.exception = exceptionText.value_or("");
      errors_.push_back(r);
      TallyUtil::debugLog("TallyAnalytics: Error id[" + std::to_string(r.errorLogId) + "] updated");
    }
  }
  // The session is written to disk outside the lock, even when the error was only counted.
  saveToDisk();
}

void TallySession::recordImpression(std::vector<platform::Data>& log, const platform::Data& impression,
                                    const char* leaving) {
  {
    std::lock_guard<std::recursive_mutex> lock(mu_);
    // A full log drops the impression before the duplicate check and returns before saving.
    if (log.size() >= kMaxImpressions) {
      TallyUtil::debugLog("TallyAnalytics: Impression not recorded because max impression is reached");
      return;
    }
    // An equal impression already present is overwritten in place, so repeats keep one entry at
    // its original position.
    auto it = std::find(log.begin(), log.end(), impression);
    if (it != log.end()) {
      *it = impression;
      TallyUtil::debugLog("TallyAnalytics: Replacing ad impression [" + pointerText(&*it) + "]");
    } else {
      log.push_back(impression);
      TallyUtil::debugLog("TallyAnalytics: Recording ad impression [" + pointerText(&log.back()) + "]");
    }
  }
  saveToDisk();
  TallyUtil::debugLog(std::string("TallyAnalytics: Leaving ") + leaving + ". Recording ad impression complete.");
}

void TallySession::recordAdImpression(const platform::Data& impression) {
  recordImpression(adLog_, impression, "recordAdImpression");
}

void TallySession::recordAppDeckAdImpression(const platform::Data& impression) {
  recordImpression(appDeckAdLog_, impression, "recordAppDeckAdImpression");
}

void TallySession::setLatitudeLongitudeHorizontalAccuracyVerticalAccuracy(double latitude, double longitude,
                                                                           float horizontalAccuracy,
                                                                           float verticalAccuracy) {
  {
    std::lock_guard<std::recursive_mutex> lock(mu_);
    latitude_ = reduceLocationPrecision(latitude);
    longitude_ = reduceLocationPrecision(longitude);
    // Accuracy is the mean of the absolute accuracies: 10 and -5 give 7.5.
    const double mean = (std::fabs(static_cast<double>(horizontalAccuracy)) +
                         std::fabs(static_cast<double>(verticalAccuracy))) / 2.0;
    accuracy_ = static_cast<float>(reduceLocationPrecision(mean));
    TallyUtil::debugLog(platform::format("TallyAnalytics: New location set with lat[%f] long[%f] accuracy[%f]",
                                         latitude_, longitude_, static_cast<double>(accuracy_)));
  }
  saveToDisk();
}

// Cuts to three decimals toward zero: 37.123987 gives 37.123, and -122.41999 gives -122.419. The
// scaled value is clamped to the int32 range, so magnitudes past about 2147483.647 stop there; NaN
// becomes 0.
double TallySession::reduceLocationPrecision(double v) {
  const double scaled = std::trunc(v * 1000.0);
  int32_t n = 0;
  if (std::isnan(scaled)) n = 0;
  else if (scaled >= 2147483647.0) n = INT32_MAX;
  else if (scaled <= -2147483648.0) n = INT32_MIN;
  else n = static_cast<int32_t>(scaled);
  return n / 1000.0;
}

void TallySession::setUserID(const std::optional<std::string>& userID) {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  userID_ = userID;
  TallyUtil::debugLog("TallyAnalytics: Set userID[" + userID.value_or("(null)") + "]");
}

// A missing user ID reads as an empty string.
std::string TallySession::userID() const {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  return userID_.value_or("");
}

void TallySession::setGender(const std::string& gender) {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  // Only an exact lower-case "m" or "f" is known, giving 1 and 0. Anything else, including "M",
  // stores -1.
  gender_ = gender == "m" ? 1 : gender == "f" ? 0 : -1;
  TallyUtil::debugLog("given gender [" + gender + "], _gender = [" + std::to_string(gender_) + "]");
}

int32_t TallySession::gender() const {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  return gender_;
}

void TallySession::setAge(int32_t years) {
  // Ages outside 1 to 150 are ignored and leave any earlier value in place.
  if (years < 1 || years > 150) return;
  time_t now = static_cast<time_t>(tallyNow().secondsSince1970);
  struct tm tm {};
  localtime_r(&now, &tm);
  // The stored date is local midnight on 1 January of the current year minus years, since tm_mon
  // stays 0. tm_isdst -1 lets mktime decide daylight time. Age 30 in local year Y gives 1 January
  // of Y-30.
  struct tm birth {};
  birth.tm_year = tm.tm_year - years;
  birth.tm_mday = 1;
  birth.tm_isdst = -1;
  platform::Date d{static_cast<double>(mktime(&birth))};
  std::lock_guard<std::recursive_mutex> lock(mu_);
  age_ = d;
  TallyUtil::debugLog("TallyAnalytics: set age to [" + tallyDateText(d) + "]");
}

std::optional<platform::Date> TallySession::age() const {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  return age_;
}

void TallySession::setEventLoggingEnabled(bool on) {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  eventLoggingEnabled_ = on;
  TallyUtil::debugLog("TallyAnalytics: Event logging enabled[" + std::to_string(on) + "]");
}

bool TallySession::eventLoggingEnabled() const {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  return eventLoggingEnabled_;
}

void TallySession::setSessionReportsOnCloseEnabled(bool on) {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  sessionReportsOnCloseEnabled_ = on;
  TallyUtil::debugLog("TallyAnalytics: Session reports on close enabled[" + std::to_string(on) + "]");
}

bool TallySession::sessionReportsOnCloseEnabled() const {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  return sessionReportsOnCloseEnabled_;
}

void TallySession::setSessionReportsOnPauseEnabled(bool on) {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  sessionReportsOnPauseEnabled_ = on;
  TallyUtil::debugLog("TallyAnalytics: Session reports on pause enabled[" + std::to_string(on) + "]");
}

bool TallySession::sessionReportsOnPauseEnabled() const {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  return sessionReportsOnPauseEnabled_;
}

std::optional<platform::Date> TallySession::endTime() const {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  return endTime_;
}

void TallySession::setEndTime(std::optional<platform::Date> t) {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  endTime_ = t;
}

std::optional<platform::Date> TallySession::pauseTime() const {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  return pauseTime_;
}

int64_t TallySession::totalPauseIntervalMillis() const {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  return totalPauseIntervalMillis_;
}

int32_t TallySession::pageViewCount() const {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  return pageViewCount_;
}

// Sets the count directly, bypassing the 0.3 s spacing of maybeIncrementPageView.
void TallySession::setPageViewCount(int32_t n) {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  pageViewCount_ = n;
}

void TallySession::setInternetAvailable(bool v) {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  internetAvailable_ = v;
}

int32_t TallySession::serializationVersion() const {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  return serializationVersion_;
}

double TallySession::latitude() const {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  return latitude_;
}

double TallySession::longitude() const {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  return longitude_;
}

float TallySession::accuracy() const {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  return accuracy_;
}

int32_t TallySession::totalErrorCount() const {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  return totalErrorCount_;
}

std::vector<TallyErrorRecord> TallySession::errors() const {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  return errors_;
}

bool TallySession::internetAvailable() const {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  return internetAvailable_;
}

bool TallySession::crashed() const {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  return crashed_;
}

void TallySession::setCrashed(bool v) {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  crashed_ = v;
}

bool TallySession::eventLogComplete() const {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  return eventLogComplete_;
}

// Getters copy under mu_, so callers get a snapshot and hold no lock while they use it.
std::vector<TallyEvent> TallySession::eventLog() const {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  return eventLog_;
}

platform::Dictionary TallySession::eventCounts() const {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  return eventCounts_;
}
