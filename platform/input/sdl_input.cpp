/*
 * Turns SDL events into zero or more phone-style input events and keeps the state that a single
 * event cannot show. That state covers whether the mouse or one tracked finger holds the only
 * touch, which tilt keys are held, whether the window has focus, and the window's current size.
 * Pointer positions go through toScreen, which maps them through the letterbox into screen points;
 * only moves, ends and cancels may be pulled back to the picture's edge. Each change in the held
 * keys becomes a fresh reading from tiltNow, and window and application events become life-cycle
 * events, with focus loss also dropping the touch and the held keys.
 */
#include "platform/input/sdl_input.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>

#include "platform/gl/surface.h"
#include "platform/ui/controls/text_field.h"

namespace platform::input {

// Both keys held cancel out to x 0. z gives the reading a length of 1 g: with x at 0.5, z is
// -sqrt(0.75) ≈ -0.866, and with no key held the reading is (0, 0, -1).
InputEvent SdlTranslator::tiltNow() const {
  const float x = (right_ ? kTiltG : 0.0f) - (left_ ? kTiltG : 0.0f);
  return InputEvent::tilt(x, 0, -std::sqrt(1 - x * x));
}

bool SdlTranslator::toScreen(float wx, float wy, bool clamp, float* x, float* y) const {
  // An empty picture rect means no point can be mapped, and this guard also keeps the divisions
  // below from dividing by zero.
  const gl::PixelRect r = gl::letterbox(windowWidth_, windowHeight_, width_, height_);
  if (r.width <= 0 || r.height <= 0) return false;
  // Each coordinate is offset by the picture's origin and then scaled to points: with the picture
  // filling a 640 x 960 window, (320, 800) becomes (160, 400).
  float sx = (wx - static_cast<float>(r.x)) * static_cast<float>(width_) / static_cast<float>(r.width);
  float sy = (wy - static_cast<float>(r.y)) * static_cast<float>(height_) / static_cast<float>(r.height);
  // An unclamped point may not lie on the right or bottom edge, but clamping can reach exactly
  // width_ or height_, such as 320 x 480 for a drag past the corner.
  const bool inside = sx >= 0 && sy >= 0 && sx < static_cast<float>(width_) && sy < static_cast<float>(height_);
  if (!inside && !clamp) return false;
  *x = std::clamp(sx, 0.0f, static_cast<float>(width_));
  *y = std::clamp(sy, 0.0f, static_cast<float>(height_));
  return true;
}

std::vector<InputEvent> SdlTranslator::translate(const SDL_Event& e) {
  std::vector<InputEvent> out;
  // A touch begins only on the picture; once begun it follows the pointer
  // to the picture's edge.
  auto point = [&](float wx, float wy, EventKind k) {
    float x = 0, y = 0;
    // Only touchDown is refused off the picture; the result tells callers whether a touch actually
    // began.
    if (!toScreen(wx, wy, k != EventKind::touchDown, &x, &y)) return false;
    out.push_back(InputEvent::touch(k, x, y));
    return true;
  };
  switch (e.type) {
    case SDL_MOUSEBUTTONDOWN:
      // SDL_TOUCH_MOUSEID marks the mouse events SDL makes from fingers, and skipping them keeps
      // one finger from making two touches; a press is also ignored while a finger holds the
      // touch.
      if (e.button.button == SDL_BUTTON_LEFT && e.button.which != SDL_TOUCH_MOUSEID && !fingerDown_) {
        // A new press while a touch is held cancels the old touch first, so every touch that began
        // gets an end.
        if (mouseDown_) point(e.button.x, e.button.y, EventKind::touchCancel);
        // A press on the bars gives false and leaves no touch, so the motion and release that
        // follow are ignored as well.
        mouseDown_ = point(e.button.x, e.button.y, EventKind::touchDown);
      }
      break;
    case SDL_MOUSEMOTION:
      if (mouseDown_ && e.motion.which != SDL_TOUCH_MOUSEID) point(e.motion.x, e.motion.y, EventKind::touchMove);
      break;
    case SDL_MOUSEBUTTONUP:
      if (mouseDown_ && e.button.button == SDL_BUTTON_LEFT && e.button.which != SDL_TOUCH_MOUSEID) {
        // Cleared before the event goes out, so a second release yields nothing.
        mouseDown_ = false;
        point(e.button.x, e.button.y, EventKind::touchUp);
      }
      break;
    case SDL_FINGERDOWN:
    case SDL_FINGERMOTION:
    case SDL_FINGERUP: {
      // Finger positions are normalised to the window.
      const float x = e.tfinger.x * static_cast<float>(windowWidth_);
      const float y = e.tfinger.y * static_cast<float>(windowHeight_);
      if (e.type == SDL_FINGERDOWN) {
        if (fingerDown_ || mouseDown_) break;  // one touch at a time
        if (!point(x, y, EventKind::touchDown)) break;
        fingerDown_ = true;
        // Remembered so that events from other fingers are ignored until this one lifts.
        finger_ = e.tfinger.fingerId;
      } else if (fingerDown_ && e.tfinger.fingerId == finger_) {
        if (e.type == SDL_FINGERUP) fingerDown_ = false;
        // Moves and lifts are clamped, so once the touch has begun they always emit unless the
        // picture rect is empty.
        point(x, y, e.type == SDL_FINGERUP ? EventKind::touchUp : EventKind::touchMove);
      }
      break;
    }
    case SDL_TEXTINPUT:
      out.push_back(InputEvent::typing(e.text.text));
      break;
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
      const bool down = e.type == SDL_KEYDOWN;
      const SDL_Keycode k = e.key.keysym.sym;
      // Return and Backspace act on key down only; their key-up events fall through, match no tilt
      // key below and produce nothing.
      if (down && (k == SDLK_RETURN || k == SDLK_KP_ENTER)) {
        out.push_back(InputEvent::typing("\n"));
        break;
      }
      if (down && k == SDLK_BACKSPACE) {
        out.push_back(InputEvent::of(EventKind::deleteBackward));
        break;
      }
      // While a name is typed, A and D are letters, not tilt.
      const bool letterTilt = (k == SDLK_a || k == SDLK_d) && ui::keyboard::isShown();
      // Only the press is ignored: a release of A or D still clears its key, so a key held before
      // editing began cannot leave the tilt stuck.
      if (letterTilt && down) break;
      if (k == SDLK_LEFT || k == SDLK_a) {
        // Key repeat, or the second key of one side (LEFT and then A), changes nothing and emits
        // nothing.
        if (left_ == down) break;
        left_ = down;
      } else if (k == SDLK_RIGHT || k == SDLK_d) {
        if (right_ == down) break;
        right_ = down;
      } else {
        break;
      }
      out.push_back(tiltNow());
      break;
    }
    case SDL_WINDOWEVENT:
      switch (e.window.event) {
        case SDL_WINDOWEVENT_SIZE_CHANGED:
        case SDL_WINDOWEVENT_RESIZED:
          // Non-positive sizes are ignored, and toScreen keeps using the last good size.
          if (e.window.data1 > 0 && e.window.data2 > 0) {
            windowWidth_ = e.window.data1;
            windowHeight_ = e.window.data2;
          }
          break;
        case SDL_WINDOWEVENT_FOCUS_LOST:
          // focused_ keeps a second focus loss from repeating the releases and the resign.
          if (!focused_) break;
          focused_ = false;
          // The touch in progress is cancelled by the application when it resigns.
          mouseDown_ = fingerDown_ = false;
          // A tilt reading goes out only if a key was held, and it goes before the resign, so the
          // last reading before resigning has x 0.
          if (left_ || right_) {
            left_ = right_ = false;
            out.push_back(tiltNow());
          }
          out.push_back(InputEvent::of(EventKind::resignActive));
          break;
        case SDL_WINDOWEVENT_FOCUS_GAINED:
          focused_ = true;
          // A focus gain is not guarded the way a loss is: each gain emits becomeActive.
          out.push_back(InputEvent::of(EventKind::becomeActive));
          break;
        case SDL_WINDOWEVENT_MINIMIZED:
          out.push_back(InputEvent::of(EventKind::enterBackground));
          break;
        case SDL_WINDOWEVENT_RESTORED:
          out.push_back(InputEvent::of(EventKind::enterForeground));
          break;
        default:
          break;
      }
      break;
    case SDL_APP_LOWMEMORY:
      out.push_back(InputEvent::of(EventKind::memoryWarning));
      break;
    // The application's background and foreground notices map to the same kinds as minimising and
    // restoring the window.
    case SDL_APP_WILLENTERBACKGROUND:
      out.push_back(InputEvent::of(EventKind::enterBackground));
      break;
    case SDL_APP_WILLENTERFOREGROUND:
      out.push_back(InputEvent::of(EventKind::enterForeground));
      break;
    case SDL_APP_DIDENTERFOREGROUND:
      out.push_back(InputEvent::of(EventKind::becomeActive));
      break;
    case SDL_QUIT:
    case SDL_APP_TERMINATING:
      out.push_back(InputEvent::of(EventKind::quit));
      break;
    default:
      break;
  }
  return out;
}

}  // namespace platform::input
