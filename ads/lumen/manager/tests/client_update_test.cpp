// The client update against the fake bridge server: the first client is
// installed and started at once, a newer one is promoted at the next launch,
// and an update cut short at any point leaves the installed client in use.
#include <gtest/gtest.h>

#include <fstream>

#include "ads/lumen/controller/LMAdEngine.h"
#include "ads/lumen/controller/LMController.h"
#include "ads/lumen/manager/LMAdManager.h"
#include "ads/lumen/manager/LMClientManager.h"
#include "ads/lumen/store/LMAsyncCommandManager.h"
#include "ads/lumen/store/LMDatabase.h"
#include "ads/lumen/views/LMFullScreenAdController.h"
#include "platform/foundation/settings.h"
#include "platform/net/url_loader.h"
#include "platform/runloop/run_loop.h"
#include "platform/testing/sandbox.h"
#include "platform/testing/wait.h"
#include "tests/peers/lumen_peer.h"
#include "tests/peers/peer_host.h"

namespace {

namespace fs = std::filesystem;
using peers::LumenPeer;
using platform::RunLoop;

// The path on which the tests count update requests; each launch() waits for at least one new
// request here.
constexpr const char* kUpdatePath = "/AdBridgeServer/v2/req_js.json";

class LumenClientUpdateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Points the shared settings at this test's host before any launch, so the engine's requests
    // reach the fake server.
    for (const auto& [k, v] : peer.settings(host.baseURL())) platform::Settings::shared().set(k, v);
  }
  // Clears the shared controller and the switch hook so the next test starts with neither, and
  // releases any requests the peer is still holding.
  void TearDown() override {
    LMController::resetForTesting();
    LMClientManager::setBeforeSwitchHookForTesting(nullptr);
    peer.releaseHanging();
  }

  // One launch of the application: the engine starts and its update request
  // goes out; returns once everything it set off is done.
  LMClientManager& launch() {
    LMAdEngine::startupWithAppIDAdSlotDescriptions("bowling-app", {LMAdSlotDescription(1, "lmBanner")});
    // requests holds the count recorded at the end of the previous launch(), so a launch counts as
    // begun only once the peer has logged a newer update request.
    const size_t before = requests;
    EXPECT_TRUE(platform::testutil::waitUntil([&] { return peer.requests(kUpdatePath).size() > before; }));
    requests = peer.requests(kUpdatePath).size();
    // Waits for loads, both command queues and the run loop to settle, so the client manager
    // returned next reflects the whole update.
    quiet();
    return LMController::sharedController().clientManager();
  }
  // The process ends and a later one begins.
  void relaunch() {
    // Drops the controller's state and moves the sandbox clock an hour on before the next launch.
    LMController::resetForTesting();
    sandbox.clock().advance(3600);
  }
  void quiet() {
    auto& controller = LMController::sharedController();
    EXPECT_TRUE(platform::testutil::waitUntil([&] {
      // Each poll turns the main loop, so work the queues post is run rather than only waited on.
      // Quiet holds only when no URL load, no IO or DB command and no run-loop work remain at the
      // same moment.
      RunLoop::main().pumpUntilIdle(1);
      return platform::net::URLConnection::loadsInProgress() == 0 && controller.ioRequestManager().isIdle() &&
             controller.dbQueryManager().isIdle() && !RunLoop::main().hasPendingWork();
    }));
  }
  static fs::path config() { return LMClientManager::clientRootDir(); }
  static std::string read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // The client folders in "Config" (links and staging aside).
  static std::vector<std::string> clientFolders() {
    std::vector<std::string> out;
    // std::filesystem's directory_iterator throws on a missing directory, so no Config directory
    // gives an empty list instead.
    if (!fs::exists(config())) return out;
    for (const auto& e : fs::directory_iterator(config()))
      if (e.is_directory() && !e.is_symlink() && e.path().filename().string()[0] != '.')
        out.push_back(e.path().filename().string());
    // Sorted so comparisons with expected vectors do not depend on directory order.
    std::sort(out.begin(), out.end());
    return out;
  }
  static std::string linkTarget(const std::string& component) {
    // With the error_code overload, a missing path or one that is not a link gives an empty string
    // instead of throwing.
    std::error_code ec;
    return fs::read_symlink(config() / (component + ".js"), ec).string();
  }
  static std::string folderFor(const std::string& version) {
    // Folders are named <sessionStart>_<version>. For example, a session start of 2000 with
    // version 1.1 gives 2000_1.1, the form the two-folder test writes by hand.
    return std::to_string(LMController::sessionStart()) + "_" + version;
  }

  // Members are built in declaration order, so the sandbox exists before peer and host and is
  // destroyed after them; host is built on peer and so follows it.
  platform::testutil::Sandbox sandbox;
  LumenPeer peer;
  peers::PeerHost host{peer};
  size_t requests = 0;
};

TEST_F(LumenClientUpdateTest, TheFirstClientIsInstalledAndStartedInTheSameLaunch) {
  auto& manager = launch();
  const auto seen = peer.requests(kUpdatePath);
  ASSERT_EQ(seen.size(), 1u);
  // An empty problem means the peer found nothing wrong with the request; with no client
  // installed, the version sent is 0.0.
  EXPECT_EQ(seen[0].problem, "");
  EXPECT_EQ(seen[0].params.at("clientversion"), "0.0");
  EXPECT_EQ(seen[0].params.at("appguid"), "bowling-app");
  EXPECT_EQ(seen[0].params.at("hmid"), LMController::deviceUID());
  EXPECT_TRUE(seen[0].answeredGzip);
  const auto lines = host.log().lines();
  ASSERT_FALSE(lines.empty());
  // The host's first log line carries the peer's checks of the query parameters and the
  // Accept-Encoding header.
  EXPECT_NE(lines[0].find(R"("checks":{"params":"ok","accept-encoding":"ok")"), std::string::npos) << lines[0];

  // The first client is started in the same launch: its driver starts once, and both component
  // links name its one folder.
  EXPECT_EQ(manager.clientVersion(), "1.0");
  EXPECT_EQ(manager.clientDriver().startupCount(), 1);
  const std::string folder = folderFor("1.0");
  EXPECT_EQ(clientFolders(), std::vector<std::string>{folder});
  EXPECT_EQ(linkTarget("display"), folder + "/display.js");
  EXPECT_EQ(linkTarget("driver"), folder + "/driver.js");
  EXPECT_EQ(read(*manager.pathForComponent("driver")), LumenPeer::driverScript());
  EXPECT_EQ(read(*manager.pathForComponent("display")), LumenPeer::displayScript());
  // A component other than display or driver has no path.
  EXPECT_FALSE(manager.pathForComponent("other"));
}

TEST_F(LumenClientUpdateTest, AnApplicationIDWithQueryCharactersArrivesAsOneValue) {
  // The ID holds & and =. It must arrive encoded, so the server sees one appguid and the
  // clientversion 0.0 is not overridden by 9.9.
  LMAdEngine::startupWithAppIDAdSlotDescriptions("bowling&clientversion=9.9", {LMAdSlotDescription(1, "lmBanner")});
  ASSERT_TRUE(platform::testutil::waitUntil([&] { return !peer.requests(kUpdatePath).empty(); }));
  quiet();
  const auto seen = peer.requests(kUpdatePath);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].problem, "");
  EXPECT_EQ(seen[0].params.at("appguid"), "bowling&clientversion=9.9");
  EXPECT_EQ(seen[0].params.at("clientversion"), "0.0");
}

TEST_F(LumenClientUpdateTest, ANewerClientIsPromotedAtTheNextLaunch) {
  launch();
  const std::string first = folderFor("1.0");

  relaunch();
  // Offered what it runs, sources and all: nothing is written.
  peer.setReplyBody(LumenPeer::updateReply("1.0", true, false));
  auto& same = launch();
  // nullopt returns the peer to its own reply for the later launches.
  peer.setReplyBody(std::nullopt);
  ASSERT_FALSE(peer.requests(kUpdatePath).empty());
  EXPECT_EQ(peer.requests(kUpdatePath).back().params.at("clientversion"), "1.0");
  // Still one driver start and no new folder: the version already running is not reinstalled.
  EXPECT_EQ(same.clientDriver().startupCount(), 1);
  EXPECT_EQ(clientFolders(), std::vector<std::string>{first});

  peer.setClientVersion("1.1");
  relaunch();
  auto& running = launch();
  const std::string second = folderFor("1.1");
  EXPECT_EQ(running.clientVersion(), "1.0");  // the new client waits for the next launch
  // Both folders exist while the driver link still names the first; the second is written but not
  // switched to.
  EXPECT_EQ(clientFolders(), (std::vector<std::string>{first, second}));
  EXPECT_EQ(linkTarget("driver"), first + "/driver.js");
  EXPECT_EQ(running.clientDriver().startupCount(), 1);

  relaunch();
  auto& promoted = launch();
  // At the next launch 1.1 is started and reported, and the old folder is removed, leaving one.
  EXPECT_EQ(promoted.clientVersion(), "1.1");
  ASSERT_FALSE(peer.requests(kUpdatePath).empty());
  EXPECT_EQ(peer.requests(kUpdatePath).back().params.at("clientversion"), "1.1");
  EXPECT_EQ(clientFolders(), std::vector<std::string>{second});
  EXPECT_EQ(linkTarget("display"), second + "/display.js");
  EXPECT_EQ(linkTarget("driver"), second + "/driver.js");
}

TEST_F(LumenClientUpdateTest, ACrashBetweenTheWriteAndTheSwitchLeavesTheOldClientInUse) {
  launch();
  const std::string first = folderFor("1.0");
  peer.setClientVersion("1.1");
  relaunch();
  int reachedSwitch = 0;
  // The hook runs once the new client is written and before the links are switched; returning
  // false stops there.
  LMClientManager::setBeforeSwitchHookForTesting([&] {
    ++reachedSwitch;
    return false;  // the process dies here
  });
  auto& cut = launch();
  ASSERT_EQ(reachedSwitch, 1);
  // Every file of the new client is on disk, but not as a client.
  const fs::path staging = config() / (std::string(LMClientManager::kStagingPrefix) + folderFor("1.1"));
  EXPECT_EQ(read(staging / "driver.js"), LumenPeer::driverScript());
  EXPECT_EQ(clientFolders(), std::vector<std::string>{first});
  EXPECT_EQ(cut.clientVersion(), "1.0");

  LMClientManager::setBeforeSwitchHookForTesting(nullptr);
  // The peer offers 1.0 again, so the next launch is offered what it runs. The leftover staging
  // folder is removed, and the old client starts once.
  peer.setClientVersion("1.0");
  relaunch();
  auto& after = launch();
  EXPECT_EQ(after.clientVersion(), "1.0");
  EXPECT_EQ(after.clientDriver().startupCount(), 1);
  EXPECT_FALSE(fs::exists(staging));
  EXPECT_EQ(read(*after.pathForComponent("driver")), LumenPeer::driverScript());
  EXPECT_EQ(clientFolders(), std::vector<std::string>{first});
}

TEST_F(LumenClientUpdateTest, LinksIntoTwoFoldersFollowTheDisplayLink) {
  launch();
  relaunch();
  // A switch cut short between the two links: display names one folder, driver an older one.
  fs::remove_all(config());
  // Each file holds its folder's name, so reading a file through a link shows which folder the
  // link resolves into.
  for (const char* folder : {"2000_1.1", "1000_1.0"}) {
    fs::create_directories(config() / folder);
    for (const char* file : {"display.js", "driver.js"}) std::ofstream(config() / folder / file) << folder;
  }
  // Relative targets, in the same folder/file form that linkTarget returns for the manager's own
  // links.
  fs::create_symlink("2000_1.1/display.js", config() / "display.js");
  fs::create_symlink("1000_1.0/driver.js", config() / "driver.js");
  auto& manager = launch();
  // The display link decides the client. The driver link is moved into 2000_1.1, and the folder
  // only the driver named is deleted.
  EXPECT_EQ(manager.clientVersion(), "1.1");
  // The driver is brought along, so both components are of one client.
  EXPECT_EQ(linkTarget("driver"), "2000_1.1/driver.js");
  EXPECT_EQ(read(*manager.pathForComponent("driver")), "2000_1.1");
  EXPECT_FALSE(fs::exists(config() / "1000_1.0"));
}

TEST_F(LumenClientUpdateTest, AFirstInstallCutShortLeavesNoClient) {
  // Cutting the very first install leaves no links: the version stays 0.0 and the driver never
  // starts.
  LMClientManager::setBeforeSwitchHookForTesting([] { return false; });
  auto& cut = launch();
  EXPECT_EQ(cut.clientVersion(), "0.0");
  EXPECT_EQ(cut.clientDriver().startupCount(), 0);
  // symlink_status sees the link itself, so a link whose target is missing would still count as
  // existing.
  EXPECT_FALSE(fs::exists(fs::symlink_status(config() / "driver.js")));

  LMClientManager::setBeforeSwitchHookForTesting(nullptr);
  relaunch();
  auto& again = launch();
  ASSERT_FALSE(peer.requests(kUpdatePath).empty());
  // The next launch still reports 0.0 and then installs 1.0 in full.
  EXPECT_EQ(peer.requests(kUpdatePath).back().params.at("clientversion"), "0.0");
  EXPECT_EQ(again.clientVersion(), "1.0");
  EXPECT_EQ(again.clientDriver().startupCount(), 1);
  EXPECT_EQ(clientFolders(), std::vector<std::string>{folderFor("1.0")});
}

TEST_F(LumenClientUpdateTest, AVersionThatIsNoPlainVersionTextNamesNothing) {
  // Each text breaks the folder form: path separators and parent steps, an underscore (which
  // separates the session start from the version), empty text, a leading dot, forty digits and a
  // space. None may create Config or anything in the base directory other than lumendb.sql files.
  for (const std::string& version : std::vector<std::string>{"../../../../evil", "1_2", "a/b", "", ".hidden", std::string(40, '9'), "1.0 beta"}) {
    peer.setClientVersion(version);
    auto& manager = launch();
    EXPECT_EQ(manager.clientVersion(), "0.0") << version;
    EXPECT_EQ(manager.clientDriver().startupCount(), 0);
    EXPECT_FALSE(fs::exists(config())) << version;
    for (const auto& e : fs::directory_iterator(LMController::lmBaseDir()))
      EXPECT_EQ(e.path().filename().string().rfind("lumendb.sql", 0), 0u) << e.path();
    relaunch();
  }
  // The path-climbing version writes nothing at the sandbox root.
  EXPECT_FALSE(fs::exists(sandbox.root() / "evil"));
}

TEST_F(LumenClientUpdateTest, TheDisabledFlagIsStoredForTheNextLaunch) {
  peer.setReplyBody(LumenPeer::updateReply("1.0", false, true));
  auto& manager = launch();
  // The flag is not applied in the launch that received it, and this reply installs no client.
  EXPECT_FALSE(LMController::sharedController().disabled());
  EXPECT_EQ(manager.clientVersion(), "0.0");
  relaunch();
  peer.setReplyBody(std::nullopt);
  launch();
  // The stored flag takes effect at the following launch.
  EXPECT_TRUE(LMController::sharedController().disabled());
  // A good reply without a client response switches it on again.
  relaunch();
  // An AllOkay reply whose content has no clientResponse. As when it was set, the flag clears one
  // launch later.
  peer.setReplyBody(R"({"status":"AllOkay","content":{}})");
  launch();
  relaunch();
  launch();
  EXPECT_FALSE(LMController::sharedController().disabled());
}

TEST_F(LumenClientUpdateTest, AStoredFullScreenAdDoesNotLoadItsPageAtStartUp) {
  launch();  // the client is installed
  relaunch();
  auto& controller = LMController::sharedController();
  // The row is stored before the engine starts, with dlTime a second ago and expiration an hour
  // ahead, so it is kept at start-up and counts as downloaded.
  controller.database()->sqlExecute(
      "CREATE TABLE IF NOT EXISTS ads (slotName TEXT, dlTime INTEGER, expiration INTEGER, trackers TEXT)");
  const int64_t now = LMAdManager::currentTimeMillis();
  controller.database()->sqlExecute("INSERT INTO ads VALUES ('lmFull', ?, ?, '')",
                                    {platform::Value(static_cast<long long>(now - 1000)),
                                     platform::Value(static_cast<long long>(now + 3600000))});
  LMAdEngine::startupWithAppIDAdSlotDescriptions("bowling-app",
                                                 {LMAdSlotDescription(1, "lmBanner"), LMAdSlotDescription(2, "lmFull")});
  quiet();
  EXPECT_TRUE(LMAdEngine::isNextAdDownloadedForSlotNamed("lmFull"));
  // Its controller heard of the slot before the stored ad was read: it was
  // not told of it, so no display page was loaded for it.
  LMFullScreenAdController* ad = controller.fullScreenAdController();
  ASSERT_NE(ad, nullptr);
  // An undefined displayAd means the display script was never loaded into the full-screen
  // controller's page.
  EXPECT_EQ(ad->webView()->evaluate("typeof displayAd"), "undefined");
}

TEST_F(LumenClientUpdateTest, RepliesThatAreNotAllOkayChangeNothing) {
  // Each reply is wrong in one way: a status other than AllOkay, a source without driver, a driver
  // that is not a string, content that is an array, a top-level array, and text that is not JSON.
  const std::string replies[] = {
      R"({"status":"Busy","content":{"clientResponse":{"clientVersion":"2.0","source":{"display":"x","driver":"y"}}}})",
      R"({"status":"AllOkay","content":{"clientResponse":{"clientVersion":"2.0","source":{"display":"x"}}}})",
      R"({"status":"AllOkay","content":{"clientResponse":{"clientVersion":"2.0","source":{"display":"x","driver":7}}}})",
      R"({"status":"AllOkay","content":[]})", "[]", "not json",
  };
  for (const auto& reply : replies) {
    peer.setReplyBody(reply);
    auto& manager = launch();
    EXPECT_EQ(manager.clientVersion(), "0.0") << reply;
    EXPECT_FALSE(fs::exists(config())) << reply;
    relaunch();
  }
  peer.setReplyBody(std::nullopt);
  // Garbage mode follows the bad bodies and must also leave version 0.0.
  peer.setMode(LumenPeer::Mode::Garbage);
  EXPECT_EQ(launch().clientVersion(), "0.0");
  relaunch();
  peer.setMode(LumenPeer::Mode::Fail);
  const size_t before = peer.requests(kUpdatePath).size();
  auto& failed = launch();
  // In Fail mode the request is made three times in all before the launch gives up, still at 0.0.
  ASSERT_TRUE(platform::testutil::waitUntil([&] { return peer.requests(kUpdatePath).size() == before + 3; }));
  quiet();
  EXPECT_EQ(failed.clientVersion(), "0.0");
}

// Each attempt of the update request has a whole time-out: 80 s while no
// client is installed, 40 s with one. The request gives up (logged at once,
// on the clock) after the third.
TEST_F(LumenClientUpdateTest, AHangingServerIsGivenThreeAttemptsOfEightySecondsWithoutAClientAndFortyWithOne) {
  // The first pass runs with no client installed; the second runs after a normal launch installs
  // 1.0.
  for (const double attemptSeconds : {80.0, 40.0}) {
    SCOPED_TRACE(attemptSeconds);
    const bool withClient = attemptSeconds == 40.0;
    if (withClient) {
      peer.setMode(LumenPeer::Mode::Normal);
      ASSERT_EQ(launch().clientVersion(), "1.0");
      relaunch();
    }
    peer.setMode(LumenPeer::Mode::Hang);
    const size_t before = peer.requests(kUpdatePath).size();
    LMAdEngine::startupWithAppIDAdSlotDescriptions("bowling-app", {LMAdSlotDescription(1, "lmBanner")});
    auto& manager = LMController::sharedController().clientManager();
    // For each attempt, nothing is logged just short of its time-out (79.9 s with no client).
    // Another 0.2 s (80.1 s) ends the attempt. The first two endings are followed by a new
    // request, which the next turn waits for; only the third logs the give-up message.
    for (size_t attempt = 1; attempt <= 3; ++attempt) {
      ASSERT_TRUE(platform::testutil::waitUntil([&] { return peer.requests(kUpdatePath).size() == before + attempt; }));
      testing::internal::CaptureStderr();
      sandbox.clock().advance(attemptSeconds - 0.1);
      RunLoop::main().runOnce();
      // Not yet given up on, nor tried again.
      EXPECT_EQ(std::string::npos, testing::internal::GetCapturedStderr().find("the client update request timed out"))
          << attempt;
      testing::internal::CaptureStderr();
      sandbox.clock().advance(0.2);
      RunLoop::main().runOnce();
      const std::string log = testing::internal::GetCapturedStderr();
      EXPECT_EQ(attempt == 3, log.find("the client update request timed out") != std::string::npos) << attempt;
    }
    quiet();
    EXPECT_EQ(peer.requests(kUpdatePath).size(), before + 3);
    // A hung update leaves the installed client, or the lack of one, as it was.
    EXPECT_EQ(manager.clientVersion(), withClient ? "1.0" : "0.0");
    // Frees the held requests before relaunching, so the next pass starts with none open.
    peer.releaseHanging();
    relaunch();
  }
}

}  // namespace
