#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "engagement/Kudos.h"
#include "platform/runloop/run_loop.h"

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
    platform::RunLoop::main();  // this thread is the main thread
    kudos_ = Kudos::sharedInstance();
    ASSERT_TRUE(kudos_);
    session_ = KDSession::currentSession();
    session_->resetForTesting();
    kudos_->resetForTesting();
    kudos_->setDelegate(&delegate_);
  }
  void TearDown() override {
    settle();
    kudos_->setDelegate(nullptr);
  }
  // Lets the session thread finish what was posted to it, then delivers the
  // main-loop callbacks it produced.
  void settle() {
    session_->thread().post([] {}, true);
    while (platform::RunLoop::main().runOnce()) {
    }
  }
  // Runs the main loop until `done` holds (the session may be waiting on it).
  bool pumpUntil(const std::function<bool()>& done) {
    for (int i = 0; i < 20000 && !done(); ++i) {
      if (!platform::RunLoop::main().runOnce()) std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    return done();
  }

  static constexpr const char* kGameAppId = "7d2f0b9e4a61c8355e0fa2d7c19b64e08f3a5d21";
  Kudos* kudos_ = nullptr;
  KDSession* session_ = nullptr;
  RecordingDelegate delegate_;
};

TEST_F(KudosTest, SharedInstanceIsOne) { EXPECT_EQ(Kudos::sharedInstance(), Kudos::sharedInstance()); }

TEST_F(KudosTest, MalformedAppIdsFailWithCode102OnTheMainLoop) {
  const std::string good = kGameAppId;
  std::string upper = good;
  upper[1] = 'D';
  const std::string cases[] = {upper, good.substr(0, 39), good + "0", std::string(39, 'a') + "g", "", std::string(40, ' ')};
  for (const auto& id : cases) kudos_->startSessionWithAppID(id);
  EXPECT_TRUE(delegate_.errors.empty());  // never delivered inline
  settle();
  ASSERT_EQ(std::size(cases), delegate_.errors.size());
  for (const auto& e : delegate_.errors) {
    EXPECT_EQ(102, e.code);
    EXPECT_EQ(Kudos::kErrorDomain, e.domain);
    EXPECT_EQ("App ID is not a valid session m app id.", e.localizedDescription());
  }
  EXPECT_EQ(0, session_->sessionState());  // the worker never saw them
  EXPECT_FALSE(session_->apiKey());
}

TEST_F(KudosTest, ValidAppIdStartsTheSessionOffline) {
  kudos_->startSessionWithAppID(kGameAppId);
  settle();
  EXPECT_TRUE(delegate_.errors.empty());
  EXPECT_EQ(2, session_->sessionState());
  EXPECT_EQ(kGameAppId, session_->apiKey().value_or(""));
  EXPECT_EQ(std::vector<int32_t>{2}, delegate_.states);
  EXPECT_EQ(2, kudos_->sessionState());
}

TEST_F(KudosTest, ActionsAreRecordedOnlyWhileTheSessionRuns) {
  kudos_->logAction(std::string("turkey"));  // not started: kept for the next sync
  settle();
  kudos_->startSessionWithAppID(kGameAppId);
  kudos_->logAction(std::nullopt);
  kudos_->logAction(std::string("score30"));
  kudos_->logAction(std::string("sixpack"));
  settle();
  EXPECT_EQ((std::vector<std::string>{"turkey", "score30", "sixpack"}), session_->loggedActions());
}

TEST_F(KudosTest, ActivityIsUnavailableWhileOffline) {
  kudos_->startSessionWithAppID(kGameAppId);
  kudos_->presentActivity(KDActivityTypeAchievement);
  settle();
  EXPECT_EQ(std::vector<int32_t>{1}, delegate_.unavailable);
  EXPECT_FALSE(session_->currentActivity());
  kudos_->dismissActivity();  // nothing to dismiss
  settle();
  EXPECT_FALSE(session_->currentActivity());
}

TEST_F(KudosTest, OnlineActivityIsPresentedOnceAndDismissedFromTheMainThread) {
  kudos_->startSessionWithAppID(kGameAppId);
  session_->requestQueueDidTransitionToNetworkState(2);
  settle();
  EXPECT_EQ((std::vector<int32_t>{2, 1}), delegate_.states);

  kudos_->presentActivity(KDActivityTypeAchievement);
  ASSERT_TRUE(pumpUntil([&] { return session_->currentActivity() && session_->currentActivity()->isPresented(); }));
  auto shown = session_->currentActivity();
  EXPECT_EQ(1, shown->type());
  EXPECT_FALSE(shown->data());

  kudos_->presentActivity(KDActivityTypePortal);  // one at a time; no report while one shows
  settle();
  EXPECT_EQ(shown, session_->currentActivity());
  EXPECT_TRUE(delegate_.unavailable.empty());

  kudos_->dismissActivity();
  ASSERT_TRUE(pumpUntil([&] { return !session_->currentActivity(); }));
  EXPECT_FALSE(shown->isPresented());
}

TEST_F(KudosTest, OnlyPortalAndIntroAreAlwaysAvailable) {
  for (int32_t type : {0, 1, 4, 5}) EXPECT_FALSE(kudos_->isActivityAvailable(type)) << type;
  for (int32_t type : {2, 3}) EXPECT_TRUE(kudos_->isActivityAvailable(type)) << type;
}

}  // namespace

#include "platform/foundation/device.h"

namespace {

TEST(KudosPlatform, OlderSystemsGetNoFacade) {
  platform::Device::shared().setSystemVersion("3.1.3");
  EXPECT_EQ(nullptr, Kudos::sharedInstance());
  EXPECT_EQ(nullptr, KDSession::currentSession());
  platform::Device::shared().setSystemVersion("4.0");
  EXPECT_NE(nullptr, Kudos::sharedInstance());
  platform::Device::shared().reset();
}

}  // namespace
