// Sound goes to the loopback device in tests: nothing reaches a real speaker.

#include <gtest/gtest.h>

#include "platform/audio/audio_output.h"

namespace {

class GameTestEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    platform::audio::configureOutput({platform::audio::OutputBackend::Loopback, {}, 44100});
  }
  void TearDown() override { platform::audio::Output::closeShared(); }
};

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new GameTestEnvironment);

}  // namespace
