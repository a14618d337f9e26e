#pragma once
// The leaderboard screen: a full-screen view the game puts over its GL view at
// the end of a game. This first shape keeps the screen's state and its calls
// back into the game; tabs, pages and buttons fill it in later.

#include <cstdint>
#include <string>

#include <memory>

#include "platform/ui/controls/button.h"
#include "platform/ui/controls/image_view.h"
#include "platform/ui/view.h"

class LeaderboardUtil;

class LeaderboardView : public platform::ui::View {
 public:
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

  // The play-again button: the submit flags are cleared and the game takes over.
  void BackToGame(platform::ui::Control* sender);
  // Hands control back to the game.
  void returnToGame();
  platform::ui::Button* playAgainButton() const { return btnPlayAgain_.get(); }
  void AppHideAd();
  void AppShowLeaderboardAd();
  void AppSwitchToUpsell();
  void AppBringAdToFront();

  // Whether the screen is in a view tree. setInSuperview stays for callers of
  // the first shape, which kept this flag themselves; the tree answers now.
  bool isInSuperview() const { return superview() != nullptr; }
  void setInSuperview(bool) {}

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

  std::shared_ptr<const platform::image::Image> loadImage(const std::string& file) const;

  LeaderboardUtil& util_;
  std::shared_ptr<platform::ui::ImageView> vwBackground_;
  std::shared_ptr<platform::ui::Button> btnPlayAgain_;
  bool IsInterstitialView_ = false;
  bool disableUpsellBtn_ = false;
  int32_t iCurrentPage_ = 0;
  int32_t iGlobalSubmit_ = 0;
  int32_t iGlobalLoadDone_ = 0;
  bool nameEntryShown_ = false;
  bool appearedOnce_ = false;
  bool submittedScore_ = false;
};
