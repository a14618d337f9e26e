// Any bytes as a web page's picture (the JPEG and GIF fuzzers, each started
// from its own corpus): the first frame, and every frame, within a small
// pixel cap.
#include <cstddef>
#include <cstdint>

#include "platform/image/image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  platform::image::DecodeOptions options;
  options.maxPixels = 256 * 256;
  (void)platform::image::decode(data, size, options);
  options.premultiply = true;
  (void)platform::image::decodeAnimation(data, size, options);
  return 0;
}
