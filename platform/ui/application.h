#pragma once
// The application: its life-cycle state, its delegate (owned), its windows and
// the delivery of touches to the view under them.

#include <functional>
#include <map>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/ui/touch.h"

namespace platform::ui {

class Application;
class View;
class Window;

class ApplicationDelegate {
 public:
  virtual ~ApplicationDelegate() = default;
  virtual void applicationDidFinishLaunching(Application&) {}
  virtual void applicationDidBecomeActive(Application&) {}
  virtual void applicationWillResignActive(Application&) {}
  virtual void applicationDidEnterBackground(Application&) {}
  virtual void applicationWillEnterForeground(Application&) {}
  virtual void applicationDidReceiveMemoryWarning(Application&) {}
  virtual void applicationWillTerminate(Application&) {}
};

enum class ApplicationState { notRunning, inactive, active, background, terminated };

// The life-cycle events, in the names of the phone's notifications.
enum class LifecycleEvent {
  didFinishLaunching,
  didBecomeActive,
  willResignActive,
  didEnterBackground,
  willEnterForeground,
  didReceiveMemoryWarning,
  willTerminate,
};
const char* lifecycleNotificationName(LifecycleEvent e);

// The main screen: 320 x 480 points at scale 1, portrait.
struct Screen {
  static Rect bounds() { return makeRect(0, 0, 320, 480); }
  static float scale() { return 1; }
};

class Application {
 public:
  static Application& shared();

  ApplicationState state() const { return state_; }
  ApplicationDelegate* delegate() const { return delegate_.get(); }

  // Takes the delegate, sends it launch, then makes the application active.
  void launch(std::unique_ptr<ApplicationDelegate> delegate);
  // Each does nothing when the application is not in a state it applies to;
  // entering the background from active resigns first.
  void becomeActive();
  void resignActive();
  void enterBackground();
  void enterForeground();
  void memoryWarning();
  // Tells the delegate, then destroys it (the one place it is released).
  void terminate();

  // Each life-cycle event is posted to the default notification centre under
  // its notification name (sender: the application) after the delegate has
  // had it; observers added here see it next. Returns an id.
  int addLifecycleObserver(std::function<void(LifecycleEvent)> observer);
  void removeLifecycleObserver(int id);

  // Windows register themselves; the key window receives touches first.
  const std::vector<Window*>& windows() const { return windows_; }
  Window* keyWindow() const { return keyWindow_; }
  void setKeyWindow(Window* w) { keyWindow_ = w; }
  void addWindow(Window* w);
  void removeWindow(Window* w);

  // One touch, in screen points. A touch is hit-tested when it begins and then
  // stays with that view; moves, ends and cancels of unknown touches are
  // dropped, and so is a touch that begins while the application is not active.
  void sendTouch(int touchId, TouchPhase phase, Point screenPoint, double timestamp);
  // Cancels every touch in progress (focus lost, for one).
  void cancelAllTouches(double timestamp);
  void forgetView(const View* view);

  // The status bar's spinning network activity indicator.
  bool isNetworkActivityIndicatorVisible() const { return networkActivityIndicatorVisible_; }
  void setNetworkActivityIndicatorVisible(bool on) { networkActivityIndicatorVisible_ = on; }

  // The status bar's orientation: 1 portrait, 2 upside down, 3 landscape
  // right, 4 landscape left.
  int statusBarOrientation() const { return statusBarOrientation_; }
  void setStatusBarOrientation(int orientation) { statusBarOrientation_ = orientation; }

  // Whether the status bar is hidden, and whether the screen is kept awake
  // (the idle timer off) while the program runs.
  bool isStatusBarHidden() const { return statusBarHidden_; }
  void setStatusBarHidden(bool hidden) { statusBarHidden_ = hidden; }
  bool isIdleTimerDisabled() const { return idleTimerDisabled_; }
  // The status bar's own window, kept (as on the phone) under the
  // application's instance variable "_statusBarWindow": a stand-in that keeps
  // its alpha and takes no room (nothing draws it).
  static constexpr const char* kStatusBarWindowVariable = "_statusBarWindow";
  View* statusBarWindow();
  // The object the application keeps under an instance variable of that name,
  // for the few that are reachable by name (the status bar window); null for
  // any other name.
  View* objectForInstanceVariableNamed(std::string_view name);
  void setIdleTimerDisabled(bool disabled) { idleTimerDisabled_ = disabled; }

  // Back to the state at process start (tests).
  void resetForTesting();

 private:
  void notify(LifecycleEvent e);

  ApplicationState state_ = ApplicationState::notRunning;
  std::unique_ptr<ApplicationDelegate> delegate_;
  std::vector<Window*> windows_;
  Window* keyWindow_ = nullptr;
  std::map<int, std::shared_ptr<Touch>> touches_;
  std::map<int, std::function<void(LifecycleEvent)>> observers_;
  int nextObserver_ = 1;
  bool networkActivityIndicatorVisible_ = false;
  int statusBarOrientation_ = 1;
  bool statusBarHidden_ = false;
  bool idleTimerDisabled_ = false;
  std::shared_ptr<View> statusBarWindow_;
};

}  // namespace platform::ui
