#include "platform/audio/loopback_recorder.h"

#include <cmath>

#include "platform/audio/audio_output.h"
#include "platform/audio/output_queue.h"
#include "platform/audio/sound_file.h"

namespace platform::audio {

LoopbackRecorder::LoopbackRecorder(int sampleRate) : rate_(sampleRate) {
  configureOutput({OutputBackend::Loopback, {}, sampleRate});
}

void LoopbackRecorder::mix(double seconds) {
  const int frames = static_cast<int>(std::lround(seconds * rate_));
  Output* out = Output::shared();
  if (!out || !out->render(frames, &pcm_)) pcm_.resize(pcm_.size() + 2 * static_cast<size_t>(frames), 0);
  OutputQueue::pollAll();
}

bool LoopbackRecorder::writeWave(const std::filesystem::path& file, std::string* error) const {
  return writeSoundFile(file, rate_, 2, pcm_, error);
}

}  // namespace platform::audio
