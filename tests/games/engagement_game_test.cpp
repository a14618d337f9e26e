// A whole classic game played by the program, headless, with the engagement
// SDK pointed at the fake engagement server: the session starts with a signed
// request and the game's achievements arrive as signed events.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "app/script_writer.h"
#include "app/tests/run_program.h"
#include "platform/foundation/settings.h"
#include "tests/peers/engagement_peer.h"
#include "tests/peers/peer_host.h"

namespace {

namespace fs = std::filesystem;

TEST(EngagementGame, AClassicGameStartsASessionAndItsActionsArriveSigned) {
  std::string tmpl = (fs::temp_directory_path() / "e2e_engagement_XXXXXX").string();
  ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
  const fs::path dir = tmpl;

  peers::EngagementPeer peer;
  peers::PeerHost host(peer);
  scripted::ScriptWriter s;
  const long start = s.classicGame(10, {"Ann"});
  s.flicks(start + 30, 9500, 40);
  s.quit(9800);
  const fs::path script = dir / "game.script";
  std::ofstream(script) << s.text();
  std::vector<std::string> args{"--headless", "--script", script.string(), "--frames-dir", (dir / "frames").string(),
                                "--data-dir", (dir / "data").string(), "--seed", "5"};
  for (const auto& [key, value] : peer.settings(host.baseURL()))
    setenv(platform::Settings::environmentName(key).c_str(), value.c_str(), 1);
  const std::string out = (dir / "game.out").string();
  ASSERT_EQ(0, app_test::runProgram(BOWLING_EXE, args, out, out + ".err"));
  for (const auto& [key, value] : peer.settings(host.baseURL()))
    unsetenv(platform::Settings::environmentName(key).c_str());

  // One session, started with a signed request.
  const auto starts = peer.requests("/v5/apps/" + std::string(peers::EngagementPeer::kDefaultAppId) + "/session.json");
  ASSERT_EQ(1u, starts.size());
  EXPECT_TRUE(starts[0].signedOk) << starts[0].problem;
  ASSERT_EQ(1u, peer.startedSessions().size());

  // The game's achievements, each a signed event of that session.
  const auto events = peer.events();
  ASSERT_FALSE(events.empty());
  std::set<std::string> names;
  for (const auto& e : events) names.insert(e.name);
  EXPECT_TRUE(names.count("score30")) << "events: " << events.size();
  for (const auto& name : names)
    EXPECT_TRUE(name == "score30" || name == "score70" || name == "score150" || name == "turkey" ||
                name == "sixpack" || name == "submitscore")
        << name;
  for (const auto& r : peer.requests("/v5/events.json")) EXPECT_TRUE(r.signedOk) << r.problem;
  EXPECT_TRUE(peer.refusals().empty()) << peer.refusals().front();
  // The peer's log line of an event names it.
  bool logged = false;
  for (const auto& line : host.log().lines())
    logged = logged || (line.find("/v5/events.json") != std::string::npos && line.find("\"signature\":\"ok\"") != std::string::npos);
  EXPECT_TRUE(logged);
  if (!HasFailure()) fs::remove_all(dir);
}

}  // namespace
