// A whole classic game played by the program, headless, with the analytics
// agent pointed at the collector peer: the game's session and its timed event
// arrive, read strictly by the peer.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/peers/analytics_peer.h"
#include "tests/peers/peer_host.h"
#include "tests/games/peer_game.h"

namespace {

namespace fs = std::filesystem;

TEST(AnalyticsGame, AClassicGameDeliversItsSessionWithTheTimedEvent) {
  peers::AnalyticsPeer peer;
  peers::PeerHost host(peer);
  const e2e::PeerGame game = e2e::playClassicGameAgainst(peer, host.baseURL(), "e2e_analytics", 9500);
  ASSERT_EQ(0, game.exitCode);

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
  if (!HasFailure()) fs::remove_all(game.dir);
}

}  // namespace
