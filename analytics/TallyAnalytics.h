#pragma once
// The analytics agent's public face: class methods only. The application starts
// it once at launch; from then on it follows the application's life cycle by
// itself and the game adds its timed events.

#include <cstdint>
#include <exception>
#include <optional>
#include <string>

#include "platform/foundation/error.h"
#include "platform/foundation/value.h"

namespace platform::ui {
class ViewController;
}

class TallyAnalytics {
 public:
  TallyAnalytics() = delete;

  // Life cycle.
  static void startSession(const std::string& apiKey);
  static void createAndSendSession();
  static void pauseSession();
  static void resumeSession();
  static void endSession();
  static void stopBackgroundTask();
  static bool sendUsageInfo() { return true; }

  // Settings kept by the facade and applied to every new session.
  static void setAppVersion(const std::string& version);
  static std::optional<std::string> appVersion();
  static std::string getTallyAgentVersion();
  static void setDebugLogEnabled(bool on);
  static void setShowErrorInLogEnabled(bool on);
  static void setSessionContinueSeconds(int32_t seconds);
  static void setMaxSessionsSaved(int32_t count);
  static void setUserID(const std::string& userID);
  static void setGender(const std::string& gender);
  static void setAge(int32_t age);
  static void setEventLoggingEnabled(bool on);
  static void setSessionReportsOnCloseEnabled(bool on);
  static void setSessionReportsOnPauseEnabled(bool on);

  // Logging, handed to the current session (dropped when there is none).
  static void logEvent(const std::string& name);
  static void logEventWithParameters(const std::string& name, const platform::Dictionary& parameters);
  static void logEventTimed(const std::string& name, bool timed);
  static void logEventWithParametersTimed(const std::string& name, const std::optional<platform::Dictionary>& parameters,
                                          bool timed);
  static void endTimedEventWithParameters(const std::string& name,
                                          const std::optional<platform::Dictionary>& parameters);
  static void logPageView();
  // Each screen a navigation or tab-bar controller shows counts as a page view
  // of the session current now (defined with the page-view proxy, in analytics_ui).
  static void logAllPageViews(platform::ui::ViewController* controller);
  static void logErrorMessageException(const std::string& errorId, const std::string& message,
                                       std::exception_ptr exception);
  static void logErrorMessageError(const std::string& errorId, const std::string& message,
                                   const std::optional<platform::Error>& error);
  static void setLatitudeLongitudeHorizontalAccuracyVerticalAccuracy(double latitude, double longitude,
                                                                     float horizontalAccuracy, float verticalAccuracy);

  // Where reports go: the "analytics-url" setting, else the agent's own
  // endpoint; its scheme says whether https is used.
  static void setServerURL(const std::string& url);
  static std::string serverURL();
  // The https (or http) form of the collection endpoint.
  static void setSecureTransportEnabled(bool on);
  static void setSavedResponseURL(const std::string& url);
  static std::optional<std::string> savedResponseURL();
  static void setAppRingEnabled(bool on);
  static void setVideoAdsEnabled(bool on);
  static void setAppDeckEnabled(bool on);
  static void setReEngageEnabled(bool on);
  static bool appRingEnabled();
  static bool videoAdsEnabled();
  static bool appDeckEnabled();
  static bool reEngageEnabled();
  static bool udidEnabled() { return true; }

  // The endpoint when no setting names one.
  static constexpr const char* kDefaultServerURL = "http://collect.tally-analytics.example/aas.do";

  // Uploads started on threads of their own and not finished yet.
  static int uploadsInFlight();

  // The API key in use (spaces removed); empty before the start.
  static std::string apiKey();
  // Forgets the start, the settings, the sessions and the observers, so each
  // test begins from a fresh process state.
  static void resetForTesting();
};
