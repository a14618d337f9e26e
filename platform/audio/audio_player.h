#pragma once
// A player for one sound file, for content that brings its own sounds (ads):
// the file is decoded into memory when opened (up to a size cap), played
// through a streaming output queue, looped a given number of times, and can be
// stopped and resumed where it stopped. Main thread only.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/audio/output_queue.h"

namespace platform::audio {

class AudioPlayer {
 public:
  // Decoded sound bigger than this is refused (about three minutes of CD-quality stereo).
  static constexpr size_t kMaxSamples = 16u * 1024 * 1024;
  // The error of a sound past the samples it was allowed.
  static constexpr const char* kTooLongError = "sound too long";

  // Null (with `error` set) when the file is missing, not a sound, or longer
  // than `maxSamples` (at most kMaxSamples) decoded; also when `stop` is set
  // (by another thread) while it decodes.
  static std::unique_ptr<AudioPlayer> open(const std::filesystem::path& path, std::string* error = nullptr,
                                           size_t maxSamples = kMaxSamples, const std::atomic<bool>* stop = nullptr);
  ~AudioPlayer();
  AudioPlayer(const AudioPlayer&) = delete;
  AudioPlayer& operator=(const AudioPlayer&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // The memory the decoded sound takes.
  size_t decodedBytes() const { return samples_.size() * sizeof(int16_t); }
  // Makes the output queue; false when there is no sound output.
  bool prepareToPlay();
  // Plays from the current time; false when it cannot play.
  bool play();
  // Stops; the current time stays where the sound was (play() goes on from there).
  void stop();
  bool isPlaying() const { return playing_; }

  double duration() const;
  double currentTime() const;
  void setCurrentTime(double seconds);
  float volume() const { return volume_; }
  void setVolume(float volume);
  // 0 plays once, n plays n + 1 times, negative loops until stopped.
  int numberOfLoops() const { return numberOfLoops_; }
  void setNumberOfLoops(int loops);

 private:
  AudioPlayer() = default;
  void refill(OutputQueue::Buffer* buffer);
  bool fill(OutputQueue::Buffer* buffer);

  std::filesystem::path path_;
  std::vector<int16_t> samples_;
  int sampleRate_ = 0;
  int channels_ = 0;
  int64_t frames_ = 0;
  std::unique_ptr<OutputQueue> queue_;
  std::vector<OutputQueue::Buffer*> buffers_;
  std::map<OutputQueue::Buffer*, std::pair<int64_t, int64_t>> inFlight_;  // buffer -> start frame, frames
  int64_t readFrame_ = 0;    // next frame to queue
  int64_t playedFrame_ = 0;  // the frame the listener hears now
  int loopsLeft_ = 0;
  int numberOfLoops_ = 0;
  float volume_ = 1.0f;
  bool playing_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace platform::audio
