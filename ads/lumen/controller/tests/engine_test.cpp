// Start-up of the engine, its slots and its refusals; the reachability rules.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include "ads/lumen/bridge/LMJavascriptBridge.h"
#include "ads/lumen/controller/LMAdEngine.h"
#include "ads/lumen/controller/LMController.h"
#include "ads/lumen/manager/LMClientDriver.h"
#include "ads/lumen/manager/LMAdManager.h"
#include "ads/lumen/manager/LMClientManager.h"
#include "ads/lumen/store/LMDatabase.h"
#include "ads/lumen/store/LMReachability.h"
#include "ads/lumen/views/LMFullScreenAdWindow.h"
#include "ads/lumen/views/LumenDelegate.h"
#include "ads/lumen/views/tests/raised.h"
#include "platform/foundation/device.h"
#include "platform/foundation/error.h"
#include "platform/foundation/notification_center.h"
#include "platform/foundation/settings.h"
#include "platform/net/reachability.h"
#include "platform/runloop/run_loop.h"
#include "platform/testing/sandbox.h"
#include "platform/testing/wait.h"

namespace {

using platform::net::kReachabilityConnectionRequired;
using platform::net::kReachabilityIsDirect;
using platform::net::kReachabilityIsWWAN;
using platform::net::kReachabilityReachable;
using platform::net::kReachabilityTransientConnection;

using lumen_testing::raised;

// Each test starts with the server URL setting aimed at a local closed port. TearDown drops the
// shared controller and resets the device, so start-up state, idiom, model and version never carry
// over into the next test. The sandbox supplies the clock that the session tests move forward.
class LumenEngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Nothing leaves the machine: the update request goes to a closed port.
    platform::Settings::shared().set(LMController::kServerURLSetting, "http://127.0.0.1:9/AdBridgeServer");
  }
  void TearDown() override {
    // Dropping the controller lets the next test see no shared controller and start the engine
    // again.
    LMController::resetForTesting();
    platform::Device::shared().reset();
  }
  static std::vector<LMAdSlotDescription> slots() {
    // One banner slot (size 1) and one full-screen slot (size 2); the size-2 slot is what makes
    // start-up create a full-screen controller.
    return {LMAdSlotDescription(1, "lmBanner"), LMAdSlotDescription(2, "lmFullScreen")};
  }
  platform::testutil::Sandbox sandbox;
};

TEST_F(LumenEngineTest, SlotDescriptions) {
  // The empty name passes because the character check loops over nothing. A blank, a hyphen and
  // bytes outside ASCII each fail.
  const std::pair<std::string, bool> names[] = {{"lmBanner", true}, {"", true}, {"Slot42", true},
                                                {"has blank", false}, {"a-b", false}, {"caf\xC3\xA9", false}};
  for (const auto& [name, ok] : names) {
    const std::string n = name;
    // raised gives "none" when the call throws nothing; otherwise it gives the exception's kind, a
    // colon and its message.
    const std::string r = raised([&] { LMAdSlotDescription::descriptionWithSizeName(1, n); });
    EXPECT_EQ(r == "none", ok) << name;
    if (!ok) {
      EXPECT_EQ(r, "NSInvalidArgumentException: Unable to create LMAdSlotDescription because name contains at least "
                   "one non-alphanumeric character");
    }
  }
  EXPECT_EQ(raised([] { LMAdSlotDescription(2, "full"); }), "none");
  platform::Device::shared().setUserInterfaceIdiom(platform::UserInterfaceIdiom::Pad);
  // Size 2 is refused only after the idiom is switched to Pad; a size-1 slot is still accepted
  // there.
  EXPECT_EQ(raised([] { LMAdSlotDescription(2, "full"); }),
            "NSInvalidArgumentException: Unable to create iPhone Full Screen LMAdSlotDescription on an iPad");
  EXPECT_EQ(raised([] { LMAdSlotDescription(1, "banner"); }), "none");

  // c differs from a only in size, which shows that equality compares the size as well as the
  // name.
  const LMAdSlotDescription a(1, "x"), b(1, "x"), c(3, "x");
  EXPECT_TRUE(a.isEqual(b));
  EXPECT_EQ(a.hash(), b.hash());
  EXPECT_FALSE(a.isEqual(c));
}

TEST_F(LumenEngineTest, StartUpRefusals) {
  // An empty slot list is refused before any controller exists, as the next check shows.
  EXPECT_EQ(raised([] { LMAdEngine::startupWithAppIDAdSlotDescriptions("app", {}); }),
            "NSInvalidArgumentException: LMAdEngine must be started with a positive number of slots.");
  EXPECT_FALSE(LMController::hasSharedController());
  // Before start-up, a query throws instead of answering false.
  EXPECT_EQ(raised([] { LMAdEngine::isNextAdDownloadedForSlotNamed("lmBanner"); }),
            "NSInternalInconsistencyException: LMAdEngine must be started up before invoking any nontrivial methods.");
  EXPECT_EQ(raised([] { LMAdEngine::startupWithAppIDAdSlotDescriptions(std::nullopt, slots()); }),
            "NSInvalidArgumentException: Invalid appID provided to [LMAdEngine startupWithAppID:]");
  // A missing appID is refused only after the shared controller has been made, unlike the empty
  // slot list.
  EXPECT_TRUE(LMController::hasSharedController());  // made before the check
  EXPECT_EQ(raised([] { LMAdEngine::startupWithAppIDAdSlotDescriptions("has blank", slots()); }),
            "NSInvalidArgumentException: Invalid appID provided to [LMAdEngine startupWithAppID:]");
  EXPECT_EQ(raised([] {
              // Names must be unique even when the sizes differ. This refusal uses a plain message
              // and leaves hasStartedUp false.
              LMAdEngine::startupWithAppIDAdSlotDescriptions(
                  "app", {LMAdSlotDescription(1, "lmBanner"), LMAdSlotDescription(3, "lmBanner")});
            }),
            "Lumen Initialization Failure: All given slot names must be unique.");
  EXPECT_FALSE(LMController::sharedController().hasStartedUp());

  // The earlier refusals did not latch, so a valid start-up still succeeds here.
  EXPECT_EQ(raised([] { LMAdEngine::startupWithAppIDAdSlotDescriptions("app", slots()); }), "none");
  EXPECT_TRUE(LMController::sharedController().hasStartedUp());
  EXPECT_EQ(raised([] { LMAdEngine::startupWithAppIDAdSlotDescriptions("app", slots()); }),
            "NSInternalInconsistencyException: Attempt to start up LMAdEngine after it has already been started.");
  // With nothing downloaded yet, both a known slot and an unknown slot answer false rather than
  // throwing.
  EXPECT_FALSE(LMAdEngine::isNextAdDownloadedForSlotNamed("lmBanner"));
  EXPECT_FALSE(LMAdEngine::isNextAdDownloadedForSlotNamed("unknown"));
  EXPECT_FALSE(LMAdEngine::isAdReadyForSlotNamed("lmBanner"));
  EXPECT_FALSE(LMAdEngine::isAdReadyForSlotNamed("unknown"));
  // The URL comes from the setting made in SetUp.
  EXPECT_EQ(LMController::sharedController().serverURL(), "http://127.0.0.1:9/AdBridgeServer");
  EXPECT_EQ(LMController::sharedController().applicationID(), "app");
}

// The full-screen front: not before start-up; delegates only for full-screen
// slots; a display refused (and logged) for an unknown slot or one without an ad.
TEST_F(LumenEngineTest, FullScreenFront) {
  auto delegate = std::make_shared<LumenDelegate>();
  const std::string notStarted =
      "NSInternalInconsistencyException: LMAdEngine must be started up before invoking any nontrivial methods.";
  // Both the delegate call and the display call are refused before start-up with the same message.
  EXPECT_EQ(raised([&] { LMAdEngine::setFullScreenDelegateForSlotNamed(delegate, "lmFullScreen"); }), notStarted);
  EXPECT_EQ(raised([] { LMAdEngine::displayFullScreenAdForSlotNamed("lmFullScreen"); }), notStarted);

  LMAdEngine::startupWithAppIDAdSlotDescriptions("app", slots());
  LMController& controller = LMController::sharedController();
  ASSERT_NE(nullptr, controller.fullScreenAdController());  // made for the size-2 slot
  // Naming a banner slot throws, while naming an unknown slot (below) only logs.
  EXPECT_EQ(raised([&] { LMAdEngine::setFullScreenDelegateForSlotNamed(delegate, "lmBanner"); }),
            "NSInternalInconsistencyException: Attempt to register full screen delegate for slot not having full "
            "screen size.");
  // stderr is captured so the logged refusals can be checked after the calls.
  testing::internal::CaptureStderr();
  EXPECT_EQ(raised([&] { LMAdEngine::setFullScreenDelegateForSlotNamed(delegate, "nowhere"); }), "none");
  EXPECT_EQ(raised([&] { LMAdEngine::setFullScreenDelegateForSlotNamed(delegate, "lmFullScreen"); }), "none");
  EXPECT_FALSE(LMAdEngine::displayFullScreenAdForSlotNamed("nowhere"));
  EXPECT_FALSE(LMAdEngine::displayFullScreenAdForSlotNamed("lmFullScreen"));
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(std::string::npos, log.find("Unable to set full screen delegate for slot named nowhere because no slot"));
  EXPECT_NE(std::string::npos, log.find("Unable to display full screen ad for slot named nowhere because no slot"));
  EXPECT_NE(std::string::npos,
            log.find("Unable to display full screen ad for slot named lmFullScreen because no ad is ready"));
  // A refused display leaves the window free, and no banner view exists yet.
  EXPECT_FALSE(controller.fullScreenAdWindow().isDisplaying());  // a refusal holds nothing
  EXPECT_EQ(nullptr, controller.viewForSlotNamed("lmBanner"));
}

TEST_F(LumenEngineTest, IdentityAndFolders) {
  EXPECT_EQ(LMAdEngine::version(), "LMSDK 3.2.1 universal build");
  const std::string uid = LMAdEngine::hashedDeviceIdentifier();
  // 40 lower-case hex characters: a 20-byte SHA-1 digest written two characters per byte.
  ASSERT_EQ(uid.size(), 40u);
  EXPECT_EQ(uid.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(uid, LMController::deviceUID());  // stable within an installation
  platform::Device::shared().setModel("iPhone Simulator");
  platform::Device::shared().setSystemVersion("6.1");
  // Model and version are joined with " - " and every blank is removed, which gives this string.
  EXPECT_EQ(LMController::deviceName(), "iPhoneSimulator-6.1");
  EXPECT_EQ(LMController::lmContentDir(), LMController::lmBaseDir() / "Content");
  // Session start is the first call's time in whole milliseconds. After the clock moves 5 s it
  // stays put, so it equals now minus 5000 ms.
  EXPECT_EQ(LMController::sessionStart(), static_cast<int64_t>(sandbox.clock().wallSeconds() * 1000));
  sandbox.clock().advance(5);
  EXPECT_EQ(LMController::sessionStart(), static_cast<int64_t>((sandbox.clock().wallSeconds() - 5) * 1000));
}

// The session starts when the controller is made, not when something first
// asks for it (a page, or a client written after a while).
TEST_F(LumenEngineTest, TheSessionStartsWithTheController) {
  // Taken before the controller is made with no clock movement between, so it matches the
  // millisecond the controller fixes.
  const auto created = static_cast<int64_t>(sandbox.clock().wallSeconds() * 1000);
  LMController::sharedController();
  sandbox.clock().advance(5);
  EXPECT_EQ(LMController::sessionStart(), created);
}

TEST_F(LumenEngineTest, SettingsAreReadAtCreation) {
  auto& controller = LMController::sharedController();
  EXPECT_FALSE(controller.disabled());
  EXPECT_FALSE(controller.sbwPropName());
  // Only the first value is kept in memory, while the second one is still written to the settings
  // table.
  controller.setSbwPropName("first");
  controller.setSbwPropName("second");
  EXPECT_EQ(controller.sbwPropName(), "first");
  // The disabled row is written straight into the table, so only a controller made afterwards sees
  // it.
  controller.database()->sqlExecute("INSERT OR REPLACE INTO settings (id, data) VALUES('disabled', 1)");
  // Settings writes land later, so the test polls until the second name appears.
  ASSERT_TRUE(platform::testutil::waitUntil([&] {
    return controller.database()->sqlExecute("SELECT data FROM settings WHERE id='sbw' AND data='second'").size() == 1;
  }));
  // Shutdown clears the shared controller, so the next call builds a new one from the stored
  // settings.
  LMController::sharedController().shutdown();
  EXPECT_FALSE(LMController::hasSharedController());
  auto& next = LMController::sharedController();
  EXPECT_TRUE(next.disabled());
  EXPECT_EQ(next.sbwPropName(), "second");
  // An empty name deletes the stored row, but the in-memory name stays "second".
  next.setSbwPropName("");
  ASSERT_TRUE(platform::testutil::waitUntil(
      [&] { return next.database()->sqlExecute("SELECT data FROM settings WHERE id='sbw'").empty(); }));
  EXPECT_EQ(next.sbwPropName(), "second");
}

TEST_F(LumenEngineTest, TheDownloadDelayHoldsBeforeAnyClientIsInstalled) {
  LMAdEngine::startupWithAppIDAdSlotDescriptions("bowling-app", slots());
  auto& driver = LMController::sharedController().clientManager().clientDriver();
  ASSERT_FALSE(LMController::sharedController().clientManager().hasClient());
  // The delay reaches the bridge's polling override even though no client is installed yet.
  LMAdEngine::setDownloadDelayInterval(0.25);
  ASSERT_NE(driver.bridge(), nullptr);
  EXPECT_EQ(driver.bridge()->pollingIntervalOverride(), 0.25);
}

// The probe's answers: defaultRoute for a host name or address 0, linkLocal for any other address.
struct Flags {
  uint32_t defaultRoute;
  uint32_t linkLocal;
};

class LumenReachabilityTest : public LumenEngineTest {
 protected:
  void use(Flags f) {
    // Every reachability target is answered from these flags instead of the real network until
    // TearDown clears the probe.
    platform::net::setReachabilityProbe([f](const platform::net::ReachabilityTarget& t) -> std::optional<uint32_t> {
      if (t.hostName) return f.defaultRoute;
      const uint32_t a = ntohl(t.address.sin_addr.s_addr);
      return a == 0 ? f.defaultRoute : f.linkLocal;
    });
  }
  void TearDown() override {
    // The probe is cleared before the base TearDown, so no later test sees these fake flags.
    platform::net::setReachabilityProbe(nullptr);
    LumenEngineTest::TearDown();
  }
};

TEST_F(LumenReachabilityTest, StatusFromTheFlags) {
  struct Case {
    Flags flags;
    int internet;
    int localWiFi;
  };
  const uint32_t R = kReachabilityReachable, C = kReachabilityConnectionRequired, W = kReachabilityIsWWAN,
                 T = kReachabilityTransientConnection, D = kReachabilityIsDirect;
  // Statuses are 0, 1 or 2. Reachable alone gives 2, and adding WWAN with connection-required
  // keeps 2. Adding transient lowers that to 1. Connection-required without WWAN gives 0. Local
  // Wi-Fi reaches 2 only when the link-local answer is reachable and direct.
  const Case cases[] = {
      {{R, 0}, 2, 0},         {{R | W | C, 0}, 2, 0}, {{R | W | C | T, 0}, 1, 0}, {{R | C, 0}, 0, 0},
      {{0, R | D}, 0, 2},     {{R | D, R | D}, 0, 2}, {{R | T, R}, 1, 0},         {{0, 0}, 0, 0},
  };
  auto& reachability = LMReachability::sharedReachability();
  for (const auto& c : cases) {
    use(c.flags);
    EXPECT_EQ(reachability.internetConnectionStatus(), c.internet) << c.flags.defaultRoute;
    EXPECT_EQ(reachability.localWiFiConnectionStatus(), c.localWiFi) << c.flags.linkLocal;
  }
  use({R, 0});
  // With a host name set, remoteHostStatus follows the host-name answer; after the name is
  // cleared, asking for it throws.
  reachability.setHostName("ads.example");
  EXPECT_EQ(reachability.internetConnectionStatus(), 2);
  EXPECT_EQ(reachability.remoteHostStatus(), 2);
  reachability.setHostName(std::nullopt);
  EXPECT_NE(raised([&] { reachability.remoteHostStatus(); }), "none");
}

TEST_F(LumenReachabilityTest, QueriesAreKeptAndScheduledOnlyWithNotificationsOn) {
  use({kReachabilityReachable, 0});
  auto& reachability = LMReachability::sharedReachability();
  reachability.internetConnectionStatus();
  reachability.setHostName("ads.example");
  reachability.remoteHostStatus();
  // One query is kept for the default route and one for the host name, each stored under its own
  // host name or address.
  ASSERT_EQ(reachability.reachabilityQueries().size(), 2u);
  for (const auto& [key, query] : reachability.reachabilityQueries()) {
    EXPECT_EQ(query->hostNameOrAddress(), key);
    EXPECT_TRUE(query->runLoops().empty()) << key;  // notifications are off in this SDK
  }
  // With them on a query is scheduled once per run loop and reports changes.
  reachability.setNetworkStatusNotificationsEnabled(true);
  auto& loop = platform::RunLoop::main();
  LMReachabilityQuery* host = reachability.reachabilityRefForHostName("ads.example");
  ASSERT_NE(host, nullptr);
  // Scheduling twice on the same loop still leaves that loop listed only once.
  host->scheduleOnRunLoop(loop);
  host->scheduleOnRunLoop(loop);
  EXPECT_EQ(host->runLoops(), std::vector<platform::RunLoop*>{&loop});
  EXPECT_TRUE(host->isScheduledOnRunLoop(loop));
  int changes = 0;
  // The observer is registered under this and removed at the end; it counts change notifications.
  platform::NotificationCenter::defaultCenter().addObserver(
      kNetworkReachabilityChangedNotification, nullptr, [&](const platform::Notification&) { ++changes; }, this);
  use({0, 0});
  // The flags change first, then the change is signalled; settle lets the main loop deliver the
  // notification.
  platform::net::notifyReachabilityChanged();
  platform::testutil::settle([] { return true; });
  EXPECT_EQ(changes, 1);
  // Stopping takes every query off every loop: no more reports.
  reachability.stopListeningForReachabilityChanges();
  EXPECT_FALSE(host->isScheduledOnRunLoop(loop));
  // After stopListening, the same kind of change reaches no observer, so the count stays at 1.
  use({kReachabilityReachable, 0});
  platform::net::notifyReachabilityChanged();
  platform::testutil::settle([] { return true; });
  EXPECT_EQ(changes, 1);
  platform::NotificationCenter::defaultCenter().removeObserver(this);
  // Text that does not parse as an address gives no query.
  EXPECT_EQ(reachability.reachabilityRefForAddress("not an address"), nullptr);
}

// The full-screen refusals come in a fixed order, each with its own line: the
// network first (even for a slot that does not exist), then the slot, the ad,
// and the window another ad holds.
TEST_F(LumenReachabilityTest, AFullScreenDisplayIsRefusedForTheNetworkFirstThenSlotAdAndWindow) {
  LMAdEngine::startupWithAppIDAdSlotDescriptions("app", slots());
  auto& controller = LMController::sharedController();
  // A server named by host makes the network check depend on the host-name probe rather than on a
  // local address.
  controller.setServerURL("http://ads.example/AdBridgeServer");
  struct Case {
    bool network;
    const char* slot;
    bool adWaiting;
    bool windowHeld;
    const char* line;
  };
  const Case cases[] = {
      {false, "nowhere", false, false, "Unable to display full screen ad due to no network connectivity."},
      {false, "lmFullScreen", true, false, "Unable to display full screen ad due to no network connectivity."},
      {true, "nowhere", false, false,
       "Unable to display full screen ad for slot named nowhere because no slot with that name has been registered"},
      {true, "lmFullScreen", false, true,
       "Unable to display full screen ad for slot named lmFullScreen because no ad is ready to be displayed"},
      {true, "lmFullScreen", true, true,
       "Attempt to display full-screen ad for slot named lmFullScreen when another ad is already displaying.  "
       "Ignoring ad display request."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.slot) + (c.network ? " online" : " offline"));
    use({c.network ? kReachabilityReachable : 0u, 0});
    // In this table, a next-download time of 1 stands for an ad waiting and 0 for none.
    controller.adManager()->slotForName("lmFullScreen")->setNextAdDlTime(c.adWaiting ? 1 : 0);
    if (c.windowHeld) {
      // The window is reserved here so that it counts as held by another ad.
      ASSERT_TRUE(controller.fullScreenAdWindow().reserveDisplay());
    }
    testing::internal::CaptureStderr();
    EXPECT_FALSE(LMAdEngine::displayFullScreenAdForSlotNamed(c.slot));
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find(c.line), std::string::npos) << log;
    // The first and last positions match, so the log holds exactly one refusal line.
    EXPECT_EQ(log.find("LMAdEngine:"), log.rfind("LMAdEngine:")) << log;  // one refusal, one line
    EXPECT_EQ(controller.fullScreenAdWindow().isDisplaying(), c.windowHeld);  // a refusal takes no hold
    // The window is freed so the next case starts with it unheld.
    controller.fullScreenAdWindow().setIsDisplaying(false);
  }
}

TEST_F(LumenReachabilityTest, AServerOnThisMachineIsReachableWithoutANetwork) {
  use({0, 0});
  auto& controller = LMController::sharedController();
  controller.setServerURL("http://127.0.0.1:8080/AdBridgeServer");
  // A server on the loopback address counts as reachable (2) even when every probe flag is 0.
  EXPECT_EQ(controller.serverReachability(), 2);
  controller.setServerURL("http://ads.example/AdBridgeServer");
  EXPECT_EQ(controller.serverReachability(), 0);
  use({kReachabilityReachable | kReachabilityTransientConnection, 0});
  // A transient connection gives 1, and asking about the server sets the shared reachability host
  // name from the URL.
  EXPECT_EQ(controller.serverReachability(), 1);
  EXPECT_EQ(LMReachability::sharedReachability().hostName(), "ads.example");
}

}  // namespace
