/*
 * Tests AudioSession's listener registration, interruption edges, the rule that category and
 * activation need initialisation, and the activation history. Listeners are plain functions with a
 * void* cookie, so each call is written as a string into the fixture's calls through the gCalls
 * global.
 */
#include "platform/audio/audio_session.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace platform::audio {
namespace {

// Set to the fixture's vector in SetUp and cleared in TearDown, because the listeners cannot
// capture it.
std::vector<std::string>* gCalls = nullptr;

// Each call is recorded as the listener's letter, the cookie string and the state; for example, A
// with "g" at state 1 gives "Ag1".
void listenerA(void* data, uint32_t state) {
  gCalls->push_back("A" + std::string(static_cast<const char*>(data)) + std::to_string(state));
}
void listenerB(void* data, uint32_t state) {
  gCalls->push_back("B" + std::string(static_cast<const char*>(data)) + std::to_string(state));
}

class AudioSessionTest : public ::testing::Test {
 protected:
  void SetUp() override { gCalls = &calls; }
  void TearDown() override { gCalls = nullptr; }
  std::vector<std::string> calls;
  AudioSession session;
};

TEST_F(AudioSessionTest, EveryRegisteredListenerHearsBothEdgesOfAnInterruption) {
  // Writable arrays, so that their addresses pass as non-const void* cookies.
  char game[] = "g", engine[] = "e";
  EXPECT_EQ(session.initialize(&listenerA, game), kSessionNoError);
  EXPECT_EQ(session.initialize(&listenerB, engine), kSessionNoError);  // a second initialisation adds, not replaces
  session.initialize(&listenerA, game);                                 // the same pair again is kept once
  EXPECT_EQ(session.listenerCount(), 2u);

  session.beginInterruption();
  session.endInterruption();
  // Both listeners are heard at the start of the interruption (state 1) in registration order,
  // then both at its end (state 0).
  EXPECT_EQ(calls, (std::vector<std::string>{"Ag1", "Be1", "Ag0", "Be0"}));
}

TEST_F(AudioSessionTest, CategoryAndActivationNeedAnInitialisedSession) {
  EXPECT_EQ(session.setCategory(kCategoryMediaPlayback), kSessionNotInitialized);
  EXPECT_EQ(session.setActive(true), kSessionNotInitialized);
  EXPECT_FALSE(session.isActive());

  // A null listener still counts as initialising the session.
  session.initialize(nullptr, nullptr);
  EXPECT_EQ(session.setCategory(kCategoryMediaPlayback), kSessionNoError);
  EXPECT_EQ(session.category(), kCategoryMediaPlayback);
  // An unknown property is refused and leaves the category unchanged.
  EXPECT_EQ(session.setProperty(fourCC("xxxx"), 1), kSessionBadProperty);
  EXPECT_EQ(session.category(), kCategoryMediaPlayback);

  session.setActive(false);
  session.setActive(false);
  session.setActive(true);
  EXPECT_TRUE(session.isActive());
  // Every call is recorded, including a repeat of the same value.
  EXPECT_EQ(session.activationHistory(), (std::vector<bool>{false, false, true}));
}

TEST(AudioSessionCodes, FourCharacterCodes) {
  EXPECT_EQ(kPropertyAudioCategory, 0x61636174u);  // 'acat'
  EXPECT_EQ(kCategoryMediaPlayback, 0x6d656469u);  // 'medi'
  EXPECT_EQ(kCategorySoloAmbient, 0x736f6c6fu);    // 'solo'
}

TEST(AudioSessionShared, OneSessionPerProcess) { EXPECT_EQ(&AudioSession::shared(), &AudioSession::shared()); }

}  // namespace
}  // namespace platform::audio
