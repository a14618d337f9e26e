#pragma once
// The one place the project includes OpenGL ES 1.1 from. Extension entry points
// that libGLESv1_CM does not export (framebuffer objects, draw-texture) are
// looked up once a context exists and reached through platform::gl::ext().

#include <GLES/gl.h>
#include <GLES/glext.h>

namespace platform::gl {

struct Extensions {
  PFNGLGENFRAMEBUFFERSOESPROC glGenFramebuffersOES = nullptr;
  PFNGLDELETEFRAMEBUFFERSOESPROC glDeleteFramebuffersOES = nullptr;
  PFNGLBINDFRAMEBUFFEROESPROC glBindFramebufferOES = nullptr;
  PFNGLFRAMEBUFFERTEXTURE2DOESPROC glFramebufferTexture2DOES = nullptr;
  PFNGLFRAMEBUFFERRENDERBUFFEROESPROC glFramebufferRenderbufferOES = nullptr;
  PFNGLCHECKFRAMEBUFFERSTATUSOESPROC glCheckFramebufferStatusOES = nullptr;
  PFNGLGENRENDERBUFFERSOESPROC glGenRenderbuffersOES = nullptr;
  PFNGLDELETERENDERBUFFERSOESPROC glDeleteRenderbuffersOES = nullptr;
  PFNGLBINDRENDERBUFFEROESPROC glBindRenderbufferOES = nullptr;
  PFNGLRENDERBUFFERSTORAGEOESPROC glRenderbufferStorageOES = nullptr;
  PFNGLGENERATEMIPMAPOESPROC glGenerateMipmapOES = nullptr;
  PFNGLDRAWTEXIOESPROC glDrawTexiOES = nullptr;

  bool hasFramebufferObject() const { return glGenFramebuffersOES && glBindFramebufferOES; }
};

// Filled by the first surface that is created; entries stay null when the
// driver lacks them.
const Extensions& ext();

}  // namespace platform::gl
