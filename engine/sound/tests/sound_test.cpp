/*
 * Exercises the Sound handle end to end without a real device. A global environment writes the
 * test clips into a per-process temporary folder, points the bundle at it and opens a loopback
 * output. Each test then loads effects or music, mixes the output on demand with play() and counts
 * loud 10 ms windows to judge what was heard. Tests share process-wide state: the registration
 * table read through Table(), TableCount() and kMaxSounds, the shared OpenAL device and its use
 * count, and the audio session. SoundTest therefore first mixes 0.1 s so that sound left over from
 * an earlier test dies away.
 */
#include "engine/sound/Sound.h"

#include <AL/al.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <stdexcept>
#include <thread>
#include <unistd.h>

#include "engine/sound/AudioQueueServicesMgr.h"
#include "engine/sound/OpenAL.h"
#include "engine/sound/OpenALEffect.h"
#include "engine/sound/OpenALThread.h"
#include "engine/sound/tests/sound_test_support.h"
#include "platform/audio/audio_output.h"
#include "platform/audio/audio_session.h"
#include "platform/foundation/bundle.h"
#include "platform/runloop/clock.h"
#include "platform/runloop/run_loop.h"
#include "platform/testing/sandbox.h"

namespace {

using sound_test::loudWindows;
using sound_test::play;

// Set by the environment's SetUp before any test runs; tests compare loaded paths and
// ResourceDirectory() against it.
std::filesystem::path gDir;

// The engine reads the resource folder once per process and mixes on demand.
class SoundEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    // The process id in the folder name keeps two concurrent runs of this binary from writing into
    // each other's clips.
    gDir = std::filesystem::temp_directory_path() / ("sound_test_" + std::to_string(::getpid()));
    // The clips must exist before the bundle points at the folder, because the engine reads the
    // folder once, when the first Sound starts up.
    sound_test::writeClips(gDir);
    platform::Bundle::setMainResourceDir(gDir);
    // With a 44100 Hz loopback, play() renders 882 frames per 20 ms step and measures two windows
    // of 441 frames each.
    platform::audio::configureOutput({platform::audio::OutputBackend::Loopback, {}, 44100});
  }
  void TearDown() override {
    // The shared output is closed before its folder is removed.
    platform::audio::Output::closeShared();
    std::filesystem::remove_all(gDir);
  }
};
// Registering through a namespace-scope initializer runs before main, so googletest calls SetUp
// ahead of every test in this file and owns the environment object.
const auto* const kEnv = ::testing::AddGlobalTestEnvironment(new SoundEnvironment);

const btVector3 kZero(0, 0, 0);

// Loads only the main part, with the two other part names null, zero coordinates and a zero
// vector.
bool loadEffect(Sound& s, const char* file) { return s.LoadEffect(nullptr, file, nullptr, 0, 0, 0, kZero); }

// Counts the table slots that point at s. 0 means the handle is unregistered, 1 means it is
// registered once, and anything higher would be a duplicate registration.
int tableSlotsOf(const Sound* s) {
  int n = 0;
  for (int i = 0; i < Sound::kMaxSounds; ++i) n += Sound::Table()[i] == s;
  return n;
}

class SoundTest : public ::testing::Test {
 protected:
  void SetUp() override { play(0.1); }  // lets anything left from an earlier test fade out
};

TEST_F(SoundTest, StartUpJoinsTheSessionAndReadsTheResourceFolder) {
  Sound s;
  auto& session = platform::audio::AudioSession::shared();
  EXPECT_TRUE(session.isInitialized());
  EXPECT_EQ(session.category(), platform::audio::kCategorySoloAmbient);
  EXPECT_EQ(Sound::ResourceDirectory(), gDir.string());
  Sound second;  // start-up runs once
  // Two constructions leave one listener on the session, showing that the start-up step did not
  // run a second time.
  EXPECT_EQ(session.listenerCount(), 1u);
}

// tone.caf lasts 0.3 s. play(0.6) returns 60 windows of 10 ms. Windows 0–29 cover the tone, and
// allowing two quiet ones leaves room at its edges. Windows from 32 on must all be silent, and by
// then the playing flag must be cleared.
TEST_F(SoundTest, ALoadedEffectSoundsUntilItsEndThenIsNoLongerPlaying) {
  Sound s;
  ASSERT_TRUE(loadEffect(s, "tone.caf"));
  EXPECT_EQ(*s.mainPath(), (gDir / "tone.caf").string());
  EXPECT_FALSE(s.attackPath().has_value());
  EXPECT_NE(s.source(), 0);
  EXPECT_EQ(s.device(), OpenAL::Shared());
  EXPECT_FALSE(s.IsPlaying());

  ASSERT_TRUE(s.Play(true, 1.0f));
  EXPECT_TRUE(s.IsPlaying());
  auto w = play(0.6);
  EXPECT_GE(loudWindows(w, 0, 30), 28);  // 0.3 s of tone
  EXPECT_EQ(loudWindows(w, 32), 0);
  EXPECT_FALSE(s.IsPlaying());
  EXPECT_FALSE(s.effect()->playing()) << "the playing mark is cleared";
}

TEST_F(SoundTest, EffectsShareOneDeviceAndCountTheirUse) {
  Sound a, b;
  ASSERT_TRUE(loadEffect(a, "tone.caf"));
  // Taken after the first load so that the count is relative to whatever earlier tests left on the
  // shared device.
  const int used = OpenAL::UseCount();
  ASSERT_TRUE(loadEffect(b, "stereo.caf"));
  EXPECT_EQ(OpenAL::UseCount(), used + 1);
  EXPECT_EQ(a.device(), b.device());
  // Reloading b with a different file must not take another device reference.
  ASSERT_TRUE(loadEffect(b, "tone.caf"));
  EXPECT_EQ(OpenAL::UseCount(), used + 1) << "a reload keeps the device it has";
}

TEST_F(SoundTest, LoadingReportsTheRealOutcomeAndNamesAFailingFile) {
  struct Case {
    const char* file;
    bool loads;
  };
  // tone, tone8 and stereo are readable formats. missing does not exist, big16 is big-endian,
  // wide24 is 24-bit and notsound is text. Each refusal must name its file on stderr.
  const Case cases[] = {{"tone.caf", true},    {"tone8.caf", true},   {"stereo.caf", true},
                        {"missing.caf", false}, {"big16.caf", false}, {"wide24.caf", false},
                        {"notsound.caf", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    Sound s;
    ::testing::internal::CaptureStderr();
    const bool loaded = loadEffect(s, c.file);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(loaded, c.loads);
    if (!c.loads) {
      EXPECT_NE(err.find(c.file), std::string::npos) << err;
      // It plays silence without complaint.
      s.Play(false, 0);
      // A handle whose load failed must still accept Play, then stay silent for all 20 windows of
      // 0.2 s.
      EXPECT_EQ(loudWindows(play(0.2)), 0);
    } else {
      EXPECT_TRUE(s.Play(true, 1.0f));
      // A loaded 0.3 s clip gives about 30 loud windows out of 40. 25 allows for its edges.
      EXPECT_GE(loudWindows(play(0.4)), 25);
    }
  }
}

TEST_F(SoundTest, StopPauseAndResumeOfAnEffectReportSuccess) {
  Sound s;
  // The 2 s clip outlasts every play() call below, so any silence comes from Pause or Stop and not
  // from the clip ending.
  ASSERT_TRUE(loadEffect(s, "long_loop.wav"));  // 2 s
  ASSERT_TRUE(s.Play(false, 0));
  play(0.2);
  EXPECT_TRUE(s.Pause());
  EXPECT_TRUE(s.IsPlaying()) << "a paused effect still counts as playing";
  // Window 0 is skipped because it may still hold sound mixed just before the pause took effect.
  EXPECT_EQ(loudWindows(play(0.3), 1), 0);
  EXPECT_TRUE(s.Resume());
  // 0.3 s after Resume gives 30 windows, and 29 allows one quiet window at the restart.
  EXPECT_GE(loudWindows(play(0.3)), 29);
  EXPECT_TRUE(s.Stop(false));
  EXPECT_FALSE(s.IsPlaying());
  EXPECT_EQ(loudWindows(play(0.3), 1), 0);
}

// A handle with nothing loaded returns false from every operation and never enters the table. A
// failed or null LoadMusic leaves it in the same state.
TEST_F(SoundTest, AHandleWithNothingLoadedDoesNothing) {
  Sound s;
  EXPECT_FALSE(s.Play(true, 1.0f));
  EXPECT_FALSE(s.Stop(false));
  EXPECT_FALSE(s.Stop(true));
  EXPECT_FALSE(s.Pause());
  EXPECT_FALSE(s.Resume());
  EXPECT_FALSE(s.IsPlaying());
  EXPECT_FALSE(s.SetVolume(0.5f));
  EXPECT_EQ(tableSlotsOf(&s), 0);

  Sound m;
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(m.LoadMusic("missing.mp3", true));
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("missing.mp3"), std::string::npos);
  EXPECT_FALSE(m.Play(true, 1.0f));
  EXPECT_FALSE(m.IsPlaying());
  EXPECT_FALSE(m.LoadMusic(nullptr, true));
}

// Takes the source and table counts after the first load, then reloads 100 times, alternating mono
// and stereo. Neither count may grow, so each reload must reuse or free the handle's previous
// source and keep its single slot.
TEST_F(SoundTest, ReloadingAHandleAHundredTimesKeepsOneSourceAndOneSlot) {
  Sound s;
  ASSERT_TRUE(loadEffect(s, "tone.caf"));
  const int sources = platform::audio::liveSourceCount();
  const int registered = Sound::TableCount();
  for (int i = 0; i < 100; ++i) ASSERT_TRUE(loadEffect(s, i % 2 ? "tone.caf" : "stereo.caf"));
  EXPECT_EQ(platform::audio::liveSourceCount(), sources);
  EXPECT_EQ(Sound::TableCount(), registered);
  EXPECT_EQ(tableSlotsOf(&s), 1);
  ASSERT_TRUE(s.Play(true, 1.0f));
  EXPECT_GE(loudWindows(play(0.4)), 25);

  Sound m;
  ASSERT_TRUE(m.LoadMusic("short_loop.wav", true));
  const int withMusic = platform::audio::liveSourceCount();
  // Music reloads alternate between the held-whole and the streamed clip, which checks both kinds
  // of track for leaked sources.
  for (int i = 0; i < 20; ++i) ASSERT_TRUE(m.LoadMusic(i % 2 ? "short_loop.wav" : "long_loop.wav", true));
  EXPECT_EQ(platform::audio::liveSourceCount(), withMusic);
  EXPECT_EQ(tableSlotsOf(&m), 1);
}

// Finds the slot of a playing music handle by scanning the table. Destroying the handle must empty
// that slot, free its source and silence its music. The next music handle is then expected to land
// in that same slot.
TEST_F(SoundTest, ADestroyedHandleLeavesTheTableAndItsSlotIsReused) {
  const int registered = Sound::TableCount();
  const int sources = platform::audio::liveSourceCount();
  int slot = -1;
  {
    auto old = std::make_unique<Sound>();
    ASSERT_TRUE(old->LoadMusic("long_loop.wav", true));
    ASSERT_TRUE(old->Play(true, 1.0f));
    for (int i = 0; i < Sound::kMaxSounds; ++i)
      if (Sound::Table()[i] == old.get()) slot = i;
    ASSERT_GE(slot, 0);
    EXPECT_EQ(Sound::TableCount(), registered + 1);
  }
  EXPECT_EQ(Sound::TableCount(), registered);
  EXPECT_EQ(Sound::Table()[slot], nullptr);
  EXPECT_EQ(platform::audio::liveSourceCount(), sources);
  EXPECT_EQ(loudWindows(play(0.3), 1), 0) << "the freed music is silent";
  Sound next;
  ASSERT_TRUE(next.LoadMusic("short_loop.wav", true));
  EXPECT_EQ(Sound::Table()[slot], &next);
}

TEST_F(SoundTest, InterruptionPausesAndThenResumesOnlyWhatWasPlaying) {
  auto& session = platform::audio::AudioSession::shared();
  // Two playing handles and two idle ones, one of each kind, so the test can show that the
  // interruption touches only the playing pair.
  Sound effectOn, effectIdle, musicOn, musicIdle;
  ASSERT_TRUE(loadEffect(effectOn, "long_loop.wav"));
  ASSERT_TRUE(loadEffect(effectIdle, "tone.caf"));
  ASSERT_TRUE(musicOn.LoadMusic("long_loop.wav", true));
  ASSERT_TRUE(musicIdle.LoadMusic("short_loop.wav", true));
  // Volume 0.5 still measures above kLoud, as the 50 loud windows after resuming show.
  effectOn.Play(true, 0.5f);
  musicOn.Play(true, 0.5f);
  play(0.2);

  session.beginInterruption();
  EXPECT_FALSE(session.isActive());
  EXPECT_TRUE(effectOn.pausedByInterruption());
  EXPECT_TRUE(musicOn.pausedByInterruption());
  EXPECT_FALSE(effectIdle.pausedByInterruption());
  EXPECT_FALSE(musicIdle.pausedByInterruption());
  EXPECT_TRUE(musicOn.music()->queue()->isPaused());
  // With the context suspended and the music queue paused, 0.5 s of mixing must be silent after
  // its first window.
  EXPECT_EQ(loudWindows(play(0.5), 1), 0);
  const int64_t packet = musicOn.music()->currentPacket();
  // The result is ignored. The call checks only that querying a suspended source leaves the effect
  // resumable.
  effectOn.IsPlaying();  // asked while the context is suspended

  session.endInterruption();
  EXPECT_TRUE(session.isActive());
  EXPECT_EQ(session.category(), platform::audio::kCategorySoloAmbient);
  EXPECT_FALSE(effectOn.pausedByInterruption());
  EXPECT_FALSE(musicOn.pausedByInterruption());
  EXPECT_TRUE(effectOn.IsPlaying());
  EXPECT_TRUE(musicOn.IsPlaying());
  EXPECT_FALSE(effectIdle.IsPlaying());
  EXPECT_FALSE(musicIdle.IsPlaying());
  // The packet read before the interruption equals the one after it, so resuming does not re-prime
  // the music from the start.
  EXPECT_EQ(musicOn.music()->currentPacket(), packet) << "music resumes where it was";
  // All 50 windows are loud. The effect has played about 0.7 s of its 2 s, and the music loops.
  EXPECT_EQ(loudWindows(play(0.5)), 50);

  // A second end resumes nothing more: the flags were cleared.
  effectOn.Stop(false);
  musicOn.Stop(false);
  // The resume flags were cleared by the first end, so this second end must not restart the two
  // handles that were just stopped.
  session.endInterruption();
  EXPECT_FALSE(effectOn.IsPlaying());
  EXPECT_FALSE(musicOn.IsPlaying());
}

TEST_F(SoundTest, AFullTableLeavesFurtherHandlesUnregisteredAndSounding) {
  std::vector<std::unique_ptr<Sound>> fill;
  // Fills every free slot with tone effects. The number added depends on how many slots earlier
  // tests left occupied.
  while (Sound::TableCount() < Sound::kMaxSounds) {
    fill.push_back(std::make_unique<Sound>());
    ASSERT_TRUE(loadEffect(*fill.back(), "tone.caf"));
  }
  Sound extra;
  ASSERT_TRUE(loadEffect(extra, "long_loop.wav"));
  // Loading still succeeds with the table full, but the handle stays out of the table.
  EXPECT_EQ(tableSlotsOf(&extra), 0);
  extra.Play(true, 1.0f);
  play(0.1);
  auto& session = platform::audio::AudioSession::shared();
  session.beginInterruption();
  EXPECT_FALSE(extra.pausedByInterruption());
  // The interruption walks only registered handles, so the unregistered effect keeps sounding for
  // all 30 windows.
  EXPECT_EQ(loudWindows(play(0.3)), 30) << "not paused by the interruption";
  session.endInterruption();
  extra.Stop(false);
  // Destroying the fillers frees their slots, so a new handle registers again.
  fill.clear();
  Sound after;
  ASSERT_TRUE(loadEffect(after, "tone.caf"));
  EXPECT_EQ(tableSlotsOf(&after), 1);
}

TEST_F(SoundTest, HeldWholeMusicLoopsWithoutAGap) {
  Sound m;
  ASSERT_TRUE(m.LoadMusic("short_loop.wav", true));
  ASSERT_TRUE(m.music()->tracks()[0].wholeFile);
  // 0.4 s of 16-bit mono at 22050 Hz is 0.4 × 22050 × 2 = 17640 bytes, so the whole clip fits in
  // one buffer.
  EXPECT_EQ(m.music()->bufferByteSize(), 0.4 * 22050 * 2);
  ASSERT_TRUE(m.Play(true, 1.0f));
  // play(2.0) yields 200 windows. Every window after the first must be loud, so no gap appears at
  // any of the five wrap points.
  auto w = play(2.0);  // five times round
  EXPECT_EQ(loudWindows(w, 1), static_cast<int>(w.size()) - 1);
  EXPECT_TRUE(m.IsPlaying());
}

TEST_F(SoundTest, StreamedMusicLoopsWithoutAGap) {
  Sound m;
  ASSERT_TRUE(m.LoadMusic("long_loop.wav", true));
  ASSERT_FALSE(m.music()->tracks()[0].wholeFile);
  EXPECT_EQ(m.music()->bufferByteSize(), 22050u);  // half a second of 16-bit mono at 22050 Hz
  // 22050 bytes at 2 bytes per mono packet is 11025 packets, which is half a second per buffer.
  EXPECT_EQ(m.music()->numPacketsToRead(), 11025);
  ASSERT_TRUE(m.Play(true, 1.0f));
  auto w = play(5.0);
  EXPECT_EQ(loudWindows(w, 1), static_cast<int>(w.size()) - 1);
  EXPECT_TRUE(m.IsPlaying());
}

TEST_F(SoundTest, MusicWithoutLoopStopsAtItsEndAndPlayStartsItAgain) {
  Sound m;
  // Loaded with loop off, so the music is marked to stop at its end.
  ASSERT_TRUE(m.LoadMusic("song.mp3", false));  // 1.5 s
  EXPECT_TRUE(m.music()->stopAtEnd());
  ASSERT_TRUE(m.Play(true, 1.0f));
  auto w = play(3.0);
  // 1.5 s is windows 0–149. At least 140 must be loud, and everything from 1.7 s on must be
  // silent.
  EXPECT_GE(loudWindows(w, 0, 150), 140);
  EXPECT_EQ(loudWindows(w, 170), 0);
  EXPECT_FALSE(m.IsPlaying());

  // Play on finished music must start it again from the beginning, as the repeated window checks
  // show.
  ASSERT_TRUE(m.Play(true, 1.0f));
  EXPECT_TRUE(m.IsPlaying());
  w = play(3.0);
  EXPECT_GE(loudWindows(w, 0, 150), 140) << "from the beginning again";
  EXPECT_EQ(loudWindows(w, 170), 0);
}

TEST_F(SoundTest, StopAtEndLetsLoopingMusicFinishThenPlayLoopsAgain) {
  Sound m;
  ASSERT_TRUE(m.LoadMusic("long_loop.wav", true));
  ASSERT_TRUE(m.Play(true, 1.0f));
  play(0.5);
  // Stop(true) on looping music only asks it to finish. It goes on playing and counts as playing
  // until the track ends.
  EXPECT_TRUE(m.Stop(true));
  EXPECT_TRUE(m.IsPlaying());
  auto w = play(5.0);
  // 0.5 s of the 2 s track had played, so at least the remaining 1.5 s, 150 windows less some edge
  // allowance, must sound, and nothing after 4.0 s.
  EXPECT_GE(loudWindows(w), 140);  // at least the rest of the track
  EXPECT_EQ(loudWindows(w, 400), 0);
  EXPECT_FALSE(m.IsPlaying());
  // After the stop the read position is expected to be three buffers into the file, 3 × 11025 =
  // 33075 packets, as when the queue has been filled again from packet 0.
  EXPECT_EQ(m.music()->currentPacket(), 0 + m.music()->numPacketsToRead() * 3) << "rebuilt from the start";

  ASSERT_TRUE(m.Play(true, 1.0f));
  w = play(5.0);
  EXPECT_EQ(loudWindows(w, 1), static_cast<int>(w.size()) - 1) << "loops again";
}

TEST_F(SoundTest, MusicIsFedByATimerOnTheMainRunLoop) {
  // The sandbox supplies a shared clock that advances only when the test says so. Time for the
  // music's feed timer therefore moves only in the step below.
  platform::testutil::Sandbox sandbox;
  sandbox.useBundle(gDir);
  auto& clock = sandbox.sharedClock();
  {
    Sound m;
    ASSERT_TRUE(m.LoadMusic("long_loop.wav", true));
    ASSERT_TRUE(m.Play(true, 1.0f));
    // Replaces the default queue polling. Each 20 ms step advances the clock by 20 ms and runs the
    // main run loop once, so the music is fed only by its timer.
    auto w = play(4.0, [&] {
      clock->advance(0.02);
      platform::RunLoop::main().runOnce();
    });
    EXPECT_EQ(loudWindows(w, 1), static_cast<int>(w.size()) - 1);
    // A paused or stopped queue leaves no timer behind.
    m.Pause();
    // One pass lets the pause settle. The next runOnce must report that nothing was left to run,
    // meaning the feed timer was removed.
    platform::RunLoop::main().runOnce();
    EXPECT_FALSE(platform::RunLoop::main().runOnce());
  }
}

TEST_F(SoundTest, MusicPausesInPlaceAndResumes) {
  Sound m;
  ASSERT_TRUE(m.LoadMusic("long_loop.wav", true));
  ASSERT_TRUE(m.Play(true, 1.0f));
  play(0.3);
  EXPECT_TRUE(m.Pause());
  // Taken after Pause. The position must not move during a full second of paused mixing.
  const int64_t packet = m.music()->currentPacket();
  EXPECT_EQ(loudWindows(play(1.0), 1), 0);
  EXPECT_EQ(m.music()->currentPacket(), packet);
  EXPECT_TRUE(m.Resume());
  EXPECT_EQ(loudWindows(play(1.0)), 100);
}

TEST_F(SoundTest, StoppingMusicAtOnceSilencesItAndPlayStartsOver) {
  Sound m;
  ASSERT_TRUE(m.LoadMusic("long_loop.wav", true));
  ASSERT_TRUE(m.Play(true, 1.0f));
  play(1.2);
  EXPECT_TRUE(m.Stop(false));
  EXPECT_FALSE(m.IsPlaying());
  EXPECT_EQ(loudWindows(play(0.5), 1), 0);
  ASSERT_TRUE(m.Play(false, 0));
  EXPECT_TRUE(m.IsPlaying());
  EXPECT_EQ(loudWindows(play(0.5)), 50);
  // Play while playing starts over too.
  ASSERT_TRUE(m.Play(false, 0));
  // Play while already playing restarts the music, and window 0 may fall in the restart, so 49 of
  // 50 windows are expected.
  EXPECT_EQ(loudWindows(play(0.5), 1), 49);
}

TEST_F(SoundTest, VolumeReachesTheEffectAndTheMusic) {
  Sound e;
  ASSERT_TRUE(loadEffect(e, "long_loop.wav"));
  ASSERT_TRUE(e.Play(true, 1.0f));
  auto loud = play(0.3);
  ASSERT_TRUE(e.SetVolume(0.25f));
  EXPECT_EQ(e.volume(), 0.25f);
  ALfloat gain = 0;
  alGetSourcef(e.source(), AL_GAIN, &gain);
  EXPECT_FLOAT_EQ(gain, 0.25f);
  auto quiet = play(0.3);
  // Window 20 lies well inside both clips. Quarter gain should give about a quarter of the RMS,
  // within 0.05.
  EXPECT_NEAR(quiet[20] / loud[20], 0.25, 0.05);
  e.Stop(false);

  Sound m;
  ASSERT_TRUE(m.LoadMusic("long_loop.wav", true));
  // The volume passed to Play is stored on the handle and forwarded to the music and its output
  // queue.
  ASSERT_TRUE(m.Play(true, 0.5f));
  EXPECT_EQ(m.volume(), 0.5f);
  EXPECT_EQ(m.music()->volume(), 0.5f);
  EXPECT_EQ(m.music()->queue()->volume(), 0.5f);
  ASSERT_TRUE(m.SetVolume(0.1f));
  // SetVolume on music reaches the queue as well as the handle.
  EXPECT_EQ(m.music()->queue()->volume(), 0.1f);
}

TEST_F(SoundTest, PositionComesFromTheCoordinatesOrTheVector) {
  struct Case {
    float x, y, z;
    btVector3 v;
    btVector3 expected;
  };
  // The coordinates are used only when the vector is zero, and the vector only when x is 0. When
  // both are given, the source keeps OpenAL's default position of 0,0,0.
  const Case cases[] = {
      {0, 7, 7, btVector3(1, 2, 3), btVector3(1, 2, 3)},  // x = 0: the vector
      {5, 6, 7, btVector3(0, 0, 0), btVector3(5, 6, 7)},  // zero vector: the coordinates
      {5, 6, 7, btVector3(1, 2, 3), btVector3(0, 0, 0)},  // both: left at OpenAL's default
  };
  for (const Case& c : cases) {
    Sound s;
    ASSERT_TRUE(s.LoadEffect(nullptr, "tone.caf", nullptr, c.x, c.y, c.z, c.v));
    ALfloat p[3];
    alGetSource3f(s.source(), AL_POSITION, &p[0], &p[1], &p[2]);
    EXPECT_EQ(btVector3(p[0], p[1], p[2]), c.expected);
  }
}

// Waits (briefly, in real time) for the effect's watcher thread.
bool waitFor(const std::function<bool()>& done) {
  // Polls every millisecond, up to 2000 times, about 2 s in all. It checks once more at the end so
  // the result reflects the final state even if the limit was reached.
  for (int i = 0; i < 2000 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return done();
}

// Attack, main part and decay are all 0.3 s clips. The watcher thread switches looping on once the
// main part starts, and Stop lets the main part finish before the decay plays.
TEST_F(SoundTest, AMultiPartEffectLoopsItsMainPartUntilStoppedThenDecays) {
  Sound s;
  // The parts of one effect share a format (they share a source queue).
  ASSERT_TRUE(s.LoadEffect("tone.caf", "tone.caf", "tone.caf", 0, 0, 0, kZero));
  EXPECT_TRUE(s.effect()->multiPart());
  ASSERT_TRUE(s.Play(true, 1.0f));
  const ALuint src = s.source();
  ASSERT_TRUE(waitFor([&] {
    ALint st = 0;
    alGetSourcei(src, AL_SOURCE_STATE, &st);
    return st == AL_PLAYING;
  }));
  // Through the attack just into the main part; nothing more is mixed until
  // the watcher has switched looping on.
  play(0.34);
  ASSERT_TRUE(waitFor([&] {
    ALint looping = 0;
    alGetSourcei(src, AL_LOOPING, &looping);
    return looping == AL_TRUE;
  }));
  // While looping, 1.5 s of the 0.3 s main part must be loud in all 150 windows.
  EXPECT_EQ(loudWindows(play(1.5)), 150) << "the main part repeats";
  EXPECT_TRUE(s.IsPlaying());
  EXPECT_TRUE(s.Stop(false));
  auto w = play(1.0);
  // After Stop there may be up to 0.3 s of main part plus 0.3 s of decay, so 30–62 loud windows.
  // Nothing may sound after 0.7 s.
  EXPECT_GE(loudWindows(w), 30);  // the rest of the main part, then the decay
  EXPECT_LE(loudWindows(w), 62);
  EXPECT_EQ(loudWindows(w, 70), 0);
  EXPECT_FALSE(s.IsPlaying());
}

// What the watcher's function throws ends its thread alone, as a return would.
TEST(OpenALThreadTest, AFunctionThatThrowsEndsItsThreadAlone) {
  // The exception must end only the worker thread. The test passes if IsRunning turns false and
  // the process keeps running.
  OpenALThread thread([](void*) { throw std::runtime_error("the source went away"); }, nullptr, 31, false, false);
  thread.Start();
  ASSERT_TRUE(waitFor([&] { return !thread.IsRunning(); }));
}

}  // namespace
