/*
 * Keeps the leaderboard's configuration and the player's leaderboard state for the whole process.
 * The single instance is built on first use from the bundle's Leaderboard.plist and holds the
 * modes, cross-sells, banners and server URL in members. Everything the player's games change
 * lives in user defaults under the keys below, so the getters read defaults afresh each time.
 * submitScore finds the last played mode's table through the mode entries, seeds that table when
 * it is short, adds a row with a highlight key, and sets a flag so a repeated submit adds nothing.
 * NetworkIsAvailable probes with one blocking request.
 */
#include "leaderboard/LeaderboardUtil.h"

#include <algorithm>
#include <mutex>

#include "platform/foundation/bundle.h"
#include "platform/foundation/dates.h"
#include "platform/foundation/log.h"
#include "platform/foundation/property_list.h"
#include "platform/foundation/settings.h"
#include "platform/net/url_loader.h"
#include "platform/runloop/clock.h"
#include "platform/ui/application.h"
#include "platform/ui/url_opener.h"

namespace {

// These are user-defaults keys. Each mode's score table is stored under its own ModeDefaultsKey
// instead, together with a "<key>_Erase" flag.
const char* const kLastGameScore = "LastGameScore";
const char* const kGlobalSubmitStatus = "GlobalSubmitStatus";
const char* const kGlobalGameStamp = "GlobalGameStamp";
const char* const kLastGameMode = "LastGameMode";
const char* const kGameModeView = "GameModeView";
const char* const kGameStatus = "GameStatus";
const char* const kStatusFlags = "LeaderboardStatusFlags";
const char* const kLocalHighlights = "localhighlights";

// Reads wall time from the shared clock, so a virtual clock decides the dates stored in rows and
// highlight keys.
platform::Date now() { return platform::Date{platform::Clock::shared().wallSeconds()}; }

// A missing, unreadable or non-dictionary plist is logged, and the instance is then built from an
// empty value.
platform::Value loadBundleSettings() {
  auto path = platform::Bundle::main().pathForResource("Leaderboard", "plist");
  if (!path) {
    platform::logDiag("leaderboard", "no Leaderboard.plist in the bundle");
    return {};
  }
  std::string error;
  auto v = platform::plist::readFile(*path, &error);
  if (!v || !v->isDictionary()) {
    platform::logDiag("leaderboard", "Leaderboard.plist unreadable: %s", error.c_str());
    return {};
  }
  return *v;
}

}  // namespace

// Created once, under the mutex, on the first call, and never deleted. The plist and the
// leaderboard-server setting are read only then.
LeaderboardUtil& LeaderboardUtil::sharedInstance() {
  static std::mutex lock;
  static LeaderboardUtil* shared = nullptr;
  std::lock_guard<std::mutex> guard(lock);
  if (!shared) shared = new LeaderboardUtil(loadBundleSettings());  // lives for the process
  return *shared;
}

LeaderboardUtil::LeaderboardUtil(const platform::Value& root) {
  const platform::Value& settings = root["Settings"];
  const platform::Value& servers = root["Servers"];
  const platform::Value& modes = root["Modes"];
  const platform::Value& crossSells = root["CrossSells"];
  const platform::Value& banners = root["DefaultBanners"];

  IsLive_ = settings["IsLive"].asBool();
  // IsLive picks the Production or Staging server; a leaderboard-server setting, when present,
  // overrides both.
  ServerBaseUrl_ = servers[IsLive_ ? "Production" : "Staging"].stringOr();
  // A test run points the boards at its own server.
  if (auto server = platform::Settings::shared().find("leaderboard-server")) ServerBaseUrl_ = *server;
  GameBaseId_ = settings["GameBaseId"].stringOr();
  PaidGameBaseId_ = settings["PaidGameBaseId"].stringOr();
  IsLocalized_ = settings["IsLocalized"].asBool();
  IsLandscape_ = settings["IsLandscape"].asBool();
  IsLite_ = settings["IsLite"].asBool();
  AllowLiteGlobal_ = settings["AllowLiteGlobal"].asBool();
  PaidVersionUrl_ = settings["PaidVersionURL"].stringOr();
  LeaderboardStatus_ = 0;
  // Entries are kept in the order the dictionary yields them. Modes are matched later by
  // GameModeEnum, not by their key.
  if (modes.isDictionary())
    for (const auto& [key, mode] : modes.dictionary()) GameModes_.push_back(mode);
  if (crossSells.isDictionary())
    for (const auto& [key, entry] : crossSells.dictionary()) CrossSellDefaults_.push_back(entry);
  // A banner list gets an entry only when the plist has that banner.
  if (!banners["DefaultBanner"].isNull()) DefaultBanner_.push_back(banners["DefaultBanner"]);
  if (!banners["InterStitialBanner"].isNull()) DefaultInterstitial_.push_back(banners["InterStitialBanner"]);
  // Reading the flags also stores 0 when none were stored before.
  submitStatusFlags_ = readSubmitStatusFlags();
}

platform::UserDefaults& LeaderboardUtil::defaults() const { return platform::UserDefaults::shared(); }

LeaderboardMainDelegate* LeaderboardUtil::applicationDelegate() const {
  // An explicitly set delegate wins. Otherwise the application's delegate is used, or null when it
  // is not a LeaderboardMainDelegate.
  if (applicationDelegate_) return applicationDelegate_;
  return dynamic_cast<LeaderboardMainDelegate*>(platform::ui::Application::shared().delegate());
}

void LeaderboardUtil::setLastGameScore(int32_t score) { defaults().setInteger(kLastGameScore, score); }
int32_t LeaderboardUtil::getLastGameScore() const {
  return static_cast<int32_t>(defaults().integerForKey(kLastGameScore));
}
void LeaderboardUtil::setGlobalSubmitStatus(int32_t status) { defaults().setInteger(kGlobalSubmitStatus, status); }
int32_t LeaderboardUtil::getGlobalSubmitStatus() const {
  return static_cast<int32_t>(defaults().integerForKey(kGlobalSubmitStatus));
}
void LeaderboardUtil::setGameStamp(const std::string& stamp) { defaults().setString(kGlobalGameStamp, stamp); }
std::optional<std::string> LeaderboardUtil::getGameStamp() const { return defaults().stringForKey(kGlobalGameStamp); }
void LeaderboardUtil::setLastGameMode(int32_t mode) { defaults().setInteger(kLastGameMode, mode); }
int32_t LeaderboardUtil::getLastGameMode() const {
  return static_cast<int32_t>(defaults().integerForKey(kLastGameMode));
}
void LeaderboardUtil::setModeView(int32_t mode) { defaults().setInteger(kGameModeView, mode); }
int32_t LeaderboardUtil::getModeView() const { return static_cast<int32_t>(defaults().integerForKey(kGameModeView)); }

void LeaderboardUtil::setLocalSubmitStatus(int32_t status) {
  defaults().setInteger(kGameStatus, status);
  // Statuses 1 and 3 also clear the remembered highlight keys and write defaults out at once;
  // other statuses are only stored.
  if (status == 1 || status == 3) {
    defaults().setObject(kLocalHighlights, platform::Value(platform::Array{}));
    defaults().synchronize();
  }
}

int32_t LeaderboardUtil::getLocalSubmitStatus() const {
  return static_cast<int32_t>(defaults().integerForKey(kGameStatus));
}

// Keeps the flags in the member and in defaults, and writes them out at once.
void LeaderboardUtil::storeSubmitStatusFlags(int32_t flags) {
  submitStatusFlags_ = flags;
  defaults().setInteger(kStatusFlags, flags);
  defaults().synchronize();
}

int32_t LeaderboardUtil::readSubmitStatusFlags() {
  // Only an absent key, not a stored 0, triggers the initial store of 0.
  if (defaults().objectForKey(kStatusFlags).isNull()) {
    storeSubmitStatusFlags(0);
    return 0;
  }
  return static_cast<int32_t>(defaults().integerForKey(kStatusFlags));
}

platform::Array LeaderboardUtil::getLocalHighlightKeys() {
  platform::Value v = defaults().objectForKey(kLocalHighlights);
  // Refreshes the cached HighlightKeys_ from defaults; a non-array value reads as no keys.
  HighlightKeys_ = v.isArray() ? v.array() : platform::Array{};
  return HighlightKeys_;
}

const platform::Value* LeaderboardUtil::modeEntry(int32_t mode) const {
  // Returns the first entry whose GameModeEnum is a number equal to mode. The pointer points into
  // GameModes_.
  for (const auto& entry : GameModes_)
    if (entry["GameModeEnum"].isNumber() && entry["GameModeEnum"].asInt() == mode) return &entry;
  return nullptr;
}

std::string LeaderboardUtil::modeText(int32_t mode, const char* key, const char* fallback) const {
  const platform::Value* entry = modeEntry(mode);
  // A mode with no entry gives the fallback text.
  if (!entry) return fallback;
  return (*entry)[key].asString(fallback);
}

std::string LeaderboardUtil::GetGameTitle(int32_t mode) const { return modeText(mode, "ModeTitle", "<No Title Found>"); }
std::string LeaderboardUtil::GetGameDefaultName(int32_t mode) const {
  return modeText(mode, "ModeDefaultsKey", "No_Key_Found");
}
std::string LeaderboardUtil::GetGameId(int32_t mode) const { return modeText(mode, "GameId", "<No Title Found>"); }
std::string LeaderboardUtil::GetGameKey(int32_t mode) const { return modeText(mode, "GameKey", "No_Key_Found"); }

std::optional<platform::Array> LeaderboardUtil::GetPromoArrayByPos(const std::string& position) const {
  for (const auto& entry : CrossSellDefaults_)
    if (entry.isArray() && entry[size_t{0}].isString() && entry[size_t{0}].string() == position) return entry.array();
  return std::nullopt;
}

std::string LeaderboardUtil::highlightKeyForDate(platform::Date date) {
  return stampKey(platform::dates::description(date));
}

// '-' becomes '0', '+' becomes '1', and ':' and blanks are dropped: "a-b+c: d" gives "a0b1cd".
std::string LeaderboardUtil::stampKey(const std::string& dateText) {
  std::string key;
  for (char c : dateText) {
    if (c == '-')
      key += '0';
    else if (c == '+')
      key += '1';
    else if (c != ':' && c != ' ')
      key += c;
  }
  return key;
}

void LeaderboardUtil::submitScore(int32_t score, const std::optional<std::string>& name) {
  const platform::Date date = now();
  // The row goes into the last played mode's table, which may differ from the viewed mode. The
  // flags are re-read so that a store made elsewhere is seen.
  const int32_t mode = getLastGameMode();
  const std::string key = GetGameDefaultName(mode);
  submitStatusFlags_ = readSubmitStatusFlags();
  const std::string highlight = highlightKeyForDate(now());

  auto readTable = [&] {
    platform::Value v = defaults().objectForKey(key);
    return v.isArray() ? v.array() : platform::Array{};
  };
  platform::Array table = readTable();
  const long erased = defaults().integerForKey(key + "_Erase");
  // Seeding happens only while the table has eight rows or fewer and its erase flag is 0. Seeding
  // replaces the stored table, and the new row is then added to the fresh seed.
  if (table.size() <= 8 && erased == 0) {
    // Seed the table the row goes into. (Seeding the viewed mode instead would
    // overwrite another mode's scores whenever the two modes differ.)
    populateScoreBoardForMode(mode);
    table = readTable();
  }

  // A missing or empty name is stored as "Player".
  const std::string rowName = name && !name->empty() ? *name : "Player";
  // While bit 1 of the flags is set, a repeated submit adds no row. Only storing flags without bit
  // 1 lets the next submit add one.
  if ((submitStatusFlags_ & 1) == 0) {
    platform::Value stored = defaults().objectForKey(kLocalHighlights);
    HighlightKeys_ = stored.isArray() ? stored.array() : platform::Array{};
    HighlightKeys_.push_back(highlight);
    platform::Dictionary row{{"name", rowName},
                             {"score", static_cast<uint32_t>(score)},
                             {"date", date},
                             {"highlightkey", highlight}};
    table.push_back(std::move(row));
    // Stable sort, highest score first, so a new row tied with older ones goes below them: adding
    // 300 to 500, 300 gives 500, 300, then the new 300. The table is never cut here; the page
    // shows its first ten rows.
    std::stable_sort(table.begin(), table.end(), [](const platform::Value& a, const platform::Value& b) {
      return a["score"].asInt() > b["score"].asInt();
    });
    defaults().setObject(key, platform::Value(table));
    defaults().setObject(kLocalHighlights, platform::Value(HighlightKeys_));
    storeSubmitStatusFlags(submitStatusFlags_ | 1);
  }
  // Writes out even when no row was added.
  defaults().synchronize();
}

void LeaderboardUtil::populateScoreBoard() { populateScoreBoardForMode(getModeView()); }

void LeaderboardUtil::populateScoreBoardForMode(int32_t mode) {
  const std::string key = GetGameDefaultName(mode);
  // An erase flag of exactly 1 keeps the stored table as it is.
  if (defaults().integerForKey(key + "_Erase") == 1) return;
  platform::Array table;
  // Each entry matching the mode contributes its Scores in order, each dated now. When no entry
  // matches, an empty table is stored over the old one.
  for (const auto& entry : GameModes_) {
    if (!entry["GameModeEnum"].isNumber() || entry["GameModeEnum"].asInt() != mode) continue;
    const platform::Value& scores = entry["Scores"];
    const platform::Value& names = entry["ScoreName"];
    for (size_t i = 0; i < scores.count(); ++i) {
      // A names list shorter than the scores gives the default name.
      table.push_back(platform::Dictionary{{"name", names[i].asString("Player")},
                                           {"score", static_cast<int32_t>(scores[i].asInt())},
                                           {"date", now()}});
    }
  }
  defaults().setObject(key, platform::Value(table));
  defaults().synchronize();
}

void LeaderboardUtil::doUpsellTracking(int32_t place) {
  LeaderboardMainDelegate* receiver = delegateForCalls();
  // Only places 0 and 1 are tracked, and only when the receiver takes trackBuyFull. Place 1
  // reports the upsell menu and place 0 the play menu.
  if ((place == 0 || place == 1) && receiver && receiver->answersTrackBuyFull()) {
    receiver->trackBuyFull(platform::Dictionary{{"action", "start"},
                                                {"whereSelected", place == 1 ? "upsell_menu" : "play_menu"}});
    platform::logOut(place == 1 ? "TRACK UPSELL INTERSTITIAL " : "TRACK UPSELL MENU ");
  }
  // Opens the paid version's URL for any place, tracked or not, whenever that URL is set and
  // non-empty.
  if (PaidVersionUrl_ && !PaidVersionUrl_->empty()) platform::ui::UrlOpener::shared().openURL(*PaidVersionUrl_);
}

bool LeaderboardUtil::NetworkIsAvailable() const {
  // Sends one blocking request to the probe URL, which comes from a setting with a default. The
  // calling thread waits up to the 20-second deadline.
  platform::net::URLRequest request(platform::Settings::shared().get(kProbeURLSetting, "http://www.example.com/"), 10);
  request.deadlineSeconds = 20;
  request.maxBodyBytes = 4u << 20;  // a home page; only whether it has a body matters
  request.handlesCookies = false;
  const platform::net::SyncResult result = platform::net::sendSynchronousRequest(request);
  // A failed load has no answer, whatever part of a body came before the failure.
  return result.succeeded() && !result.body.empty();
}
