/*
 * Streams decoded 16-bit PCM music to a platform output queue. AddTrack opens a file, makes it the
 * current track and builds a queue and buffers for it. The queue hands each played buffer back to
 * HandleOutputBuffer on the main run loop, which refills it from the file and enqueues it again,
 * looping or stopping at the end. When the queue stops, HandleRunningChanged drops it and builds a
 * fresh one primed from the start. A short track is read once into a single buffer that is
 * replayed without rereading.
 */
#include "engine/sound/AudioQueueServicesMgr.h"

#include <algorithm>

#include "platform/foundation/log.h"
#include "platform/runloop/run_loop.h"

namespace {
constexpr int kErrFile = -1;
constexpr int kErrQueue = -2;
constexpr int kErrNoTrack = -3;
// Streaming buffers are clamped to 16 KiB to 64 KiB and aim at half a second of sound.
constexpr uint32_t kMaxBufferSize = 0x10000;
constexpr uint32_t kMinBufferSize = 0x4000;
constexpr double kBufferSeconds = 0.5;
}  // namespace

AudioQueueServicesMgr::AudioQueueServicesMgr() = default;

AudioQueueServicesMgr::~AudioQueueServicesMgr() { DisposeQueue(); }

// The queue goes first because its callbacks index into tracks_.
void AudioQueueServicesMgr::ClearTracks() {
  DisposeQueue();
  tracks_.clear();
  currentTrack_ = 0;
  currentPacket_ = 0;
}

// Returns 0 or a negative error code. If the queue or buffers fail, the track stays in tracks_ and
// is still the current one.
int AudioQueueServicesMgr::AddTrack(const std::string& path) {
  Track t;
  t.path = path;
  std::string why;
  t.file = platform::audio::SoundFile::open(path, &why);
  if (!t.file) {
    platform::logDiag("sound", "cannot open music %s: %s", path.c_str(), why.c_str());
    return kErrFile;
  }
  t.format = t.file->format();
  if (t.format.frames == 0) {
    platform::logDiag("sound", "music %s holds no sound", path.c_str());
    return kErrFile;
  }
  // A known length gives the byte count as frames × channels × 2, so 44100 stereo frames are
  // 176400 bytes. A negative frame count leaves audioDataByteCount as it was.
  if (t.format.frames > 0) t.audioDataByteCount = t.format.frames * t.format.channels * 2;
  tracks_.push_back(std::move(t));
  currentTrack_ = tracks_.size() - 1;
  if (int err = CreateQueue(); err != 0) return err;
  return CreateBuffers();
}

int AudioQueueServicesMgr::CreateQueue() {
  if (tracks_.empty()) return kErrNoTrack;
  const Track& t = tracks_[currentTrack_];
  // The callbacks capture this, and the destructor disposes the queue so they cannot outlive the
  // manager.
  queue_ = platform::audio::OutputQueue::create(
      t.format.sampleRate, t.format.channels,
      [this](platform::audio::OutputQueue& q, platform::audio::OutputQueue::Buffer* b) { HandleOutputBuffer(q, b); },
      &platform::RunLoop::main());
  if (!queue_) {
    platform::logDiag("sound", "no output queue for music %s", t.path.c_str());
    return kErrQueue;
  }
  queue_->setRunningListener([this](platform::audio::OutputQueue&, bool running) { HandleRunningChanged(running); });
  restart_ = false;
  // Every new queue gets the stored volume, so a SetVolume made while no queue existed still
  // applies.
  queue_->setVolume(volume_);
  return 0;
}

int AudioQueueServicesMgr::CreateBuffers() {
  if (!queue_) return kErrQueue;
  Track& t = tracks_[currentTrack_];
  // Decoded PCM: one packet is one frame.
  const uint32_t maxPacketSize = static_cast<uint32_t>(t.format.channels * 2);
  const int64_t packets = static_cast<int64_t>(t.format.sampleRate * kBufferSeconds);
  // At 44100 Hz stereo, 22050 packets × 4 bytes = 88200, which is capped to 65536, so 16384
  // packets are read per buffer. At 8000 Hz mono, 4000 × 2 = 8000 is raised to 16384.
  uint32_t size = static_cast<uint32_t>(packets * maxPacketSize);
  if (size > kMaxBufferSize && size > maxPacketSize)
    size = kMaxBufferSize;
  else if (size < kMinBufferSize)
    size = kMinBufferSize;
  numPacketsToRead_ = size / maxPacketSize;
  bufferByteSize_ = size;

  int count = kNumberBuffers;
  t.wholeFile = false;
  t.readComplete = false;
  // A track shorter than three buffers is read whole into one buffer. With 65536-byte buffers that
  // means under 196608 bytes, about 1.1 s of 44100 Hz stereo.
  if (t.audioDataByteCount > 0 && t.audioDataByteCount <= 0xFFFFFFFFll &&
      3 * static_cast<int64_t>(size) > t.audioDataByteCount) {
    t.wholeFile = true;
    numPacketsToRead_ = t.format.frames;
    bufferByteSize_ = static_cast<uint32_t>(t.audioDataByteCount);
    count = 1;
  }
  // Slots beyond count stay null.
  std::fill(std::begin(buffers_), std::end(buffers_), nullptr);
  for (int i = 0; i < count; ++i) {
    buffers_[i] = queue_->allocateBuffer(bufferByteSize_);
    HandleOutputBuffer(*queue_, buffers_[i]);
    // Filling a buffer can end the track and stop the queue, so queue_ is checked before the next
    // buffer is allocated.
    if (!queue_) return kErrQueue;
  }
  if (t.wholeFile) {
    t.readComplete = true;
    // A second copy in flight lets the track loop without waiting for the first to come back.
    if (!stopAtEnd_ && queue_->queuedBuffers() == 1) queue_->enqueue(buffers_[0]);
  }
  return 0;
}

void AudioQueueServicesMgr::DisposeQueue() {
  // The listener is removed first, so tearing the queue down cannot reach HandleRunningChanged and
  // start a rebuild.
  if (queue_) queue_->setRunningListener(nullptr);
  queue_.reset();
  std::fill(std::begin(buffers_), std::end(buffers_), nullptr);
  pendingFree_.clear();
}

int64_t AudioQueueServicesMgr::ReadPackets(Track& t, platform::audio::OutputQueue::Buffer* buffer) {
  const int bpf = t.format.channels * 2;
  // Seeks only when the file is not already at currentPacket_. A failed seek returns 0, which
  // callers treat as the end of the file.
  if (t.filePosition != currentPacket_) {
    if (!t.file->seek(currentPacket_)) return 0;
    t.filePosition = currentPacket_;
  }
  // Reads at most numPacketsToRead_ frames and never more than the buffer holds. The byte size
  // written back is what was actually read.
  const int64_t room = static_cast<int64_t>(buffer->audioData.size()) / bpf;
  const int64_t want = std::min(numPacketsToRead_, room);
  const int64_t n = t.file->readFrames(reinterpret_cast<int16_t*>(buffer->audioData.data()), want);
  t.filePosition += n;
  buffer->audioDataByteSize = static_cast<uint32_t>(n * bpf);
  return n;
}

void AudioQueueServicesMgr::HandleOutputBuffer(platform::audio::OutputQueue& queue,
                                               platform::audio::OutputQueue::Buffer* buffer) {
  // Buffers listed in pendingFree_ are freed on return instead of refilled.
  if (auto it = std::find(pendingFree_.begin(), pendingFree_.end(), buffer); it != pendingFree_.end()) {
    pendingFree_.erase(it);
    queue.freeBuffer(buffer);
    return;
  }
  if (tracks_.empty()) return;
  Track& t = tracks_[currentTrack_];
  // The buffer already holds the whole track, so it is enqueued again as is, without touching the
  // file.
  if (t.wholeFile && t.readComplete && !stopAtEnd_) {
    queue.enqueue(buffer);
    currentPacket_ += numPacketsToRead_;
    return;
  }
  int64_t n = ReadPackets(t, buffer);
  if (n > 0) {
    queue.enqueue(buffer);
    currentPacket_ += n;
    return;
  }
  // End of the file.
  currentPacket_ = 0;
  if (t.wholeFile) t.readComplete = true;
  if (stopAtEnd_) {
    queue.stop(false);  // after what is queued has played
    return;
  }
  n = ReadPackets(t, buffer);  // start over at the first packet, no gap
  if (n > 0) {
    queue.enqueue(buffer);
    currentPacket_ += n;
  }
}

void AudioQueueServicesMgr::HandleRunningChanged(bool running) {
  // Only a stop is acted on; a queue that starts running needs nothing.
  if (running) return;
  // The stopped queue goes; a fresh one waits for the next Play from the start.
  DisposeQueue();
  bufferByteSize_ = 0;
  currentPacket_ = 0;
  numPacketsToRead_ = 0;
  if (CreateQueue() == 0) CreateBuffers();
}

void AudioQueueServicesMgr::SetLooping(bool loop) {
  // loop_ is the setting Play restores; stopAtEnd_ governs only the current run.
  loop_ = loop;
  stopAtEnd_ = !loop;
}

int AudioQueueServicesMgr::Play() {
  if (!queue_) return kErrQueue;
  if (queue_->isRunning()) queue_->stop(true);  // rebuilds the queue
  // The rebuild triggered by the stop can fail and leave no queue.
  if (!queue_) return kErrQueue;
  // A stop at the end applies to one run; the next Play plays as loaded.
  stopAtEnd_ = !loop_;
  // A rebuild made while stopAtEnd_ was set queued only one copy of a whole-file track, so looping
  // adds the second copy here.
  if (!tracks_.empty() && tracks_[currentTrack_].wholeFile && !stopAtEnd_ && queue_->queuedBuffers() == 1)
    queue_->enqueue(buffers_[0]);
  queue_->prime();
  return queue_->start() ? 0 : kErrQueue;
}

int AudioQueueServicesMgr::Stop(bool atEnd) {
  // Stopping at the end only marks the run; the queue stops by itself once the end of the file has
  // played.
  if (atEnd) {
    stopAtEnd_ = true;
    return 0;
  }
  if (!queue_) return kErrQueue;
  return queue_->stop(true) ? 0 : kErrQueue;
}

int AudioQueueServicesMgr::Pause() {
  if (!queue_) return kErrQueue;
  return queue_->pause() ? 0 : kErrQueue;
}

int AudioQueueServicesMgr::Resume() {
  if (!queue_) return kErrQueue;
  return queue_->start() ? 0 : kErrQueue;
}

int AudioQueueServicesMgr::SetVolume(float volume) {
  // The volume is stored even with no queue and is applied by the next CreateQueue, though this
  // call then returns kErrQueue.
  volume_ = volume;
  if (!queue_) return kErrQueue;
  return queue_->setVolume(volume) ? 0 : kErrQueue;
}

bool AudioQueueServicesMgr::IsRunning() const { return queue_ && queue_->isRunning(); }
