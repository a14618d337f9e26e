// Sound goes to the loopback device in tests: nothing reaches a real speaker,
// and the engagement SDK reaches no server.

#include <gtest/gtest.h>

#include "engagement/KDSession.h"
#include "engagement/tests/stand_in_backend.h"
#include "platform/audio/audio_output.h"

namespace {

class GameTestEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    platform::audio::configureOutput({platform::audio::OutputBackend::Loopback, {}, 44100});
    // The engagement session sends nothing: no server is asked during the game's tests.
    if (KDSession* session = KDSession::currentSession()) enggtest::useNullBackend(session);
  }
  void TearDown() override { platform::audio::Output::closeShared(); }
};

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new GameTestEnvironment);

}  // namespace
