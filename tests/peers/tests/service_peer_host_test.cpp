/*
 * Tests ServicePeerHost, which serves each ServicePeer of its list on a port of its own and
 * collects their settings in list order. Every request, routed or not, becomes one JSON line that
 * is kept and also passed to the optional sink. It also tests how jsonString escapes text, what
 * RotorPeer logs and how its mediation setting works, and that stopping a host releases a request
 * a peer is holding open.
 */
#include "tests/peers/service_peer_host.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <mutex>
#include <stdexcept>
#include <optional>
#include <thread>

#include "platform/foundation/settings.h"
#include "platform/net/url_loader.h"
#include "tests/peers/peer_host.h"
#include "tests/peers/hostile_peer.h"
#include "tests/peers/request_line.h"
#include "tests/peers/rotor_peer.h"

namespace {

// A peer that checks one header and answers "pong".
class PingPeer : public peers::ServicePeer {
 public:
  explicit PingPeer(std::string name) : name_(std::move(name)) {}
  std::string name() const override { return name_; }
  void mount(httplib::Server& server, peers::RequestLog& log) override {
    // Each ping writes exactly one line whose "key" check is ok or missing. Without header X-Key
    // equal to k1 the answer is 403, and the body is "pong" in both cases.
    server.Post("/ping", [this, &log](const httplib::Request& req, httplib::Response& res) {
      const bool keyed = req.get_header_value("X-Key") == "k1";
      log.write(peers::requestLine(name_, req, {{"key", keyed ? "ok" : "missing"}}));
      res.status = keyed ? 200 : 403;
      res.set_content("pong", "text/plain");
    });
  }
  std::vector<std::pair<std::string, std::string>> settings(const std::string& baseURL) const override {
    // The setting is named after the peer and points at its ping route, so the test can tell which
    // port belongs to which peer.
    return {{name_ + "-url", baseURL + "/ping"}};
  }

 private:
  std::string name_;
};

TEST(ServicePeerHost, ServesEveryPeerOnItsOwnPortAndLogsEachRequestAsOneLine) {
  std::vector<std::unique_ptr<peers::ServicePeer>> list;
  list.push_back(std::make_unique<PingPeer>("alpha"));
  list.push_back(std::make_unique<PingPeer>("beta"));
  std::mutex mu;
  std::vector<std::string> sunk;
  // The sink is called from the servers' threads, which is why the vector it fills is guarded by a
  // mutex.
  peers::ServicePeerHost host(std::move(list), [&](const std::string& l) {
    std::lock_guard<std::mutex> lock(mu);
    sunk.push_back(l);
  });

  const auto settings = host.settings();
  ASSERT_EQ(settings.size(), 2u);
  EXPECT_EQ(settings[0].first, "alpha-url");
  EXPECT_EQ(settings[1].first, "beta-url");
  EXPECT_NE(host.served()[0].baseURL, host.served()[1].baseURL);
  EXPECT_EQ(settings[1].second, host.served()[1].baseURL + "/ping");

  platform::net::URLRequest ping(settings[0].second);
  ping.method = "POST";
  ping.headers.set("X-Key", "k1");
  ping.body = {'1', '2', '3'};
  const auto ok = platform::net::sendSynchronousRequest(ping);
  EXPECT_EQ(ok.response->statusCode, 200);

  // No peer mounts this path, so the host itself answers 404. It still logs the request with a
  // "route" check of "unknown", which is why two lines are expected.
  platform::net::URLRequest stray(host.served()[1].baseURL + "/nowhere?x=\"1\"");
  EXPECT_EQ(platform::net::sendSynchronousRequest(stray).response->statusCode, 404);

  const auto lines = host.lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(sunk, lines);
  // rfind at position 0 tests a prefix: the fields must appear in exactly this order, starting
  // with the peer's name.
  EXPECT_EQ(lines[0].rfind("{\"peer\":\"alpha\",\"method\":\"POST\",\"path\":\"/ping\",\"query\":\"\",\"headers\":{", 0), 0u)
      << lines[0];
  EXPECT_NE(lines[0].find("\"X-Key\":\"k1\""), std::string::npos);
  // bodySize is 3 because of the three bytes '1', '2' and '3' posted above.
  EXPECT_NE(lines[0].find("\"bodySize\":3,\"checks\":{\"key\":\"ok\"}}"), std::string::npos);
  EXPECT_EQ(lines[0].find('\n'), std::string::npos);
  EXPECT_NE(lines[1].find("\"peer\":\"beta\",\"method\":\"GET\",\"path\":\"/nowhere\",\"query\":\"x=\\\"1\\\"\""),
            std::string::npos)
      << lines[1];
  EXPECT_NE(lines[1].find("\"checks\":{\"route\":\"unknown\"}"), std::string::npos);
}

TEST(ServicePeerHost, JsonStringsEscapeWhatWouldBreakALine) {
  EXPECT_EQ(peers::jsonString("a\"b\\c\n\r\t\x01"), "\"a\\\"b\\\\c\\n\\r\\t\\u0001\"");
  // A byte that is not valid UTF-8, such as 0xff, becomes U+FFFD, which is the three bytes EF BF
  // BD.
  EXPECT_EQ(peers::jsonString("\xff"), "\"\xEF\xBF\xBD\"");
}

}  // namespace

namespace {

// The mediation server's lines name it like every other peer's.
TEST(RotorPeerLog, EachLineNamesThePeer) {
  peers::RotorPeer rotor;
  peers::PeerHost host(rotor);
  for (const char* path : {"/getInfo.php?appid=x", "/custom.php", "/house/click?ad=1"})
    platform::net::sendSynchronousRequest(platform::net::URLRequest(host.baseURL() + path));
  const auto lines = host.log().lines();
  // Each of the three requests, whatever its route, yields exactly one line.
  ASSERT_EQ(lines.size(), 3u);
  for (const std::string& line : lines) {
    EXPECT_EQ(line.rfind("{\"peer\":\"rotor\",\"method\":\"GET\",\"path\":\"/", 0), 0u) << line;
    EXPECT_NE(line.find("\"checks\":{\"params\":"), std::string::npos) << line;
  }
}

// The setting "mediation" makes the configuration ration one network alone;
// a name the peer does not know stops it.
TEST(RotorPeerMediation, TheSettingNamesTheOneNetworkServed) {
  auto& settings = platform::Settings::shared();
  const struct {
    const char* network;
    const char* ration;
  } cases[] = {{"house", "\"nname\": \"custom\""}, {"adkite", "\"key\": \"kitekey\""}, {"lumen", "\"key\": \"lumenkey\""}};
  for (const auto& c : cases) {
    settings.set(peers::RotorPeer::kMediationSetting, c.network);
    // The setting is read when the peer is constructed, so it can be unset straight away. The next
    // case then starts with no setting left over.
    peers::RotorPeer rotor;
    settings.unset(peers::RotorPeer::kMediationSetting);
    peers::PeerHost host(rotor);
    const auto reply = platform::net::sendSynchronousRequest(
        platform::net::URLRequest(host.baseURL() + "/getInfo.php?appid=x&appver=320&client=1"));
    const std::string body(reply.body.begin(), reply.body.end());
    EXPECT_NE(std::string::npos, body.find(c.ration)) << c.network << ": " << body;
    // The first and last "type": are at the same position only when the key occurs at most once,
    // which means a single ration.
    EXPECT_EQ(body.find("\"type\":"), body.rfind("\"type\":")) << c.network << ": " << body;  // one ration
  }
  settings.set(peers::RotorPeer::kMediationSetting, "admob");
  EXPECT_THROW(peers::RotorPeer(), std::invalid_argument);
  settings.unset(peers::RotorPeer::kMediationSetting);
  // An empty body names no sole network.
  EXPECT_FALSE(peers::RotorPeer::soleNetworkBody(""));
}

// A peer holding a client without end lets it go when the host stops.
TEST(ServicePeerHost, StoppingLetsHeldAnswersGo) {
  std::vector<std::unique_ptr<peers::ServicePeer>> list;
  auto hostile = std::make_unique<peers::HostilePeer>();
  peers::HostilePeer* peer = hostile.get();
  list.push_back(std::move(hostile));
  // A null sink: the lines are only kept by the host.
  auto host = std::make_unique<peers::ServicePeerHost>(std::move(list), nullptr);
  // The timeout and deadline of 600 seconds mean the client will not give up on its own during the
  // test. Only the host's stopping can end this request.
  platform::net::URLRequest request(host->served()[0].baseURL + "/hostile/silent", 600);
  request.deadlineSeconds = 600;
  std::optional<platform::net::SyncResult> result;
  std::thread client([&] { result = platform::net::sendSynchronousRequest(request); });
  while (peer->requestCount() == 0) std::this_thread::yield();
  host.reset();  // returns: the silent answer was let go
  client.join();
  ASSERT_TRUE(result);
  // Whatever the outcome, it must not be a successful 200, because the silent answer was never
  // sent.
  EXPECT_FALSE(result->succeeded() && result->response && result->response->statusCode == 200);
}

}  // namespace
