// The shared output opened on a helper thread while the caller goes on. OpenAL
// Soft reads its driver list once per process, so this program has only the
// null device.

#include <gtest/gtest.h>

#include <AL/alc.h>

#include <thread>

#include "platform/audio/audio_output.h"

namespace {

using platform::audio::Output;
using platform::audio::OutputBackend;

TEST(OutputAhead, SharedWaitsForTheOpeningUnderWayAndGetsItsOutput) {
  platform::audio::configureOutput({OutputBackend::Null, {}, 0});
  Output::openSharedAhead();
  Output::openSharedAhead();  // one opening only
  Output* out = nullptr;
  std::thread other([&] { out = Output::shared(); });
  Output* here = Output::shared();
  other.join();
  ASSERT_NE(here, nullptr);
  EXPECT_EQ(here, out);
  EXPECT_EQ(here->backend(), OutputBackend::Null);
  EXPECT_EQ(alcGetCurrentContext(), here->context());

  // Closed, it opens again ahead as on first use.
  Output::closeShared();
  Output::openSharedAhead();
  Output::closeShared();  // waits for that opening, then closes it
  Output* again = Output::shared();
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(alcGetCurrentContext(), again->context());
  Output::closeShared();
}

}  // namespace
