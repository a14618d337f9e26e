#pragma once
// The SDK's own window: it shows the full-screen slot's controller, or a
// banner's controller when the banner expands, slides in from below and gives
// the screen back to the application's window when it closes. While it shows
// it hides the status bar and turns its content with the device. Its displaying
// flag is the SDK-wide lock against a second full-screen display or
// click-through; a watchdog clears the flag when nothing comes to show within
// a while, so a display that never started cannot block every later ad.
// Main thread only (the flag itself is locked).

#include <memory>
#include <mutex>

#include "ads/lumen/core/lumen_limits.h"
#include "platform/runloop/run_loop.h"
#include "platform/ui/window.h"

class LMAdViewInternal;

class LMFullScreenAdWindow : public platform::ui::Window {
 public:
  static constexpr double kAnimationSeconds = 0.8;
  // How long the flag may stay set with nothing on show.
  static constexpr double kWatchdogSeconds = lumen::limits::kFullScreenWatchdogSeconds;

  LMFullScreenAdWindow();
  ~LMFullScreenAdWindow() override;

  // Opens the window for `controller` and holds the displaying flag for it;
  // false (nothing changes) when mayDisplay() does not hold.
  bool displayController(LMAdViewInternal* controller);
  // Nothing is on show and the flag is clear, or held for `controller`.
  bool mayDisplay(const LMAdViewInternal* controller) const;
  void dismiss() { dismissAnimated(true); }
  void dismissAnimated(bool animated);
  // The controller goes (the SDK shuts down, or the controller is being
  // destroyed): when it is on show the window closes at once, keeps no
  // pointer to it and clears the displaying flag. With `notify` (not from
  // the controller's destructor) it hears that the window closes.
  void contentControllerGoes(LMAdViewInternal* controller, bool notify);

  bool isDisplaying() const;
  void setIsDisplaying(bool displaying);
  // Sets the flag for `owner` (the ad that is to show, or whose click-through
  // is) when it is clear; false when another display holds it.
  bool reserveDisplay(const LMAdViewInternal* owner = nullptr);
  // The flag is held for `owner`.
  bool isReservedFor(const LMAdViewInternal* owner) const;

  LMAdViewInternal* contentController() const { return m_contentController; }
  platform::ui::Window* appWindow() const { return m_appWindow; }
  bool isDisappearing() const { return m_isDisappearing; }
  void applicationWillEnterForeground();

  // Orientation: the content turns with the device (over 0.3 s when animated).
  static constexpr double kRotationSeconds = 0.3;
  void deviceOrientationDidChange();
  void layoutInterfaceWithAnimation(bool animated);
  bool isListeningToDeviceOrientationNotifications() const { return m_orientationObserver; }
  // The status bar is hidden while the window shows and given back as it was.
  static constexpr double kStatusBarFadeSeconds = 1.0;
  void hideStatusBarAnimated(bool animated);
  void restoreStatusBarAnimated(bool animated);
  // Whether the application keeps its status bar window under the name the
  // controller supplies; asked once per process.
  static bool determineSBWSupport();
  static void resetSBWSupportForTesting();

 private:
  void openNow();
  // Closed while a banner faded out for it, before the window opened.
  void cancelOpening(bool animated);
  void expandAnimationDidStop();
  void didDisappearAnimated(bool animated);
  void armWatchdog();
  platform::ui::Window* findAppWindow() const;
  void beginListeningToDeviceOrientationNotifications();
  void stopListeningToDeviceOrientationNotifications();
  // The status bar's window reached by name, when the application has one.
  static platform::ui::View* statusBarWindow();

  platform::ui::Window* m_appWindow = nullptr;
  platform::ui::View* m_prevSuperview = nullptr;
  platform::ui::Rect m_prevFrame;
  platform::ui::AffineTransform m_prevTransform;
  // Nothing to give back before a first display.
  bool m_prevStatusBarHidden = true;
  std::weak_ptr<platform::ui::View> m_hostAppFrameViewToRestore;
  bool m_prevGeneratingDeviceOrientationNotifications = false;
  bool m_orientationObserver = false;
  LMAdViewInternal* m_contentController = nullptr;
  mutable std::mutex m_lock;
  bool m_isDisplaying = false;
  // Whom the flag is held for (null: no ad in particular).
  const LMAdViewInternal* m_reservedFor = nullptr;
  bool m_isDisappearing = false;
  // The window opened for the content (a banner's opening starts with its fade).
  bool m_isOpen = false;
  bool m_wasForceDismissed = false;
  std::shared_ptr<platform::Timer> m_watchdog;
  std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
  const char m_flagKey = 0;
};
