// Any bytes as an ad's sound file, opened by the player (decoded whole, the
// frames counted as read), then positioned within it.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/audio/audio_player.h"
#include "platform/files/files.h"
#include "platform/testing/temp_dir.h"

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Removed as the fuzzer exits.
  static const platform::testutil::TempDir scratch;
  const fs::path& dir = scratch.path();
  const fs::path path = dir / "sound.wav";
  if (!platform::files::writeAtomically(path, std::string_view(reinterpret_cast<const char*>(data), size)))
    std::abort();
  auto player = platform::audio::AudioPlayer::open(path);
  if (!player) return 0;
  const double duration = player->duration();
  if (!(duration >= 0)) std::abort();
  player->setCurrentTime(duration / 2);
  if (player->currentTime() > duration) std::abort();
  player->setCurrentTime(-1);
  if (player->currentTime() != 0) std::abort();
  return 0;
}
