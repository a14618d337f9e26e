#pragma once
// Composites the views over the GL frame: the view tree is painted with cairo
// into one RGBA bitmap and drawn over the frame as one textured quad, just
// before the frame is presented.

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "platform/ui/view.h"

namespace platform::ui {

// Marks a view whose content is the GL frame itself (the GL view): like the
// phone's opaque GL layer, it hides the views behind it in the tree, so they are
// not painted over the frame. Its subviews are painted as usual.
void setDrawsWithGL(const std::shared_ptr<View>& view, bool on = true);
bool drawsWithGL(const View* view);

// Whether anything in the tree would paint (visible views with a background or
// content of their own). A frame with nothing to paint is left untouched.
bool viewTreePaints(const View& root);

// The tree painted into a width x height RGBA bitmap (premultiplied, top row
// first) that stands for the screen in points (320 x 480), so it scales when
// the surface is larger. The root is placed by its frame. Empty when nothing paints.
std::optional<std::vector<std::uint8_t>> renderViewTree(const View& root, int width, int height);

// Draws the tree over the frame in the current GL ES 1.1 context (framebuffer
// bound, width x height pixels), leaving the GL state as it found it.
// Returns whether anything was drawn. The tree is painted and uploaded only
// when some view changed since the last frame; otherwise the texture kept for
// this root (one per root and context) is drawn again, and only where it has
// visible pixels.
bool drawViewTreeOverGL(const View* rootView, int width, int height);
// A quad drawn over the frame: where, in pixels of the frame (top row
// first), and what, in texels of its picture (top row first) or as a colour.
struct OverlayQuad {
  float x0, y0, x1, y1;
  float u0 = 0, v0 = 0, u1 = 0, v1 = 0;
  std::uint8_t color[4] = {0, 0, 0, 255};  // premultiplied; for untextured quads
};

// A picture of the frame's size kept in GL for drawing over frames, made in
// the current context and drawn there (texel for pixel, no filtering).
class OverlayTexture {
 public:
  OverlayTexture() = default;
  OverlayTexture(const OverlayTexture&) = delete;
  OverlayTexture& operator=(const OverlayTexture&) = delete;
  ~OverlayTexture();
  // A width x height RGBA bitmap (premultiplied, top row first).
  bool upload(const std::vector<std::uint8_t>& pixels, int width, int height);
  // The frame drawn so far, without reading it back: its texels then run
  // bottom row first.
  bool copyFrame(int width, int height);
  // Each quad over the frame, leaving the GL state as it found it.
  void draw(const std::vector<OverlayQuad>& quads, int width, int height) const;
  bool valid() const { return texture_ != 0; }
  void release();

 private:
  bool ensure(int width, int height);
  unsigned texture_ = 0;
  std::uint64_t surface_ = 0;
  int texWidth_ = 0, texHeight_ = 0;
};
// Untextured quads in their colours over the frame.
void drawColouredQuadsOverGL(const std::vector<OverlayQuad>& quads, int width, int height);

// What the compositor has done in this process: trees painted, bitmaps
// uploaded to GL, quads drawn over frames.
struct CompositorCounts {
  long paints = 0;
  long uploads = 0;
  long draws = 0;
};
CompositorCounts compositorCounts();

// Every visible window of the application, lowest level first (the key window
// last among equals), over the frame.
bool drawWindowsOverGL(int width, int height);

class Window;
// While a view transition runs in one of the windows (lowest first): the frame
// read back, the windows painted over it, the transitions drawn, and the
// result drawn over the frame. False (nothing drawn) when none runs.
bool drawTransitionsOverGL(const std::vector<Window*>& windows, int width, int height);

}  // namespace platform::ui
