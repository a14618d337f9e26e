/*
 * Tests the in-app browser against a local HTTP peer. The tests cover the owner's start and stop
 * reports and back/forward state across loads, failures and replaced loads. They check which
 * addresses are refused, followed or handed to the recorded opener, depending on options and
 * navigation type. They also check an owner that overrides what the policy does not load.
 * follows() calls the delegate decision directly, as the view would, without navigating.
 */
#include "webhost/in_app_browser.h"

#include <gtest/gtest.h>

#include "platform/testing/sandbox.h"
#include "platform/testing/wait.h"
#include "platform/ui/url_opener.h"
#include "platform/web/drawing/drawn_web_view.h"
#include "tests/peers/http_peer.h"

namespace webhost {
namespace {

using platform::web::NavigationType;

// An owner that keeps its bar as the two SDK browsers do: what the
// back and forward buttons would show after each load.
struct BarOwner : InAppBrowserOwner {
  // Reports in the order received, as "start", "loaded" or "failed".
  std::vector<std::string> events;
  bool back = false, forward = false;
  void browserDidStartLoad(InAppBrowser&) override { events.push_back("start"); }
  // Back and forward are read when a load stops, which is when a bar would refresh its buttons.
  void browserDidStopLoad(InAppBrowser& b, bool failed) override {
    events.push_back(failed ? "failed" : "loaded");
    back = b.canGoBack();
    forward = b.canGoForward();
  }
};

class InAppBrowserTest : public ::testing::Test {
 protected:
  platform::testutil::Sandbox sandbox;
  peers::HttpPeer server;
  BarOwner owner;
  platform::ui::UrlOpenRecorder opened;

  void SetUp() override {
    // /a holds a link to /b; both pages are plain HTML.
    server.setReply("/a", {200, "<html><body><a id='l' href='/b'>b</a></body></html>", false, {}, "text/html"});
    server.setReply("/b", {200, "<html><body>b</body></html>", false, {}, "text/html"});
  }
  bool loaded(InAppBrowser& b) {
    // Waits until the view is no longer loading and returns whether that happened.
    return platform::testutil::settle([&] { return !b.webView()->isLoading(); });
  }
  bool follows(InAppBrowser& b, const std::string& url, NavigationType type = NavigationType::Other) {
    // A true result means the view would follow the navigation.
    return b.webViewShouldStartLoadWithRequestNavigationType(*b.webView(), platform::net::URLRequest(url), type);
  }
};

TEST_F(InAppBrowserTest, TheBarFollowsLoadsBackAndForward) {
  InAppBrowser browser(&owner, UrlPolicy{}, {});
  browser.makeWebView({{0, 0}, {320, 436}});
  ASSERT_TRUE(browser.loadURL(server.baseURL() + "/a"));
  ASSERT_TRUE(loaded(browser));
  EXPECT_EQ((std::vector<std::string>{"start", "loaded"}), owner.events);
  EXPECT_FALSE(owner.back);
  ASSERT_TRUE(browser.loadURL(server.baseURL() + "/b"));
  ASSERT_TRUE(loaded(browser));
  EXPECT_TRUE(owner.back);
  EXPECT_FALSE(owner.forward);
  // Going back to /a leaves /b ahead, so forward becomes available and back does not.
  browser.goBack();
  ASSERT_TRUE(loaded(browser));
  EXPECT_FALSE(owner.back);
  EXPECT_TRUE(owner.forward);
  EXPECT_EQ(server.baseURL() + "/a", browser.currentURL());

  // A page that cannot be had still ends the load, as failed.
  ASSERT_TRUE(browser.loadURL("http://127.0.0.1:9/gone"));
  ASSERT_TRUE(loaded(browser));
  ASSERT_FALSE(owner.events.empty());
  EXPECT_EQ("failed", owner.events.back());
}

// A load replaced or stopped before it was told as started is never told as
// ended: the owner's bar hears each start paired with one stop.
TEST_F(InAppBrowserTest, AReplacedLoadThatNeverStartedIsNotToldAsEnded) {
  InAppBrowser browser(&owner, UrlPolicy{}, {});
  browser.makeWebView({{0, 0}, {320, 436}});
  ASSERT_TRUE(browser.loadURL(server.baseURL() + "/a"));
  // Replacing /a at once with /b gives a single start and loaded pair, and the view ends on /b.
  ASSERT_TRUE(browser.loadURL(server.baseURL() + "/b"));
  ASSERT_TRUE(loaded(browser));
  EXPECT_EQ((std::vector<std::string>{"start", "loaded"}), owner.events);
  EXPECT_EQ(server.baseURL() + "/b", browser.currentURL());

  owner.events.clear();
  ASSERT_TRUE(browser.loadURL(server.baseURL() + "/a"));
  // The load is stopped before its start is reported, so the owner hears nothing at all.
  browser.stopLoading();
  ASSERT_TRUE(loaded(browser));
  EXPECT_TRUE(owner.events.empty());

  // Once told as started, a replaced load still ends, as failed.
  server.setReply("/slow", {200, "", true});
  ASSERT_TRUE(browser.loadURL(server.baseURL() + "/slow"));
  // Waiting for the start report of /slow before replacing it means that load is reported as
  // failed, and /b then gets its own pair.
  ASSERT_TRUE(platform::testutil::settle([&] { return !owner.events.empty(); }));
  ASSERT_TRUE(browser.loadURL(server.baseURL() + "/b"));
  ASSERT_TRUE(loaded(browser));
  EXPECT_EQ((std::vector<std::string>{"start", "failed", "start", "loaded"}), owner.events);
}

TEST_F(InAppBrowserTest, RefusedAndLeavingAddresses) {
  std::vector<std::string> lines;
  InAppBrowser quiet(&owner, UrlPolicy{}, {}, [&](const std::string& l) { lines.push_back(l); });
  quiet.makeWebView({{0, 0}, {320, 436}});
  // loadURL refuses and logs each address, once per address, giving four lines. A tapped
  // navigation is not followed, and with both options off the default owner opens nothing.
  for (const char* url : {"file:///etc/passwd", "javascript:alert(1)", "itms-apps://store.test/1", "mailto:a@b.test"}) {
    EXPECT_FALSE(quiet.loadURL(url)) << url;
    EXPECT_FALSE(follows(quiet, url, NavigationType::LinkClicked)) << url;
  }
  EXPECT_EQ(4u, lines.size());
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ("Browser refuses to load 'file:///etc/passwd'", lines.front());
  EXPECT_TRUE(opened.opened.empty());  // this browser opens nothing outside
  // Web addresses and about:blank are followed without asking the owner.
  EXPECT_TRUE(follows(quiet, "http://h.test/"));
  EXPECT_TRUE(follows(quiet, "about:blank"));

  InAppBrowser open(&owner, UrlPolicy{}, {.opensStoreLinks = true, .opensContactLinks = true});
  open.makeWebView({{0, 0}, {320, 436}});
  // A store link is opened even when not tapped, but the view still stays where it is.
  EXPECT_FALSE(follows(open, "itms-apps://store.test/1"));  // any navigation, never followed
  EXPECT_FALSE(follows(open, "tel:123"));                   // not tapped: stays
  EXPECT_FALSE(follows(open, "mailto:a@b.test", NavigationType::LinkClicked));
  // The file address is neither followed nor opened, so the opener records only the store and mail
  // links.
  EXPECT_FALSE(follows(open, "file:///etc/passwd", NavigationType::LinkClicked));
  EXPECT_EQ((std::vector<std::string>{"itms-apps://store.test/1", "mailto:a@b.test"}), opened.opened);
}

TEST_F(InAppBrowserTest, AnOwnerMayFollowWhatThePolicyDoesNotLoad) {
  struct Lenient : BarOwner {
    // This override replaces the default, so the opener is never used: a contact link is followed
    // and everything else stays.
    bool browserLeavesForURL(InAppBrowser&, const std::string&, UrlRoute route, NavigationType) override {
      return route == UrlRoute::Contact;
    }
  } lenient;
  InAppBrowser browser(&lenient, UrlPolicy{}, {});
  browser.makeWebView({{0, 0}, {320, 436}});
  EXPECT_TRUE(follows(browser, "tel:123"));
  EXPECT_FALSE(follows(browser, "file:///x"));
  // With the owner cleared, the browser blocks the same tel link it followed a moment ago.
  browser.clearOwner();
  EXPECT_FALSE(follows(browser, "tel:123"));
}

}  // namespace
}  // namespace webhost
