/*
 * Resets the fixed-function GL state that the stage's sprites are drawn with, choosing the
 * projection from the orientation.
 */
#include "stage/stage_gl.h"

#include <GLES/gl.h>

void SetStageGLState(int orientation, float right, float bottom) {
  glDisable(GL_DEPTH_TEST);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  switch (orientation) {
    case 0:
      glOrthof(0, right, 0, bottom, -1, 1);
      break;
    case 1:
      // glRotatef is issued before glOrthof, so vertices pass through the orthographic matrix
      // first and are then turned in clip space.
      glRotatef(90, 0, 0, 1);
      glOrthof(0, right, 160, bottom + 160, -1, 1);
      break;
    case 2:
      glRotatef(-90, 0, 0, 1);
      glOrthof(0, right, 160, bottom + 160, -1, 1);
      break;
    default:
      break;
  }
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
  glEnable(GL_TEXTURE_2D);
  glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
  glEnableClientState(GL_VERTEX_ARRAY);
  glEnableClientState(GL_TEXTURE_COORD_ARRAY);
}
