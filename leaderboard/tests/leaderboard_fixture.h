/*
 * Builds a settings dictionary with two score modes, each preset with ten scores, and gives each
 * test helpers that read a stored score table back from user defaults. The sandbox member is
 * declared before dir_ and clock_, so it is built first and both fields can take their values from
 * it. table() turns a missing or non-array entry into an empty array, so scores() then gives an
 * empty list.
 */
#pragma once
// A sandbox for each test: data and bundle folders of its own, fresh user
// defaults and a fixed clock.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "leaderboard/LeaderboardUtil.h"
#include "platform/files/files.h"
#include "platform/foundation/bundle.h"
#include "platform/foundation/dates.h"
#include "platform/foundation/user_defaults.h"
#include "platform/runloop/clock.h"
#include "platform/testing/sandbox.h"

namespace leaderboard_test {

namespace fs = std::filesystem;

// 2010-11-18 12:34:56 +0000
inline constexpr double kNow = 1290083696.0;

// Rows pair up by index: scores[i] goes into Scores and the name Default<i> into ScoreName, so
// both arrays have the same length; {9, 8} gives Default0 and Default1.
inline platform::Value modeEntry(int mode, const std::string& key, const std::vector<int>& scores) {
  platform::Array s, n;
  for (size_t i = 0; i < scores.size(); ++i) {
    s.push_back(scores[i]);
    n.push_back("Default" + std::to_string(i));
  }
  return platform::Dictionary{{"GameModeEnum", mode},   {"ModeTitle", "Title" + std::to_string(mode)},
                              {"ModeDefaultsKey", key}, {"GameId", "GID00" + std::to_string(mode)},
                              {"GameKey", "secret"},    {"Scores", s},
                              {"ScoreName", n}};
}

inline platform::Value settings(bool lite = false) {
  return platform::Dictionary{
      {"Settings", platform::Dictionary{{"IsLive", false},
                                        {"IsLite", lite},
                                        {"PaidVersionURL", "http://127.0.0.1:9/paid"}}},
      {"Servers", platform::Dictionary{{"Production", "http://127.0.0.1:1"}, {"Staging", "http://127.0.0.1:2"}}},
      {"Modes", platform::Dictionary{
                    {"Classic", modeEntry(0, "ClassicScores", {200, 180, 160, 140, 120, 100, 80, 60, 40, 20})},
                    {"Strikes", modeEntry(1, "StrikesScores", {9, 8, 7, 6, 5, 4, 3, 2, 1, 1})}}}};
}

class LeaderboardFixture : public ::testing::Test {
 protected:
  platform::UserDefaults& defaults() { return platform::UserDefaults::shared(); }
  platform::Array table(const std::string& key) {
    platform::Value v = defaults().objectForKey(key);
    return v.isArray() ? v.array() : platform::Array{};
  }
  std::vector<int64_t> scores(const std::string& key) {
    std::vector<int64_t> out;
    // Keeps the table's order, so a test can compare a whole ranking at once.
    for (const auto& row : table(key)) out.push_back(row["score"].asInt());
    return out;
  }
  // The defaults as written to disk.
  std::unique_ptr<platform::UserDefaults> reopened() {
    return std::make_unique<platform::UserDefaults>(defaults().path());
  }

  platform::testutil::Sandbox sandbox_{kNow};
  fs::path dir_ = sandbox_.root();
  std::shared_ptr<platform::VirtualClock> clock_ = sandbox_.sharedClock();
};

}  // namespace leaderboard_test
