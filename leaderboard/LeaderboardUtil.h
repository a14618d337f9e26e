#pragma once
// The one shared object of the leaderboard: the settings read from the bundle's
// "Leaderboard" property list, the local high-score table of each game mode and
// the leaderboard flags in the user defaults, and the main delegate through
// which the leaderboard screen hands control back to the game.

#include <cstdint>
#include <optional>
#include <string>

#include "leaderboard/LeaderboardMainDelegate.h"
#include "platform/foundation/user_defaults.h"
#include "platform/foundation/value.h"

class LeaderboardUtil {
 public:
  // Created on first use from the main bundle's "Leaderboard" "plist"; never destroyed.
  static LeaderboardUtil& sharedInstance();

  // Reads the given settings dictionary (the property list's root); a missing
  // key gives nil, zero or NO.
  explicit LeaderboardUtil(const platform::Value& settings);
  LeaderboardUtil(const LeaderboardUtil&) = delete;
  LeaderboardUtil& operator=(const LeaderboardUtil&) = delete;

  // The standard user defaults (looked up at each use, so a test can reopen them).
  platform::UserDefaults& defaults() const;

  // Not retained; cleared by its owner when it goes away.
  void setMainDelegate(LeaderboardMainDelegate* d) { mainDelegate_ = d; }
  LeaderboardMainDelegate* mainDelegate() const { return mainDelegate_; }
  // The application delegate, which takes the screen's calls while no main
  // delegate is set: the one given here, else the running application's
  // delegate when it is a LeaderboardMainDelegate.
  void setApplicationDelegate(LeaderboardMainDelegate* d) { applicationDelegate_ = d; }
  LeaderboardMainDelegate* applicationDelegate() const;
  // mainDelegate, else the application delegate.
  LeaderboardMainDelegate* delegateForCalls() const { return mainDelegate_ ? mainDelegate_ : applicationDelegate(); }

  void doGameInitTracking() {}

  void setLastGameScore(int32_t score);
  int32_t getLastGameScore() const;
  void setGlobalSubmitStatus(int32_t status);
  int32_t getGlobalSubmitStatus() const;
  void setGameStamp(const std::string& stamp);
  std::optional<std::string> getGameStamp() const;
  void setLastGameMode(int32_t mode);
  int32_t getLastGameMode() const;
  void setModeView(int32_t mode);
  int32_t getModeView() const;
  void setLocalSubmitStatus(int32_t status);
  int32_t getLocalSubmitStatus() const;
  void storeSubmitStatusFlags(int32_t flags);
  int32_t readSubmitStatusFlags();
  platform::Array getLocalHighlightKeys();

  std::string GetGameTitle(int32_t mode) const;
  std::string GetGameDefaultName(int32_t mode) const;
  std::string GetGameId(int32_t mode) const;
  std::string GetGameKey(int32_t mode) const;
  std::optional<platform::Array> GetPromoArrayByPos(const std::string& position) const;

  // Adds (name, score) to the last game mode's local table (see the .cpp).
  void submitScore(int32_t score, const std::optional<std::string>& name);
  // Replaces the viewed mode's table by its default rows.
  void populateScoreBoard();
  void doUpsellTracking(int32_t place);
  // Whether the home page of a well-known web host (the "reachability-probe-url"
  // setting) answers with a body; blocks the caller until the answer or the
  // request's deadline.
  bool NetworkIsAvailable() const;
  static constexpr const char* kProbeURLSetting = "reachability-probe-url";

  // The highlight key of a row made at `date`.
  static std::string highlightKeyForDate(platform::Date date);
  // A date text with "-" -> "0", "+" -> "1", ":" and " " removed.
  static std::string stampKey(const std::string& dateText);

  int32_t LeaderboardStatus() const { return LeaderboardStatus_; }
  void setLeaderboardStatus(int32_t v) { LeaderboardStatus_ = v; }
  bool IsLive() const { return IsLive_; }
  bool IsLite() const { return IsLite_; }
  bool AllowLiteGlobal() const { return AllowLiteGlobal_; }
  bool IsLocalized() const { return IsLocalized_; }
  bool IsLandscape() const { return IsLandscape_; }
  int32_t submitStatusFlags() const { return submitStatusFlags_; }
  const std::optional<std::string>& GameBaseId() const { return GameBaseId_; }
  const std::optional<std::string>& PaidGameBaseId() const { return PaidGameBaseId_; }
  const std::optional<std::string>& ServerBaseUrl() const { return ServerBaseUrl_; }
  const std::optional<std::string>& PaidVersionUrl() const { return PaidVersionUrl_; }
  const platform::Array& GameModes() const { return GameModes_; }
  const platform::Array& CrossSellDefaults() const { return CrossSellDefaults_; }
  const platform::Array& DefaultBanner() const { return DefaultBanner_; }
  const platform::Array& HighlightKeys() const { return HighlightKeys_; }
  const platform::Array& DefaultInterstitial() const { return DefaultInterstitial_; }

 private:
  const platform::Value* modeEntry(int32_t mode) const;
  std::string modeText(int32_t mode, const char* key, const char* fallback) const;
  void populateScoreBoardForMode(int32_t mode);

  int32_t LeaderboardStatus_ = 0;
  bool IsLive_ = false;
  bool IsLite_ = false;
  bool AllowLiteGlobal_ = false;
  bool IsLocalized_ = false;
  int32_t submitStatusFlags_ = 0;
  std::optional<std::string> GameBaseId_;
  std::optional<std::string> PaidGameBaseId_;
  std::optional<std::string> ServerBaseUrl_;
  std::optional<std::string> PaidVersionUrl_;
  bool IsLandscape_ = false;
  platform::Array GameModes_;
  platform::Array CrossSellDefaults_;
  platform::Array DefaultBanner_;
  platform::Array HighlightKeys_;
  platform::Array DefaultInterstitial_;
  LeaderboardMainDelegate* mainDelegate_ = nullptr;
  LeaderboardMainDelegate* applicationDelegate_ = nullptr;
};
