// The independent count the whole-game tests rely on.

#include <gtest/gtest.h>

#include "tests/games/ten_pin.h"

namespace {

// One expected outcome: legal means the count leaves its error empty, and total is compared only
// for legal lists, since an illegal list stops the count partway.
struct Case {
  const char* name;
  std::vector<int> balls;
  int total;
  bool complete;
  bool legal;
};

TEST(TenPinCount, KnownGames) {
  // Ten strikes and the two bonus balls the tenth frame earns: 30 a frame, 300 in all.
  const std::vector<int> strikes12(12, 10);
  const std::vector<int> gutters(20, 0);
  // Twenty-one fives: ten spares of 5 + 5 plus the next 5, so 15 a frame and 150, the last five
  // being the tenth's bonus ball.
  const std::vector<int> spares = {5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5};
  // In the unfinished case missing balls count as 0: frame one is 10 + 10 + 3 = 23, frame two 10 +
  // 3 + 0 = 13, and the lone 3 completes no frame.
  const Case cases[] = {
      {"perfect game", strikes12, 300, true, true},
      {"all gutters", gutters, 0, true, true},
      {"all fives", spares, 150, true, true},
      {"open tenth", {10, 7, 2, 10, 10, 10, 9, 0, 8, 1, 10, 10, 3, 4}, 171, true, true},
      {"split flag counts its pins", {107, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 9, true, true},
      {"strike, spare tenth", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 10, 9, 1}, 20, true, true},
      {"spare then strike in the tenth", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 6, 4, 10}, 20, true,
       true},
      {"unfinished: a frame counts once its balls are in", {10, 10, 3}, 23 + 13, false, true},
      {"too many pins in a frame", {6, 5}, 0, false, false},
      {"a ball after the end", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4}, 0, true, false},
      {"eleven pins", {11}, 0, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const e2e::TenPinCount r = e2e::countTenPin(c.balls);
    EXPECT_EQ(r.error.empty(), c.legal) << r.error;
    EXPECT_EQ(r.gameComplete, c.complete);
    if (c.legal) {
      EXPECT_EQ(r.total, c.total);
    }
  }
}

}  // namespace
