// Clips come from servers: whatever the bytes, opening and reading them to
// the end must neither crash nor run away.
#include <cstddef>
#include <cstdint>

#include "platform/media/clip_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto reader = platform::media::ClipReader::open(std::vector<std::uint8_t>(data, data + size));
  if (!reader) return 0;
  platform::media::ClipUnit unit;
  for (int i = 0; i < 2000 && reader->next(unit); ++i) {
  }
  return 0;
}
