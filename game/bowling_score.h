#pragma once
// Ten-pin scoring of one bowler's ball list, with no game object: the score
// sheet draws from it and the game's scoring calls it.

#include <span>
#include <vector>

namespace game {

// A ball as the lists store it: the pins it knocked down, plus
// kSplitFlag when a first ball left a split.
inline constexpr int kSplitFlag = 100;
inline int pinsOf(int ball) { return ball % kSplitFlag; }
inline bool leftSplit(int ball) { return ball >= kSplitFlag; }

// Sheet glyph codes for a ball's box: 0-9 pins, kSpareMark, kStrikeMark, a gutter
// after a first ball as kMissMark, a split as pins + kSplitMarkOffset; kBlankBox
// for an empty box.
inline constexpr int kBlankBox = -1;
inline constexpr int kSpareMark = 10;
inline constexpr int kStrikeMark = 11;
inline constexpr int kMissMark = 12;
inline constexpr int kSplitMarkOffset = 12;

struct ScoreLine {
  // Frame `frame`'s boxes (at least three, blanks padded), then the digits of
  // its running total when the list reaches it, padded with blanks to six.
  std::vector<int> glyphs;
  // Running total through `frame`, or through the last frame the list reaches
  // when it stops short; -1 while a strike or spare waits on balls to come.
  int total = 0;
  // Pins counted through the same frames, a mark's bonus only once thrown.
  int partial = 0;
  // The 1-based ball after the last one the totals read.
  int nextBall = 1;
};

// The score of `balls` (at most 50 are read) as the sheet shows it for `frame` (1-10).
ScoreLine scoreLine(std::span<const int> balls, int frame);

}  // namespace game
