#pragma once
// The audio session stand-in: one per process. Clients register interruption
// listeners (every one of them is called), choose a category and switch the
// session on and off. Nothing here interrupts by itself; the platform (or a
// test) raises the beginning and the end of an interruption.

#include <cstdint>
#include <mutex>
#include <vector>

namespace platform::audio {

using InterruptionListener = void (*)(void* clientData, uint32_t interruptionState);

// Interruption states handed to listeners.
inline constexpr uint32_t kBeginInterruption = 1;
inline constexpr uint32_t kEndInterruption = 0;

inline constexpr uint32_t fourCC(const char (&s)[5]) {
  return (uint32_t(uint8_t(s[0])) << 24) | (uint32_t(uint8_t(s[1])) << 16) | (uint32_t(uint8_t(s[2])) << 8) |
         uint32_t(uint8_t(s[3]));
}
inline constexpr uint32_t kPropertyAudioCategory = fourCC("acat");
inline constexpr uint32_t kCategoryMediaPlayback = fourCC("medi");
inline constexpr uint32_t kCategorySoloAmbient = fourCC("solo");
inline constexpr uint32_t kCategoryAmbient = fourCC("ambi");

// Status codes (0 = success).
inline constexpr int kSessionNoError = 0;
inline constexpr int kSessionBadProperty = fourCC("pty?");
inline constexpr int kSessionNotInitialized = fourCC("!ini");

class AudioSession {
 public:
  // The process's session.
  static AudioSession& shared();
  AudioSession() = default;

  // Adds a listener (the first call also initialises the session). A listener
  // registered twice with the same client data is kept once.
  int initialize(InterruptionListener listener, void* clientData);
  bool isInitialized() const;
  size_t listenerCount() const;

  // Only the category property is known.
  int setProperty(uint32_t property, uint32_t value);
  int setCategory(uint32_t category) { return setProperty(kPropertyAudioCategory, category); }
  uint32_t category() const;

  int setActive(bool active);
  bool isActive() const;
  // Whether audio of another program (the user's music) is playing; the
  // platform (or a test) reports it. Nothing here plays other audio.
  bool otherAudioIsPlaying() const;
  void setOtherAudioIsPlaying(bool playing);
  // Every setActive() call in order (true = activate); for tests.
  std::vector<bool> activationHistory() const;

  // Calls every listener, in registration order, on the calling thread (the
  // platform delivers interruptions on the main thread).
  void raiseInterruption(uint32_t state);
  void beginInterruption() { raiseInterruption(kBeginInterruption); }
  void endInterruption() { raiseInterruption(kEndInterruption); }

 private:
  struct Entry {
    InterruptionListener listener;
    void* clientData;
  };
  mutable std::mutex mutex_;
  std::vector<Entry> listeners_;
  bool initialized_ = false;
  uint32_t category_ = kCategorySoloAmbient;
  bool active_ = false;
  bool otherAudioPlaying_ = false;
  std::vector<bool> history_;
};

}  // namespace platform::audio
