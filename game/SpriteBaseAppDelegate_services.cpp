// Where the game meets its services: the scoreboard screen, ads, analytics and
// the engagement SDK.

#include <algorithm>

#include "ads/rotor/rgAdRotorView.h"
#include "analytics/TallyAnalytics.h"
#include "engagement/Kudos.h"
#include "game/SpriteBaseAppDelegate.h"
#include "leaderboard/LeaderboardUtil.h"
#include "leaderboard/LeaderboardView.h"
#include "platform/foundation/dates.h"
#include "platform/foundation/log.h"
#include "platform/runloop/clock.h"
#include "stage/Director.h"

namespace {

constexpr const char* kAdMediationKey = "b63e0d1f9a2c47e85d10c3b7f4a96e2d";
// Deployment values handed to the ad networks.
constexpr const char* kCompanyName = "Tavern Games";
constexpr const char* kProductName = "Bowling 3D";
constexpr const char* kAppStoreId = "561208937";

const char* modeEventName(int gameMode) {
  return gameMode == PLAY_STRIKES_IN_A_ROW ? "PLAY_STRIKES_IN_A_ROW" : "PLAY_CLASSIC";
}

}  // namespace

void SpriteBaseAppDelegate::initAds() {
  platform::logOut("init banner ads ");
  // The placement views are made when the leaderboard placement is first shown.
  bannerAdController.reset();
  leaderboardAdController.reset();
  currentAdController = nullptr;
}

void SpriteBaseAppDelegate::updateAdConfigs() {
  if (bannerAdController) bannerAdController->updateAdRotorConfig();
  if (leaderboardAdController) leaderboardAdController->updateAdRotorConfig();
}

void SpriteBaseAppDelegate::trackGameStart() {
  TallyAnalytics::logEventTimed(modeEventName(gameMode), true);
  platform::logOut("TRACK GAME START");
}

void SpriteBaseAppDelegate::trackGameEnd() {
  TallyAnalytics::endTimedEventWithParameters(modeEventName(gameMode), std::nullopt);
  platform::logOut("TRACK GAME END");
}

void SpriteBaseAppDelegate::displayScoreboard(bool finished) {
  LeaderboardUtil& util = LeaderboardUtil::sharedInstance();
  util.setModeView(gameMode == PLAY_STRIKES_IN_A_ROW ? 1 : 0);
  util.readSubmitStatusFlags();

  if (!finished) {
    util.setGlobalSubmitStatus(1);
    GoToScoreboard();
    return;
  }

  util.setGameStamp(platform::dates::description(platform::Date{platform::Clock::current().wallSeconds()}));
  int lastScore = 0;
  if (gameMode == PLAY_STRIKES_IN_A_ROW) {
    util.setLocalSubmitStatus(3);
    util.setLastGameMode(1);
    if (strikesTotalScore >= 1) util.submitScore(strikesTotalScore, screenName[0]);
    util.storeSubmitStatusFlags(0);
    lastScore = strikesTotalScore;
  } else {
    util.setLastGameMode(0);
    const DirList* lists[4] = {&score1, &score2, &score3, &score4};
    const int count = std::clamp(players, 0, 4);
    int best = 0;
    for (int i = 0; i < count; ++i) {
      const int total = computeScore(*lists[i], 10);
      best = std::max(best, total);
      if (total >= 1) {
        if (!leaderboardWasInterrupted) util.storeSubmitStatusFlags(0);
        util.submitScore(total, screenName[i]);
      }
    }
    lastScore = best;
  }
  util.setLastGameScore(lastScore);
  util.setGlobalSubmitStatus(0);
  bwl_stateTimer = 999;
  GoToScoreboard();
}

void SpriteBaseAppDelegate::GoToScoreboard() {
  stopAllSounds();
  for (int lib = 13; lib <= 16; ++lib) Director::unloadCastLib(member.get(), lib);
  // TODO: the one-second flip transition on the window controller's view, once the platform's views have it.
  if (!leaderboardView) {
    leaderboardView = std::make_unique<LeaderboardView>();
    leaderboardView->setInSuperview(true);
  } else {
    leaderboardView->loadView();
  }
  leaderboardView->setHidden(false);
  leaderboardWasInterrupted = 1;
  leaderboardView->setSubmittedScore(false);
  if (Kudos* kudos = Kudos::sharedInstance()) kudos->presentActivity(KDActivityTypeAchievement);
}

void SpriteBaseAppDelegate::BackToGame() {
  leaderboardWasInterrupted = 0;
  SetupGameReturn();
  if (leaderboardView) leaderboardView->setHidden(true);
}

void SpriteBaseAppDelegate::hideAd() {
  if (currentAdController) currentAdController->hideAd();
}

void SpriteBaseAppDelegate::showLeaderboardAd(LeaderboardView*) {
  platform::logOut("show leaderboard ad ");
  if (!leaderboardAdController) {
    // TODO: the scoreboard's view as superview and the window controller as presenter, once both
    // are platform views.
    leaderboardAdController = rgAdRotorView::init(kAdMediationKey, true, nullptr, nullptr);
    leaderboardAdController->setKitePublisherData(kCompanyName, kProductName, kAppStoreId);
  }
  leaderboardAdController->showLeaderboardAd(0, 410);
  currentAdController = leaderboardAdController.get();
}

void SpriteBaseAppDelegate::switchToUpsell() {
  if (currentAdController) currentAdController->switchToUpsell();
}

void SpriteBaseAppDelegate::bringAdToFront() {
  if (currentAdController) currentAdController->bringAdToFront();
}

std::optional<bool> SpriteBaseAppDelegate::kudosShouldAutopresentActivity(Kudos*, int32_t) {
  return _state == SCREEN_TITLE;
}

void SpriteBaseAppDelegate::kudosActivityUnavailable(Kudos*, int32_t) {
  platform::logDiag("game", "Activity Unavailable!!!");
}

void SpriteBaseAppDelegate::logEngagementAction(const char* action) {
  if (Kudos* kudos = Kudos::sharedInstance()) kudos->logAction(std::string(action));
}
