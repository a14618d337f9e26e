// A whole classic game played by the program, headless, with the engagement
// SDK pointed at the fake engagement server: the session starts with a signed
// request and the game's achievements arrive as signed events.

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "tests/peers/engagement_peer.h"
#include "tests/peers/peer_host.h"
#include "tests/games/peer_game.h"

namespace {

namespace fs = std::filesystem;

TEST(EngagementGame, AClassicGameStartsASessionAndItsActionsArriveSigned) {
  peers::EngagementPeer peer;
  peers::PeerHost host(peer);
  const e2e::PeerGame game = e2e::playClassicGameAgainst(peer, host.baseURL(), "e2e_engagement", 9800);
  ASSERT_EQ(0, game.exitCode);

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
  if (!HasFailure()) fs::remove_all(game.dir);
}

}  // namespace
