// The fake servers `service_peers` runs: one line each.
#include "tests/peers/analytics_peer.h"
#include "tests/peers/engagement_peer.h"
#include "tests/peers/hostile_peer.h"
#include "tests/peers/http_client_peer.h"
#include "tests/peers/http_peer.h"
#include "tests/peers/kite_peer.h"
#include "tests/peers/leaderboard_peer.h"
#include "tests/peers/lumen_peer.h"
#include "tests/peers/rotor_peer.h"
#include "tests/peers/service_peer_host.h"

namespace peers {

// Builds a fresh instance of each peer on every call, owned by the caller. The list holds them in
// the order they are pushed here, one per peer kind.
std::vector<std::unique_ptr<ServicePeer>> makeServicePeers() {
  std::vector<std::unique_ptr<ServicePeer>> list;
  list.push_back(std::make_unique<AnalyticsPeer>());
  list.push_back(std::make_unique<RotorPeer>());
  list.push_back(std::make_unique<HttpClientPeer>());
  // HttpPeer is built with its MountOnly tag, unlike the others, which take no arguments.
  list.push_back(std::make_unique<HttpPeer>(HttpPeer::MountOnly{}));
  list.push_back(std::make_unique<LeaderboardPeer>());
  list.push_back(std::make_unique<EngagementPeer>());
  list.push_back(std::make_unique<KitePeer>());
  list.push_back(std::make_unique<HostilePeer>());
  list.push_back(std::make_unique<LumenPeer>());
  return list;
}

}  // namespace peers
