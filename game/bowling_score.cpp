/*
 * Builds the sheet's line for one frame from a bowler's ball list in two passes. One pass walks
 * the balls to place that frame's box marks; the other walks frames, summing pins with strike and
 * spare bonuses up to that frame. Blanks pad the glyphs, so a frame of up to three balls has its
 * boxes in the first three entries and its total's digits in the next three.
 */
#include "game/bowling_score.h"

#include <algorithm>

namespace game {

namespace {

constexpr int kMaxBalls = 50;

// A total below 1 adds no digits; 245 gives 2, 4, 5, and 7 gives just 7.
void appendDigits(std::vector<int>& glyphs, int total) {
  if (total < 1) return;
  if (total >= 100) glyphs.push_back(total / 100);
  if (total >= 10) glyphs.push_back(total / 10 % 10);
  glyphs.push_back(total % 10);
}

}  // namespace

ScoreLine scoreLine(std::span<const int> balls, int frame) {
  const int n = std::min(static_cast<int>(balls.size()), kMaxBalls);
  auto ball = [&](int i) { return balls[static_cast<size_t>(i - 1)]; };  // 1-based
  ScoreLine line;

  // The frame's marks: a box per ball, a strike in frames 1-9 in the second box.
  int f = 1, b = 1, s = 0, t = 0;  // frame, ball of the frame, second-ball parity, pins this frame
  for (int i = 1; i <= n; ++i) {
    const int v = ball(i);
    const int pins = pinsOf(v);
    t += pins;
    int mark = pins + (leftSplit(v) ? kSplitMarkOffset : 0);
    if (s == 1 && t == 10) mark = kSpareMark;
    if (f == 10) {
      if (s == 0 && pins == 10) {
        mark = kStrikeMark;
        s = 1;
      }
    } else if (s == 0 && pins == 10) {
      mark = kStrikeMark;
      b = 2;
      s = 1;
      if (f == frame) line.glyphs.push_back(kBlankBox);
    }
    if (f == frame) line.glyphs.push_back((s == 1 && pins == 0) ? kMissMark : mark);
    b += 1;
    if (s == 1) t = 0;
    s = 1 - s;
    if (f < 10) {
      if (b >= 3) {
        f += 1;
        b = 1;
      }
    } else if (b > 3) {
      b = 1;
    }
  }
  while (line.glyphs.size() < 3) line.glyphs.push_back(kBlankBox);

  // Running totals, frame by frame, up to `frame`.
  int next = 1;
  auto take = [&]() {
    if (next < 1 || next > n) return -1;
    return pinsOf(ball(next++));
  };
  int r = 0;
  for (int k = 1; next <= n; ++k) {
    const int a = take();
    const int c = a < 10 ? take() : 0;
    if (a == -1 || c == -1) break;
    // The end of the frame's own balls is kept, so bonus balls read ahead are read again as the
    // next frame's balls. For 10, 7, 3, 5, frame 1 scores 10 + 7 + 3 = 20, and frame 2 restarts at
    // the 7.
    const int frameEnd = next;
    if (a == 10) {
      const int d = take(), e = take();
      if (d != -1 && e != -1) {
        line.partial += 10 + d + e;
        r += 10 + d + e;
      } else {
        r = -1;
      }
    } else if (a + c == 10) {
      const int d = take();
      if (d != -1) {
        line.partial += 10 + d;
        r += 10 + d;
      } else {
        r = -1;
      }
    } else {
      line.partial += a + c;
      r += a + c;
    }
    if (k == frame) appendDigits(line.glyphs, r);
    if (k >= frame) break;
    next = frameEnd;
  }
  while (line.glyphs.size() < 6) line.glyphs.push_back(kBlankBox);
  line.total = r;
  line.nextBall = next;
  return line;
}

}  // namespace game
