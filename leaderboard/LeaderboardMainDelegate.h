#pragma once
// What the leaderboard screen may call back into the game. Every operation is
// optional: the default bodies do nothing, which is the same as not answering.

#include "platform/foundation/value.h"

class LeaderboardView;

class LeaderboardMainDelegate {
 public:
  virtual ~LeaderboardMainDelegate() = default;

  virtual void BackToGame() {}
  virtual void hideAd() {}
  virtual void showLeaderboardAd(LeaderboardView* /*view*/) {}
  virtual void switchToUpsell() {}
  virtual void bringAdToFront() {}
  // The upsell tracking line is printed only when the receiver takes the call.
  virtual bool answersTrackBuyFull() const { return false; }
  virtual void trackBuyFull(const platform::Dictionary& /*info*/) {}
};
