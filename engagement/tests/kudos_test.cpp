#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <thread>

#include "engagement/Config.h"
#include "engagement/KDActivityPrivate.h"
#include "engagement/Kudos.h"
#include "engagement/tests/stand_in_backend.h"
#include "platform/foundation/settings.h"
#include "platform/runloop/run_loop.h"
#include "platform/ui/controls/alert_view.h"
#include "platform/ui/view_controller.h"
#include "tests/peers/http_peer.h"

namespace {

class RecordingDelegate : public KudosDelegate {
 public:
  void kudosActivityUnavailable(Kudos*, int32_t type) override { unavailable.push_back(type); }
  void kudosDidFailWithError(Kudos*, const platform::Error& e) override { errors.push_back(e); }
  void kudosDidTransitionToState(Kudos*, int32_t state) override { states.push_back(state); }
  std::vector<int32_t> unavailable;
  std::vector<platform::Error> errors;
  std::vector<int32_t> states;
};

class KudosTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // This is called first, so this thread is taken as the main thread before the facade or
    // session is touched.
    platform::RunLoop::main();  // this thread is the main thread
    kudos_ = Kudos::sharedInstance();
    ASSERT_TRUE(kudos_);
    session_ = KDSession::currentSession();
    session_->resetForTesting();
    // The queue's reports come from the tests. Activity pages are asked of a
    // server that holds its replies, so a presented activity stays loading.
    backend_ = std::make_shared<enggtest::StandInBackend>(session_);
    // Both the activity URL and the portal path point at held replies, so any activity that is
    // presented stays open until it is dismissed.
    backend_->activityURL = pages_.baseURL() + "/held";
    session_->setBackend(backend_);
    session_->config().setPortalUrl(pages_.baseURL());
    pages_.setReply("/held", {200, "", true});
    pages_.setReply(std::string("/apps/") + kGameAppId + "/portal", {200, "", true});
    // The facade is reset after the backend is set and before the delegate is installed, so no
    // earlier test's state or delegate carries over.
    kudos_->resetForTesting();
    kudos_->setDelegate(&delegate_);
  }
  void TearDown() override {
    settle();
    kudos_->setDelegate(nullptr);
    session_->setBackend(nullptr);
  }
  // Lets the session thread finish what was posted to it, then delivers the
  // main-loop callbacks it produced.
  void settle() {
    // Not a blocking post: the session thread may be waiting on the main loop.
    auto drained = std::make_shared<std::atomic<bool>>(false);
    // A blocking post could deadlock if the session thread is itself waiting on the main loop. So
    // the marker is posted and the main loop is pumped until the marker runs.
    session_->thread().post([drained] { *drained = true; });
    EXPECT_TRUE(pumpUntil([&] { return drained->load(); }));
    // Drains everything the session thread posted before the marker.
    while (platform::RunLoop::main().runOnce()) {
    }
  }
  // Runs the main loop until `done` holds (the session may be waiting on it).
  bool pumpUntil(const std::function<bool()>& done) {
    // Up to 20000 turns; each empty turn sleeps 100 microseconds, so this gives up after roughly
    // two seconds of idle waiting.
    for (int i = 0; i < 20000 && !done(); ++i) {
      if (!platform::RunLoop::main().runOnce()) std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    return done();
  }

  static constexpr const char* kGameAppId = "7d2f0b9e4a61c8355e0fa2d7c19b64e08f3a5d21";
  peers::HttpPeer pages_;
  std::shared_ptr<enggtest::StandInBackend> backend_;
  Kudos* kudos_ = nullptr;
  KDSession* session_ = nullptr;
  RecordingDelegate delegate_;
};

TEST_F(KudosTest, SharedInstanceIsOne) { EXPECT_EQ(Kudos::sharedInstance(), Kudos::sharedInstance()); }

TEST_F(KudosTest, MalformedAppIdsFailWithCode102OnTheMainLoop) {
  const std::string good = kGameAppId;
  std::string upper = good;
  upper[1] = 'D';
  // Each case breaks one thing about the valid id: one upper-case letter, one character short, one
  // character extra, a letter past 'f', empty, or 40 spaces.
  const std::string cases[] = {upper, good.substr(0, 39), good + "0", std::string(39, 'a') + "g", "", std::string(40, ' ')};
  for (const auto& id : cases) kudos_->startSessionWithAppID(id);
  // The errors are posted to the main loop, so none exist until settle runs.
  EXPECT_TRUE(delegate_.errors.empty());  // never delivered inline
  settle();
  ASSERT_EQ(std::size(cases), delegate_.errors.size());
  for (const auto& e : delegate_.errors) {
    EXPECT_EQ(102, e.code);
    EXPECT_EQ(Kudos::kErrorDomain, e.domain);
    EXPECT_EQ("App ID is not a valid session m app id.", e.localizedDescription());
  }
  // Session state 0 and no apiKey show that the rejection happens on the facade, before anything
  // reaches the session.
  EXPECT_EQ(0, session_->sessionState());  // the worker never saw them
  EXPECT_FALSE(session_->apiKey());
}

TEST_F(KudosTest, ValidAppIdStartsTheSessionOffline) {
  kudos_->startSessionWithAppID(kGameAppId);
  settle();
  EXPECT_TRUE(delegate_.errors.empty());
  // A valid id takes the session to state 2, and the delegate sees exactly one transition, to 2.
  // The backend has not been told of any network.
  EXPECT_EQ(2, session_->sessionState());
  EXPECT_EQ(kGameAppId, session_->apiKey().value_or(""));
  EXPECT_EQ(std::vector<int32_t>{2}, delegate_.states);
  EXPECT_EQ(2, kudos_->sessionState());
}

TEST_F(KudosTest, ActionsAreRecordedOnlyWhileTheSessionRuns) {
  // The events handed to the queue for sending, in order.
  auto sentEvents = [&] {
    std::vector<std::string> names;
    for (const auto& call : backend_->sent)
      if (const auto* e = call.callbackData.find("_event")) names.push_back(e->asString());
    return names;
  };
  kudos_->logAction(std::string("turkey"));  // not started: held, nothing goes out
  settle();
  EXPECT_TRUE(sentEvents().empty());
  kudos_->startSessionWithAppID(kGameAppId);
  // An absent action name is dropped and never reaches the backend or loggedActions.
  kudos_->logAction(std::nullopt);
  kudos_->logAction(std::string("score30"));
  kudos_->logAction(std::string("sixpack"));
  settle();
  // The held one goes out once the session runs, then the others; the nil one never.
  EXPECT_EQ((std::vector<std::string>{"turkey", "score30", "sixpack"}), sentEvents());
  EXPECT_EQ((std::vector<std::string>{"turkey", "score30", "sixpack"}), session_->loggedActions());

  kudos_->logAction(std::string("score70"));
  // score70 was logged before the end and goes out exactly once. score150 comes after it and is
  // held.
  session_->endSession();
  kudos_->logAction(std::string("score150"));  // ended: held again
  settle();
  const auto after = sentEvents();
  EXPECT_EQ(std::count(after.begin(), after.end(), "score70"), 1);
  EXPECT_EQ(std::count(after.begin(), after.end(), "score150"), 0);
}

TEST_F(KudosTest, ActivityIsUnavailableWhileOffline) {
  kudos_->startSessionWithAppID(kGameAppId);
  kudos_->presentActivity(KDActivityTypeAchievement);
  settle();
  // With no network reported, the achievement activity is refused and reported to the delegate as
  // type 1, and nothing becomes current.
  EXPECT_EQ(std::vector<int32_t>{1}, delegate_.unavailable);
  EXPECT_FALSE(session_->currentActivity());
  kudos_->dismissActivity();  // nothing to dismiss
  settle();
  EXPECT_FALSE(session_->currentActivity());
}

TEST_F(KudosTest, OnlineActivityIsPresentedOnceAndDismissedFromTheMainThread) {
  kudos_->startSessionWithAppID(kGameAppId);
  // Both steps are needed: the backend must answer 2 when asked, and the session must be told of
  // the transition. The delegate then sees state 2 followed by 1.
  backend_->setNetworkState(2);
  session_->requestQueueDidTransitionToNetworkState(2);
  settle();
  EXPECT_EQ((std::vector<int32_t>{2, 1}), delegate_.states);

  kudos_->presentActivity(KDActivityTypeAchievement);
  // Presentation finishes only on the main loop, so it is pumped until the activity reports itself
  // presented. Without data, data() stays empty.
  ASSERT_TRUE(pumpUntil([&] { return session_->currentActivity() && session_->currentActivity()->isPresented(); }));
  auto shown = session_->currentActivity();
  EXPECT_EQ(1, shown->type());
  EXPECT_FALSE(shown->data());

  // A second request while one shows is ignored silently: the current activity is unchanged and no
  // unavailable report is made.
  kudos_->presentActivity(KDActivityTypePortal);  // one at a time; no report while one shows
  settle();
  EXPECT_EQ(shown, session_->currentActivity());
  EXPECT_TRUE(delegate_.unavailable.empty());

  kudos_->dismissActivity();
  ASSERT_TRUE(pumpUntil([&] { return !session_->currentActivity(); }));
  EXPECT_FALSE(shown->isPresented());
}

TEST_F(KudosTest, OnlyPortalAndIntroAreAlwaysAvailable) {
  // With no session started, only types 2 and 3 are available.
  for (int32_t type : {0, 1, 4, 5}) EXPECT_FALSE(kudos_->isActivityAvailable(type)) << type;
  for (int32_t type : {2, 3}) EXPECT_TRUE(kudos_->isActivityAvailable(type)) << type;
}


// --- Where activities go, and achievements ------------------------------------

class PlacingDelegate : public RecordingDelegate {
 public:
  // NotAnswered returns nullopt, AnswersNull returns an empty pointer, and AnswersOne returns
  // controller. The three answers lead to different placements.
  enum class Controller { NotAnswered, AnswersNull, AnswersOne };
  Controller mode = Controller::NotAnswered;
  std::optional<bool> autopresent;
  std::shared_ptr<platform::ui::ViewController> controller = std::make_shared<platform::ui::ViewController>();
  int achievements = 0;
  std::optional<std::shared_ptr<platform::ui::ViewController>> kudosViewControllerForActivity(Kudos*, int32_t) override {
    if (mode == Controller::NotAnswered) return std::nullopt;
    return mode == Controller::AnswersNull ? nullptr : controller;
  }
  // Only type 1 is expected to be asked about. autopresent's nullopt stands for no answer.
  std::optional<bool> kudosShouldAutopresentActivity(Kudos*, int32_t type) override {
    EXPECT_EQ(1, type);
    return autopresent;
  }
  void kudosAchievementDidBecomeAvailable(Kudos*, const std::shared_ptr<KDAchievementData>&) override { ++achievements; }
};

class KudosPlacing : public KudosTest {
 protected:
  void SetUp() override {
    KudosTest::SetUp();
    kudos_->setDelegate(&placing_);
    kudos_->startSessionWithAppID(kGameAppId);
    backend_->setNetworkState(2);
    session_->requestQueueDidTransitionToNetworkState(2);
    settle();
  }
  std::shared_ptr<KDActivityPrivate> presented() {
    pumpUntil([&] { return session_->currentActivity() && session_->currentActivity()->isPresented(); });
    return session_->currentActivity();
  }
  void dismiss() {
    kudos_->dismissActivity();
    pumpUntil([&] { return !session_->currentActivity(); });
  }
  PlacingDelegate placing_;
};

// An empty answer alone selects the key window, which matches Config's default of
// presentInKeyWindow being false. A given controller is used as the presenter, and no answer gives
// neither.
TEST_F(KudosPlacing, KeyWindowOnlyWhenTheDelegateAnswersNoController) {
  struct Case {
    PlacingDelegate::Controller mode;
    bool keyWindow;
    bool controller;
  };
  const Case cases[] = {{PlacingDelegate::Controller::NotAnswered, false, false},
                        {PlacingDelegate::Controller::AnswersNull, true, false},
                        {PlacingDelegate::Controller::AnswersOne, false, true}};
  for (const Case& c : cases) {
    placing_.mode = c.mode;
    kudos_->presentActivityWithData(KDActivityTypePortal, platform::Value(platform::Dictionary{{"origin", "portal_button"}}));
    auto shown = presented();
    ASSERT_TRUE(shown);
    EXPECT_EQ(c.keyWindow, shown->presentViewControllerInKeyWindow());
    EXPECT_EQ(c.controller, shown->presentingViewController() == placing_.controller);
    EXPECT_EQ("portal_button", (*shown->data())["origin"].asString());
    // Repeated calls return the same handle. Its description starts with "<<KDActivity: 0x" and
    // contains ">, type:2>".
    auto handle = kudos_->currentActivity();
    ASSERT_TRUE(handle);
    EXPECT_EQ(2, handle->activityType());
    EXPECT_EQ(handle, kudos_->currentActivity());  // one handle per activity
    EXPECT_EQ(0u, handle->description().rfind("<<KDActivity: 0x", 0)) << handle->description();
    EXPECT_NE(std::string::npos, handle->description().find(">, type:2>")) << handle->description();
    dismiss();
  }
  EXPECT_FALSE(kudos_->currentActivity());
}

// No answer or true both present the achievement activity, and only false suppresses it. The
// delegate's count rises on the main loop in every case.
TEST_F(KudosPlacing, AvailableAchievementIsPresentedUnlessTheDelegateSaysNo) {
  struct Case {
    std::optional<bool> answer;
    bool presented;
  };
  for (const Case& c : {Case{std::nullopt, true}, Case{true, true}, Case{false, false}}) {
    placing_.autopresent = c.answer;
    placing_.achievements = 0;
    kudos_->sessionAchievementDidBecomeAvailable(session_, nullptr);
    EXPECT_EQ(0, placing_.achievements);  // on the main loop, never inline
    settle();
    EXPECT_EQ(1, placing_.achievements);
    if (c.presented) {
      auto shown = presented();
      ASSERT_TRUE(shown);
      EXPECT_EQ(1, shown->type());
      dismiss();
    } else {
      // A second settle gives any presentation that was posted a chance to happen before the
      // absence is checked.
      settle();
      EXPECT_FALSE(session_->currentActivity());
    }
  }
}

class PrivilegedQuestions : public PlacingDelegate {
 public:
  int taps = 0;
  void kudosUserTappedOnActivity(Kudos* kudos, KDActivity* activity) override {
    EXPECT_EQ(Kudos::sharedInstance(), kudos);
    EXPECT_TRUE(activity);
    ++taps;
  }
  // The answer echoes the size, so 300 by 100 comes back as the point (300, 100). That proves the
  // delegate's answer reaches the activity.
  std::optional<platform::ui::Point> kudosCenterForActivityWithSize(Kudos*, KDActivity*, platform::ui::Size size) override {
    return platform::ui::Point{size.width, size.height};
  }
};

TEST_F(KudosPlacing, ThePrivilegedLookupAnswersTheGamesFacadeForTapsAndCentres) {
  // The game made the plain facade; the privileged lookup answers that one.
  EXPECT_EQ(Kudos::sharedInstance(), KudosProtected::sharedInstance());
  PrivilegedQuestions questions;
  kudos_->setDelegate(&questions);
  kudos_->presentActivity(KDActivityTypePortal);
  auto shown = presented();
  ASSERT_TRUE(shown);
  auto centre = shown->activityControllerCenterWithSize(nullptr, platform::ui::Size{300, 100});
  ASSERT_TRUE(centre);
  EXPECT_EQ(300, centre->x);
  EXPECT_EQ(100, centre->y);
  shown->activityControllerReceivedTap(nullptr);
  EXPECT_EQ(0, questions.taps);  // on the main loop, never inline
  settle();
  EXPECT_EQ(1, questions.taps);
  dismiss();
  // questions is a local that dies with this test while TearDown still settles the main loop.
  // Pointing the facade back at placing_ keeps late reports away from it.
  kudos_->setDelegate(&placing_);
}

// While an alert is visible, a portal request is refused and reported as type 2. After the alert
// is dismissed the portal presents, and no further report is added.
TEST_F(KudosPlacing, NothingIsPresentedOverAnAlert) {
  auto alert = platform::ui::AlertView::initWithTitleMessageDelegateCancelButtonTitleOtherButtonTitles(
      std::string("Erase scores?"), std::nullopt, nullptr, std::string("No"));
  alert->show();
  kudos_->presentActivity(KDActivityTypePortal);
  settle();
  EXPECT_EQ(std::vector<int32_t>{2}, placing_.unavailable);
  EXPECT_FALSE(session_->currentActivity());

  alert->clickButtonAtIndex(0);
  ASSERT_FALSE(alert->isVisible());
  kudos_->presentActivity(KDActivityTypePortal);
  auto shown = presented();
  ASSERT_TRUE(shown);
  EXPECT_TRUE(shown->isPresented());
  EXPECT_EQ(std::vector<int32_t>{2}, placing_.unavailable);
  dismiss();
}

// --- Worker and class-level reports ----------------------------------------------

class ProtectedForTest : public KudosProtected {
 public:
  // Lets the test build its own KudosProtected, separate from the shared facade.
  ProtectedForTest() = default;
};

class ActivityReports : public RecordingDelegate {
 public:
  void kudosWillPresentActivity(Kudos*, KDActivity*) override { seen.push_back("willPresent"); }
  void kudosDidPresentActivity(Kudos*, KDActivity*) override { seen.push_back("didPresent"); }
  void kudosWillDismissActivity(Kudos*, KDActivity*) override { seen.push_back("willDismiss"); }
  void kudosDidDismissActivity(Kudos*, KDActivity*) override { seen.push_back("didDismiss"); }
  void kudosDidUpdateUserInfo(Kudos*, const platform::Dictionary& info) override {
    // The integer's text is passed to asString as its fallback, so the number 40 is shown as
    // userInfo:40.
    seen.push_back("userInfo:" + info.find("point_balance")->asString(std::to_string(info.find("point_balance")->asInt())));
  }
  std::vector<std::string> seen;
};

TEST_F(KudosTest, EndingIsReportedOnlyByThePrivilegedFacade) {
  ProtectedForTest privileged;
  RecordingDelegate other;
  privileged.setDelegate(&other);
  // Both facades receive the same states. The plain facade reports 2, 1 and 0 but not 3, the
  // privileged one reports all four, and 7 reaches neither delegate.
  for (int32_t state : {2, 1, 3, 0}) {
    kudos_->sessionDidTransitionToState(session_, state);
    privileged.sessionDidTransitionToState(session_, state);
  }
  kudos_->sessionDidTransitionToState(session_, 7);
  settle();
  EXPECT_EQ((std::vector<int32_t>{2, 1, 0}), delegate_.states);
  EXPECT_EQ((std::vector<int32_t>{2, 1, 3, 0}), other.states);
  EXPECT_EQ(0, kudos_->sessionState());
}

TEST_F(KudosTest, ClassLevelMessagesReachTheDelegateOnTheMainLoop) {
  // classDelegate is the facade itself until something replaces it.
  EXPECT_EQ(static_cast<KudosClassDelegate*>(kudos_), Kudos::classDelegate());  // the facade by default
  ActivityReports reports;
  kudos_->setDelegate(&reports);
  KudosClassDelegate* d = Kudos::classDelegate();
  // Each of these is posted to the main loop, so nothing is seen yet. After settle they arrive in
  // the order sent: willPresent, didPresent, didDismiss, then userInfo.
  d->kudosDidFail(platform::Error{Kudos::kErrorDomain, 100, {}});
  d->interactableWillShow(true);
  d->interactableDisplayStarted();
  d->interactableDidClose();
  d->userInfoDidChange(platform::Dictionary{{"point_balance", 40}});
  EXPECT_TRUE(reports.seen.empty());
  // On the main thread the will-close report is delivered at once, which is why it comes before
  // the earlier posted ones.
  d->interactableWillClose();  // already on the main thread: at once
  EXPECT_EQ(std::vector<std::string>{"willDismiss"}, reports.seen);
  settle();
  EXPECT_EQ((std::vector<std::string>{"willDismiss", "willPresent", "didPresent", "didDismiss", "userInfo:40"}),
            reports.seen);
  ASSERT_EQ(1u, reports.errors.size());
  EXPECT_EQ(100, reports.errors[0].code);

  // From another thread the will-close report goes through the main loop too.
  reports.seen.clear();
  // From another thread the same report is posted, so it appears only after settle.
  std::thread([&] { d->interactableWillClose(); }).join();
  EXPECT_TRUE(reports.seen.empty());
  settle();
  EXPECT_EQ(std::vector<std::string>{"willDismiss"}, reports.seen);
}

TEST_F(KudosTest, OlderClassInterfaceForwardsToTheFacade) {
  Kudos::initWithApplicationId(kGameAppId);
  Kudos::summonPortal();
  Kudos::introduceMPoints();
  Kudos::insertInteractable();
  Kudos::insertInteractable(platform::Value("ignored"));
  settle();
  // With no network, summonPortal, introduceMPoints and both insertInteractable calls are refused
  // as 2, 3, 1 and 1. The Value argument makes no difference.
  EXPECT_EQ((std::vector<int32_t>{2, 3, 1, 1}), delegate_.unavailable);  // offline: none can show
  EXPECT_FALSE(Kudos::interactableIsShowing());

  Kudos::insertInteractableWithEventName("turkey");
  Kudos::sessionEvent("sixpack");
  // 51.5 and -0.125 are exact in float, so they read back as equal doubles.
  Kudos::updateLocationLatitudeLongitude(51.5f, -0.125f);
  settle();
  EXPECT_EQ(1, kudos_->activityAutoDismissStyle());
  EXPECT_EQ((std::vector<std::string>{"turkey", "sixpack"}), session_->loggedActions());
  auto where = kudos_->locationCoordinate();
  ASSERT_TRUE(where);
  EXPECT_DOUBLE_EQ(51.5, where->first);
  EXPECT_DOUBLE_EQ(-0.125, where->second);
  EXPECT_EQ(Kudos::config(), &session_->config());
}

// --- Settings ------------------------------------------------------------------------

TEST(KudosConfig, ServerAddressIsStoredWithoutSlashesOrDefaultPorts) {
  const std::pair<const char*, const char*> cases[] = {
      {"https://api.example.com/", "https://api.example.com"},
      {"https://api.example.com:443", "https://api.example.com"},
      {"http://api.example.com:80//", "http://api.example.com"},
      {"/http://h:8080/", "http://h:8080"},
      {"http://h:4430", "http://h:4430"},
      {"http://h:80:443", "http://h:80"},  // one port ending only
  };
  Config config;
  for (const auto& [given, stored] : cases) {
    config.setServerUrl(given);
    EXPECT_EQ(stored, config.ServerUrl()) << given;
  }
}

TEST(KudosConfig, AddressesComeFromSettingsAndLoggingIsTheFacadesLevel) {
  // A value in settings overrides the default and is normalized the same way, losing its trailing
  // slash.
  platform::Settings::shared().set("engagement-server-url", "http://127.0.0.1:9/");
  Config fromSettings;
  EXPECT_EQ("http://127.0.0.1:9", fromSettings.ServerUrl());
  platform::Settings::shared().unset("engagement-server-url");
  // The test run points every service at loopback; the defaults show without it.
  for (const char* key : {"engagement-server-url", "engagement-portal-url", "engagement-ad-url"})
    unsetenv(platform::Settings::environmentName(key).c_str());
  Config defaults;
  EXPECT_EQ(Config::kDefaultServerUrl, defaults.ServerUrl());
  EXPECT_EQ(Config::kDefaultPortalUrl, defaults.portalUrl());
  EXPECT_EQ(Config::kDefaultAdUrl, defaults.adUrl());
  EXPECT_EQ(2, defaults.orientation());
  EXPECT_FALSE(defaults.NetworkPriorityIsLow());
  EXPECT_FALSE(defaults.presentInKeyWindow());

  // LoggingLevel reads the facade's level. setLoggingEnabled(true) sets it to 3, false sets it to
  // 0, and at level 1 LoggingEnabled is false.
  Kudos* kudos = Kudos::sharedInstance();
  kudos->setLogLevel(1);
  EXPECT_FALSE(defaults.LoggingEnabled());
  EXPECT_EQ(1, defaults.LoggingLevel());
  defaults.setLoggingEnabled(true);
  EXPECT_EQ(3, kudos->logLevel());
  EXPECT_TRUE(defaults.LoggingEnabled());
  defaults.setLoggingEnabled(false);
  EXPECT_EQ(0, kudos->logLevel());
}

TEST_F(KudosTest, LogLinesNeverCarrySignaturesDeviceDataOrTheApplicationId) {
  kudos_->startSessionWithAppID(kGameAppId);
  settle();
  const std::string id = kGameAppId;
  const std::string lines[] = {
      "plaintext: POSThttps://api.kudosrewards.com/v5/apps/" + id +
          "/session.jsondevice%5Bband%5D=GSM&device%5Bmodel%5D=iPhone+4&z=17" + id + "sess-1",
      "sig: AbC-_d%3D",
      "Send request, URL: https://api.kudosrewards.com/v5/user.json?z=1&sig=AbC-_d%3D",
      "body device[login]=abc&device[latitude]=51.500000&event=turkey",
  };
  testing::internal::CaptureStderr();
  // Debug mode and enabled logging make sure every line would print unless it is redacted.
  Config::setDebugMode(true);
  KDSession::currentSession()->config().setLoggingEnabled(true);  // as a server reply may
  for (const auto& line : lines) kudosLog(line);
  kudosLogDetail("-[KDRequestQueue sendRequest:]", 42, lines[2]);
  kudos_->setLogLevel(0);
  kudosLog("silent " + lines[3]);
  const std::string out = testing::internal::GetCapturedStderr();
  for (const char* secret : {"AbC", "GSM", "iPhone", "abc&", "51.5", kGameAppId, "silent"})
    EXPECT_EQ(std::string::npos, out.find(secret)) << secret << " in " << out;
  EXPECT_NE(std::string::npos, out.find("event=turkey"));
  EXPECT_NE(std::string::npos, out.find("sess-1"));
  EXPECT_NE(std::string::npos, out.find("[Line 42]"));
}

}  // namespace

#include "platform/foundation/device.h"

namespace {

// With an unsupported version, the facade, current session and config all come back null. Versions
// below 4 are refused.
TEST(KudosPlatform, OlderSystemsGetNoFacade) {
  // Versions compare part by part: "10.0" is not "1.00".
  const std::pair<const char*, bool> cases[] = {{"3.1.3", false}, {"3.9.9", false}, {"4", true},
                                                {"4.0", true},   {"4.3.2", true},  {"10.0", true}};
  for (const auto& [version, supported] : cases) {
    platform::Device::shared().setSystemVersion(version);
    EXPECT_EQ(supported, Kudos::isSupportedPlatform()) << version;
    EXPECT_EQ(supported, Kudos::sharedInstance() != nullptr) << version;
    EXPECT_EQ(supported, KDSession::currentSession() != nullptr) << version;
    EXPECT_EQ(supported, Kudos::config() != nullptr) << version;
  }
  // The device is reset so later tests see the real version again.
  platform::Device::shared().reset();
  EXPECT_EQ(Kudos::sharedInstance(), KudosProtected::sharedInstance());  // the one facade, whichever class made it
}

}  // namespace
