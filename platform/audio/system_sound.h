#pragma once
// Short sounds of the system, by the phone's sound ids: each is a small sound
// file of the platform, played once over whatever else plays. Main thread only.

#include <filesystem>

namespace platform::audio {

// The phone's id for "vibrate": on a machine without a motor, a short buzz.
inline constexpr unsigned kSystemSoundVibrate = 4095;
// Sounds playing at once; past it a sound is refused (one log line) until one ends.
inline constexpr int kMaxSystemSoundsPlaying = 4;

class SystemSound {
 public:
  // The file of a known sound; empty for an id the platform has none for.
  static std::filesystem::path fileForSound(unsigned id);
  // Starts the sound; false for an unknown id, when there is no sound output
  // or when kMaxSystemSoundsPlaying play already.
  static bool play(unsigned id);
  // Sounds started and not yet finished.
  static int playing();
};

}  // namespace platform::audio
