// The game's sound table and music over the real sound engine and the built
// bundle's clips, mixed on demand through the loopback device.

#include <gtest/gtest.h>

#include <memory>
#include <set>

#include "bundle/bundle_paths.h"
#include "engine/sound/AudioQueueServicesMgr.h"
#include "engine/sound/OpenALEffect.h"
#include "engine/sound/Sound.h"
#include "engine/sound/tests/sound_test_support.h"
#include "game/SpriteBaseAppDelegate.h"
#include "platform/audio/audio_output.h"
#include "platform/audio/audio_session.h"
#include "platform/audio/sound_file.h"
#include "platform/foundation/bundle.h"

namespace {

using sound_test::loudWindows;
using sound_test::play;

class SoundControl : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The engine reads the resource folder once, when the first handle is made.
    platform::Bundle::setMainResourceDir(bundle::kBuiltResourceDir);
    g = new SpriteBaseAppDelegate;
    // As the launch does: the game's session first, then the sound table.
    platform::audio::AudioSession::shared().initialize(audioInterruptionListener, g);
    platform::audio::AudioSession::shared().setCategory(platform::audio::kCategoryMediaPlayback);
    g->loadAssets();
    g->initColdStartVariables();
  }
  static void TearDownTestSuite() {
    delete g;
    g = nullptr;
  }
  void SetUp() override {
    g->stopAllSounds();
    g->_soundVolume = 1.0f;
    g->_musicVolume = 1.0f;
    play(0.2);
  }

  static SpriteBaseAppDelegate* g;

 public:
  static SpriteBaseAppDelegate* game() { return g; }
};
SpriteBaseAppDelegate* SoundControl::g = nullptr;

Sound* slot(int i) { return SoundControl::game()->_sounds[i].get(); }

bool loaded(Sound* s) { return s && s->effect() && s->effect()->mainLoaded(); }

TEST_F(SoundControl, SixtyHandlesFortyNineLoadedAndTheAnnouncementsWaitForTheirSet) {
  std::set<Sound*> handles;
  int withClip = 0;
  for (int i = 0; i < SpriteBaseAppDelegate::kSoundCount; ++i) {
    Sound* s = slot(i);
    ASSERT_NE(s, nullptr) << "slot " << i;
    handles.insert(s);
    if (loaded(s)) ++withClip;
    if (i >= 26 && i <= 36) {
      EXPECT_FALSE(loaded(s)) << "slot " << i;
    }
  }
  EXPECT_EQ(SpriteBaseAppDelegate::kSoundCount, 60);
  EXPECT_EQ(handles.size(), 60u) << "every slot its own handle";
  EXPECT_EQ(withClip, 49);
  EXPECT_EQ(slot(8)->mainPath(), slot(9)->mainPath());
  EXPECT_EQ(slot(11)->mainPath(), slot(12)->mainPath());

  // An empty slot plays nothing.
  g->playSound(30, 1.0f);
  EXPECT_EQ(loudWindows(play(0.2)), 0);
  // A loaded one does, scaled by the sound volume and clamped.
  g->playSound(17, 5.0f);
  EXPECT_FLOAT_EQ(slot(17)->volume(), 1.0f);
  EXPECT_GT(loudWindows(play(0.2)), 5);
}

TEST_F(SoundControl, SwitchingAnnouncementSetsKeepsTheSourcesAndTheHandles) {
  g->loadPAsounds(LANE_TAV);
  const int sources = platform::audio::liveSourceCount();
  Sound* const first = slot(26);
  const std::string tav = *first->mainPath();
  for (int i = 0; i < 100; ++i) g->loadPAsounds(i % 2 ? LANE_STAR : LANE_TAV);
  EXPECT_EQ(platform::audio::liveSourceCount(), sources);
  EXPECT_EQ(slot(26), first) << "the handles are never replaced";
  EXPECT_NE(*slot(26)->mainPath(), tav) << "the last switch was to the star lanes";
  for (int i = 26; i <= 36; ++i) EXPECT_TRUE(loaded(slot(i))) << "slot " << i;
  // The strikes lane loads nothing: the star set stays.
  g->loadPAsounds(2);  // the strikes lane
  EXPECT_NE(*slot(26)->mainPath(), tav);
  g->playSound(26, 1.0f);
  EXPECT_GT(loudWindows(play(0.3)), 5);
}

TEST_F(SoundControl, MusicLoopsStopsAndStartsAgain) {
  g->musicTrack = 0;
  g->playMusic(0.8f);
  ASSERT_NE(g->songChoice, nullptr);
  Sound* const song = g->songChoice.get();
  EXPECT_FLOAT_EQ(g->songVol, 0.8f);
  auto file = platform::audio::SoundFile::open(*song->mainPath());
  ASSERT_NE(file, nullptr);
  const double seconds = double(file->format().frames) / file->format().sampleRate;

  // Past its end and around: still playing, no gap at the loop.
  const auto windows = play(seconds + 2.0);
  EXPECT_TRUE(song->IsPlaying());
  const size_t end = static_cast<size_t>(seconds * 100);
  // (The track's own last few milliseconds are quiet.)
  EXPECT_GE(loudWindows(windows, end - 100, end - 10), 89) << "loud up to its end";
  EXPECT_EQ(loudWindows(windows, end + 1, end + 151), 150) << "and from its start again";

  g->playMusic(0.8f);
  EXPECT_EQ(g->songChoice.get(), song) << "the same track reuses its handle";

  g->stopMusic();
  EXPECT_FALSE(song->IsPlaying());
  EXPECT_FLOAT_EQ(g->songVol, 0.0f);
  EXPECT_EQ(loudWindows(play(0.5), 10), 0);

  g->playMusic(0.8f);
  EXPECT_TRUE(song->IsPlaying());
  EXPECT_GT(loudWindows(play(0.5)), 40);
  g->stopMusic();
}

TEST_F(SoundControl, FadeStopsTheMusicAfter276Steps) {
  g->musicTrack = 0;
  g->playMusic(0.8f);
  play(0.2);
  int steps = 0;
  while (g->songVol > 0.0f && steps < 1000) {
    g->fadeOutMusic();
    ++steps;
  }
  EXPECT_EQ(steps, 276);
  EXPECT_FALSE(g->songChoice->IsPlaying());
  EXPECT_FLOAT_EQ(g->songVol, 0.0f);
  g->fadeOutMusic();
  EXPECT_FLOAT_EQ(g->songVol, 0.0f);
  EXPECT_FALSE(g->songChoice->IsPlaying());
  EXPECT_EQ(loudWindows(play(0.3), 5), 0);
}

TEST_F(SoundControl, InterruptionPausesAndResumesOnlyWhatWasPlaying) {
  auto& session = platform::audio::AudioSession::shared();
  g->musicTrack = 0;
  g->playMusic(0.8f);
  g->playSound(g->churnsnd, 1.0f);  // the churn loop is long enough to be playing throughout
  play(0.1);
  ASSERT_TRUE(g->soundIsPlaying(g->churnsnd));

  session.beginInterruption();
  EXPECT_FALSE(session.isActive());
  EXPECT_TRUE(slot(g->churnsnd)->pausedByInterruption());
  EXPECT_TRUE(g->songChoice->pausedByInterruption());
  EXPECT_FALSE(slot(13)->pausedByInterruption()) << "an idle effect is left alone";
  EXPECT_EQ(loudWindows(play(0.3), 1), 0);

  session.endInterruption();
  EXPECT_TRUE(session.isActive());
  EXPECT_TRUE(g->soundIsPlaying(g->churnsnd));
  EXPECT_TRUE(g->songChoice->IsPlaying());
  EXPECT_FALSE(g->soundIsPlaying(13));
  EXPECT_GT(loudWindows(play(0.3)), 25);
  g->stopAllSounds();
}

}  // namespace
