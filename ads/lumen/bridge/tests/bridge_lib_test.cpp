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
#include "ads/lumen/core/LMContentFolder.h"
#include "ads/lumen/store/LMAsyncCommandManager.h"
#include "ads/lumen/store/LMDatabase.h"
#include "ads/lumen/views/LMAdViewHost.h"
#include "platform/net/url_loader.h"
#include "platform/runloop/run_loop.h"
#include "platform/testing/sandbox.h"
#include "platform/testing/wait.h"
#include "platform/web/web_view.h"
#include "tests/peers/lumen_peer.h"
#include "tests/peers/peer_host.h"
#include "tests/peers/refused_port.h"

namespace {

namespace fs = std::filesystem;

// Each test gets a fresh sandbox, web view, handler and bridge. Members are built in declaration
// order, so `lib` already exists when SetUp hands it to the bridge.
class LumenBridgeLibTest : public ::testing::Test {
 protected:
  void SetUp() override {
    LMController::sharedController().setExecMode(1);  // a tick takes every queued command
    // Made before the bridge so tests can put files and links straight into the content folder, as
    // the path test does with its link.
    fs::create_directories(LMController::lmContentDir());
    view = std::make_shared<platform::web::WebView>();
    // The bridge shares `lib` with the fixture, so the test can read the handler's worker and
    // download counts while the page drives it.
    bridge = std::make_unique<LMJavascriptBridge>(0, view, lib);
    // `got` is the array that every callback template in these tests pushes into; page() empties
    // it and reads it back.
    bridge->loadJavascriptStringExecuteBaseURL("var got = [];", "", "file:///lumen/");
    settle();
  }
  // The exec mode, settings and content written by a test live on the shared controller, so it is
  // reset after the bridge is dropped.
  void TearDown() override {
    bridge.reset();
    LMController::resetForTesting();
  }
  // An ASSERT in a void helper returns only from the helper, but the fatal failure is still
  // recorded on the test.
  void settle() { ASSERT_TRUE(lumenSettled()); }
  // Runs page script, lets its commands through and waits for their answers.
  std::string page(const std::string& script) {
    // Emptying `got` in the same evaluation means the result holds only this script's answers.
    view->evaluate("got = [];" + script);
    // Three half-second steps let a poll take the commands, the workers answer and the callbacks
    // run. A script needing more rounds would read a partial `got`.
    for (int i = 0; i < 3; ++i) {
      sandbox.clock().advance(0.5);
      settle();
    }
    // Joining with '|' keeps empty answers visible. Three answers with the last one empty read
    // "fine|ZmluZQ==|".
    return view->evaluate("got.join('|')");
  }
  // Moves the clock on a little at a time (statements under way have their
  // time on it) until the page has `count` answers.
  bool answered(size_t count) {
    const auto done = [&] { return view->evaluate("got.length") == std::to_string(count); };
    // This gives up after 2000 steps of 0.1 s, that is 200 s of sandbox time. Each step pumps the
    // main loop and then waits up to 10 ms of real time for the count.
    for (int i = 0; i < 2000; ++i) {
      sandbox.clock().advance(0.1);
      platform::RunLoop::main().pumpUntilIdle(0.1);
      if (platform::RunLoop::main().runUntil(done, 0.01)) return true;
    }
    return false;
  }
  static fs::path content() { return LMController::lmContentDir(); }
  // A missing file reads as an empty string, because the stream never opens.
  static std::string read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  // Declared first, so it is built before the view, handler and bridge and destroyed after them.
  // Its clock is the one the SQL time limit and the polls run on.
  platform::testutil::Sandbox sandbox;
  std::shared_ptr<platform::web::WebView> view;
  // Shared because the bridge holds the same handler.
  std::shared_ptr<LMStandardCommandHandler> lib = std::make_shared<LMStandardCommandHandler>();
  std::unique_ptr<LMJavascriptBridge> bridge;
};

// A statement that runs until something stops it (it never yields a row).
constexpr const char* kEndless = "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x+1 FROM c) SELECT count(*) FROM c";

// The link points out of the sandbox's content folder, so any accepted path through it would reach
// `outside`.
TEST_F(LumenBridgeLibTest, PagePathsStayInsideTheContentFolderWithNoLinkOnTheWay) {
  const fs::path outside = sandbox.root() / "outside";
  fs::create_directories(outside);
  fs::create_symlink(outside, content() / "link");
  struct Case {
    const char* path;
    bool accepted;
  };
  // "." is allowed but ".." is not. The folder itself, backslashes, absolute paths and the empty
  // path are refused.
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
  // No part longer than a file name may be.
  EXPECT_TRUE(LMStandardCommandHandler::localPathForPagePath("LM/Content/" + std::string(255, 'n') + "/x"));
  // 255 bytes is kMaxPathPartBytes; one more is refused.
  EXPECT_FALSE(LMStandardCommandHandler::localPathForPagePath("LM/Content/" + std::string(256, 'n') + "/x"));

  // Through the page: nothing is written, read or deleted outside.
  std::ofstream(outside / "secret") << "keep";
  // The only callback in this script is the refused read through the link, and it answers
  // "(null)". The refused writes and deletes answer nothing.
  EXPECT_EQ(page("BridgeLib.fileWriteString('LM/Content/link/secret', 'lost');"
                 "BridgeLib.fileWriteString('LM/Content/../../escaped', 'x');"
                 "BridgeLib.deleteFile('LM');"
                 "BridgeLib.deleteFile('LM/Content/link');"
                 "BridgeLib.loadStringFromFileWithCallback('LM/Content/link/secret', 'got.push(%s)');"
                 "BridgeLib.fileWriteString('LM/Content/ad/1/ad.txt', 'fine');"),
            "(null)");
  EXPECT_EQ(read(outside / "secret"), "keep");
  EXPECT_FALSE(fs::exists(LMController::localFileBasePath() / "escaped"));
  // deleteFile('LM') left the base folder and its database in place.
  EXPECT_TRUE(fs::exists(LMController::lmBaseDir() / "lumendb.sql"));
  // Deleting through the page did not remove the link itself.
  EXPECT_TRUE(fs::is_symlink(content() / "link"));
  EXPECT_EQ(read(content() / "ad/1/ad.txt"), "fine");
  // A missing file is answered with an empty string, not "(null)": compare the refused read above.
  EXPECT_EQ(page("BridgeLib.loadStringFromFileWithCallback('LM/Content/ad/1/ad.txt', 'got.push(%s)');"
                 "BridgeLib.loadBase64StringFromFileWithCallback('LM/Content/ad/1/ad.txt', 'got.push(%s)');"
                 "BridgeLib.loadBase64StringFromFileWithCallback('LM/Content/none', 'got.push(%s)');"),
            "fine|ZmluZQ==|");
}

// Each refused statement answers "[]". Reading user_version back gives [[0]], so setting it to 5
// did not take.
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
  // The ATTACH made no file, and neither does VACUUM INTO below.
  EXPECT_FALSE(fs::exists(attached));
  page("BridgeLib.sqlExecute(\"VACUUM INTO '" + attached.string() + "'\");");
  EXPECT_FALSE(fs::exists(attached));
  // The store's own statements keep their pragmas.
  EXPECT_FALSE(LMController::sharedController().database()->sqlExecute("PRAGMA max_page_count").empty());
}

// The blob x'00ff' comes back as null in the JSON rows.
TEST_F(LumenBridgeLibTest, SqlAnswersAreTheRowsAsJsonTextInAString) {
  EXPECT_EQ(page("BridgeLib.sqlExecute('CREATE TABLE t (a, b)');"
                 "BridgeLib.sqlExecute(\"INSERT INTO t VALUES (1, 'x'), (2, 'y'), (3, x'00ff')\");"
                 "BridgeLib.sqlExecuteWithCallback('SELECT a, b FROM t ORDER BY a', 'got.push(%s)');"),
            R"([[1,"x"],[2,"y"],[3,null]])");
}

// Four bounds are checked: rows (10000), answer bytes (1048576), time (1 s of sandbox clock) and
// the store being usable afterwards, which the final setting read shows.
TEST_F(LumenBridgeLibTest, PageSqlStopsAtItsRowsBytesAndTimeAnsweringAnErrorAndTheStoreIsFreeAfter) {
  LMController::sharedController().database()->sqlExecute("INSERT INTO settings VALUES('n', 7)");
  const std::string rows = "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x+1 FROM c LIMIT 3000000) SELECT x FROM c";
  // Each row is 100000 hex characters, so the 1048576-byte bound is passed on the 11th of the 100
  // rows.
  const std::string bytes =
      "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x+1 FROM c LIMIT 100) SELECT hex(zeroblob(50000)) FROM c";
  // This closes the SQL string literal and supplies a template that pushes only the `error` field
  // of the parsed answer.
  const std::string answer = "', 'got.push(JSON.parse(%s).error)');";
  view->evaluate("got = []; BridgeLib.sqlExecuteWithCallback('" + rows + answer + "BridgeLib.sqlExecuteWithCallback('" +
                 bytes + answer + "BridgeLib.sqlExecuteWithCallback('" + kEndless + answer +
                 "BridgeLib.sqlExecute('" + kEndless + "');"
                 "BridgeLib.getSettingWithCallback('n', 'got.push(%qi)');");
  // The first two meet their rows and bytes while the clock stands still
  // (however slow the machine); then the clock ends the endless ones.
  sandbox.clock().advance(0.5);
  platform::RunLoop::main().pumpUntilIdle(0.1);
  // waitUntil waits in real time without moving the sandbox clock, so only the row and byte limits
  // can have answered here.
  ASSERT_TRUE(platform::testutil::waitUntil([&] { return view->evaluate("got.length") == "2"; }))
      << view->evaluate("got.join('|')");
  // Now the clock moves, and the 1 s limit ends both endless statements. The one without a
  // callback answers nothing, so the fourth answer is the setting 7.
  ASSERT_TRUE(answered(4)) << view->evaluate("got.join('|')");
  EXPECT_EQ(view->evaluate("got.join('|')"),
            "more than 10000 rows (kMaxPageSqlRows)|an answer over 1048576 bytes (kMaxPageSqlResultBytes)|"
            "longer than 1 s (kPageSqlSeconds)|7");
  // Within its bounds a statement answers its rows.
  EXPECT_EQ(page("BridgeLib.sqlExecuteWithCallback('WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x+1 FROM c "
                 "LIMIT 10000) SELECT count(*) FROM c', 'got.push(%s)');"),
            "[[10000]]");
}

// The endless statement and cap - 1 setting reads fill the workers. The rest of the 40 reads are
// refused without an answer, and only the SQL callback hears the refusal.
TEST_F(LumenBridgeLibTest, APageHasBoundedWorkWaitingOnTheWorkersAndBoundedDownloads) {
  LMController::sharedController().database()->sqlExecute("INSERT INTO settings VALUES('n', 7)");
  const size_t cap = LMStandardCommandHandler::kMaxWorkerCommands;
  // The store is held by one statement while the page asks for more: every
  // command of one poll is counted before any answer comes back.
  view->evaluate("got = []; BridgeLib.sqlExecute('" + std::string(kEndless) + "');"
                 "for (var i = 0; i < 40; i++) BridgeLib.getSettingWithCallback('n', 'got.push(%qi)');"
                 "BridgeLib.sqlExecuteWithCallback('SELECT 1', 'got.push(JSON.parse(%s).error)');");
  EXPECT_GT(bridge->poll(), 40);
  // Counted before any answer runs, since the endless statement still holds the store.
  EXPECT_EQ(lib->workerCommandCount(), cap);
  EXPECT_EQ(view->evaluate("got.join()"), "refused: too many commands waiting (kMaxPageWorkerCommands)");
  ASSERT_TRUE(answered(cap));  // the refusal and cap - 1 settings
  settle();
  EXPECT_EQ(view->evaluate("got.length"), std::to_string(cap));
  // Each answer releases its hold on the work token once it has run, so the count returns to zero.
  EXPECT_EQ(lib->workerCommandCount(), 0u);

  // Downloads to a refused port fail rather than hang.
  peers::RefusedPort refused;
  view->evaluate("got = []; for (var i = 0; i < 10; i++)"
                 " BridgeLib.writeFileWithContentsOfURLWithCallback('LM/Content/f' + i, '" + refused.baseURL() +
                 "/x', 'got.push(%d)');");
  bridge->poll();
  EXPECT_EQ(lib->pendingDownloadCount(), LMStandardCommandHandler::kMaxDownloads);
  // Ten were asked for and two were answered 0 at once, so this expectation holds only while
  // kMaxDownloads is 8.
  EXPECT_EQ(view->evaluate("got.join()"), "0,0");  // refused at once
  settle();
  // The eight that started each answer once they fail, so all ten are answered.
  EXPECT_EQ(view->evaluate("got.length"), "10");
}

TEST_F(LumenBridgeLibTest, QuitInterruptsThePagesStatementAndDropsWhatWaitsBehindIt) {
  auto& db = LMController::sharedController().dbQueryManager();
  view->evaluate("BridgeLib.sqlExecute('" + std::string(kEndless) + "');"
                 "BridgeLib.sqlExecuteWithCallback('" + std::string(kEndless) + "', 'got.push(%s)');");
  bridge->poll();
  // The first runs, the second waits behind it.
  ASSERT_TRUE(platform::testutil::waitUntil([&] { return db.commandQueue().numPendingCommands() == 1; }));
  // Read before shutdown, so the check below sees only what shutdown itself adds.
  const unsigned letGo = LMAsyncCommandManager::workersLetGo();
  bridge.reset();
  LMController::sharedController().shutdown();
  EXPECT_FALSE(LMController::hasSharedController());
  // Stopped, not waited out.
  EXPECT_EQ(LMAsyncCommandManager::workersLetGo(), letGo);
}

// setSettingBase64String stores its text as given ('aGk=' stays 'aGk='). A missing id and a
// template with two %s are not answered, which leaves "7|ab".
TEST_F(LumenBridgeLibTest, SettingsAreStoredAndAnsweredByKind) {
  EXPECT_EQ(page("BridgeLib.setSettingNumber('n', 7);"
                 "BridgeLib.setSettingString(\"it's\", 'ab');"
                 "BridgeLib.setSettingBase64String('d', 'aGk=');"
                 "BridgeLib.getSettingWithCallback('n', 'got.push(%qi)');"
                 "BridgeLib.getSettingWithCallback(\"it's\", 'got.push(%s)');"
                 "BridgeLib.getSettingWithCallback('missing', 'got.push(%s)');"
                 "BridgeLib.getSettingWithCallback('n', 'got.push(%s %s)');"),
            "7|ab");
  auto& db = *LMController::sharedController().database();
  const auto stored = db.sqlExecute("SELECT data FROM settings WHERE id='d'");
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0][0].asString(), "aGk=");
  // A value that is no text or number is answered by its description.
  db.sqlExecute("INSERT OR REPLACE INTO settings (id, data) VALUES ('none', NULL), ('bytes', X'0a0b0c0d0e')");
  EXPECT_EQ(page("BridgeLib.getSettingWithCallback('none', 'got.push(%s)');"
                 "BridgeLib.getSettingWithCallback('bytes', 'got.push(%s)');"),
            "<null>|<0a0b0c0d 0e>");
}

TEST_F(LumenBridgeLibTest, ExecModeControllerPropertiesAndCallbacks) {
  // The page sees exec mode 0 before its own setExecMode even though SetUp set the controller's
  // mode to 1. The answers show that %x, the 'database' property and the log callback are not
  // answered.
  EXPECT_EQ(page("BridgeLib.getExecModeWithCallback('got.push(%d)');"
                 "BridgeLib.setExecMode(1);"
                 "BridgeLib.getExecModeWithCallback('got.push(%d)');"
                 "BridgeLib.getExecModeWithCallback('got.push(%x)');"
                 "BridgeLib.getControllerPropertyWithCallback('menuDisplayTime', 'got.push(%s)');"
                 "BridgeLib.getControllerPropertyWithCallback('exitItemDisplayTime', 'got.push(%s)');"
                 "BridgeLib.getControllerPropertyWithCallback('sdkAccelerometerUpdateInterval', 'got.push(%s)');"
                 "BridgeLib.getControllerPropertyWithCallback('database', 'got.push(%s)');"
                 "BridgeLib.setControllerProperty('exitItemDisplayTime', '2.5');"
                 "BridgeLib.setControllerProperty('sdkAccelerometerUpdateInterval', '0.05');"
                 "BridgeLib.getControllerPropertyWithCallback('sdkAccelerometerUpdateInterval', 'got.push(%s)');"
                 "BridgeLib.callback('got.push(9)');"
                 "BridgeLib.getLogContentsWithCallback('got.push(1)');"
                 "BridgeLib.resetLogContents();"),
            "0|1|10|4|1000|0.05|9");  // the defaults: Menu after 10 s, Done after 4 s, readings every 1000 s
  EXPECT_EQ(bridge->execMode(), 1);
  // exitItemDisplayTime was set but not read back through the page, so it is checked on the
  // controller.
  EXPECT_DOUBLE_EQ(LMController::sharedController().exitItemDisplayTime(), 2.5);
  // The interval an ad's next capture of the accelerometer asks for.
  EXPECT_DOUBLE_EQ(LMAdViewHost::shared().sdkAccelerometerUpdateInterval(), 0.05);
}

TEST_F(LumenBridgeLibTest, WhatPagesWriteKeepsTheContentFolderWithinItsBytesAndEntries) {
  // Nearly full of bytes: one large file (sparse, it takes no disk).
  const fs::path big = content() / "big.bin";
  std::ofstream(big).close();
  // This leaves 100 bytes free. a.txt at 50 fits, leaving 50. b.txt at 60 does not. Replacing
  // a.txt with 110 would need 60 more and is refused. Replacing it with 90 needs 40 more and fits.
  fs::resize_file(big, LMContentFolder::kMaxBytes - 100);
  const auto text = [](char c, size_t n) { return "'" + std::string(n, c) + "'"; };
  page("BridgeLib.fileWriteString('LM/Content/a.txt', " + text('a', 50) + ");"
       "BridgeLib.fileWriteString('LM/Content/b.txt', " + text('b', 60) + ");"
       "BridgeLib.fileWriteString('LM/Content/a.txt', " + text('c', 110) + ");"
       "BridgeLib.fileWriteString('LM/Content/a.txt', " + text('d', 90) + ");");
  EXPECT_EQ(read(content() / "a.txt"), std::string(90, 'd'));  // replacing takes what the old bytes took
  EXPECT_FALSE(fs::exists(content() / "b.txt"));
  std::ofstream(sandbox.root() / "local.zip") << peers::LumenPeer::adPackage("lmBanner");
  const std::string local = "'file://" + (sandbox.root() / "local.zip").string() + "'";
  EXPECT_EQ(page("BridgeLib.writeFileWithContentsOfURLWithCallback('LM/Content/c.zip', " + local + ", 'got.push(%d)');"
                 "BridgeLib.unzipContentsOfURLToFolderWithCallback(" + local + ", 'LM/Content/pkg', 'got.push(%d)');"),
            "0|0");
  EXPECT_FALSE(fs::exists(content() / "c.zip"));
  EXPECT_FALSE(fs::exists(content() / "pkg"));

  // Room again; then nearly full of entries: a path whose folders do not
  // fit makes none of them.
  fs::remove(big);
  const auto used = LMContentFolder::usage().entries;
  fs::create_directories(content() / "many");
  // `many` plus the files numbered used + 1 up to kMaxEntries - 3 bring the total to kMaxEntries -
  // 2, leaving room for two entries.
  for (uint64_t i = used + 1; i < LMContentFolder::kMaxEntries - 2; ++i)
    std::ofstream(content() / "many" / std::to_string(i)).close();
  // x/y/f.txt needs three entries, so it is refused with none made. g.txt and h.txt take the last
  // two, and i.txt is refused.
  page("BridgeLib.fileWriteString('LM/Content/x/y/f.txt', 'f');"
       "BridgeLib.fileWriteString('LM/Content/g.txt', 'g');"
       "BridgeLib.fileWriteString('LM/Content/h.txt', 'h');"
       "BridgeLib.fileWriteString('LM/Content/i.txt', 'i');");
  EXPECT_FALSE(fs::exists(content() / "x"));
  EXPECT_TRUE(fs::exists(content() / "g.txt"));
  EXPECT_TRUE(fs::exists(content() / "h.txt"));
  EXPECT_FALSE(fs::exists(content() / "i.txt"));
  EXPECT_EQ(LMContentFolder::kMaxEntries, LMContentFolder::usage().entries);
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
  // One step of the clock starts the downloads; settle then runs in the wait until both answer.
  sandbox.clock().advance(0.5);
  ASSERT_TRUE(platform::testutil::waitUntil([&] {
    settle();
    return view->evaluate("got.length") == "2";
  }));
  // Each download answers 1: the unzip once its files are unpacked, and the plain write once the
  // file is stored.
  EXPECT_EQ(view->evaluate("got.join()"), "1,1");
  EXPECT_EQ(read(content() / "pkg/ad.txt"), "Bowl a perfect game at lmBanner");
  EXPECT_EQ(read(content() / "raw.zip"), peers::LumenPeer::adPackage("lmBanner"));
  // No download leaves a file with an extension in the base folder; lumendb.sql is the one entry
  // allowed one.
  for (const auto& e : fs::directory_iterator(LMController::lmBaseDir()))
    EXPECT_EQ(e.path().extension(), e.path().filename() == "lumendb.sql" ? ".sql" : "") << e.path();
}

}  // namespace
