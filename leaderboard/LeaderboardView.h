#pragma once
// The leaderboard screen. This first shape keeps the screen's state and its
// calls back into the game; its view tree joins the platform's views when
// those arrive.

#include <cstdint>
#include <string>

class LeaderboardUtil;

class LeaderboardView {
 public:
  struct Frame {
    float x = 0, y = 0, width = 0, height = 0;
  };

  // Builds the screen against the shared LeaderboardUtil.
  LeaderboardView();
  // Builds it against the given one (tests).
  explicit LeaderboardView(LeaderboardUtil& util);

  // Prepares the screen for a new showing.
  void loadView();

  void setSubmittedScore(bool v) { submittedScore_ = v; }
  bool submittedScore() const { return submittedScore_; }

  // Tab art: "Default", "Global" or "More"; anything else changes nothing.
  void refreshImages(const std::string& tab);

  // Hands control back to the game.
  void returnToGame();
  void AppHideAd();
  void AppShowLeaderboardAd();
  void AppSwitchToUpsell();
  void AppBringAdToFront();

  const Frame& frame() const { return frame_; }
  bool isHidden() const { return hidden_; }
  void setHidden(bool h) { hidden_ = h; }
  // Whether the screen is in the game's view tree.
  bool isInSuperview() const { return inSuperview_; }
  void setInSuperview(bool v) { inSuperview_ = v; }
  void removeFromSuperview() { inSuperview_ = false; }

  int32_t iCurrentPage() const { return iCurrentPage_; }
  int32_t iGlobalSubmit() const { return iGlobalSubmit_; }
  int32_t iGlobalLoadDone() const { return iGlobalLoadDone_; }
  // The name entry for a new local high score is up.
  bool isNameEntryShown() const { return nameEntryShown_; }
  bool appearedOnce() const { return appearedOnce_; }
  void viewWillAppear(bool animated);

 private:
  void createView();
  void LoadLocalLeaders();

  LeaderboardUtil& util_;
  Frame frame_;
  bool hidden_ = false;
  bool inSuperview_ = false;
  bool IsInterstitialView_ = false;
  bool disableUpsellBtn_ = false;
  int32_t iCurrentPage_ = 0;
  int32_t iGlobalSubmit_ = 0;
  int32_t iGlobalLoadDone_ = 0;
  bool nameEntryShown_ = false;
  bool appearedOnce_ = false;
  bool submittedScore_ = false;
};
