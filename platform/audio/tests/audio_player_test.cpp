/*
 * Tests AudioPlayer on a two-second mono tone at 22050 Hz, written to a temporary WAV in SetUp.
 * The mix helper drives the shared output by hand, so play time moves by exactly what is mixed and
 * not by the wall clock.
 */
#include "platform/audio/audio_player.h"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/audio/audio_output.h"
#include "platform/audio/sound_file.h"
#include "platform/testing/temp_dir.h"

namespace platform::audio {
namespace {

// The binary mixes on the loopback device (set up by its queue tests).
class AudioPlayerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::vector<int16_t> tone(kRate * 2);  // two seconds
    // The samples ramp from -5000 to 4900 in steps of 100, repeating every 100 samples.
    for (size_t i = 0; i < tone.size(); ++i) tone[i] = static_cast<int16_t>((i % 100) * 100 - 5000);
    ASSERT_TRUE(writeSoundFile(file(), kRate, 1, tone));
  }
  std::filesystem::path file() const { return dir.path() / "tone.wav"; }
  // Each pass renders a fiftieth of a second of output frames, then polls every queue so that
  // played buffers go back and are refilled.
  static void mix(double seconds) {
    auto* out = Output::shared();
    for (double t = 0; t < seconds; t += 0.02) {
      out->render(out->sampleRate() / 50);
      OutputQueue::pollAll();
    }
  }
  static constexpr int kRate = 22050;
  platform::testutil::TempDir dir;
};

TEST_F(AudioPlayerTest, RefusesWhatIsNotASound) {
  std::string error;
  EXPECT_EQ(nullptr, AudioPlayer::open(dir.path() / "missing.wav", &error));
  EXPECT_FALSE(error.empty());
  std::ofstream(dir.path() / "text.wav") << "not a sound at all";
  EXPECT_EQ(nullptr, AudioPlayer::open(dir.path() / "text.wav"));
}

TEST_F(AudioPlayerTest, PlaysOnceLoopsAndResumesWhereItStopped) {
  auto player = AudioPlayer::open(file());
  ASSERT_NE(nullptr, player);
  // 44100 samples at 22050 Hz make 2.0 seconds.
  EXPECT_NEAR(2.0, player->duration(), 1e-6);
  ASSERT_TRUE(player->prepareToPlay());
  ASSERT_TRUE(player->play());
  EXPECT_TRUE(player->isPlaying());
  // Three seconds of mixing run past the two-second sound.
  mix(3.0);
  EXPECT_FALSE(player->isPlaying());  // once, then it stops by itself

  // Stopped part way: the time stays, and play goes on from there.
  player->setCurrentTime(0);
  player->setNumberOfLoops(-1);
  ASSERT_TRUE(player->play());
  mix(0.3);
  // After a stop, mixing more must leave the position where it is.
  player->stop();
  const double at = player->currentTime();
  EXPECT_GT(at, 0.1);
  mix(0.3);
  EXPECT_EQ(at, player->currentTime());
  ASSERT_TRUE(player->play());
  mix(0.2);
  EXPECT_GT(player->currentTime(), at);
  // Five seconds is more than two passes through the sound, so with loops at -1 it must still be
  // playing.
  mix(5.0);
  EXPECT_TRUE(player->isPlaying());  // looping until stopped
  player->stop();

  // A volume above 1 is expected to come back as 1.0.
  player->setVolume(3);
  EXPECT_EQ(1.0f, player->volume());
  player->setVolume(0.25f);
  EXPECT_EQ(0.25f, player->volume());
}

}  // namespace
}  // namespace platform::audio
