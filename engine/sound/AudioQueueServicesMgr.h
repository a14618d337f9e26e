#pragma once
// The music player: streams one track through an output queue in buffers of
// about half a second, loops it without a gap or lets it play to its end, and
// rebuilds its queue whenever the queue stops, ready for the next Play.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/audio/output_queue.h"
#include "platform/audio/sound_file.h"

class AudioQueueServicesMgr {
 public:
  struct Track {
    std::string path;
    std::unique_ptr<platform::audio::SoundFile> file;
    platform::audio::StreamFormat format;
    int64_t audioDataByteCount = -1;  // decoded bytes; -1 when the length is unknown
    bool wholeFile = false;           // fits in one buffer, which is requeued as it is
    bool readComplete = false;
    int64_t filePosition = 0;         // next frame the file will read
  };

  static constexpr int kNumberBuffers = 3;

  AudioQueueServicesMgr();
  ~AudioQueueServicesMgr();
  AudioQueueServicesMgr(const AudioQueueServicesMgr&) = delete;
  AudioQueueServicesMgr& operator=(const AudioQueueServicesMgr&) = delete;

  // Status codes: 0 on success.
  void ClearTracks();
  // Opens the file and builds the queue and its buffers (not started).
  int AddTrack(const std::string& path);
  int Play();
  // atEnd: the track plays to its end, then stops; otherwise stops at once.
  int Stop(bool atEnd);
  int Pause();
  int Resume();
  int SetVolume(float volume);
  bool IsRunning() const;

  // Whether Play loops the track (false: it plays once, then stops).
  void SetLooping(bool loop);

  float volume() const { return volume_; }
  bool stopAtEnd() const { return stopAtEnd_; }
  int64_t currentPacket() const { return currentPacket_; }
  uint32_t bufferByteSize() const { return bufferByteSize_; }
  int64_t numPacketsToRead() const { return numPacketsToRead_; }
  const std::vector<Track>& tracks() const { return tracks_; }
  platform::audio::OutputQueue* queue() const { return queue_.get(); }

 private:
  int CreateQueue();
  int CreateBuffers();
  void DisposeQueue();
  void HandleOutputBuffer(platform::audio::OutputQueue& queue, platform::audio::OutputQueue::Buffer* buffer);
  void HandleRunningChanged(bool running);
  int64_t ReadPackets(Track& track, platform::audio::OutputQueue::Buffer* buffer);

  std::unique_ptr<platform::audio::OutputQueue> queue_;
  platform::audio::OutputQueue::Buffer* buffers_[kNumberBuffers] = {};
  uint32_t bufferByteSize_ = 0;
  int64_t currentPacket_ = 0;
  int64_t numPacketsToRead_ = 0;
  float volume_ = 1.0f;
  std::vector<Track> tracks_;
  size_t currentTrack_ = 0;
  bool restart_ = false;
  std::vector<platform::audio::OutputQueue::Buffer*> pendingFree_;
  bool stopAtEnd_ = false;
  bool loop_ = true;
};
