#pragma once
// The full-screen movie player: a controller that loads a clip from a URL,
// reports its load and playback states (with the phone's values) through the
// default notification centre, draws its pictures in a view of the tree and
// plays its sound through the shared audio output. Time is the platform clock.
// Main thread only.
//
// Backends: FFmpeg (the real one) and a scripted stand-in whose states a test
// sets (createMoviePlayer picks the default backend).

#include <memory>
#include <string>

#include "platform/ui/view.h"
#include "platform/ui/view_controller.h"

namespace platform::media {

// Load state bits.
using MovieLoadState = unsigned;
constexpr MovieLoadState kMovieLoadStateUnknown = 0;
constexpr MovieLoadState kMovieLoadStatePlayable = 1u << 0;
constexpr MovieLoadState kMovieLoadStatePlaythroughOK = 1u << 1;
constexpr MovieLoadState kMovieLoadStateStalled = 1u << 2;

enum class MoviePlaybackState : int {
  Stopped = 0,
  Playing = 1,
  Paused = 2,
  Interrupted = 3,
  SeekingForward = 4,
  SeekingBackward = 5,
};

enum MovieControlStyle : int { kMovieControlStyleNone = 0, kMovieControlStyleEmbedded = 1, kMovieControlStyleFullscreen = 2 };

enum MovieFinishReason : int {
  kMovieFinishReasonPlaybackEnded = 0,
  kMovieFinishReasonPlaybackError = 1,
  kMovieFinishReasonUserExited = 2,
};

// Posted on the main loop with the player as sender.
inline constexpr const char* kMoviePlayerLoadStateDidChangeNotification = "MPMoviePlayerLoadStateDidChangeNotification";
inline constexpr const char* kMoviePlayerPlaybackStateDidChangeNotification =
    "MPMoviePlayerPlaybackStateDidChangeNotification";
// userInfo: the reason (an integer) under kMoviePlayerPlaybackDidFinishReasonUserInfoKey; on
// an error also "error" (a text).
inline constexpr const char* kMoviePlayerPlaybackDidFinishNotification = "MPMoviePlayerPlaybackDidFinishNotification";
inline constexpr const char* kMoviePlayerPlaybackDidFinishReasonUserInfoKey =
    "MPMoviePlayerPlaybackDidFinishReasonUserInfoKey";

// Clips larger than this are not loaded.
inline constexpr size_t kMaxClipBytes = 64u * 1024 * 1024;

class MoviePlayerController {
 public:
  virtual ~MoviePlayerController() = default;
  MoviePlayerController(const MoviePlayerController&) = delete;
  MoviePlayerController& operator=(const MoviePlayerController&) = delete;

  const std::string& contentURL() const { return url_; }
  int controlStyle() const { return controlStyle_; }
  void setControlStyle(int style) { controlStyle_ = style; }

  // Starts loading (once). The outcome comes as a load-state notification on a
  // later turn: playable, or unknown when the clip cannot be had or read (then
  // a finish notification with the error reason follows).
  virtual void prepareToPlay() = 0;
  virtual bool isPreparedToPlay() const = 0;
  // Before the clip is prepared, play() prepares it and plays once it is.
  virtual void play() = 0;
  virtual void pause() = 0;
  // Stops and goes back to the start.
  virtual void stop() = 0;

  virtual MovieLoadState loadState() const = 0;
  virtual MoviePlaybackState playbackState() const = 0;
  // Seconds from the start of the clip.
  virtual double currentPlaybackTime() const = 0;
  // 1 while playing, 0 otherwise.
  virtual float currentPlaybackRate() const = 0;
  // Seconds; 0 until known.
  virtual double duration() const = 0;

  // Where the pictures are drawn (black around the picture, which keeps its shape).
  virtual std::shared_ptr<ui::View> view() = 0;

 protected:
  explicit MoviePlayerController(std::string url) : url_(std::move(url)) {}
  void postLoadStateChanged();
  void postPlaybackStateChanged();
  void postFinished(MovieFinishReason reason, const std::string& error = {});

 private:
  std::string url_;
  int controlStyle_ = kMovieControlStyleEmbedded;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

 public:
  // Cleared when the player goes; posts queued for a gone player are dropped.
  const std::shared_ptr<bool>& aliveToken() const { return alive_; }
};

enum class MoviePlayerBackend { ffmpeg, scripted };
// The backend createMoviePlayer uses (FFmpeg unless a test chooses otherwise).
void setDefaultMoviePlayerBackend(MoviePlayerBackend backend);
MoviePlayerBackend defaultMoviePlayerBackend();

// file:// URLs and plain paths are read from disk; http and https through the
// URL loader.
std::unique_ptr<MoviePlayerController> createMoviePlayer(const std::string& url);
std::unique_ptr<MoviePlayerController> createFfmpegMoviePlayer(const std::string& url);

// The stand-in: nothing is loaded or drawn; a test moves it through the states
// and it posts the notifications the real one would (on the next turn).
class ScriptedMoviePlayer : public MoviePlayerController {
 public:
  explicit ScriptedMoviePlayer(std::string url);
  // The most recently made scripted player still alive (tests find the one a
  // controller made), or null.
  static ScriptedMoviePlayer* latest();
  ~ScriptedMoviePlayer() override;

  void prepareToPlay() override { ++prepareCalls; }
  bool isPreparedToPlay() const override { return prepared_; }
  void play() override;
  void pause() override;
  void stop() override;
  MovieLoadState loadState() const override { return loadState_; }
  MoviePlaybackState playbackState() const override { return playbackState_; }
  double currentPlaybackTime() const override { return time_; }
  float currentPlaybackRate() const override { return playbackState_ == MoviePlaybackState::Playing ? 1.f : 0.f; }
  double duration() const override { return duration_; }
  std::shared_ptr<ui::View> view() override;

  // Sets the load state (and whether the clip counts as prepared) and posts the change.
  void setLoadState(MovieLoadState state, bool prepared);
  void setPlaybackState(MoviePlaybackState state) { playbackState_ = state; }
  void setCurrentPlaybackTime(double t) { time_ = t; }
  void setDuration(double d) { duration_ = d; }
  // Ends playback: stopped, and the finish notification with this reason.
  void finish(MovieFinishReason reason);

  int prepareCalls = 0;
  int playCalls = 0;
  int stopCalls = 0;

 private:
  MovieLoadState loadState_ = kMovieLoadStateUnknown;
  MoviePlaybackState playbackState_ = MoviePlaybackState::Stopped;
  bool prepared_ = false;
  double time_ = 0;
  double duration_ = 0;
  std::shared_ptr<ui::View> view_;
};

// A view controller that shows one player full screen; the player is made
// from the URL when the controller is.
class MoviePlayerViewController : public ui::ViewController {
 public:
  explicit MoviePlayerViewController(const std::string& contentURL);
  ~MoviePlayerViewController() override;
  MoviePlayerController* moviePlayer() const { return player_.get(); }
  void loadView() override;
  bool shouldAutorotateToInterfaceOrientation(int) const override { return true; }

 private:
  std::unique_ptr<MoviePlayerController> player_;
};

// Presents the player's controller modally over `presenter` (and remembers it
// there), or dismisses the one it presented.
void presentMoviePlayerViewControllerAnimated(ui::ViewController& presenter,
                                              std::shared_ptr<MoviePlayerViewController> controller);
void dismissMoviePlayerViewControllerAnimated(ui::ViewController& presenter);

}  // namespace platform::media
