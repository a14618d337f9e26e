#pragma once
// A streaming output queue over one OpenAL source: the client fills buffers of
// 16-bit interleaved PCM and enqueues them; each played buffer comes back to
// the client through its callback, on the main run loop, to be refilled. The
// queue can stop at once or after what is queued has played, and tells a
// listener when it starts and stops running.

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

namespace platform {
class RunLoop;
class Timer;
}

namespace platform::audio {

class OutputQueue {
 public:
  struct Buffer {
    std::vector<uint8_t> audioData;  // capacity
    uint32_t audioDataByteSize = 0;  // bytes filled
  };
  using BufferCallback = std::function<void(OutputQueue& queue, Buffer* buffer)>;
  using RunningListener = std::function<void(OutputQueue& queue, bool running)>;

  // Null when there is no output device or the format is not mono or stereo.
  // Played buffers are collected by a timer on `loop` while the queue runs;
  // with a null loop the owner calls poll() itself.
  static std::unique_ptr<OutputQueue> create(int sampleRate, int channels, BufferCallback callback,
                                             RunLoop* loop);
  ~OutputQueue();
  OutputQueue(const OutputQueue&) = delete;
  OutputQueue& operator=(const OutputQueue&) = delete;

  int sampleRate() const { return sampleRate_; }
  int channels() const { return channels_; }
  int bytesPerFrame() const { return 2 * channels_; }

  Buffer* allocateBuffer(uint32_t capacity);
  // Refused (false) while the buffer is enqueued.
  bool freeBuffer(Buffer* buffer);
  // Refused for an empty buffer or one that is not this queue's.
  bool enqueue(Buffer* buffer);
  int queuedBuffers() const { return static_cast<int>(inFlight_.size()); }

  // Called with true when the queue starts and false when it has stopped. May
  // destroy the queue; nothing of the queue is touched after it returns.
  void setRunningListener(RunningListener listener) { listener_ = std::move(listener); }

  bool prime() const { return true; }  // buffers are decoded when filled
  // Starts or, when paused, resumes.
  bool start();
  bool pause();
  // immediate: silences and drops what is queued at once; otherwise the queue
  // stops when everything queued has played.
  bool stop(bool immediate);
  bool setVolume(float volume);
  float volume() const { return volume_; }
  // True from start() until the queue has stopped (also while paused).
  bool isRunning() const { return running_; }
  bool isPaused() const { return paused_; }

  // Hands played buffers back to the client, restarts the source after an
  // underrun and completes a pending stop.
  void poll();
  // poll() on every queue in the process (tests that mix on demand).
  static void pollAll();

 private:
  OutputQueue() = default;
  void startTimer();
  void stopTimer();
  void notifyRunning(bool running);
  void collectPlayed();
  void playSourceIfStarved();

  unsigned source_ = 0;
  int sampleRate_ = 0;
  int channels_ = 0;
  int alFormat_ = 0;
  float volume_ = 1.0f;
  bool running_ = false;
  bool paused_ = false;
  bool stopping_ = false;
  BufferCallback callback_;
  RunningListener listener_;
  RunLoop* loop_ = nullptr;
  std::shared_ptr<Timer> timer_;
  std::vector<std::unique_ptr<Buffer>> buffers_;
  std::deque<std::pair<unsigned, Buffer*>> inFlight_;  // OpenAL buffer, client buffer; in play order
  std::deque<Buffer*> played_;  // unqueued, not yet handed back
  std::vector<unsigned> spareAlBuffers_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace platform::audio
