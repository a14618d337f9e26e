#include "engine/sound/OpenAL.h"

#include "platform/audio/audio_output.h"

bool OpenAL::Open() {
  output_ = platform::audio::Output::shared();
  if (!output_) return false;
  device = output_->device();
  context = output_->context();
  // The mixer-rate extension of the original platform is absent here; the
  // device keeps its own rate whatever mixerOutputRate says.
  output_->setSuspended(false);
  return true;
}

void OpenAL::SetSuspended(bool suspended) {
  if (output_) output_->setSuspended(suspended);
}

OpenAL*& OpenAL::sharedSlot() {
  static OpenAL* shared = nullptr;
  return shared;
}

int& OpenAL::useCountSlot() {
  static int count = 0;
  return count;
}

OpenAL* OpenAL::Shared() { return sharedSlot(); }
int OpenAL::UseCount() { return useCountSlot(); }
