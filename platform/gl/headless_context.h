#pragma once
// For tests that draw: a headless GL ES 1.1 context of a given size, current for
// the object's lifetime. Throws std::runtime_error when no context can be made.

#include <memory>
#include <stdexcept>

#include "platform/gl/surface.h"

namespace platform::gl {

class HeadlessContext {
 public:
  explicit HeadlessContext(int width = 320, int height = 480, int depthBits = 16) {
    SurfaceOptions o;
    o.width = width;
    o.height = height;
    o.depthBits = depthBits;
    std::string error;
    surface_ = createHeadlessSurface(o, &error);
    if (!surface_ || !surface_->makeCurrent()) throw std::runtime_error("headless GL context: " + error);
  }
  ~HeadlessContext() {
    if (surface_ && surface_->isCurrent()) Surface::clearCurrent();
  }
  HeadlessContext(const HeadlessContext&) = delete;
  HeadlessContext& operator=(const HeadlessContext&) = delete;

  Surface& surface() { return *surface_; }
  std::vector<std::uint8_t> readPixels() { return surface_->readPixels(); }
  bool savePng(const std::string& path) { return surface_->savePng(path); }

 private:
  std::unique_ptr<Surface> surface_;
};

}  // namespace platform::gl
