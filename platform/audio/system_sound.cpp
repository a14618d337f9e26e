#include "platform/audio/system_sound.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "platform/audio/audio_player.h"
#include "platform/foundation/instances.h"
#include "platform/foundation/log.h"

namespace platform::audio {
namespace {

// Players are kept until they have played out. Never destroyed: those still
// playing at exit stay with the process rather than stop after the sound
// output and the queues' own records are gone.
std::vector<std::unique_ptr<AudioPlayer>>& players() {
  static auto* list = new std::vector<std::unique_ptr<AudioPlayer>>;
  return *list;
}
bool gPlayersRefused = false;

void dropFinished() { std::erase_if(players(), [](const auto& p) { return !p->isPlaying(); }); }

[[maybe_unused]] const bool kSystemSoundsReset = registerInstanceReset([] {
  players().clear();
  gPlayersRefused = false;
});

}  // namespace

std::filesystem::path SystemSound::fileForSound(unsigned id) {
  if (id == kSystemSoundVibrate) return std::filesystem::path(BOWLING_SYSTEM_SOUNDS_DIR) / "vibrate.wav";
  return {};
}

bool SystemSound::play(unsigned id) {
  dropFinished();
  const auto file = fileForSound(id);
  if (file.empty()) return false;
  // A page may ask for the sound in a loop: one more player each time.
  if (players().size() >= static_cast<size_t>(kMaxSystemSoundsPlaying)) {
    if (!gPlayersRefused)
      logDiag("audio", "%d system sounds are playing; more are refused until one ends", kMaxSystemSoundsPlaying);
    gPlayersRefused = true;
    return false;
  }
  gPlayersRefused = false;
  std::string error;
  auto player = AudioPlayer::open(file, &error);
  if (!player) {
    logDiag("audio", "system sound %u: %s", id, error.c_str());
    return false;
  }
  if (!player->prepareToPlay() || !player->play()) return false;
  players().push_back(std::move(player));
  return true;
}

int SystemSound::playing() {
  dropFinished();
  return static_cast<int>(players().size());
}

}  // namespace platform::audio
