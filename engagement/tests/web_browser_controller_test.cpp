/*
 * Exercises KDWebBrowserController against a local HTTP peer that serves two pages, the first
 * carrying a small JavaScript bridge. The fixture opens the browser through its factory and
 * presents the returned navigation controller modally. Before any check, it waits until the web
 * view has stopped loading and the activity indicator has stopped. The tests cover toolbar layout
 * with back, forward and refresh; a failed load; closing through Done or the page's bridge; which
 * URLs the web view may load and which go to the platform's URL opener; the colour scheme and its
 * defaults; and the arrow images.
 */
#include "engagement/KDWebBrowserController.h"

#include <gtest/gtest.h>

#include "platform/runloop/run_loop.h"
#include "platform/testing/sandbox.h"
#include "platform/ui/controls/compositor.h"
#include "platform/ui/controls/label.h"
#include "platform/ui/url_opener.h"
#include "tests/peers/http_peer.h"

using platform::RunLoop;
using platform::Value;

namespace {

// send() stores a note under id 1 whose message value is itself a JSON string holding the handler
// name. It then navigates to a JSBridge URL naming that id, and the controller can read the note
// back through JSBridge_getJsonStringForObjectWithId.
const char* kBridgePage = R"(<html><head><title>Offer</title><script>
var notes = {};
function send(handler) {
  notes[1] = JSON.stringify({message: {type: 'string', value: JSON.stringify({handler: handler})}});
  location.href = 'JSBridge://ReadNotificationWithId=1';
}
function JSBridge_getJsonStringForObjectWithId(id) { return notes[id]; }
</script></head><body><p>Special offer</p><a href="/two.html">next</a></body></html>)";

struct DismissCounter : KDWebBrowserControllerDelegate {
  int dismissed = 0;
  void webBrowserControllerDidDismiss(KDWebBrowserController*) override { ++dismissed; }
};

class WebBrowserControllerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Both replies are 200 text/html. The link on page one leads to page two for the navigation
    // tests.
    peer_.setReply("/one.html", {200, kBridgePage, false, {}, "text/html"});
    peer_.setReply("/two.html", {200, "<html><body><h1>Page two</h1></body></html>", false, {}, "text/html"});
  }

  // Opens the browser over the presenter, as the activity does, and waits for its page.
  KDWebBrowserController* open(const Value& scheme = {}) {
    // The factory returns the navigation controller, not the browser; the browser is that
    // controller's top view controller.
    navigation_ = KDWebBrowserController::webBrowserControllerWithURLTitleColorSchemeDelegate(
        peer_.baseURL() + "/one.html", "Rewards", scheme, &delegate_);
    presenter_.presentModalViewController(navigation_, true);
    auto* browser = static_cast<KDWebBrowserController*>(navigation_->topViewController());
    waitForPage(browser);
    return browser;
  }
  void waitForPage(KDWebBrowserController* browser) {
    // Waits for both conditions, so no check sees a finished load with the indicator still
    // spinning. The extra pump runs callbacks queued at the end of the load.
    EXPECT_TRUE(RunLoop::main().runUntil([&] {
      return !browser->webView()->isLoading() && !browser->activityIndicator()->isAnimating();
    }));
    RunLoop::main().pumpUntilIdle(1);
  }
  std::string path(KDWebBrowserController* browser) {
    // Strips the peer's base URL, so it expects the current request to be on that peer:
    // "<base>/one.html" gives "/one.html".
    const std::string& url = browser->webView()->request().url;
    return url.substr(peer_.baseURL().size());
  }

  platform::testutil::Sandbox sandbox_;
  peers::HttpPeer peer_;
  DismissCounter delegate_;
  platform::ui::ViewController presenter_;
  std::shared_ptr<platform::ui::NavigationController> navigation_;
};

TEST_F(WebBrowserControllerTest, LoadsThePageWithBarsAndGoesBackAndForward) {
  auto* browser = open();
  EXPECT_EQ(path(browser), "/one.html");
  EXPECT_EQ(browser->webView()->evaluate("document.title"), "Offer");
  EXPECT_TRUE(browser->webView()->scalesPageToFit()) << "a wide page is shown whole";
  EXPECT_FALSE(navigation_->isToolbarHidden());
  EXPECT_EQ(browser->modalPresentationStyle(), 2);
  auto* title = dynamic_cast<platform::ui::Label*>(browser->navigationItem().titleView.get());
  ASSERT_TRUE(title);
  EXPECT_EQ(title->text(), "Rewards");
  // Seven items: back at 0, forward at 2, the activity indicator's view at 4 and the system
  // refresh item at 6.
  ASSERT_EQ(browser->toolbarItems().size(), 7u);
  EXPECT_EQ(browser->toolbarItems()[0].get(), browser->backButton());
  EXPECT_EQ(browser->toolbarItems()[2].get(), browser->forwardButton());
  EXPECT_EQ(browser->toolbarItems()[4]->customView().get(), browser->activityIndicator());
  EXPECT_EQ(browser->toolbarItems()[6]->systemItem(), platform::ui::kBarButtonSystemItemRefresh);
  EXPECT_EQ(browser->navigationItem().rightBarButtonItem->systemItem(), platform::ui::kBarButtonSystemItemDone);
  // The first page has no history, so both arrows start disabled.
  EXPECT_FALSE(browser->backButton()->isEnabled());
  EXPECT_FALSE(browser->forwardButton()->isEnabled());

  // The page is drawn over the screen with the bars.
  const auto screen = platform::ui::renderViewTree(*navigation_->view(), 320, 480);
  ASSERT_TRUE(screen);

  // Navigates from inside the page, so the history gains an entry and back becomes enabled while
  // forward stays off.
  browser->webView()->evaluate("location.href = '/two.html'");
  RunLoop::main().pumpUntilIdle(1);
  waitForPage(browser);
  EXPECT_EQ(path(browser), "/two.html");
  EXPECT_TRUE(browser->backButton()->isEnabled());
  EXPECT_FALSE(browser->forwardButton()->isEnabled());

  // Forward with nothing ahead must leave the page where it is.
  browser->forwardButton()->tap();  // nothing ahead
  RunLoop::main().pumpUntilIdle(1);
  EXPECT_EQ(path(browser), "/two.html");
  browser->backButton()->tap();
  waitForPage(browser);
  EXPECT_EQ(path(browser), "/one.html");
  EXPECT_FALSE(browser->backButton()->isEnabled());
  EXPECT_TRUE(browser->forwardButton()->isEnabled());
  browser->forwardButton()->tap();
  waitForPage(browser);
  EXPECT_EQ(path(browser), "/two.html");

  // Refresh must fetch the current page again, with exactly one new request to the peer.
  const size_t before = peer_.requests().size();
  browser->toolbarItems()[6]->tap();  // refresh
  waitForPage(browser);
  EXPECT_EQ(peer_.requests().size(), before + 1);
  ASSERT_FALSE(peer_.requests().empty());
  EXPECT_EQ(peer_.requests().back().path, "/two.html");
}

TEST_F(WebBrowserControllerTest, AFailedLoadStopsTheIndicator) {
  auto* browser = open();
  // Sends the page to a load that cannot succeed. The test waits only for loading to stop, so the
  // failure path itself must stop the indicator.
  browser->webView()->evaluate("location.href = 'http://127.0.0.1:9/gone'");
  RunLoop::main().pumpUntilIdle(1);
  ASSERT_TRUE(RunLoop::main().runUntil([&] { return !browser->webView()->isLoading(); }));
  RunLoop::main().pumpUntilIdle(1);
  EXPECT_FALSE(browser->activityIndicator()->isAnimating());
  // Done still works after a failure and reports to the delegate once.
  browser->navigationItem().rightBarButtonItem->tap();
  EXPECT_EQ(delegate_.dismissed, 1);
}

TEST_F(WebBrowserControllerTest, ClosesOnDoneOrThePagesCloseCommandOnly) {
  auto* browser = open();
  // A bridge message naming any handler other than "close" leaves the browser presented and the
  // delegate untold.
  browser->webView()->evaluate("send('open')");
  RunLoop::main().pumpUntilIdle(1);
  EXPECT_EQ(presenter_.modalViewController(), navigation_.get()) << "other commands are ignored";
  EXPECT_EQ(delegate_.dismissed, 0);
  browser->webView()->evaluate("send('close')");
  RunLoop::main().pumpUntilIdle(1);
  EXPECT_EQ(presenter_.modalViewController(), nullptr);
  EXPECT_EQ(delegate_.dismissed, 1);
  // The bridge navigation is consumed, so the web view's request stays on page one.
  EXPECT_EQ(path(browser), "/one.html") << "the bridge URL never loads";

  // Reopening in the same fixture shows that Done closes a fresh browser and counts a second
  // dismissal.
  browser = open();
  browser->navigationItem().rightBarButtonItem->tap();
  EXPECT_EQ(presenter_.modalViewController(), nullptr);
  EXPECT_EQ(delegate_.dismissed, 2);
}

TEST_F(WebBrowserControllerTest, LoadsWebPagesOnlyAndHandsStoreLinksToThePlatform) {
  platform::ui::UrlOpenRecorder opener;
  // Constructed directly, with no presentation or delegate, so the load-policy method can be
  // called on its own.
  KDWebBrowserController browser("http://example.test/", "t", {});
  platform::web::WebView view;
  // Only http, https and about: load. The two store schemes return false but are handed to the
  // opener. Every other scheme, the JSBridge ones included, is refused and not opened.
  const std::pair<std::string, bool> cases[] = {
      {"http://example.test/a", true},
      {"https://example.test/a", true},
      {"about:blank", true},
      {"itms-apps://itunes.example.test/app/id1", false},
      {"itms://itunes.example.test/app/id1", false},
      {"mailto:someone@example.test", false},
      {"tel:123", false},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"data:text/html,<b>x</b>", false},
      {"JSBridge://somethingElse", false},
      {"JSBridge://ReadNotificationWithId=1", false},
      {"custom://thing", false},
  };
  for (const auto& [url, loads] : cases)
    EXPECT_EQ(browser.webViewShouldStartLoadWithRequestNavigationType(view, platform::net::URLRequest(url),
                                                                        platform::web::NavigationType::LinkClicked),
              loads)
        << url;
  // The opener saw only the two store links, in the order they were checked.
  EXPECT_EQ(opener.opened, (std::vector<std::string>{"itms-apps://itunes.example.test/app/id1",
                                                     "itms://itunes.example.test/app/id1"}));
}

TEST_F(WebBrowserControllerTest, ColourSchemeAndDefaults) {
  // Builds a colour dictionary with 0–255 channels and a 0–1 alpha.
  auto rgba = [](int r, int g, int b, double a) {
    return Value(platform::Dictionary{{"r", r}, {"g", g}, {"b", b}, {"a", a}});
  };
  // Defaults with an empty scheme: white title and buttons, a grey title shadow of 1/3 on each
  // channel, and no toolbar or button background.
  KDWebBrowserController plain("http://example.test/", "t", {});
  EXPECT_EQ(plain.titleTextColor(), (platform::ui::Color{1, 1, 1, 1}));
  EXPECT_EQ(plain.buttonTextColor(), (platform::ui::Color{1, 1, 1, 1}));
  EXPECT_EQ(plain.titleTextShadowColor(), (platform::ui::Color{1.f / 3, 1.f / 3, 1.f / 3, 1}));
  EXPECT_FALSE(plain.toolbarBackgroundColor());
  EXPECT_FALSE(plain.buttonBackgroundColor());

  // Channels are divided by 255 and alpha is kept: (0, 51, 102, 0.5) becomes (0, 0.2, 0.4, 0.5).
  // An entry that is not a colour dictionary leaves that colour unset.
  const Value scheme(platform::Dictionary{{"titleTextColor", rgba(255, 0, 0, 1)},
                                          {"toolbarBackgroundColor", rgba(0, 51, 102, 0.5)},
                                          {"buttonBackgroundColor", "not a colour"}});
  auto* browser = open(scheme);
  EXPECT_EQ(browser->titleTextColor(), (platform::ui::Color{1, 0, 0, 1}));
  EXPECT_FALSE(browser->buttonBackgroundColor());
  const platform::ui::Color bar{0, 0.2f, 0.4f, 0.5f};
  // A toolbar colour also colours the navigation bar and makes the toolbar translucent.
  EXPECT_EQ(navigation_->toolbar()->backgroundColor(), bar);
  EXPECT_TRUE(navigation_->toolbar()->isTranslucent());
  EXPECT_EQ(navigation_->navigationBar()->backgroundColor(), bar);

  // Without a toolbar colour the bars keep their look.
  auto other = KDWebBrowserController::webBrowserControllerWithURLTitleColorSchemeDelegate(
      "http://example.test/", "t", {}, nullptr);
  EXPECT_EQ(other->toolbar()->backgroundColor(), platform::ui::Toolbar::kNavigationColor);
  EXPECT_FALSE(other->toolbar()->isTranslucent());
}

// The arrows are 27 by 27, and forward mirrors back with x becoming 26 − x. The back arrow's
// opaque black pixel at (22, 12) shows up in the forward arrow at (4, 12), while the opposite
// point stays clear.
TEST(WebBrowserArrow, PointsLeftAndItsMirrorRight) {
  const auto back = KDWebBrowserController::arrowImage(false);
  const auto forward = KDWebBrowserController::arrowImage(true);
  ASSERT_EQ(back->width, 27);
  ASSERT_EQ(back->height, 27);
  EXPECT_EQ(back->pixel(22, 12)[3], 255);
  EXPECT_EQ(back->pixel(22, 12)[0], 0);
  EXPECT_EQ(back->pixel(4, 12)[3], 0);
  EXPECT_EQ(back->pixel(22, 23)[3], 0);
  EXPECT_EQ(forward->pixel(4, 12)[3], 255);
  EXPECT_EQ(forward->pixel(22, 12)[3], 0);
}

}  // namespace
