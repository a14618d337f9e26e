#include "leaderboard/LeaderboardView.h"

#include "leaderboard/LeaderboardUtil.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/log.h"

LeaderboardView::LeaderboardView() : LeaderboardView(LeaderboardUtil::sharedInstance()) {}

LeaderboardView::LeaderboardView(LeaderboardUtil& util)
    : platform::ui::View(util.IsLandscape() ? platform::ui::makeRect(0, 0, 480, 320)
                                            : platform::ui::makeRect(0, 0, 320, 480)),
      util_(util) {
  createView();
  appearedOnce_ = false;
}

void LeaderboardView::createView() {
  iCurrentPage_ = 0;
  disableUpsellBtn_ = false;
  const bool landscape = util_.IsLandscape();
  vwBackground_ = std::make_shared<platform::ui::ImageView>(
      landscape ? platform::ui::makeRect(0, 0, 480, 320) : platform::ui::makeRect(0, 0, 320, 480),
      loadImage(landscape ? "bg_hori.png" : "bg_vert.png"));
  addSubview(vwBackground_);
  btnPlayAgain_ = std::make_shared<platform::ui::Button>(platform::ui::ButtonType::custom,
                                                         platform::ui::makeRect(5, 8, 73, 32));
  btnPlayAgain_->setImageForState(loadImage("but_playagain_off.png"), platform::ui::kControlStateNormal);
  btnPlayAgain_->addTargetActionForControlEvents(
      this, [this](platform::ui::Control* sender) { BackToGame(sender); }, platform::ui::kControlEventTouchUpInside);
  addSubview(btnPlayAgain_);
  loadView();
}

void LeaderboardView::loadView() {
  iCurrentPage_ = 0;
  iGlobalSubmit_ = (util_.IsLite() && !util_.AllowLiteGlobal()) ? 2 : 0;
  iGlobalLoadDone_ = 0;

  int32_t status = util_.getLocalSubmitStatus();
  if (status == 1) {
    const int32_t lastScore = util_.getLastGameScore();
    const std::string key = util_.GetGameDefaultName(util_.getLastGameMode());
    auto readTable = [&] {
      platform::Value v = util_.defaults().objectForKey(key);
      return v.isArray() ? v.array() : platform::Array{};
    };
    platform::Array table = readTable();
    if (table.size() < 10) {
      util_.populateScoreBoard();
      table = readTable();
    }
    if (table.size() >= 10) status = table[9]["score"].asInt() < lastScore ? 1 : 0;
  }
  util_.setLocalSubmitStatus(status);

  nameEntryShown_ = status == 1;
  if (nameEntryShown_) {
    refreshImages("Default");
    iGlobalSubmit_ = -1;
  } else {
    LoadLocalLeaders();
  }
  AppShowLeaderboardAd();
}

void LeaderboardView::LoadLocalLeaders() {
  // The local page's drawing comes with the score boards; the tab state is set here.
  refreshImages("Default");
}

void LeaderboardView::refreshImages(const std::string& tab) {
  if (tab == "Default")
    iCurrentPage_ = 1;
  else if (tab == "Global")
    iCurrentPage_ = 2;
  else if (tab == "More")
    iCurrentPage_ = 4;
}

std::shared_ptr<const platform::image::Image> LeaderboardView::loadImage(const std::string& file) const {
  // A missing picture leaves its view empty.
  const std::string base = file.size() > 4 ? file.substr(0, file.size() - 4) : file;
  const auto path = platform::Bundle::main().pathForResource(base, "png");
  if (!path) return nullptr;
  auto picture = platform::image::load(*path);
  return picture ? std::make_shared<const platform::image::Image>(std::move(*picture)) : nullptr;
}

void LeaderboardView::BackToGame(platform::ui::Control*) {
  // The lite edition's upsell overlay is not built; every edition goes straight back.
  util_.storeSubmitStatusFlags(0);
  returnToGame();
}

void LeaderboardView::returnToGame() {
  AppHideAd();
  if (LeaderboardMainDelegate* d = util_.mainDelegate()) {
    d->BackToGame();
  } else {
    util_.setLeaderboardStatus(2);
    // The superview may hold the last reference; nothing of this runs after.
    removeFromSuperview();
  }
}

void LeaderboardView::AppHideAd() {
  if (auto* d = util_.delegateForCalls()) d->hideAd();
}

void LeaderboardView::AppShowLeaderboardAd() {
  if (auto* d = util_.delegateForCalls()) d->showLeaderboardAd(this);
}

void LeaderboardView::AppSwitchToUpsell() {
  if (auto* d = util_.delegateForCalls()) d->switchToUpsell();
  AppBringAdToFront();
}

void LeaderboardView::AppBringAdToFront() {
  if (auto* d = util_.delegateForCalls()) d->bringAdToFront();
}

void LeaderboardView::viewWillAppear(bool) {
  platform::logOut("leaderboard - view will appear ");
  appearedOnce_ = true;
}
