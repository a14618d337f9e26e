#pragma once
// The stage's GL state as the game sets it each frame (portrait projection).

#include <GLES/gl.h>

#include <cstdint>
#include <vector>

namespace stage_test {

inline void setPortraitStage(int width = 320, int height = 480) {
  glViewport(0, 0, width, height);
  glDisable(GL_DEPTH_TEST);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glOrthof(0, float(width), 0, float(height), -1, 1);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
  glEnable(GL_TEXTURE_2D);
  glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
  glEnableClientState(GL_VERTEX_ARRAY);
  glEnableClientState(GL_TEXTURE_COORD_ARRAY);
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
