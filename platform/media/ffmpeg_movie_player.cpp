// The real movie player: the clip is fetched whole (from disk or over HTTP),
// decoded on the main loop a little ahead of the clock, its pictures shown in
// the player's view when their time comes and its sound streamed to the shared
// audio output, so a run's wave file holds it.
#include <algorithm>
#include <cstring>
#include <deque>

#include "platform/audio/output_queue.h"
#include "platform/files/files.h"
#include "platform/foundation/strings.h"
#include "platform/media/clip_reader.h"
#include "platform/media/movie_player.h"
#include "platform/media/movie_view.h"
#include "platform/net/url_loader.h"
#include "platform/runloop/clock.h"
#include "platform/runloop/run_loop.h"
#include "platform/ui/application.h"
#include "platform/ui/url_opener.h"
#include "platform/net/url.h"

namespace platform::media {
namespace {

constexpr double kTick = 1.0 / 30;
// Decoded ahead of the clock, and sound handed to the output ahead of it.
constexpr double kDecodeAhead = 0.5;
// tick() calls fill with the clock plus kSoundAhead, so decoding reaches kDecodeAhead beyond that,
// 0.75 s ahead in all, while sound due within 0.25 s goes to the output.
constexpr double kSoundAhead = 0.25;
// Cap on pictures and sounds queued together; fill stops there even if readAhead_ has not reached
// its target.
constexpr size_t kMaxBufferedUnits = 256;

double now() { return Clock::shared().monotonicSeconds(); }

// Plays one clip URL: prepareToPlay fetches the bytes, loaded opens a ClipReader and shows the
// first picture, and while playing a timer runs tick, which decodes ahead, shows due pictures and
// feeds due sound. Time comes from the monotonic clock less startedAt_.
class FfmpegMoviePlayer final : public MoviePlayerController, private net::URLConnectionDelegate {
 public:
  explicit FfmpegMoviePlayer(std::string url) : MoviePlayerController(std::move(url)) {}
  ~FfmpegMoviePlayer() override {
    if (connection_) connection_->cancel();
    stopTimer();
  }

  void prepareToPlay() override;
  bool isPreparedToPlay() const override { return reader_ != nullptr; }
  void play() override;
  void pause() override;
  void stop() override;
  MovieLoadState loadState() const override { return loadState_; }
  MoviePlaybackState playbackState() const override { return state_; }
  double currentPlaybackTime() const override;
  float currentPlaybackRate() const override { return state_ == MoviePlaybackState::Playing ? 1.f : 0.f; }
  double duration() const override { return duration_; }
  std::shared_ptr<ui::View> view() override { return movieView(); }

 private:
  std::shared_ptr<MovieView> movieView() {
    if (!view_) view_ = std::make_shared<MovieView>(ui::Screen::bounds());
    return view_;
  }
  void loaded(Data bytes);
  void failed(const std::string& why);
  bool rewind();
  void fill(double t);
  void tick();
  void showPicture(ClipUnit& unit) {
    movieView()->setPicture(std::make_shared<const image::Image>(std::move(unit.picture)));
  }
  void feedSound(double t);
  void ended();
  void stopTimer() {
    if (timer_) timer_->invalidate();
    timer_.reset();
  }
  void dropSound() {
    if (sound_) sound_->stop(true);
    sound_.reset();
  }

  // URL loader.
  void connectionDidReceiveResponse(net::URLConnection&, const net::URLResponse& r) override {
    status_ = r.statusCode;
    // A declared length over kMaxClipBytes ends the transfer before the body;
    // connectionDidReceiveData still checks the bytes that actually arrive.
    if (r.expectedContentLength > static_cast<int64_t>(kMaxClipBytes)) giveUp("clip too large");
  }
  void connectionDidReceiveData(net::URLConnection&, const Data& d) override {
    if (received_.size() + d.size() > kMaxClipBytes) return giveUp("clip too large");
    received_.insert(received_.end(), d.begin(), d.end());
  }
  void connectionDidFinishLoading(net::URLConnection&) override {
    connection_.reset();
    if (status_ < 200 || status_ > 299) return failed("HTTP status " + std::to_string(status_));
    loaded(std::move(received_));
  }
  void connectionDidFailWithError(net::URLConnection&, const Error& e) override {
    connection_.reset();
    failed(e.domain + " " + std::to_string(e.code));
  }
  void giveUp(const std::string& why) {
    if (connection_) connection_->cancel();
    connection_.reset();
    failed(why);
  }

  // Set by the first prepareToPlay and never cleared in this class, so later calls, including
  // play's, return at once.
  bool preparing_ = false;
  // Set when play comes before a reader exists; loaded then starts playback.
  bool playWhenReady_ = false;
  MovieLoadState loadState_ = kMovieLoadStateUnknown;
  MoviePlaybackState state_ = MoviePlaybackState::Stopped;
  double duration_ = 0;
  double startedAt_ = 0;  // clock time of the clip's start while playing
  double position_ = 0;   // while not playing
  std::shared_ptr<net::URLConnection> connection_;
  long status_ = 0;
  Data received_;
  Data clip_;
  std::unique_ptr<ClipReader> reader_;
  bool readerDone_ = false;
  double readAhead_ = -1;  // time of the latest unit decoded
  std::deque<ClipUnit> pictures_, sounds_;
  std::shared_ptr<MovieView> view_;
  std::shared_ptr<Timer> timer_;
  std::unique_ptr<audio::OutputQueue> sound_;
};

// Starts an HTTP(S) fetch whose delegate is this player, or posts a file read to the main loop.
// Either way the outcome arrives later through loaded or failed, and aliveToken keeps a posted
// callback off a destroyed player.
void FfmpegMoviePlayer::prepareToPlay() {
  if (preparing_) return;
  preparing_ = true;
  const std::string& url = contentURL();
  const std::string scheme = net::urlSchemeLowered(url);
  if (scheme == "http" || scheme == "https") {
    net::URLRequest request(url);
    request.maxBodyBytes = kMaxClipBytes;
    if (!net::URLConnection::canHandleRequest(request)) {
      std::weak_ptr<bool> alive = aliveToken();
      RunLoop::main().post([this, alive] {
        if (alive.lock()) failed("bad URL");
      });
      return;
    }
    connection_ = net::URLConnection::create(std::move(request), this);
    return;
  }
  // A file: read on the next turn, so the outcome comes later as it does over HTTP.
  std::weak_ptr<bool> alive = aliveToken();
  RunLoop::main().post([this, alive, scheme] {
    if (!alive.lock()) return;
    std::string path = contentURL();
    if (scheme == "file") {
      // file:///path or file://localhost/path
      std::string rest = path.substr(5);
      if (rest.rfind("//", 0) == 0) {
        rest = rest.substr(2);
        const auto slash = rest.find('/');
        rest = slash == std::string::npos ? std::string() : rest.substr(slash);
      }
      path = percentDecode(rest).value_or(std::string());
    } else if (!scheme.empty()) {
      return failed("scheme not played: " + scheme);
    }
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    // The size is checked first so an oversized file is never read.
    if (ec || size > kMaxClipBytes) return failed(ec ? "cannot read " + path : "clip too large");
    auto bytes = files::readFile(path);
    if (!bytes) return failed("cannot read " + path);
    loaded(std::move(*bytes));
  });
}

// fill(0) decodes up to kDecodeAhead so the first picture can show before play; its queue entry is
// popped so tick won't show it again.
void FfmpegMoviePlayer::loaded(Data bytes) {
  clip_ = std::move(bytes);
  if (!rewind()) return;
  duration_ = reader_->duration();
  loadState_ = kMovieLoadStatePlayable | kMovieLoadStatePlaythroughOK;
  // The first picture shows before playback starts.
  fill(0);
  if (!pictures_.empty()) {
    showPicture(pictures_.front());
    pictures_.pop_front();
  }
  postLoadStateChanged();
  if (playWhenReady_) play();
}

// Drops the reader and bytes and posts a playback-error finish, using why or a default text.
void FfmpegMoviePlayer::failed(const std::string& why) {
  reader_.reset();
  clip_.clear();
  received_.clear();
  loadState_ = kMovieLoadStateUnknown;
  state_ = MoviePlaybackState::Stopped;
  postLoadStateChanged();
  postFinished(kMovieFinishReasonPlaybackError, why.empty() ? "unreadable clip" : why);
}

// Opens a fresh reader over clip_ and empties every queue: returning to the start means reopening,
// as there is no seeking.
bool FfmpegMoviePlayer::rewind() {
  std::string why;
  reader_ = ClipReader::open(clip_, &why);
  pictures_.clear();
  sounds_.clear();
  readerDone_ = false;
  readAhead_ = -1;
  if (!reader_) failed(why);
  return reader_ != nullptr;
}

void FfmpegMoviePlayer::fill(double t) {
  // readAhead_ starts at -1, so a first call reads at least one unit. With t 2.0, decoding goes on
  // while the latest unit is at or before 2.5 s and under 256 are queued.
  while (!readerDone_ && readAhead_ <= t + kDecodeAhead && pictures_.size() + sounds_.size() < kMaxBufferedUnits) {
    ClipUnit unit;
    if (!reader_->next(unit)) {
      readerDone_ = true;
      break;
    }
    readAhead_ = std::max(readAhead_, unit.time);
    (unit.kind == ClipUnit::Kind::video ? pictures_ : sounds_).push_back(std::move(unit));
  }
}

// Without a reader, playback waits for loading. startedAt_ = now - position_ resumes where
// playback left off: paused at 3.2 s with the clock at 100 gives 96.8.
void FfmpegMoviePlayer::play() {
  if (!reader_) {
    playWhenReady_ = true;
    prepareToPlay();
    return;
  }
  if (state_ == MoviePlaybackState::Playing) return;
  startedAt_ = now() - position_;
  state_ = MoviePlaybackState::Playing;
  if (reader_->hasAudio() && !sound_) {
    sound_ = audio::OutputQueue::create(reader_->sampleRate(), reader_->channels(),
                                        [](audio::OutputQueue& q, audio::OutputQueue::Buffer* b) { q.freeBuffer(b); },
                                        &RunLoop::main());
  }
  feedSound(position_);
  if (sound_) sound_->start();
  std::weak_ptr<bool> alive = aliveToken();
  timer_ = RunLoop::main().scheduleTimer(kTick, true, [this, alive](Timer&) {
    if (alive.lock()) tick();
  });
  postPlaybackStateChanged();
}

void FfmpegMoviePlayer::pause() {
  if (state_ != MoviePlaybackState::Playing) return;
  position_ = currentPlaybackTime();
  state_ = MoviePlaybackState::Paused;
  stopTimer();
  if (sound_) sound_->pause();
  postPlaybackStateChanged();
}

void FfmpegMoviePlayer::stop() {
  playWhenReady_ = false;
  stopTimer();
  dropSound();
  // Reopening is skipped when already stopped at 0, where the reader already stands at the clip's
  // start.
  const bool wasStopped = state_ == MoviePlaybackState::Stopped && position_ == 0;
  state_ = MoviePlaybackState::Stopped;
  position_ = 0;
  if (reader_ && !wasStopped) rewind();
  postPlaybackStateChanged();
}

double FfmpegMoviePlayer::currentPlaybackTime() const {
  if (state_ != MoviePlaybackState::Playing) return position_;
  const double t = now() - startedAt_;
  return duration_ > 0 ? std::min(t, duration_) : t;
}

// Each sound unit due within kSoundAhead of t is copied into one output buffer; the unit is popped
// whether or not a buffer was obtained and enqueued.
void FfmpegMoviePlayer::feedSound(double t) {
  while (!sounds_.empty() && sounds_.front().time <= t + kSoundAhead) {
    ClipUnit& unit = sounds_.front();
    if (sound_ && !unit.samples.empty()) {
      const auto bytes = static_cast<uint32_t>(unit.samples.size() * sizeof(int16_t));
      if (auto* buffer = sound_->allocateBuffer(bytes)) {
        std::memcpy(buffer->audioData.data(), unit.samples.data(), bytes);
        buffer->audioDataByteSize = bytes;
        if (!sound_->enqueue(buffer)) sound_->freeBuffer(buffer);
      }
    }
    sounds_.pop_front();
  }
}

void FfmpegMoviePlayer::tick() {
  const double t = now() - startedAt_;
  fill(t + kSoundAhead);
  // A picture whose successor is due as well is skipped (a late tick).
  while (!pictures_.empty() && pictures_.front().time <= t) {
    // Pictures at 1.00, 1.04 and 1.08 with t 1.05: 1.00 is dropped, 1.04 shown, and 1.08 waits; at
    // most one picture shows per tick.
    if (pictures_.size() > 1 && pictures_[1].time <= t) {
      pictures_.pop_front();
      continue;
    }
    showPicture(pictures_.front());
    pictures_.pop_front();
    break;
  }
  feedSound(t);
  // With duration_ 0 the clip ends once everything decoded has been handed out.
  if (readerDone_ && pictures_.empty() && sounds_.empty() && t >= duration_) ended();
}

void FfmpegMoviePlayer::ended() {
  // A reader that stopped on an error turns the end into a playback error.
  const bool broken = reader_->failed();
  stopTimer();
  // What is queued has had its time on the clock; let it finish.
  if (sound_) sound_->stop(false);
  state_ = MoviePlaybackState::Stopped;
  // Leaving position_ at the duration makes a later stop() reopen the reader.
  position_ = duration_;
  postPlaybackStateChanged();
  postFinished(broken ? kMovieFinishReasonPlaybackError : kMovieFinishReasonPlaybackEnded,
               broken ? "clip damaged" : "");
}

}  // namespace

std::unique_ptr<MoviePlayerController> createFfmpegMoviePlayer(const std::string& url) {
  return std::make_unique<FfmpegMoviePlayer>(url);
}

}  // namespace platform::media
