// Headless runs write everything they sound into a wave file; a loaded effect
// must be heard there.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>
#include <unistd.h>

#include "engine/sound/Sound.h"
#include "engine/sound/tests/sound_test_support.h"
#include "platform/audio/audio_output.h"
#include "platform/audio/sound_file.h"
#include "platform/foundation/bundle.h"

namespace {

std::filesystem::path gDir;

class WaveEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    gDir = std::filesystem::temp_directory_path() / ("sound_wave_test_" + std::to_string(::getpid()));
    sound_test::writeClips(gDir);
    platform::Bundle::setMainResourceDir(gDir);
    platform::audio::configureOutput({platform::audio::OutputBackend::WaveFile, gDir / "out.wav", 0});
  }
  void TearDown() override { std::filesystem::remove_all(gDir); }
};
const auto* const kEnv = ::testing::AddGlobalTestEnvironment(new WaveEnvironment);

// The loudest 10 ms of the first channel, after `fromSeconds`.
double loudest(const std::filesystem::path& wav, double fromSeconds) {
  auto f = platform::audio::SoundFile::open(wav);
  if (!f) return -1;
  auto pcm = f->readAll();
  const int ch = f->format().channels, window = f->format().sampleRate / 100;
  double best = 0;
  for (size_t start = static_cast<size_t>(fromSeconds * f->format().sampleRate) * ch;
       start + size_t(window) * ch <= pcm.size(); start += size_t(window) * ch) {
    double e = 0;
    for (int i = 0; i < window; ++i) e += double(pcm[start + i * ch]) * pcm[start + i * ch];
    best = std::max(best, std::sqrt(e / window));
  }
  return best;
}

// First in this program: the output is not open yet.
TEST(SoundWave, TheWaveWriterIsNotOpenedAheadOfItsFirstUse) {
  const auto wav = gDir / "out.wav";
  platform::audio::Output::openSharedAhead();
  EXPECT_FALSE(std::filesystem::exists(wav));  // its sound would start before the program's first
  ASSERT_NE(platform::audio::Output::shared(), nullptr);
  EXPECT_TRUE(std::filesystem::exists(wav));
  platform::audio::Output::closeShared();
  std::filesystem::remove(wav);
}

TEST(SoundWave, APlayedEffectIsAudibleInTheWaveFile) {
  const auto wav = gDir / "out.wav";
  {
    Sound s;
    ASSERT_TRUE(s.LoadEffect(nullptr, "tone.caf", nullptr, 0, 0, 0, btVector3(0, 0, 0)));
    auto* out = platform::audio::Output::shared();
    ASSERT_NE(out, nullptr);
    ASSERT_EQ(out->backend(), platform::audio::OutputBackend::WaveFile);
    ASSERT_TRUE(std::filesystem::exists(wav));
    ASSERT_TRUE(s.Play(true, 1.0f));
    // The writer mixes in real time: wait until the 0.3 s clip has finished.
    for (int i = 0; i < 1000 && s.IsPlaying(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(s.IsPlaying());
  }
  platform::audio::Output::closeShared();  // completes the file's header
  EXPECT_GT(loudest(wav, 0), sound_test::kLoud);
}

}  // namespace
