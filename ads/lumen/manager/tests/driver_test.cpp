// The client driver and the ad manager: the driver script from the fake
// server initialises, fetches an ad package into the slot's folder, records
// it in the store and reports it; ads expire on the run loop's clock; the
// stored ads are reconciled at start; the fetch queue waits for the page.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "ads/lumen/bridge/LMJavascriptBridge.h"
#include "ads/lumen/bridge/tests/lumen_settle.h"
#include "ads/lumen/controller/LMAdEngine.h"
#include "ads/lumen/controller/LMController.h"
#include "ads/lumen/manager/LMAdManager.h"
#include "ads/lumen/manager/LMClientDriver.h"
#include "ads/lumen/manager/LMClientManager.h"
#include "ads/lumen/store/LMAsyncCommandManager.h"
#include "ads/lumen/store/LMDatabase.h"
#include "ads/lumen/views/LMAdView.h"
#include "ads/lumen/views/LMAdViewHost.h"
#include "ads/lumen/views/LMAdViewInternal.h"
#include "ads/lumen/views/LMFullScreenAdWindow.h"
#include "platform/foundation/settings.h"
#include "platform/net/url_loader.h"
#include "platform/runloop/run_loop.h"
#include "platform/testing/sandbox.h"
#include "platform/testing/wait.h"
#include "platform/ui/application.h"
#include "platform/ui/controls/compositor.h"
#include "platform/ui/window.h"
#include "tests/peers/lumen_peer.h"
#include "tests/peers/peer_host.h"

namespace {

namespace fs = std::filesystem;
using peers::LumenPeer;

void settleAll() { ASSERT_TRUE(lumenSettled()); }

class Listener final : public LMAdManagerListener {
 public:
  void adDownloadedForSlotNamed(const std::string& name) override { heard.push_back(name); }
  std::vector<std::string> heard;
};

class LumenDriverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const auto& [k, v] : peer.settings(host.baseURL())) platform::Settings::shared().set(k, v);
  }
  void TearDown() override { LMController::resetForTesting(); }

  // Turns the loop in half-second steps of the clock until `done` holds.
  bool runUntil(const std::function<bool()>& done, double seconds = 60) {
    for (double t = 0; t <= seconds; t += 0.5) {
      settleAll();
      if (done()) return true;
      sandbox.clock().advance(0.5);
    }
    return done();
  }
  static platform::Array adRows() {
    return LMController::sharedController().database()->sqlExecute("SELECT slotName, dlTime, expiration FROM ads");
  }

  platform::testutil::Sandbox sandbox;
  LumenPeer peer;
  peers::PeerHost host{peer};
};

TEST_F(LumenDriverTest, TheServersDriverFetchesRecordsAndReportsAnAdThatThenExpires) {
  LMAdEngine::startupWithAppIDAdSlotDescriptions("bowling-app", {LMAdSlotDescription(1, "lmBanner")});
  auto& controller = LMController::sharedController();
  auto& driver = controller.clientManager().clientDriver();
  LMAdManager& manager = *controller.adManager();
  auto listener = std::make_shared<Listener>();
  ASSERT_TRUE(manager.registerListenerForSlotNamed(listener, "lmBanner"));
  EXPECT_FALSE(manager.registerListenerForSlotNamed(listener, "other"));

  ASSERT_TRUE(runUntil([&] { return manager.isAdFetchedForSlotNamed("lmBanner"); }));
  ASSERT_NE(driver.bridge(), nullptr);
  EXPECT_EQ(driver.bridge()->webView().evaluate("g_slots.length + ':' + g_slots[0].name + ':' + g_slots[0].size"),
            "1:lmBanner:1");
  const int64_t dlTime = manager.slotForName("lmBanner")->nextAdDlTime();
  const fs::path folder = LMController::lmContentDir() / "lmBanner" / std::to_string(dlTime);
  std::ifstream in(folder / "ad.txt");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "Bowl a perfect game at lmBanner");
  ASSERT_TRUE(runUntil([&] { return adRows().size() == 1; }, 2));
  EXPECT_EQ(adRows()[0][1].asInt(), dlTime);
  EXPECT_EQ(adRows()[0][2].asInt(), dlTime + 3600000);
  EXPECT_EQ(listener->heard, std::vector<std::string>{"lmBanner"});
  EXPECT_TRUE(runUntil([&] { return driver.state() == 1; }, 2));  // the page's last word on the fetch
  EXPECT_TRUE(manager.fetchQueue().empty());
  const auto zips = peer.requests("/AdBridgeServer/ad/lmBanner.zip");
  ASSERT_EQ(zips.size(), 1u);
  EXPECT_EQ(zips[0].problem, "");

  // The hour passes on the run loop's clock: the ad and its folder go, and a
  // replacement is fetched.
  sandbox.clock().advance(3600);
  ASSERT_TRUE(runUntil([&] { return peer.requests("/AdBridgeServer/ad/lmBanner.zip").size() == 2; }));
  EXPECT_FALSE(fs::exists(folder));
  ASSERT_TRUE(runUntil([&] { return manager.isAdFetchedForSlotNamed("lmBanner") && adRows().size() == 1; }));
  EXPECT_GT(manager.slotForName("lmBanner")->nextAdDlTime(), dlTime);
  EXPECT_EQ(listener->heard.size(), 2u);

  // A listener joining later hears of the waiting ad at once (and so do the others).
  auto late = std::make_shared<Listener>();
  manager.registerListenerForSlotNamed(late, "lmBanner");
  EXPECT_EQ(late->heard.size(), 1u);
  EXPECT_EQ(listener->heard.size(), 3u);
}

TEST_F(LumenDriverTest, ANameTheDriverRefusesLeavesTheFetchQueueAndFetchingGoesOn) {
  LMAdEngine::startupWithAppIDAdSlotDescriptions("bowling-app", {LMAdSlotDescription(1, "lmBanner")});
  auto& controller = LMController::sharedController();
  LMAdManager& manager = *controller.adManager();
  auto& driver = controller.clientManager().clientDriver();
  ASSERT_TRUE(runUntil([&] { return manager.isAdFetchedForSlotNamed("lmBanner") && driver.state() == 1; }));
  controller.setExecMode(1);
  // Any page can have the driver page report a failed fetch of an odd name.
  LMAdEngine::executeCommand("BridgeDriver.notifyAdFetchFailedForSlotNamed('lm-Banner')");
  runUntil([] { return false; }, 1);  // the page's poll takes the report
  sandbox.clock().advance(LMAdManager::kDefaultFetchReenqueueDelay);  // the odd name is queued again
  settleAll();
  EXPECT_TRUE(manager.fetchQueue().empty());
  // The slot's next fetch is not held behind it.
  manager.queueFetchForSlotNamed("lmBanner");
  ASSERT_TRUE(runUntil([&] { return peer.requests("/AdBridgeServer/ad/lmBanner.zip").size() == 2; }));
  EXPECT_TRUE(runUntil([&] { return manager.fetchQueue().empty() && driver.state() == 1; }));
}

TEST_F(LumenDriverTest, DriverCommandsAndFetchHandOff) {
  LMAdEngine::startupWithAppIDAdSlotDescriptions("bowling-app",
                                                 {LMAdSlotDescription(1, "lmBanner"), LMAdSlotDescription(2, "lmFull")});
  EXPECT_EQ(LMClientDriver::driverInitStatement(),
            "try {driverInit(&quot;[{name:\\&quot;lmBanner\\&quot;,size:1},{name:\\&quot;lmFull\\&quot;,size:2}]"
            "&quot;);} catch(e){BridgeLib.log('failed: ' + e);}");
  auto& driver = LMController::sharedController().clientManager().clientDriver();
  LMAdManager& manager = *LMController::sharedController().adManager();
  // Before the page is ready nothing is fetched.
  EXPECT_FALSE(driver.fetchAdForSlotNamed("lmBanner"));
  ASSERT_TRUE(runUntil([&] { return driver.bridge() && driver.bridge()->isLMJSLoaded(); }));
  auto* bridge = driver.bridge();
  // The driver page has the application and handle objects, not the ad's sound.
  EXPECT_EQ(bridge->commandHandlerForSelector("bridge_infoDictionaryValueForKey:withCallback:")->name(), "BridgeApp");
  EXPECT_EQ(bridge->commandHandlerForSelector("bridge_performSelector:onClass:withCallback:")->name(), "BridgeCocoa");
  EXPECT_EQ(bridge->commandHandlerForSelector("bridge_suspend"), nullptr);
  LMController::sharedController().setExecMode(1);

  driver.setState(2);
  EXPECT_FALSE(driver.fetchAdForSlotNamed("lmBanner"));
  EXPECT_TRUE(bridge->executeCocoaCommand("bridge_setState:\"3\";"));
  EXPECT_EQ(driver.state(), 2);
  // A failed fetch is queued again after 60 s unless the page says otherwise.
  bridge->webView().evaluate("var got = [];");
  bridge->executeCocoaCommand("bridge_getAdManagerProperty:\"fetchReenqueueDelay\" callback:\"got.push(%s)\";");
  EXPECT_EQ(bridge->webView().evaluate("got.join()"), "60");
  bridge->executeCocoaCommand("bridge_setAdManagerProperty:\"fetchReenqueueDelay\" value:\"5\";");
  bridge->executeCocoaCommand("bridge_setAdManagerProperty:\"slotDict\" value:\"x\";");
  EXPECT_DOUBLE_EQ(manager.fetchReenqueueDelay(), 5);
  bridge->webView().evaluate("var got = [];");
  bridge->executeCocoaCommand("bridge_getAdManagerProperty:\"fetchReenqueueDelay\" callback:\"got.push(%s)\";");
  bridge->executeCocoaCommand("bridge_getAdManagerProperty:\"nothing\" callback:\"got.push(%s)\";");
  EXPECT_EQ(bridge->webView().evaluate("got.join()"), "5");

  // The host's statements and poll interval reach the driver page.
  LMAdEngine::executeCommand("got.push('host')");
  LMController::sharedController().setDisabled(true);
  LMAdEngine::executeCommand("got.push('disabled')");
  LMController::sharedController().setDisabled(false);
  EXPECT_EQ(bridge->webView().evaluate("got.join()"), "5,host");
  LMAdEngine::setDownloadDelayInterval(0.25);
  EXPECT_DOUBLE_EQ(bridge->pollingTimerInterval(), 0.25);
  LMAdEngine::setDownloadDelayInterval(5);
  EXPECT_DOUBLE_EQ(bridge->pollingTimerInterval(), 0.25);

  // The navigation question goes to the page once its scripts are in.
  struct Case {
    const char* url;
    bool allowed;
  };
  for (const auto& c : {Case{"file:///x", true}, Case{"about:blank", false}, Case{"http://ads.example/a", false},
                        Case{"http://x/\");BridgeLib.log(\"", false}}) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(driver.webViewShouldStartLoadWithRequestNavigationType(bridge->webView(), platform::net::URLRequest(c.url),
                                                                     platform::web::NavigationType::Other),
              c.allowed);
  }

  // A failed fetch queues the slot again after the delay.
  ASSERT_TRUE(runUntil([&] { return manager.fetchQueue().empty() && driver.state() == 1; }));
  manager.adDownloadFailedForSlotNamed("nobody");
  driver.setState(2);
  sandbox.clock().advance(3);
  settleAll();
  EXPECT_TRUE(manager.fetchQueue().empty());
  sandbox.clock().advance(2.5);
  settleAll();
  EXPECT_EQ(manager.fetchQueue().size(), 1u);

  // Shut-down lets the page's last commands through, sixteen polls at most.
  bridge->webView().evaluate("var polls = 0; commandList = function() { polls++; return 'bridge_notifyInitFailed;'; };");
  driver.shutdown();
  EXPECT_EQ(bridge->webView().evaluate("polls"), "16");
}

// A fetch the driver hands to a ready page marks it under way (state 2), so
// the next is refused until the page reports and sets 1 again.
TEST_F(LumenDriverTest, AFetchHandedToThePageIsUnderWayUntilThePageIsReadyAgain) {
  LMAdEngine::startupWithAppIDAdSlotDescriptions("bowling-app", {LMAdSlotDescription(1, "lmBanner")});
  auto& driver = LMController::sharedController().clientManager().clientDriver();
  LMAdManager& manager = *LMController::sharedController().adManager();
  ASSERT_TRUE(runUntil([&] { return manager.fetchQueue().empty() && driver.state() == 1; }));
  EXPECT_TRUE(driver.fetchAdForSlotNamed("lmBanner"));
  EXPECT_EQ(driver.state(), 2);
  EXPECT_FALSE(driver.fetchAdForSlotNamed("lmBanner"));
  ASSERT_TRUE(runUntil([&] { return driver.state() == 1; }));  // the page's report
  EXPECT_EQ(peer.requests("/AdBridgeServer/ad/lmBanner.zip").size(), 2u);
}

TEST_F(LumenDriverTest, APageReloadsTheDriverScriptWithItsStatementOnItsBaseOrTheAdBase) {
  LMAdEngine::startupWithAppIDAdSlotDescriptions("bowling-app", {LMAdSlotDescription(1, "lmBanner")});
  auto& driver = LMController::sharedController().clientManager().clientDriver();
  ASSERT_TRUE(runUntil([&] { return driver.bridge() && driver.bridge()->isLMJSLoaded(); }));
  auto* bridge = driver.bridge();
  const std::string other = "file://" + (sandbox.root() / "other").string() + "/";
  struct Case {
    std::string command;  // %d: the case's mark
    std::string base;     // where the reloaded page stands
  };
  const Case cases[] = {
      {"bridge_reloadAndExecute:\"window.mark=%d\";", LMAdManager::adBaseURL()},
      {"bridge_reloadAndExecute:\"window.mark=%d\" baseURL:\"" + other + "\";", other},
      // A text that is no URL is no base: the ad base stands.
      {"bridge_reloadAndExecute:\"window.mark=%d\" baseURL:\"not a url\";", LMAdManager::adBaseURL()},
  };
  int mark = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    ++mark;
    std::string command = c.command;
    command.replace(command.find("%d"), 2, std::to_string(mark));
    ASSERT_TRUE(bridge->executeCocoaCommand(command));
    ASSERT_TRUE(runUntil(
        [&] { return bridge->isLMJSLoaded() && bridge->webView().evaluate("window.mark") == std::to_string(mark); }, 5));
    EXPECT_EQ(bridge->webView().request().url, c.base);
    EXPECT_EQ(bridge->webView().evaluate("typeof driverInit"), "function");  // the driver script again
  }
}

TEST_F(LumenDriverTest, ABannerViewHearsTheManagerShowsTheAdThroughItsBridgeAndItsDisplayFetchesTheNext) {
  LMAdEngine::startupWithAppIDAdSlotDescriptions("bowling-app",
                                                 {LMAdSlotDescription(1, "lmBanner"), LMAdSlotDescription(2, "lmFull")});
  // A full-screen slot brings the full-screen controller.
  EXPECT_NE(LMAdViewHost::shared().fullScreenAdController(), nullptr);
  LMAdManager& manager = *LMController::sharedController().adManager();
  LMAdSlot& slot = *manager.slotForName("lmBanner");
  auto view = LMAdView::adViewForSlotNamedDelegate("lmBanner", nullptr);
  auto window = std::make_shared<platform::ui::Window>(platform::ui::Screen::bounds());
  window->addSubview(view);
  EXPECT_FALSE(LMAdEngine::isAdReadyForSlotNamed("lmBanner"));

  // The manager tells the view of the download; its page (the server's display
  // script on the bridge) reads the ad's text through BridgeLib and reports the
  // content loaded and asks to be drawn through BridgeDisplay: the view's draw
  // on screen is the display.
  ASSERT_TRUE(runUntil([&] {
    platform::ui::renderViewTree(*window, 320, 480);
    return slot.dlTime() != 0;
  }));
  EXPECT_EQ(view->controller()->webView()->evaluate("document.title"), "Bowl a perfect game at lmBanner");
  EXPECT_TRUE(LMAdEngine::isAdReadyForSlotNamed("lmBanner"));  // the view's page is loaded
  EXPECT_EQ(LMAdViewHost::shared().adManagerRequests(), std::vector<std::string>{"fetch lmBanner"});
  // The page's impression report pings the shown ad's tracker from the store.
  ASSERT_TRUE(runUntil([&] { return peer.requests("/AdBridgeServer/impression/lmBanner").size() == 1; }));
  // The fetch reached the manager: the next ad comes from the server.
  ASSERT_TRUE(runUntil([&] { return peer.requests("/AdBridgeServer/ad/lmBanner.zip").size() == 2; }));
  ASSERT_TRUE(runUntil([&] { return slot.nextAdDlTime() != 0; }));
}

TEST_F(LumenDriverTest, StoredAdsAreReconciledAtStart) {
  auto& controller = LMController::sharedController();
  auto& db = *controller.database();
  db.sqlExecute("CREATE TABLE ads (slotName TEXT, dlTime INTEGER, expiration INTEGER, trackers TEXT)");
  const int64_t now = LMAdManager::currentTimeMillis();
  const fs::path root = LMController::lmContentDir();
  const fs::path outside = sandbox.root() / "outside";
  fs::create_directories(outside);
  struct Row {
    const char* slot;
    int64_t dlTime, expiration;
  };
  for (const Row& r : {Row{"lmBanner", now - 2000, now + 60000}, Row{"lmBanner", now - 1000, now + 60000},
                       Row{"lmFull", now - 3000, now - 1}, Row{"gone", now - 500, now + 60000},
                       Row{"../../../outside", now - 400, now + 60000}}) {
    db.sqlExecute("INSERT INTO ads VALUES (?, ?, ?, '')",
                  {platform::Value(r.slot), platform::Value(static_cast<long long>(r.dlTime)),
                   platform::Value(static_cast<long long>(r.expiration))});
    fs::create_directories(root / r.slot / std::to_string(r.dlTime));
  }
  LMAdManager manager({LMAdSlotDescription(1, "lmBanner"), LMAdSlotDescription(3, "lmFull")});
  EXPECT_EQ(manager.slotForName("lmBanner")->nextAdDlTime(), now - 1000);
  EXPECT_FALSE(manager.isAdFetchedForSlotNamed("lmFull"));
  EXPECT_EQ(manager.fetchQueue(), std::deque<std::string>{"lmFull"});
  const auto rows = db.sqlExecute("SELECT slotName, dlTime FROM ads");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0][1].asInt(), now - 1000);
  EXPECT_FALSE(fs::exists(root / "lmBanner" / std::to_string(now - 2000)));
  EXPECT_TRUE(fs::exists(root / "lmBanner" / std::to_string(now - 1000)));
  EXPECT_FALSE(fs::exists(root / "lmFull" / std::to_string(now - 3000)));
  EXPECT_FALSE(fs::exists(root / "gone"));
  EXPECT_TRUE(fs::exists(outside));  // a row's name never reaches the file system

  // Its expiration is on the run loop's clock; an ad shown by then stays.
  manager.slotForName("lmBanner")->setDlTime(now - 1000);
  manager.slotForName("lmBanner")->setNextAdDlTime(0);
  sandbox.clock().advance(61);
  settleAll();
  EXPECT_TRUE(fs::exists(root / "lmBanner" / std::to_string(now - 1000)));
  EXPECT_FALSE(manager.deleteAdForSlotNamed(1, "nobody"));
  EXPECT_TRUE(manager.deleteAdForSlotNamedFetchReplacement(now - 1000, "lmBanner", false));
  EXPECT_EQ(manager.slotForName("lmBanner")->dlTime(), 0);
  settleAll();
  EXPECT_TRUE(db.sqlExecute("SELECT * FROM ads").empty());
}

TEST(LumenAdManager, BaseURLAndExpiryArithmetic) {
  EXPECT_EQ(LMAdManager::adBaseURLForRootDir("/var/a b/LM/Content"), "file:///var//a%20b//LM//Content//");
  platform::testutil::Sandbox sandbox;
  const int64_t now = LMAdManager::currentTimeMillis();
  EXPECT_TRUE(LMAdManager::expirationTimeHasPassed(now - 1));
  EXPECT_FALSE(LMAdManager::expirationTimeHasPassed(now + 1));
  EXPECT_THROW(LMAdManager({LMAdSlotDescription(1, "a"), LMAdSlotDescription(2, "a")}), platform::Exception);
}

// The server's banner is a creative a player can tap: its page asks the SDK
// for the screen and then for the lanes' page, which opens in the browser
// over the game, and the host hears that the ad's landing page opened.
TEST_F(LumenDriverTest, ATapOnTheServersBannerOpensItsLandingPageInTheBrowser) {
  class Host : public LumenDelegate {
   public:
    void lumenClickthroughDidOpenForSlotNamed(const std::string& slot) override { opened.push_back(slot); }
    std::vector<std::string> opened;
  } delegate;
  auto& app = platform::ui::Application::shared();
  app.resetForTesting();
  app.launch(nullptr);
  LMAdEngine::startupWithAppIDAdSlotDescriptions("bowling-app", {LMAdSlotDescription(1, "lmBanner")});
  auto view = LMAdView::adViewForSlotNamedDelegate("lmBanner", &delegate);
  auto window = std::make_shared<platform::ui::Window>(platform::ui::Screen::bounds());
  window->makeKeyAndVisible();
  window->addSubview(view);
  LMAdSlot& slot = *LMController::sharedController().adManager()->slotForName("lmBanner");
  ASSERT_TRUE(runUntil([&] {
    platform::ui::renderViewTree(*window, 320, 480);
    return slot.dlTime() != 0 && view->controller()->view()->isUserInteractionEnabled();
  }));
  double time = 100;
  for (auto phase : {platform::ui::TouchPhase::began, platform::ui::TouchPhase::ended})
    app.sendTouch(1, phase, {160, 24}, time += 0.1);
  ASSERT_TRUE(runUntil([&] { return peer.requests("/AdBridgeServer/landing").size() == 1; }));
  LMAdViewInternal& banner = *view->controller();
  EXPECT_TRUE(banner.isBrowserMode());
  EXPECT_TRUE(banner.isExpanded());
  EXPECT_EQ(&banner, LMAdViewHost::shared().fullScreenAdWindow().contentController());
  EXPECT_EQ(std::vector<std::string>{"lmBanner"}, delegate.opened);
  // Done: the banner is back in its place.
  banner.dismissAnimated(false);
  EXPECT_EQ(view.get(), banner.view()->superview());
  view->removeFromSuperview();
  app.resetForTesting();
}

}  // namespace
