#pragma once
// A GL ES 1.1 context with the drawable it renders into: a headless EGL pbuffer
// (Mesa, no display needed) or an SDL2 window that shows the surface scaled up.
// Both backends draw at the same surface size, so frames read back or saved as
// PNG are identical whichever backend ran.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/gl/gl.h"

namespace platform::gl {

enum class Backend { headless, window };

struct SurfaceOptions {
  int width = 320;
  int height = 480;
  int depthBits = 16;   // 0: no depth buffer
  // Window backend: window pixels per surface pixel at first; 0 takes the
  // process's choice (setWindowScale), and without one the largest whole or
  // half step that fits the screen's work area. The window can be resized.
  double windowScale = 0;
  std::string title = "Bowling";
};

// Where a picture of innerWidth x innerHeight is shown in an area of
// outerWidth x outerHeight: the largest rectangle of the picture's proportions
// that fits, centred; the rest is black bars. A window's presenting and the
// mapping of its pointer both go through it.
struct PixelRect {
  int x = 0, y = 0, width = 0, height = 0;
};
PixelRect letterbox(int outerWidth, int outerHeight, int innerWidth, int innerHeight);

// The largest of 1, 1.5, 2, 2.5, ... at which a width x height picture fits an
// area of areaWidth x areaHeight; 1 when not even that fits.
double fittingWindowScale(int areaWidth, int areaHeight, int width, int height);

// The window scale the program asked for (0: fit the screen's work area).
void setWindowScale(double scale);
double windowScale();

class Surface {
 public:
  virtual ~Surface();
  Surface(const Surface&) = delete;
  Surface& operator=(const Surface&) = delete;

  virtual Backend backend() const = 0;
  int width() const { return width_; }
  int height() const { return height_; }
  int depthBits() const { return depthBits_; }
  // Unique in the process, never reused: tells apart contexts whose objects
  // (textures) must not be mixed, even when one surface takes a dead one's address.
  std::uint64_t id() const { return id_; }

  // Window backend: the window's size in the units of its pointer events
  // (false headless), and its SDL window id (0 headless).
  virtual bool windowSize(int* width, int* height) const {
    (void)width;
    (void)height;
    return false;
  }
  virtual std::uint32_t windowId() const { return 0; }
  // Window backend: shows the last presented frame again, for a window that was
  // uncovered or resized while no frames are drawn. Headless: nothing.
  virtual void showAgain() {}
  // Window backend: the window's pixels as presenting the last frame draws
  // them, RGBA top row first, in drawable pixels (empty headless).
  virtual std::vector<std::uint8_t> readWindowPixels(int* width, int* height) {
    (void)width;
    (void)height;
    return {};
  }

  // Makes this surface's context current on the calling thread.
  virtual bool makeCurrent() = 0;
  bool isCurrent() const;
  // Gives the drawable a new size, keeping the context and everything in it.
  virtual bool resize(int width, int height) = 0;
  // The framebuffer that drawing for this surface goes to (0 for a pbuffer).
  virtual GLuint framebuffer() const = 0;
  // Headless runs that look at only some frames: while blind, drawing goes to a
  // one-pixel drawable, so the rasteriser has next to nothing to fill; the
  // context and everything in it stay as they are. The pixels read back while
  // blind mean nothing. Windows ignore it.
  virtual void setBlind(bool) {}

  // Drawing kept from frame to frame, for a drawer that redraws only what
  // changed: after drawing a frame it takes a stamp with keepContent(); at its
  // next frame contentKept(stamp) says whether the drawable still holds what it
  // left, with the one present in between and no other drawing since but in
  // the boxes (x, y, width, height in window pixels) it adds to `touched`. Any
  // other drawing into the surface calls touchContent(), with the box it drew
  // in when it knows it; a resize or a change of blindness counts as one.
  using PixelBox = std::array<int, 4>;
  std::uint64_t keepContent();
  bool contentKept(std::uint64_t stamp, std::vector<PixelBox>* touched) const;
  void touchContent() { ++contentSerial_; }
  void touchContent(const PixelBox& box);

  // Shows what was drawn: the present hook runs first (the frame is still
  // intact then), then the buffers are swapped. The calling thread's current
  // context is left as it was.
  bool present();
  // Frames presented by every surface of the process so far.
  static long presentedFrames();
  // Runs after every present of any surface, on the presenting thread with that
  // surface current: a measuring program's own work between frames.
  static void setPresentObserver(std::function<void(Surface&)> observer);
  // Runs just before each swap with this surface current; used to capture frames.
  void setPresentHook(std::function<void(Surface&)> hook) { presentHook_ = std::move(hook); }

  // The surface's pixels as RGBA bytes, top row first.
  std::vector<std::uint8_t> readPixels();
  // Writes the surface's pixels as an RGBA PNG; false (and a diagnostic) on failure.
  bool savePng(const std::string& path);

  // The oldest surface still alive: the one the program shows its frames on.
  static Surface* primary();

  // The surface whose context this thread made current through this layer.
  static Surface* current();
  // Leaves no context current on this thread.
  static bool clearCurrent();

 protected:
  Surface(int width, int height, int depthBits);
  virtual bool swap() = 0;
  virtual bool contextIsCurrent() const = 0;
  virtual void releaseCurrent() = 0;
  static void noteCurrent(Surface* s);
  void setSize(int width, int height) {
    width_ = width;
    height_ = height;
  }
  static void leaveOtherBackend(Backend b);

 private:
  int width_;
  int height_;
  int depthBits_;
  std::uint64_t id_;
  std::function<void(Surface&)> presentHook_;
  std::uint64_t contentSerial_ = 0;
  long presents_ = 0;
  long keptPresents_ = -2;
  std::vector<PixelBox> touched_;  // since the last keepContent()
};

// Makes a surface current for a scope and restores the previous one (or none).
class ScopedCurrent {
 public:
  explicit ScopedCurrent(Surface& s);
  ~ScopedCurrent();
  ScopedCurrent(const ScopedCurrent&) = delete;
  ScopedCurrent& operator=(const ScopedCurrent&) = delete;
  bool ok() const { return ok_; }

 private:
  Surface* previous_;
  Surface& surface_;
  bool ok_;
};

// Null and `error` set when the backend cannot make the surface.
std::unique_ptr<Surface> createHeadlessSurface(const SurfaceOptions& options, std::string* error = nullptr);
std::unique_ptr<Surface> createWindowSurface(const SurfaceOptions& options, std::string* error = nullptr);

// The backend createSurface uses (headless until the program chooses the window).
void setDefaultBackend(Backend backend);
Backend defaultBackend();
// With the window backend chosen but no window to be had, falls back to headless.
std::unique_ptr<Surface> createSurface(const SurfaceOptions& options, std::string* error = nullptr);

// With the headless backend chosen, starts loading the GL driver on a helper
// thread, so that a program's other launch work runs meanwhile; the first
// surface waits for it. Does nothing with the window backend, whose driver
// comes with the window on the main thread.
void loadDriverAhead();

// Whether a display server is announced (DISPLAY or WAYLAND_DISPLAY set).
bool displayAvailable();

// Writes RGBA pixels (top row first) as a PNG file, compressed for speed rather than size.
bool writePng(const std::string& path, int width, int height, const std::uint8_t* rgba, std::string* error = nullptr);

}  // namespace platform::gl
