#pragma once
// The view that owns the GL ES 1.1 context and the surface frames are drawn
// into. The context and its drawable come from the platform's GL layer (a
// window or a headless pbuffer); the surface always has 8-bit RGBA colour, the
// pixel format given at creation is only recorded.

#include <memory>

#include "platform/gl/surface.h"
#include "platform/ui/view.h"

class EAGLView;

class EAGLViewDelegate {
 public:
  virtual ~EAGLViewDelegate() = default;
  virtual void didResizeEAGLSurfaceForView(EAGLView* view) = 0;
};

class EAGLView : public platform::ui::View {
 public:
  static constexpr unsigned kPixelFormatRGB565 = 36194;    // GL_RGB565_OES
  static constexpr unsigned kPixelFormatRGBA8 = 32856;     // GL_RGBA8_OES
  static constexpr unsigned kDepthFormat16 = 33189;        // GL_DEPTH_COMPONENT16_OES
  static constexpr unsigned kDepthFormat24 = 33190;        // GL_DEPTH_COMPONENT24_OES

  // The designated initialiser; null when the context or the surface cannot be made.
  static std::shared_ptr<EAGLView> initWithFrame(platform::ui::Rect frame, unsigned pixelFormat,
                                                 unsigned depthFormat, bool preserveBackbuffer);
  static std::shared_ptr<EAGLView> initWithFrame(platform::ui::Rect frame);
  static std::shared_ptr<EAGLView> initWithFrame(platform::ui::Rect frame, unsigned pixelFormat);

  ~EAGLView() override;

  platform::gl::Surface* context() const { return _context.get(); }
  unsigned depthFormat() const { return _depthFormat; }
  unsigned pixelFormat() const { return _format; }
  unsigned framebuffer() const { return _framebuffer; }
  platform::ui::Size surfaceSize() const { return _size; }
  bool autoresizesSurface() const { return _autoresize; }
  void setAutoresizesEAGLSurface(bool on);
  EAGLViewDelegate* delegate() const { return _delegate; }
  void setDelegate(EAGLViewDelegate* d) { _delegate = d; }

  void swapBuffers();
  void setCurrentContext();
  void clearCurrentContext();
  bool isCurrentContext() const;
  void layoutSubviews() override;

  platform::ui::Point convertPointFromViewToSurface(platform::ui::Point p) const;
  platform::ui::Rect convertRectFromViewToSurface(platform::ui::Rect r) const;

 protected:
  EAGLView(platform::ui::Rect frame, unsigned pixelFormat, unsigned depthFormat);
  // Makes the context and the surface; false when either fails.
  bool setUp();

 private:
  bool createSurface();
  void destroySurface();

  unsigned _format = kPixelFormatRGB565;
  unsigned _depthFormat = 0;
  bool _autoresize = false;
  std::unique_ptr<platform::gl::Surface> _context;
  unsigned _framebuffer = 0;
  unsigned _renderbuffer = 0;  // the surface's own colour buffer
  unsigned _depthBuffer = 0;   // the surface's own depth buffer
  platform::ui::Size _size;
  bool _hasBeenCurrent = false;
  bool _surfaceBuilt = false;
  EAGLViewDelegate* _delegate = nullptr;
};
