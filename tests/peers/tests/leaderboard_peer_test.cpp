/*
 * Tests the leaderboard peer's two HTTP endpoints, each time hosting it with PeerHost and reading
 * status codes from synchronous requests. The board endpoint answers 200 only when the Data
 * parameter is the MD5 hex of the rest of the query followed by the game's key. Its kept scores,
 * its count of bad signatures and the host's log lines are checked afterwards. The promotions
 * endpoint returns XML naming pictures the peer also serves.
 */
#include "tests/peers/leaderboard_peer.h"

#include <gtest/gtest.h>

#include "platform/crypto/crypto.h"
#include "platform/net/url_loader.h"
#include "tests/peers/peer_host.h"

namespace {

// Gives -1 when no response came back at all, so a failed transport can never be mistaken for any
// HTTP status.
long statusOf(const std::string& url) {
  auto r = platform::net::sendSynchronousRequest(platform::net::URLRequest(url, 5));
  return r.response ? r.response->statusCode : -1;
}

TEST(LeaderboardPeer, BoardIsStrictAboutTheSignedQuery) {
  peers::LeaderboardPeer peer(std::map<std::string, std::string>{{"GID000", "k3y"}});
  peers::PeerHost host(peer);
  const std::string base = host.baseURL() + "/TavBoard.aspx?";
  // Data comes first and signs the query exactly as sent, so any change to the query or the key
  // changes the digest.
  auto signedURL = [&](const std::string& q, const std::string& key) {
    return base + "Data=" + platform::crypto::md5Hex(q + key) + "&" + q;
  };
  struct Case {
    std::string url;
    long status;
  } cases[] = {
      {signedURL("GameId=GID000&VMode=ViewScore", "k3y"), 200},
      {signedURL("GameId=GID000&stamper=123&VMode=ScoreSubmit&Stat1Value=42", "k3y"), 200},
      {signedURL("GameId=GID000&VMode=ViewScore", "other"), 403},
      {signedURL("GameId=NOPE00&VMode=ViewScore", "k3y"), 400},
      {signedURL("GameId=GID000&VMode=Delete", "k3y"), 400},
      {signedURL("GameId=GID000&stamper=1&VMode=ScoreSubmit&Stat1Value=-4", "k3y"), 400},
      {base + "GameId=GID000&VMode=ViewScore", 400},
      {base + "Data=" + platform::crypto::md5Hex("GameId=GID000&VMode=ViewScore" + std::string("k3y")).substr(1) +
           "&GameId=GID000&VMode=ViewScore",
       403},
  };
  // The two 403 cases are the wrong key and the digest missing its first character. A query that
  // has no Data, names an unknown game or mode, or has a negative value is answered 400.
  for (const auto& c : cases) EXPECT_EQ(c.status, statusOf(c.url)) << c.url;
  // The submission is kept once for its stamp.
  EXPECT_EQ(200, statusOf(signedURL("GameId=GID000&stamper=123&VMode=ScoreSubmit&Stat1Value=42", "k3y")));
  // The stamped submission was sent twice with stamper=123, once in the cases and once just above,
  // yet only one score is kept.
  ASSERT_EQ(1u, peer.scores().size());
  EXPECT_EQ(42, peer.scores()[0].value);
  // Only the two 403 cases count as bad signatures; the unsigned query is refused with 400 and is
  // not counted.
  EXPECT_EQ(2, peer.badSignatures());
  for (const auto& line : host.log().lines()) EXPECT_EQ(std::string::npos, line.find("k3y"));
}

TEST(LeaderboardPeer, PromotionXmlNamesPicturesItServes) {
  peers::LeaderboardPeer peer(std::map<std::string, std::string>{{"GID000", "k3y"}});
  peers::PeerHost host(peer);
  auto xml = platform::net::sendSynchronousRequest(
      platform::net::URLRequest(host.baseURL() + "/More_Games.aspx?GameId=BWL3DF", 5));
  const std::string body(xml.body.begin(), xml.body.end());
  EXPECT_NE(std::string::npos, body.find("<Featured ImageUrl=\"/promo/banner.png\""));
  EXPECT_EQ(200, statusOf(host.baseURL() + "/promo/banner.png"));
  EXPECT_EQ(400, statusOf(host.baseURL() + "/More_Games.aspx"));
  peer.setPromotions(false, true);
  xml = platform::net::sendSynchronousRequest(
      platform::net::URLRequest(host.baseURL() + "/More_Games.aspx?GameId=BWL3DF", 5));
  EXPECT_EQ(std::string::npos, std::string(xml.body.begin(), xml.body.end()).find("Featured"));
}

}  // namespace
