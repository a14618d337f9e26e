#pragma once
// Input as the platform receives it, before it reaches views and delegates:
// single touches in screen points, the device's tilt in g, life-cycle changes,
// typing for the text field being edited ("\n" is the return key), and the two
// requests a scripted run can make (save a frame, quit).

#include <string>

namespace platform::input {

enum class EventKind {
  touchDown,
  touchMove,
  touchUp,
  touchCancel,
  tilt,
  resignActive,
  becomeActive,   // from the background this enters the foreground first
  enterBackground,
  enterForeground,
  memoryWarning,
  saveFrame,
  quit,
  typeText,        // `text` goes to the text field being edited
  deleteBackward,  // the backspace key
  appCommand,      // a command of the program's own: `text` is its words, blank-separated
  awaitApp,        // a scripted run waits for a condition of the program's own (`text` as above)
};

struct InputEvent {
  EventKind kind = EventKind::quit;
  int touchId = 0;
  float x = 0, y = 0, z = 0;  // touch point, or tilt axes in g
  std::string file;           // saveFrame: file name inside the frames folder (empty: numbered)
  std::string text;           // typeText: UTF-8; appCommand: the command and its arguments

  static InputEvent typing(std::string typed) {
    InputEvent e;
    e.kind = EventKind::typeText;
    e.text = std::move(typed);
    return e;
  }

  static InputEvent touch(EventKind k, float x, float y, int id = 0) {
    InputEvent e;
    e.kind = k;
    e.x = x;
    e.y = y;
    e.touchId = id;
    return e;
  }
  static InputEvent tilt(float x, float y, float z) {
    InputEvent e;
    e.kind = EventKind::tilt;
    e.x = x;
    e.y = y;
    e.z = z;
    return e;
  }
  static InputEvent of(EventKind k) {
    InputEvent e;
    e.kind = k;
    return e;
  }
};

}  // namespace platform::input
