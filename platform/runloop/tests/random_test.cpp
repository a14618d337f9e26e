/*
 * Checks the process random source: a seed gives a fixed sequence shared by the srand and srandom
 * entry points, a pinned seed outlasts later seeding, and outputs stay within the C library's
 * ranges.
 */
#include "platform/runloop/random.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace platform::random {
namespace {

class RandomTest : public ::testing::Test {
 protected:
  // Each test starts and ends unpinned, so its seed() calls take effect and no pin leaks into
  // another test.
  void SetUp() override { fixSeed(std::nullopt); }
  void TearDown() override { fixSeed(std::nullopt); }
};

std::vector<int> draw(int n) {
  std::vector<int> v;
  for (int i = 0; i < n; ++i) v.push_back(platform_rand());
  return v;
}

TEST_F(RandomTest, SameSeedSameSequenceOnEveryPlatform) {
  seed(1);
  // The 32-bit Mersenne Twister's first output for seed 1.
  EXPECT_EQ(next(), 1791095845u);
  platform_srand(42);
  auto a = draw(20);
  platform_srandom(42);
  auto b = draw(20);
  EXPECT_EQ(a, b);
  platform_srand(43);
  EXPECT_NE(draw(20), a);
}

TEST_F(RandomTest, FixedSeedOverridesLaterSeeding) {
  fixSeed(7);
  auto a = draw(10);
  // fixSeed restarts the pinned sequence, so the draw repeats even though platform_srand(12345)
  // tried to reseed.
  fixSeed(7);
  platform_srand(12345);  // a game's srand(time(0)) must not undo the pin
  EXPECT_EQ(draw(10), a);
  EXPECT_EQ(fixedSeed(), 7u);
  fixSeed(std::nullopt);
  // Once unpinned, seeding with 7 gives the same draws as pinning 7.
  platform_srand(7);
  EXPECT_EQ(draw(10), a);
}

TEST_F(RandomTest, RangesMatchTheCLibrary) {
  seed(99);
  for (int i = 0; i < 2000; ++i) {
    int r = platform_rand();
    EXPECT_GE(r, 0);
    EXPECT_LE(r, RAND_MAX);
    long l = platform_random();
    EXPECT_GE(l, 0);
    EXPECT_LE(l, 2147483647L);
    double d = nextDouble();
    EXPECT_GE(d, 0.0);
    EXPECT_LT(d, 1.0);
    EXPECT_LT(uniform(7), 7u);
  }
  // A bound of 0 and a bound of 1 both give 0.
  EXPECT_EQ(uniform(0), 0u);
  EXPECT_EQ(uniform(1), 0u);
}

}  // namespace
}  // namespace platform::random
