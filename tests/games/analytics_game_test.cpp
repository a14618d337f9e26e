// A whole classic game played by the program, headless, with the analytics
// agent pointed at the collector peer: the game's session and its timed event
// arrive, read strictly by the peer.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/tests/run_program.h"
#include "platform/foundation/settings.h"
#include "app/script_writer.h"
#include "tests/peers/analytics_peer.h"
#include "tests/peers/peer_host.h"

namespace {

namespace fs = std::filesystem;

TEST(AnalyticsGame, AClassicGameDeliversItsSessionWithTheTimedEvent) {
  std::string tmpl = (fs::temp_directory_path() / "e2e_analytics_XXXXXX").string();
  ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
  const fs::path dir = tmpl;

  peers::AnalyticsPeer peer;
  peers::PeerHost host(peer);
  scripted::ScriptWriter s;
  const long start = s.classicGame(10, {"Ann"});
  s.flicks(start + 30, 9500, 40);
  s.quit(9500);
  const fs::path script = dir / "game.script";
  std::ofstream(script) << s.text();
  std::vector<std::string> args{"--headless", "--script", script.string(), "--frames-dir", (dir / "frames").string(),
                                "--data-dir", (dir / "data").string(), "--seed", "5"};
  // The peer's settings, through the environment the program reads them from.
  for (const auto& [key, value] : peer.settings(host.baseURL()))
    setenv(platform::Settings::environmentName(key).c_str(), value.c_str(), 1);
  const std::string out = (dir / "game.out").string();
  ASSERT_EQ(0, app_test::runProgram(BOWLING_EXE, args, out, out + ".err"));

  // The start-up report at launch, the end-of-session report at the quit.
  EXPECT_TRUE(peer.refusals().empty()) << peer.refusals().front();
  const auto reports = peer.acceptedReports();
  ASSERT_GE(reports.size(), 1u);
  const auto& last = reports.back();
  EXPECT_EQ("QK4TZ8WNRP2HVD7XCM3B", last.apiKey);
  ASSERT_FALSE(last.sessions.empty());
  const auto& session = last.sessions.back();
  EXPECT_GT(session.length, 0);
  bool played = false;
  for (const auto& e : session.events)
    if (e.name == "PLAY_CLASSIC" && e.duration > 0) played = true;
  EXPECT_TRUE(played);
  ASSERT_FALSE(session.eventCounts.empty());
  EXPECT_EQ("PLAY_CLASSIC", session.eventCounts[0].first);
  // The log line the peer wrote for it names the event too.
  bool logged = false;
  for (const auto& line : host.log().lines()) logged = logged || line.find("PLAY_CLASSIC") != std::string::npos;
  EXPECT_TRUE(logged);
  if (!HasFailure()) fs::remove_all(dir);
}

}  // namespace
