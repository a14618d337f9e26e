// The session with the SDK's own queue, store and signing against the fake
// engagement server.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "engagement/Config.h"
#include "engagement/KDActivityPrivate.h"
#include "engagement/KDPortalButton.h"
#include "engagement/KDContentCache.h"
#include "engagement/KDCoreDataRequestStore.h"
#include "engagement/KDNetworkStatusManager.h"
#include "engagement/KDSession.h"
#include "engagement/Kudos.h"
#include "http/GH_DownloadCache.h"
#include "http/GH_HTTPRequest.h"
#include "platform/foundation/device.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/settings.h"
#include "platform/foundation/strings.h"
#include "platform/audio/loopback_recorder.h"
#include "platform/runloop/run_loop.h"
#include "platform/testing/sandbox.h"
#include "platform/ui/application.h"
#include "platform/ui/controls/compositor.h"
#include "platform/ui/window.h"
#include "tests/peers/engagement_peer.h"
#include "tests/peers/peer_host.h"

namespace {

using peers::EngagementPeer;
// The app id the fake server accepts by default.
const std::string kAppId = EngagementPeer::kDefaultAppId;

// Records each delegate callback in order: error codes, activity callbacks as short strings, and
// updated users. Tests poll these lists through pumpUntil.
class Delegate : public KudosDelegate {
 public:
  void kudosDidFailWithError(Kudos*, const platform::Error& e) override { errors.push_back(e.code); }
  void kudosWillPresentActivity(Kudos*, KDActivity*) override { activity.push_back("willPresent"); }
  void kudosDidPresentActivity(Kudos*, KDActivity*) override { activity.push_back("didPresent"); }
  void kudosWillDismissActivity(Kudos*, KDActivity*) override { activity.push_back("willDismiss"); }
  void kudosDidDismissActivity(Kudos*, KDActivity*) override { activity.push_back("didDismiss"); }
  void kudosActivityUnavailable(Kudos*, int32_t type) override { activity.push_back("unavailable " + std::to_string(type)); }
  void kudosWillStartPlayingMediaForActivity(Kudos*, KDActivity*) override { activity.push_back("mediaStarts"); }
  void kudosDidFinishPlayingMediaForActivity(Kudos*, KDActivity*) override { activity.push_back("mediaEnds"); }
  void kudosDidUpdateUser(Kudos*, KDUser* user) override { usersUpdated.push_back(user); }
  std::vector<long> errors;
  std::vector<std::string> activity;
  std::vector<KDUser*> usersUpdated;
};

// Runs the real SDK, with its own queue and store, against a fake engagement server inside the
// test process. The main run loop is pumped and the virtual clock is advanced until a condition
// holds.
class SessionPeerTest : public ::testing::Test {
 protected:
  // host_ is built from peer_. This works because peer_ is declared, and therefore constructed,
  // before host_.
  SessionPeerTest() : host_(peer_) {}
  void SetUp() override {
    // HTTP completions run on the test's run loop, so pumping that loop delivers them.
    GH_HTTPRequest::setNetworkRunLoopForTesting(platform::RunLoop::currentShared());
    GH_DownloadCache::freeCache();  // made again in this test's caches folder
    platform::Device::shared().setSystemVersion("4.3");
    // The fake server's settings are applied for this test and unset again in TearDown.
    for (const auto& [k, v] : peer_.settings(host_.baseURL())) platform::Settings::shared().set(k, v);
    KDNetworkStatusManager::sharedSingleton().freeStore();  // reopened in this test's folder
    session_ = KDSession::currentSession();
    session_->resetForTesting();
    // A null backend selects the SDK's own queue and store rather than a substitute.
    session_->setBackend(nullptr);  // the SDK's own queue and store
    Config& config = session_->config();
    // Server, ad and portal requests all go to the fake host.
    config.setServerUrl(host_.baseURL());
    config.setAdUrl(host_.baseURL());
    config.setPortalUrl(host_.baseURL());
    kudos_ = Kudos::sharedInstance();
    if (getenv("KD_TEST_LOG")) kudos_->setLogLevel(3);
    kudos_->setDelegate(&delegate_);
  }
  void TearDown() override {
    // The delegate pointers are cleared first. delegate_ is destroyed with the fixture, while the
    // shared Kudos and session objects outlive it.
    kudos_->setDelegate(nullptr);
    session_->setDelegate(nullptr);
    session_->resetForTesting();
    session_->setBackend(nullptr);
    // Page loads still queued in the HTTP client finish before their server goes.
    pumpUntil([] { return GH_HTTPRequest::sharedQueue().operationCount() == 0; });
    platform::RunLoop::main().pumpUntilIdle(120);
    KDNetworkStatusManager::sharedSingleton().freeStore();
    peer_.gate().shutdown();
    for (const auto& [k, v] : peer_.settings(host_.baseURL())) platform::Settings::shared().unset(k);
  }
  // Makes up to 400 rounds. Each round runs the main loop for up to 0.05 s waiting for `done`,
  // then moves virtual time on by 0.25 s so timers fire, which allows up to 100 s of virtual time.
  // The result is the condition's final value.
  bool pumpUntil(const std::function<bool()>& done) {
    for (int i = 0; i < 400 && !done(); ++i) {
      if (platform::RunLoop::main().runUntil(done, 0.05)) break;
      sandbox_.clock().advance(0.25);
    }
    return done();
  }
  void startOnline() {
    kudos_->startSessionWithAppID(kAppId);
    // A session counts as started once it is in state 1 and has a server session id.
    ASSERT_TRUE(pumpUntil([&] { return session_->sessionState() == 1 && session_->sessionId(); }));
  }
  void endAndWait() {
    session_->endSession();
    ASSERT_TRUE(pumpUntil([&] { return session_->sessionState() == 0; }));
  }
  std::vector<std::string> eventNames() const {
    std::vector<std::string> out;
    for (const auto& e : peer_.events()) out.push_back(e.name);
    return out;
  }

  platform::testutil::Sandbox sandbox_;
  EngagementPeer peer_;
  peers::PeerHost host_;
  KDSession* session_ = nullptr;
  Kudos* kudos_ = nullptr;
  Delegate delegate_;
};

TEST_F(SessionPeerTest, SignedStartActionsAndEndReachTheServer) {
  startOnline();
  auto starts = peer_.requests("/v5/apps/" + kAppId + "/session.json");
  ASSERT_EQ(1u, starts.size());
  EXPECT_TRUE(starts[0].signedOk) << starts[0].problem;

  for (const char* action : {"turkey", "sixpack", "score30"}) kudos_->logAction(std::string(action));
  ASSERT_TRUE(pumpUntil([&] {
    // The three events must arrive and the queue must drain, so nothing is still waiting to be
    // resent.
    return peer_.events().size() == 3 && KDNetworkStatusManager::sharedSingleton().queueSize() == 0;
  }));
  EXPECT_EQ((std::vector<std::string>{"turkey", "sixpack", "score30"}), eventNames());
  for (const auto& r : peer_.requests("/v5/events.json")) EXPECT_TRUE(r.signedOk) << r.problem;

  endAndWait();
  EXPECT_EQ(peer_.startedSessions(), peer_.endedSessions());
  // gtest evaluates the streamed message only when the expectation fails, so refusals()[0] is read
  // only when the list is not empty.
  EXPECT_TRUE(peer_.refusals().empty()) << peer_.refusals()[0];
  EXPECT_EQ(0, KDNetworkStatusManager::sharedSingleton().queueSize());
}

TEST_F(SessionPeerTest, RefusedAndIneligibleStartsReachTheGameAsCodes100And101) {
  peer_.setStartReply(EngagementPeer::StartReply::Refuse);
  kudos_->startSessionWithAppID(kAppId);
  // The failed start must reach the delegate and bring the session back to state 0 before the next
  // start is tried.
  ASSERT_TRUE(pumpUntil([&] { return delegate_.errors.size() == 1 && session_->sessionState() == 0; }));
  peer_.setStartReply(EngagementPeer::StartReply::Ineligible);
  kudos_->startSessionWithAppID(kAppId);
  ASSERT_TRUE(pumpUntil([&] { return delegate_.errors.size() == 2 && session_->sessionState() == 0; }));
  EXPECT_EQ((std::vector<long>{100, 101}), delegate_.errors);
  // A start that was never accepted must not be followed by an end request.
  EXPECT_TRUE(peer_.requests("/v5/session.json").empty());  // no end request for either
  // The next accepted session ends properly.
  peer_.setStartReply(EngagementPeer::StartReply::Accept);
  startOnline();
  endAndWait();
  EXPECT_EQ(1u, peer_.endedSessions().size());
}

TEST_F(SessionPeerTest, BackgroundEndsTheSessionAndForegroundStartsANewOne) {
  startOnline();
  auto& center = platform::NotificationCenter::defaultCenter();
  center.post(platform::kApplicationDidEnterBackgroundNotification);
  ASSERT_TRUE(pumpUntil([&] { return session_->sessionState() == 0; }));
  EXPECT_EQ(1u, peer_.endedSessions().size());
  center.post(platform::kApplicationWillEnterForegroundNotification);
  // Foregrounding must start a second session at the server, not resume the first.
  ASSERT_TRUE(pumpUntil([&] { return session_->sessionState() == 1 && peer_.startedSessions().size() == 2; }));
  endAndWait();
  EXPECT_EQ(peer_.startedSessions(), peer_.endedSessions());
}

TEST_F(SessionPeerTest, ActionsBeforeTheStartAreKeptAndArrive) {
  // The action is logged before any session exists; it is kept and sent once the session starts.
  kudos_->logAction(std::string("sixpack"));  // no session yet
  startOnline();
  ASSERT_TRUE(pumpUntil([&] { return peer_.events().size() == 1; }));
  EXPECT_EQ(std::vector<std::string>{"sixpack"}, eventNames());
}

TEST_F(SessionPeerTest, AnActionLoggedWhileTheSessionEndsArrivesWithTheNextSession) {
  startOnline();
  // Holding the gate keeps the end request waiting at the server, so the session stays in state 3
  // while the action is logged.
  peer_.gate().hold();  // the end request waits at the server
  session_->endSession();
  ASSERT_TRUE(pumpUntil([&] { return peer_.gate().waiting() == 1; }));
  ASSERT_EQ(3, session_->sessionState());
  kudos_->logAction(std::string("score70"));
  // The action logged while the session ends is queued and not sent at once.
  ASSERT_TRUE(pumpUntil([&] { return KDNetworkStatusManager::sharedSingleton().queueSize() == 1; }));
  peer_.gate().release();
  ASSERT_TRUE(pumpUntil([&] { return session_->sessionState() == 0; }));
  EXPECT_EQ(peer_.startedSessions(), peer_.endedSessions());

  startOnline();
  ASSERT_TRUE(pumpUntil([&] { return peer_.events().size() == 1; }));
  EXPECT_EQ(std::vector<std::string>{"score70"}, eventNames());
  // The event is sent only after the next start, yet it carries the id of the session it was
  // logged in.
  EXPECT_EQ(peer_.startedSessions()[0], peer_.events()[0].sessionId);  // reported as the ended session's
  ASSERT_TRUE(pumpUntil([&] { return KDNetworkStatusManager::sharedSingleton().queueSize() == 0; }));
  EXPECT_TRUE(peer_.refusals().empty()) << peer_.refusals()[0];
}

TEST_F(SessionPeerTest, WithoutAUsableStoreTheSessionStillEndsAtTheServer) {
  std::ofstream(sandbox_.root() / "plain-file") << "x";
  // The store path runs through a plain file, so the store cannot persist. Events and the end
  // request must still reach the server.
  KDNetworkStatusManager::sharedSingleton().setRequestStore(std::make_unique<KDCoreDataRequestStore>(
      sandbox_.root() / "plain-file" / KDCoreDataRequestStore::kFileName));
  startOnline();
  kudos_->logAction(std::string("turkey"));
  ASSERT_TRUE(pumpUntil([&] { return peer_.events().size() == 1; }));
  endAndWait();
  EXPECT_EQ(1u, peer_.endedSessions().size());
  EXPECT_EQ(peer_.startedSessions(), peer_.endedSessions());
}

TEST_F(SessionPeerTest, ForecastPagesArePreloadedIntoTheCache) {
  startOnline();
  const std::string page = host_.baseURL() + "/v5/activities/4.html";
  // Page 4 is waited for first; the loop below then waits for every page from 1 to 6.
  ASSERT_TRUE(pumpUntil([&] { return KDContentCache::cachedResponseDataForURL(page).has_value(); }));
  // Every page of the forecast has a file of its own.
  std::vector<std::string> paths;
  for (int i = 1; i <= 6; ++i) {
    const std::string url = host_.baseURL() + "/v5/activities/" + std::to_string(i) + ".html";
    ASSERT_TRUE(pumpUntil([&] { return KDContentCache::cachedResponseDataForURL(url).has_value(); })) << url;
    paths.push_back(KDContentCache::pathForURL(url)->string());
  }
  std::sort(paths.begin(), paths.end());
  // After sorting, std::unique returns end() only if no two paths are equal, so each page has its
  // own cache file.
  EXPECT_EQ(paths.end(), std::unique(paths.begin(), paths.end()));
}

TEST_F(SessionPeerTest, AnInstallOfThisApplicationIsReportedOnce) {
  // Makes the fake server report an engagement for this app id, so the session's install check
  // finds something to report.
  peer_.setCpcInfo(R"({"app_key":")" + kAppId + R"(","engagementId":"tx-1"})");
  startOnline();
  for (int run = 0; run < 2; ++run) {
    endAndWait();
    startOnline();
  }
  ASSERT_TRUE(pumpUntil([&] { return peer_.requests("/transactions").size() >= 1; }));
  endAndWait();
  startOnline();
  platform::RunLoop::main().pumpUntilIdle(5);
  // Waits for the install check of the latest start, so any second report would already have
  // arrived.
  session_->cpcTracker().waitUntilChecked();
  platform::RunLoop::main().pumpUntilIdle(5);
  auto reports = peer_.requests("/transactions");
  ASSERT_EQ(1u, reports.size());
  EXPECT_EQ(reports[0].problem, "");
  // After the report, the engagement data is gone from the pasteboard, which is why no later start
  // reports again.
  EXPECT_TRUE(KDCPCTracker::dictFromPasteboard().empty());
}

// --- Activities over the game ------------------------------------------------------

// The game's window with its own controller, as the program sets it up.
class ActivityOverGame : public SessionPeerTest {
 protected:
  // The game's window gets the game controller as its root and becomes the key window, so
  // activities have a controller to appear over.
  void SetUp() override {
    SessionPeerTest::SetUp();
    window_->setRootViewController(game_);
    window_->makeKeyAndVisible();
  }
  void TearDown() override {
    // Any open activity is dismissed and awaited before the base fixture resets the session and
    // the key window is cleared.
    kudos_->dismissActivity();
    pumpUntil([&] { return !session_->currentActivity(); });
    SessionPeerTest::TearDown();
    platform::ui::Application::shared().setKeyWindow(nullptr);
  }
  // The current activity's controller once it reached `state`.
  KDActivityViewController* activityIn(int32_t state) {
    auto reached = [&] {
      auto current = session_->currentActivity();
      return current && current->isPresented() && current->activityController()->controllerState() == state;
    };
    if (!pumpUntil(reached)) return nullptr;
    return session_->currentActivity()->activityController();
  }
  // Returns the page script's `events` list joined by spaces, e.g. "load show".
  std::string pageEvents(KDActivityViewController* c) { return c->webView()->evaluate("events.join(' ')"); }
  // Runs the game's clock in frames, mixing the sound as the program does.
  void run(double seconds) {
    // Steps at 30 frames per second. Subtracting 1e-9 keeps rounding in the summed steps from
    // adding an extra frame. Each frame advances the clock, drains the run loop and mixes one
    // frame of sound into the recorder.
    for (double t = 0; t < seconds - 1e-9; t += 1.0 / 30) {
      sandbox_.clock().advance(1.0 / 30);
      while (platform::RunLoop::main().runOnce()) {
      }
      wave_.mix(1.0 / 30);
    }
  }

  std::shared_ptr<platform::ui::Window> window_ =
      std::make_shared<platform::ui::Window>(platform::ui::makeRect(0, 0, 320, 480));
  std::shared_ptr<platform::ui::ViewController> game_ = std::make_shared<platform::ui::ViewController>();
  platform::audio::LoopbackRecorder wave_;
};

TEST_F(ActivityOverGame, APortalButtonTapOpensThePortalOverTheGameUntilThePageClosesIt) {
  startOnline();
  auto button = KDPortalButton::buttonWithType(platform::ui::ButtonType::roundedRect);
  ASSERT_TRUE(button->button()->isEnabled());
  button->button()->sendActionsForControlEvents(platform::ui::kControlEventTouchUpInside);

  KDActivityViewController* portal = activityIn(KDActivityControllerStatePresented);
  ASSERT_TRUE(portal);
  // A portal is its own screen, shown by the game's controller.
  EXPECT_EQ(game_->modalViewController(), portal);
  EXPECT_EQ(kudos_->currentActivity()->activityType(), 2);
  const auto asked = peer_.requests("/apps/" + kAppId + "/portal");
  ASSERT_EQ(1u, asked.size());
  // Finds the "origin" query parameter of the portal request, or returns empty when it is absent.
  EXPECT_EQ("portal_button", [&] {
    for (const auto& [k, v] : asked[0].params)
      if (k == "origin") return v;
    return std::string();
  }());
  ASSERT_TRUE(pumpUntil([&] { return delegate_.activity.size() == 2; }));
  EXPECT_EQ((std::vector<std::string>{"willPresent", "didPresent"}), delegate_.activity);
  // The page answered "load" with "display".
  ASSERT_TRUE(pumpUntil([&] { return pageEvents(portal) == "load show"; })) << pageEvents(portal);

  portal->webView()->evaluate("send({handler: 'close'})");
  // The session must drop the activity, and all four presentation callbacks must arrive.
  ASSERT_TRUE(pumpUntil([&] { return !session_->currentActivity() && delegate_.activity.size() == 4; }));
  EXPECT_EQ((std::vector<std::string>{"willPresent", "didPresent", "willDismiss", "didDismiss"}), delegate_.activity);
  EXPECT_EQ(game_->modalViewController(), nullptr);
}

TEST_F(ActivityOverGame, AnAchievementShowsOverTheGameAndAFailedPageIsUnavailable) {
  startOnline();
  // Nothing earned: the service has nothing to show.
  kudos_->presentActivity(KDActivityTypeAchievement);
  // With nothing earned, the request yields "unavailable" with the activity type, and the test
  // expects exactly one request at the fake server's bugs path.
  ASSERT_TRUE(pumpUntil([&] { return !delegate_.activity.empty() && !session_->currentActivity(); }));
  EXPECT_EQ((std::vector<std::string>{"unavailable 1"}), delegate_.activity);
  EXPECT_EQ(1u, peer_.requests("/v5/bugs").size());
  delegate_.activity.clear();
  // Earned: its notice page comes, shows and closes itself.
  kudos_->logAction("turkey");
  ASSERT_TRUE(pumpUntil([&] { return !peer_.events().empty(); }));
  kudos_->presentActivity(KDActivityTypeAchievement);
  // The achievement page shows and closes itself, so all four callbacks arrive and no activity
  // remains.
  ASSERT_TRUE(pumpUntil([&] { return delegate_.activity.size() == 4 && !session_->currentActivity(); }));
  // "Will dismiss" is told at once on the main thread, the others through it.
  EXPECT_EQ("willPresent", delegate_.activity.front());
  EXPECT_EQ("didDismiss", delegate_.activity.back());
  // Only the first and last callbacks are fixed in order; the two middle ones are compared after
  // sorting.
  std::sort(delegate_.activity.begin(), delegate_.activity.end());
  EXPECT_EQ((std::vector<std::string>{"didDismiss", "didPresent", "willDismiss", "willPresent"}), delegate_.activity);
  // The achievement leaves no views behind on the game's view.
  EXPECT_EQ(game_->view()->subviews().size(), 0u);

  delegate_.activity.clear();
  // Points the portal at an address where nothing answers, so the portal cannot load.
  session_->config().setPortalUrl("http://127.0.0.1:1");
  kudos_->presentActivity(KDActivityTypePortal);
  ASSERT_TRUE(pumpUntil([&] { return !delegate_.activity.empty() && !session_->currentActivity(); }));
  EXPECT_EQ((std::vector<std::string>{"unavailable 2"}), delegate_.activity);
  EXPECT_EQ(game_->modalViewController(), nullptr);
}

TEST_F(ActivityOverGame, APlayCommandPlaysTheServersClipToItsEnd) {
  startOnline();
  kudos_->presentActivity(KDActivityTypePortal);
  KDActivityViewController* portal = activityIn(KDActivityControllerStatePresented);
  ASSERT_TRUE(portal);
  ASSERT_TRUE(pumpUntil([&] { return pageEvents(portal) == "load show"; }));

  portal->webView()->evaluate("play()");
  ASSERT_TRUE(pumpUntil([&] { return pageEvents(portal).find("video.playing") != std::string::npos; }))
      << pageEvents(portal);
  // The clip is fetched from the fake server exactly once.
  ASSERT_EQ(1u, peer_.requests("/v5/media/clip.mp4").size());
  KDVideoViewController* video = portal->videoController();
  ASSERT_TRUE(video);
  run(1.0);
  const auto first = platform::ui::renderViewTree(*video->view(), 320, 480);
  run(1.0);
  const auto second = platform::ui::renderViewTree(*video->view(), 320, 480);
  ASSERT_TRUE(first && second);
  // Two renders taken one second apart must differ, so the video is actually advancing.
  EXPECT_NE(*first, *second) << "the pictures move";
  EXPECT_NE(pageEvents(portal).find("video"), std::string::npos);
  run(1.5);
  // By 3.5 s the clip has ended and its video controller is gone.
  EXPECT_EQ(portal->videoController(), nullptr);
  const std::string events = pageEvents(portal);
  EXPECT_NE(events.find("videoisdone"), std::string::npos) << events;
  EXPECT_EQ(events.find("video.error"), std::string::npos) << events;
  EXPECT_GT(wave_.loudness(0.3, 2.5), 2000) << "the clip's tone is in the run's sound";
  ASSERT_TRUE(pumpUntil([&] { return delegate_.activity.size() == 4; }));
  // The media callbacks follow the two presentation callbacks.
  EXPECT_EQ(delegate_.activity[2], "mediaStarts");
  EXPECT_EQ(delegate_.activity[3], "mediaEnds");
}

TEST_F(ActivityOverGame, AnUnreadableClipIsReportedToThePage) {
  const auto garbage = sandbox_.root() / "clip.mp4";
  // A file with HTML contents is served in place of the clip, so the video cannot be decoded.
  std::ofstream(garbage) << "<html>not a clip</html>";
  peer_.setClipPath(garbage.string());
  startOnline();
  kudos_->presentActivity(KDActivityTypePortal);
  KDActivityViewController* portal = activityIn(KDActivityControllerStatePresented);
  ASSERT_TRUE(portal);
  portal->webView()->evaluate("play()");
  ASSERT_TRUE(pumpUntil([&] { return pageEvents(portal).find("video.error") != std::string::npos; }))
      << pageEvents(portal);
  EXPECT_EQ(pageEvents(portal).find("video.playing"), std::string::npos);
  EXPECT_EQ(portal->videoController(), nullptr);
  // A clip that fails to play is reported to the page, but the page itself stays presented.
  EXPECT_EQ(portal->controllerState(), KDActivityControllerStatePresented) << "the page stays";
}

}  // namespace

TEST_F(SessionPeerTest, OptingOutIsSentAndItsSuccessReachesTheDelegate) {
  startOnline();
  ASSERT_TRUE(pumpUntil([&] { return kudos_->user() != nullptr; }));
  auto user = kudos_->user();
  EXPECT_FALSE(user->isOptedOut());
  delegate_.usersUpdated.clear();
  // Opts out and then back in. Each round waits for one more opt-out request and for the delegate
  // to be told the user changed.
  for (bool out : {true, false}) {
    const size_t before = peer_.requests("/optout.json").size();
    user->setIsOptedOut(out);
    EXPECT_EQ(user->isOptedOut(), out);
    auto told = [&] {
      return std::find(delegate_.usersUpdated.begin(), delegate_.usersUpdated.end(), user.get()) !=
             delegate_.usersUpdated.end();
    };
    ASSERT_TRUE(pumpUntil([&] { return peer_.requests("/optout.json").size() == before + 1 && told(); }));
    // Every opt-out request, the one sent from the store included, is a well-formed PUT.
    for (const auto& q : peer_.requests("/optout.json")) {
      EXPECT_EQ(q.method, "PUT");
      EXPECT_TRUE(q.problem.empty()) << q.problem;
      EXPECT_EQ(q.status, 200);
    }
    const auto sent = peer_.requests("/optout.json").back();
    bool found = false;
    for (const auto& [k, v] : sent.params)
      if (k == "member[opted_out]") found = v == (out ? "1" : "0");
    EXPECT_TRUE(found);
    delegate_.usersUpdated.clear();
  }
  // Stored first, sent, then gone from the store.
  ASSERT_TRUE(pumpUntil([&] { return KDNetworkStatusManager::sharedSingleton().queueSize() == 0; }));
}
