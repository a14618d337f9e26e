// The configuration store and the banner view against the fake mediation
// server, on the virtual clock.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ads/rotor/AdRotorAdapterCustom.h"
#include "ads/rotor/AdRotorAdapterEvent.h"
#include "ads/rotor/AdRotorConfigStore.h"
#include "ads/rotor/AdRotorError.h"
#include "ads/rotor/AdRotorView.h"
#include "ads/rotor/Reachability.h"
#include "ads/rotor/rotor_limits.h"
#include "platform/foundation/settings.h"
#include "platform/net/url_loader.h"
#include "platform/runloop/clock.h"
#include "platform/runloop/random.h"
#include "platform/runloop/run_loop.h"
#include "platform/testing/wait.h"
#include "tests/peers/peer_host.h"
#include "tests/peers/rotor_peer.h"

namespace {

using peers::RotorPeer;
using platform::RunLoop;

// An ad network that answers as its type's script says, on the next turn.
class ScriptedAdapter : public AdRotorAdNetworkAdapter {
 public:
  // Ad posts a 320x50 ad view, Fail posts a failure with no error, and Silent never answers, which
  // leaves the view's request pending. A type with no script entry answers Ad.
  enum class Outcome { Ad, Fail, Silent };
  // Shared by every instance and keyed by network type, so one registered class can behave
  // differently for types 1, 7 and 9. SetUp clears it before each test.
  static std::map<int, Outcome>& script() {
    static std::map<int, Outcome> s;
    return s;
  }
  // One entry per getAd call, in call order; the tests compare this sequence to the order the view
  // walked its rations.
  static std::vector<int>& requested() {
    static std::vector<int> r;
    return r;
  }
  // Each type gets its own registry entry, but every entry builds a ScriptedAdapter; the adapter
  // reads its type back from its network config.
  static AdRotorAdapterClass classFor(int type) {
    return AdRotorAdapterClass{
        type, "ScriptedAdapter",
        [](AdRotorDelegate* d, AdRotorView* v, std::shared_ptr<AdRotorConfig> c,
           std::shared_ptr<AdRotorAdNetworkConfig> n) -> std::shared_ptr<AdRotorAdNetworkAdapter> {
          return std::make_shared<ScriptedAdapter>(d, v, std::move(c), std::move(n));
        }};
  }
  using AdRotorAdNetworkAdapter::AdRotorAdNetworkAdapter;
  // Marks the adapter dead so that an answer already posted to the loop does nothing once the view
  // has dropped this adapter.
  ~ScriptedAdapter() override { *alive_ = false; }

  // The answer is posted rather than given here, so the view sees it on a later loop turn, as it
  // would from a real network, and never while getAd is still running.
  void getAd() override {
    const int type = networkConfig()->networkType();
    requested().push_back(type);
    const Outcome outcome = script().count(type) ? script()[type] : Outcome::Ad;
    if (outcome == Outcome::Silent) return;
    // The posted lambda holds a raw this; it goes on only if the flag still exists and is true,
    // and the view is still attached.
    std::weak_ptr<bool> alive = alive_;
    RunLoop::main().post([this, alive, outcome] {
      if (alive.expired() || !*alive.lock() || !adRotorView()) return;
      if (outcome == Outcome::Ad) {
        setAdNetworkView(std::make_shared<platform::ui::View>(platform::ui::makeRect(0, 0, 320, 50)));
        adRotorView()->adapterDidReceiveAdView(this, adNetworkView());
      } else {
        adRotorView()->adapterDidFailAd(this, std::nullopt);
      }
    });
  }
  // Nothing is held that needs detaching, so this does nothing.
  void stopBeingDelegate() override {}

 private:
  // Shared so a weak reference to it can outlive the adapter and show whether the adapter is gone.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// Turns each callback into a short string, in arrival order, so tests can check both which notices
// came and their sequence.
class RecordingDelegate : public AdRotorDelegate {
 public:
  std::string adRotorApplicationKey() override { return key; }
  platform::ui::ViewController* viewControllerForPresentingModalView() override { return nullptr; }
  void adRotorDidReceiveAd(AdRotorView*) override { events.push_back("ad"); }
  void adRotorDidFailToReceiveAdUsingBackup(AdRotorView* v, bool backup) override {
    // A roll-over failure records "fail:backup"; a final one records the view's last error code,
    // or 0 without an error. For example, a view that gives up after failed fetches records
    // "fail:11".
    events.push_back(backup ? "fail:backup" : "fail:" + std::to_string(v->lastError() ? v->lastError()->code : 0));
  }
  void adRotorDidAnimateToNewAdIn(AdRotorView*) override { events.push_back("animated"); }
  void adRotorReceivedNotificationAdsAreOff(AdRotorView*) override { events.push_back("off"); }
  void adRotorDidReceiveConfig(AdRotorView*) override { events.push_back("config"); }
  // Counts exact matches only, so "fail:30" and "fail:120" are counted separately.
  size_t count(const std::string& e) const { return std::count(events.begin(), events.end(), e); }

  // Returned as the application key; the config fetch and the impression ping both send it as
  // appid.
  std::string key = "app-key-1";
  std::vector<std::string> events;
};

// Listens to the config store directly, for tests that fetch with no view: successes are counted
// and each error is kept.
class ConfigWaiter : public AdRotorConfigDelegate {
 public:
  void adRotorConfigDidReceiveConfig(AdRotorConfig*) override { ++received; }
  void adRotorConfigDidFailError(AdRotorConfig*, const platform::Error& e) override { errors.push_back(e); }
  int received = 0;
  std::vector<platform::Error> errors;
};

class MediationPeerTest : public ::testing::Test {
 protected:
  // The run loop and store are reset before anything else so nothing queued or cached by an
  // earlier test survives. Settings point the config and ping URLs at the peer's host, and the
  // roll-over host is set to a fixed name so probes can be told apart.
  void SetUp() override {
    RunLoop::resetMainForTesting();
    AdRotorConfigStore::resetStore();
    auto& settings = platform::Settings::shared();
    for (const auto& [k, v] : peer.settings(host.baseURL())) settings.set(k, v);
    settings.set(AdRotorView::kRollOverHostSetting, "rollover.test");
    // Every probe is answered from the online flag, so a test can cut the network without touching
    // a socket; each probed host name is kept in order.
    Reachability::setProbe([this](const Reachability::Target& t) -> std::optional<uint32_t> {
      if (t.hostName) probedHosts.push_back(*t.hostName);
      return online ? Reachability::kFlagReachable : 0u;
    });
    // Types 1 and 7 are the networks most tests ration; other types must be registered by the test
    // that uses them.
    for (int type : {1, 7}) AdRotorAdNetworkRegistry::sharedRegistry().registerClass(ScriptedAdapter::classFor(type));
    ScriptedAdapter::script().clear();
    ScriptedAdapter::requested().clear();
    AdRotorEventRegistry::shared().clear();
    // An empty sink keeps view logging out of test output; one test swaps in a capturing sink.
    AdRotorSetLogSink([](const std::string&) {});
  }
  // Undoes SetUp so the next test starts from defaults: the view goes first, then any request the
  // peer still holds, registered types, the probe, the peer's settings, the roll-over host and any
  // fixed random seed.
  void TearDown() override {
    view.reset();
    peer.releaseHanging();
    AdRotorConfigStore::resetStore();
    for (int type : {1, 7}) AdRotorAdNetworkRegistry::sharedRegistry().unregisterNetworkType(type);
    AdRotorEventRegistry::shared().clear();
    Reachability::setProbe(nullptr);
    auto& settings = platform::Settings::shared();
    for (const auto& [k, v] : peer.settings(host.baseURL())) settings.unset(k);
    settings.unset(AdRotorView::kRollOverHostSetting);
    platform::random::fixSeed(std::nullopt);
    AdRotorSetLogSink(nullptr);
  }

  // Some conditions (a request reaching the peer) post nothing to the loop:
  // look again every few milliseconds.
  static bool waitFor(const std::function<bool()>& done) { return platform::testutil::waitUntil(done); }
  // Whatever the view would still do at this moment is done.
  static void settle() {
    // A failure here returns only from settle, not from the calling test; the test goes on and is
    // still marked failed.
    ASSERT_TRUE(platform::testutil::settle([] { return platform::net::URLConnection::loadsInProgress() == 0; }));
  }
  // Counts every config request the peer has seen, including retries, so tests can tell how many
  // attempts a fetch made.
  size_t configRequests() const { return peer.requests("/getInfo.php").size(); }

  // A view whose configuration has arrived and whose first request has been made.
  void startView(const std::string& body) {
    // The body must be in place before the view exists, because creating the view starts the
    // fetch.
    peer.setConfigBody(body);
    view = AdRotorView::requestAdRotorViewWithDelegate(&delegate);
    // Waiting on the delegate, not the loop, because the reply arrives over the peer's connection.
    ASSERT_TRUE(waitFor([&] { return delegate.count("config") == 1; }));
    // The view queues its first ad request after the config arrives; one loop turn runs it, so
    // callers start with a request already made.
    RunLoop::main().runOnce();  // the queued first request
  }

  // For example, rations("", 0, 0) gives {"extra": {"refresh_interval": 0, "transition": 0},
  // "rations": []}, the empty list that turns ads off.
  static std::string rations(const std::string& list, int refresh = 0, int transition = 0) {
    return R"({"extra": {"refresh_interval": )" + std::to_string(refresh) + R"(, "transition": )" +
           std::to_string(transition) + R"(}, "rations": [)" + list + "]}";
  }
  // Each network's name is "net" plus its id, so id "b" becomes "netb". The weight goes through
  // std::to_string and so arrives as, for example, 100.000000.
  static std::string ration(int type, const std::string& nid, double weight, int priority, const std::string& key = "k") {
    return R"({"type": )" + std::to_string(type) + R"(, "nid": ")" + nid + R"(", "nname": "net)" + nid +
           R"(", "weight": )" + std::to_string(weight) + R"(, "priority": )" + std::to_string(priority) +
           R"(, "key": ")" + key + R"("})";
  }

  // Time moves only when a test advances the clock or runs the loop for a span, so timers and
  // time-outs are exact and cost no real waiting.
  platform::ScopedVirtualClock clock;
  RotorPeer peer;
  peers::PeerHost host{peer};
  RecordingDelegate delegate;
  std::shared_ptr<AdRotorView> view;
  // Read by the probe on every call, so flipping it mid-test changes the next probe's answer.
  bool online = true;
  std::vector<std::string> probedHosts;
};

// --- Store ------------------------------------------------------------------

TEST_F(MediationPeerTest, FetchesOnlyOnceTheHostIsReachable) {
  // Offline from the start: the store must probe and wait, not fetch.
  online = false;
  ConfigWaiter waiter;
  auto config = AdRotorConfigStore::sharedStore().getConfigDelegate("k1", &waiter);
  ASSERT_TRUE(config);
  // Three probes in 25 seconds, one every ten seconds from the first.
  RunLoop::main().runFor(25);  // probes at 0, 10 and 20 seconds
  EXPECT_EQ(3u, probedHosts.size());
  ASSERT_FALSE(probedHosts.empty());
  // The store probes the config server's own host, here the peer on loopback.
  EXPECT_EQ("127.0.0.1", probedHosts.front());
  EXPECT_EQ(0u, configRequests());
  EXPECT_TRUE(waiter.errors.empty());

  online = true;
  // The next probe, at 30 seconds, sees the host reachable and starts the fetch.
  RunLoop::main().runFor(5);
  ASSERT_TRUE(waitFor([&] { return waiter.received == 1; }));
  ASSERT_EQ(1u, configRequests());
  auto request = peer.requests("/getInfo.php")[0];
  EXPECT_EQ("", request.problem);
  EXPECT_EQ("k1", request.params["appid"]);
  EXPECT_TRUE(config->hasConfig());
  // The peer's default new-format reply lists three networks.
  EXPECT_EQ(3u, config->adNetworkConfigs().size());  // AdKite, Lumen and house ads
}

TEST_F(MediationPeerTest, SecondAskerOfTheSameKeyJoinsTheFetch) {
  ConfigWaiter first, second;
  // The second caller with the same key gets the same config object and is told when the one fetch
  // ends.
  auto a = AdRotorConfigStore::sharedStore().getConfigDelegate("k1", &first);
  auto b = AdRotorConfigStore::sharedStore().getConfigDelegate("k1", &second);
  EXPECT_EQ(a, b);
  // Another key while the fetch runs is refused.
  ConfigWaiter other;
  // The store runs one fetch at a time: a different key is refused with a null result, not queued.
  EXPECT_FALSE(AdRotorConfigStore::sharedStore().getConfigDelegate("k2", &other));
  ASSERT_TRUE(waitFor([&] { return first.received == 1 && second.received == 1; }));
  EXPECT_EQ(1u, configRequests());
  // A cached configuration is handed out on the next turn.
  ConfigWaiter late;
  // Once cached, the same object is returned but its delegate is told on the next loop turn, not
  // inside this call.
  EXPECT_EQ(a, AdRotorConfigStore::sharedStore().getConfigDelegate("k1", &late));
  EXPECT_EQ(0, late.received);
  RunLoop::main().runOnce();
  EXPECT_EQ(1, late.received);
}

TEST_F(MediationPeerTest, BothFormatsArriveAsRations) {
  for (auto mode : {RotorPeer::Mode::NewFormat, RotorPeer::Mode::Legacy}) {
    // Resetting the store makes each format fetch afresh instead of reusing the cached config.
    AdRotorConfigStore::resetStore();
    peer.setMode(mode);
    ConfigWaiter waiter;
    auto config = AdRotorConfigStore::sharedStore().getConfigDelegate("k1", &waiter);
    ASSERT_TRUE(waitFor([&] { return waiter.received == 1; }));
    EXPECT_EQ(mode == RotorPeer::Mode::Legacy, config->isLegacy());
    ASSERT_EQ(mode == RotorPeer::Mode::Legacy ? 2u : 3u, config->adNetworkConfigs().size());
    // The first ration's share is 60, or 40 when it is network type 7, whichever format delivered
    // it.
    EXPECT_EQ(60.0, config->adNetworkConfigs()[0]->trafficPercentage() +
                        (config->adNetworkConfigs()[0]->networkType() == 7 ? 20.0 : 0.0));
  }
}

// Two refused statuses give a status error; a 200 with an unreadable body gives a data error.
TEST_F(MediationPeerTest, FailedFetchesAreReportedAndNotCached) {
  struct Case {
    RotorPeer::Mode mode;
    int status;
    long code;
  } cases[] = {
      {RotorPeer::Mode::Fail, 404, AdRotorConfigStatusError},
      {RotorPeer::Mode::Fail, 500, AdRotorConfigStatusError},
      {RotorPeer::Mode::Garbage, 200, AdRotorConfigDataError},
  };
  for (const auto& c : cases) {
    AdRotorConfigStore::resetStore();
    peer.setMode(c.mode);
    peer.setFailStatus(c.status);
    ConfigWaiter waiter;
    auto config = AdRotorConfigStore::sharedStore().getConfigDelegate("k1", &waiter);
    // Streaming the status labels which case failed.
    ASSERT_TRUE(waitFor([&] { return !waiter.errors.empty(); })) << c.status;
    EXPECT_EQ(c.code, waiter.errors[0].code) << c.status;
    EXPECT_FALSE(config->hasConfig());
    // A failed fetch must leave the store free, or the retry below would be refused.
    EXPECT_FALSE(AdRotorConfigStore::sharedStore().isFetching());
    // Not cached: the next ask fetches again.
    peer.setMode(RotorPeer::Mode::NewFormat);
    ConfigWaiter again;
    auto fresh = AdRotorConfigStore::sharedStore().getConfigDelegate("k1", &again);
    // A failed config is not cached, so the next ask gets a new object and a new fetch.
    EXPECT_NE(config, fresh);
    ASSERT_TRUE(waitFor([&] { return again.received == 1; }));
  }
}

// A refused status ends the fetch as soon as it arrives: the body the server
// holds back is not waited for (the clock stands still, so no time-out helps).
TEST_F(MediationPeerTest, ABadStatusCancelsTheFetchBeforeItsBody) {
  // The peer sends the refused status and holds the body back until released.
  peer.setMode(RotorPeer::Mode::FailHoldingBody);
  peer.setFailStatus(404);
  ConfigWaiter waiter;
  auto config = AdRotorConfigStore::sharedStore().getConfigDelegate("k1", &waiter);
  ASSERT_TRUE(waitFor([&] { return !waiter.errors.empty(); }));
  EXPECT_EQ(AdRotorConfigStatusError, waiter.errors[0].code);
  EXPECT_FALSE(AdRotorConfigStore::sharedStore().isFetching());
  EXPECT_FALSE(config->hasConfig());
  // Lets go of the held request so the connection closes inside this test.
  peer.releaseHanging();
}

TEST_F(MediationPeerTest, NoContentIsAcceptedAsAnEmptyReply) {
  peer.setMode(RotorPeer::Mode::Fail);
  // A 204 carries no body, so this checks how the store treats an empty reply after a status it
  // accepts.
  peer.setFailStatus(204);
  ConfigWaiter waiter;
  AdRotorConfigStore::sharedStore().getConfigDelegate("k1", &waiter);
  ASSERT_TRUE(waitFor([&] { return !waiter.errors.empty(); }));
  // 204 passes the status check; its empty body does not parse.
  EXPECT_EQ(AdRotorConfigDataError, waiter.errors[0].code);
}

TEST_F(MediationPeerTest, AHangingServerTimesOut) {
  peer.setMode(RotorPeer::Mode::Hang);
  ConfigWaiter waiter;
  AdRotorConfigStore::sharedStore().getConfigDelegate("k1", &waiter);
  // Waiting for the request to reach the peer first, so the time-out is measured from a request in
  // flight.
  ASSERT_TRUE(waitFor([&] { return configRequests() == 1; }));
  // At 59 seconds nothing has been reported; by 61 the connection error has come, so the time-out
  // falls between them.
  RunLoop::main().runFor(59);
  EXPECT_TRUE(waiter.errors.empty());
  RunLoop::main().runFor(2);
  ASSERT_EQ(1u, waiter.errors.size());
  EXPECT_EQ(AdRotorConfigConnectionError, waiter.errors[0].code);
  EXPECT_EQ("Error connecting to config server", waiter.errors[0].localizedDescription());
}

// --- Banner view ------------------------------------------------------------

TEST_F(MediationPeerTest, ViewGivesUpAfterThreeFailedFetches) {
  // Every fetch fails, so the view exhausts its retries.
  peer.setMode(RotorPeer::Mode::Fail);
  view = AdRotorView::requestAdRotorViewWithDelegate(&delegate);
  ASSERT_TRUE(waitFor([&] { return !delegate.events.empty(); }));
  settle();
  // Three config requests are made before the view reports one failure.
  EXPECT_EQ(3u, configRequests());
  // Only the final failure is reported: no config notice and no failure for each retry.
  EXPECT_EQ((std::vector<std::string>{"fail:11"}), delegate.events);
  EXPECT_EQ("Config server did not return status 200", view->lastError()->localizedDescription());
}

// A configuration that parses but cannot be used is not kept: the view asks
// for it again after a wait that doubles, and a good one then brings ads.
TEST_F(MediationPeerTest, AnUnusableConfigurationIsAskedForAgainWithBackOff) {
  const std::string kite = ration(1, "a", 100, 1);
  // Each body parses as JSON but gives no list of rations the view can use: rations as an object,
  // as a number, missing, or with a type or priority too large for a long.
  const std::string unusable[] = {
      R"({"extra": {"refresh_interval": 60}, "rations": {"type": 1}})",
      R"({"rations": 5})",
      R"({"extra": {}})",
      // Integers past what a long holds name no network and no priority.
      rations(R"({"type": 1e30, "nid": "a", "nname": "n", "weight": 1, "priority": 1})"),
      rations(R"({"type": 1, "nid": "a", "nname": "n", "weight": 1, "priority": 99999999999999999999})"),
      rations(R"({"type": "99999999999999999999", "nid": "a", "nname": "n", "weight": 1, "priority": 1})"),
  };
  for (const std::string& body : unusable) {
    // The view, cache and events are cleared so each body starts its own back-off from the first
    // wait.
    view.reset();
    AdRotorConfigStore::resetStore();
    delegate.events.clear();
    const size_t before = configRequests();
    // Counts only the requests made for the current body.
    auto asked = [&] { return configRequests() - before; };
    peer.setConfigBody(body);
    view = AdRotorView::requestAdRotorViewWithDelegate(&delegate);
    // Code 30 marks an unusable configuration; the first attempt ends with it.
    ASSERT_TRUE(waitFor([&] { return delegate.count("fail:30") == 1; })) << body;
    settle();
    // An attempt at an unusable body makes three requests, as failed fetches do, before the
    // failure is reported.
    EXPECT_EQ(3u, asked()) << body;
    // An unusable configuration is not treated as ads being off.
    EXPECT_EQ(0u, delegate.count("off")) << body;

    // The first wait, then twice as long.
    RunLoop::main().runFor(rotor::limits::kConfigRetrySeconds - 1);
    settle();
    EXPECT_EQ(3u, asked()) << body;
    // The full first wait starts a second attempt of three requests.
    RunLoop::main().runFor(1);
    ASSERT_TRUE(waitFor([&] { return delegate.count("fail:30") == 2; })) << body;
    settle();
    EXPECT_EQ(6u, asked()) << body;
    // Another first-length wait brings nothing, since the wait has doubled.
    RunLoop::main().runFor(rotor::limits::kConfigRetrySeconds);
    settle();
    EXPECT_EQ(6u, asked()) << body;

    peer.setConfigBody(rations(kite));
    // This completes the doubled wait; the one request then gets the good body and ads follow,
    // seven requests in all.
    RunLoop::main().runFor(rotor::limits::kConfigRetrySeconds);
    ASSERT_TRUE(waitFor([&] { return delegate.count("ad") == 1; })) << body;
    EXPECT_EQ(7u, asked()) << body;
  }
}

// A configuration of many failing networks: one request cycle tries the
// bounded number of them, then gives up.
TEST_F(MediationPeerTest, ARequestCycleTriesABoundedNumberOfNetworks) {
  std::vector<std::string> log;
  // Captures log lines so the test can count the notice about the ration limit.
  AdRotorSetLogSink([&](const std::string& line) { log.push_back(line); });
  ScriptedAdapter::script()[1] = ScriptedAdapter::Outcome::Fail;
  std::string list;
  // Weights are 1 and priorities run 1 to 100, so every ration is usable and all of them fail.
  for (int i = 1; i <= 100; ++i) list += (i > 1 ? "," : "") + ration(1, "n" + std::to_string(i), 1, i);
  startView(rations(list));
  ASSERT_TRUE(waitFor([&] { return delegate.count("fail:120") == 1; }));
  settle();
  // Only kMaxRations rations are kept and each is tried once before the cycle fails with code 120;
  // the cut is logged once.
  EXPECT_EQ(rotor::limits::kMaxRations, ScriptedAdapter::requested().size());
  EXPECT_EQ(rotor::limits::kMaxRations, view->config()->adNetworkConfigs().size());
  EXPECT_EQ(1, std::count_if(log.begin(), log.end(),
                             [](const std::string& l) { return l.find("kMaxRations") != std::string::npos; }));
}

TEST_F(MediationPeerTest, AdsOffIsToldAndNothingIsRequested) {
  // An empty ration list turns ads off: the view says so once and sets up no adapter and no
  // refresh timer.
  startView(rations(""));
  settle();
  EXPECT_EQ((std::vector<std::string>{"config", "off"}), delegate.events);
  EXPECT_TRUE(ScriptedAdapter::requested().empty());
  EXPECT_FALSE(view->refreshTimer());
}

TEST_F(MediationPeerTest, WeightedChoiceWalksThePriorityOrder) {
  // Built directly rather than by the factory, so test darts can be set before the config fetch
  // starts.
  view = std::make_shared<AdRotorView>(&delegate);
  // Each request throws the next dart instead of a random one.
  view->setTestDarts({0, 75, 1000});
  // Equal weights of 50; type 7 has priority 1 and is walked first, so it owns darts below 50.
  peer.setConfigBody(rations(ration(1, "a", 50, 2) + "," + ration(7, "b", 50, 1)));
  view->startGetConfig();
  ASSERT_TRUE(waitFor([&] { return delegate.count("config") == 1; }));
  RunLoop::main().runOnce();
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(waitFor([&] { return delegate.count("ad") == static_cast<size_t>(i + 1); }));
    // Five seconds clears the minimum gap between requests.
    clock->advance(5);
    view->requestFreshAd();
  }
  ASSERT_TRUE(waitFor([&] { return delegate.count("ad") == 3; }));
  // Dart 0 hits the priority-1 ration (walked first); 75 and 1000 (as 99.999) the other.
  EXPECT_EQ((std::vector<int>{7, 1, 1}), ScriptedAdapter::requested());
}

TEST_F(MediationPeerTest, SeededRandomChoiceSharesByWeight) {
  // A view over two equal rations, seeded, asked for a hundred ads.
  auto pickHundred = [&] {
    // Fixing the seed makes the random darts repeat across the two runs.
    platform::random::fixSeed(1234);
    startView(rations(ration(1, "a", 10, 1) + "," + ration(7, "b", 10, 2)));
    for (int i = 0; i < 99; ++i) {
      // Each new request waits until the last one ends; a request made during another would be
      // refused.
      if (!waitFor([&] { return !view->isRequesting(); })) return false;
      clock->advance(5);
      view->requestFreshAd();
    }
    return waitFor([&] { return !view->isRequesting(); });
  };
  ASSERT_TRUE(pickHundred());
  const auto& picks = ScriptedAdapter::requested();
  ASSERT_EQ(100u, picks.size());
  const auto ones = std::count(picks.begin(), picks.end(), 1);
  // With equal weights, anything from 31 to 69 picks of type 1 out of a hundred passes.
  EXPECT_GT(ones, 30);
  EXPECT_LT(ones, 70);

  // The same seed gives the same picks.
  const std::vector<int> first = picks;
  // Dropping the view and cache makes the second run fetch and pick from scratch.
  view.reset();
  ScriptedAdapter::requested().clear();
  AdRotorConfigStore::resetStore();
  delegate.events.clear();
  ASSERT_TRUE(pickHundred());
  EXPECT_EQ(first, ScriptedAdapter::requested());
}

TEST_F(MediationPeerTest, FailureRollsOverByPriority) {
  ScriptedAdapter::script()[1] = ScriptedAdapter::Outcome::Fail;
  view = std::make_shared<AdRotorView>(&delegate);
  // Dart 0 lands on type 1, the only ration with weight.
  view->setTestDarts({0});
  peer.setConfigBody(rations(ration(1, "a", 100, 1) + "," + ration(7, "b", 0, 3) + "," + ration(9, "c", 0, 2)));
  // Type 9 is registered only for this test.
  AdRotorAdNetworkRegistry::sharedRegistry().registerClass(ScriptedAdapter::classFor(9));
  ScriptedAdapter::script()[9] = ScriptedAdapter::Outcome::Fail;
  view->startGetConfig();
  ASSERT_TRUE(waitFor([&] { return delegate.count("ad") == 1; }));
  AdRotorAdapterCustom::load(AdRotorAdNetworkRegistry::sharedRegistry());  // house ads back
  // After type 1 fails, the view rolls over by priority, not weight: type 9 at priority 2, then
  // type 7 at priority 3.
  EXPECT_EQ((std::vector<int>{1, 9, 7}), ScriptedAdapter::requested());
  // Each roll-over reports a backup failure before the ad from type 7 arrives.
  EXPECT_EQ((std::vector<std::string>{"config", "fail:backup", "fail:backup", "ad"}), delegate.events);
  EXPECT_EQ("netb", view->mostRecentNetworkName().value_or(""));

  // With every ration failing the view runs out.
  delegate.events.clear();
  ScriptedAdapter::script()[7] = ScriptedAdapter::Outcome::Fail;
  clock->advance(5);
  // With every ration failing, the cycle ends with code 120.
  view->requestFreshAd();
  ASSERT_TRUE(waitFor([&] { return delegate.count("fail:120") == 1; }));
  EXPECT_EQ("No more ad networks to roll over", view->lastError()->localizedDescription());
}

TEST_F(MediationPeerTest, NoNetworkForTheRollOver) {
  ScriptedAdapter::script()[1] = ScriptedAdapter::Outcome::Fail;
  startView(rations(ration(1, "a", 100, 1) + "," + ration(7, "b", 0, 2)));
  // The roll-over probe now sees no network, so the view stops after the first failure.
  online = false;
  ASSERT_TRUE(waitFor([&] { return delegate.count("fail:130") == 1; }));
  // No second network is tried once the probe fails.
  EXPECT_EQ((std::vector<int>{1}), ScriptedAdapter::requested());
  EXPECT_EQ("No network connection for rollover", view->lastError()->localizedDescription());
}

// Without a host of its own set, the roll-over asks whether the web at large
// is reachable.
TEST_F(MediationPeerTest, TheRollOverProbesTheDefaultHost) {
  // Both the setting and its environment variable are cleared so the view has no host of its own
  // to probe.
  platform::Settings::shared().unset(AdRotorView::kRollOverHostSetting);
  // The test run names a loopback host in the environment; this test is about
  // what the view falls back to without one.
  const std::string variable = platform::Settings::environmentName(AdRotorView::kRollOverHostSetting);
  const char* was = std::getenv(variable.c_str());
  const std::optional<std::string> saved = was ? std::optional<std::string>(was) : std::nullopt;
  ::unsetenv(variable.c_str());
  // Puts the variable back when the test ends, even if an assertion returns early.
  struct Restored {
    std::string variable;
    std::optional<std::string> value;
    ~Restored() {
      if (value) ::setenv(variable.c_str(), value->c_str(), 1);
    }
  } restored{variable, saved};
  ScriptedAdapter::script()[1] = ScriptedAdapter::Outcome::Fail;
  startView(rations(ration(1, "a", 100, 1) + "," + ration(7, "b", 0, 2)));
  ASSERT_TRUE(waitFor([&] { return delegate.count("ad") == 1; }));
  ASSERT_FALSE(probedHosts.empty());
  // The last probe, made for the roll-over, names the default host.
  EXPECT_EQ("www.example.com", probedHosts.back());
}

TEST_F(MediationPeerTest, RequestGuards) {
  // The first ad request stays pending forever.
  ScriptedAdapter::script()[1] = ScriptedAdapter::Outcome::Silent;
  startView(rations(ration(1, "a", 100, 1)));
  // A request while one is pending is refused at once with code 90.
  view->requestFreshAd();
  ASSERT_FALSE(delegate.events.empty());
  EXPECT_EQ("fail:90", delegate.events.back());
  // While new requests are ignored the refusal is code 80, even with a request still pending, so
  // this check comes first.
  view->ignoreNewAdRequests();
  view->requestFreshAd();
  ASSERT_FALSE(delegate.events.empty());
  EXPECT_EQ("fail:80", delegate.events.back());
  view->doNotIgnoreNewAdRequests();

  ScriptedAdapter::script()[1] = ScriptedAdapter::Outcome::Ad;
  // A view with no config refuses requests with code 100.
  AdRotorView fresh(&delegate);
  fresh.requestFreshAd();
  ASSERT_FALSE(delegate.events.empty());
  EXPECT_EQ("fail:100", delegate.events.back());
}

TEST_F(MediationPeerTest, TooSoonAfterTheLastRequest) {
  startView(rations(ration(1, "a", 100, 1)));
  ASSERT_TRUE(waitFor([&] { return delegate.count("ad") == 1; }));
  // Three seconds is under the minimum gap, so the request fails with code 110 and the message
  // names both figures.
  clock->advance(3);
  view->requestFreshAd();
  EXPECT_EQ("fail:110", delegate.events.back());
  const std::string text = view->lastError()->localizedDescription();
  EXPECT_NE(std::string::npos, text.find("It has been only 3.0")) << text;
  EXPECT_NE(std::string::npos, text.find("Minimum 4.900000s")) << text;

  // The minimum is 4.9 in single precision, a shade over 4.9.
  clock->advance(4.90000005 - 3);
  // Still under the single-precision minimum, so the request is refused and none starts.
  view->requestFreshAd();
  EXPECT_EQ("fail:110", delegate.events.back());
  EXPECT_FALSE(view->isRequesting());
  // A microsecond more passes the minimum and the request starts.
  clock->advance(0.000001);
  view->requestFreshAd();
  EXPECT_TRUE(view->isRequesting());
}

TEST_F(MediationPeerTest, RefreshTimer) {
  // An interval of 4 gets no timer, while 5 below does.
  startView(rations(ration(1, "a", 100, 1), 4));
  EXPECT_FALSE(view->refreshTimer());
  view.reset();
  AdRotorConfigStore::resetStore();
  ScriptedAdapter::requested().clear();
  delegate.events.clear();

  startView(rations(ration(1, "a", 100, 1), 5));
  ASSERT_TRUE(view->refreshTimer());
  EXPECT_EQ(5.0, view->refreshTimer()->interval());
  ASSERT_TRUE(waitFor([&] { return delegate.count("ad") == 1; }));
  // Half a second past the interval gives the timer one firing and one new ad.
  RunLoop::main().runFor(5.5);
  ASSERT_TRUE(waitFor([&] { return delegate.count("ad") == 2; }));

  // Paused while refreshes are ignored or the application is inactive.
  view->ignoreAutoRefreshTimer();
  RunLoop::main().runFor(5);
  settle();
  EXPECT_EQ(2u, ScriptedAdapter::requested().size());
  view->doNotIgnoreAutoRefreshTimer();
  // Resigning active also pauses refreshes until the application becomes active again.
  platform::NotificationCenter::defaultCenter().post(platform::kApplicationWillResignActiveNotification);
  RunLoop::main().runFor(5);
  settle();
  EXPECT_EQ(2u, ScriptedAdapter::requested().size());
  platform::NotificationCenter::defaultCenter().post(platform::kApplicationDidBecomeActiveNotification);
  RunLoop::main().runFor(5);
  ASSERT_TRUE(waitFor([&] { return ScriptedAdapter::requested().size() == 3; }));
}

TEST_F(MediationPeerTest, TransitionsAndNotificationOrder) {
  // A non-zero transition makes ad changes animate.
  startView(rations(ration(1, "a", 100, 1), 0, 7));
  ASSERT_TRUE(waitFor([&] { return delegate.count("animated") == 1; }));
  // The first ad has no old ad to replace, so its animation notice follows right after it.
  EXPECT_EQ((std::vector<std::string>{"config", "ad", "animated"}), delegate.events);
  ASSERT_TRUE(view->adExists());
  auto first = view->currAdapter()->adNetworkView();

  clock->advance(5);
  view->requestFreshAd();
  ASSERT_TRUE(waitFor([&] { return delegate.count("ad") == 2; }));
  settle();
  // The fade runs a second: the old ad stays until it ends.
  EXPECT_EQ(1u, delegate.count("animated"));
  EXPECT_EQ(view.get(), first->superview());
  // The fade lasts one second; only then is the old view removed and the last adapter dropped.
  RunLoop::main().runFor(1.0);
  EXPECT_EQ(2u, delegate.count("animated"));
  EXPECT_EQ(nullptr, first->superview());
  EXPECT_FALSE(view->lastAdapter());
  // Only the new ad view remains, marked with the view's ad tag.
  EXPECT_EQ(1u, view->subviews().size());
  EXPECT_EQ(AdRotorView::kAdViewTag, view->subviews()[0]->tag());
}

TEST_F(MediationPeerTest, ImpressionAndClickPings) {
  // The locale setting is sent as country_code in the impression ping.
  platform::Settings::shared().set("locale", "fr_FR");
  startView(rations(ration(1, "kite 1", 100, 1)));
  ASSERT_TRUE(waitFor([&] { return peer.requests("/exmet.php").size() == 1; }));
  auto ping = peer.requests("/exmet.php")[0];
  EXPECT_EQ("", ping.problem);
  EXPECT_EQ("app-key-1", ping.params["appid"]);
  EXPECT_EQ("kite 1", ping.params["nid"]);
  EXPECT_EQ("1", ping.params["type"]);
  EXPECT_EQ("fr_FR", ping.params["country_code"]);
  platform::Settings::shared().unset("locale");

  // One click ping per adapter, however often it is touched; none outside.
  platform::ui::Event touch;
  // The ad view is 320 wide, so x = 400 is outside and sends no ping.
  EXPECT_FALSE(view->pointInside({400, 10}, &touch));
  EXPECT_TRUE(view->pointInside({10, 10}, &touch));
  // A second touch inside sends no second click ping for the same adapter.
  EXPECT_TRUE(view->pointInside({12, 10}, &touch));
  ASSERT_TRUE(waitFor([&] { return peer.requests("/exclick.php").size() == 1; }));
  settle();
  // Settling first makes sure no later click ping was still on its way.
  EXPECT_EQ(1u, peer.requests("/exclick.php").size());
  EXPECT_EQ("kite 1", peer.requests("/exclick.php")[0].params["nid"]);
}

// --- Developer adapters -------------------------------------------------------

TEST_F(MediationPeerTest, EventRationsCallOnlyRegisteredEvents) {
  // An unknown event fails its ration and the view rolls over.
  startView(rations(ration(17, "ev", 100, 1, "label|;|launchMissiles|;|x") + "," + ration(1, "a", 0, 2)));
  ASSERT_TRUE(waitFor([&] { return delegate.count("ad") == 1; }));
  EXPECT_EQ((std::vector<int>{1}), ScriptedAdapter::requested());
  EXPECT_EQ(1u, delegate.count("fail:backup"));
  settle();
  EXPECT_EQ(1u, peer.requests("/exmet.php").size());  // only the ad network's impression

  // A registered one-argument event is called with the view; the request ends without an ad view.
  view.reset();
  AdRotorConfigStore::resetStore();
  delegate.events.clear();
  std::vector<AdRotorView*> calls;
  // The event registered with a view is called with the requesting view.
  AdRotorEventRegistry::shared().registerEventWithView("promo", [&](AdRotorView* v) { calls.push_back(v); });
  startView(rations(ration(17, "ev", 100, 1, "label|;|promo")));
  // The call has already happened by the time startView returns, with no further waiting.
  ASSERT_EQ(1u, calls.size());
  EXPECT_EQ(view.get(), calls[0]);
  EXPECT_FALSE(view->isRequesting());
  EXPECT_FALSE(view->adExists());
  // The event ration still sends an impression ping, reporting type 17.
  ASSERT_TRUE(waitFor([&] { return peer.requests("/exmet.php").size() == 2; }));
  EXPECT_EQ("17", peer.requests("/exmet.php")[1].params["type"]);

  // A key without a second field names nothing.
  view.reset();
  AdRotorConfigStore::resetStore();
  delegate.events.clear();
  // With no separator in the key no event is named, so the cycle fails with code 120.
  startView(rations(ration(17, "ev", 100, 1, "promo")));
  EXPECT_EQ("fail:120", delegate.events.back());
}

class GenericDelegate : public RecordingDelegate {
 public:
  // The view asks this before handing a generic ration to the delegate.
  bool answersAdRotorReceivedRequestForDeveloperToFufill() override { return answers; }
  void adRotorReceivedRequestForDeveloperToFufill(AdRotorView*) override { events.push_back("developer"); }
  bool answers = true;
};

TEST_F(MediationPeerTest, GenericRationsGoToTheDelegate) {
  GenericDelegate generic;
  // Type 16 is a generic ration, passed to the delegate to fill.
  peer.setConfigBody(rations(ration(16, "gen", 100, 1)));
  view = AdRotorView::requestAdRotorViewWithDelegate(&generic);
  ASSERT_TRUE(waitFor([&] { return generic.count("developer") == 1; }));
  EXPECT_FALSE(view->isRequesting());

  view.reset();
  AdRotorConfigStore::resetStore();
  generic.events.clear();
  generic.answers = false;
  view = AdRotorView::requestAdRotorViewWithDelegate(&generic);
  // When the delegate declines, the generic ration fails and the cycle ends with code 120.
  ASSERT_TRUE(waitFor([&] { return generic.count("fail:120") == 1; }));
  EXPECT_EQ(0u, generic.count("developer"));
}

}  // namespace

namespace {

TEST_F(MediationPeerTest, FetchWithoutAViewFillsTheCache) {
  RecordingDelegate other;
  // Fills the cache with no view; the update below arrives during this fetch and is dropped, not
  // queued.
  AdRotorView::startPreFetchingConfigurationDataWithDelegate(&delegate);
  AdRotorView::updateAdRotorConfigWithDelegate(&other);  // one at a time: ignored
  ASSERT_TRUE(waitFor([&] { return delegate.count("config") == 1; }));
  settle();
  // The ignored update's delegate hears nothing at all.
  EXPECT_TRUE(other.events.empty());
  EXPECT_EQ(1u, configRequests());
  // A view of the same key takes the cached configuration.
  view = AdRotorView::requestAdRotorViewWithDelegate(&delegate);
  ASSERT_TRUE(waitFor([&] { return delegate.count("ad") == 1; }));
  // The view takes the cached config, so no second request is made.
  EXPECT_EQ(1u, configRequests());
  // An update fetches afresh.
  AdRotorView::updateAdRotorConfigWithDelegate(&other);
  ASSERT_TRUE(waitFor([&] { return other.count("config") == 1; }));
  EXPECT_EQ(2u, configRequests());
}

}  // namespace
