// Any bytes as a PNG or TIFF picture loaded into a texture, with and without
// mip-maps, as the stage and the lane load theirs.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>

#include "engine/texture/TextureGL.h"
#include "platform/files/files.h"
#include "platform/gl/headless_context.h"
#include "platform/testing/temp_dir.h"

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static auto* gl = new platform::gl::HeadlessContext(64, 64, 0);
  (void)gl;
  // Removed as the fuzzer exits.
  static const platform::testutil::TempDir scratch;
  const fs::path& dir = scratch.path();
  const bool tiff = size >= 2 && (std::memcmp(data, "II", 2) == 0 || std::memcmp(data, "MM", 2) == 0);
  const fs::path path = dir / (tiff ? "picture.tif" : "picture.png");
  if (!platform::files::writeAtomically(path, std::string_view(reinterpret_cast<const char*>(data), size)))
    std::abort();
  for (int mipmaps : {0, 1}) {
    TextureGL* t = LoadTextureFromPath(path.string(), mipmaps);
    if (!t) continue;
    if (t->width < t->imageWidth || t->height < t->imageHeight || t->imageWidth < 1 || t->imageHeight < 1)
      std::abort();
    DestroyTexture(t);
    delete t;
  }
  return 0;
}
