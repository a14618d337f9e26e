// BridgeLib, the services every page has: settings, SQL, files, downloads,
// the controller's properties and the exec mode, each answered through the
// page's callback template, and every refusal of what a page may not do.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "ads/lumen/bridge/LMJavascriptBridge.h"
#include "ads/lumen/bridge/LMStandardCommandHandler.h"
#include "ads/lumen/bridge/tests/lumen_settle.h"
#include "ads/lumen/controller/LMController.h"
#include "ads/lumen/store/LMAsyncCommandManager.h"
#include "ads/lumen/store/LMDatabase.h"
#include "platform/net/url_loader.h"
#include "platform/runloop/run_loop.h"
#include "platform/testing/sandbox.h"
#include "platform/testing/wait.h"
#include "platform/web/web_view.h"
#include "tests/peers/lumen_peer.h"
#include "tests/peers/peer_host.h"

namespace {

namespace fs = std::filesystem;

class LumenBridgeLibTest : public ::testing::Test {
 protected:
  void SetUp() override {
    LMController::sharedController().setExecMode(1);  // a tick takes every queued command
    fs::create_directories(LMController::lmContentDir());
    view = std::make_shared<platform::web::WebView>();
    bridge = std::make_unique<LMJavascriptBridge>(0, view, std::make_shared<LMStandardCommandHandler>());
    bridge->loadJavascriptStringExecuteBaseURL("var got = [];", "", "file:///lumen/");
    settle();
  }
  void TearDown() override {
    bridge.reset();
    LMController::resetForTesting();
  }
  void settle() { ASSERT_TRUE(lumenSettled()); }
  // Runs page script, lets its commands through and waits for their answers.
  std::string page(const std::string& script) {
    view->evaluate("got = [];" + script);
    for (int i = 0; i < 3; ++i) {
      sandbox.clock().advance(0.5);
      settle();
    }
    return view->evaluate("got.join('|')");
  }
  static fs::path content() { return LMController::lmContentDir(); }
  static std::string read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  platform::testutil::Sandbox sandbox;
  std::shared_ptr<platform::web::WebView> view;
  std::unique_ptr<LMJavascriptBridge> bridge;
};

TEST_F(LumenBridgeLibTest, PagePathsStayInsideTheContentFolderWithNoLinkOnTheWay) {
  const fs::path outside = sandbox.root() / "outside";
  fs::create_directories(outside);
  fs::create_symlink(outside, content() / "link");
  struct Case {
    const char* path;
    bool accepted;
  };
  const Case cases[] = {
      {"LM/Content/ad/1/ad.txt", true},
      {"LM/Content/ad/", true},
      {"LM/Content/./ad", true},
      {"LM/Content", false},  // the folder itself
      {"LM/Content/", false},
      {"LM/lumendb.sql", false},
      {"LM/Content/../lumendb.sql", false},
      {"LM/Content/ad/../../Config/driver.js", false},
      {"/etc/passwd", false},
      {"//etc/passwd", false},
      {"LM\\Content\\x", false},
      {"", false},
      {"LM/Content/link/x", false},
      {"LM/Content/link", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(LMStandardCommandHandler::localPathForPagePath(c.path).has_value(), c.accepted);
  }

  // Through the page: nothing is written, read or deleted outside.
  std::ofstream(outside / "secret") << "keep";
  EXPECT_EQ(page("BridgeLib.fileWriteString('LM/Content/link/secret', 'lost');"
                 "BridgeLib.fileWriteString('LM/Content/../../escaped', 'x');"
                 "BridgeLib.deleteFile('LM');"
                 "BridgeLib.deleteFile('LM/Content/link');"
                 "BridgeLib.loadStringFromFileWithCallback('LM/Content/link/secret', 'got.push(%s)');"
                 "BridgeLib.fileWriteString('LM/Content/ad/1/ad.txt', 'fine');"),
            "(null)");
  EXPECT_EQ(read(outside / "secret"), "keep");
  EXPECT_FALSE(fs::exists(LMController::localFileBasePath() / "escaped"));
  EXPECT_TRUE(fs::exists(LMController::lmBaseDir() / "lumendb.sql"));
  EXPECT_TRUE(fs::is_symlink(content() / "link"));
  EXPECT_EQ(read(content() / "ad/1/ad.txt"), "fine");
  EXPECT_EQ(page("BridgeLib.loadStringFromFileWithCallback('LM/Content/ad/1/ad.txt', 'got.push(%s)');"
                 "BridgeLib.loadBase64StringFromFileWithCallback('LM/Content/ad/1/ad.txt', 'got.push(%s)');"
                 "BridgeLib.loadBase64StringFromFileWithCallback('LM/Content/none', 'got.push(%s)');"),
            "fine|ZmluZQ==|");
}

TEST_F(LumenBridgeLibTest, PageSqlCannotAttachFilesOrChangeTheFileThroughPragmas) {
  const fs::path attached = sandbox.root() / "attached.db";
  EXPECT_EQ(page("BridgeLib.sqlExecuteWithCallback(\"ATTACH DATABASE '" + attached.string() +
                 "' AS x\", 'got.push(%s)');"
                 "BridgeLib.sqlExecuteWithCallback('PRAGMA user_version = 5', 'got.push(%s)');"
                 "BridgeLib.sqlExecuteWithCallback('PRAGMA journal_mode = OFF', 'got.push(%s)');"
                 "BridgeLib.sqlExecuteWithCallback('PRAGMA writable_schema', 'got.push(%s)');"
                 "BridgeLib.sqlExecuteWithCallback('PRAGMA user_version', 'got.push(%s)');"
                 "BridgeLib.sqlExecuteWithCallback('SELECT load_extension(1)', 'got.push(%s)');"),
            "[]|[]|[]|[]|[[0]]|[]");
  EXPECT_FALSE(fs::exists(attached));
  page("BridgeLib.sqlExecute(\"VACUUM INTO '" + attached.string() + "'\");");
  EXPECT_FALSE(fs::exists(attached));
  // The store's own statements keep their pragmas.
  EXPECT_FALSE(LMController::sharedController().database()->sqlExecute("PRAGMA max_page_count").empty());
}

TEST_F(LumenBridgeLibTest, SqlAnswersAreTheRowsAsJsonTextInAString) {
  EXPECT_EQ(page("BridgeLib.sqlExecute('CREATE TABLE t (a, b)');"
                 "BridgeLib.sqlExecute(\"INSERT INTO t VALUES (1, 'x'), (2, 'y'), (3, x'00ff')\");"
                 "BridgeLib.sqlExecuteWithCallback('SELECT a, b FROM t ORDER BY a', 'got.push(%s)');"),
            R"([[1,"x"],[2,"y"],[3,null]])");
}

TEST_F(LumenBridgeLibTest, SettingsAreStoredAndAnsweredByKind) {
  EXPECT_EQ(page("BridgeLib.setSettingNumber('n', 7);"
                 "BridgeLib.setSettingString(\"it's\", 'ab');"
                 "BridgeLib.setSettingBase64String('d', 'aGk=');"
                 "BridgeLib.getSettingWithCallback('n', 'got.push(%qi)');"
                 "BridgeLib.getSettingWithCallback(\"it's\", 'got.push(%s)');"
                 "BridgeLib.getSettingWithCallback('missing', 'got.push(%s)');"
                 "BridgeLib.getSettingWithCallback('n', 'got.push(%s %s)');"),
            "7|ab");
  EXPECT_EQ(LMController::sharedController().database()->sqlExecute("SELECT data FROM settings WHERE id='d'")[0][0].asString(),
            "aGk=");
}

TEST_F(LumenBridgeLibTest, ExecModeControllerPropertiesAndCallbacks) {
  EXPECT_EQ(page("BridgeLib.getExecModeWithCallback('got.push(%d)');"
                 "BridgeLib.setExecMode(1);"
                 "BridgeLib.getExecModeWithCallback('got.push(%d)');"
                 "BridgeLib.getExecModeWithCallback('got.push(%x)');"
                 "BridgeLib.getControllerPropertyWithCallback('menuDisplayTime', 'got.push(%s)');"
                 "BridgeLib.getControllerPropertyWithCallback('database', 'got.push(%s)');"
                 "BridgeLib.setControllerProperty('exitItemDisplayTime', '2.5');"
                 "BridgeLib.callback('got.push(9)');"
                 "BridgeLib.getLogContentsWithCallback('got.push(1)');"
                 "BridgeLib.resetLogContents();"),
            "0|1|10|9");
  EXPECT_EQ(bridge->execMode(), 1);
  EXPECT_DOUBLE_EQ(LMController::sharedController().exitItemDisplayTime(), 2.5);
}

TEST_F(LumenBridgeLibTest, DownloadsAreHttpOnlyAndAnswerOneOnlyOnceUnpacked) {
  peers::LumenPeer peer;
  peers::PeerHost host{peer};
  const std::string server = peers::LumenPeer::serverURL(host.baseURL());
  std::ofstream(sandbox.root() / "local.zip") << peers::LumenPeer::adPackage("lmBanner");
  EXPECT_EQ(page("BridgeLib.writeFileWithContentsOfURLWithCallback('LM/Content/a.zip', 'file://" +
                 (sandbox.root() / "local.zip").string() + "', 'got.push(%d)');"
                 "BridgeLib.unzipContentsOfURLToFolderWithCallback('ftp://x/y.zip', 'LM/Content/p', 'got.push(%d)');"
                 "BridgeLib.unzipContentsOfURLToFolderWithCallback('" + server + "/ad/lmBanner.zip', 'LM/Content/../p', 'got.push(%d)');"),
            "0|0|0");
  EXPECT_FALSE(fs::exists(content() / "a.zip"));
  EXPECT_EQ(peer.requests().size(), 0u);

  view->evaluate("got = [];"
                 "BridgeLib.unzipContentsOfURLToFolderWithCallback('" + server +
                 "/ad/lmBanner.zip', 'LM/Content/pkg', 'got.push(%d)');"
                 "BridgeLib.writeFileWithContentsOfURLWithCallback('LM/Content/raw.zip', '" + server +
                 "/ad/lmBanner.zip', 'got.push(%d)');");
  sandbox.clock().advance(0.5);
  ASSERT_TRUE(platform::testutil::waitUntil([&] {
    settle();
    return view->evaluate("got.length") == "2";
  }));
  EXPECT_EQ(view->evaluate("got.join()"), "1,1");
  EXPECT_EQ(read(content() / "pkg/ad.txt"), "Bowl a perfect game at lmBanner");
  EXPECT_EQ(read(content() / "raw.zip"), peers::LumenPeer::adPackage("lmBanner"));
  for (const auto& e : fs::directory_iterator(LMController::lmBaseDir()))
    EXPECT_EQ(e.path().extension(), e.path().filename() == "lumendb.sql" ? ".sql" : "") << e.path();
}

}  // namespace
