/*
 * Builds the clips the sound tests load and measures what the loopback output mixes. Most clips go
 * through the platform's sound-file writer, and formats it does not produce are written with
 * libsndfile. play() renders the shared output in 20 ms steps, reduces each 10 ms to an RMS value
 * and lets the music queues collect played buffers between steps. loudWindows counts the windows
 * above kLoud.
 */
#include "engine/sound/tests/sound_test_support.h"

#include <sndfile.h>

#include <cmath>
#include <fstream>
#include <stdexcept>

#include "platform/audio/audio_output.h"
#include "platform/audio/output_queue.h"
#include "platform/audio/sound_file.h"

namespace sound_test {
namespace {

// A sine at amplitude 12000, with the same sample on every channel. The frame count truncates, so
// 0.3 s at 22050 Hz is 6615 frames.
std::vector<int16_t> tone(double seconds, int rate, int channels, double hz = 440) {
  size_t frames = static_cast<size_t>(seconds * rate);
  std::vector<int16_t> v(frames * channels);
  for (size_t i = 0; i < frames; ++i)
    for (int c = 0; c < channels; ++c) v[i * channels + c] = static_cast<int16_t>(12000 * std::sin(2 * M_PI * hz * i / rate));
  return v;
}

void writeRaw(const std::filesystem::path& p, int format, const std::vector<int16_t>& data) {
  SF_INFO info{};
  info.samplerate = 22050;
  info.channels = 1;
  info.format = format;
  SNDFILE* f = sf_open(p.c_str(), SFM_WRITE, &info);
  if (!f) throw std::runtime_error("cannot write " + p.string());
  // sf_writef_short counts frames, and with one channel the vector's size equals its frame count.
  sf_writef_short(f, data.data(), static_cast<sf_count_t>(data.size()));
  sf_close(f);
}

void write(const std::filesystem::path& p, int channels, const std::vector<int16_t>& data) {
  std::string err;
  if (!platform::audio::writeSoundFile(p, 22050, channels, data, &err)) throw std::runtime_error(err);
}

}  // namespace

void writeClips(const std::filesystem::path& dir) {
  std::filesystem::create_directories(dir);
  write(dir / "tone.caf", 1, tone(0.3, 22050, 1));
  writeRaw(dir / "tone8.caf", SF_FORMAT_CAF | SF_FORMAT_PCM_S8, tone(0.3, 22050, 1));
  write(dir / "stereo.caf", 2, tone(0.3, 22050, 2));
  writeRaw(dir / "big16.caf", SF_FORMAT_CAF | SF_FORMAT_PCM_16 | SF_ENDIAN_BIG, tone(0.3, 22050, 1));
  writeRaw(dir / "wide24.caf", SF_FORMAT_CAF | SF_FORMAT_PCM_24 | SF_ENDIAN_LITTLE, tone(0.3, 22050, 1));
  std::ofstream(dir / "notsound.caf") << "not a sound";
  write(dir / "short_loop.wav", 1, tone(0.4, 22050, 1, 441));
  write(dir / "long_loop.wav", 1, tone(2.0, 22050, 1, 441));
  write(dir / "song.mp3", 1, tone(1.5, 22050, 1, 441));
}

std::vector<double> play(double seconds, const std::function<void()>& afterStep) {
  auto* out = platform::audio::Output::shared();
  std::vector<double> windows;
  if (!out) return windows;
  // At 44100 Hz: step = 882 frames (20 ms), window = 441 frames (10 ms), two windows per step.
  const int step = out->sampleRate() / 50, window = out->sampleRate() / 100;
  // The epsilon stops accumulated rounding in t from adding one extra step at the end.
  for (double t = 0; t < seconds - 1e-9; t += 0.02) {
    std::vector<int16_t> pcm;
    if (!out->render(step, &pcm)) return windows;
    for (int w = 0; w + window <= step; w += window) {
      double e = 0;
      // Reads 2 × window samples from offset 2 × w, treating the output as two interleaved
      // channels, so the RMS covers both.
      for (int i = 2 * w; i < 2 * (w + window); ++i) e += double(pcm[i]) * pcm[i];
      windows.push_back(std::sqrt(e / (2 * window)));
    }
    if (afterStep)
      afterStep();
    else
      platform::audio::OutputQueue::pollAll();
  }
  return windows;
}

int loudWindows(const std::vector<double>& windows, size_t from, size_t to) {
  int n = 0;
  // The upper bound is clamped to the number of windows, so the default SIZE_MAX means "to the
  // end".
  for (size_t i = from; i < std::min(to, windows.size()); ++i) n += windows[i] > kLoud;
  return n;
}

}  // namespace sound_test
