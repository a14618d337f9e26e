/*
 * Drives a full-screen movie player. viewDidLoad subscribes to load-state and playback-finished
 * notifications and starts preparing the clip. The load-state handler plays the clip once it is
 * prepared, or gives up on an unknown or stalled state. The finish handler reports the end. Each
 * terminal path removes the observers before telling the delegate.
 */
#include "engagement/KDVideoViewController.h"

#include <cinttypes>
#include <cstdio>

using platform::media::MoviePlaybackState;

KDVideoViewController::KDVideoViewController(const std::string& contentURL)
    : MoviePlayerViewController(contentURL) {}

// The observers' callbacks capture this, so they must be removed before the object is destroyed.
KDVideoViewController::~KDVideoViewController() { stopObserving(); }

void KDVideoViewController::stopObserving() { platform::NotificationCenter::defaultCenter().removeObserver(this); }

void KDVideoViewController::viewDidLoad() {
  MoviePlayerViewController::viewDidLoad();
  moviePlayer()->setControlStyle(platform::media::kMovieControlStyleFullscreen);
  auto& center = platform::NotificationCenter::defaultCenter();
  center.addObserver(
      platform::media::kMoviePlayerLoadStateDidChangeNotification, nullptr,
      [this](const platform::Notification& n) { moviePlayerLoadStateChanged(n); }, this);
  center.addObserver(
      platform::media::kMoviePlayerPlaybackDidFinishNotification, nullptr,
      [this](const platform::Notification& n) { moviePlayBackDidFinish(n); }, this);
  // Called after the observers are in place, so a load-state change during preparation is not
  // missed.
  moviePlayer()->prepareToPlay();
}

void KDVideoViewController::viewDidUnload() {
  stopObserving();
  moviePlayer()->stop();
}

void KDVideoViewController::moviePlayerLoadStateChanged(const platform::Notification&) {
  auto* player = moviePlayer();
  const auto state = player->loadState();
  if (state == platform::media::kMovieLoadStateUnknown || state == platform::media::kMovieLoadStateStalled) {
    stopObserving();
    player->stop();
    // Last: the delegate may let this controller go.
    if (delegate_) delegate_->videoViewControllerVideoUnavailable(this);
    return;
  }
  // Not ready yet; a later load-state notification comes back here.
  if (!player->isPreparedToPlay()) return;
  if (delegate_) delegate_->videoViewControllerWillStartPlaying(this);
  player->play();
}

void KDVideoViewController::moviePlayBackDidFinish(const platform::Notification&) {
  stopObserving();
  if (delegate_) delegate_->videoViewControllerDidFinishPlaying(this);
}

platform::Value KDVideoViewController::videoStatus() const {
  const auto* player = moviePlayer();
  // Negative values clamp to 0 and fractions are cut: 12.3456 s gives "12345", and a rate of 1.0
  // gives "1000".
  auto whole = [](double v) -> unsigned long long { return v > 0 ? static_cast<unsigned long long>(v) : 0; };
  char time[32], rate[32];
  // A 32-byte buffer holds any unsigned long long in decimal, which takes at most 20 digits.
  std::snprintf(time, sizeof time, "%llu", whole(player->currentPlaybackTime() * 1000));
  std::snprintf(rate, sizeof rate, "%llu", whole(static_cast<double>(player->currentPlaybackRate()) * 1000));
  const char* ready = "unknown";
  switch (player->playbackState()) {
    case MoviePlaybackState::Playing: ready = "playing"; break;
    case MoviePlaybackState::Paused: ready = "paused"; break;
    case MoviePlaybackState::Interrupted: ready = "interrupted"; break;
    case MoviePlaybackState::SeekingForward: ready = "seekingForward"; break;
    case MoviePlaybackState::SeekingBackward: ready = "seekingBackward"; break;
    // Stopped, and any other state, reports "unknown".
    default: break;
  }
  return platform::Value(platform::Dictionary{{"currentTime", time}, {"playbackRate", rate}, {"readyState", ready}});
}
