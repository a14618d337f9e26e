#pragma once
// Desktop input to phone input: the mouse (or the first finger on a touch
// screen) is one touch in screen points, the arrow keys or A/D tilt the device
// (A/D not while a text field is edited), typed text, Backspace and Return go
// to the text field being edited, and window focus, minimising, quitting and
// low memory are life-cycle events.

#include <vector>

#include "platform/input/events.h"

union SDL_Event;

namespace platform::input {

class SdlTranslator {
 public:
  // `scale`: window pixels per screen point.
  explicit SdlTranslator(int scale = 1, int screenWidth = 320, int screenHeight = 480)
      : scale_(scale < 1 ? 1 : scale), width_(screenWidth), height_(screenHeight) {}

  std::vector<InputEvent> translate(const SDL_Event& event);

  // Tilt while a key is held, in g along x.
  static constexpr float kTiltG = 0.5f;

 private:
  InputEvent tiltNow() const;

  int scale_;
  int width_;
  int height_;
  bool mouseDown_ = false;
  bool fingerDown_ = false;
  long long finger_ = 0;
  bool left_ = false;
  bool right_ = false;
  bool focused_ = true;
};

}  // namespace platform::input
