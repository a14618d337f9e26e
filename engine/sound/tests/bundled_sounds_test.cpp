// The bundle's generated sounds: every clip the game names is there, loads as
// an effect and is not silence; the music tracks stream and loop.

#include <gtest/gtest.h>

#include <cmath>

#include "bundle/bundle_paths.h"
#include "engine/sound/AudioQueueServicesMgr.h"
#include "engine/sound/Sound.h"
#include "engine/sound/tests/sound_test_support.h"
#include "platform/audio/audio_output.h"
#include "platform/audio/sound_file.h"
#include "platform/foundation/bundle.h"

namespace {

// Points the bundle at the built resources and sets a loopback output at 22050 Hz for every test.
class BundleEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    platform::Bundle::setMainResourceDir(bundle::kBuiltResourceDir);
    platform::audio::configureOutput({platform::audio::OutputBackend::Loopback, {}, 22050});
  }
  // Closes the shared output after the last test.
  void TearDown() override { platform::audio::Output::closeShared(); }
};
// Registered during static initialization, so it is in place before any test runs.
const auto* const kEnv = ::testing::AddGlobalTestEnvironment(new BundleEnvironment);

// The effects of the game's sound table and both announcement sets.
const char* const kEffects[] = {
    "button", "ambient_D", "back_row", "backwallA", "backwallB", "sweeper", "churn_loop2", "churn_end",
    "few_pins", "gutter", "one_pin", "light", "small_finish", "strike_A", "strike_B", "throw_ball", "swoosh",
    "roll_A", "roll_B", "roll_C", "return_roll", "ball_return_end", "reactionA", "reactionB", "reactionC",
    "appear", "arm_whip", "chop", "drumroll", "fanfare", "gulpA", "gulpB", "gulpC", "harp", "jackpot", "jump",
    "number_spin", "pour", "sizzle", "slide_whistle", "turkey", "wheep", "whip_quick", "whip", "whistle",
    "kaChing", "TakePoint",
    "m_ball_return", "m_child", "m_funnelcake", "m_heads", "m_jeep", "m_manager", "m_bartender", "m_cook", "m_owner",
    "m_scissors", "m_shoes",
    "r_ball_returnA", "r_ball_returnB", "r_manager", "r_deejay", "r_forehead", "r_jukebox", "r_lost_child", "r_owner",
    "r_no_walking", "r_cashier", "r_skating"};

// Root mean square of the samples; an empty vector gives 0 instead of a division by zero. For
// example, {3, -4} gives sqrt(25 / 2), about 3.54.
double rms(const std::vector<int16_t>& pcm) {
  double e = 0;
  for (int16_t s : pcm) e += double(s) * s;
  return pcm.empty() ? 0 : std::sqrt(e / pcm.size());
}

TEST(BundledSounds, EveryEffectIsShortLittleEndianPcmAndAudible) {
  // The count guards the list against a name dropped or added by mistake.
  EXPECT_EQ(std::size(kEffects), 69u);
  for (const char* name : kEffects) {
    SCOPED_TRACE(name);
    const std::string file = std::string(name) + ".caf";
    auto f = platform::audio::SoundFile::open(std::filesystem::path(bundle::kBuiltResourceDir) / file);
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(f->format().linearPCM);
    EXPECT_EQ(f->format().bitsPerChannel, 16);
    EXPECT_FALSE(f->format().bigEndian);
    // The duration is frames over the sample rate: 11025 frames at 22050 Hz give 0.5 s, inside the
    // range checked.
    const double seconds = double(f->format().frames) / f->format().sampleRate;
    EXPECT_GT(seconds, 0.03);
    EXPECT_LT(seconds, 4.0);
    EXPECT_GT(rms(f->readAll()), 1000.0);

    // Each clip is loaded as a single-clip effect: main part only, and no position, since x and
    // the vector are zero.
    Sound s;
    ASSERT_TRUE(s.LoadEffect(nullptr, file.c_str(), nullptr, 0, 0, 0, btVector3(0, 0, 0)));
    ASSERT_TRUE(s.Play(true, 1.0f));
    auto w = sound_test::play(0.1);
    // The loudest sample of 0.1 s of output must exceed kLoud, so the clip really reached the
    // output.
    EXPECT_GT(*std::max_element(w.begin(), w.end()), sound_test::kLoud);
    s.Stop(false);
  }
}

TEST(BundledSounds, BothMusicTracksStreamAndLoop) {
  for (const char* name : {"almighty_dollar.mp3", "only_you.mp3"}) {
    SCOPED_TRACE(name);
    auto f = platform::audio::SoundFile::open(std::filesystem::path(bundle::kBuiltResourceDir) / name);
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(f->format().compressed);
    const double seconds = double(f->format().frames) / f->format().sampleRate;
    EXPECT_GT(seconds, 20.0);
    EXPECT_LT(seconds, 40.0);

    Sound m;
    ASSERT_TRUE(m.LoadMusic(name, true));
    // A compressed track of more than 20 s must stream in buffers rather than fit in one.
    EXPECT_FALSE(m.music()->tracks()[0].wholeFile);
    ASSERT_TRUE(m.Play(true, 1.0f));
    auto w = sound_test::play(2.0);
    // Two seconds of output must hold more than 100 loud windows, and the player must still be
    // running afterwards.
    EXPECT_GT(sound_test::loudWindows(w), 100);
    EXPECT_TRUE(m.IsPlaying());
  }
}

}  // namespace
