// The ad sound engine over the platform's player, mixed on demand: sounds
// decoded on a helper thread, music and effects, their volumes and switches,
// yielding to the user's own music, and suspend/resume with the application.
#include "ads/lumen/views/LMAudioEngine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "platform/audio/audio_output.h"
#include "platform/audio/audio_session.h"
#include "platform/audio/output_queue.h"
#include "platform/audio/sound_file.h"
#include "platform/foundation/notification_center.h"
#include "platform/runloop/run_loop.h"
#include "platform/testing/sandbox.h"
#include "platform/testing/wait.h"

namespace lumen_audio_test {

using platform::audio::AudioSession;

class LoopbackEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { platform::audio::configureOutput({platform::audio::OutputBackend::Loopback, {}, 44100}); }
  void TearDown() override { platform::audio::Output::closeShared(); }
};
const auto* const kEnv = ::testing::AddGlobalTestEnvironment(new LoopbackEnvironment);

class AudioEngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    AudioSession::shared().setOtherAudioIsPlaying(false);
    for (const char* name : {"music.wav", "pop.wav", "ding.wav"}) {
      // The music is longer than any test plays it, so it never wraps round here.
      std::vector<int16_t> tone(std::string(name) == "music.wav" ? 3 * 22050 : 22050);
      for (size_t i = 0; i < tone.size(); ++i) tone[i] = static_cast<int16_t>(8000 * std::sin(i * 0.05));
      ASSERT_TRUE(platform::audio::writeSoundFile(path(name), 22050, 1, tone));
    }
  }
  void TearDown() override {
    LMAudioEngine::teardown();
    AudioSession::shared().setOtherAudioIsPlaying(false);
  }
  std::string path(const char* name) const { return (sandbox.root() / name).string(); }
  // Mixes `seconds` of output and hands the played buffers back.
  static void play(double seconds) {
    auto* out = platform::audio::Output::shared();
    for (double t = 0; t < seconds; t += 0.02) {
      out->render(out->sampleRate() / 50);
      platform::audio::OutputQueue::pollAll();
    }
  }
  LMAudioEngine& engine() {
    LMAudioEngine::startup();
    return *LMAudioEngine::sharedAudioEngine();
  }
  // The sounds asked for are decoded on the helper: waits until they are in.
  static void loaded(LMAudioEngine& e) {
    ASSERT_TRUE(platform::testutil::waitUntil([&] { return e.loadingCount() == 0; }));
  }

  platform::testutil::Sandbox sandbox;
};

TEST_F(AudioEngineTest, StartupAndTeardown) {
  EXPECT_EQ(nullptr, LMAudioEngine::sharedAudioEngine());
  LMAudioEngine& e = engine();
  LMAudioEngine::startup();
  EXPECT_EQ(&e, LMAudioEngine::sharedAudioEngine());
  EXPECT_TRUE(AudioSession::shared().isActive());
  EXPECT_EQ(platform::audio::kCategorySoloAmbient, AudioSession::shared().category());
  ASSERT_TRUE(e.playBackgroundMusicNamed(path("music.wav")));
  loaded(e);
  auto* music = e.currentBackgroundMusic();
  ASSERT_NE(nullptr, music);
  EXPECT_TRUE(music->isPlaying());
  LMAudioEngine::teardown();
  EXPECT_EQ(nullptr, LMAudioEngine::sharedAudioEngine());
  EXPECT_FALSE(AudioSession::shared().isActive());
  LMAudioEngine::teardown();  // twice: nothing
}

TEST_F(AudioEngineTest, UserMusicKeepsTheAdsMusicOffButNotItsEffects) {
  AudioSession::shared().setOtherAudioIsPlaying(true);
  LMAudioEngine& e = engine();
  EXPECT_TRUE(e.isMediaPlaying());
  EXPECT_EQ(platform::audio::kCategoryAmbient, AudioSession::shared().category());
  EXPECT_FALSE(e.playBackgroundMusicNamed(path("music.wav")));
  EXPECT_EQ(nullptr, e.currentBackgroundMusic());
  EXPECT_TRUE(e.playSoundEffectNamed(path("pop.wav")));
  loaded(e);
  EXPECT_TRUE(e.playerNamed(path("pop.wav"))->isPlaying());
}

TEST_F(AudioEngineTest, RefusalsChangeNothing) {
  LMAudioEngine& e = engine();
  EXPECT_FALSE(e.playBackgroundMusicNamed(std::nullopt));
  EXPECT_FALSE(e.playSoundEffectNamed(std::nullopt));
  // A file that is not there leaves an entry without a player.
  EXPECT_FALSE(e.playSoundEffectNamed(path("missing.wav")));
  EXPECT_EQ(1u, e.cachedCount());
  e.setSoundEffectVolume(0);
  EXPECT_FALSE(e.playSoundEffectNamed(path("pop.wav")));
  e.setSoundEffectVolume(1);
  e.setSoundEnabled(false);
  EXPECT_FALSE(e.playSoundEffectNamed(path("pop.wav")));
  e.setSoundEnabled(true);
  EXPECT_TRUE(e.stopSoundEffectNamed(std::nullopt));
  EXPECT_TRUE(e.stopSoundEffectNamed(path("never.wav")));
  e.releaseAudioNamed(path("never.wav"));
}

TEST_F(AudioEngineTest, MusicSwitchRestartAndVolumes) {
  LMAudioEngine& e = engine();
  ASSERT_TRUE(e.playBackgroundMusicNamedLoopCount(path("music.wav"), 0));
  loaded(e);
  auto* music = e.currentBackgroundMusic();
  play(0.3);
  EXPECT_GT(music->currentTime(), 0.1);
  // The same track again starts from the beginning.
  ASSERT_TRUE(e.playBackgroundMusicNamed(path("music.wav")));
  EXPECT_EQ(music, e.currentBackgroundMusic());
  EXPECT_EQ(0.0, music->currentTime());
  EXPECT_EQ(-1, music->numberOfLoops());

  // Switching music off stops and rewinds; on again does not restart it.
  play(0.3);
  e.setMusicEnabled(false);
  EXPECT_FALSE(music->isPlaying());
  EXPECT_EQ(0.0, music->currentTime());
  EXPECT_EQ(nullptr, e.currentBackgroundMusic());
  e.setMusicEnabled(true);
  EXPECT_FALSE(music->isPlaying());

  // Volumes: master x channel x the volume given at the start.
  e.setMasterVolume(0.5f);
  e.setSoundEffectVolume(0.4f);
  ASSERT_TRUE(e.playSoundEffectNamed(path("pop.wav")));
  loaded(e);
  EXPECT_FLOAT_EQ(0.2f, e.playerNamed(path("pop.wav"))->volume());
  ASSERT_TRUE(e.playSoundEffectNamedLoopCountVolume(path("ding.wav"), 2, 0.5f));
  loaded(e);
  EXPECT_FLOAT_EQ(0.1f, e.playerNamed(path("ding.wav"))->volume());
  EXPECT_EQ(2, e.playerNamed(path("ding.wav"))->numberOfLoops());
  e.setMasterVolume(1.0f);
  EXPECT_FLOAT_EQ(0.4f, e.playerNamed(path("pop.wav"))->volume());
  EXPECT_FLOAT_EQ(0.2f, e.playerNamed(path("ding.wav"))->volume());
  ASSERT_TRUE(e.playBackgroundMusicNamedLoopCountVolume(path("music.wav"), 0, 0.5f));
  e.setBackgroundMusicVolume(0.5f);
  EXPECT_FLOAT_EQ(0.25f, e.currentBackgroundMusic()->volume());

  EXPECT_EQ(2u, e.currentSoundEffectCount());
  EXPECT_TRUE(e.stopSoundEffects());
  EXPECT_EQ(0u, e.currentSoundEffectCount());
  EXPECT_FALSE(e.playerNamed(path("pop.wav"))->isPlaying());
  e.releaseAll();
  EXPECT_EQ(0u, e.cachedCount());
  EXPECT_EQ(nullptr, e.currentBackgroundMusic());
}

TEST_F(AudioEngineTest, ResumeContinuesWhereTheApplicationLeft) {
  LMAudioEngine& e = engine();
  ASSERT_TRUE(e.playBackgroundMusicNamed(path("music.wav")));
  ASSERT_TRUE(e.playSoundEffectNamed(path("pop.wav")));
  loaded(e);
  auto* music = e.currentBackgroundMusic();
  play(0.4);
  auto& center = platform::NotificationCenter::defaultCenter();
  center.post(platform::kApplicationWillResignActiveNotification);
  EXPECT_TRUE(e.isSuspended());
  EXPECT_FALSE(music->isPlaying());
  EXPECT_EQ(0u, e.currentSoundEffectCount());
  const double stoppedAt = music->currentTime();
  EXPECT_GT(stoppedAt, 0.2);
  EXPECT_FALSE(e.playSoundEffectNamed(path("pop.wav")));  // refused while suspended
  EXPECT_FALSE(e.playBackgroundMusicNamed(path("ding.wav")));
  // (the refused request stopped the track all the same)
  EXPECT_EQ(nullptr, e.currentBackgroundMusic());

  ASSERT_TRUE(e.playBackgroundMusicNamed(std::nullopt) == false);
  center.post(platform::kApplicationDidBecomeActiveNotification);
  EXPECT_FALSE(e.isSuspended());

  // A track playing when the application left continues from there.
  e.suspend();
  e.resume();
  ASSERT_TRUE(e.playBackgroundMusicNamed(path("music.wav")));
  music = e.currentBackgroundMusic();
  play(0.4);
  e.suspend();
  const double at = music->currentTime();
  e.resume();
  EXPECT_TRUE(music->isPlaying());
  EXPECT_NEAR(at, music->currentTime(), 1e-9);
  play(0.2);
  EXPECT_GT(music->currentTime(), at);

  // Should the track stop just after the resume, it is started once more 2 s later.
  e.suspend();
  e.resume();
  music->stop();
  sandbox.clock().advance(1.9);
  platform::RunLoop::main().runOnce();
  EXPECT_FALSE(music->isPlaying());
  sandbox.clock().advance(0.2);
  platform::RunLoop::main().runOnce();
  EXPECT_TRUE(music->isPlaying());
}

TEST_F(AudioEngineTest, SoundsAreDecodedOffTheMainThreadAndPlaysWaitForThem) {
  LMAudioEngine& e = engine();
  EXPECT_TRUE(e.preloadAudioNamed(path("music.wav")));
  EXPECT_TRUE(e.hasSoundNamed(path("music.wav")));
  EXPECT_EQ(nullptr, e.playerNamed(path("music.wav")));  // on its way, not decoded here
  EXPECT_FALSE(e.preloadAudioNamed(path("music.wav")));  // once
  ASSERT_TRUE(e.playBackgroundMusicNamed(path("music.wav")));
  EXPECT_EQ(nullptr, e.currentBackgroundMusic());
  loaded(e);
  ASSERT_NE(nullptr, e.currentBackgroundMusic());
  EXPECT_TRUE(e.currentBackgroundMusic()->isPlaying());

  // A play stopped, or another asked for, before its sound is in does not start.
  ASSERT_TRUE(e.playSoundEffectNamed(path("pop.wav")));
  e.stopSoundEffectNamed(path("pop.wav"));
  ASSERT_TRUE(e.playBackgroundMusicNamed(path("ding.wav")));
  ASSERT_TRUE(e.playBackgroundMusicNamed(path("music.wav")));
  loaded(e);
  ASSERT_NE(nullptr, e.playerNamed(path("pop.wav")));
  EXPECT_FALSE(e.playerNamed(path("pop.wav"))->isPlaying());
  EXPECT_FALSE(e.playerNamed(path("ding.wav"))->isPlaying());
  EXPECT_EQ(e.playerNamed(path("music.wav")), e.currentBackgroundMusic());

  // A sound let go before it is in is not kept; nor is anything asked of an
  // engine that went meanwhile.
  e.releaseAll();
  e.preloadAudioNamed(path("pop.wav"));
  e.releaseAudioNamed(path("pop.wav"));
  e.preloadAudioNamed(path("ding.wav"));
  loaded(e);
  EXPECT_FALSE(e.hasSoundNamed(path("pop.wav")));
  EXPECT_TRUE(e.hasSoundNamed(path("ding.wav")));
  e.preloadAudioNamed(path("pop.wav"));
  LMAudioEngine::teardown();
  LMAudioEngine& again = engine();
  platform::RunLoop::main().pumpUntilIdle(1);
  EXPECT_EQ(0u, again.cachedCount());
  EXPECT_EQ(0u, again.loadingCount());
}

TEST_F(AudioEngineTest, AnAdKeepsBoundedSoundsInCountAndDecodedBytes) {
  LMAudioEngine& e = engine();
  // Long sounds: each decodes to over a quarter of the bound.
  const size_t samples = LMAudioEngine::kMaxSoundBytes / sizeof(int16_t) / 10 * 3;
  ASSERT_TRUE(platform::audio::writeSoundFile(path("long0.wav"), 22050, 1, std::vector<int16_t>(samples, 100)));
  for (int i = 1; i < 4; ++i)
    std::filesystem::create_hard_link(path("long0.wav"), path(("long" + std::to_string(i) + ".wav").c_str()));
  const auto longSound = [&](int i) { return path(("long" + std::to_string(i) + ".wav").c_str()); };
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(e.playSoundEffectNamedLoopCount(longSound(i), -1)) << i;
    loaded(e);
  }
  EXPECT_EQ(3u, e.currentSoundEffectCount());
  // A fourth playing with them would pass the bound: not loaded.
  e.playSoundEffectNamedLoopCount(longSound(3), -1);
  loaded(e);
  EXPECT_EQ(nullptr, e.playerNamed(longSound(3)));
  EXPECT_EQ(3u, e.currentSoundEffectCount());
  EXPECT_LE(e.keptBytes(), LMAudioEngine::kMaxSoundBytes);
  // Once they no longer play, the oldest go to make room.
  e.stopSoundEffects();
  EXPECT_TRUE(e.playSoundEffectNamedLoopCount(longSound(3), -1));
  loaded(e);
  ASSERT_NE(nullptr, e.playerNamed(longSound(3)));
  EXPECT_TRUE(e.playerNamed(longSound(3))->isPlaying());
  EXPECT_LE(e.keptBytes(), LMAudioEngine::kMaxSoundBytes);
  EXPECT_EQ(nullptr, e.playerNamed(longSound(0)));
  e.releaseAll();

  // Short sounds all playing at once (those on their way count), and sounds
  // released while they play.
  const size_t cap = LMAudioEngine::kMaxCachedSounds;
  for (size_t i = 0; i < cap + 8; ++i) {
    const std::string name = path(("s" + std::to_string(i) + ".wav").c_str());
    ASSERT_TRUE(platform::audio::writeSoundFile(name, 22050, 1, std::vector<int16_t>(64, 100)));
    e.playSoundEffectNamedLoopCount(name, -1);
    EXPECT_LE(e.keptCount(), cap);
  }
  loaded(e);
  EXPECT_EQ(cap, e.keptCount());
  e.releaseAll();
  for (size_t i = 0; i < cap + 8; ++i) {
    e.playSoundEffectNamedLoopCount(path("pop.wav"), -1);
    loaded(e);
    e.releaseAudioNamed(path("pop.wav"));  // still playing: held until stopped
  }
  EXPECT_LE(e.keptCount(), cap);
  e.stopSoundEffects();
  EXPECT_EQ(0u, e.keptCount());
}

}  // namespace lumen_audio_test
