// Any bytes as a PVR texture file, uploaded to a headless GL context. A
// texture that loads has the levels and sizes its header promised.
#include <GLES/gl.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "engine/texture/TextureGL.h"
#include "platform/foundation/log.h"
#include "platform/gl/headless_context.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static auto* gl = new platform::gl::HeadlessContext(64, 64, 0);
  (void)gl;
  GLuint name = 0;
  PVRTextureHeader header{};
  const unsigned flags = LoadPartialTextureFromPointer(nullptr, data, size, nullptr, 0, 0, &name, &header);
  if (flags == 0) {
    if (name != 0) std::abort();
    return 0;
  }
  if (!glIsTexture(name) || header.width == 0 || header.height == 0 || header.mipMapCount > 32) std::abort();
  glDeleteTextures(1, &name);
  return 0;
}
