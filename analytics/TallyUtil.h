#pragma once
// Logging switches and the exception handler of the analytics agent.

#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/geometry.h"

namespace platform::ui {
class View;
}

class TallyUtil {
 public:
  static bool isDebugLogEnabled();
  static void setDebugLogEnabled(bool on);
  static bool isShowErrorInLogEnabled();
  static void setShowErrorInLogEnabled(bool on);

  // The system version as one number: 5.0.1 gives 50001, 4.3 gives 40300.
  static int32_t getSystemVersionAsAnInteger();
  static bool isIPad();

  // The number a decimal number formatter reads ("-1,234.5" included), or
  // none when the text is no number.
  static std::optional<double> convertStrToNum(const std::string& text);
  // Adds `obj` unless the set holds it; true when it was added.
  template <typename Set, typename T>
  static bool addToSetObj(Set& set, const T& obj) {
    return set.insert(obj).second;
  }

  // The screen and the canvas orientation (defined with the platform's views,
  // in analytics_ui). The heights are 480.1 and 1024.1 on purpose: the
  // agent's callers tell a full screen from a banner by them.
  static platform::ui::Rect screenBounds();
  // By orientation text ("landscapeRight", "landscapeLeft",
  // "portraitUpsideDown", any case); none asks the status bar.
  static platform::ui::Rect screenBounds(const std::optional<std::string>& orientation);
  static bool canvasInLandscapeRight();
  static bool canvasInLandscapeLeft();
  static bool canvasInPortraitUpsideDown();
  static bool canvasInLandscape();
  static bool canvasInLandscapeRight(const std::optional<std::string>& orientation);
  static bool canvasInLandscapeLeft(const std::optional<std::string>& orientation);
  static bool canvasInPortraitUpsideDown(const std::optional<std::string>& orientation);
  static bool canvasInLandscape(const std::optional<std::string>& orientation);
  // "landscapeRight", "landscapeLeft", "portraitUpsideDown" or "portrait".
  static std::string getCanvasOrientation();
  static void removeViewFromSuperview(platform::ui::View* view);
  // Marks a file not to be backed up (an extended attribute); only on systems
  // above 5.0. Answers whether the mark was set.
  static bool addSkipBackupAttributeToItemAtURL(const std::string& path);
  // Forgets the cached system version (tests change the device profile).
  static void resetForTesting();

  // The application key is a credential: log lines say only that one was given.
  static std::string keyForLog(const std::string& key) { return "(" + std::to_string(key.size()) + " characters)"; }

  // Writes `line` to the log, only while debug logging is on.
  static void debugLog(const std::string& line);

  // Takes whatever a public entry point caught; logged only when both
  // debug logging and the logging of caught errors are on.
  static void handleException(std::exception_ptr caught);

  // Puts up an alert with one (cancel) button; it is also logged.
  static void showAlert(const std::string& title, const std::string& message, const std::string& cancelButton);
  // What the agent's alerts still on screen say (title, message, cancel button), oldest first.
  struct Alert {
    std::string title;
    std::string message;
    std::string cancelButton;
  };
  static std::vector<Alert> shownAlerts();
  // Takes the agent's alerts off the screen.
  static void clearShownAlerts();

  // Who puts the alerts on screen. Until the application installs the
  // platform's alert views (analytics/TallyAlertViews.h), alerts are only kept
  // here, so the agent needs no display.
  class AlertPresenter {
   public:
    virtual ~AlertPresenter() = default;
    virtual void show(const Alert& alert) = 0;
    virtual std::vector<Alert> onScreen() = 0;
    virtual void dismissAll() = 0;
  };
  // nullptr puts back the one that only keeps them.
  static void setAlertPresenter(std::shared_ptr<AlertPresenter> presenter);
};

// Runs `body` inside the agent's guard: anything thrown goes to
// TallyUtil::handleException and never reaches the caller.
template <typename F>
void tallyGuard(F&& body) {
  try {
    body();
  } catch (...) {
    TallyUtil::handleException(std::current_exception());
  }
}
