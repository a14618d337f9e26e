// Plays the vibrate buzz and exits while it still plays, as the game may at
// any time after an ad asked for one: the process must end cleanly.
#include <cstdio>

#include "platform/audio/audio_output.h"
#include "platform/audio/system_sound.h"

int main() {
  using namespace platform::audio;
  configureOutput({OutputBackend::Loopback, {}, 44100});
  if (!SystemSound::play(kSystemSoundVibrate)) {
    std::fprintf(stderr, "the buzz did not start\n");
    return 2;
  }
  return 0;
}
