// Pages whose scripts make what is drawn: every way a script changes the
// document shows in the composited frame; touches reach the page as DOM
// events; the view resizes, shows pictures, and keeps its page within limits.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/strings.h"
#include "platform/image/image.h"
#include "platform/runloop/clock.h"
#include "platform/runloop/run_loop.h"
#include "platform/testing/sandbox.h"
#include "platform/testing/temp_dir.h"
#include "platform/testing/wait.h"
#include "platform/ui/application.h"
#include "platform/ui/controls/compositor.h"
#include "platform/ui/window.h"
#include "platform/web/drawing/drawn_web_view.h"
#include "platform/web/drawing/tests/page_test_support.h"
#include "platform/web/limits.h"
#include "tests/peers/http_peer.h"

namespace scripted_page {

using namespace platform;
using namespace platform::web;

// One pixel's colour as three channels from 0 to 255, kept as int so that near() can subtract and
// take abs without wrapping.
struct Rgb {
  int r, g, b;
};
// kGrey stands for the window's 0.5 grey, which lands one off it at most (127.5 rounds either
// way), well inside near()'s tolerance.
constexpr Rgb kRed{255, 0, 0}, kGreen{0, 255, 0}, kBlue{0, 0, 255}, kWhite{255, 255, 255}, kGrey{128, 128, 128};

// A picture of one colour, as PNG bytes.
std::string png(int width, int height, Rgb c) {
  // solidPng returns an empty string when the PNG cannot be written; the EXPECT marks the test
  // failed but the empty bytes are still returned, so the page goes on with a picture that will
  // not decode.
  const std::string bytes = web_test_pages::solidPng(width, height, c.r, c.g, c.b);
  EXPECT_FALSE(bytes.empty());
  return bytes;
}

// Keeps what each load told the delegate: whether it finished, every error, and every URL asked to
// load since the last reset.
struct PageRecorder : WebViewDelegate {
  bool finished = false;
  std::vector<Error> errors;
  std::vector<std::string> asked;
  // Only the first request after a reset is allowed, which is the load itself; every later
  // navigation, such as a followed link, is recorded and refused, so the page and its script state
  // stay in place.
  bool webViewShouldStartLoadWithRequestNavigationType(WebView&, const net::URLRequest& r, NavigationType) override {
    asked.push_back(r.url);
    return asked.size() == 1;
  }
  void webViewDidFinishLoad(WebView&) override { finished = true; }
  void webViewDidFailLoadWithError(WebView&, const Error& e) override { errors.push_back(e); }
};

// A 120 x 120 page in the corner of a grey window, touched through the application.
struct ScriptedPage : ::testing::Test {
  // Held for the whole test, from before SetUp to after TearDown.
  testutil::Sandbox sandbox;
  std::shared_ptr<ui::Window> window;
  std::shared_ptr<DrawnWebView> page;
  // Handed to the page as a raw pointer; members are destroyed in reverse order, so the recorder
  // goes before the page, which is why TearDown clears the delegate first.
  PageRecorder delegate;
  // The last composited window as 320 x 480 RGBA, four bytes a pixel, row after row, read by at().
  std::vector<uint8_t> frame;

  void SetUp() override {
    ui::Application::shared().launch(nullptr);
    window = std::make_shared<ui::Window>(ui::makeRect(0, 0, 320, 480));
    window->setBackgroundColor({0.5f, 0.5f, 0.5f, 1});
    window->makeKeyAndVisible();
    // The page sits at the window's origin, so any pixel with x or y of 120 or more shows the
    // window's grey.
    page = std::make_shared<DrawnWebView>(ui::makeRect(0, 0, 120, 120));
    window->addSubview(page);
    page->setDelegate(&delegate);
  }
  void TearDown() override {
    // Cleared before the page leaves the window, so nothing calls back into the recorder after the
    // fixture ends.
    page->setDelegate(nullptr);
    page->removeFromSuperview();
    window.reset();
  }
  void load(const std::string& html, const std::string& base = "http://page.test/index.html") {
    // A fresh recorder makes finished, errors and asked count from this load only; asked
    // restarting at zero is also what lets this load's own request through.
    delegate = PageRecorder{};
    page->loadHTMLStringBaseURL(html, base);
    // Returns on success or failure alike, so callers check errors themselves; a fatal assert here
    // only leaves load(), not the test.
    ASSERT_TRUE(testutil::waitUntil([&] { return delegate.finished || !delegate.errors.empty(); }));
  }
  // Composites the window (pictures asked for by the first drawing are waited for).
  void draw() {
    // Pictures are requested only while drawing, so this first pass is what starts their loads and
    // makes pendingImages() count them.
    auto f = ui::renderViewTree(*window, 320, 480);
    ASSERT_TRUE(f);
    // When pictures are outstanding, wait until all have come or failed, pump so their handlers
    // and relayout run, then composite again.
    if (page->pendingImages() > 0) {
      ASSERT_TRUE(testutil::waitUntil([&] { return page->pendingImages() == 0; }));
      RunLoop::main().pumpUntilIdle();
      f = ui::renderViewTree(*window, 320, 480);
      ASSERT_TRUE(f);
    }
    frame = *f;
  }
  Rgb at(int x, int y) const {
    // Offset (y * 320 + x) * 4, with no bounds check: (10, 30) is byte 38440.
    const uint8_t* p = frame.data() + (static_cast<size_t>(y) * 320 + x) * 4;
    return {p[0], p[1], p[2]};
  }
  // Touch id 1 begins and ends at one point 0.1 s apart; pumping lets the DOM handlers, and any
  // navigation a click starts, run before the caller checks.
  void tap(float x, float y) {
    ui::Application::shared().sendTouch(1, ui::TouchPhase::began, {x, y}, 0);
    ui::Application::shared().sendTouch(1, ui::TouchPhase::ended, {x, y}, 0.1);
    RunLoop::main().pumpUntilIdle();
  }
};

::testing::AssertionResult near(Rgb seen, Rgb want) {
  // A match when every channel differs by less than 24, so (140, 120, 128) still counts as kGrey.
  if (std::abs(seen.r - want.r) < 24 && std::abs(seen.g - want.g) < 24 && std::abs(seen.b - want.b) < 24)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "saw " << seen.r << "," << seen.g << "," << seen.b << " for " << want.r << ","
                                       << want.g << "," << want.b;
}

// All cases share one page and fixture; each load replaces the previous document and resets the
// recorder.
TEST_F(ScriptedPage, EachWayAScriptChangesTheDocumentIsDrawn) {
  const std::string top = "<html><body style='margin:0'>";
  struct Point {
    int x, y;
    Rgb colour;
  };
  // A case is an HTML page, seconds of extra run-loop time for its timers, and window points with
  // the colour each must have afterwards.
  struct Case {
    const char* what;
    std::string html;
    // Only the timer case sets this: one second, past its 500 ms setTimeout.
    double waitSeconds;
    std::vector<Point> points;
  } cases[] = {
      {"document.write while loading goes where the script stands",
       top + "<div style='height:20px;background:#f00'></div>"
             "<script>document.write('<div style=\"height:20px;background:#0f0\">'); document.write('</div>');</script>"
             "<div style='height:20px;background:#00f'></div>",
       0, {{10, 10, kRed}, {10, 30, kGreen}, {10, 50, kBlue}}},
      {"innerHTML in onload",
       top + "<script>onload = function () { document.body.innerHTML = "
             "'<div style=\"height:40px;background:#00f\"></div>'; };</script>",
       0, {{60, 20, kBlue}, {60, 60, kWhite}}},
      {"createElement and appendChild from a timer, styled by property",
       top + "<script>setTimeout(function () { var d = document.createElement('div');"
             "d.style.height = '30px'; d.style.backgroundColor = '#0f0'; document.body.appendChild(d); }, 500);</script>",
       1, {{60, 15, kGreen}, {60, 45, kWhite}}},
      {"className against the page's style sheet",
       top + "<style>.on { height: 30px; background: #f00; }</style><div id='d'></div>"
             "<script>document.getElementById('d').className = 'on';</script>",
       0, {{60, 15, kRed}}},
      {"classList, and a style element the script adds",
       top + "<div id='d'></div><script>var s = document.createElement('style');"
             "s.textContent = '.x { height: 30px; background: #00f; } body { background: #0f0; padding-bottom: 30px; }';"
             "document.head.appendChild(s); document.getElementById('d').classList.add('x');</script>",
       0, {{60, 15, kBlue}, {60, 45, kGreen}, {60, 90, kGreen}}},  // the body's colour fills the view
      {"an element removed, another hidden, a third invisible",
       top + "<div id='a' style='height:20px;background:#f00'></div><div id='b' style='height:20px;background:#0f0'></div>"
             "<div id='c' style='height:20px;background:#00f'></div><div style='height:20px;background:#00f'></div>"
             "<script>var a = document.getElementById('a'); a.parentNode.removeChild(a);"
             "document.getElementById('b').style.display = 'none';"
             "document.getElementById('c').style.visibility = 'hidden';</script>",
       0, {{60, 10, kWhite}, {60, 30, kBlue}, {60, 50, kWhite}}},
      {"positions: absolute and fixed, set as text",
       top + "<div id='a'></div><div id='f'></div><script>"
             "document.getElementById('a').style.cssText = 'position:absolute;left:60px;top:60px;width:20px;height:20px;background:#0f0';"
             "document.getElementById('f').setAttribute('style', 'position:fixed;left:0;top:100px;width:20px;height:20px;background:#f00');"
             "</script>",
       0, {{70, 70, kGreen}, {10, 110, kRed}, {40, 40, kWhite}}},
      {"a page with bytes that are not UTF-8",
       top + "<div id='a' style='height:20px;m\xf7\x03:0'>\xbe</div><script>document.getElementById('a').style.background = '#f00';"
             "</script>",
       0, {{60, 10, kRed}}},
      {"text changed",
       top + "<div id='t' style='font-size:60px;line-height:60px;color:#00f'>.</div>"
             "<script>document.getElementById('t').firstChild.data = '\u2588\u2588';</script>",
       0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    load(c.html);
    // A failed load stops the whole test here, since later cases would only report stale pixels.
    ASSERT_TRUE(delegate.errors.empty());
    // Runs the main loop for that long so that scheduled timers fire before drawing.
    if (c.waitSeconds > 0) RunLoop::main().pumpUntilIdle(c.waitSeconds);
    draw();
    for (const Point& p : c.points) EXPECT_TRUE(near(at(p.x, p.y), p.colour)) << p.x << "," << p.y;
  }
  // The last page: its text is now wide.
  int blue = 0;
  // The frame left from the last case: row 30 crosses the 60 px line, and more than 40 of its 120
  // page pixels are blue only if the '.' became two full block glyphs.
  for (int x = 0; x < 120; ++x) blue += near(at(x, 30), kBlue) ? 1 : 0;
  EXPECT_GT(blue, 40);
}

TEST_F(ScriptedPage, ChangesAreLaidOutOnceAFrameAndOnlyWhenThereAreSome) {
  load("<body style='margin:0'><div id='d' style='height:30px'></div>"
       "<script>var n = 0; setInterval(function () { n++; var d = document.getElementById('d');"
       "d.style.background = n % 2 ? '#f00' : '#00f'; d.style.width = (50 + n) + 'px'; }, 10);</script>");
  // The first drawing lays the page out once.
  draw();
  const int first = page->layouts();
  EXPECT_EQ(first, 1);
  // No run-loop time passes between the two drawings, so no interval tick can have changed
  // anything.
  draw();
  EXPECT_EQ(page->layouts(), first) << "nothing changed";
  // At 10 ms a tick, 0.055 s gives five ticks, ten style writes in all, yet the next drawing lays
  // out only once.
  RunLoop::main().pumpUntilIdle(0.055);  // five changes of two properties each
  EXPECT_EQ(page->evaluate("n"), "5");
  draw();
  // n is 5, odd, so the div is red and 50 + 5 = 55 px wide: x 20 is red and x 56 is just past it.
  EXPECT_EQ(page->layouts(), first + 1);
  EXPECT_TRUE(near(at(20, 10), kRed));
  EXPECT_TRUE(near(at(56, 10), kWhite)) << "55 px wide";
}

TEST_F(ScriptedPage, ATapIsDispatchedAsDomEventsToTheElementUnderIt) {
  load(R"(<body style='margin:0'>
      <div id='outer' style='height:60px;background:#0f0'><div id='inner' style='width:40px;height:40px;background:#f00'></div></div>
      <a id='link' href='next.html' style='display:block;height:30px;background:#00f'>go</a>
      <script>
        var log = [];
        function note(e) { log.push(e.type + ':' + e.target.id + '@' + this.id + ':' + e.clientX + ',' + e.clientY); }
        ['touchstart', 'touchend', 'mousedown', 'mouseup', 'click'].forEach(function (t) {
          document.getElementById('outer').addEventListener(t, note);
        });
        document.getElementById('link').onclick = function (e) { if (window.stay) e.preventDefault(); };
      </script>)");
  draw();
  // No touch has reached the page yet.
  EXPECT_FALSE(page->touched());
  tap(10, 10);
  EXPECT_TRUE(page->touched());
  // Order is touchstart, mousedown, touchend, mouseup, click; the target is inner, the listener's
  // this is outer, and client coordinates equal window ones since the page is at the origin.
  EXPECT_EQ(page->evaluate("log.join(' ')"),
            "touchstart:inner@outer:10,10 mousedown:inner@outer:10,10 touchend:inner@outer:10,10 "
            "mouseup:inner@outer:10,10 click:inner@outer:10,10");
  page->evaluate("log = []");
  // (100, 50) is inside outer's full width and 60 px height but right of inner's 40 px, so outer
  // is the target.
  tap(100, 50);
  EXPECT_EQ(page->evaluate("log.map(function (l) { return l.split('@')[0]; }).join(' ')"),
            "touchstart:outer mousedown:outer touchend:outer mouseup:outer click:outer");
  // A prevented touchstart holds back the mouse events and the click.
  page->evaluate("log = []; document.getElementById('outer').addEventListener('touchstart', function (e) { e.preventDefault(); })");
  tap(10, 10);
  EXPECT_EQ(page->evaluate("log.map(function (l) { return l.split('@')[0]; }).join(' ')"),
            "touchstart:inner touchend:inner");
  // A click on a link follows it, unless the page prevents it.
  tap(60, 75);
  ASSERT_EQ(delegate.asked.size(), 2u);
  EXPECT_EQ(delegate.asked[1], "http://page.test/next.html");
  // With stay set, the link's onclick prevents the click and no request is made.
  page->evaluate("stay = true");
  tap(60, 75);
  EXPECT_EQ(delegate.asked.size(), 2u);
}

TEST_F(ScriptedPage, AResizedOrMovedViewLaysOutAgainAndTellsThePage) {
  load("<body style='margin:0'><div style='height:30px;background:#0f0'></div>"
       "<script>var sizes = []; addEventListener('resize', function () { sizes.push(innerWidth + 'x' + innerHeight); });"
       "</script>");
  // The page's viewport starts as the view's 120 x 120 frame.
  EXPECT_EQ(page->evaluate("innerWidth + 'x' + innerHeight"), "120x120");
  draw();
  // Narrowed, then lifted into a full-screen holder (as an expansion does) and back.
  page->setFrame(ui::makeRect(0, 0, 60, 120));
  auto holder = std::make_shared<ui::View>(ui::makeRect(0, 0, 120, 120));
  window->addSubview(holder);
  page->removeFromSuperview();
  holder->addSubview(page);
  page->setFrame(ui::makeRect(0, 0, 120, 120));
  // Moving the view between superviews at one size adds no entry; only the two size changes do.
  EXPECT_EQ(page->evaluate("sizes.join(' ')"), "60x120 120x120");
  draw();
  // The holder is at the window's origin and the page fills it again, so x 100 shows the green
  // band.
  EXPECT_TRUE(near(at(100, 10), kGreen));
  page->removeFromSuperview();
  window->addSubview(page);
  page->setFrame(ui::makeRect(0, 0, 60, 120));
  draw();
  EXPECT_TRUE(near(at(50, 10), kGreen));
  // Back in the window at 60 px wide, x 100 is beside the page.
  EXPECT_TRUE(near(at(100, 10), kGrey)) << "the window beside the narrowed page";
  holder->removeFromSuperview();
}

TEST_F(ScriptedPage, ATransparentBodyShowsWhatIsBehindAndASnapshotDrawsThePage) {
  // With a clear view and a transparent body, only the 30 px blue div covers the window, so y 90
  // shows its grey.
  page->setBackgroundColor(ui::Color::clear());
  load("<body style='margin:0;background:transparent'><div style='height:30px;background:#00f'></div></body>");
  draw();
  EXPECT_TRUE(near(at(60, 10), kBlue));
  EXPECT_TRUE(near(at(60, 90), kGrey));
  load("<body style='margin:0'><div style='height:30px;background:#f00'></div></body>");
  draw();
  // The view is still clear, yet an ordinary body paints white.
  EXPECT_TRUE(near(at(60, 90), kWhite)) << "an opaque page again";
  page->setBackgroundColor({1, 1, 1, 1});
  const image::Image shot = page->snapshot();
  ASSERT_EQ(shot.width, 120);
  ASSERT_EQ(shot.height, 120);
  // The snapshot is the page alone at 120 px a row: (60, 10) is byte (10 * 120 + 60) * 4 = 4880,
  // in the red band.
  const uint8_t* p = shot.rgba.data() + (10 * 120 + 60) * 4;
  EXPECT_TRUE(near({p[0], p[1], p[2]}, kRed));
}

TEST_F(ScriptedPage, PicturesFromDataFileAndHttpURLsAreDrawnAndHeardOf) {
  testutil::TempDir tmp;
  std::filesystem::create_directories(tmp.path() / "ad");
  std::ofstream(tmp.path() / "ad" / "green.png", std::ios::binary) << png(20, 20, kGreen);
  std::ofstream(tmp.path() / "outside.png", std::ios::binary) << png(20, 20, kGreen);
  peers::HttpPeer peer;
  peer.setReply("/blue.png", {200, png(20, 20, kBlue), false, {}, "image/png"});
  const std::string red = "data:image/png;base64," + base64Encode(png(20, 20, kRed));
  // add() puts a 20 x 20 picture at the top y given, with id 'i' plus y, and records its load or
  // error; heard is sorted because the order of those events is not fixed.
  const std::string script = R"(<script>var heard = [];
      function add(src, y) { var i = document.createElement('img'); i.id = 'i' + y; i.width = 20; i.height = 20;
        i.setAttribute('style', 'position:absolute;left:0;top:' + y + 'px');
        i.onload = function () { heard.push(this.id + ' load'); }; i.onerror = function () { heard.push(this.id + ' error'); };
        i.src = src; document.body.appendChild(i); }
      </script>)";
  // A file: page: its own folder only.
  load("<body style='margin:0'>" + script + "<script>add('" + red + "', 0); add('green.png', 30); add('../outside.png', 60);</script>",
       "file://" + (tmp.path() / "ad" / "index.html").string());
  // Drawing starts the picture loads and waits for them; the pump lets the remaining handlers run.
  draw();
  RunLoop::main().pumpUntilIdle();
  EXPECT_TRUE(near(at(10, 10), kRed));
  EXPECT_TRUE(near(at(10, 40), kGreen));
  // ../outside.png lies outside the page's folder, so nothing is drawn at y 70 and its error is
  // heard.
  EXPECT_TRUE(near(at(10, 70), kWhite));
  EXPECT_EQ(page->evaluate("heard.sort().join(',')"), "i0 load,i30 load,i60 error");
  // An http page: through the URL loader, with the page as Referer.
  load("<body style='margin:0'>" + script + "<script>add('/blue.png', 0); add('/missing.png', 30);</script>",
       peer.baseURL() + "/ad.html");
  draw();
  RunLoop::main().pumpUntilIdle();
  EXPECT_TRUE(near(at(10, 10), kBlue));
  // The peer has no reply set for /missing.png, so only the blue picture loads.
  EXPECT_EQ(page->evaluate("heard.sort().join(',')"), "i0 load,i30 error");
  const auto seen = peer.requests();
  ASSERT_FALSE(seen.empty());
  // The page came from a string, so every request the peer saw is a picture's; the first carries
  // the page URL as Referer.
  EXPECT_EQ(seen[0].header("Referer"), peer.baseURL() + "/ad.html");
}

// Every limit ends the page cleanly: the load fails with the view's script
// error (or, once loaded, its scripts stop) and the frame is still drawn.
TEST_F(ScriptedPage, LimitsHoldWhereTheWorkHappens) {
  // 2100 x 2100 is 4,410,000 pixels in one picture; 700 x 700 is 490,000, or 1,960,000 RGBA bytes,
  // so three exceed the 4 MiB (4u << 20 = 4,194,304 bytes) of their case.
  const std::string bigPicture = "data:image/png;base64," + base64Encode(png(2100, 2100, kRed));
  const std::string mediumPicture = "data:image/png;base64," + base64Encode(png(700, 700, kRed));
  struct Case {
    const char* what;
    std::string html;
    // Fields left out of a case's braces take their defaults.
    ScriptLimits limits;
    long loadError;  // 0: the load finishes; the page is stopped later (on drawing or by its timers)
  } cases[] = {
      {"a native join", "<script>new Array(8e6).join('x');</script>", {0.05, 512u << 20}, kWebErrorScriptTimeLimit},
      {"a string search loop",
       "<script>var s = 'a'.repeat(1 << 22); for (;;) s.indexOf('b');</script>", {0.05, 64u << 20},
       kWebErrorScriptTimeLimit},
      {"a backtracking regular expression",
       "<script>/^(a+)+$/.test('a'.repeat(40) + 'b');</script>", {0.05, 64u << 20}, kWebErrorScriptTimeLimit},
      {"allocating that catches its errors",
       "<script>var a = []; for (;;) { try { a.push('x'.repeat(1000) + a.length); } catch (e) {} }</script>",
       {30, 4u << 20, kScriptCpuShare, 30, 30}, kWebErrorScriptHeapLimit},
      {"timers each under the limit, together over the budget",
       "<script>setInterval(function () { var t = Date.now(); var x = 0; for (var i = 0; i < 2e5; i++) x += i; }, 10);"
       "</script>",
       {0.2, 64u << 20, 0.001}, 0},
      // (generous limits: only the caps on the document are to stop these)
      {"too many elements", "<script>for (var i = 0; i < 21000; i++) document.body.appendChild(document.createElement('b'));</script>",
       {60, 256u << 20, kScriptCpuShare, 60, 60}, 0},
      {"too deep", "<script>var n = document.body; for (var i = 0; i < 400; i++) n = n.appendChild(document.createElement('div'));</script>",
       {60, 256u << 20, kScriptCpuShare, 60, 60}, 0},
      {"pictures past the memory budget",
       "<img src='" + mediumPicture + "'><img src='" + mediumPicture + "#2'><img src='" + mediumPicture + "#3'>",
       {5, 4u << 20}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Set before the load so that its scripts run under them.
    page->setScriptLimits(c.limits);
    load(c.html);
    if (c.loadError) {
      ASSERT_EQ(delegate.errors.size(), 1u);
      EXPECT_EQ(delegate.errors[0].domain, kWebErrorDomain);
      EXPECT_EQ(delegate.errors[0].code, c.loadError);
    } else {
      EXPECT_TRUE(delegate.finished);
      // Up to 100 rounds of 0.1 s plus a drawing, about ten seconds, for limits met by timers or
      // while drawing.
      for (int i = 0; i < 100 && page->scriptsRunning(); ++i) {
        RunLoop::main().pumpUntilIdle(0.1);
        draw();
      }
    }
    EXPECT_FALSE(page->scriptsRunning());
    // Once stopped, the page evaluates nothing and returns an empty string.
    EXPECT_EQ(page->evaluate("1 + 1"), "");
    draw();
  }
  // A picture past the pixel cap is refused alone.
  page->setScriptLimits({});
  load("<body style='margin:0'><img src='" + bigPicture + "' onerror='window.refused = 1' width=20 height=20></body>");
  draw();
  RunLoop::main().pumpUntilIdle();
  EXPECT_EQ(page->evaluate("window.refused"), "1");
  // The refused picture fires onerror and leaves the page's scripts running.
  EXPECT_TRUE(page->scriptsRunning());
}

// A page nested 20,000 deep (with or without its closing tags) used to
// overflow the stack in layout; it now fails its load and draws empty.
TEST_F(ScriptedPage, APageNestedTooDeepFailsItsLoad) {
  std::string open, closed;
  for (int i = 0; i < 20000; ++i) open += "<div>";
  closed = open;
  for (int i = 0; i < 20000; ++i) closed += "</div>";
  // One load without closing tags and one with them; both must fail the same way and leave the
  // view drawing white.
  for (const std::string* html : {&open, &closed}) {
    load(*html);
    ASSERT_EQ(delegate.errors.size(), 1u);
    EXPECT_EQ(delegate.errors[0].code, kWebErrorPageTooLarge);
    draw();
    EXPECT_TRUE(near(at(60, 60), kWhite));
  }
}

}  // namespace scripted_page
