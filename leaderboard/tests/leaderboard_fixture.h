#pragma once
// A data folder of its own, fresh user defaults and a fixed clock for each test.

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
#include "platform/foundation/tests/temp_dir.h"
#include "platform/foundation/user_defaults.h"
#include "platform/runloop/clock.h"

namespace leaderboard_test {

namespace fs = std::filesystem;

// 2010-11-18 12:34:56 +0000
inline constexpr double kNow = 1290083696.0;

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
  void SetUp() override {
    dir_ = tmp_.path();
    fs::create_directories(dir_ / "bundle");
    platform::files::setDataDir(dir_ / "data");
    platform::Bundle::setMainResourceDir(dir_ / "bundle");
    platform::UserDefaults::resetStandard();
    clock_ = std::make_shared<platform::VirtualClock>(kNow);
    platform::Clock::install(clock_);
  }
  void TearDown() override {
    platform::UserDefaults::resetStandard();
    platform::Clock::install(nullptr);
  }
  platform::UserDefaults& defaults() { return platform::UserDefaults::standard(); }
  platform::Array table(const std::string& key) {
    platform::Value v = defaults().objectForKey(key);
    return v.isArray() ? v.array() : platform::Array{};
  }
  std::vector<int64_t> scores(const std::string& key) {
    std::vector<int64_t> out;
    for (const auto& row : table(key)) out.push_back(row["score"].asInt());
    return out;
  }
  // The defaults as written to disk.
  std::unique_ptr<platform::UserDefaults> reopened() {
    return std::make_unique<platform::UserDefaults>(defaults().path());
  }

  platform::testutil::TempDir tmp_;
  fs::path dir_;
  std::shared_ptr<platform::VirtualClock> clock_;
};

}  // namespace leaderboard_test
