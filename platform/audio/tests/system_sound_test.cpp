#include "platform/audio/system_sound.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace platform::audio
