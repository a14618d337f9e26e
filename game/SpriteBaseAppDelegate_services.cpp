// Where the game meets its services: ads, analytics and the engagement SDK.

#include "game/SpriteBaseAppDelegate.h"
#include "platform/foundation/log.h"

namespace {

const char* modeEventName(int gameMode) {
  return gameMode == PLAY_STRIKES_IN_A_ROW ? "PLAY_STRIKES_IN_A_ROW" : "PLAY_CLASSIC";
}

}  // namespace

void SpriteBaseAppDelegate::initAds() {
  platform::logOut("init banner ads ");
  // The placement views are made when the leaderboard placement is first shown.
}

void SpriteBaseAppDelegate::updateAdConfigs() {
  // TODO: updateAdRotorConfig on the banner and leaderboard placements, once rgAdRotorView is available.
}

void SpriteBaseAppDelegate::trackGameStart() {
  // TODO: TallyAnalytics logEvent(modeEventName(gameMode), timed), once the analytics agent is available.
  (void)modeEventName(gameMode);
  platform::logOut("TRACK GAME START");
}

void SpriteBaseAppDelegate::trackGameEnd() {
  // TODO: TallyAnalytics endTimedEvent(modeEventName(gameMode), no parameters), once available.
  (void)modeEventName(gameMode);
  platform::logOut("TRACK GAME END");
}

bool SpriteBaseAppDelegate::kudosShouldAutopresentActivity() { return _state == SCREEN_TITLE; }

void SpriteBaseAppDelegate::kudosActivityUnavailable() { platform::logDiag("game", "Activity Unavailable!!!"); }
