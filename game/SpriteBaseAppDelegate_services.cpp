// Where the game meets its services: the scoreboard screen, ads, analytics,
// the engagement SDK and the two one-time download-conversion pings.

#include <algorithm>
#include <optional>

#include "ads/rotor/rgAdRotorView.h"
#include "analytics/TallyAnalytics.h"
#include "engagement/Kudos.h"
#include "engine/shell/WindowViewController.h"
#include "game/SpriteBaseAppDelegate.h"
#include "leaderboard/LeaderboardUtil.h"
#include "leaderboard/LeaderboardView.h"
#include "platform/files/files.h"
#include "platform/foundation/dates.h"
#include "platform/foundation/log.h"
#include "platform/foundation/settings.h"
#include "platform/foundation/strings.h"
#include "platform/net/http_get.h"
#include "platform/runloop/clock.h"
#include "platform/runloop/run_loop.h"
#include "platform/ui/transition.h"
#include "stage/Director.h"

namespace {

constexpr const char* kAdMediationKey = "b63e0d1f9a2c47e85d10c3b7f4a96e2d";
constexpr const char* kDownloadTrackingAppId = "561208937";

// Deployment values, given as run settings; all empty unless set.
constexpr const char* kAdKiteConversionHostSetting = "adkite-conversion-host";
constexpr const char* kLumenTrackingHostSetting = "lumen-tracking-host";
constexpr const char* kAppStoreIdSetting = "app-store-id";
constexpr const char* kCompanyNameSetting = "company-name";
constexpr const char* kProductNameSetting = "product-name";

// The scoreboard turns in and out like a card.
constexpr double kScoreboardFlipSeconds = 1.0;

// A ping must not hold its thread for long on a dead network.
constexpr double kPingTimeoutSeconds = 30;

std::string setting(const char* key) { return platform::Settings::shared().get(key); }

const char* modeEventName(int gameMode) {
  return gameMode == PLAY_STRIKES_IN_A_ROW ? "PLAY_STRIKES_IN_A_ROW" : "PLAY_CLASSIC";
}

std::string queryValue(const std::string& v) {
  return platform::percentEncode(v, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_.~");
}

// What a conversion ping needs: where to go, and what counts as accepted.
struct ConversionPing {
  const char* network;  // as the outcome lines name it
  const char* hostSetting;
  const char* marker;   // empty file in Documents once the ping was accepted
  std::string pathAndQuery;
  bool needsBody;       // the first network answers a recorded ping with a body
};

// Sends the ping once per installation; the marker remembers an accepted one,
// and a failed ping is tried again at the next launch.
void sendConversionPing(const ConversionPing& ping, platform::net::HttpGetCancel& cancel) {
  const platform::files::fs::path marker = platform::files::documentsDir() / ping.marker;
  if (platform::files::exists(marker)) {
    platform::logDiag("game", "conversion for %s already tracked", ping.network);
    return;
  }
  std::string host = setting(ping.hostSetting);
  if (host.empty()) {
    platform::logDiag("game", "conversion ping for %s skipped: no host set (%s)", ping.network, ping.hostSetting);
    return;
  }
  if (host.find("://") == std::string::npos) host = "http://" + host;
  while (!host.empty() && host.back() == '/') host.pop_back();

  const platform::net::HttpResult reply = platform::net::httpGet(host + ping.pathAndQuery, kPingTimeoutSeconds, &cancel);
  const bool accepted = reply.succeeded() && reply.status == 200 && (!ping.needsBody || !reply.body.empty());
  if (accepted && platform::files::writeAtomically(marker, platform::Data{})) {
    platform::logOut(std::string("TRACKED CONVERSION FOR ") + ping.network);
    return;
  }
  if (!reply.succeeded())
    platform::logDiag("game", "conversion ping for %s failed: %s", ping.network,
                      reply.error->localizedDescription().c_str());
  else if (accepted)
    platform::logDiag("game", "conversion ping for %s: cannot write the marker %s", ping.network,
                      marker.string().c_str());
  else
    platform::logDiag("game", "conversion ping for %s refused: status %ld, %zu bytes", ping.network, reply.status,
                      reply.body.size());
  platform::logOut(std::string("CONVERSION NOT TRACKED FOR ") + ping.network);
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

  util.setGameStamp(platform::dates::description(platform::Date{platform::Clock::shared().wallSeconds()}));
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
  std::shared_ptr<platform::ui::View> host = windowController ? windowController->viewShared() : nullptr;
  platform::ui::transitionWithView(host, platform::ui::TransitionKind::flipFromLeft, kScoreboardFlipSeconds, [&] {
    if (!leaderboardView) {
      leaderboardView = std::make_shared<LeaderboardView>();
      if (host) host->addSubview(leaderboardView);
    } else {
      leaderboardView->loadView();
    }
    leaderboardView->setHidden(false);
    if (platform::ui::View* parent = leaderboardView->superview()) parent->bringSubviewToFront(leaderboardView.get());
  });
  leaderboardWasInterrupted = 1;
  leaderboardView->setSubmittedScore(false);
  if (Kudos* kudos = Kudos::sharedInstance()) kudos->presentActivity(KDActivityTypeAchievement);
}

void SpriteBaseAppDelegate::BackToGame() {
  leaderboardWasInterrupted = 0;
  SetupGameReturn();
  std::shared_ptr<platform::ui::View> host = windowController ? windowController->viewShared() : nullptr;
  platform::ui::transitionWithView(host, platform::ui::TransitionKind::flipFromRight, kScoreboardFlipSeconds, [&] {
    if (leaderboardView) leaderboardView->setHidden(true);
  });
}

void SpriteBaseAppDelegate::hideAd() {
  if (currentAdController) currentAdController->hideAd();
}

void SpriteBaseAppDelegate::showLeaderboardAd(LeaderboardView* view) {
  platform::logOut("show leaderboard ad ");
  if (!leaderboardAdController) {
    leaderboardAdController = rgAdRotorView::init(kAdMediationKey, true, view, windowController.get());
    leaderboardAdController->setKitePublisherData(setting(kCompanyNameSetting), setting(kProductNameSetting),
                                                  setting(kAppStoreIdSetting));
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

// Over the leaderboard a notice placed by the service near the top would hide
// the tabs and SUBMIT TO GLOBAL for its few seconds: it goes over the score
// list, between SUBMIT (bottom at 157) and CLEAR SCORES (top at 365), when it
// fits there. Elsewhere, and for a larger page, the service's place holds.
std::optional<platform::ui::Point> SpriteBaseAppDelegate::kudosCenterForActivityWithSize(Kudos*, KDActivity*,
                                                                                         platform::ui::Size size) {
  constexpr float kListTop = 161, kListBottom = 361;
  if (!leaderboardView || leaderboardView->isHidden() || !leaderboardView->superview()) return std::nullopt;
  if (size.height > kListBottom - kListTop || size.width > leaderboardView->bounds().size.width) return std::nullopt;
  return platform::ui::Point{leaderboardView->bounds().size.width / 2, (kListTop + kListBottom) / 2};
}

void SpriteBaseAppDelegate::kudosActivityUnavailable(Kudos*, int32_t) {
  platform::logDiag("game", "Activity Unavailable!!!");
}

void SpriteBaseAppDelegate::logEngagementAction(const char* action) {
  if (Kudos* kudos = Kudos::sharedInstance()) kudos->logAction(std::string(action));
}

std::optional<std::string> SpriteBaseAppDelegate::hashedISU() { return std::nullopt; }

void SpriteBaseAppDelegate::reportAppOpenToAdKite() {
  const std::string isu = hashedISU().value_or("");
  sendConversionPing({"ADKITE", kAdKiteConversionHostSetting, "adkite_app_open",
                      "/f0?isu=" + queryValue(isu) + "&md5=1&app_id=" + queryValue(setting(kAppStoreIdSetting)),
                      true},
                     pingCancel_);
}

void SpriteBaseAppDelegate::trackDownload() {
  // The device is not identified: "did" goes out empty.
  sendConversionPing({"LUMEN", kLumenTrackingHostSetting, "lmDownloadTracked",
                      std::string("/AdBridgeServer/track.htm?did=&appid=") + kDownloadTrackingAppId + "&action=dl",
                      false},
                     pingCancel_);
}

void SpriteBaseAppDelegate::startConversionPings() {
  // Each ping reads only the settings, the Documents folder and the network.
  // On threads that log what their ping throws rather than end the game.
  conversionPings_.push_back(platform::startThread("AdKite open ping", [this] { reportAppOpenToAdKite(); }));
  conversionPings_.push_back(platform::startThread("Lumen download ping", [this] { trackDownload(); }));
}

void SpriteBaseAppDelegate::waitForConversionPings() {
  for (std::thread& t : conversionPings_)
    if (t.joinable()) t.join();
  conversionPings_.clear();
}
