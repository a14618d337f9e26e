// The mediation waterfall over scripted stand-in adapters, with its pings
// going to the fake AdKite server: order, time-outs, the first fill winning,
// exit codes, every ping once and in order, clicks and refreshes, no-fill,
// cancel, and a mediation response served by the fake server.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ads/kite/core/KiteMacros.h"
#include "ads/kite/core/KiteSDKVersion.h"
#include "ads/kite/core/KiteSettings.h"
#include "ads/kite/core/kite_limits.h"
#include "ads/kite/mediation/KiteMConfig.h"
#include "ads/kite/mediation/KiteMToKiteGlue.h"
#include "ads/kite/mediation/tests/fake_ad_object.h"
#include "ads/kite/mediation/tests/standin_adapters.h"
#include "ads/kite/net/KiteClickTracker.h"
#include "ads/kite/net/KiteClickTrackerCollection.h"
#include "ads/kite/net/KiteNetworkUtilities.h"
#include "ads/kite/net/KiteStatistics.h"
#include "platform/foundation/settings.h"
#include "platform/net/url_loader.h"
#include "platform/runloop/clock.h"
#include "platform/runloop/run_loop.h"
#include "platform/testing/sandbox.h"
#include "platform/testing/wait.h"
#include "tests/peers/hostile_peer.h"
#include "tests/peers/kite_peer.h"
#include "tests/peers/peer_host.h"

namespace {

using kitetest::Answer;
using peers::KitePeer;

struct Sent {
  std::string path;
  platform::Dictionary params;
};

class KiteWaterfallTest : public ::testing::Test {
 protected:
  KiteWaterfallTest() {
    for (const auto& [key, value] : peer_.settings(host_.baseURL())) platform::Settings::shared().set(key, value);
    KiteMacros::setLogChecker([this](const std::string& text) { logged_.push_back(text); });
    glue_.setKiteObject(&object_);
    kitetest::registerStandIn("NetNoAd", Answer::NoAd, log_);
    kitetest::registerStandIn("NetFail", Answer::Fail, log_);
    kitetest::registerStandIn("NetNever", Answer::Never, log_);
    kitetest::registerStandIn("NetFill", Answer::Fill, log_);
    kitetest::registerStandIn("NetFill2", Answer::Fill, log_);
    kitetest::registerStandIn("NetInterstitial", Answer::Interstitial, log_);
  }
  ~KiteWaterfallTest() override {
    glue_.setKiteObject(nullptr);
    settle();
  }

  std::shared_ptr<KiteMConfig> config(const std::string& json) {
    platform::Error error;
    auto c =
        KiteMConfig::initWithAppKeyConfigDictErrorReturn("unit-1", KiteMacros::readJsonIntoDictionary(json), &error);
    EXPECT_TRUE(c) << error.localizedDescription();
    return c;
  }
  void request(const std::string& json, KiteAdType type = KiteAdType::bannerAdTypeForSize(kKiteAdSizeBanner)) {
    glue_.requestAdWithTypeKitemConfig(type, config(json));
  }
  // Runs the waterfall (time-outs included) on the virtual clock, then lets the pings arrive.
  void run() {
    platform::RunLoop::main().pumpUntilIdle(25);
    ASSERT_TRUE(settle());
  }
  bool settle() {
    return platform::testutil::settle([] { return platform::net::URLConnection::loadsInProgress() == 0; });
  }
  // The pings the server got, in the order they were numbered (they travel side by side).
  std::vector<Sent> sent() const {
    std::vector<Sent> out;
    for (const auto& p : peer_.pings()) {
      EXPECT_EQ(p.problem, "") << p.path << "?" << p.query;
      out.push_back({p.path, KiteNetworkUtilities::dictionaryFromQueryStringWithLowercaseKeys(p.query, false)});
    }
    std::stable_sort(out.begin(), out.end(), [](const Sent& a, const Sent& b) {
      return std::stoll(a.params.get("seq_num").asString("0")) < std::stoll(b.params.get("seq_num").asString("0"));
    });
    return out;
  }
  // What the networks were asked for, in order.
  std::vector<std::string> asks() const {
    std::vector<std::string> out;
    for (const auto& c : log_->calls)
      if (c.find(" stop") == std::string::npos) out.push_back(c);
    return out;
  }
  std::vector<std::string> sentPaths() const {
    std::vector<std::string> out;
    for (const auto& s : sent()) out.push_back(s.path);
    return out;
  }

  platform::testutil::Sandbox sandbox_;
  KitePeer peer_;
  peers::PeerHost host_{peer_};
  std::shared_ptr<kitetest::AdapterLog> log_ = std::make_shared<kitetest::AdapterLog>();
  std::vector<std::string> logged_;
  kitetest::FakeAdObject object_;
  KiteMToKiteGlue glue_;
};

// No ad, an error, a missing adapter, silence past the time-out, then a fill:
// each tried in order, the fill wins, the network after it is never asked, and
// one impression ping carries every attempt's exit code and duration.
TEST_F(KiteWaterfallTest, TriesNetworksInOrderUntilTheFirstFill) {
  request(R"({"qdata":"q-7","settings":{"ad_network_timeout_millis":2000},"ad_networks":[
      {"id":"n1","adapters":["NetNoAd"]},
      {"id":"n2","adapters":["NetFail"]},
      {"id":"n3","adapters":["NotLinked"]},
      {"id":"n4","adapters":["NetNever"]},
      {"id":"n5","adapters":["Missing","NetFill"],"allocation_id":77},
      {"id":"n6","adapters":["NetFill2"]}]})");
  const double start = platform::Clock::shared().monotonicSeconds();
  run();
  EXPECT_EQ(asks(), (std::vector<std::string>{"NetNoAd banner 320x50", "NetFail banner 320x50",
                                              "NetNever banner 320x50", "NetFill banner 320x50"}));
  // Every network but the winner was let go.
  for (const char* name : {"NetNoAd", "NetFail", "NetNever"})
    EXPECT_EQ(std::count(log_->calls.begin(), log_->calls.end(), std::string(name) + " stop"), 1) << name;
  EXPECT_EQ(std::count(log_->calls.begin(), log_->calls.end(), "NetFill stop"), 0);
  EXPECT_DOUBLE_EQ(platform::Clock::shared().monotonicSeconds() - start, 2.0);  // one time-out waited
  EXPECT_EQ(object_.events, (std::vector<std::string>{"view", "state 6", "didReceiveAd"}));
  EXPECT_EQ(object_.view, log_->views["NetFill"]);
  EXPECT_FALSE(glue_.mediationManager().isRequesting());

  const auto pings = sent();
  ASSERT_EQ(pings.size(), 1u);
  const auto& imp = pings[0];
  EXPECT_EQ(imp.path, "/imp");
  EXPECT_EQ(imp.params.get("ad_loc"), platform::Value("unit-1"));
  EXPECT_EQ(imp.params.get("qdata"), platform::Value("q-7"));
  EXPECT_EQ(imp.params.get("ad_network_id"), platform::Value("n5"));
  EXPECT_EQ(imp.params.get("js"), platform::Value(kite::sdkVersion()));
  EXPECT_EQ(imp.params.get("session_id"),
            platform::Value(std::to_string(KiteStatistics::sharedStatistics().sessionId())));
  EXPECT_EQ(imp.params.get("seq_num"), platform::Value("1"));
  EXPECT_EQ(imp.params.get("nr"), platform::Value("0"));
  EXPECT_EQ(imp.params.get("aec"), platform::Value("1,2,4,3,0"));
  const std::string adt = imp.params.get("adt").asString();
  EXPECT_EQ(std::count(adt.begin(), adt.end(), ','), 4) << adt;
  // The statistics start over for the next waterfall.
  EXPECT_FALSE(KiteStatistics::sharedStatistics().adapterExitCodesParameter());

  // The silent network speaking up late reaches nobody.
  if (auto it = log_->live.find("NetNever"); it != log_->live.end()) {
    EXPECT_FALSE(it->second->connector());
  }
}

// Answers given inside the ask (before it returns) unwind safely, however
// many networks fail that way in a row.
TEST_F(KiteWaterfallTest, AnswersInsideTheAskUnwindSafely) {
  kitetest::registerStandIn("NowNoAd", Answer::NoAd, log_, true);
  kitetest::registerStandIn("NowFail", Answer::Fail, log_, true);
  kitetest::registerStandIn("NowFill", Answer::Fill, log_, true);
  request(R"({"ad_networks":[{"id":1,"adapters":["NowNoAd"]},{"id":2,"adapters":["NowFail"]},
      {"id":3,"adapters":["NowFill"]}]})");
  EXPECT_EQ(object_.events, (std::vector<std::string>{"view", "state 6", "didReceiveAd"}));
  run();
  ASSERT_EQ(sent().size(), 1u);
  EXPECT_EQ(sent()[0].params.get("aec"), platform::Value("1,2,0"));

  // All failing at once ends in no-fill.
  request(R"({"ad_networks":[{"id":1,"adapters":["NowNoAd"]},{"id":2,"adapters":["NowFail"]}]})");
  ASSERT_FALSE(object_.events.empty());
  EXPECT_EQ(object_.events.back(), "didFail 9");
  run();
  EXPECT_EQ(sentPaths(), (std::vector<std::string>{"/imp", "/nofill"}));
}

// A network without any linked adapter is skipped with exit code 4; when none
// is left the request fails with code 9 and the no-fill ping, and the
// waterfall is over: the next request runs a new one.
TEST_F(KiteWaterfallTest, NoFillThroughMissingAdaptersEndsTheWaterfall) {
  request(R"({"qdata":"q","ad_networks":[{"id":"a","adapters":["Gone"]},{"id":"b","adapters":["Lost","Away"]}]})");
  run();
  EXPECT_EQ(logged_.size(), 2u);
  EXPECT_TRUE(log_->calls.empty());
  EXPECT_EQ(object_.events, (std::vector<std::string>{"state 7", "didFail 9"}));
  EXPECT_EQ(object_.errors.at(0).localizedDescription(),
            "Request Error: No ad to show from all configured ad networks.");
  EXPECT_FALSE(glue_.mediationManager().isRequesting());

  request(R"({"ad_networks":[{"id":"c","adapters":["NetFill"]}]})");
  run();
  EXPECT_EQ(asks(), std::vector<std::string>{"NetFill banner 320x50"});
  ASSERT_FALSE(object_.events.empty());
  EXPECT_EQ(object_.events.back(), "didReceiveAd");

  // An empty list: nothing tried, no-fill at once with empty codes.
  request(R"({"ad_networks":[]})");
  run();
  const auto pings = sent();
  ASSERT_EQ(pings.size(), 3u);
  EXPECT_EQ(pings[0].path, "/nofill");
  EXPECT_EQ(pings[0].params.get("aec"), platform::Value("4,4"));
  EXPECT_EQ(pings[1].path, "/imp");
  EXPECT_EQ(pings[2].path, "/nofill");
  EXPECT_EQ(pings[2].params.get("aec"), platform::Value(""));
  EXPECT_EQ(pings[2].params.get("adt"), platform::Value(""));
  // Every ping once, numbered in the order sent.
  for (size_t i = 0; i < pings.size(); ++i)
    EXPECT_EQ(pings[i].params.get("seq_num"), platform::Value(std::to_string(i + 1)));
  ASSERT_FALSE(object_.events.empty());
  EXPECT_EQ(object_.events.back(), "didFail 9");
}

// A cancel stops the attempt in flight; the next request is still answered.
TEST_F(KiteWaterfallTest, ARequestAfterCancelIsAnswered) {
  request(R"({"ad_networks":[{"id":"a","adapters":["NetNever"]}]})");
  platform::RunLoop::main().pumpUntilIdle(1);
  glue_.cancel();
  EXPECT_EQ(log_->calls, (std::vector<std::string>{"NetNever banner 320x50", "NetNever stop"}));
  run();
  EXPECT_TRUE(object_.events.empty());  // the cancelled attempt never times out into a failure

  request(R"({"ad_networks":[{"id":"b","adapters":["NetFill"]}]})");
  run();
  EXPECT_EQ(object_.events, (std::vector<std::string>{"view", "state 6", "didReceiveAd"}));
  EXPECT_EQ(sentPaths(), std::vector<std::string>{"/imp"});
}

// Clicks: one ping per shown network however often it is clicked. Refreshes:
// a later banner of the same network is an impression with nr=1; its failed
// refresh keeps the ad and moves nothing on.
TEST_F(KiteWaterfallTest, ClicksAndRefreshesOfTheShownNetwork) {
  request(R"({"qdata":"q","ad_networks":[{"id":"a","adapters":["NetFill"]},{"id":"b","adapters":["NetFill2"]}]})");
  run();
  auto* shown = log_->live.at("NetFill");
  shown->click();
  shown->click();
  shown->click();
  shown->fill();
  shown->click();
  shown->fail(1);
  // No longer the attempt in flight: the ad object hears nothing, but the
  // network's own view shows it, so it counts as an impression.
  shown->fill();
  run();
  EXPECT_EQ(asks(), std::vector<std::string>{"NetFill banner 320x50"});
  EXPECT_EQ(object_.events,
            (std::vector<std::string>{"view", "state 6", "didReceiveAd", "view", "state 6", "didReceiveAd"}));
  auto pings = sent();
  ASSERT_EQ(pings.size(), 4u);
  EXPECT_EQ(pings[0].path, "/imp");
  EXPECT_EQ(pings[1].path, "/clk");
  EXPECT_EQ(pings[1].params.get("ad_network_id"), platform::Value("a"));
  EXPECT_EQ(pings[1].params.get("nr"), platform::Value("0"));
  EXPECT_EQ(pings[2].path, "/imp");
  EXPECT_EQ(pings[2].params.get("nr"), platform::Value("1"));
  EXPECT_EQ(pings[2].params.get("aec"), platform::Value("0"));
  EXPECT_EQ(pings[3].path, "/imp");
  EXPECT_EQ(pings[3].params.get("aec"), platform::Value(""));  // the failed refresh recorded nothing

  // Another network's ad may be clicked again; the old one is let go.
  request(R"({"qdata":"q","ad_networks":[{"id":"c","adapters":["NetFill2"]}]})");
  run();
  log_->live.at("NetFill2")->click();
  log_->live.at("NetFill2")->click();
  run();
  EXPECT_EQ(log_->live.count("NetFill"), 0u);
  EXPECT_EQ(sentPaths(), (std::vector<std::string>{"/imp", "/clk", "/imp", "/imp", "/imp", "/clk"}));
}

// The shown network refreshing on its own while the next waterfall waits on
// another network: that attempt keeps its time-out and the waterfall still ends.
TEST_F(KiteWaterfallTest, TheShownNetworksRefreshLeavesTheNextAttemptsTimeOut) {
  request(R"({"ad_networks":[{"id":"a","adapters":["NetFill"]}]})");
  run();
  auto* shown = log_->live.at("NetFill");
  request(R"({"settings":{"ad_network_timeout_millis":2000},"ad_networks":[{"id":"b","adapters":["NetNever"]}]})");
  ASSERT_TRUE(glue_.mediationManager().isRequesting());
  const double start = platform::Clock::shared().monotonicSeconds();
  platform::RunLoop::main().pumpUntilIdle(1);
  shown->fill();  // not the attempt in flight
  EXPECT_TRUE(glue_.mediationManager().isRequesting());
  run();
  EXPECT_DOUBLE_EQ(platform::Clock::shared().monotonicSeconds() - start, 2.0);
  ASSERT_FALSE(object_.events.empty());
  EXPECT_EQ(object_.events.back(), "didFail 9");
  EXPECT_FALSE(glue_.mediationManager().isRequesting());
  const auto pings = sent();
  ASSERT_FALSE(pings.empty());
  EXPECT_EQ(pings.back().path, "/nofill");
  EXPECT_EQ(pings.back().params.get("aec").asString(), "3");
}

// The fake server holds every ping to the form the templates give it: a
// numeric session id, a refresh flag of 0 or 1, and lists of whole numbers.
TEST_F(KiteWaterfallTest, TheServerRefusesPingValuesOfTheWrongForm) {
  struct Case {
    const char* session;
    const char* nr;
    const char* aec;
    const char* adt;
    const char* problem;
  };
  const Case cases[] = {
      {"12", "0", "0,3", "5,60", ""},
      {"18446744073709551615", "1", "", "", ""},
      {"12", "true", "0", "5", "nr bad"},
      {"-4", "0", "0", "5", "session_id bad"},
      {"18446744073709551616", "0", "0", "5", "session_id bad"},
      {"12", "0", "0,,3", "5", "aec bad"},
      {"12", "0", "0", "1.5", "adt bad"},
  };
  int n = 0;
  for (const auto& c : cases) {
    const std::string url = host_.baseURL() + "/imp?ad_loc=u&qdata=q&ad_network_id=a&js=v&session_id=" + c.session +
                            "&seq_num=" + std::to_string(++n) + "&nr=" + c.nr + "&adt=" + c.adt + "&aec=" + c.aec;
    KiteClickTrackerCollection::sharedInstance().trackOutsideURL(url);
    run();
    const auto pings = peer_.pings();
    ASSERT_EQ(pings.size(), static_cast<size_t>(n)) << url;
    EXPECT_EQ(pings.back().problem, c.problem) << url;
  }
}

// An outside network's adapter may report from a thread of its own: each
// event reaches the waterfall and the ad object on the main thread, in the
// order sent, and the waterfall goes on as if the report came there.
TEST_F(KiteWaterfallTest, AdapterEventsFromAnotherThreadArriveOnTheMainThread) {
  // Time-outs past what run() waits: only the reports move the waterfall.
  request(R"({"settings":{"ad_network_timeout_millis":100000},
      "ad_networks":[{"id":"a","adapters":["NetNever"]},{"id":"b","adapters":["NetFill"]}]})");
  run();
  ASSERT_EQ(asks(), std::vector<std::string>{"NetNever banner 320x50"});
  auto* silent = log_->live.at("NetNever");
  std::thread([silent] { silent->fail(1); }).join();
  EXPECT_TRUE(object_.events.empty());  // nothing done on the adapter's thread
  EXPECT_EQ(asks(), std::vector<std::string>{"NetNever banner 320x50"});
  run();
  EXPECT_EQ(asks(), (std::vector<std::string>{"NetNever banner 320x50", "NetFill banner 320x50"}));
  EXPECT_EQ(object_.events, (std::vector<std::string>{"view", "state 6", "didReceiveAd"}));

  auto* shown = log_->live.at("NetFill");
  auto* connector = shown->connector();
  ASSERT_NE(nullptr, connector);
  object_.events.clear();
  std::thread([shown, connector] {
    connector->adapterWillPresentFullScreenModal(shown);
    shown->fill();
    connector->adapterWillLeaveApplication(shown);
  }).join();
  EXPECT_TRUE(object_.events.empty());
  run();
  EXPECT_EQ(object_.events,
            (std::vector<std::string>{"willPresent", "view", "state 6", "didReceiveAd", "willLeave"}));
  EXPECT_EQ(0, object_.offMainThread.load());
  EXPECT_EQ(sentPaths(), (std::vector<std::string>{"/imp", "/clk", "/imp"}));

  // A report still on its way when its network is let go reaches nobody.
  request(R"({"settings":{"ad_network_timeout_millis":100000},"ad_networks":[{"id":"c","adapters":["NetNever"]}]})");
  run();
  auto* late = log_->live.at("NetNever");
  auto* lateConnector = late->connector();
  object_.events.clear();
  std::thread([late, lateConnector] { lateConnector->adapterDidFailAd(late, platform::Error{"net", 3, {}}); }).join();
  glue_.cancel();
  request(R"({"ad_networks":[{"id":"d","adapters":["NetFill2"]}]})");
  run();
  EXPECT_EQ(object_.events, (std::vector<std::string>{"view", "state 6", "didReceiveAd"}));
  EXPECT_EQ(0, object_.offMainThread.load());
}

// A configuration that lists thousands of networks and thousands of ping
// templates: only the first networks are read and tried, each list gives
// only its first templates, and the log says so once per bound.
TEST_F(KiteWaterfallTest, AConfigurationReadsOnlySoManyNetworksAndPingTemplates) {
  const std::string nofill =
      host_.baseURL() +
      "/nofill?ad_loc=@gw_adlocid@&qdata=@gw_qdata@&js=@gw_sdkver@&session_id=@gw_sessid@&seq_num=@gw_seqnum@"
      "&aec=@gw_aec@&adt=@gw_adt@";
  std::string templates, networks;
  for (int i = 0; i < 3000; ++i) templates += (i ? ",\"" : "\"") + nofill + "&n=" + std::to_string(i) + "\"";
  for (int i = 0; i < 3000; ++i)
    networks += std::string(i ? "," : "") + R"({"id":)" + std::to_string(i) + R"(,"adapters":["Gone"],"imp_urls":[)" +
                (i == 0 ? templates : std::string()) + "]}";
  request(R"({"settings":{"nofill_urls":[)" + templates + R"(],"imp_urls":[)" + templates + R"(]},"ad_networks":[)" +
          networks + "]}");
  run();
  EXPECT_EQ(object_.events.back(), "didFail 9");
  const auto pings = sent();
  ASSERT_EQ(pings.size(), kite::limits::kMaxMediationPingTemplates);
  for (size_t i = 0; i < pings.size(); ++i) EXPECT_EQ(pings[i].params.get("n"), platform::Value(std::to_string(i)));
  const std::string aec = pings[0].params.get("aec").asString();
  EXPECT_EQ(static_cast<size_t>(std::count(aec.begin(), aec.end(), '4')), kite::limits::kMaxMediatedNetworks);
  size_t missing = 0, networkBound = 0, templateBound = 0;
  for (const auto& line : logged_) {
    missing += line.find("Cannot find an ad network adapter") != std::string::npos;
    networkBound += line.find("kMaxMediatedNetworks") != std::string::npos;
    templateBound += line.find("kMaxMediationPingTemplates") != std::string::npos;
  }
  EXPECT_EQ(missing, kite::limits::kMaxMediatedNetworks);
  EXPECT_EQ(networkBound, 1u);
  EXPECT_EQ(templateBound, 3u);  // no-fill, impressions, and the one network's own
}

// The ad server's tracking and a silent host in one server: pings that never
// end on the same host as the ad's own.
struct SilentAndTracking : peers::ServicePeer {
  std::string name() const override { return "silent-and-tracking"; }
  void mount(httplib::Server& server, peers::RequestLog& log) override {
    hostile.mount(server, log);
    kite.mount(server, log);
  }
  std::vector<std::pair<std::string, std::string>> settings(const std::string&) const override { return {}; }
  void stop() override { hostile.shutdown(); }
  peers::HostilePeer hostile;
  KitePeer kite;
};

// A configuration's pings run only a few at a time, so however many of them
// hang on a host, the ad's own impression and click pings to that host still
// go out at once.
TEST_F(KiteWaterfallTest, AConfigurationsPingsNeverHoldBackTheAdsOwn) {
  SilentAndTracking both;
  peers::PeerHost shared(both);
  std::string silent;
  for (size_t i = 0; i < kite::limits::kMaxMediationPingTemplates; ++i)
    silent += (i ? ",\"" : "\"") + shared.baseURL() + "/hostile/silent?n=" + std::to_string(i) + "&s=@gw_seqnum@\"";
  request(R"({"settings":{"imp_urls":[)" + silent + R"(],"click_urls":[)" + silent +
          R"(]},"ad_networks":[{"id":"a","adapters":["NetFill"]}]})");
  platform::RunLoop::main().pumpUntilIdle(1);
  log_->live.at("NetFill")->click();
  ASSERT_TRUE(platform::testutil::waitUntil([&] { return both.hostile.requestCount() >= 1; }));
  EXPECT_LE(KiteClickTracker::trackingsInFlight(), 2 * kite::limits::kMaxMediationPingTemplates);
  // The ad's own pings to the same host.
  KiteClickTrackerCollection::sharedInstance().trackURLs(
      platform::Array{platform::Value(shared.baseURL() + "/track/imp/1?answer=empty")});
  KiteClickTrackerCollection::sharedInstance().trackURLStringAppendSpamSignals(
      shared.baseURL() + "/track/clk/1?answer=empty", true);
  EXPECT_TRUE(platform::testutil::waitUntil([&] {
    return both.kite.pingCount("/track/imp/1?answer=empty") == 1 && both.kite.pingCount("/track/clk/1?answer=empty") == 1;
  }));
  EXPECT_LE(both.hostile.requestCount(), static_cast<int>(kite::limits::kMaxOutsidePingsInFlight));
  // The hung ones end with the host.
  both.hostile.shutdown();
  EXPECT_TRUE(settle());
}

// Templates from the configuration: a network's own (empty) impression list
// sends nothing; no-fill goes to every configured template; values that
// could reshape a URL arrive as sent.
TEST_F(KiteWaterfallTest, ConfiguredTemplatesAndEscapedValues) {
  const std::string base = host_.baseURL();
  request(R"({"qdata":"a b&ad_loc=evil#x","ad_networks":[{"id":"a","adapters":["NetFill"],"imp_urls":[]}]})");
  run();
  EXPECT_TRUE(sent().empty());

  request(
      R"({"qdata":"a b&ad_loc=evil#x","settings":{"nofill_urls":[")" + base +
      R"(/nofill?ad_loc=@gw_adlocid@&qdata=@gw_qdata@&js=@gw_sdkver@&session_id=@gw_sessid@&seq_num=@gw_seqnum@&aec=@gw_aec@&adt=@gw_adt@&n=1",
          5, ")" +
      base +
      R"(/nofill?ad_loc=@gw_adlocid@&qdata=@gw_qdata@&js=@gw_sdkver@&session_id=@gw_sessid@&seq_num=@gw_seqnum@&aec=@gw_aec@&adt=@gw_adt@&n=2"]},
          "ad_networks":[{"id":"b","adapters":["NetNoAd"]}]})");
  run();
  const auto pings = sent();
  ASSERT_EQ(pings.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(pings[i].params.get("n"), platform::Value(std::to_string(i + 1)));
    EXPECT_EQ(pings[i].params.get("qdata"), platform::Value("a b&ad_loc=evil#x"));
    EXPECT_EQ(pings[i].params.get("ad_loc"), platform::Value("unit-1"));
    EXPECT_EQ(pings[i].params.get("aec"), platform::Value("1"));
  }
  ASSERT_FALSE(object_.events.empty());
  EXPECT_EQ(object_.events.back(), "didFail 9");
}

// An interstitial waterfall delivers the network's object; a banner asked of
// an interstitial configuration is refused before any network is tried.
TEST_F(KiteWaterfallTest, InterstitialsAndTheTypeCheck) {
  object_.type = KiteAdType::interstitialAdType();
  request(R"({"ad_type":"interstitial","ad_networks":[{"id":"a","adapters":["NetNoAd"]},
      {"id":"b","adapters":["NetInterstitial"]}]})",
          KiteAdType::interstitialAdType());
  run();
  EXPECT_EQ(asks(), (std::vector<std::string>{"NetNoAd interstitial", "NetInterstitial interstitial"}));
  EXPECT_EQ(object_.events, (std::vector<std::string>{"state 6", "didReceiveAd"}));
  EXPECT_TRUE(glue_.mediatedInterstitial());
  EXPECT_FALSE(glue_.changeAdTypeTo(KiteAdType::bannerAdTypeForSize(kKiteAdSizeBanner)));
  EXPECT_TRUE(sent().empty());  // an interstitial's impression comes when it is shown

  object_.type = KiteAdType::bannerAdTypeForSize(kKiteAdSizeBanner);
  object_.events.clear();
  request(R"({"ad_type":"interstitial","ad_networks":[{"id":"c","adapters":["NetFill"]}]})");
  run();
  EXPECT_EQ(object_.events, std::vector<std::string>{"failed 10"});
  EXPECT_EQ(asks().size(), 2u);

  // A shown banner follows a size change when its adapter can.
  request(R"({"ad_type":"banner","ad_networks":[{"id":"c","adapters":["NetFill"]}]})");
  run();
  EXPECT_TRUE(glue_.changeAdTypeTo(KiteAdType::bannerAdTypeForSize(kKiteAdSizeLeaderboard)));
  ASSERT_FALSE(log_->calls.empty());
  EXPECT_EQ(log_->calls.back(), "NetFill resize 728");
}

// An application that lets go of its banner from inside a callback: the glue
// goes away while the adapter, connector and manager are still on the stack.
TEST_F(KiteWaterfallTest, OwnerGoneInsideTheCallback) {
  struct Dropping : kitetest::FakeAdObject {
    std::unique_ptr<KiteMToKiteGlue> glue;
    void delegateManagerDidReceiveAd() override {
      FakeAdObject::delegateManagerDidReceiveAd();
      glue.reset();
    }
    void delegateManagerDidFailToReceiveAdWithError(const platform::Error& e) override {
      FakeAdObject::delegateManagerDidFailToReceiveAdWithError(e);
      glue.reset();
    }
  };
  kitetest::registerStandIn("NowFill", Answer::Fill, log_, true);
  kitetest::registerStandIn("NowNoAd", Answer::NoAd, log_, true);
  for (const char* networks : {R"([{"id":1,"adapters":["NowFill"]}])", R"([{"id":1,"adapters":["NowNoAd"]}])",
                               R"([{"id":1,"adapters":["NetFill"]}])", R"([])"}) {
    SCOPED_TRACE(networks);
    Dropping object;
    object.glue = std::make_unique<KiteMToKiteGlue>();
    object.glue->setKiteObject(&object);
    object.glue->requestAdWithTypeKitemConfig(KiteAdType::bannerAdTypeForSize(kKiteAdSizeBanner),
                                              config(std::string(R"({"ad_networks":)") + networks + "}"));
    run();
    EXPECT_FALSE(object.glue);
    EXPECT_EQ(object.events.size(), object.errors.empty() ? 3u : 2u);
  }
  EXPECT_EQ(sentPaths(), (std::vector<std::string>{"/imp", "/nofill", "/imp", "/nofill"}));
}

// The whole road from the fake server: its mediation response read as the ad
// object reads it, the waterfall run, the impression back at the server.
TEST_F(KiteWaterfallTest, MediationResponseFromTheServerRunsTheWaterfall) {
  peer_.setMediationConfig(
      "leaderboard-slot",
      R"({"ad_type":"banner","qdata":"srv","settings":{"refresh":45,"ad_network_timeout_millis":1500},)"
      R"("ad_networks":[{"id":"x1","adapters":["NetNever"]},{"id":"x2","adapters":["NetFill"]}]})");
  const auto result = platform::net::sendSynchronousRequest(
      platform::net::URLRequest(host_.baseURL() + "/mediation/leaderboard-slot", 10));
  ASSERT_TRUE(result.succeeded());
  ASSERT_TRUE(result.response);
  EXPECT_EQ(result.response->headers.get("X-Kite-Mediation"), "true");
  EXPECT_EQ(result.response->mimeType, "application/json");

  platform::Error error;
  auto config = KiteMConfig::initWithAppKeyConfigDictErrorReturn(
      "unit-1", KiteMacros::readJsonIntoDictionary(std::string(result.body.begin(), result.body.end())), &error);
  ASSERT_TRUE(config);
  EXPECT_EQ(config->refreshInterval(), 45);
  glue_.requestAdWithTypeKitemConfig(KiteAdType::bannerAdTypeForSize(kKiteAdSizeBanner), config);
  run();
  EXPECT_EQ(object_.events, (std::vector<std::string>{"view", "state 6", "didReceiveAd"}));
  const auto pings = sent();
  ASSERT_EQ(pings.size(), 1u);
  EXPECT_EQ(pings[0].params.get("ad_network_id"), platform::Value("x2"));
  EXPECT_EQ(pings[0].params.get("qdata"), platform::Value("srv"));
  EXPECT_EQ(pings[0].params.get("aec"), platform::Value("3,0"));

  // An unknown slot is no mediation response.
  const auto missing =
      platform::net::sendSynchronousRequest(platform::net::URLRequest(host_.baseURL() + "/mediation/nope", 10));
  ASSERT_TRUE(missing.response);
  EXPECT_EQ(missing.response->statusCode, 404);
}

}  // namespace
