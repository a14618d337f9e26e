/*
 * Drives KDVideoViewController end to end on the main run loop. A fixture steps a simulated clock
 * in 1/30 s ticks, drains the run loop after each tick and captures the mixed audio, while a
 * Recorder delegate logs each start, finish and unavailable callback as a string. Two tests play
 * real media and check the callbacks, the status dictionary and the rendered frames. The other two
 * switch the default player backend to the scripted one, feed it load and playback states by hand,
 * and switch it back to ffmpeg at the end.
 */
#include "engagement/KDVideoViewController.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "platform/audio/loopback_recorder.h"
#include "platform/runloop/run_loop.h"
#include "platform/testing/sandbox.h"
#include "platform/ui/controls/compositor.h"

using platform::media::MoviePlaybackState;
using platform::media::ScriptedMoviePlayer;

namespace {

// Logs each delegate callback in order. onFinish runs after "finish" is logged, so a test can
// dismiss the player from inside the finish report.
struct Recorder : KDVideoViewControllerDelegate {
  std::vector<std::string> calls;
  std::function<void()> onFinish;
  void videoViewControllerWillStartPlaying(KDVideoViewController*) override { calls.push_back("start"); }
  void videoViewControllerDidFinishPlaying(KDVideoViewController*) override {
    calls.push_back("finish");
    if (onFinish) onFinish();
  }
  void videoViewControllerVideoUnavailable(KDVideoViewController*) override { calls.push_back("unavailable"); }
};

class VideoViewControllerTest : public ::testing::Test {
 protected:
  // Advances time in whole 1/30 s steps; the 1e-9 slack keeps float drift from adding a step, so
  // run(0.1) takes 3 steps, not 4. Each step drains every ready run-loop task before mixing that
  // step's audio.
  void run(double seconds) {
    const double dt = 1.0 / 30;
    for (double t = 0; t < seconds - 1e-9; t += dt) {
      sandbox_.clock().advance(dt);
      while (platform::RunLoop::main().runOnce()) {
      }
      wave_.mix(dt);
    }
  }
  // Root mean square of the captured samples between two times, reading the buffer as 44100 frames
  // a second of two interleaved samples. For example, 0.3 to 2.8 s covers indices 26460 to 246960.
  // The end is clamped to what was captured, and an empty range gives 0.
  double loudness(double from, double to) const {
    const auto& pcm = wave_.samples();
    const size_t a = static_cast<size_t>(from * 44100) * 2, b = std::min(pcm.size(), static_cast<size_t>(to * 44100) * 2);
    double e = 0;
    for (size_t i = a; i < b; ++i) e += double(pcm[i]) * pcm[i];
    return b > a ? std::sqrt(e / double(b - a)) : 0;
  }

  platform::testutil::Sandbox sandbox_;
  platform::audio::LoopbackRecorder wave_;
  Recorder delegate_;
  platform::ui::ViewController presenter_;
};

// The activity's road: present the player, hear it start, let it run to its
// end, and let it go in the finish report.
TEST_F(VideoViewControllerTest, PlaysTheClipToItsEndAndReportsStartAndFinish) {
  auto video = std::make_shared<KDVideoViewController>(BOWLING_MEDIA_CLIP);
  video->setDelegate(&delegate_);
  // Dismissing from inside the finish callback is what the later modalViewController check depends
  // on.
  delegate_.onFinish = [&] { platform::media::dismissMoviePlayerViewControllerAnimated(presenter_); };
  platform::media::presentMoviePlayerViewControllerAnimated(presenter_, video);
  EXPECT_EQ(video->moviePlayer()->controlStyle(), platform::media::kMovieControlStyleFullscreen);
  EXPECT_TRUE(delegate_.calls.empty()) << "the outcome of loading comes later";

  // Start is reported only once the run loop has turned, never during presentation itself.
  run(0.1);
  ASSERT_EQ(delegate_.calls, std::vector<std::string>{"start"});
  run(1.0);
  const auto status = video->videoStatus();
  EXPECT_EQ(status["readyState"].asString(), "playing");
  // While playing at normal speed the rate reads "1000" and currentTime is in milliseconds, so
  // after about a second it should be near 1000.
  EXPECT_EQ(status["playbackRate"].asString(), "1000");
  const long ms = std::stol(status["currentTime"].asString());
  EXPECT_NEAR(ms, 1000, 80);
  // Two frames a second apart must differ, showing that the picture advances and not just the
  // clock.
  const auto first = platform::ui::renderViewTree(*video->view(), 320, 480);
  run(1.0);
  const auto second = platform::ui::renderViewTree(*video->view(), 320, 480);
  ASSERT_TRUE(first && second);
  EXPECT_NE(*first, *second);

  // Total run time is now 3.3 s, past the clip's end, so finish has been reported and the
  // presenter has dropped the player.
  run(1.2);
  EXPECT_EQ(delegate_.calls, (std::vector<std::string>{"start", "finish"}));
  EXPECT_EQ(presenter_.modalViewController(), nullptr);
  EXPECT_GT(loudness(0.3, 2.8), 2000) << "the clip's tone is in the run's sound";
  run(1.0);
  EXPECT_EQ(delegate_.calls.size(), 2u) << "nothing after the finish";
}

TEST_F(VideoViewControllerTest, AnUnreadableClipIsReportedUnavailable) {
  const auto garbage = sandbox_.root() / "clip.mp4";
  // Writes HTML under a .mp4 name, so the file exists but cannot be decoded.
  std::ofstream(garbage) << "<html>not found</html>";
  auto video = std::make_shared<KDVideoViewController>("file://" + garbage.string());
  video->setDelegate(&delegate_);
  platform::media::presentMoviePlayerViewControllerAnimated(presenter_, video);
  run(0.5);
  EXPECT_EQ(delegate_.calls, std::vector<std::string>{"unavailable"});
  EXPECT_EQ(video->videoStatus()["readyState"].asString(), "unknown");
}

// The load-state rule, on the stand-in player.
TEST_F(VideoViewControllerTest, LoadStatesDecideBetweenStartingAndUnavailable) {
  platform::media::setDefaultMoviePlayerBackend(platform::media::MoviePlayerBackend::scripted);
  struct Case {
    platform::media::MovieLoadState state;
    bool prepared;
    std::vector<std::string> calls;
    int plays, stops;
  };
  // Each case pairs a load-state bitmask and a prepared flag with the expected callbacks and the
  // play and stop counts. Whenever the outcome is unavailable, the player is stopped once and
  // never played.
  const Case cases[] = {
      {0, false, {"unavailable"}, 0, 1},
      {4, false, {"unavailable"}, 0, 1},  // stalled alone
      {4, true, {"unavailable"}, 0, 1},
      {1 | 4, true, {"start"}, 1, 0},     // playable though stalled
      {1 | 2, true, {"start"}, 1, 0},
      {1, false, {}, 0, 0},               // not prepared yet: nothing
  };
  for (const auto& c : cases) {
    Recorder delegate;
    auto video = std::make_shared<KDVideoViewController>("http://clips.test/a.mp4");
    video->setDelegate(&delegate);
    // Touching view() loads it, and loading prepares the player exactly once, which the next
    // assertion checks.
    video->view();  // viewDidLoad
    auto* player = ScriptedMoviePlayer::latest();
    ASSERT_EQ(player->prepareCalls, 1);
    player->setLoadState(c.state, c.prepared);
    platform::RunLoop::main().pumpUntilIdle(1);
    EXPECT_EQ(delegate.calls, c.calls) << c.state;
    EXPECT_EQ(player->playCalls, c.plays) << c.state;
    EXPECT_EQ(player->stopCalls, c.stops) << c.state;
    // After "unavailable" nothing more is heard.
    player->finish(platform::media::kMovieFinishReasonPlaybackEnded);
    platform::RunLoop::main().pumpUntilIdle(1);
    if (c.calls == std::vector<std::string>{"unavailable"}) {
      EXPECT_EQ(delegate.calls.size(), 1u);
    }
  }
  platform::media::setDefaultMoviePlayerBackend(platform::media::MoviePlayerBackend::ffmpeg);
}

TEST_F(VideoViewControllerTest, StatusAndUnload) {
  platform::media::setDefaultMoviePlayerBackend(platform::media::MoviePlayerBackend::scripted);
  auto video = std::make_shared<KDVideoViewController>("http://clips.test/a.mp4");
  video->setDelegate(&delegate_);
  video->view();
  auto* player = ScriptedMoviePlayer::latest();
  // Stopped reads as "unknown", the same text an undecodable clip reports.
  const std::pair<MoviePlaybackState, const char*> states[] = {
      {MoviePlaybackState::Stopped, "unknown"},          {MoviePlaybackState::Playing, "playing"},
      {MoviePlaybackState::Paused, "paused"},            {MoviePlaybackState::Interrupted, "interrupted"},
      {MoviePlaybackState::SeekingForward, "seekingForward"}, {MoviePlaybackState::SeekingBackward, "seekingBackward"},
  };
  for (const auto& [state, text] : states) {
    player->setPlaybackState(state);
    EXPECT_EQ(video->videoStatus()["readyState"].asString(), text);
  }
  player->setPlaybackState(MoviePlaybackState::Paused);
  // Milliseconds are truncated, not rounded: 12.3456 s gives "12345". A paused player reports rate
  // "0".
  player->setCurrentPlaybackTime(12.3456);
  const auto status = video->videoStatus();
  EXPECT_EQ(status["currentTime"].asString(), "12345");
  EXPECT_EQ(status["playbackRate"].asString(), "0");

  // Unloading stops observing and stops the player.
  video->viewDidUnload();
  EXPECT_EQ(player->stopCalls, 1);
  // Events after unloading reach no delegate, since observation stopped with the unload.
  player->setLoadState(3, true);
  player->finish(platform::media::kMovieFinishReasonPlaybackEnded);
  platform::RunLoop::main().pumpUntilIdle(1);
  EXPECT_TRUE(delegate_.calls.empty());
  platform::media::setDefaultMoviePlayerBackend(platform::media::MoviePlayerBackend::ffmpeg);
}

}  // namespace
