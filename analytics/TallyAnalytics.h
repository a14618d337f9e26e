#pragma once
// The analytics agent's public face: class methods only. The application starts
// it once at launch; from then on it follows the application's life cycle by
// itself and the game adds its timed events.

#include <cstdint>
#include <optional>
#include <string>

#include "platform/foundation/value.h"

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

  // The API key in use (spaces removed); empty before the start.
  static std::string apiKey();
  // Forgets the start, the settings, the sessions and the observers, so each
  // test begins from a fresh process state.
  static void resetForTesting();
};
