#include "engine/lane/gl_2d.h"

#include <GLES/gl.h>

void Reset2DProjection() {
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glRotatef(0, 0, 0, 1);
  glOrthof(0, 320, 0, 480, 0.1f, 1000);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
}
