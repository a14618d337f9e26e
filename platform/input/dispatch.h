#pragma once
// Hands input events to the application, the accelerometer and the run.

#include <functional>
#include <string>

#include "platform/input/events.h"

namespace platform::input {

struct Dispatcher {
  std::function<void(const InputEvent&)> onSaveFrame;
  std::function<void()> onQuit;
  // The program's own commands (without one they are logged and dropped).
  std::function<void(const std::string&)> onAppCommand;

  // Touches go to the application's views, tilt to the accelerometer, life-cycle
  // events to the application (resigning cancels the touch in progress), typing
  // to the text field being edited (dropped when none is).
  void apply(const InputEvent& event) const;
};

}  // namespace platform::input
