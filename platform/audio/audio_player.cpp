/*
 * Decodes a whole 16-bit mono or stereo sound into memory and plays it from there through an
 * OutputQueue with three rotating buffers. play() fills each buffer from readFrame_ and starts the
 * queue. Each time the queue hands back a played buffer on the main run loop, refill() advances
 * playedFrame_ to that buffer's end and fills it again, and fill() wraps to the start while loops
 * are left. inFlight_ maps each queued buffer to the frames it holds, which is how the heard
 * position is known.
 */
#include "platform/audio/audio_player.h"

#include <algorithm>
#include <cstring>

#include "platform/audio/sound_file.h"
#include "platform/runloop/run_loop.h"

namespace platform::audio {

namespace {
constexpr int64_t kBufferFrames = 4096;
constexpr int kBufferCount = 3;
}  // namespace

std::unique_ptr<AudioPlayer> AudioPlayer::open(const std::filesystem::path& path, std::string* error,
                                               size_t maxSamples, const std::atomic<bool>* stop) {
  // A larger cap from the caller is lowered to kMaxSamples.
  maxSamples = std::min(maxSamples, kMaxSamples);
  auto file = SoundFile::open(path, error);
  if (!file) return nullptr;
  const StreamFormat& f = file->format();
  // Format is checked before any decoding is done.
  if (f.sampleRate <= 0 || (f.channels != 1 && f.channels != 2)) {
    if (error) *error = "unsupported channel layout";
    return nullptr;
  }
  std::unique_ptr<AudioPlayer> p(new AudioPlayer());
  p->path_ = path;
  p->sampleRate_ = f.sampleRate;
  p->channels_ = f.channels;
  // The frames are counted as they are read, not taken from the header.
  constexpr int64_t kChunk = 8192;
  std::vector<int16_t> chunk(static_cast<size_t>(kChunk * f.channels));
  // Each chunk holds up to 8192 frames, that is 16384 samples for stereo. The cap is checked
  // before appending, so samples_ never exceeds maxSamples.
  for (int64_t n; (n = file->readFrames(chunk.data(), kChunk)) > 0;) {
    // The stop flag is polled once per decoded chunk.
    if (stop && stop->load(std::memory_order_relaxed)) {
      if (error) *error = "stopped";
      return nullptr;
    }
    const size_t samples = static_cast<size_t>(n * f.channels);
    if (p->samples_.size() + samples > maxSamples) {
      if (error) *error = kTooLongError;
      return nullptr;
    }
    p->samples_.insert(p->samples_.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(samples));
  }
  // A file that decodes to nothing gives frames_ 0, which prepareToPlay() refuses.
  p->frames_ = static_cast<int64_t>(p->samples_.size() / static_cast<size_t>(f.channels));
  return p;
}

// The queue callbacks hold only weak pointers to alive_, and they do nothing to this player once
// those pointers have expired.
AudioPlayer::~AudioPlayer() { *alive_ = false; }

bool AudioPlayer::prepareToPlay() {
  // The queue is made once and reused by every later play().
  if (queue_) return true;
  if (frames_ <= 0) return false;
  std::weak_ptr<bool> alive = alive_;
  queue_ = OutputQueue::create(
      sampleRate_, channels_,
      [this, alive](OutputQueue&, OutputQueue::Buffer* b) {
        // Called back on the main run loop with a buffer the queue has finished playing.
        if (!alive.expired()) refill(b);
      },
      &RunLoop::main());
  if (!queue_) return false;
  queue_->setRunningListener([this, alive](OutputQueue&, bool running) {
    // Any stop of the queue, whether it drained or was stopped, clears playing_.
    if (!alive.expired() && !running) playing_ = false;
  });
  queue_->setVolume(volume_);
  for (int i = 0; i < kBufferCount; ++i)
    buffers_.push_back(queue_->allocateBuffer(static_cast<uint32_t>(kBufferFrames * 2 * channels_)));
  return true;
}

bool AudioPlayer::fill(OutputQueue::Buffer* buffer) {
  // At the end of the sound, loopsLeft_ 0 finishes, a positive value counts down one pass, and a
  // negative value loops forever. With numberOfLoops 1 the sound plays twice.
  if (readFrame_ >= frames_) {
    if (loopsLeft_ == 0) return false;
    if (loopsLeft_ > 0) --loopsLeft_;
    readFrame_ = 0;
  }
  // A sound of 10000 frames is queued as 4096, 4096, then 1808 frames.
  const int64_t n = std::min(kBufferFrames, frames_ - readFrame_);
  std::memcpy(buffer->audioData.data(), samples_.data() + readFrame_ * channels_,
              static_cast<size_t>(n * channels_) * sizeof(int16_t));
  buffer->audioDataByteSize = static_cast<uint32_t>(n * channels_ * 2);
  // A buffer is recorded as in flight only once the queue has accepted it.
  if (!queue_->enqueue(buffer)) return false;
  inFlight_[buffer] = {readFrame_, n};
  readFrame_ += n;
  return true;
}

void AudioPlayer::refill(OutputQueue::Buffer* buffer) {
  auto it = inFlight_.find(buffer);
  if (it != inFlight_.end()) {
    // Heard position is the end of the finished buffer, wrapping to 0 at the end of the sound.
    playedFrame_ = it->second.first + it->second.second;
    if (playedFrame_ >= frames_) playedFrame_ = 0;
    inFlight_.erase(it);
  }
  // After stop() a returned buffer stays idle until play() fills it again.
  if (!playing_) return;
  // Nothing more to play: the queue stops once what it holds has played.
  if (!fill(buffer) && inFlight_.empty()) queue_->stop(false);
}

bool AudioPlayer::play() {
  if (playing_) return true;
  if (!prepareToPlay()) return false;
  // Resumes from the heard position; the loop count restarts only when playing from the beginning.
  readFrame_ = playedFrame_;
  if (readFrame_ == 0) loopsLeft_ = numberOfLoops_;
  inFlight_.clear();
  playing_ = true;
  for (OutputQueue::Buffer* b : buffers_)
    if (!fill(b)) break;
  // Playback fails when no buffer could be queued or the queue would not start.
  if (inFlight_.empty() || !queue_->start()) {
    playing_ = false;
    if (queue_) queue_->stop(true);
    return false;
  }
  return true;
}

void AudioPlayer::stop() {
  if (!playing_) return;
  playing_ = false;
  // What was queued and not heard is dropped; the time stays at what was heard.
  queue_->stop(true);
  inFlight_.clear();
  // The next play() queues the dropped frames again.
  readFrame_ = playedFrame_;
}

double AudioPlayer::duration() const { return sampleRate_ ? static_cast<double>(frames_) / sampleRate_ : 0; }

double AudioPlayer::currentTime() const {
  return sampleRate_ ? static_cast<double>(playedFrame_) / sampleRate_ : 0;
}

void AudioPlayer::setCurrentTime(double seconds) {
  const bool wasPlaying = playing_;
  stop();
  const double frame = std::clamp(seconds, 0.0, duration()) * sampleRate_;
  // At 44100 Hz with 88200 frames, setCurrentTime(5) clamps to 2 s, which is frame 88200, and is
  // then capped at the last frame, 88199. A negative time gives 0.
  playedFrame_ = readFrame_ = std::min<int64_t>(static_cast<int64_t>(frame), frames_ > 0 ? frames_ - 1 : 0);
  if (wasPlaying) play();
}

void AudioPlayer::setVolume(float volume) {
  volume_ = std::clamp(volume, 0.0f, 1.0f);
  if (queue_) queue_->setVolume(volume_);
}

void AudioPlayer::setNumberOfLoops(int loops) {
  numberOfLoops_ = loops;
  // Also resets the remaining count, even during playback.
  loopsLeft_ = loops;
}

}  // namespace platform::audio
