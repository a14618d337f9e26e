/*
 * Exercises OutputQueue against the shared output in loopback mode, where nothing plays in real
 * time. Each test enqueues tone buffers and drives the mix by hand through play(), which renders
 * 20 ms steps and then polls the queue so finished buffers reach the callback. Results are judged
 * from the loudness of each 10 ms window of what was rendered. The fixture's callback records each
 * returned buffer and, when refill is set, queues it again, while the running listener records
 * every start and stop notice.
 */
#include "platform/audio/output_queue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

#include "platform/audio/audio_output.h"
#include "platform/audio/loopback_recorder.h"
#include "platform/audio/sound_file.h"
#include "platform/testing/temp_dir.h"

namespace platform::audio {
namespace {

// Every test of this binary mixes on demand.
class LoopbackEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { configureOutput({OutputBackend::Loopback, {}, 44100}); }
  void TearDown() override { Output::closeShared(); }
};
// Google Test owns the registered environment and runs its SetUp before the first test and its
// TearDown after the last, so every fixture finds the same shared output already in loopback mode.
const auto* const kEnv = ::testing::AddGlobalTestEnvironment(new LoopbackEnvironment);

constexpr int kRate = 22050;

class OutputQueueTest : public ::testing::Test {
 protected:
  void SetUp() override {
    out = Output::shared();
    ASSERT_NE(out, nullptr);
    ASSERT_EQ(out->backend(), OutputBackend::Loopback);
    // The queue plays mono at 22050 Hz into the 44100 Hz output. The callback runs from poll();
    // with refill set it hands each finished buffer straight back, so three buffers can keep the
    // stream fed for as long as the test mixes.
    queue = OutputQueue::create(kRate, 1, [this](OutputQueue& q, OutputQueue::Buffer* b) {
      returned.push_back(b);
      if (refill) q.enqueue(b);
    }, nullptr);
    ASSERT_NE(queue, nullptr);
    queue->setRunningListener([this](OutputQueue&, bool running) { runningEvents.push_back(running); });
  }

  // A buffer holding `seconds` of a steady tone.
  OutputQueue::Buffer* toneBuffer(double seconds) {
    // For example, 0.1 s gives 2205 frames, so 4410 bytes of 16-bit mono samples; the byte size is
    // set to exactly what was written.
    const size_t frames = static_cast<size_t>(seconds * kRate);
    auto* b = queue->allocateBuffer(static_cast<uint32_t>(frames * 2));
    auto* s = reinterpret_cast<int16_t*>(b->audioData.data());
    for (size_t i = 0; i < frames; ++i) s[i] = static_cast<int16_t>(10000 * std::sin(2 * M_PI * 440 * i / kRate));
    b->audioDataByteSize = static_cast<uint32_t>(frames * 2);
    return b;
  }

  // Mixes `seconds` in 20 ms steps, collecting played buffers after each step
  // as the run loop's timer would; returns the RMS of each 10 ms of output.
  std::vector<double> play(double seconds) {
    std::vector<double> windows;
    // At the 44100 Hz the environment sets, a step is 882 frames (20 ms) and a window 441 frames
    // (10 ms), so each step yields two windows.
    const int step = out->sampleRate() / 50, window = out->sampleRate() / 100;
    // The small tolerance stops accumulated rounding in t from adding one more step, so play(0.2)
    // renders exactly 10 steps and 20 windows.
    for (double t = 0; t < seconds - 1e-9; t += 0.02) {
      std::vector<int16_t> pcm;
      out->render(step, &pcm);
      for (int w = 0; w + window <= step; w += window) {
        double e = 0;
        // The rendered frames are interleaved stereo, so window w spans samples 2w up to
        // 2(w+window), and the mean is taken over both channels.
        for (int i = 2 * w; i < 2 * (w + window); ++i) e += double(pcm[i]) * pcm[i];
        windows.push_back(std::sqrt(e / (2 * window)));
      }
      // A running listener may have destroyed the queue during an earlier step, hence the check.
      if (queue) queue->poll();
    }
    return windows;
  }
  static int loudWindows(const std::vector<double>& w) {
    int n = 0;
    // The source tone's RMS is about 7071 while silence is near zero, so 500 tells them apart with
    // margin.
    for (double v : w) n += v > 500;
    return n;
  }

  Output* out = nullptr;
  std::unique_ptr<OutputQueue> queue;
  std::vector<OutputQueue::Buffer*> returned;
  std::vector<bool> runningEvents;
  bool refill = false;
};

TEST_F(OutputQueueTest, PlayedBuffersComeBackInOrderOnlyOnceMixed) {
  auto* a = toneBuffer(0.1);
  auto* b = toneBuffer(0.1);
  auto* c = toneBuffer(0.1);
  ASSERT_TRUE(queue->enqueue(a));
  ASSERT_TRUE(queue->enqueue(b));
  ASSERT_TRUE(queue->enqueue(c));
  play(0.2);
  EXPECT_TRUE(returned.empty()) << "nothing plays before start";
  ASSERT_TRUE(queue->start());
  EXPECT_EQ(runningEvents, std::vector<bool>{true});
  // After 0.06 s only 60 % of the first 0.1 s buffer has played, so none is due back yet.
  play(0.06);
  EXPECT_TRUE(returned.empty());
  auto w = play(0.4);
  EXPECT_EQ(returned, (std::vector<OutputQueue::Buffer*>{a, b, c}));
  EXPECT_GE(loudWindows(w), 22);  // ~0.24 s of the 0.3 s were still to play
  EXPECT_TRUE(queue->isRunning()) << "a starved queue keeps running";
}

TEST_F(OutputQueueTest, RefillingFromTheCallbackKeepsTheOutputContinuous) {
  refill = true;
  for (int i = 0; i < 3; ++i) queue->enqueue(toneBuffer(0.1));
  queue->start();
  auto w = play(2.0);
  w.erase(w.begin());  // the first window starts the mix
  EXPECT_EQ(loudWindows(w), static_cast<int>(w.size())) << "a gap in the stream";
  // 2.0 s at 0.1 s a buffer plays about 20 buffers; 18 leaves room for start-up and for the buffer
  // still playing at the end.
  EXPECT_GE(returned.size(), 18u);
}

TEST_F(OutputQueueTest, StopAfterQueuedPlaysOutThenReportsStopped) {
  queue->enqueue(toneBuffer(0.2));
  queue->enqueue(toneBuffer(0.2));
  queue->start();
  play(0.1);
  // stop(false) lets the queue drain: 0.3 s of the 0.4 s remains, about 30 windows, and the last
  // 15 windows (0.15 s) fall after it has ended.
  ASSERT_TRUE(queue->stop(false));
  EXPECT_TRUE(queue->isRunning());
  auto w = play(0.6);
  EXPECT_FALSE(queue->isRunning());
  EXPECT_EQ(runningEvents, (std::vector<bool>{true, false}));
  EXPECT_GE(loudWindows(w), 25);                                  // the remaining ~0.3 s played
  EXPECT_EQ(loudWindows(std::vector<double>(w.end() - 15, w.end())), 0);  // then silence
  EXPECT_EQ(returned.size(), 2u);
}

TEST_F(OutputQueueTest, StopAtOnceSilencesAndDropsTheQueue) {
  // Refill stays on so that a callback queuing buffers again around the immediate stop would show
  // up as queued buffers or as sound.
  refill = true;
  queue->enqueue(toneBuffer(0.2));
  queue->enqueue(toneBuffer(0.2));
  queue->start();
  play(0.1);
  ASSERT_TRUE(queue->stop(true));
  EXPECT_EQ(runningEvents, (std::vector<bool>{true, false}));  // told at once
  EXPECT_FALSE(queue->isRunning());
  EXPECT_EQ(queue->queuedBuffers(), 0);
  auto w = play(0.3);
  EXPECT_EQ(loudWindows({w.begin() + 1, w.end()}), 0);  // after the fade-out of the first window
}

TEST_F(OutputQueueTest, PauseHoldsThePlaceAndStartResumes) {
  queue->enqueue(toneBuffer(0.3));
  queue->start();
  play(0.1);
  ASSERT_TRUE(queue->pause());
  EXPECT_TRUE(queue->isPaused());
  EXPECT_TRUE(queue->isRunning());
  // Pausing keeps the unplayed remainder, 0.2 s of the 0.3 s buffer, which shows as 15 to 22 loud
  // windows once start() resumes; nothing is returned while paused.
  auto paused = play(0.5);
  EXPECT_EQ(loudWindows({paused.begin() + 1, paused.end()}), 0);
  EXPECT_TRUE(returned.empty());
  ASSERT_TRUE(queue->start());
  EXPECT_EQ(runningEvents, std::vector<bool>{true}) << "resuming is not a new start";
  auto w = play(0.4);
  EXPECT_GE(loudWindows(w), 15);  // the ~0.2 s that was left
  EXPECT_LE(loudWindows(w), 22);
  EXPECT_EQ(returned.size(), 1u);
}

TEST_F(OutputQueueTest, AStarvedQueuePlaysAgainWhenFedWithoutReplayingOldBuffers) {
  auto* a = toneBuffer(0.1);
  queue->enqueue(a);
  queue->start();
  // After 0.3 s the 0.1 s buffer has played and come back, leaving the queue running but starved;
  // the new buffer should then give about 10 loud windows.
  play(0.3);
  ASSERT_EQ(returned.size(), 1u);
  auto* b = toneBuffer(0.1);
  ASSERT_TRUE(queue->enqueue(b));
  auto w = play(0.3);
  EXPECT_GE(loudWindows(w), 8);
  EXPECT_LE(loudWindows(w), 12) << "only the new buffer plays";
  EXPECT_EQ(returned, (std::vector<OutputQueue::Buffer*>{a, b}));
}

TEST_F(OutputQueueTest, RefusesEmptyForeignAndQueuedBuffers) {
  // A freshly allocated buffer with nothing written is refused as empty, as are a buffer the queue
  // did not allocate and a null pointer.
  auto* empty = queue->allocateBuffer(1000);
  EXPECT_FALSE(queue->enqueue(empty));
  OutputQueue::Buffer foreign;
  foreign.audioData.resize(100);
  foreign.audioDataByteSize = 100;
  EXPECT_FALSE(queue->enqueue(&foreign));
  EXPECT_FALSE(queue->enqueue(nullptr));
  auto* b = toneBuffer(0.05);
  b->audioDataByteSize = 100000;  // more than it holds: clipped to its capacity
  ASSERT_TRUE(queue->enqueue(b));
  // Freeing fails while a buffer is queued, succeeds once for an idle one and fails on a second
  // attempt; create refuses three channels and a zero rate.
  EXPECT_FALSE(queue->freeBuffer(b));
  EXPECT_TRUE(queue->freeBuffer(empty));
  EXPECT_FALSE(queue->freeBuffer(empty));
  EXPECT_EQ(OutputQueue::create(kRate, 3, nullptr, nullptr), nullptr);
  EXPECT_EQ(OutputQueue::create(0, 1, nullptr, nullptr), nullptr);
}

TEST_F(OutputQueueTest, AListenerMayDisposeOfTheQueueThatStopped) {
  queue->setRunningListener([this](OutputQueue&, bool running) {
    // The listener destroys the queue from inside its own notice: the first time during poll() in
    // play(), the second time from within stop(true) itself.
    if (!running) queue.reset();
  });
  queue->enqueue(toneBuffer(0.05));
  queue->start();
  queue->stop(false);
  play(0.3);
  EXPECT_EQ(queue, nullptr);
  // And when stopped at once.
  SetUp();
  queue->setRunningListener([this](OutputQueue&, bool running) {
    if (!running) queue.reset();
  });
  queue->enqueue(toneBuffer(0.05));
  queue->start();
  // The call goes through a raw pointer because the unique_ptr is reset while stop(true) is still
  // running.
  OutputQueue* raw = queue.get();
  raw->stop(true);
  EXPECT_EQ(queue, nullptr);
}

TEST_F(OutputQueueTest, TheRecorderKeepsEveryFrameAndWritesAStandardWaveFile) {
  LoopbackRecorder recorder;  // the same loopback set-up as this binary's
  recorder.mix(0.1);          // silence before the tone
  queue->enqueue(toneBuffer(0.2));
  queue->start();
  for (int i = 0; i < 9; ++i) recorder.mix(1.0 / 30);
  const auto& pcm = recorder.samples();
  // 0.1 s at 44100 Hz is 4410 frames and each 1/30 s mix is 1470 frames; two interleaved channels
  // double that, giving 2 × 17640 = 35280 samples.
  ASSERT_EQ(pcm.size(), 2u * (4410 + 9 * 1470));
  auto peak = [&](size_t from, size_t to) {
    int m = 0;
    for (size_t i = from; i < to; ++i) m = std::max(m, std::abs(int(pcm[i])));
    return m;
  };
  // The first 4410 frames are the silence mixed before the tone was queued.
  EXPECT_LT(peak(0, 2 * 4410), 16);
  EXPECT_GT(peak(2 * 4410, pcm.size()), 3000);

  platform::testutil::TempDir dir;
  ASSERT_TRUE(recorder.writeWave(dir.path() / "run.wav"));
  auto back = SoundFile::open(dir.path() / "run.wav");
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->format().sampleRate, 44100);
  EXPECT_EQ(back->format().channels, 2);
  EXPECT_EQ(back->readAll(), pcm);

  std::string why;
  // Writing into a directory that does not exist fails and fills the reason string.
  EXPECT_FALSE(recorder.writeWave(dir.path() / "missing" / "run.wav", &why));
  EXPECT_FALSE(why.empty());
}

TEST(AudioOutput, LoopbackLeavesNoSourcesBehindItsQueues) {
  ASSERT_NE(Output::shared(), nullptr);
  const int before = liveSourceCount();
  {
    auto q = OutputQueue::create(kRate, 2, nullptr, nullptr);
    ASSERT_NE(q, nullptr);
    // The count rises by one while a queue exists and falls back when it is destroyed, here for a
    // queue with no callback.
    EXPECT_EQ(liveSourceCount(), before + 1);
  }
  EXPECT_EQ(liveSourceCount(), before);
}

}  // namespace
}  // namespace platform::audio
