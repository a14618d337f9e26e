/*
 * Routes each input event by its kind: touches become application touches stamped with the current
 * clock time, tilt sets the shared accelerometer, life-cycle kinds drive the application, typing
 * goes to the keyboard, and save, quit and program commands go to the run's callbacks.
 */
#include "platform/input/dispatch.h"

#include "platform/foundation/log.h"
#include "platform/input/accelerometer.h"
#include "platform/runloop/clock.h"
#include "platform/ui/application.h"
#include "platform/ui/controls/text_field.h"

namespace platform::input {

void Dispatcher::apply(const InputEvent& e) const {
  ui::Application& app = ui::Application::shared();
  // Taken once per event, so touches and the cancellations below all carry this same time.
  const double now = Clock::shared().monotonicSeconds();
  auto touch = [&](ui::TouchPhase phase) { app.sendTouch(e.touchId, phase, {e.x, e.y}, now); };
  switch (e.kind) {
    case EventKind::touchDown: touch(ui::TouchPhase::began); break;
    case EventKind::touchMove: touch(ui::TouchPhase::moved); break;
    case EventKind::touchUp: touch(ui::TouchPhase::ended); break;
    case EventKind::touchCancel: touch(ui::TouchPhase::cancelled); break;
    case EventKind::tilt: Accelerometer::shared().setTilt(e.x, e.y, e.z); break;
    // Touches in progress are cancelled, at the same time stamp, before the application resigns.
    case EventKind::resignActive:
      app.cancelAllTouches(now);
      app.resignActive();
      break;
    // Entering the foreground first lets one event bring the application back from the background.
    case EventKind::becomeActive:
      app.enterForeground();
      app.becomeActive();
      break;
    case EventKind::enterBackground:
      app.cancelAllTouches(now);
      app.enterBackground();
      break;
    case EventKind::enterForeground: app.enterForeground(); break;
    case EventKind::memoryWarning: app.memoryWarning(); break;
    case EventKind::saveFrame:
      if (onSaveFrame) onSaveFrame(e);
      break;
    case EventKind::quit:
      if (onQuit) onQuit();
      break;
    case EventKind::typeText: ui::keyboard::insertText(e.text); break;
    case EventKind::deleteBackward: ui::keyboard::deleteBackward(); break;
    // Without a handler the command is only logged, so the run goes on.
    case EventKind::appCommand:
      if (onAppCommand) onAppCommand(e.text);
      else logDiag("input", "no program command \"%s\" here; ignored", e.text.c_str());
      break;
    case EventKind::awaitApp: break;  // the scripted run itself waits
  }
}

}  // namespace platform::input
