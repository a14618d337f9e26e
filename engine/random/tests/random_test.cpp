/*
 * Checks the random generators. Generators with the same seed repeat each other even when another
 * generator draws in between, and SetSeed restarts a sequence. Draws span the 31-bit range, and on
 * glibc they match rand_r step for step, including the final state. The global generator matches a
 * fresh one seeded with 12345. RandFloat is checked at its rounding edges through a generator that
 * returns chosen values.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <vector>

#include "engine/random/CRandomGenerator.h"

namespace {

std::vector<int> draw(CRandomGenerator& g, int n) {
  std::vector<int> out;
  for (int i = 0; i < n; ++i) out.push_back(g.Rand());
  return out;
}

// Hands back chosen Rand() values, to check the float conversion at its edges.
class FixedGenerator : public CRandomGenerator {
 public:
  void SetSeed(unsigned seed) override { value = static_cast<int>(seed); }
  int Rand() override { return value; }
  int value = 0;
};

}  // namespace

TEST(RandomGenerator, SameSeedSameSequenceEvenWhenInterleaved) {
  CTrivialRandomGenerator a(77), b(77), c(78);
  std::vector<int> fromA, fromB;
  for (int i = 0; i < 50; ++i) {
    fromA.push_back(a.Rand());
    // c shares no state with a or b, so its draws cannot shift their sequences.
    c.Rand();  // another generator drawing in between changes nothing
    fromB.push_back(b.Rand());
  }
  EXPECT_EQ(fromA, fromB);
  CTrivialRandomGenerator d(78);
  // The same number of draws from seed 78 must differ from seed 77's sequence.
  EXPECT_NE(draw(d, 50), fromA);
}

TEST(RandomGenerator, SetSeedRestartsTheSequence) {
  CTrivialRandomGenerator g(5);
  const std::vector<int> first = draw(g, 20);
  g.SetSeed(5);
  EXPECT_EQ(draw(g, 20), first);
  g.SetSeed(6);
  EXPECT_NE(draw(g, 20), first);
}

TEST(RandomGenerator, ValuesCoverTheWholeThirtyOneBitRange) {
  for (unsigned seed : {0u, 1u, 12345u, UINT_MAX}) {
    CTrivialRandomGenerator g(seed);
    // Starting at INT_MAX and 0 means the first draw sets both bounds.
    int lowest = INT_MAX, highest = 0;
    for (int i = 0; i < 20000; ++i) {
      const int v = g.Rand();
      ASSERT_GE(v, 0) << "seed " << seed;
      lowest = std::min(lowest, v);
      highest = std::max(highest, v);
    }
    // 20000 draws must reach below 2^20, and above 2^30 + 2^29 = 1610612736, which needs the top
    // bit of the 31.
    EXPECT_LT(lowest, 1 << 20) << "seed " << seed;
    EXPECT_GT(highest, (1 << 30) + (1 << 29)) << "seed " << seed;  // the top bit of 31 is used
  }
}

#ifdef __GLIBC__
// rand_r is advanced on a copy of the same seed, and the generator's State must end equal to that
// copy.
TEST(RandomGenerator, FollowsTheCLibraryReentrantGenerator) {
  for (unsigned seed : {0u, 1u, 42u, 12345u, 0x80000000u, UINT_MAX}) {
    CTrivialRandomGenerator g(seed);
    unsigned state = seed;
    for (int i = 0; i < 100; ++i) ASSERT_EQ(g.Rand(), rand_r(&state)) << "seed " << seed << " draw " << i;
    EXPECT_EQ(g.State(), state);
  }
}
#endif

TEST(RandomGenerator, ProcessWideGeneratorStartsFromSeed12345) {
  EXPECT_EQ(g_RandomGenerator.State(), 12345u);
  CTrivialRandomGenerator fresh(12345);
  // The global generator must start at seed 12345 and give the same ten draws as a fresh generator
  // with that seed.
  EXPECT_EQ(draw(g_RandomGenerator, 10), draw(fresh, 10));
}

TEST(RandomGenerator, RandFloatScalesBy2PowMinus31InSinglePrecision) {
  struct Case {
    int rand;
    float expected;
  };
  // Floats between 2^30 and 2^31 are spaced 128 apart. 2147483583 is 63 from 2147483520 and 65
  // from 2^31, so it rounds down. 2147483584 lies exactly halfway and rounds to even, which is
  // 2^31, giving 1.0. Scaling by 2^-31 is exact.
  const Case cases[] = {
      {0, 0.0f},
      {1 << 30, 0.5f},
      {1, 1.0f / 2147483648.0f},
      {2147483647 - 64, 2147483520.0f / 2147483648.0f},  // the last value below 1.0
      {2147483647 - 63, 1.0f},                           // 2^31 - 64 rounds up to 2^31
      {2147483647, 1.0f},
  };
  FixedGenerator g;
  for (const Case& c : cases) {
    g.value = c.rand;
    EXPECT_EQ(g.RandFloat(), c.expected) << "Rand() = " << c.rand;
  }
  // A real sequence must stay within [0, 1] over 1000 draws, 1.0 included.
  CTrivialRandomGenerator t(9);
  for (int i = 0; i < 1000; ++i) {
    const float f = t.RandFloat();
    ASSERT_GE(f, 0.0f);
    ASSERT_LE(f, 1.0f);
  }
}
