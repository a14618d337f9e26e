/*
 * Runs the application singleton's life-cycle state machine. Each transition is guarded by the
 * current state, so calls made out of order do nothing. Each transition tells the delegate first,
 * then posts to the default notification centre, then calls the registered observers. It also
 * keeps the registered windows and a map of live touches keyed by the caller's id. A touch is
 * hit-tested against the front-most visible window when it begins, and every later phase goes to
 * that same view in window coordinates. A registered instance reset returns the singleton to its
 * start state between tests.
 */
#include "platform/ui/application.h"

#include <algorithm>

#include "platform/foundation/instances.h"
#include "platform/foundation/notification_center.h"
#include "platform/ui/window.h"

namespace platform::ui {

// Maps each event to the name it is posted under; the empty string after the switch is reached
// only for a value outside the enum.
const char* lifecycleNotificationName(LifecycleEvent e) {
  switch (e) {
    case LifecycleEvent::didFinishLaunching: return "UIApplicationDidFinishLaunchingNotification";
    case LifecycleEvent::didBecomeActive: return "UIApplicationDidBecomeActiveNotification";
    case LifecycleEvent::willResignActive: return "UIApplicationWillResignActiveNotification";
    case LifecycleEvent::didEnterBackground: return "UIApplicationDidEnterBackgroundNotification";
    case LifecycleEvent::willEnterForeground: return "UIApplicationWillEnterForegroundNotification";
    case LifecycleEvent::didReceiveMemoryWarning: return "UIApplicationDidReceiveMemoryWarningNotification";
    case LifecycleEvent::willTerminate: return "UIApplicationWillTerminateNotification";
  }
  return "";
}

Application& Application::shared() {
  // Lives for the process; views and windows may still ask for it in static destructors.
  static Application* app = new Application;
  return *app;
}

// Posts first, then calls observers in ascending id order, which is the order they were added
// because ids only grow.
void Application::notify(LifecycleEvent e) {
  NotificationCenter::defaultCenter().post(lifecycleNotificationName(e), this);
  // Copy: an observer may remove itself.
  auto observers = observers_;
  for (auto& [id, fn] : observers) fn(e);
}

// Ids start at 1 and are never handed out twice, even across resetForTesting, which leaves the
// counter alone.
int Application::addLifecycleObserver(std::function<void(LifecycleEvent)> observer) {
  const int id = nextObserver_++;
  observers_[id] = std::move(observer);
  return id;
}

// Erasing an unknown or already removed id does nothing.
void Application::removeLifecycleObserver(int id) { observers_.erase(id); }

// Only a launch from notRunning counts. The state is already inactive when the delegate hears of
// launch, and becomeActive then makes it active, so observers see didFinishLaunching followed by
// didBecomeActive.
void Application::launch(std::unique_ptr<ApplicationDelegate> delegate) {
  if (state_ != ApplicationState::notRunning) return;
  delegate_ = std::move(delegate);
  state_ = ApplicationState::inactive;
  if (delegate_) delegate_->applicationDidFinishLaunching(*this);
  notify(LifecycleEvent::didFinishLaunching);
  becomeActive();
}

// The state changes before the delegate is told, so a delegate reading state() sees the new one;
// the same holds for the other transitions except terminate.
void Application::becomeActive() {
  if (state_ != ApplicationState::inactive) return;
  state_ = ApplicationState::active;
  if (delegate_) delegate_->applicationDidBecomeActive(*this);
  notify(LifecycleEvent::didBecomeActive);
}

void Application::resignActive() {
  if (state_ != ApplicationState::active) return;
  state_ = ApplicationState::inactive;
  if (delegate_) delegate_->applicationWillResignActive(*this);
  notify(LifecycleEvent::willResignActive);
}

// From active this emits willResignActive before didEnterBackground; from notRunning, background
// or terminated the second check returns with nothing sent.
void Application::enterBackground() {
  if (state_ == ApplicationState::active) resignActive();
  if (state_ != ApplicationState::inactive) return;
  state_ = ApplicationState::background;
  if (delegate_) delegate_->applicationDidEnterBackground(*this);
  notify(LifecycleEvent::didEnterBackground);
}

// Goes back only to inactive; becomeActive must follow to reach active again.
void Application::enterForeground() {
  if (state_ != ApplicationState::background) return;
  state_ = ApplicationState::inactive;
  if (delegate_) delegate_->applicationWillEnterForeground(*this);
  notify(LifecycleEvent::willEnterForeground);
}

// Delivered in inactive, active or background alike, without changing the state.
void Application::memoryWarning() {
  if (state_ == ApplicationState::notRunning || state_ == ApplicationState::terminated) return;
  if (delegate_) delegate_->applicationDidReceiveMemoryWarning(*this);
  notify(LifecycleEvent::didReceiveMemoryWarning);
}

// Live touches are dropped without any cancel being delivered. The state becomes terminated only
// after observers ran, so they still see the old state. Since launch needs notRunning, a
// terminated application cannot be launched again.
void Application::terminate() {
  if (state_ == ApplicationState::notRunning || state_ == ApplicationState::terminated) return;
  touches_.clear();
  if (delegate_) delegate_->applicationWillTerminate(*this);
  notify(LifecycleEvent::willTerminate);
  state_ = ApplicationState::terminated;
  delegate_.reset();
}

// Adding a window twice keeps a single entry.
void Application::addWindow(Window* w) {
  if (std::find(windows_.begin(), windows_.end(), w) == windows_.end()) windows_.push_back(w);
}

// Touches begun in this window keep their view but lose the window, so their later phases are
// delivered with the raw screen point.
void Application::removeWindow(Window* w) {
  windows_.erase(std::remove(windows_.begin(), windows_.end(), w), windows_.end());
  if (keyWindow_ == w) keyWindow_ = nullptr;
  for (auto& [id, t] : touches_) {
    if (t->window() == w) t->setWindow(nullptr);
  }
}

// Called for a view that goes away; each live touch gets the view through its own forgetView.
void Application::forgetView(const View* view) {
  for (auto& [id, t] : touches_) t->forgetView(view);
}

// Active takes every phase; inactive takes moved, stationary, ended and cancelled but no began;
// notRunning, background and terminated take nothing.
void Application::sendTouch(int touchId, TouchPhase phase, Point screenPoint, double timestamp) {
  // An application that is not active takes no new touch: what the player
  // does meanwhile (in another window, say) must not reach the game when it
  // is back. Resigning cancels the touches in progress.
  if (state_ != ApplicationState::active && (state_ != ApplicationState::inactive || phase == TouchPhase::began)) return;
  std::shared_ptr<Touch> touch;
  if (phase == TouchPhase::began) {
    // A second "began" for a live id replaces it (the old one is cancelled).
    if (touches_.count(touchId)) sendTouch(touchId, TouchPhase::cancelled, screenPoint, timestamp);
    // The front-most window that has a view under the point: by level, then the key window.
    std::vector<Window*> order = windows_;
    // Higher windowLevel comes first; at equal levels the key window goes ahead and the rest keep
    // registration order because the sort is stable. For example, key window B and window A at one
    // level and an alert window above them are tried as alert, B, A.
    std::stable_sort(order.begin(), order.end(), [this](Window* a, Window* b) {
      if (a->windowLevel() != b->windowLevel()) return a->windowLevel() > b->windowLevel();
      return a == keyWindow_ && b != keyWindow_;
    });
    View* hit = nullptr;
    Window* window = nullptr;
    // Hidden windows are skipped; the first window whose hitTest returns a view takes the touch.
    for (Window* w : order) {
      if (w->isHidden()) continue;
      const Point local = w->convertPointFromView(
          {screenPoint.x - w->frame().origin.x, screenPoint.y - w->frame().origin.y}, nullptr);
      if ((hit = w->hitTest(local, nullptr)) != nullptr) {
        window = w;
        break;
      }
    }
    // A began that hits nothing records nothing, so every later phase for that id is dropped as
    // unknown.
    if (!hit) return;
    touch = std::make_shared<Touch>();
    touch->setView(hit);
    touch->setWindow(window);
    touches_[touchId] = touch;
  } else {
    // Ended and cancelled remove the id before delivery, so a handler may begin the same id again.
    auto it = touches_.find(touchId);
    if (it == touches_.end()) return;
    touch = it->second;
    if (phase == TouchPhase::ended || phase == TouchPhase::cancelled) touches_.erase(it);
  }
  // Points handed to the touch are relative to its window's origin; a touch whose window was
  // removed keeps the screen point.
  Window* window = touch->window();
  const Point windowPoint = window ? Point{screenPoint.x - window->frame().origin.x,
                                           screenPoint.y - window->frame().origin.y}
                                   : screenPoint;
  touch->update(phase, windowPoint, timestamp);
  View* view = touch->view();
  // A touch whose view was forgotten is still updated, and removed on ended or cancelled, but no
  // handler is called.
  if (!view) return;
  const TouchSet set({touch});
  const Event event{timestamp};
  switch (phase) {
    case TouchPhase::began: view->touchesBegan(set, &event); break;
    // Stationary is delivered as a move.
    case TouchPhase::moved:
    case TouchPhase::stationary: view->touchesMoved(set, &event); break;
    case TouchPhase::ended: view->touchesEnded(set, &event); break;
    case TouchPhase::cancelled: view->touchesCancelled(set, &event); break;
  }
}

// Ids are copied first because each cancel erases from touches_; the second lookup skips ids a
// handler removed meanwhile. The window origin is added back so sendTouch's subtraction gives the
// touch its last window location again.
void Application::cancelAllTouches(double timestamp) {
  std::vector<int> ids;
  for (auto& [id, t] : touches_) ids.push_back(id);
  for (int id : ids) {
    auto it = touches_.find(id);
    if (it == touches_.end()) continue;
    Point p = it->second->locationInView(nullptr);
    if (Window* w = it->second->window()) p = {p.x + w->frame().origin.x, p.y + w->frame().origin.y};
    sendTouch(id, TouchPhase::cancelled, p, timestamp);
  }
}

// Made on first request as a view the screen's width and 20 points tall, then kept until
// resetForTesting.
View* Application::statusBarWindow() {
  if (!statusBarWindow_) statusBarWindow_ = std::make_shared<View>(makeRect(0, 0, Screen::bounds().size.width, 20));
  return statusBarWindow_.get();
}

View* Application::objectForInstanceVariableNamed(std::string_view name) {
  return name == kStatusBarWindowVariable ? statusBarWindow() : nullptr;
}

// Windows are dropped from the list without being told, and observers are cleared with them.
void Application::resetForTesting() {
  delegate_.reset();
  statusBarWindow_.reset();
  networkActivityIndicatorVisible_ = false;
  statusBarOrientation_ = 1;
  statusBarHidden_ = false;
  idleTimerDisabled_ = false;
  touches_.clear();
  observers_.clear();
  windows_.clear();
  keyWindow_ = nullptr;
  state_ = ApplicationState::notRunning;
}

namespace {
// Adds the singleton's reset to the shared instance-reset list during static initialisation; the
// bool exists only to make that call.
[[maybe_unused]] const bool kApplicationResets = registerInstanceReset([] { Application::shared().resetForTesting(); });
}  // namespace

}  // namespace platform::ui
