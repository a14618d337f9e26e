#pragma once
// Scripted runs: timed input read from a small text file.
//
//   # a comment; blank lines are ignored
//   <frame> down <x> <y>       touch begins at (x, y) in screen points (320 x 480)
//   <frame> move <x> <y>       the touch moves
//   <frame> up <x> <y>         the touch ends
//   <frame> cancel <x> <y>     the touch is cancelled
//   <frame> tilt <x> <y> <z>   the device's tilt in g, reported by the accelerometer from then on
//   <frame> resign | activate | background | foreground | memory
//   <frame> save [name.png]    saves the last drawn frame (frame_<frame>.png without a name)
//   <frame> type <text>        types the text (the rest of the line, UTF-8; '#' still starts a comment)
//   <frame> key return | backspace
//   <frame> quit               ends the run
//   <frame> app <command> [<argument>...]
//                              a command the program itself offers (letters,
//                              digits and '-'; arguments letters, digits and
//                              "._-"); a program without it logs and ignores it
//   <frame> await app <condition> [<argument>...]
//                              the script's frames wait, other threads' work
//                              (network replies) is served, until the program's
//                              condition holds; meanwhile the clock follows real
//                              time instead of racing ahead (the program's own
//                              timers come at a device's pace), and the frames
//                              go on from the next whole frame, in step with
//                              the program's own. After 30 s of real time, or
//                              for a condition the program does not know, the
//                              run fails
//
// A frame is one tick of the run's 1/30 s clock, counted from launch (frame 0).
// Events of one frame run in file order; the run quits after the last event
// when the script does not say so earlier.

#include <optional>
#include <string>
#include <vector>

#include "platform/input/events.h"

namespace platform::input {

struct ScriptEvent {
  long frame = 0;
  int line = 0;
  InputEvent event;
};

struct Script {
  std::vector<ScriptEvent> events;  // sorted by frame, file order kept within a frame
};

// Null with `error` ("line N: ...") on the first bad line.
std::optional<Script> parseScript(const std::string& text, std::string* error);
std::optional<Script> loadScript(const std::string& path, std::string* error);

}  // namespace platform::input
