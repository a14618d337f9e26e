#pragma once
// Records the shared output on the loopback device: a scripted run mixes one
// slice (a frame's worth) at a time on its own clock, so the recording holds
// the sound of every frame at its place whatever the machine's speed.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace platform::audio {

class LoopbackRecorder {
 public:
  // Selects the loopback device for the process (see configureOutput).
  explicit LoopbackRecorder(int sampleRate = 44100);
  // Mixes `seconds` of sound and keeps it; silence when there is no output.
  // Then lets the music queues refill.
  void mix(double seconds);
  // Interleaved stereo 16-bit samples so far.
  const std::vector<int16_t>& samples() const { return pcm_; }
  // RMS of the samples between two times (seconds since the first mix); 0 when
  // nothing was recorded then.
  double loudness(double from, double to) const;
  // Writes everything so far as a 16-bit stereo WAV file.
  bool writeWave(const std::filesystem::path& file, std::string* error = nullptr) const;

 private:
  int rate_;
  std::vector<int16_t> pcm_;
};

}  // namespace platform::audio
