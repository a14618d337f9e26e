#pragma once
// An independent ten-pin count of a bowler's ball list, written from the rules
// and not from the game's code, so the two can be held against each other.

#include <string>
#include <vector>

namespace e2e {

struct TenPinCount {
  int total = 0;           // the score of the frames the list completes
  int framesComplete = 0;  // frames whose own balls are all in the list
  bool gameComplete = false;  // ten frames and every bonus ball owed
  int ballsNeeded = 0;     // balls a complete game of these frames takes
  std::string error;       // empty when the list is a legal sequence
};

// `values` are the list's entries as the game stores them: the pins a ball
// knocked down, plus 100 when a first ball left a split.
inline TenPinCount countTenPin(const std::vector<int>& values) {
  TenPinCount c;
  std::vector<int> b;
  for (int v : values) {
    if (v < 0 || v % 100 > 10 || v >= 200) {
      c.error = "ball value " + std::to_string(v) + " out of range";
      return c;
    }
    b.push_back(v % 100);
  }
  auto at = [&](size_t i) { return i < b.size() ? b[i] : 0; };
  size_t i = 0;
  for (int frame = 1; frame <= 10; ++frame) {
    if (i >= b.size()) return c;
    if (frame < 10) {
      if (b[i] == 10) {
        c.total += 10 + at(i + 1) + at(i + 2);
        i += 1;
      } else {
        if (i + 1 >= b.size()) return c;
        if (b[i] + b[i + 1] > 10) {
          c.error = "frame " + std::to_string(frame) + " knocks more than ten pins";
          return c;
        }
        c.total += b[i] + b[i + 1] + (b[i] + b[i + 1] == 10 ? at(i + 2) : 0);
        i += 2;
      }
      c.framesComplete = frame;
      continue;
    }
    // Tenth frame: a strike or a spare earns a third ball.
    const size_t start = i;
    if (b[i] == 10) {
      if (i + 2 >= b.size()) return c;
      if (b[i + 1] < 10 && b[i + 1] + b[i + 2] > 10) {
        c.error = "tenth frame's bonus balls knock more than ten pins";
        return c;
      }
      i += 3;
    } else {
      if (i + 1 >= b.size()) return c;
      if (b[i] + b[i + 1] > 10) {
        c.error = "tenth frame knocks more than ten pins";
        return c;
      }
      i += (b[i] + b[i + 1] == 10) ? 3 : 2;
      if (i > b.size()) return c;
    }
    for (size_t k = start; k < i; ++k) c.total += b[k];
    c.framesComplete = 10;
    c.gameComplete = true;
    c.ballsNeeded = static_cast<int>(i);
  }
  if (c.gameComplete && b.size() != static_cast<size_t>(c.ballsNeeded)) {
    c.error = "the list holds " + std::to_string(b.size()) + " balls, a complete game " +
              std::to_string(c.ballsNeeded);
  }
  return c;
}

}  // namespace e2e
