/*
 * Drives the loopback output in fixed steps and keeps all mixed sound as one interleaved stereo
 * 16-bit recording, which can be written as a wave file or measured.
 */
#include "platform/audio/loopback_recorder.h"

#include <algorithm>
#include <cmath>

#include "platform/audio/audio_output.h"
#include "platform/audio/output_queue.h"
#include "platform/audio/sound_file.h"

namespace platform::audio {

LoopbackRecorder::LoopbackRecorder(int sampleRate) : rate_(sampleRate) {
  // Must run before Output::shared() first opens the output.
  configureOutput({OutputBackend::Loopback, {}, sampleRate});
}

void LoopbackRecorder::mix(double seconds) {
  // At 44100 Hz, 0.5 s gives 22050 frames.
  const int frames = static_cast<int>(std::lround(seconds * rate_));
  Output* out = Output::shared();
  // Silence stands in when nothing mixed, so the recording's length still follows the time asked
  // for.
  if (!out || !out->render(frames, &pcm_)) pcm_.resize(pcm_.size() + 2 * static_cast<size_t>(frames), 0);
  OutputQueue::pollAll();
}

bool LoopbackRecorder::writeWave(const std::filesystem::path& file, std::string* error) const {
  return writeSoundFile(file, rate_, 2, pcm_, error);
}

double LoopbackRecorder::loudness(double from, double to) const {
  // Root mean square over both channels: times become sample indices, two per frame.
  const size_t a = static_cast<size_t>(from * rate_) * 2;
  const size_t b = std::min(pcm_.size(), static_cast<size_t>(to * rate_) * 2);
  double e = 0;
  for (size_t i = a; i < b; ++i) e += double(pcm_[i]) * pcm_[i];
  return b > a ? std::sqrt(e / double(b - a)) : 0;
}

}  // namespace platform::audio
