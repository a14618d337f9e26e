// The score line on its own, held against the independent ten-pin counter the
// whole-game tests use.

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "game/bowling_score.h"
#include "tests/games/ten_pin.h"

namespace {

using game::scoreLine;

// A legal complete game, drawn from `rng`: some strikes, spares and splits.
std::vector<int> randomGame(std::mt19937& rng) {
  auto pins = [&](int standing) {
    // Strikes and clean spares come up often enough to matter.
    const int r = static_cast<int>(rng() % 4);
    if (r == 0) return standing;
    return static_cast<int>(rng() % static_cast<unsigned>(standing + 1));
  };
  auto first = [&](std::vector<int>& balls) {
    const int a = pins(10);
    // A first ball that leaves pins may have left a split.
    balls.push_back(a < 10 && a >= 2 && rng() % 5 == 0 ? a + game::kSplitFlag : a);
    return a;
  };
  std::vector<int> balls;
  for (int frame = 1; frame <= 9; ++frame) {
    const int a = first(balls);
    if (a < 10) balls.push_back(pins(10 - a));
  }
  const int a = first(balls);
  const int b = a == 10 ? pins(10) : pins(10 - a);
  balls.push_back(b);
  if (a == 10) balls.push_back(b == 10 ? pins(10) : pins(10 - b));
  else if (a + b == 10) balls.push_back(pins(10));
  return balls;
}

TEST(ScoreLine, WholeGamesAndEveryPrefixAgreeWithTheTenPinCount) {
  std::mt19937 rng(2024);
  for (int game = 0; game < 400; ++game) {
    const std::vector<int> balls = randomGame(rng);
    const e2e::TenPinCount whole = e2e::countTenPin(balls);
    ASSERT_TRUE(whole.error.empty()) << whole.error;
    ASSERT_TRUE(whole.gameComplete);
    const game::ScoreLine line = scoreLine(balls, 10);
    ASSERT_EQ(line.total, whole.total) << "game " << game;
    ASSERT_EQ(line.partial, whole.total) << "game " << game;

    // Part of the game: the frames the list completes score alike, unless a
    // mark among them still waits on its bonus balls.
    for (size_t j = 1; j < balls.size(); ++j) {
      const std::vector<int> prefix(balls.begin(), balls.begin() + static_cast<long>(j));
      const e2e::TenPinCount c = e2e::countTenPin(prefix);
      if (c.framesComplete == 0) continue;
      const game::ScoreLine part = scoreLine(prefix, c.framesComplete);
      if (part.total != -1) {
        ASSERT_EQ(part.total, c.total) << "game " << game << ", first " << j << " balls";
        ASSERT_EQ(part.partial, c.total) << "game " << game << ", first " << j << " balls";
      } else {
        // The counter takes the missing bonus balls as gutters, so it is ahead of
        // what the line could count for sure.
        ASSERT_LE(part.partial, c.total) << "game " << game << ", first " << j << " balls";
      }
    }
  }
}

TEST(ScoreLine, FrameBoxesAndDigits) {
  struct Case {
    const char* what;
    std::vector<int> balls;
    int frame;
    std::vector<int> glyphs;
    int total;
  };
  const std::vector<int> perfect(12, 10);
  std::vector<int> alternating;
  for (int i = 0; i < 5; ++i) alternating.insert(alternating.end(), {10, 5, 5});
  alternating.push_back(10);
  const Case cases[] = {
      {"a strike waiting on its bonus", {10}, 1, {-1, 11, -1, -1, -1, -1}, -1},
      {"a strike with its bonus", {10, 3, 4}, 1, {-1, 11, -1, 1, 7, -1}, 17},
      {"a spare", {7, 3, 5}, 1, {7, 10, -1, 1, 5, -1}, 15},
      {"a split, then one pin", {108, 1}, 1, {20, 1, -1, 9, -1, -1}, 9},
      {"two gutters", {0, 0}, 1, {0, 12, -1, -1, -1, -1}, 0},
      {"the tenth of a perfect game", perfect, 10, {11, 11, 11, 3, 0, 0}, 300},
      {"a spare and a strike in the tenth", alternating, 10, {5, 10, 11, 2, 0, 0}, 200},
      {"a frame not reached keeps the last total", {3, 4}, 5, {-1, -1, -1, -1, -1, -1}, 7},
      {"an empty list", {}, 1, {-1, -1, -1, -1, -1, -1}, 0},
  };
  for (const Case& c : cases) {
    const game::ScoreLine line = scoreLine(c.balls, c.frame);
    EXPECT_EQ(line.glyphs, c.glyphs) << c.what;
    EXPECT_EQ(line.total, c.total) << c.what;
  }
}

TEST(ScoreLine, ReadsNoMoreThanFiftyBalls) {
  const std::vector<int> many(80, 10);
  const game::ScoreLine line = scoreLine(many, 10);
  EXPECT_EQ(line.total, 300);
  EXPECT_LE(line.nextBall, 51);
}

}  // namespace
