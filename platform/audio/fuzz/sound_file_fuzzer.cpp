// Any bytes as a sound file, opened by file name as the sound engine does,
// then read through, seeking back once.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/audio/sound_file.h"
#include "platform/files/files.h"
#include "platform/testing/temp_dir.h"

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Removed as the fuzzer exits.
  static const platform::testutil::TempDir scratch;
  const fs::path& dir = scratch.path();
  // The reader goes by the file's content, not its name.
  const fs::path path = dir / "clip.caf";
  if (!platform::files::writeAtomically(path, std::string_view(reinterpret_cast<const char*>(data), size)))
    std::abort();
  auto file = platform::audio::SoundFile::open(path);
  if (!file) return 0;
  const auto& f = file->format();
  if (f.channels < 1 || f.sampleRate < 1) std::abort();
  std::vector<int16_t> buffer(static_cast<size_t>(f.channels) * 512);
  int64_t total = 0;
  for (int64_t n; (n = file->readFrames(buffer.data(), 512)) > 0 && total < 1 << 20;) total += n;
  if (file->seekToStart()) (void)file->readFrames(buffer.data(), 512);
  return 0;
}
