#pragma once
// The stage's GL state as the game sets it each frame (portrait projection).

#include <GLES/gl.h>

#include "stage/stage_gl.h"

#include <cstdint>
#include <vector>

namespace stage_test {

inline void setPortraitStage(int width = 320, int height = 480) {
  glViewport(0, 0, width, height);
  SetStageGLState(0, float(width), float(height));
}

inline void clearTo(float r, float g, float b) {
  glClearColor(r, g, b, 1);
  glClear(GL_COLOR_BUFFER_BIT);
}

// RGBA of stage point (x, y), y downward, from a top-row-first readback.
struct Pixel {
  int r, g, b, a;
};
inline Pixel at(const std::vector<std::uint8_t>& rgba, int x, int y, int width = 320) {
  const std::uint8_t* p = rgba.data() + (size_t(y) * width + x) * 4;
  return {p[0], p[1], p[2], p[3]};
}

}  // namespace stage_test
