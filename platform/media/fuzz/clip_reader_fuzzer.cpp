// Clips come from servers: whatever the bytes, opening and reading them to
// the end must neither crash nor run away.
#include <cstddef>
#include <cstdint>

#include "platform/media/clip_reader.h"

// The decoder is a module loaded with the first clip: loaded here, before the
// fuzzing starts, its coverage counts from the first input.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  platform::media::ClipReader::open(std::vector<std::uint8_t>(1, 0));
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto reader = platform::media::ClipReader::open(std::vector<std::uint8_t>(data, data + size));
  if (!reader) return 0;
  platform::media::ClipUnit unit;
  for (int i = 0; i < 2000 && reader->next(unit); ++i) {
  }
  return 0;
}
