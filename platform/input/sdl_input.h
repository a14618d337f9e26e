#pragma once
// Desktop input to phone input: the mouse (or the first finger on a touch
// screen) is one touch in screen points, mapped through the letterbox the
// window shows the screen in (a touch that starts on the black bars is no
// touch); the arrow keys or A/D tilt the device (A/D not while a text field is
// edited); typed text, Backspace and Return go to the text field being edited;
// window focus, minimising, quitting and low memory are life-cycle events.

#include <vector>

#include "platform/input/events.h"

union SDL_Event;

namespace platform::input {

class SdlTranslator {
 public:
  // The screen's size in points and the window's at the start, in the units
  // of its mouse events; the window's later sizes come with its events.
  SdlTranslator(int screenWidth = 320, int screenHeight = 480, int windowWidth = 320, int windowHeight = 480)
      : width_(screenWidth), height_(screenHeight), windowWidth_(windowWidth), windowHeight_(windowHeight) {}

  std::vector<InputEvent> translate(const SDL_Event& event);

  // Tilt while a key is held, in g along x.
  static constexpr float kTiltG = 0.5f;

 private:
  InputEvent tiltNow() const;
  // A window point in screen points: false outside the picture unless
  // `clamp`, which brings it to the picture's nearest edge.
  bool toScreen(float windowX, float windowY, bool clamp, float* x, float* y) const;

  int width_;
  int height_;
  int windowWidth_;
  int windowHeight_;
  bool mouseDown_ = false;
  bool fingerDown_ = false;
  long long finger_ = 0;
  bool left_ = false;
  bool right_ = false;
  bool focused_ = true;
};

}  // namespace platform::input
