/*
 * A view that holds a GL surface from the platform's GL layer, sized to its rounded bounds.
 * initWithFrame returns the view only when setUp has made both the context and the surface.
 * createSurface resizes the context's drawable, takes the context's framebuffer as the view's own
 * and tells the delegate. destroySurface only zeroes the recorded names. layoutSubviews rebuilds
 * the surface when autoresizing is on and the rounded bounds differ from the recorded size. The
 * convert methods scale view coordinates into surface pixels by that recorded size.
 */
#include "app/shell/EAGLView.h"

#include <cmath>

#include "platform/foundation/log.h"
#include "platform/gl/gl.h"

using platform::ui::Point;
using platform::ui::Rect;

namespace {

// 0 asks for no depth buffer; kDepthFormat24 asks for 24 bits; any other value, kDepthFormat16 or
// an unknown one, asks for 16.
int depthBitsFor(unsigned depthFormat) {
  if (depthFormat == 0) return 0;
  return depthFormat == EAGLView::kDepthFormat24 ? 24 : 16;
}

}  // namespace

EAGLView::EAGLView(Rect frame, unsigned pixelFormat, unsigned depthFormat)
    : View(frame), _format(pixelFormat), _depthFormat(depthFormat) {}

EAGLView::~EAGLView() {
  destroySurface();
  _context.reset();
}

std::shared_ptr<EAGLView> EAGLView::initWithFrame(Rect frame, unsigned pixelFormat, unsigned depthFormat,
                                                  bool /*preserveBackbuffer*/) {
  // The constructor is protected, so the view is made with new inside a shared_ptr rather than
  // through make_shared.
  std::shared_ptr<EAGLView> v(new EAGLView(frame, pixelFormat, depthFormat));
  // On failure v is freed here, and its destructor clears the names and releases the context,
  // which may be null.
  return v->setUp() ? v : nullptr;
}

std::shared_ptr<EAGLView> EAGLView::initWithFrame(Rect frame) {
  // The defaults are RGB565 and no depth buffer; the pixel format is only recorded.
  return initWithFrame(frame, kPixelFormatRGB565, 0, false);
}

std::shared_ptr<EAGLView> EAGLView::initWithFrame(Rect frame, unsigned pixelFormat) {
  return initWithFrame(frame, pixelFormat, 0, false);
}

bool EAGLView::setUp() {
  platform::gl::SurfaceOptions o;
  // Bounds are rounded to whole pixels, so a width of 320.4 asks for 320.
  o.width = static_cast<int>(std::lround(bounds().size.width));
  o.height = static_cast<int>(std::lround(bounds().size.height));
  o.depthBits = depthBitsFor(_depthFormat);
  std::string error;
  _context = platform::gl::createSurface(o, &error);
  if (!_context) {
    platform::logDiag("gl", "no GL ES 1.1 context: %s", error.c_str());
    return false;
  }
  return createSurface();
}

bool EAGLView::createSurface() {
  // The context must be current first, so that the resize and the GL calls below act on it.
  if (!_context->makeCurrent()) return false;
  const int width = static_cast<int>(std::lround(bounds().size.width));
  const int height = static_cast<int>(std::lround(bounds().size.height));
  // The drawable takes the layer's size; the context and its objects stay.
  if (!_context->resize(width, height)) return false;
  const auto& ext = platform::gl::ext();
  // The saved binding is restored only on a rebuild. The first build leaves this view's
  // framebuffer bound and sets the viewport and scissor to the full surface, for example 0, 0,
  // 320, 480. Later rebuilds keep the caller's viewport.
  GLint savedFramebuffer = 0;
  if (ext.hasFramebufferObject()) glGetIntegerv(GL_FRAMEBUFFER_BINDING_OES, &savedFramebuffer);
  _framebuffer = _context->framebuffer();
  if (ext.hasFramebufferObject()) ext.glBindFramebufferOES(GL_FRAMEBUFFER_OES, _framebuffer);
  // These stay zero because the surface owns its colour and depth buffers.
  _renderbuffer = 0;
  _depthBuffer = 0;
  _size = {static_cast<float>(width), static_cast<float>(height)};
  if (!_hasBeenCurrent) {
    glViewport(0, 0, width, height);
    glScissor(0, 0, width, height);
    _hasBeenCurrent = true;
  } else if (ext.hasFramebufferObject()) {
    ext.glBindFramebufferOES(GL_FRAMEBUFFER_OES, static_cast<GLuint>(savedFramebuffer));
  }
  _surfaceBuilt = true;
  // The delegate is told after _size is updated, so surfaceSize already gives the new size.
  if (_delegate) _delegate->didResizeEAGLSurfaceForView(this);
  return true;
}

void EAGLView::destroySurface() {
  // The drawable belongs to the context; only this view's names are dropped.
  _framebuffer = 0;
  _renderbuffer = 0;
  _depthBuffer = 0;
  _surfaceBuilt = false;
}

void EAGLView::setAutoresizesEAGLSurface(bool on) {
  _autoresize = on;
  // Turning autoresizing on re-checks the size at once rather than waiting for the next layout.
  if (on) layoutSubviews();
}

void EAGLView::layoutSubviews() {
  if (!_autoresize || !_context) return;
  // Sizes are compared after rounding, so a bounds width of 320.3 against a recorded 320 rebuilds
  // nothing.
  const platform::ui::Size rounded{std::round(bounds().size.width), std::round(bounds().size.height)};
  if (rounded == _size) return;
  destroySurface();
  createSurface();
}

void EAGLView::swapBuffers() {
  if (!_context) return;
  // present() makes this context current for the swap and restores the previous one.
  if (!_context->present()) platform::printOut("Failed to swap renderbuffer in %s\n", "-[EAGLView swapBuffers]");
}

void EAGLView::setCurrentContext() {
  // A missing context is reported the same way as a failed makeCurrent.
  if (!_context || !_context->makeCurrent()) {
    platform::printOut("Failed to set current context %p in %s\n", static_cast<void*>(_context.get()),
                       "-[EAGLView setCurrentContext]");
  }
}

void EAGLView::clearCurrentContext() {
  if (!platform::gl::Surface::clearCurrent()) {
    platform::printOut("Failed to clear current context in %s\n", "-[EAGLView clearCurrentContext]");
  }
}

bool EAGLView::isCurrentContext() const { return _context && _context->isCurrent(); }

Point EAGLView::convertPointFromViewToSurface(Point p) const {
  const Rect b = bounds();
  // Example: bounds with origin 0,0 and width 160, surface width 320; view x = 40 gives 40 / 160 *
  // 320 = 80.
  return {(p.x - b.origin.x) / b.size.width * _size.width, (p.y - b.origin.y) / b.size.height * _size.height};
}

Rect EAGLView::convertRectFromViewToSurface(Rect r) const {
  const Rect b = bounds();
  // Only the origin is shifted by the bounds origin; the size is just scaled.
  return {convertPointFromViewToSurface(r.origin),
          {r.size.width / b.size.width * _size.width, r.size.height / b.size.height * _size.height}};
}
