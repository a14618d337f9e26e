/*
 * Drives the player end to end on a sandboxed clock. The fixture records every player
 * notification, steps the clock a frame at a time while draining the main loop and mixing that
 * frame's sound, and measures pictures by rendering the player's view and sound by the RMS of the
 * recorded mix. The tests cover a full play, pause and stop, unreadable sources, HTTP loading,
 * notifications for a destroyed player, frames drawn over a GL surface, and the full-screen
 * controller with the scripted backend.
 */
#include "platform/media/movie_player.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>

#include "platform/audio/loopback_recorder.h"
#include "platform/foundation/notification_center.h"
#include "platform/gl/headless_context.h"
#include "platform/gl/surface.h"
#include "platform/media/movie_view.h"
#include "platform/runloop/run_loop.h"
#include "platform/testing/sandbox.h"
#include "platform/ui/application.h"
#include "platform/ui/controls/compositor.h"
#include "platform/ui/window.h"
#include "tests/peers/http_peer.h"

namespace platform::media {
namespace {

// What a player announced, in order.
struct Heard {
  // Every player notification name, in arrival order.
  std::vector<std::string> names;
  // The sender's load state read at delivery time, one entry per load-state notification.
  std::vector<MovieLoadState> loadStates;
  // Stays -1 until a finish notification arrives; finished() tests this.
  int finishReason = -1;
  std::string finishError;
};

class MoviePlayerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Registered with an empty name and no sender; the prefix check inside the callback keeps only
    // player notifications.
    token_ = NotificationCenter::defaultCenter().addObserver("", nullptr, [this](const Notification& n) {
      if (n.name.rfind("MPMoviePlayer", 0) != 0) return;
      heard_.names.push_back(n.name);
      auto* p = static_cast<const MoviePlayerController*>(n.sender);
      if (n.name == kMoviePlayerLoadStateDidChangeNotification) heard_.loadStates.push_back(p->loadState());
      if (n.name == kMoviePlayerPlaybackDidFinishNotification) {
        // asInt(-1) keeps a missing reason at -1, so finished() stays false for a finish
        // notification without one.
        heard_.finishReason = static_cast<int>(n.userInfo[kMoviePlayerPlaybackDidFinishReasonUserInfoKey].asInt(-1));
        heard_.finishError = n.userInfo["error"].asString();
      }
    });
  }
  void TearDown() override { NotificationCenter::defaultCenter().removeObserver(token_); }

  // Moves the clock a frame at a time, mixing that frame's sound.
  void run(double seconds) {
    const double dt = 1.0 / 30;
    // The 1e-9 slack stops accumulated rounding from adding a step: run(1.0 / 30) takes exactly
    // one step, and run(0.5) takes fifteen.
    for (double t = 0; t < seconds - 1e-9; t += dt) {
      sandbox_.clock().advance(dt);
      // Drains everything queued for this turn, including posted notifications, before the frame's
      // sound is mixed.
      while (RunLoop::main().runOnce()) {
      }
      recorder_.mix(dt);
    }
  }
  bool finished() const { return heard_.finishReason >= 0; }

  // The screen as composited: the player's view in a 320 x 480 frame.
  std::vector<std::uint8_t> screen(MoviePlayerController& p) {
    auto pixels = ui::renderViewTree(*p.view(), 320, 480);
    // Rendering failure gives an empty vector, which the callers assert against.
    return pixels ? *pixels : std::vector<std::uint8_t>{};
  }

  // RMS of the mixed sound between two times (seconds since the test began mixing).
  double loudness(double from, double to) const {
    const auto& pcm = recorder_.samples();
    // The end index is clamped to what was recorded, so a range running past the end measures only
    // the samples that exist.
    const size_t a = static_cast<size_t>(from * 44100) * 2, b = std::min(pcm.size(), static_cast<size_t>(to * 44100) * 2);
    double e = 0;
    for (size_t i = a; i < b; ++i) e += double(pcm[i]) * pcm[i];
    // An empty or inverted range yields 0 instead of dividing by zero.
    return b > a ? std::sqrt(e / double(b - a)) : 0;
  }

  testutil::Sandbox sandbox_;
  audio::LoopbackRecorder recorder_;
  Heard heard_;
  NotificationCenter::Token token_ = 0;
};

TEST_F(MoviePlayerTest, PlaysTheClipToItsEndWithPicturesAndSound) {
  auto player = createFfmpegMoviePlayer(std::string("file://") + BOWLING_MEDIA_CLIP);
  player->prepareToPlay();
  // prepareToPlay changes nothing synchronously; the outcome arrives only after a run step.
  EXPECT_EQ(player->loadState(), kMovieLoadStateUnknown);
  EXPECT_FALSE(player->isPreparedToPlay());
  run(1.0 / 30);
  // Exactly one load-state notification, already both playable and playthrough-ready.
  ASSERT_EQ(heard_.loadStates, (std::vector<MovieLoadState>{kMovieLoadStatePlayable | kMovieLoadStatePlaythroughOK}));
  ASSERT_TRUE(player->isPreparedToPlay());
  EXPECT_NEAR(player->duration(), 3.0, 0.1);
  EXPECT_EQ(player->playbackState(), MoviePlaybackState::Stopped);

  // Clock time at play, used below to measure how long the clip takes to finish.
  const double start = sandbox_.clock().monotonicSeconds();
  player->play();
  EXPECT_EQ(player->playbackState(), MoviePlaybackState::Playing);
  EXPECT_EQ(player->currentPlaybackRate(), 1.f);
  run(0.5);
  EXPECT_NEAR(player->currentPlaybackTime(), 0.5, 0.05);
  const auto early = screen(*player);
  ASSERT_FALSE(early.empty());
  run(1.5);
  const auto later = screen(*player);
  EXPECT_NE(early, later) << "the picture moves";
  // Saved as a person would look at them.
  ASSERT_TRUE(gl::writePng((sandbox_.root() / "early.png").string(), 320, 480, early.data()));
  ASSERT_TRUE(gl::writePng((sandbox_.root() / "later.png").string(), 320, 480, later.data()));
  EXPECT_FALSE(finished());

  // Together with the earlier steps this makes 2.8 seconds since play, short of the three-second
  // clip.
  run(0.8);
  EXPECT_FALSE(finished()) << "not before the clip's end";
  while (!finished() && sandbox_.clock().monotonicSeconds() - start < 4) run(1.0 / 30);
  // The loop above stops four seconds after play, so a clip that never finishes fails here instead
  // of hanging.
  ASSERT_TRUE(finished());
  EXPECT_EQ(heard_.finishReason, kMovieFinishReasonPlaybackEnded);
  EXPECT_EQ(player->playbackState(), MoviePlaybackState::Stopped);
  // Finishing about three seconds after play shows that playback followed the sandbox clock.
  EXPECT_NEAR(sandbox_.clock().monotonicSeconds() - start, 3.0, 0.1);
  EXPECT_GE(static_cast<MovieView*>(player->view().get())->picturesShown(), 40);

  // The tone is in the mix while the clip plays; nothing before it started.
  const double began = 1.0 / 30;
  // Mixing began one frame before play, during the prepare step, so that first thirtieth of a
  // second must be silent; the next window trims 0.2 seconds from each end of the clip's sound.
  EXPECT_LT(loudness(0, began), 1);
  EXPECT_GT(loudness(began + 0.2, began + 2.8), 2000);
}

TEST_F(MoviePlayerTest, PauseHoldsTheClockAndPlayResumes) {
  auto player = createFfmpegMoviePlayer(BOWLING_MEDIA_CLIP);  // a plain path
  player->play();  // prepares, then plays
  run(1.0);
  ASSERT_EQ(player->playbackState(), MoviePlaybackState::Playing);
  player->pause();
  // Captured straight after pause; a further second of clock must leave both the time and the
  // rendered picture unchanged.
  const double at = player->currentPlaybackTime();
  const auto picture = screen(*player);
  run(1.0);
  EXPECT_EQ(player->playbackState(), MoviePlaybackState::Paused);
  EXPECT_EQ(player->currentPlaybackRate(), 0.f);
  EXPECT_DOUBLE_EQ(player->currentPlaybackTime(), at);
  EXPECT_EQ(screen(*player), picture);
  player->play();
  run(0.5);
  EXPECT_NEAR(player->currentPlaybackTime(), at + 0.5, 0.05);
  player->stop();
  EXPECT_EQ(player->playbackState(), MoviePlaybackState::Stopped);
  // stop rewinds to 0, and the four seconds that follow must bring no finish notification.
  EXPECT_EQ(player->currentPlaybackTime(), 0);
  run(4);
  EXPECT_FALSE(finished()) << "a stopped clip does not play on";
}

TEST_F(MoviePlayerTest, AnUnreadableClipReportsUnknownLoadStateAndAnError) {
  const auto garbage = sandbox_.root() / "garbage.mp4";
  std::ofstream(garbage) << "not a movie at all";
  // A text file, a path that does not exist, and a scheme that is neither file nor http(s): each
  // must fail the same way.
  for (const std::string& url : {"file://" + garbage.string(), (sandbox_.root() / "missing.mp4").string(),
                                std::string("ftp://example.test/clip.mp4")}) {
    // Cleared so that each URL's notifications are checked on their own.
    heard_ = {};
    auto player = createFfmpegMoviePlayer(url);
    player->prepareToPlay();
    run(0.1);
    EXPECT_EQ(heard_.loadStates, (std::vector<MovieLoadState>{kMovieLoadStateUnknown})) << url;
    EXPECT_EQ(heard_.finishReason, kMovieFinishReasonPlaybackError) << url;
    EXPECT_FALSE(heard_.finishError.empty()) << url;
    EXPECT_FALSE(player->isPreparedToPlay()) << url;
    player->play();  // nothing to play
    // Without a prepared clip, play must not reach the Playing state.
    EXPECT_NE(player->playbackState(), MoviePlaybackState::Playing) << url;
  }
}

TEST_F(MoviePlayerTest, LoadsOverHTTP) {
  std::ifstream in(BOWLING_MEDIA_CLIP, std::ios::binary);
  peers::HttpPeer peer;
  // Besides the real clip, the peer serves an HTML page with status 200, and /gone.mp4 has no
  // reply set at all.
  peer.setReply("/clip.mp4", {200, std::string(std::istreambuf_iterator<char>(in), {}), false, {}, "video/mp4"});
  peer.setReply("/broken.mp4", {200, "<html>oops</html>", false, {}, "text/html"});

  auto good = createFfmpegMoviePlayer(peer.baseURL() + "/clip.mp4");
  auto missing = createFfmpegMoviePlayer(peer.baseURL() + "/gone.mp4");
  auto broken = createFfmpegMoviePlayer(peer.baseURL() + "/broken.mp4");
  good->prepareToPlay();
  missing->prepareToPlay();
  broken->prepareToPlay();
  // The three loads overlap, so this waits until all three have reported a load state, in whatever
  // order.
  ASSERT_TRUE(RunLoop::main().runUntil([&] { return heard_.loadStates.size() == 3; }));
  EXPECT_TRUE(good->isPreparedToPlay());
  EXPECT_EQ(good->loadState(), kMovieLoadStatePlayable | kMovieLoadStatePlaythroughOK);
  EXPECT_EQ(missing->loadState(), kMovieLoadStateUnknown);
  EXPECT_EQ(broken->loadState(), kMovieLoadStateUnknown);
  good->play();
  // 3.2 seconds covers the three-second clip plus slack, so playback must have ended by now.
  run(3.2);
  EXPECT_EQ(good->playbackState(), MoviePlaybackState::Stopped);
  EXPECT_EQ(heard_.finishReason, kMovieFinishReasonPlaybackEnded);
}

TEST_F(MoviePlayerTest, NotificationsForAPlayerThatIsGoneAreDropped) {
  auto player = createFfmpegMoviePlayer(BOWLING_MEDIA_CLIP);
  player->prepareToPlay();
  run(1.0 / 30);
  player->play();
  run(0.2);
  // Cleared after play's notifications have been delivered, so only what pause queues is in
  // question.
  heard_ = {};
  player->pause();
  // The player is destroyed before the next turn: pause's notification is still queued, but the
  // player's alive token has expired.
  player.reset();
  run(0.2);
  EXPECT_TRUE(heard_.names.empty());
}

// The game's road to the screen: the player's controller presented over the
// window's root, the windows drawn over the GL frame, the frame saved.
TEST_F(MoviePlayerTest, FramesOnTheCompositedScreenChange) {
  gl::HeadlessContext gl(320, 480, 16);
  auto window = std::make_shared<ui::Window>(ui::Screen::bounds());
  window->setRootViewController(std::make_shared<ui::ViewController>());
  window->makeKeyAndVisible();
  auto controller = std::make_shared<MoviePlayerViewController>(BOWLING_MEDIA_CLIP);
  presentMoviePlayerViewControllerAnimated(*window->rootViewController(), controller);
  controller->moviePlayer()->play();
  auto frame = [&](const char* name) {
    // Cleared to red each frame, so any area the windows failed to cover would keep that colour.
    glClearColor(1, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    EXPECT_TRUE(ui::drawWindowsOverGL(320, 480));
    EXPECT_TRUE(gl.savePng((sandbox_.root() / name).string()));
    return gl.readPixels();
  };
  run(0.5);
  const auto first = frame("first.png");
  run(1.0);
  const auto second = frame("second.png");
  EXPECT_NE(first, second);
  // The player covers the screen: black around the picture, no red frame showing.
  EXPECT_EQ(first[0], 0);
  EXPECT_EQ(first[3], 255);
  dismissMoviePlayerViewControllerAnimated(*window->rootViewController());
}

TEST_F(MoviePlayerTest, TheFullScreenControllerShowsThePlayerOverTheWindow) {
  // Switches createMoviePlayer to the scripted backend, which the controller's constructor uses
  // below; the default is restored at the end.
  setDefaultMoviePlayerBackend(MoviePlayerBackend::scripted);
  ui::ViewController presenter;
  auto controller = std::make_shared<MoviePlayerViewController>("http://example.test/clip.mp4");
  // The player the controller just made is the newest live scripted one.
  auto* scripted = ScriptedMoviePlayer::latest();
  ASSERT_EQ(controller->moviePlayer(), scripted);
  EXPECT_EQ(scripted->controlStyle(), kMovieControlStyleFullscreen);
  presentMoviePlayerViewControllerAnimated(presenter, controller);
  EXPECT_EQ(presenter.modalViewController(), controller.get());
  // The player's view sits under the controller's root view, which fills the screen.
  EXPECT_TRUE(scripted->view()->isDescendantOfView(controller->view()));
  EXPECT_EQ(controller->view()->frame(), ui::Screen::bounds());
  dismissMoviePlayerViewControllerAnimated(presenter);
  // Dismissal clears the presenter's modal controller because the recorded controller was still
  // the one shown.
  EXPECT_EQ(presenter.modalViewController(), nullptr);
  setDefaultMoviePlayerBackend(MoviePlayerBackend::ffmpeg);
}

}  // namespace
}  // namespace platform::media
