// Taps on the links of a drawn page, through the application's touch dispatch.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/runloop/run_loop.h"
#include "platform/testing/sandbox.h"
#include "platform/ui/application.h"
#include "platform/ui/controls/compositor.h"
#include "platform/ui/window.h"
#include "platform/web/drawing/drawn_web_view.h"

namespace {

using namespace platform;
using namespace platform::web;

// The link's box: x 20..120, y 40..80 of the page; a plain block beside it.
constexpr const char* kPage = R"(<html><body style="margin:0">
    <div style="height:40px"></div>
    <div style="height:40px">
      <a id="next" href="next.html?from=tap" style="display:block;float:left;width:100px;height:40px;margin-left:20px;background:#0000c8">Next</a>
      <a name="anchor-only" style="display:block;float:left;width:60px;height:40px;margin-left:40px">No href</a>
    </div>
    <p><a href="javascript:window.tapped = (window.tapped || 0) + 1">Run</a></p>
    </body></html>)";
constexpr const char* kBase = "test://pages/dir/index.html";

struct Asked {
  std::string url;
  NavigationType type;
};

// Records what it is asked, answers `allow`.
struct Recorder : WebViewDelegate {
  bool allow = false;
  bool finished = false;
  int started = 0;
  std::vector<Asked> asked;
  std::vector<long> failures;
  bool webViewShouldStartLoadWithRequestNavigationType(WebView&, const net::URLRequest& r, NavigationType t) override {
    asked.push_back({r.url, t});
    return allow;
  }
  void webViewDidStartLoad(WebView&) override { ++started; }
  void webViewDidFinishLoad(WebView&) override { finished = true; }
  void webViewDidFailLoadWithError(WebView&, const Error& e) override { failures.push_back(e.code); }
};

struct LinkTap : ::testing::Test {
  testutil::Sandbox sandbox;
  std::shared_ptr<ui::Window> window;
  std::shared_ptr<DrawnWebView> page;
  Recorder delegate;

  void SetUp() override {
    ui::Application::shared().launch(nullptr);
    window = std::make_shared<ui::Window>(ui::makeRect(0, 0, 320, 480));
    window->makeKeyAndVisible();
    // Below the window's top, so that view and screen points differ.
    page = std::make_shared<DrawnWebView>(ui::makeRect(0, 20, 320, 460));
    window->addSubview(page);
    page->setDelegate(&delegate);
    delegate.allow = true;
    page->loadHTMLStringBaseURL(kPage, kBase);
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return delegate.finished; }, 5));
    ASSERT_TRUE(ui::renderViewTree(*window, 320, 480));
    delegate.allow = false;
    delegate.asked.clear();
    delegate.started = 0;
  }
  void TearDown() override {
    page->setDelegate(nullptr);
    page->removeFromSuperview();
    window.reset();
  }
  // Down and up at page points (the page is 20 points down the screen).
  void tap(ui::Point down, ui::Point up) {
    ui::Application::shared().sendTouch(1, ui::TouchPhase::began, {down.x, down.y + 20}, 0);
    ui::Application::shared().sendTouch(1, ui::TouchPhase::ended, {up.x, up.y + 20}, 0.1);
    RunLoop::main().pumpUntilIdle();
  }
  void tap(ui::Point at) { tap(at, at); }
};

TEST_F(LinkTap, OnlyATapOnALinkAsksToFollowItAsALinkClick) {
  struct Case {
    const char* what;
    ui::Point down, up;
    bool follows;
  } cases[] = {
      {"on the link", {70, 60}, {70, 60}, true},
      {"on its edge, moving within it", {21, 41}, {118, 78}, true},
      {"beside it", {200, 60}, {200, 60}, false},
      {"on an anchor without href", {170, 60}, {170, 60}, false},
      {"above it", {70, 30}, {70, 30}, false},
      {"down on it, up beside it", {70, 60}, {200, 60}, false},
      {"down beside it, up on it", {200, 60}, {70, 60}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    delegate.asked.clear();
    tap(c.down, c.up);
    if (c.follows) {
      ASSERT_EQ(1u, delegate.asked.size());
      EXPECT_EQ("test://pages/dir/next.html?from=tap", delegate.asked[0].url);
      EXPECT_EQ(NavigationType::LinkClicked, delegate.asked[0].type);
    } else {
      EXPECT_TRUE(delegate.asked.empty());
    }
  }
  // Every navigation was refused: the page stays, with its scripts.
  EXPECT_EQ(0, delegate.started);
  EXPECT_EQ(kBase, page->documentURL());
  EXPECT_EQ("2", page->evaluate("1 + 1"));
}

TEST_F(LinkTap, AnAllowedLinkLoadsItsPage) {
  delegate.allow = true;
  tap({70, 60});
  ASSERT_EQ(1u, delegate.asked.size());
  EXPECT_EQ(1, delegate.started);
  // No such scheme to load from: the load fails, but it was made.
  ASSERT_TRUE(RunLoop::main().runUntil([&] { return !delegate.failures.empty(); }, 5));
  EXPECT_EQ("test://pages/dir/next.html?from=tap", page->request().url);
}

TEST_F(LinkTap, AJavascriptLinkRunsInThePage) {
  // The script link is the paragraph's, below the two blocks.
  tap({12, 96});
  tap({12, 96});
  EXPECT_TRUE(delegate.asked.empty());
  EXPECT_EQ(0, delegate.started);
  EXPECT_EQ("2", page->evaluate("String(window.tapped)"));
}

TEST_F(LinkTap, TouchesBesideLinksGoUpTheChain) {
  struct Catcher : ui::View {
    using ui::View::View;
    int began = 0, ended = 0;
    void touchesBegan(const ui::TouchSet&, const ui::Event*) override { ++began; }
    void touchesEnded(const ui::TouchSet&, const ui::Event*) override { ++ended; }
  };
  auto holder = std::make_shared<Catcher>(ui::makeRect(0, 0, 320, 480));
  page->removeFromSuperview();
  holder->addSubview(page);
  window->addSubview(holder);
  tap({200, 60});
  EXPECT_EQ(1, holder->began);
  EXPECT_EQ(1, holder->ended);
  tap({70, 60});
  EXPECT_EQ(1, holder->began) << "a tap on a link is the page's";
  EXPECT_EQ(1, holder->ended);
  EXPECT_EQ(1u, delegate.asked.size());
  page->removeFromSuperview();
  holder->removeFromSuperview();
}

}  // namespace

namespace scaled_page {

// A page made for a screen twice as wide: its link lies at x 400..600.
constexpr const char* kWidePage = R"(<html><body style="margin:0"><div style="width:640px;height:80px">
    <a href="wide.html" style="display:block;float:left;width:200px;height:80px;margin-left:400px;background:#0000c8">Far</a>
    </div></body></html>)";

TEST_F(LinkTap, AWidePageShrinksToFitAndIsTouchedWhereItShows) {
  delegate.allow = true;
  delegate.finished = false;
  page->loadHTMLStringBaseURL(kWidePage, kBase);
  ASSERT_TRUE(RunLoop::main().runUntil([&] { return delegate.finished; }, 5));
  delegate.allow = false;
  delegate.asked.clear();
  auto blueAt = [&](int x, int y) {
    auto rgba = ui::renderViewTree(*window, 320, 480);
    const std::uint8_t* p = rgba->data() + (static_cast<size_t>(y) * 320 + x) * 4;
    return p[2] > 150 && p[0] < 50;
  };

  // Cut at the edge by default: the link is off the view.
  EXPECT_FALSE(blueAt(250, 40));
  tap({250, 20});
  EXPECT_TRUE(delegate.asked.empty());

  // Shrunk to half: the link shows at x 200..300, y 0..40 of the page, and is tapped there.
  page->setScalesPageToFit(true);
  EXPECT_TRUE(blueAt(250, 40));
  EXPECT_FALSE(blueAt(250, 20 + 60));
  tap({250, 20});
  ASSERT_EQ(1u, delegate.asked.size());
  EXPECT_EQ("test://pages/dir/wide.html", delegate.asked[0].url);
  delegate.asked.clear();
  tap({150, 20});
  EXPECT_TRUE(delegate.asked.empty());
}

}  // namespace scaled_page
