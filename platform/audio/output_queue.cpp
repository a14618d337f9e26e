#include "platform/audio/output_queue.h"

#include <AL/al.h>
#include <AL/alc.h>

#include <algorithm>
#include <mutex>
#include <set>

#include "platform/audio/audio_output.h"
#include "platform/runloop/run_loop.h"

namespace platform::audio {
namespace {

// How often a running queue looks for played buffers; far below the half
// second a music buffer lasts.
constexpr double kPollInterval = 0.05;

// Never destroyed: a queue may outlive the statics (a player kept by another
// static, or one destroyed at exit) and still leaves the set as it goes.
std::set<OutputQueue*>& liveQueues() {
  static auto* queues = new std::set<OutputQueue*>;
  return *queues;
}

}  // namespace

std::unique_ptr<OutputQueue> OutputQueue::create(int sampleRate, int channels, BufferCallback callback,
                                                 RunLoop* loop) {
  if (sampleRate <= 0 || (channels != 1 && channels != 2)) return nullptr;
  Output* out = Output::shared();
  if (!out) return nullptr;
  std::unique_ptr<OutputQueue> q(new OutputQueue());
  alGetError();
  alGenSources(1, &q->source_);
  if (alGetError() != AL_NO_ERROR || q->source_ == 0) return nullptr;
  // Music is not placed in the scene.
  alSourcei(q->source_, AL_SOURCE_RELATIVE, AL_TRUE);
  alSource3f(q->source_, AL_POSITION, 0, 0, 0);
  q->sampleRate_ = sampleRate;
  q->channels_ = channels;
  q->alFormat_ = channels == 1 ? AL_FORMAT_MONO16 : AL_FORMAT_STEREO16;
  q->callback_ = std::move(callback);
  q->loop_ = loop;
  liveQueues().insert(q.get());
  return q;
}

OutputQueue::~OutputQueue() {
  *alive_ = false;
  stopTimer();
  liveQueues().erase(this);
  if (source_) {
    alSourceStop(source_);
    alSourcei(source_, AL_BUFFER, 0);
    alDeleteSources(1, &source_);
  }
  for (auto& [al, buf] : inFlight_) spareAlBuffers_.push_back(al);
  if (!spareAlBuffers_.empty())
    alDeleteBuffers(static_cast<ALsizei>(spareAlBuffers_.size()), spareAlBuffers_.data());
}

OutputQueue::Buffer* OutputQueue::allocateBuffer(uint32_t capacity) {
  auto b = std::make_unique<Buffer>();
  b->audioData.resize(capacity);
  buffers_.push_back(std::move(b));
  return buffers_.back().get();
}

bool OutputQueue::freeBuffer(Buffer* buffer) {
  for (auto& [al, b] : inFlight_)
    if (b == buffer) return false;
  if (std::find(played_.begin(), played_.end(), buffer) != played_.end()) return false;
  auto it = std::find_if(buffers_.begin(), buffers_.end(), [&](auto& p) { return p.get() == buffer; });
  if (it == buffers_.end()) return false;
  buffers_.erase(it);
  return true;
}

bool OutputQueue::enqueue(Buffer* buffer) {
  // A queue stopping after what it holds takes nothing more.
  if (!buffer || stopping_) return false;
  if (std::none_of(buffers_.begin(), buffers_.end(), [&](auto& p) { return p.get() == buffer; })) return false;
  const uint32_t frameBytes = static_cast<uint32_t>(bytesPerFrame());
  uint32_t bytes = std::min<uint32_t>(buffer->audioDataByteSize, static_cast<uint32_t>(buffer->audioData.size()));
  bytes -= bytes % frameBytes;
  if (bytes == 0) return false;
  // A stopped source counts everything it holds as played, so what it did play
  // comes off before anything new goes on.
  ALint state = 0;
  alGetSourcei(source_, AL_SOURCE_STATE, &state);
  if (state == AL_STOPPED) collectPlayed();
  alGetError();
  ALuint al = 0;
  if (!spareAlBuffers_.empty()) {
    al = spareAlBuffers_.back();
    spareAlBuffers_.pop_back();
  } else {
    alGenBuffers(1, &al);
    if (alGetError() != AL_NO_ERROR) return false;
  }
  alBufferData(al, alFormat_, buffer->audioData.data(), static_cast<ALsizei>(bytes), sampleRate_);
  alSourceQueueBuffers(source_, 1, &al);
  if (alGetError() != AL_NO_ERROR) {
    spareAlBuffers_.push_back(al);
    return false;
  }
  inFlight_.emplace_back(al, buffer);
  if (running_ && !paused_ && state != AL_PLAYING) alSourcePlay(source_);
  return true;
}

void OutputQueue::collectPlayed() {
  ALint processed = 0;
  alGetSourcei(source_, AL_BUFFERS_PROCESSED, &processed);
  while (processed-- > 0 && !inFlight_.empty()) {
    ALuint al = 0;
    alSourceUnqueueBuffers(source_, 1, &al);
    if (al == 0) break;
    // Buffers come back in the order they were queued.
    auto [front, buf] = inFlight_.front();
    inFlight_.pop_front();
    spareAlBuffers_.push_back(front);
    played_.push_back(buf);
  }
}

void OutputQueue::playSourceIfStarved() {
  ALint state = 0;
  alGetSourcei(source_, AL_SOURCE_STATE, &state);
  if (state == AL_PLAYING || inFlight_.empty()) return;
  // A source that ran dry has stopped and would replay its whole queue from
  // the start: take out what it has finished first.
  if (state == AL_STOPPED) collectPlayed();
  if (!inFlight_.empty()) alSourcePlay(source_);
}

bool OutputQueue::start() {
  alGetError();
  const bool wasRunning = running_;
  running_ = true;
  paused_ = false;
  stopping_ = false;
  if (!inFlight_.empty()) alSourcePlay(source_);
  const bool ok = alGetError() == AL_NO_ERROR;
  startTimer();
  if (!wasRunning) notifyRunning(true);
  return ok;
}

bool OutputQueue::pause() {
  if (!running_) return true;
  alGetError();
  alSourcePause(source_);
  paused_ = true;
  stopTimer();
  return alGetError() == AL_NO_ERROR;
}

bool OutputQueue::stop(bool immediate) {
  if (!running_) return true;
  if (!immediate) {
    // Completed by poll() once everything queued has played.
    stopping_ = true;
    return true;
  }
  alGetError();
  alSourceStop(source_);
  alSourcei(source_, AL_BUFFER, 0);
  const bool ok = alGetError() == AL_NO_ERROR;
  for (auto& [al, buf] : inFlight_) spareAlBuffers_.push_back(al);
  inFlight_.clear();
  played_.clear();
  running_ = false;
  paused_ = false;
  stopping_ = false;
  stopTimer();
  notifyRunning(false);  // may destroy this queue
  return ok;
}

bool OutputQueue::setVolume(float volume) {
  alGetError();
  volume_ = volume;
  alSourcef(source_, AL_GAIN, volume);
  return alGetError() == AL_NO_ERROR;
}

void OutputQueue::poll() {
  if (!running_ || paused_) return;
  if (Output* out = Output::shared(); !out || out->isSuspended()) return;
  std::shared_ptr<bool> alive = alive_;

  collectPlayed();
  while (!played_.empty()) {
    Buffer* b = played_.front();
    played_.pop_front();
    if (callback_) callback_(*this, b);
    if (!*alive || !running_) return;
  }
  if (stopping_ && inFlight_.empty()) {
    running_ = false;
    stopping_ = false;
    alSourceStop(source_);
    stopTimer();
    notifyRunning(false);  // may destroy this queue
    return;
  }
  playSourceIfStarved();
}

void OutputQueue::pollAll() {
  // A callback may create or destroy queues; poll a snapshot of those still alive.
  std::vector<OutputQueue*> snapshot(liveQueues().begin(), liveQueues().end());
  for (OutputQueue* q : snapshot)
    if (liveQueues().count(q)) q->poll();
}

void OutputQueue::startTimer() {
  if (!loop_ || timer_) return;
  std::weak_ptr<bool> alive = alive_;
  timer_ = loop_->scheduleTimer(kPollInterval, true, [this, alive](Timer&) {
    if (auto a = alive.lock(); a && *a) poll();
  });
}

void OutputQueue::stopTimer() {
  if (timer_) {
    timer_->invalidate();
    timer_.reset();
  }
}

void OutputQueue::notifyRunning(bool running) {
  if (!listener_) return;
  RunningListener listener = listener_;  // the call may destroy this queue
  listener(*this, running);
}

}  // namespace platform::audio
