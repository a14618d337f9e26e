// The fake server's client scripts are plain ES5 and speak only the command
// grammar: run in a bare script engine with stand-ins of the page objects,
// they queue exactly the commands the native side serves.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "platform/web/script_context.h"
#include "tests/peers/lumen_peer.h"

namespace {

// The bridge's queue, and page objects whose functions queue their commands
// with every value in double quotes (BridgeDriver and BridgeDisplay as the
// bridge generates them from their command methods).
constexpr const char* kPageObjects = R"JS(
var g_commandQueue = [];
function sendCommand(c) { g_commandQueue.push(c); }
function commandList() { var all = g_commandQueue.join("\n"); g_commandQueue = []; return all; }
var UserInfo = { getServerURL: function() { return "http://127.0.0.1:1/AdBridgeServer"; } };
var BridgeLib = {
  log: function(t) { sendCommand('log:"' + t + '";'); },
  sqlExecute: function(s) { sendCommand('sqlExecute:"' + s + '";'); },
  unzipContentsOfURLToFolderWithCallback: function(u, f, c) {
    sendCommand('unzipContentsOfURL:"' + u + '" toFolder:"' + f + '" callback:"' + c + '";'); },
  loadStringFromFileWithCallback: function(p, c) { sendCommand('loadStringFromFile:"' + p + '" callback:"' + c + '";'); }
};
var BridgeDriver = {
  notifyInitSucceeded: function() { sendCommand("bridge_notifyInitSucceeded;"); },
  setState: function(s) { sendCommand('bridge_setState:"' + s + '";'); },
  notifyAdFetchSucceededForSlotNamedDlTimeExpiration: function(n, d, e) {
    sendCommand('bridge_notifyAdFetchSucceededForSlotNamed:"' + n + '" dlTime:"' + d + '" expiration:"' + e + '";'); },
  notifyAdFetchFailedForSlotNamed: function(n) { sendCommand('bridge_notifyAdFetchFailedForSlotNamed:"' + n + '";'); }
};
var BridgeDisplay = {
  notifyAdContentWillLoad: function() { sendCommand("bridge_notifyAdContentWillLoad;"); },
  notifyAdContentDidLoad: function() { sendCommand("bridge_notifyAdContentDidLoad;"); },
  notifyAdViewNeedsDisplay: function() { sendCommand("bridge_notifyAdViewNeedsDisplay;"); },
  trackImpression: function() { sendCommand("bridge_trackImpression;"); }
};
var document = { title: "", body: { children: [], appendChild: function(c) { this.children.push(c); } },
                 createElement: function(t) { return { tagName: t, style: {}, textContent: "" }; } };
)JS";

// A fresh fixture, and so a fresh script engine, is made for each test; kPageObjects must be run
// before a client script because the scripts call BridgeLib, BridgeDriver, BridgeDisplay and
// UserInfo as globals, and every command goes through sendCommand into g_commandQueue.
class LumenClientScriptsTest : public ::testing::Test {
 protected:
  platform::web::ScriptContext script{platform::web::ScriptLimits{}, nullptr};

  // A failing ASSERT here returns only from this helper. The test is marked failed with the
  // engine's message but goes on, so later expectations may report on a partly filled queue.
  void run(const std::string& code) {
    const auto r = script.evaluate(code);
    ASSERT_EQ(r.outcome, platform::web::ScriptContext::Outcome::Ok) << r.message;
  }
  // Drains the queue: commandList() joins it with newlines and empties it, and the text is split
  // back on each newline. So "a;" newline "b;" gives two commands, and an empty queue gives an
  // empty vector. A value holding a newline would split its command in two.
  std::vector<std::string> commands() {
    const std::string all = script.evaluate("commandList();").value;
    std::vector<std::string> out;
    size_t start = 0;
    while (start < all.size()) {
      const size_t end = all.find('\n', start);
      out.push_back(all.substr(start, end == std::string::npos ? std::string::npos : end - start));
      // The last piece has no newline after it, so npos takes the rest and ends the loop.
      if (end == std::string::npos) break;
      start = end + 1;
    }
    return out;
  }
  // A command of the grammar: a bare selector, or keyword:"value" pairs.
  static bool wellFormed(const std::string& command) {
    // Either a bare selector such as bridge_trackImpression; or a selector with a first
    // keyword:"value" pair followed by space-separated pairs whose keywords have no underscore,
    // ending in one semicolon. A value may hold anything but a double quote, so a quote inside
    // page text breaks the match.
    static const std::regex grammar(R"RE(^([A-Za-z_]+|[A-Za-z_]+:"[^"]*"( [A-Za-z]+:"[^"]*")*);$)RE");
    return std::regex_match(command, grammar);
  }
};

TEST_F(LumenClientScriptsTest, TheDriverInitialisesAndFetchesThroughCommands) {
  run(kPageObjects);
  run(peers::LumenPeer::driverScript());
  run(R"(driverInit('[{name:"lmBanner",size:1},{name:"lmFullScreen",size:2}]');)");
  auto sent = commands();
  ASSERT_EQ(sent.size(), 4u);
  // rfind at position 0 is a starts-with test: only the statement's opening is pinned, not its
  // columns.
  EXPECT_EQ(sent[0].rfind("sqlExecute:\"CREATE TABLE IF NOT EXISTS ads", 0), 0u);
  EXPECT_EQ(sent[1], "log:\"driver ready with 2 slots\";");
  EXPECT_EQ(sent[2], "bridge_notifyInitSucceeded;");
  EXPECT_EQ(sent[3], "bridge_setState:\"1\";");

  run("fetchAdForSlotNamed('lmBanner');");
  sent = commands();
  ASSERT_EQ(sent.size(), 1u);
  std::smatch m;
  // The two captures are the folder's timestamp and the dlTime in the callback; %d stays in the
  // callback text for the native side to fill with the unzip's outcome.
  ASSERT_TRUE(std::regex_match(sent[0], m,
                               std::regex(R"RE(unzipContentsOfURL:"http://127.0.0.1:1/AdBridgeServer/ad/lmBanner.zip" )RE"
                                          R"RE(toFolder:"LM/Content/lmBanner/([0-9]+)" callback:"adFetched\('lmBanner','([0-9]+)',%d\)";)RE")))
      << sent[0];
  // Both captures hold the same value, so the stored ad's dlTime names the folder its package was
  // unzipped into.
  EXPECT_EQ(m[1], m[2]);

  // Outcome 1 succeeds: the expiration is dlTime plus an hour in milliseconds, 1700000000000 +
  // 3600000 = 1700003600000, and after the report the page sets state 1 again.
  run("adFetched('lmBanner','1700000000000',1);");
  sent = commands();
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0], "sqlExecute:\"INSERT INTO ads (slotName, dlTime, expiration, trackers) VALUES "
                     "('lmBanner',1700000000000,1700003600000,"
                     // the tracker: "http://127.0.0.1:1/AdBridgeServer/impression/lmBanner" in base 64
                     "'aHR0cDovLzEyNy4wLjAuMToxL0FkQnJpZGdlU2VydmVyL2ltcHJlc3Npb24vbG1CYW5uZXI=')\";");
  EXPECT_EQ(sent[1], "bridge_notifyAdFetchSucceededForSlotNamed:\"lmBanner\" dlTime:\"1700000000000\" "
                     "expiration:\"1700003600000\";");
  EXPECT_EQ(sent[2], "bridge_setState:\"1\";");
  // Outcome 0 is a failure, and its report for the slot comes first.
  run("adFetched('lmBanner','1700000000001',0);");
  sent = commands();
  EXPECT_EQ(sent[0], "bridge_notifyAdFetchFailedForSlotNamed:\"lmBanner\";");
  // Both answers come back from one evaluation, joined by a comma: only the file: URL may load.
  EXPECT_EQ(script.evaluate("shouldStartLoadWithRequest('file:///x') + ',' + shouldStartLoadWithRequest('http://x');").value,
            "true,false");
}

TEST_F(LumenClientScriptsTest, TheAdPageReportsEachStep) {
  run(kPageObjects);
  run(peers::LumenPeer::displayScript());
  run("displayAd('lmBanner',1700000000000,320,48,0,2);");
  // showAd is called with the ad's text, as the native side would fill %s in the
  // loadStringFromFile callback.
  run("showAd('Bowl a perfect game'); adViewDisplayed(); centerAd(320,48,false);");
  const auto sent = commands();
  ASSERT_EQ(sent.size(), 5u);
  EXPECT_EQ(sent[0], "bridge_notifyAdContentWillLoad;");
  EXPECT_EQ(sent[1], "loadStringFromFile:\"LM/Content/lmBanner/1700000000000/ad.txt\" callback:\"showAd(%s)\";");
  EXPECT_EQ(sent[4], "bridge_trackImpression;");
  for (const auto& c : sent) EXPECT_TRUE(wellFormed(c)) << c;
  EXPECT_EQ(script.evaluate("document.title").value, "Bowl a perfect game");
  // The text is drawn as text (never as markup), the banner's height.
  EXPECT_EQ(script.evaluate("document.body.children[0].textContent").value, "Bowl a perfect game");
  // cssText is searched for the height written with no space after the colon.
  EXPECT_NE(script.evaluate("document.body.children[0].style.cssText").value.find("height:48px"), std::string::npos);
}

}  // namespace
