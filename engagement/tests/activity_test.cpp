/*
 * Tests for the activity layer: the forecast and player data held by KDActivityDataManager, the
 * pages KDActivityContentSource delivers, and install attribution by KDCPCTracker. Each fixture
 * gives the layer a StubBackend, which keeps the calls the layer makes instead of sending most of
 * them. Real HTTP requests still go to a local HttpPeer, and tests move them along by pumping the
 * main run loop and advancing the sandbox clock. The attribution table lives in a named pasteboard
 * and is read back through dictFromPasteboard. A player update made off the main thread is seen by
 * the manager only after the main loop runs.
 */
#include <gtest/gtest.h>

#include <thread>

#include <map>

#include "engagement/KDActivityContentSource.h"
#include "engagement/KDActivityDataManager.h"
#include "engagement/KDCPCTracker.h"
#include "engagement/KDContentCache.h"
#include "engagement/engagement_limits.h"
#include "engagement/tests/stand_in_backend.h"
#include "http/GH_HTTPRequest.h"
#include "http/KDJSONHelper.h"
#include "platform/foundation/keyed_archive.h"
#include "platform/foundation/pasteboard.h"
#include "platform/foundation/strings.h"
#include "platform/runloop/run_loop.h"
#include "platform/testing/sandbox.h"
#include "tests/peers/http_peer.h"

namespace {

// Records what the activity layer asks of the queue; requests go to a test peer.
class StubBackend : public enggtest::QuietBackend {
 public:
  // base is the peer's address; every URL from url() starts with it, so requests built from those
  // URLs reach the peer.
  explicit StubBackend(std::string base) : base_(std::move(base)) {}
  // Nothing goes out here: the call is only kept, so tests can inspect its parameters, its
  // reliability and its callback data.
  void sendRequest(KDApiCall call) override { sent.push_back(std::move(call)); }
  // Refuses while hasStore is false, which makes the data manager hold a store-only action until
  // sendHeldActions.
  bool storeRequest(const KDApiCall& call) override {
    if (!hasStore) return false;
    stored.push_back(call);
    return true;
  }
  // network is read at each call, so a test can set it to 0 just before a fetch to take the
  // offline path.
  int32_t networkState() const override { return network; }
  int32_t reachabilityStatus() const override { return 2; }
  void suspendQueue() override {}
  std::string createLocalSession(const platform::Dictionary&) override { return "local"; }
  // SendEvent, Bug and Install each get the path the peer answers in these tests; every other
  // endpoint falls to /other.
  std::string url(KDEndpoint e) const override {
    switch (e) {
      case KDEndpoint::SendEvent: return base_ + "/v5/events.json";
      case KDEndpoint::Bug: return base_ + "/v5/bugs";
      case KDEndpoint::Install: return base_ + "/transactions";
      default: return base_ + "/other";
    }
  }
  // Builds a real request to u and puts the parameters in its user info as _postString, joined as
  // k=v pairs with & in the dictionary's order. A bool is spelled true or false, so {id: tx-own,
  // count: true} gives id=tx-own&count=true.
  std::shared_ptr<GH_HTTPRequest> requestFor(const std::string& u, const platform::Dictionary& params,
                                             const std::string& method) override {
    auto r = GH_HTTPRequest::requestWithURL(u);
    r->setRequestMethod(method);
    std::string body;
    for (const auto& [k, v] : params)
      body += (body.empty() ? "" : "&") + k + "=" + (v.isBool() ? (v.asBool() ? "true" : "false") : v.asString());
    r->setUserInfo(platform::Dictionary{{"_postString", body}});
    return r;
  }
  // Counts each activity request. The request goes to the Bug endpoint, which is why
  // ContentSourceTest sets the page's reply on /v5/bugs.
  std::shared_ptr<GH_HTTPRequest> activityRequest() override {
    ++activityRequests;
    return GH_HTTPRequest::requestWithURL(url(KDEndpoint::Bug));
  }
  // Keeps each URL asked for and returns no request, so nothing is fetched but the distinct
  // preloaded pages can be counted.
  std::shared_ptr<GH_HTTPRequest> cachedRequestWithURL(const std::string& u) override {
    preloads.push_back(u);
    return nullptr;  // counted, not fetched
  }
  // Answers from the cache map only. A URL missing from it has no cached data, which sends the
  // content source on to an activity request.
  std::optional<platform::Data> cachedResponseDataForURL(const std::string& u) const override {
    auto it = cache.find(u);
    if (it == cache.end()) return std::nullopt;
    return platform::Data(it->second.begin(), it->second.end());
  }

  std::vector<KDApiCall> sent, stored;
  std::vector<std::string> preloads;
  std::map<std::string, std::string> cache;
  // Any test may set network to 0 for the offline path; 2 is what the other tests run with.
  int32_t network = 2;
  bool hasStore = true;
  int activityRequests = 0;

 private:
  std::string base_;
};

// Keeps every achievement the manager announces, in order, so a test can check the count before it
// dereferences one.
class Heard : public KDActivityDataManagerDelegate {
 public:
  void activityDataManagerAchievementDidBecomeAvailable(KDActivityDataManager*,
                                                        std::shared_ptr<KDAchievementData> data) override {
    achievements.push_back(data);
  }
  std::vector<std::shared_ptr<KDAchievementData>> achievements;
};

// Parses JSON text. Text that does not parse gives an empty Value, which the manager then treats
// as having no array or dictionary.
platform::Value json(const std::string& text) { return KDJSONHelper::JSONValue(text).value_or(platform::Value{}); }

class ActivityTest : public ::testing::Test {
 protected:
  // HTTP work runs on the current run loop, so pumpUntil and TearDown can drive it. The delegate
  // is set before any test updates data.
  void SetUp() override {
    GH_HTTPRequest::setNetworkRunLoopForTesting(platform::RunLoop::currentShared());
    data_.setDelegate(&heard_);
  }
  // Waits for the shared HTTP queue to drain before the peer and backend are destroyed, then lets
  // any work posted to the main loop run.
  void TearDown() override {
    pumpUntil([] { return GH_HTTPRequest::sharedQueue().operationCount() == 0; });
    platform::RunLoop::main().pumpUntilIdle(60);
  }
  // Each round runs the main loop for up to 0.05 s waiting for done; if done is still false, the
  // sandbox clock moves 0.25 s so that timers and timeouts fire without real waiting. 200 rounds
  // cover 50 simulated seconds. The final done() is returned so callers can assert on it.
  bool pumpUntil(const std::function<bool()>& done) {
    for (int i = 0; i < 200 && !done(); ++i) {
      if (platform::RunLoop::main().runUntil(done, 0.05)) break;
      sandbox_.clock().advance(0.25);
    }
    return done();
  }

  // Members are built in declaration order: peer_ comes before backend_, which takes its base URL,
  // and backend_ and customApi_ come before data_, which uses both.
  platform::testutil::Sandbox sandbox_;
  peers::HttpPeer peer_;
  StubBackend backend_{peer_.baseURL()};
  // Read through the lambda given to data_ at each fetchActivitiesContent; while it is true, no
  // pages are preloaded.
  bool customApi_ = false;
  KDActivityDataManager data_{backend_, [this] { return customApi_; }};
  Heard heard_;
};

// Each state word maps to a number. A word outside the three, such as won, gives 0 like unearned.
// The description prints the name, the state number and the times earned.
TEST(AchievementRecord, StateWordsAndDescription) {
  const std::pair<const char*, int32_t> cases[] = {{"unearned", 0}, {"unclaimed", 1}, {"claimed", 2}, {"won", 0}};
  for (const auto& [word, state] : cases) {
    KDAchievementData a(platform::Dictionary{{"id", 7}, {"name", "turkey"}, {"times_earned", 3}, {"state", word}});
    EXPECT_EQ(state, a.state()) << word;
    EXPECT_EQ("<KDAchievementData:name:turkey,state:" + std::to_string(state) + ",timesEarned:3>", a.description());
  }
}

// Actions logged before any forecast pile up in pendingActions, so turkey twice gives 2. The
// replacing forecast then applies them: turkey's distance of 2 minus 2 reaches 0. The entry
// therefore leaves the forecast, becomes the available achievement and is announced once, with
// achievement 7's id added to its delivered and claim URLs.
TEST_F(ActivityTest, ActionsBeforeTheFirstForecastCountOnceItArrives) {
  data_.updatePlayerData(json(R"({"achievements":[{"id":7,"name":"turkey","state":"unearned"}],"point_balance":12})")
                             .dictionary());
  EXPECT_TRUE(data_.logAction("turkey"));
  EXPECT_TRUE(data_.logAction("turkey"));
  EXPECT_EQ(2, data_.pendingActions()->get("turkey").asInt());
  data_.updateActivities(json(R"([{"event_name":"turkey","achievement_id":7,"distance":2,
                                   "ad":{"unlocked_message":"Three!"},"delivered_url":"http://d/x",
                                   "next_ad_url":"http://c/y"},
                                  {"event_name":"score30","distance":3}])"),
                         true);
  EXPECT_FALSE(data_.pendingActions());
  ASSERT_TRUE(data_.isAvailableAchievement());
  EXPECT_FALSE(data_.activityDict()->contains("turkey"));  // counted down to 0: out of the forecast
  EXPECT_EQ(3, data_.activityDict()->get("score30")["distance"].asInt());
  ASSERT_EQ(1u, heard_.achievements.size());
  ASSERT_TRUE(heard_.achievements[0]);
  EXPECT_EQ("Three!", heard_.achievements[0]->message().value_or(""));
  EXPECT_EQ("http://d/x?ad[application_achievement_id]=7", heard_.achievements[0]->deliveredURL().value_or(""));
  EXPECT_EQ("http://c/y?achievement_id=7&achieved=1", heard_.achievements[0]->claimURL().value_or(""));
  EXPECT_EQ(12u, data_.user()->pointBalance());
  // Every report is also a reliable event for the service.
  ASSERT_EQ(2u, backend_.sent.size());
  EXPECT_TRUE(backend_.sent[0].reliable);
  EXPECT_EQ("turkey", backend_.sent[0].parameters.get("event").asString());
  EXPECT_EQ("turkey", backend_.sent[0].callbackData.get("_event").asString());
}

// An entry already at distance 0 is available on arrival. The pending sixpack action is dropped
// rather than applied, so sixpack keeps its distance of 1.
TEST_F(ActivityTest, AnEntryAtDistanceZeroIsAvailableAtOnceAndPendingActionsAreDropped) {
  data_.logAction("sixpack");
  data_.updateActivities(json(R"([{"event_name":"sixpack","distance":1},{"ad_type":"intro","distance":0}])"), true);
  ASSERT_TRUE(data_.isAvailableAchievement());
  EXPECT_EQ("intro", data_.availableAchievement()->get("ad_type").asString());
  EXPECT_EQ(1, data_.activityDict()->get("sixpack")["distance"].asInt());  // not replayed
  EXPECT_FALSE(data_.pendingActions());
}

// availableActivityWithName matches only entries that have no distance field; portal has none and
// is found by its ad_type.
TEST_F(ActivityTest, ForecastUpdatesAndLookupsByName) {
  data_.updateActivities(json(R"([{"event_name":"turkey","distance":0},{"ad_type":"portal"},
                                  {"event_name":"score70","distance":4}])"),
                         true);
  // Entries with any distance, even 0, are not found by name.
  EXPECT_FALSE(data_.availableActivityWithName("turkey"));
  EXPECT_FALSE(data_.availableActivityWithName("score70"));
  EXPECT_TRUE(data_.availableActivityWithName("portal"));
  EXPECT_FALSE(data_.availableActivityWithName(std::nullopt));
  data_.updateActivities(json(R"([{"event_name":"score150","distance":2}])"), false);  // "update": merged
  // The three earlier entries plus score150 make 4.
  EXPECT_EQ(4u, data_.activityDict()->size());
  data_.updateActivities(json(R"([{"event_name":"score150","distance":2}])"), true);  // replaced
  EXPECT_EQ(1u, data_.activityDict()->size());
  data_.updateActivities(platform::Value{}, true);  // nothing for a missing array
  EXPECT_EQ(1u, data_.activityDict()->size());
  // An entry stays queued as available through the later updates; dequeuing it leaves none.
  EXPECT_TRUE(data_.dequeueAvailableAchievementActivity());
  EXPECT_FALSE(data_.isAvailableAchievement());
}

// A store-only action goes to the store when there is one. Without a store it is held, not sent,
// until sendHeldActions sends it as an event. Once the store is back, turkey is stored and nothing
// is held, so the second sendHeldActions adds nothing.
TEST_F(ActivityTest, ActionsWithoutAStoreAreHeldUntilASessionSendsThem) {
  backend_.hasStore = false;
  data_.logAction("score30", /*storeOnly=*/true);
  EXPECT_TRUE(backend_.sent.empty());
  data_.sendHeldActions();
  ASSERT_EQ(1u, backend_.sent.size());
  EXPECT_EQ("score30", backend_.sent[0].parameters.get("event").asString());
  backend_.hasStore = true;
  data_.logAction("turkey", /*storeOnly=*/true);
  ASSERT_EQ(1u, backend_.stored.size());
  data_.sendHeldActions();
  EXPECT_EQ(1u, backend_.sent.size());
}

// Each page is asked for once, in first-seen order, even when two entries share it.
// fetchActivitiesContent preloads only when preloading is enabled and the custom-API check reads
// false.
TEST_F(ActivityTest, EachPreloadPageIsAskedForOncePerForecastAndOnlyWhenAllowed) {
  const auto forecast = json(R"([{"event_name":"a","distance":1,"preload_url":"http://p/1.html"},
                                 {"event_name":"b","distance":1,"preload_url":"http://p/1.html"},
                                 {"event_name":"c","distance":1,"preload_url":"http://p/2.html"}])");
  data_.updateActivities(forecast, true);
  EXPECT_TRUE(backend_.preloads.empty());  // preloading starts disabled
  data_.setDisableViewContentPreload(false);
  customApi_ = true;
  // Blocked by the custom-API check, even though preloading is now enabled.
  data_.fetchActivitiesContent();
  EXPECT_TRUE(backend_.preloads.empty());
  customApi_ = false;
  // Only now are pages asked for, one per distinct URL.
  data_.fetchActivitiesContent();
  EXPECT_EQ((std::vector<std::string>{"http://p/1.html", "http://p/2.html"}), backend_.preloads);
}

// A reply of 60,000 achievements and 20,000 forecast entries is read to the
// bounds, one log line each; the entries read still update the achievements
// read, matched by identifier whether it comes as an integer or a real, and
// only the bound of pages is preloaded.
TEST_F(ActivityTest, AHugeReplyIsReadToItsBounds) {
  using engagement::limits::kMaxAchievements;
  // Achievement ids run from 0 to 59999; only the first kMaxAchievements, ids 0 to 999, are read.
  platform::Array achievements, forecast;
  for (int i = 0; i < 60000; ++i)
    achievements.push_back(platform::Dictionary{{"id", i}, {"name", "a" + std::to_string(i)}, {"state", "unearned"}});
  // Entry i names achievement kMaxAchievements - 1 - i and is worth i + 1 points; each odd entry
  // gives its id as a real. The 1000 entries read cover ids 999 down to 0, so every achievement
  // read is matched: id 0 by entry 999 with 1000 points, id 999 by entry 0 with 1 point.
  for (int i = 0; i < 20000; ++i) {
    const int id = static_cast<int>(kMaxAchievements) - 1 - i;
    forecast.push_back(platform::Dictionary{
        {"event_name", "e" + std::to_string(i)},
        {"achievement_id", i % 2 ? platform::Value(static_cast<double>(id)) : platform::Value(id)},
        {"distance", 3},
        {"preload_url", "http://p/" + std::to_string(i) + ".html"},
        {"ad", platform::Dictionary{{"points", i + 1}}}});
  }
  // Preloading must be enabled before the forecast arrives for its pages to be asked for; the
  // 20000 distinct URLs are cut to kMaxPreloadPages.
  data_.setDisableViewContentPreload(false);
  // The bounds' log lines go to stderr, which is captured around both updates.
  testing::internal::CaptureStderr();
  data_.updatePlayerData(platform::Dictionary{{"achievements", achievements}});
  data_.updateActivities(platform::Value(forecast), true);
  const std::string log = testing::internal::GetCapturedStderr();
  const auto user = data_.user();
  ASSERT_TRUE(user);
  ASSERT_EQ(user->achievements().size(), kMaxAchievements);
  EXPECT_EQ(data_.activityDict()->size(), engagement::limits::kMaxForecastEntries);
  EXPECT_EQ(backend_.preloads.size(), engagement::limits::kMaxPreloadPages);
  const auto count = static_cast<int64_t>(kMaxAchievements);
  // Achievements keep the order of the reply. back() is id 999, with entry 0's 1 point; front() is
  // id 0, with entry 999's 1000 points.
  EXPECT_EQ(user->achievements().back()->mpointValue().asInt(), 1);
  EXPECT_EQ(user->achievements().front()->mpointValue().asInt(), count);
  EXPECT_EQ(user->achievements()[1]->mpointValue().asInt(), count - 1);
  // The achievement line and the forecast line each carry the count the reply offered.
  for (const char* bound : {"achievements: 60000", "forecast entries: 20000", "pages to preload"})
    EXPECT_NE(log.find(bound), std::string::npos) << bound << "\n" << log;
}

// Runs the content source over the fixture's backend and data manager and records what it tells
// its delegate. source_ is declared after the base members it uses, and it gets its delegate in
// SetUp.
class ContentSourceTest : public ActivityTest, public KDActivityContentSourceDelegate {
 protected:
  void activityContentSourceWillLoadContent(KDActivityContentSource*) override { ++willLoad; }
  void activityContentSourceDidLoadContentWithURLForActivityData(
      KDActivityContentSource*, const std::string& content, const std::string& url,
      const std::optional<platform::Dictionary>& entry) override {
    loaded.push_back({content, url, entry});
  }
  void activityContentSourceContentUnavailalbe(KDActivityContentSource*) override { ++unavailable; }

  struct Loaded {
    std::string content, url;
    std::optional<platform::Dictionary> entry;
  };
  int willLoad = 0, unavailable = 0;
  std::vector<Loaded> loaded;
  KDActivityContentSource source_{backend_, data_, platform::RunLoop::currentShared()};
  void SetUp() override {
    ActivityTest::SetUp();
    source_.setDelegate(this);
  }
};

// With network at 0, the fetch announces loading and then unavailable at once, and makes no
// activity request.
TEST_F(ContentSourceTest, OfflineFetchesAreUnavailableAtOnce) {
  backend_.network = 0;
  source_.fetchContentForActivity(std::nullopt);
  EXPECT_EQ(1, willLoad);
  EXPECT_EQ(1, unavailable);
  EXPECT_EQ(0, backend_.activityRequests);
}

// When the available entry's preload_url is in the cache, that content is delivered with the entry
// and the URL, and no activity request is made.
TEST_F(ContentSourceTest, APreloadedPageComesFromTheCacheWithoutARequest) {
  data_.updateActivities(json(R"([{"event_name":"turkey","distance":0,"preload_url":"http://p/t.html"}])"), true);
  backend_.cache["http://p/t.html"] = "<p>turkey</p>";
  source_.fetchContentForActivity(std::nullopt);
  ASSERT_EQ(1u, loaded.size());
  EXPECT_EQ("<p>turkey</p>", loaded[0].content);
  EXPECT_EQ("http://p/t.html", loaded[0].url);
  EXPECT_EQ("turkey", loaded[0].entry->get("event_name").asString());
  EXPECT_EQ(0, backend_.activityRequests);
}

// When the cache lacks the page, the activity request to /v5/bugs supplies the content, still
// paired with the available entry.
TEST_F(ContentSourceTest, WithoutTheCacheTheActivityRequestAnswersWithTheEntry) {
  peer_.setReply("/v5/bugs", peers::HttpPeer::Reply{200, "<p>page</p>"});
  data_.updateActivities(json(R"([{"event_name":"turkey","distance":0,"preload_url":"http://p/t.html"}])"), true);
  source_.fetchContentForActivity(std::nullopt);
  // Stops on either outcome, so a failure shows up in the asserts below rather than as a timeout.
  ASSERT_TRUE(pumpUntil([&] { return !loaded.empty() || unavailable; }));
  ASSERT_EQ(1u, loaded.size());
  EXPECT_EQ("<p>page</p>", loaded[0].content);
  ASSERT_TRUE(loaded[0].entry);
  EXPECT_EQ("turkey", loaded[0].entry->get("event_name").asString());

  // An answer outside 200-299 is unavailable.
  peer_.setReply("/v5/bugs", peers::HttpPeer::Reply{404, "gone"});
  source_.fetchContentForActivity(std::nullopt);
  // The 404 counts as unavailable, and no second page is delivered.
  ASSERT_TRUE(pumpUntil([&] { return unavailable == 1; }));
  EXPECT_EQ(1u, loaded.size());
}

// --- Install attribution ---

class CpcTest : public ActivityTest {
 protected:
  static constexpr const char* kOwnKey = "ownkey";
  // The host's callbacks are set before the tracker is built from it: the session state reads
  // state_, the app's own key is kOwnKey, and errors go into errors_.
  CpcTest() {
    host_.sessionState = [this] { return state_; };
    host_.apiKey = [] { return std::optional<std::string>(kOwnKey); };
    host_.logError = [this](const std::string& m) { errors_.push_back(m); };
    tracker_ = std::make_unique<KDCPCTracker>(backend_, host_);
  }
  // /transactions answers 201 unless a test changes it.
  void SetUp() override {
    ActivityTest::SetUp();
    peer_.setReply("/transactions", peers::HttpPeer::Reply{201, "{}"});
  }
  // The tracker is destroyed before the base TearDown drains the HTTP queue.
  void TearDown() override {
    tracker_.reset();
    ActivityTest::TearDown();
  }
  // Reads the install table back from the pasteboard; a key that is missing gives an empty
  // dictionary.
  platform::Dictionary entry(const std::string& key) { return KDCPCTracker::dictFromPasteboard().get(key).dictionary(); }
  // Runs one install check, waits for it to finish, then runs what it posted to the main loop.
  // Reports it starts may still be in flight, so tests follow it with pumpUntil.
  void check() {
    tracker_->checkForInstalls();
    tracker_->waitUntilChecked();
    platform::RunLoop::main().pumpUntilIdle(1);
  }
  // Only requests the peer received on /transactions count as reports.
  std::vector<peers::HttpPeer::Request> reports() const {
    std::vector<peers::HttpPeer::Request> out;
    for (auto& r : peer_.requests())
      if (r.path == "/transactions") out.push_back(r);
    return out;
  }

  int32_t state_ = 1;
  std::vector<std::string> errors_;
  KDCPCTracker::Host host_;
  std::unique_ptr<KDCPCTracker> tracker_;
};

// A second click on the same key a minute later leaves the first transaction and scheme in place.
// A click without a key or without an id is logged, with (null) for the missing part, and is not
// stored, so the table holds one entry.
TEST_F(CpcTest, TheFirstClickOnAnAdUnitIsKeptAndClicksWithoutKeyOrIdAreReported) {
  tracker_->trackInstallWithAppKeyWithIdWithScheme("other", "tx-1", "otherapp");
  // The clock moves a minute so the second click is later than the first; the first is still the
  // one kept.
  sandbox_.clock().advance(60);
  tracker_->trackInstallWithAppKeyWithIdWithScheme("other", "tx-2", "otherapp");
  EXPECT_EQ("tx-1", entry("other").get("transactionId").asString());
  EXPECT_EQ("otherapp", entry("other").get("_urlScheme").asString());
  EXPECT_FALSE(entry("other").get("alreadyInstalled").asBool());  // nothing opens that scheme here

  tracker_->trackInstallWithAppKeyWithIdWithScheme(std::nullopt, "tx-3", std::nullopt);
  tracker_->trackInstallWithAppKeyWithIdWithScheme("k", std::nullopt, std::nullopt);
  EXPECT_EQ((std::vector<std::string>{"ad unit has nil appkey (null) and/or transactionid tx-3",
                                      "ad unit has nil appkey k and/or transactionid (null)"}),
            errors_);
  EXPECT_EQ(1u, KDCPCTracker::dictFromPasteboard().size());
}

// A click on this app's own key with a scheme is marked already installed. Tracked again without a
// scheme, it is not, and the next check reports it with count=true and then removes it.
TEST_F(CpcTest, ClicksOnThisApplicationsOwnAd) {
  tracker_->trackInstallWithAppKeyWithIdWithScheme(kOwnKey, "tx-own", "ownscheme");
  EXPECT_TRUE(entry(kOwnKey).get("alreadyInstalled").asBool());
  EXPECT_EQ("tx-own", tracker_->transactionIdForCurrentApp().value_or(""));
  tracker_->removeInstallInfoWithAppKey(kOwnKey);
  tracker_->trackInstallWithAppKeyWithIdWithScheme(kOwnKey, "tx-own", std::nullopt);
  EXPECT_FALSE(entry(kOwnKey).get("alreadyInstalled").asBool());
  // Reported as installed now at the next check, then gone from the table.
  check();
  // The report leaves through the HTTP queue, so the table empties only after the 201 arrives.
  ASSERT_TRUE(pumpUntil([&] { return KDCPCTracker::dictFromPasteboard().empty(); }));
  auto sent = reports();
  ASSERT_EQ(1u, sent.size());
  EXPECT_EQ("id=tx-own&count=true", sent[0].body);
}

// Three clicks: old is eight days old; seen is marked installed; waiting is a day old and not
// installed. While the session state is 2, nothing is reported, yet old is still removed. A 500
// reply keeps seen for the next check, which reports it with count=false. waiting is never
// reported here and stays.
TEST_F(CpcTest, TheCheckReportsExpiresAndWaits) {
  const double now = sandbox_.clock().wallSeconds();
  tracker_->insertInstallInfo("old", "tx-old", "oldscheme", platform::Date{now - 8 * 86400}, false);
  tracker_->insertInstallInfo("seen", "tx-seen", std::nullopt, platform::Date{now}, true);
  tracker_->insertInstallInfo("waiting", "tx-wait", "nope", platform::Date{now - 86400}, false);
  state_ = 2;  // not online: nothing is reported, old clicks still go
  check();
  EXPECT_TRUE(reports().empty());
  EXPECT_FALSE(KDCPCTracker::dictFromPasteboard().contains("old"));
  state_ = 1;
  peer_.setReply("/transactions", peers::HttpPeer::Reply{500, "later"});
  check();
  ASSERT_TRUE(pumpUntil([&] { return reports().size() == 1; }));
  EXPECT_EQ("id=tx-seen&count=false", reports()[0].body);
  // The failed reply must be handled before the table is read, so the queue is drained first.
  pumpUntil([] { return GH_HTTPRequest::sharedQueue().operationCount() == 0; });
  EXPECT_TRUE(KDCPCTracker::dictFromPasteboard().contains("seen"));  // a failed report is kept
  peer_.setReply("/transactions", peers::HttpPeer::Reply{201, "{}"});
  check();
  ASSERT_TRUE(pumpUntil([&] { return !KDCPCTracker::dictFromPasteboard().contains("seen"); }));
  EXPECT_TRUE(KDCPCTracker::dictFromPasteboard().contains("waiting"));
}

// Text that is not an archive, empty data and an archived array all read as an empty table, and a
// new click is still stored over them.
TEST_F(CpcTest, ATableThatIsNotAnArchivedDictionaryReadsAsEmpty) {
  auto board = platform::Pasteboard::withName(KDCPCTracker::kPasteboardName, true);
  for (const std::string& junk : {std::string("not an archive"), std::string()}) {
    board->setDataForType(platform::Data(junk.begin(), junk.end()), KDCPCTracker::kPasteboardType);
    EXPECT_TRUE(KDCPCTracker::dictFromPasteboard().empty());
  }
  platform::KeyedArchiver archiver("NSArray");
  archiver.encodeObject("root", platform::Array{1, 2});
  // A well-formed archive whose root is an array rather than a dictionary.
  auto text = *archiver.archivedText();
  board->setDataForType(platform::Data(text.begin(), text.end()), KDCPCTracker::kPasteboardType);
  EXPECT_TRUE(KDCPCTracker::dictFromPasteboard().empty());
  // A click still goes in.
  tracker_->trackInstallWithAppKeyWithIdWithScheme("k", "tx", std::nullopt);
  EXPECT_EQ("tx", entry("k").get("transactionId").asString());
}

}  // namespace

// A player update made on the main thread replaces the player at once. One made on another thread
// changes neither the player nor its achievements until the main loop runs. Then a new player
// object appears with the new balance, the new count and the forecast's message, while the old
// objects keep their values.
TEST_F(ActivityTest, ThePlayerReachesTheMainThreadAsANewObject) {
  const auto reply = [](int balance, int unclaimed) {
    return json(R"({"achievements":[{"id":7,"name":"turkey","state":"unearned"}],"point_balance":)" +
                std::to_string(balance) + R"(,"unclaimed_achievement_count":)" + std::to_string(unclaimed) + "}")
        .dictionary();
  };
  data_.updatePlayerData(reply(12, 1));  // on the main thread: at once
  const auto first = data_.user();
  ASSERT_TRUE(first);
  const auto firstAchievement = first->achievements().at(0);

  // From the session's side: nothing changes under the main thread's feet
  // until its loop takes the new player.
  std::thread session([&] {
    data_.updatePlayerData(reply(40, 3));
    data_.updateActivities(json(R"([{"event_name":"turkey","achievement_id":7,"distance":5,
                                     "ad":{"unlocked_message":"Three!"}}])"),
                           true);
  });
  // join returns before the main loop has run anything the session thread posted.
  session.join();
  EXPECT_EQ(data_.user(), first);
  EXPECT_EQ(12u, first->pointBalance());
  EXPECT_EQ(1u, first->unclaimedAchievementCount());
  EXPECT_FALSE(firstAchievement->message());
  platform::RunLoop::main().pumpUntilIdle(1);
  const auto next = data_.user();
  ASSERT_NE(next, first);
  EXPECT_EQ(40u, next->pointBalance());
  EXPECT_EQ(3u, next->unclaimedAchievementCount());
  EXPECT_EQ("Three!", next->achievements().at(0)->message().value_or(""));
  EXPECT_FALSE(firstAchievement->message());  // the old one is as it was
  EXPECT_EQ("<KDPlayerData:isOptedOut:0,pointBalance:40,unclaimedAchievementCount:3,unclaimedAchievementValue:0>",
            next->description());
}
