#pragma once
// The sound engine's OpenAL device: one per process, shared by every effect.

namespace platform::audio {
class Output;
}

#include <AL/alc.h>

class OpenAL {
 public:
  explicit OpenAL(float mixerOutputRate = 0) : mixerOutputRate(mixerOutputRate) {}

  // Opens the default device, creates a context on it and makes it current.
  // False when no device can be opened.
  bool Open();
  // true: no context current and the context suspended; false: current and processing.
  void SetSuspended(bool suspended);

  // The process's object (null until the first effect loads) and how many
  // effect handles took it; neither ever goes back.
  static OpenAL* Shared();
  static int UseCount();

  float mixerOutputRate = 0;  // 0 = leave the platform's rate
  ALCcontext* context = nullptr;
  ALCdevice* device = nullptr;

 private:
  friend class Sound;
  static OpenAL*& sharedSlot();
  static int& useCountSlot();
  platform::audio::Output* output_ = nullptr;
};
