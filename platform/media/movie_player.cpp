/*
 * Chooses and builds movie players, delivers their notifications on a later main-loop turn,
 * implements the scripted player that tests drive by hand, and presents the full-screen controller
 * modally. Every notification goes through postLater, which keeps only a weak reference to the
 * player's alive token, so a player destroyed before that turn posts nothing. Scripted players add
 * themselves to a list when built and leave it when destroyed, which is how latest() finds the
 * newest live one. Presenting records which controller each presenter showed, and dismissing acts
 * only while that same controller is still the presenter's modal one.
 */
#include "platform/media/movie_player.h"

#include <algorithm>
#include <atomic>
#include <vector>

#include "platform/foundation/notification_center.h"
#include "platform/media/movie_view.h"
#include "platform/runloop/run_loop.h"
#include "platform/ui/application.h"

namespace platform::media {
namespace {

// Read by createMoviePlayer on each call, so a change affects only players made afterwards;
// atomic, so a read and a write on different threads do not race.
std::atomic<MoviePlayerBackend> gBackend{MoviePlayerBackend::ffmpeg};
// Paired with the erase in the destructor, so the list holds only live scripted players, newest
// last.
std::vector<ScriptedMoviePlayer*> gScripted;  // main thread only

// Later turn, and only while the player lives: its observers may destroy it.
void postLater(const MoviePlayerController* player, std::string name, Value userInfo) {
  // The weak copy expires when the player's alive_ shared pointer is destroyed along with the
  // player, so the raw sender pointer reaches observers only while the player still exists.
  std::weak_ptr<bool> alive = player->aliveToken();
  RunLoop::main().post([alive, player, name = std::move(name), userInfo = std::move(userInfo)] {
    if (alive.lock()) NotificationCenter::defaultCenter().post(name, player, userInfo);
  });
}

}  // namespace

void MoviePlayerController::postLoadStateChanged() { postLater(this, kMoviePlayerLoadStateDidChangeNotification, {}); }

void MoviePlayerController::postPlaybackStateChanged() {
  postLater(this, kMoviePlayerPlaybackStateDidChangeNotification, {});
}

void MoviePlayerController::postFinished(MovieFinishReason reason, const std::string& error) {
  Dictionary info;
  // The reason is stored as a plain integer, which is how observers read it back.
  info.set(kMoviePlayerPlaybackDidFinishReasonUserInfoKey, Value(static_cast<int>(reason)));
  // An empty error leaves the key out rather than storing empty text.
  if (!error.empty()) info.set("error", Value(error));
  postLater(this, kMoviePlayerPlaybackDidFinishNotification, Value(std::move(info)));
}

void setDefaultMoviePlayerBackend(MoviePlayerBackend backend) { gBackend = backend; }
MoviePlayerBackend defaultMoviePlayerBackend() { return gBackend; }

std::unique_ptr<MoviePlayerController> createMoviePlayer(const std::string& url) {
  if (gBackend == MoviePlayerBackend::scripted) return std::make_unique<ScriptedMoviePlayer>(url);
  return createFfmpegMoviePlayer(url);
}

// The stand-in.

ScriptedMoviePlayer::ScriptedMoviePlayer(std::string url) : MoviePlayerController(std::move(url)) {
  gScripted.push_back(this);
}

ScriptedMoviePlayer::~ScriptedMoviePlayer() { std::erase(gScripted, this); }

ScriptedMoviePlayer* ScriptedMoviePlayer::latest() { return gScripted.empty() ? nullptr : gScripted.back(); }

// Sets Playing at once, whether or not a load state has been set; observers hear of it only on a
// later turn.
void ScriptedMoviePlayer::play() {
  ++playCalls;
  playbackState_ = MoviePlaybackState::Playing;
  postPlaybackStateChanged();
}

void ScriptedMoviePlayer::pause() {
  playbackState_ = MoviePlaybackState::Paused;
  postPlaybackStateChanged();
}

void ScriptedMoviePlayer::stop() {
  ++stopCalls;
  playbackState_ = MoviePlaybackState::Stopped;
  // Only stop rewinds; pause and finish leave the time where it was.
  time_ = 0;
  postPlaybackStateChanged();
}

std::shared_ptr<ui::View> ScriptedMoviePlayer::view() {
  // Made on first use at the screen's bounds and reused after that, so every caller gets the same
  // view.
  if (!view_) view_ = std::make_shared<MovieView>(ui::Screen::bounds());
  return view_;
}

void ScriptedMoviePlayer::setLoadState(MovieLoadState state, bool prepared) {
  loadState_ = state;
  prepared_ = prepared;
  postLoadStateChanged();
}

void ScriptedMoviePlayer::finish(MovieFinishReason reason) {
  playbackState_ = MoviePlaybackState::Stopped;
  postFinished(reason);
}

// The full-screen controller.

MoviePlayerViewController::MoviePlayerViewController(const std::string& contentURL)
    : player_(createMoviePlayer(contentURL)) {
  // Set on every player this controller makes, whichever backend built it.
  player_->setControlStyle(kMovieControlStyleFullscreen);
}

MoviePlayerViewController::~MoviePlayerViewController() = default;

void MoviePlayerViewController::loadView() {
  // The black root fills the screen, and the movie view is sized to fill the root.
  auto root = std::make_shared<ui::View>(ui::Screen::bounds());
  root->setBackgroundColor({0, 0, 0, 1});
  auto movie = player_->view();
  movie->setFrame(root->bounds());
  root->addSubview(movie);
  setView(root);
}

namespace {
// Which controller each presenter showed through the calls below.
std::vector<std::pair<ui::ViewController*, std::weak_ptr<MoviePlayerViewController>>> gShown;
}  // namespace

void presentMoviePlayerViewControllerAnimated(ui::ViewController& presenter,
                                              std::shared_ptr<MoviePlayerViewController> controller) {
  // Nothing is recorded or presented when the controller is null or the presenter already shows a
  // modal controller.
  if (!controller || presenter.modalViewController()) return;
  // Drops this presenter's earlier record and any record whose controller has been destroyed, so
  // the list keeps at most one entry per presenter.
  std::erase_if(gShown, [&](const auto& e) { return e.first == &presenter || e.second.expired(); });
  gShown.emplace_back(&presenter, controller);
  presenter.presentModalViewController(std::move(controller), true);
}

void dismissMoviePlayerViewControllerAnimated(ui::ViewController& presenter) {
  auto it = std::find_if(gShown.begin(), gShown.end(), [&](const auto& e) { return e.first == &presenter; });
  if (it == gShown.end()) return;
  auto shown = it->second.lock();
  gShown.erase(it);
  // The record is dropped either way, but dismissal happens only if the presenter's modal
  // controller is still the recorded one, so a controller shown by other means is left alone.
  if (shown && presenter.modalViewController() == shown.get()) presenter.dismissModalViewControllerAnimated(true);
}

}  // namespace platform::media
