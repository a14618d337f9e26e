#include "platform/audio/system_sound.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/audio/audio_output.h"
#include "platform/audio/loopback_recorder.h"
#include "platform/audio/sound_file.h"

namespace platform::audio {
namespace {

// "Vibrate" is a short buzz heard once; an id the platform has no sound for
// plays nothing.
TEST(SystemSound, VibrateIsAShortBuzzHeardOnce) {
  configureOutput({OutputBackend::Loopback, {}, 44100});
  auto file = SoundFile::open(SystemSound::fileForSound(kSystemSoundVibrate));
  ASSERT_NE(nullptr, file);
  const double seconds = static_cast<double>(file->format().frames) / file->format().sampleRate;
  EXPECT_GT(seconds, 0.1);
  EXPECT_LT(seconds, 1.0);

  EXPECT_TRUE(SystemSound::fileForSound(1000).empty());
  EXPECT_FALSE(SystemSound::play(1000));

  // Whatever earlier tests of this program left playing plays out first.
  LoopbackRecorder recorder;
  double t = 0;
  do {
    recorder.mix(0.1);
    t += 0.1;
  } while (recorder.loudness(t - 0.1, t) > 10 && t < 10);
  ASSERT_TRUE(SystemSound::play(kSystemSoundVibrate));
  EXPECT_EQ(1, SystemSound::playing());
  for (int i = 0; i < 30; ++i) recorder.mix(1.0 / 30);
  EXPECT_GT(recorder.loudness(t, t + 0.3), 1000);
  EXPECT_LT(recorder.loudness(t + 0.7, t + 1.0), 10);
  EXPECT_EQ(0, SystemSound::playing());
}

// A page that asks for the buzz in a loop gets a few at once: past the bound
// each is refused, with one line, until those playing have ended.
TEST(SystemSound, OnlyAFewPlayAtOnce) {
  configureOutput({OutputBackend::Loopback, {}, 44100});
  LoopbackRecorder recorder;
  for (int i = 0; i < 100 && SystemSound::playing() > 0; ++i) recorder.mix(0.1);
  ASSERT_EQ(0, SystemSound::playing());
  testing::internal::CaptureStderr();
  int started = 0;
  for (int i = 0; i < 1000; ++i) started += SystemSound::play(kSystemSoundVibrate) ? 1 : 0;
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(kMaxSystemSoundsPlaying, started);
  EXPECT_EQ(kMaxSystemSoundsPlaying, SystemSound::playing());
  EXPECT_EQ(log.find("more are refused"), log.rfind("more are refused")) << log;
  EXPECT_NE(log.find("more are refused"), std::string::npos) << log;
  for (int i = 0; i < 20 && SystemSound::playing() > 0; ++i) recorder.mix(0.1);
  EXPECT_EQ(0, SystemSound::playing());
  EXPECT_TRUE(SystemSound::play(kSystemSoundVibrate));
}

}  // namespace
}  // namespace platform::audio
