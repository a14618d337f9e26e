/*
 * Tests the command bridge both through an in-app browser and on its own. The tests check that a
 * page's navigation to a registered scheme reaches the handler and that script can answer back.
 * They check that the waiting list stops at kMaxPendingCommands and logs each time it fills, and
 * that only plain identifiers can be called while scheme matching ignores case. They also check
 * that script requested from another thread runs later on the main loop. Logger lines are
 * collected in lines, and the main loop is pumped so pages load and act.
 */
#include "webhost/command_bridge.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "platform/runloop/run_loop.h"
#include "platform/testing/sandbox.h"
#include "platform/web/web_view.h"
#include "webhost/in_app_browser.h"
#include "webhost/limits.h"

namespace webhost {
namespace {

// A stand-in page: it sends one command by navigation and keeps what its
// callback receives.
const char* kPage = R"PAGE(<html><head><script>
  window.got = 'none';
  function answer(a) { window.got = a.v; }
  window.send = function () { location.href = 'cmd://ping?x=1'; };
</script></head><body onload="send()">page</body></html>)PAGE";

class CommandBridgeTest : public ::testing::Test {
 protected:
  platform::testutil::Sandbox sandbox;
  std::vector<std::string> lines;
  // Pumping lets the page load, run its onload send() and have the handler's answer reach the
  // page.
  void pump() { platform::RunLoop::main().pumpUntilIdle(5); }
};

TEST_F(CommandBridgeTest, ACommandIsRoutedAndAnsweredByScript) {
  std::vector<std::string> commands;
  InAppBrowserOwner owner;
  UrlPolicy policy;
  // The policy must name the scheme as a bridge scheme, or the browser would never hand the
  // navigation to the bridge.
  policy.addBridgeScheme("cmd");
  InAppBrowser browser(&owner, policy, {}, [this](const std::string& l) { lines.push_back(l); });
  browser.makeWebView({{0, 0}, {320, 480}});
  CommandBridge& bridge = browser.bridge();
  // Registered in upper case while the page navigates to cmd:, so this also checks that scheme
  // matching ignores case.
  bridge.registerScheme("CMD", [&](const std::string& url) {
    commands.push_back(url);
    // The handler keeps, finds, forgets and then answers the message, so afterwards nothing is
    // pending and a second forget of m1 fails.
    bridge.remember("m1", platform::Dictionary{{"handler", "ping"}});
    EXPECT_TRUE(bridge.pendingMessageWith("handler", "ping"));
    ASSERT_TRUE(bridge.forget("m1"));
    EXPECT_TRUE(bridge.callFunction("answer", "{\"v\":7}"));
  });
  browser.webView()->loadHTMLStringBaseURL(kPage, "http://page.test/");
  pump();
  EXPECT_EQ(std::vector<std::string>{"cmd://ping?x=1"}, commands);
  // answer() set window.got to a.v, which is 7, and evaluate returns it as the string "7".
  EXPECT_EQ("7", bridge.evaluate("window.got"));
  EXPECT_FALSE(bridge.forget("m1"));
  EXPECT_TRUE(bridge.pendingMessages().empty());
  // The page's view was never taken to the command's address.
  EXPECT_EQ("http://page.test/", browser.currentURL());
  ASSERT_FALSE(lines.empty());
  // The first log line records the script that was run, and its result part is empty here.
  EXPECT_EQ("Executed JS string: answer({\"v\":7}), result: ", lines.front());
}

// A page whose commands never finish fills the waiting list to its bound and
// no further: the rest are refused, with one log line, until one finishes.
TEST_F(CommandBridgeTest, WaitingCommandsAreBounded) {
  InAppBrowserOwner owner;
  UrlPolicy policy;
  policy.addBridgeScheme("cmd");
  InAppBrowser browser(&owner, policy, {}, [this](const std::string& l) { lines.push_back(l); });
  browser.makeWebView({{0, 0}, {320, 480}});
  CommandBridge& bridge = browser.bridge();
  int refused = 0, n = 0;
  // Each command is kept under a new key 0, 1, 2 and so on; a false return from remember counts as
  // a refusal.
  bridge.registerScheme("cmd", [&](const std::string& url) {
    if (!bridge.remember(std::to_string(n++), platform::Dictionary{{"url", url}})) ++refused;
  });
  // The page sends 30 navigations every 10 ms and none of them ever finishes, so the list fills
  // quickly.
  browser.webView()->loadHTMLStringBaseURL(
      "<script>var i = 0; setInterval(function () { for (var k = 0; k < 30; k++) location.href = 'cmd://wait?i=' + i++; "
      "}, 10);</script>",
      "http://page.test/");
  platform::RunLoop::main().pumpUntilIdle(1);
  EXPECT_EQ(kMaxPendingCommands, bridge.pendingMessages().size());
  EXPECT_GT(refused, 0);
  // Despite many refusals there is exactly one log line, written when the bound is reached.
  EXPECT_EQ(1, std::count(lines.begin(), lines.end(), "The page has 100 commands waiting; more are refused"));
  // One finishes: the next command is kept again.
  ASSERT_TRUE(bridge.forget("0"));
  const int before = n;
  platform::RunLoop::main().pumpUntilIdle(0.1);
  EXPECT_EQ(kMaxPendingCommands, bridge.pendingMessages().size());
  EXPECT_TRUE(bridge.pendingMessages().count(std::to_string(before)));
  EXPECT_EQ(2, std::count(lines.begin(), lines.end(), "The page has 100 commands waiting; more are refused"));
}

TEST_F(CommandBridgeTest, OnlyPlainNamesAreCalledAndOtherSchemesPassThrough) {
  CommandBridge bridge;
  // The empty name, call syntax, a comment, a space and a newline are all rejected, both by the
  // check and by callFunction.
  for (const char* bad : {"", "a(1);b", "alert('x')//", "a b", "x\n"}) {
    EXPECT_FALSE(CommandBridge::isScriptIdentifier(bad)) << bad;
    EXPECT_FALSE(bridge.callFunction(bad, "{}")) << bad;
  }
  EXPECT_TRUE(CommandBridge::isScriptIdentifier("Greyhound.dispatch_$1"));
  int seen = 0;
  bridge.registerScheme("cmd", [&](const std::string&) { seen += 1; });
  // The second registration replaces the first, so one routed navigation adds 10 and not 11.
  bridge.registerScheme("cmd", [&](const std::string&) { seen += 10; });  // replaces
  EXPECT_FALSE(bridge.routeNavigation("http://h.test/"));
  // A scheme that only begins with cmd is a different scheme, and text with no scheme is not
  // routed.
  EXPECT_FALSE(bridge.routeNavigation("cmdx://a"));
  EXPECT_FALSE(bridge.routeNavigation("no scheme"));
  EXPECT_TRUE(bridge.routeNavigation("Cmd://a"));
  EXPECT_EQ(10, seen);
  EXPECT_EQ("", bridge.evaluate("1+1"));  // no view yet
}

TEST_F(CommandBridgeTest, ScriptFromAnotherThreadRunsOnTheMainLoop) {
  InAppBrowserOwner owner;
  InAppBrowser browser(&owner, UrlPolicy{}, {});
  browser.makeWebView({{0, 0}, {320, 480}});
  browser.webView()->loadHTMLStringBaseURL("<html><body>x</body></html>", "http://page.test/");
  pump();
  std::string answered = "unset";
  // Called from the worker, evaluate returns an empty string at once and the script waits for the
  // main loop.
  std::thread worker([&] { answered = browser.bridge().evaluate("window.fromWorker = 5"); });
  worker.join();
  EXPECT_EQ("", answered);
  // The assignment has not run until the main loop is pumped.
  EXPECT_NE("5", browser.bridge().evaluate("String(window.fromWorker)"));
  pump();
  EXPECT_EQ("5", browser.bridge().evaluate("String(window.fromWorker)"));
}

}  // namespace
}  // namespace webhost
