#include "platform/web/web_view.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <stdexcept>
#include <utility>

#include "platform/foundation/settings.h"
#include "platform/runloop/clock.h"
#include "platform/runloop/run_loop.h"
#include "platform/web/limits.h"
#include "platform/web/script_context.h"
#include "platform/web/subresource_hooks.h"
#include "platform/web/tests/web_view_fixture.h"
#include "tests/peers/http_peer.h"

namespace {

using namespace platform;
using namespace platform::web;
using web_test::eventually;
using web_test::Recorder;
using web_test::TableHook;

class WebViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Resetting the main loop drops timers and work left queued by an earlier test before this
    // one's view is made.
    RunLoop::resetMainForTesting();
    hook = std::make_shared<TableHook>();
    // The hook registry is shared by the whole process, so TearDown must unregister this hook.
    SubresourceHooks::shared().registerHook(hook);
    view.setDelegate(&rec);
  }
  void TearDown() override {
    hook->release();
    SubresourceHooks::shared().unregisterHook(hook.get());
  }
  // Turns the loop (without moving the clock) until `n` loads have ended.
  void waitForLoads(int n) {
    // On failure the recorded delegate events are printed, which shows where the load stalled.
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return rec.ended() >= n; }, 10)) << ::testing::PrintToString(rec.events);
  }
  void load(const std::string& html, const std::string& base = "http://page.test/dir/index.html") {
    // Counting from the loads already ended lets load() be called repeatedly. Failed loads count
    // as ended too.
    const int before = rec.ended();
    view.loadHTMLStringBaseURL(html, base);
    waitForLoads(before + 1);
  }

  // Members are destroyed in reverse order, so the view goes first while the Recorder it reports
  // to still exists.
  ScopedVirtualClock clock;
  std::shared_ptr<TableHook> hook;
  Recorder rec;
  WebView view;
};

TEST_F(WebViewTest, ScriptsRunInDocumentOrderThenOnload) {
  hook->bodies["test://lib/one.js"] = "order.push('src ' + typeof early);";
  load(R"P(<html><head><script>var order = ['inline 1']; var early = 1;</script>
      <script src="test://lib/one.js"></script>
      <script type="text/template">order.push('not script')</script></head>
      <body onload="order.push('onload')"><script>order.push('inline 2');
      document.addEventListener('DOMContentLoaded', function () { order.push('ready'); });
      window.addEventListener('load', function () { order.push('load listener'); });</script></body></html>)P");
  EXPECT_EQ(rec.events, (std::vector<std::string>{"ask http://page.test/dir/index.html 5", "start", "finish"}));
  // The src script runs after the first inline script (typeof early is "number"). The
  // text/template block never runs. DOMContentLoaded listeners fire before load listeners, and the
  // body's onload attribute comes last.
  EXPECT_EQ(view.evaluate("order.join(',')"), "inline 1,src number,inline 2,ready,load listener,onload");
  EXPECT_FALSE(view.isLoading());
  // The hook saw the page as the referer.
  EXPECT_EQ(hook->referers, (std::vector<std::string>{"http://page.test/dir/index.html"}));
  EXPECT_EQ(view.evaluate("document.readyState"), "complete");
}

TEST_F(WebViewTest, AHookThatThrowsFailsItsFetchAloneOnTheFetchThread) {
  struct Throwing : SubresourceHook {
    bool canHandleRequest(const net::URLRequest& r) override { return r.url.rfind("boom://", 0) == 0; }
    std::variant<SubresourceAnswer, Error> load(const net::URLRequest&) override {
      // The hook throws on the fetch thread instead of returning an Error.
      throw std::runtime_error("the hook broke");
    }
  };
  auto throwing = std::make_shared<Throwing>();
  SubresourceHooks::shared().registerHook(throwing);
  hook->bodies["test://lib/after.js"] = "order.push('after');";
  load(R"P(<script>var order = [];</script><script src="boom://lib/a.js"></script>
      <script src="test://lib/after.js"></script><script>order.push('end');</script>)P");
  // The shared registry keeps hooks across tests, so the throwing hook is removed here.
  SubresourceHooks::shared().unregisterHook(throwing.get());
  EXPECT_EQ(rec.events.back(), "finish");
  // The broken script is skipped without failing the page: the script after it still runs, and the
  // load still ends with "finish".
  EXPECT_EQ(view.evaluate("order.join(',')"), "after,end");
}

TEST_F(WebViewTest, SrcScriptsOverHttpCarryRefererAndUserAgent) {
  peers::HttpPeer peer;
  // The relative src 'js/a.js' must resolve against the page's URL to reach the second reply, and
  // "&amp;" must be decoded in the title.
  peer.setReply("/page.html", {200,
                               "<title>Over &amp; HTTP</title><script src='js/a.js'></script>"
                               "<p id=p data-x='1'>text</p>",
                               false, {}, "text/html"});
  peer.setReply("/js/a.js", {200, "var fromServer = document.title + '|' + document.URL;", false, {}, "application/javascript"});
  view.loadRequest(net::URLRequest(peer.baseURL() + "/page.html"));
  waitForLoads(1);
  ASSERT_FALSE(rec.events.empty());
  EXPECT_EQ(rec.events.back(), "finish");
  EXPECT_EQ(view.evaluate("fromServer"), "Over & HTTP|" + peer.baseURL() + "/page.html");
  EXPECT_EQ(view.evaluate("document.getElementById('p').getAttribute('data-x') + document.getElementById('p').textContent"), "1text");
  const auto seen = peer.requests();
  // The page comes first and its script second.
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1].path, "/js/a.js");
  EXPECT_EQ(seen[1].header("Referer"), peer.baseURL() + "/page.html");
  EXPECT_EQ(seen[1].header("User-Agent"), WebView::userAgent());
  EXPECT_EQ(view.evaluate("navigator.userAgent"), WebView::userAgent());
}

// A fetched body is gathered and worked on (a picture decoded, say) away from
// the page's thread: both happen while that thread is busy and does not turn
// its loop, and the caller gets what was made on a later turn.
TEST_F(WebViewTest, FetchedBodiesAreGatheredAndPreparedOffThePagesThread) {
  // 3u << 20 is a 3,145,728-byte body.
  constexpr size_t kSize = 3u << 20;
  peers::HttpPeer peer;
  peer.setReply("/body", {200, std::string(kSize, 'b')});
  std::promise<std::pair<size_t, bool>> prepared;
  auto seen = prepared.get_future();
  std::shared_ptr<size_t> made;
  auto load = loadPreparedSubresource<size_t>(
      net::URLRequest(peer.baseURL() + "/body"),
      [&prepared](const Data& body) {
        // The promise records the size seen and whether this ran on the main thread, which the
        // test then requires to be false.
        prepared.set_value({body.size(), RunLoop::isMainThread()});
        return std::make_shared<size_t>(body.size());
      },
      [&made](std::shared_ptr<size_t> m) { made = std::move(m); });
  ASSERT_EQ(seen.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  EXPECT_EQ(seen.get(), std::make_pair(kSize, false));
  // The finished value is handed over only on a later turn of the main loop, so nothing has
  // arrived while the loop has not run.
  EXPECT_FALSE(made);
  ASSERT_TRUE(RunLoop::main().runUntil([&] { return made != nullptr; }, 10));
  EXPECT_EQ(*made, kSize);
}

// Only primitives come back as text. undefined, null, objects, arrays, thrown values and syntax
// errors all give the empty string, and non-ASCII strings come back as UTF-8.
TEST_F(WebViewTest, EvaluateConvertsResultsToText) {
  struct Case {
    const char* script;
    const char* text;
  } cases[] = {
      {"1 + 1", "2"},           {"'word'", "word"},    {"true", "true"},       {"1.5", "1.5"},
      {"0 / 0", "NaN"},         {"undefined", ""},     {"null", ""},           {"({a: 1})", ""},
      {"[1, 2]", ""},           {"throw 'x'", ""},     {"syntax error (", ""}, {"var v = 3; v", "3"},
      {"typeof window.__defineGetter__", "function"},  {"window === this && self === window", "true"},
      {"'\\u00e9'", "\xC3\xA9"},
  };
  // Before anything is loaded, an empty page answers.
  for (const auto& c : cases) EXPECT_EQ(view.evaluate(c.script), c.text) << c.script;
  load("<body></body>");
  for (const auto& c : cases) EXPECT_EQ(view.evaluate(c.script), c.text) << c.script;
  // v was declared by the case "var v = 3; v" above.
  EXPECT_EQ(view.evaluate("v"), "3");  // the page keeps its globals between calls
}

TEST_F(WebViewTest, NavigationTypesAndQueuedScriptNavigations) {
  load(R"P(<body><a id=link href="next.html">go</a><iframe id=f></iframe></body>)P");
  rec.events.clear();
  rec.asked.clear();
  // rfind with an empty prefix matches at position 0 for every URL, so every request is refused.
  rec.refusePrefix = "";  // refuse them all

  // Script navigations wait for a later turn and come in order.
  view.evaluate("location.href = 'cmd://One'; window.location = 'cmd://two?x=Y'; "
                "document.getElementById('f').src = 'cmd://frame';"
                "var i = document.createElement('iframe'); i.src = 'cmd://made'; document.body.appendChild(i);"
                "document.getElementById('link').click();");
  // Nothing is asked while evaluate runs; each navigation is asked about on a later turn.
  EXPECT_TRUE(rec.asked.empty());
  RunLoop::main().runUntil([&] { return rec.asked.size() >= 5; }, 5);
  using NT = NavigationType;
  // Script-made navigations count as Other. The clicked link counts as LinkClicked, with its href
  // resolved against the page's base.
  EXPECT_EQ(rec.asked, (std::vector<std::pair<std::string, NT>>{{"cmd://One", NT::Other},
                                                                {"cmd://two?x=Y", NT::Other},
                                                                {"cmd://frame", NT::Other},
                                                                {"cmd://made", NT::Other},
                                                                {"http://page.test/dir/next.html", NT::LinkClicked}}));
  // Every navigation was refused, so the document is unchanged and only the first load has ended.
  EXPECT_EQ(view.documentURL(), "http://page.test/dir/index.html");
  EXPECT_EQ(rec.ended(), 1);
}

// What the delegate is asked about is the request as it goes out: every kind
// of navigation already carries the view's User-Agent (links and frames their
// Referer too).
TEST_F(WebViewTest, TheDelegateSeesTheUserAgentOfEveryRequest) {
  struct Headers : Recorder {
    std::vector<std::string> agents, referers;
    // Headers are recorded before handing over to Recorder, which applies refusePrefix.
    bool webViewShouldStartLoadWithRequestNavigationType(WebView& v, const net::URLRequest& r,
                                                         NavigationType t) override {
      agents.push_back(r.headers.get("User-Agent"));
      referers.push_back(r.headers.get("Referer"));
      return Recorder::webViewShouldStartLoadWithRequestNavigationType(v, r, t);
    }
  } headers;
  // Only the link is refused; the frame's request is allowed.
  headers.refusePrefix = "http://page.test/dir/next";
  view.setDelegate(&headers);
  const int before = headers.ended();
  view.loadHTMLStringBaseURL(R"P(<body><a id=link href="next.html">go</a><iframe id=f></iframe></body>)P",
                             "http://page.test/dir/index.html");
  ASSERT_TRUE(RunLoop::main().runUntil([&] { return headers.ended() > before; }, 10));
  // Asked so far are the page (index 0), then the link (1) and the frame (2); loadRequest below is
  // asked about fourth.
  view.evaluate("document.getElementById('link').click(); document.getElementById('f').src = 'frame.html';");
  ASSERT_TRUE(RunLoop::main().runUntil([&] { return headers.asked.size() >= 3; }, 5));
  view.loadRequest(net::URLRequest("cmd://asked"));
  // The delegate has already been asked about loadRequest by the time it returns, since four
  // User-Agents are recorded without turning the loop.
  ASSERT_EQ(4u, headers.agents.size());
  for (const auto& agent : headers.agents) EXPECT_EQ(WebView::userAgent(), agent);
  EXPECT_EQ("http://page.test/dir/index.html", headers.referers[1]);  // the link
  EXPECT_EQ("http://page.test/dir/index.html", headers.referers[2]);  // the frame
  // The delegate is reset before headers goes out of scope, so the view is never left pointing at
  // a destroyed delegate.
  view.setDelegate(&rec);
}

TEST_F(WebViewTest, RefusedNavigationHasNoEffect) {
  load("<script>var stay = 'here';</script>");
  rec.events.clear();
  view.evaluate("location = 'cmd://refused'");
  RunLoop::main().runUntil([&] { return !rec.asked.empty() && rec.asked.back().first == "cmd://refused"; }, 5);
  // A further 50 ms of turns gives any start or finish that a wrongly obeyed navigation would
  // cause the chance to show up.
  RunLoop::main().runUntil([] { return false; }, 0.05);
  EXPECT_EQ(rec.events, (std::vector<std::string>{"ask cmd://refused 5"}));
  EXPECT_FALSE(view.isLoading());
  EXPECT_EQ(view.evaluate("stay"), "here");
  EXPECT_EQ(view.documentURL(), "http://page.test/dir/index.html");
  // A refused navigation adds no history entry.
  EXPECT_FALSE(view.canGoBack());
}

TEST_F(WebViewTest, BackForwardAndReload) {
  load("<title>one</title>", "http://page.test/1");
  load("<title>two</title><script>var loads = (window.loads || 0) + 1;</script>", "http://page.test/2");
  ASSERT_TRUE(view.canGoBack());
  EXPECT_FALSE(view.canGoForward());
  rec.asked.clear();

  // history.back leads to the third ended load, goForward to the fourth and reload to the fifth.
  // Each is counted against waitForLoads.
  view.evaluate("history.back()");
  waitForLoads(3);
  EXPECT_EQ(view.evaluate("document.title"), "one");
  EXPECT_TRUE(view.canGoForward());
  view.goForward();
  waitForLoads(4);
  EXPECT_EQ(view.evaluate("document.title"), "two");
  view.evaluate("location.reload()");
  waitForLoads(5);
  EXPECT_EQ(view.evaluate("document.title"), "two");
  using NT = NavigationType;
  // Back and forward both count as BackForward, and reload as Reload.
  EXPECT_EQ(rec.asked, (std::vector<std::pair<std::string, NT>>{{"http://page.test/1", NT::BackForward},
                                                                {"http://page.test/2", NT::BackForward},
                                                                {"http://page.test/2", NT::Reload}}));
  // The two-entry history shows that moving back, forward and reloading added no entries.
  EXPECT_EQ(view.evaluate("history.length"), "2");
}

// A page that loads itself again and again (a reload from a timer, or a
// navigation to its own address on load) always has its next document ready:
// the program's frames (a timer 30 times a second here) still come, the
// documents come paced, and past the bound the page loads no more, with one
// line saying so.
TEST_F(WebViewTest, APageLoadingItselfCannotStarveTheLoop) {
  struct Starts : Recorder {
    std::vector<double> at;
    void webViewDidStartLoad(WebView& v) override {
      // Each start's time is read from the monotonic clock, which the loop below moves forward.
      at.push_back(Clock::shared().monotonicSeconds());
      Recorder::webViewDidStartLoad(v);
    }
  };
  peers::HttpPeer peer;
  peer.setReply("/self.html", {200, "<body onload='location.href = location.href'></body>", false, {}, "text/html"});
  struct Case {
    const char* name;
    std::function<void(WebView&)> load;
  } cases[] = {
      {"reload from a timer",
       [](WebView& v) {
         v.loadHTMLStringBaseURL("<script>setTimeout(function () { location.reload(); }, 0);</script>",
                                 "http://page.test/");
       }},
      {"navigation to itself over HTTP",
       [&](WebView& v) { v.loadRequest(net::URLRequest(peer.baseURL() + "/self.html")); }},
  };
  RunLoop& loop = RunLoop::main();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WebView page;
    Starts starts;
    page.setDelegate(&starts);
    int frames = 0;
    // The timer repeats 30 times a second of virtual time and stands for the program's frames.
    auto frame = loop.scheduleTimer(1.0 / 30, true, [&](Timer&) { ++frames; });
    // Stderr is captured so the "may load no more" line can be counted.
    testing::internal::CaptureStderr();
    c.load(page);
    // Turns the loop as the program does: what is due, then the clock on to
    // the next timer once nothing else waits (a reply on its way is waited for).
    auto run = [&](int untilFrames) {
      for (int turn = 0; turn < 4000 && frames < untilFrames; ++turn) {
        loop.runOnce();
        // Due work runs first; the clock moves only when nothing is pending.
        if (loop.hasPendingWork()) continue;
        if (page.isLoading()) {
          // An HTTP reply arrives in real time, so the loop waits up to 5 seconds for it instead
          // of moving the clock.
          loop.runUntil([&] { return !page.isLoading() || loop.hasPendingWork(); }, 5);
        } else if (const auto next = loop.nextFireTime(); next && *next > clock->monotonicSeconds()) {
          // Otherwise the clock jumps to the next timer, so the paced loads and the frames go on
          // without real waiting.
          clock->advanceTo(*next);
        }
      }
    };
    run(300);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_GE(frames, 300);
    // One start for the program's load plus kMaxPageNavigations reloads, and then none.
    ASSERT_EQ(starts.at.size(), 1u + kMaxPageNavigations);
    // The first kPageNavigationBurst reloads may follow at once; each later one must come at least
    // kPageNavigationSeconds after the one before. The 1e-9 allows for rounding in the
    // subtraction.
    for (size_t i = 1 + kPageNavigationBurst; i < starts.at.size(); ++i)
      EXPECT_GE(starts.at[i] - starts.at[i - 1], kPageNavigationSeconds - 1e-9) << i;
    size_t lines = 0;
    for (size_t at = log.find("may load no more"); at != std::string::npos; at = log.find("may load no more", at + 1))
      ++lines;
    EXPECT_EQ(lines, 1u) << log;
    // The program's next load starts the count again.
    c.load(page);
    run(330);
    // After the program's second load at least one more start follows beyond the first run's 1 +
    // kMaxPageNavigations.
    EXPECT_GT(starts.at.size(), 2u + kMaxPageNavigations);
    // The loop outlives each case, so the frame timer is invalidated. The delegate is cleared
    // before starts is destroyed.
    frame->invalidate();
    page.setDelegate(nullptr);
  }
  // The HTTP case makes 1 + kMaxPageNavigations requests in its first run and at least 2 in its
  // second, hence 3 + kMaxPageNavigations.
  EXPECT_GE(peer.requests().size(), 3u + kMaxPageNavigations);
}

TEST_F(WebViewTest, TimersRunOnTheRunLoopClock) {
  load(R"P(<script>var fired = [];
      setTimeout(function (a) { fired.push('once ' + a); }, 1000, 'arg');
      var n = 0, iv = setInterval(function () { if (++n == 3) clearInterval(iv); }, 250);
      var gone = setTimeout(function () { fired.push('cleared'); }, 10); clearTimeout(gone);
      setTimeout("fired.push('text')", 2000);</script>)P");
  // Nothing has fired yet, since the clock has not moved since the load.
  EXPECT_EQ(view.evaluate("fired.length + ',' + n"), "0,0");
  RunLoop::main().pumpUntilIdle(0.6);
  // By 0.6 s the interval has fired at 0.25 s and at 0.5 s. The one-second timeout is still due,
  // and the 10 ms one was cleared.
  EXPECT_EQ(view.evaluate("n + ',' + fired.length"), "2,0");
  RunLoop::main().pumpUntilIdle(10);
  // The interval's third firing at 0.75 s clears it, the one-second timeout passes 'arg', and the
  // string timeout at 2 s runs as code.
  EXPECT_EQ(view.evaluate("fired.join(';') + ',' + n"), "once arg;text,3");
  EXPECT_FALSE(RunLoop::main().nextFireTime());
}

TEST_F(WebViewTest, SupersededAndStoppedLoadsFailWithCancelled) {
  view.loadHTMLStringBaseURL("<script src='test://stall/x.js'></script>", "http://page.test/a");
  // The hook runs on the loading thread, so the loop is turned until the stalled request has
  // actually started.
  ASSERT_TRUE(eventually([&] { return hook->started() > 0; }));
  EXPECT_TRUE(view.isLoading());
  view.loadHTMLStringBaseURL("<p>b</p>", "http://page.test/b");
  waitForLoads(2);
  // The new load is asked about before the old one fails with -999, and the second page then
  // starts and finishes.
  EXPECT_EQ(rec.events, (std::vector<std::string>{"ask http://page.test/a 5", "start", "ask http://page.test/b 5",
                                                  "fail -999", "start", "finish"}));

  rec.events.clear();
  view.loadHTMLStringBaseURL("<script src='test://stall/y.js'></script>", "http://page.test/c");
  // started() counts both stalled requests, this one being the second.
  ASSERT_TRUE(eventually([&] { return hook->started() == 2; }));
  view.stopLoading();
  // The second stopLoading must add nothing: only one "fail -999" follows.
  view.stopLoading();
  // The stalled request answers after the stop, and that late answer must reach the delegate as no
  // event.
  hook->release();
  RunLoop::main().runUntil([] { return false; }, 0.05);
  EXPECT_EQ(rec.events, (std::vector<std::string>{"ask http://page.test/c 5", "start", "fail -999"}));
  EXPECT_FALSE(view.isLoading());
}

TEST_F(WebViewTest, APageThatNeverEndsTimesOut) {
  view.setDefaultTimeout(30);
  view.loadHTMLStringBaseURL("<script src='test://stall/forever.js'></script>", "http://page.test/");
  ASSERT_TRUE(eventually([&] { return hook->started() > 0; }));
  // At 29 of the 30 seconds no timeout has fired yet.
  clock->advance(29);
  RunLoop::main().runOnce();
  EXPECT_TRUE(rec.errors.empty());
  // Pumping past 30 seconds brings exactly one timeout and no finish.
  RunLoop::main().pumpUntilIdle(60);
  ASSERT_EQ(rec.errors.size(), 1u);
  EXPECT_EQ(rec.errors[0].code, net::kURLErrorTimedOut);
  EXPECT_EQ(rec.finished, 0);
}

TEST_F(WebViewTest, ScriptLimitsStopRunawayPages) {
  struct Case {
    const char* page;
    long code;
    double seconds;  // the heap bomb gets time enough to reach its limit on a busy machine
  } cases[] = {
      {"<script>while (1) {}</script>", kWebErrorScriptTimeLimit, 0.05},
      {"<script>while (true) { try { while (1) {} } catch (e) {} }</script>", kWebErrorScriptTimeLimit, 0.05},
      {"<script>var a = []; while (1) a.push('x'.repeat(1000) + a.length);</script>", kWebErrorScriptHeapLimit,
       30},
      {"<body onload='for(;;);'></body>", kWebErrorScriptTimeLimit, 0.05},
  };
  int loads = 0;
  for (const auto& c : cases) {
    // 4u << 20 is 4,194,304 bytes of heap for each case.
    view.setScriptLimits({c.seconds, 4u << 20, kScriptCpuShare, c.seconds, c.seconds});
    load(c.page);
    ++loads;
    ASSERT_EQ(static_cast<int>(rec.errors.size()), loads) << c.page;
    EXPECT_EQ(rec.errors.back().domain, kWebErrorDomain);
    EXPECT_EQ(rec.errors.back().code, c.code) << c.page;
    // The page runs nothing more.
    EXPECT_EQ(view.evaluate("1 + 1"), "");
  }
  view.setScriptLimits({0.05, 4u << 20});
  // A runaway evaluate after a good load stops the page's scripts but reports no load.
  load("<script>var ok = 1; setInterval(function () { ok++; }, 100);</script>");
  EXPECT_EQ(view.evaluate("ok"), "1");
  // The runaway evaluate ends the page's scripts, so ok is gone too.
  EXPECT_EQ(view.evaluate("for (;;) {}"), "");
  EXPECT_EQ(view.evaluate("ok"), "");
  RunLoop::main().pumpUntilIdle(5);
  // The four failed pages finished nothing, so the one finish is the good load, and the runaway
  // evaluate reported no load.
  EXPECT_EQ(rec.finished, 1);
  // A new page starts afresh.
  load("<script>var again = 'yes';</script>");
  EXPECT_EQ(view.evaluate("again"), "yes");
}

// A page's own scripts (inline, an event handler, a timer) are stopped at the
// page's limit, what the program asks of the page at the program's. The
// script clock moves a step at each reading, the step chosen so that the work
// takes half a second of it.
TEST_F(WebViewTest, APagesOwnScriptsAreStoppedSoonerThanTheProgramsEvaluations) {
  // These are statics so the captureless lambda, passed as a plain function, can reach them.
  static std::atomic<double> now{0}, step{0};
  static std::atomic<int> readings{0};
  ScriptContext::setClockForTesting([] {
    ++readings;
    return now.fetch_add(step.load()) + step.load();
  });
  // The destructor restores the real clock even when an ASSERT leaves the test early.
  struct RealClockAgain {
    ~RealClockAgain() {
      ScriptContext::setClockForTesting(nullptr);
      step = 0;
    }
  } realClockAgain;
  const std::string work = "var x = 0; for (var i = 0; i < 100000; i++) x += i;";
  // The program's runs may take twice the page's here; the work below takes
  // 2.5 times the page's cap on the script clock.
  view.setScriptLimits(
      {20 * kPageScriptRunSeconds, kScriptHeapBytes, kScriptCpuShare, kPageScriptRunSeconds, 5 * kPageScriptRunSeconds});
  load("<body></body>");
  // The first run has a step of 0, so it only counts how many readings the work takes.
  readings = 0;
  ASSERT_EQ(view.evaluate(work + " 'done'"), "done");
  ASSERT_GT(readings.load(), 20);
  // With the step set to 2.5 × kPageScriptRunSeconds ÷ readings, the same work spans 2.5 page caps
  // on the script clock: for 50 readings, each reading moves the clock by a twentieth of a cap.
  step = 2.5 * kPageScriptRunSeconds / readings.load();
  EXPECT_EQ(view.evaluate(work + " 'done'"), "done");
  // The program's evaluation fitted within its twenty caps, and the page's scripts are still
  // alive.
  EXPECT_TRUE(view.scriptsRunning());

  char limit[64];
  // The error text must include the cap as printed with %g.
  std::snprintf(limit, sizeof limit, "(%g s)", kPageScriptRunSeconds);
  for (const std::string& page : {"<script>" + work + "</script>", "<body onload='" + work + "'></body>"}) {
    const size_t errors = rec.errors.size();
    load(page);
    ASSERT_EQ(rec.errors.size(), errors + 1) << page;
    EXPECT_EQ(rec.errors.back().code, kWebErrorScriptTimeLimit) << page;
    EXPECT_NE(rec.errors.back().userInfo.dictionary().get("NSLocalizedDescription").string().find(limit),
              std::string::npos);
  }
  load("<script>var ran = 0; setTimeout(function () { ran = 1; " + work + " ran = 2; }, 0);</script>");
  // The timer has not run yet, so the page's scripts are alive.
  EXPECT_TRUE(view.scriptsRunning());
  RunLoop::main().pumpUntilIdle(1);
  // The timer's run reaches the page's cap and stops the page's scripts.
  EXPECT_FALSE(view.scriptsRunning());

  // By default the program's runs too end within a fraction of a second: the
  // work twice over is five times the page's cap, past the program's.
  view.setScriptLimits({});
  load("<body></body>");
  // The work twice over, at five page caps, is past the program's default limit, so the evaluation
  // is stopped and gives the empty string.
  EXPECT_EQ(view.evaluate(work + work + " 'done'"), "");
  EXPECT_FALSE(view.scriptsRunning());
}

TEST_F(WebViewTest, UnsupportedSchemesAndDestroyedViews) {
  view.loadRequest(net::URLRequest("file:///etc/passwd"));
  waitForLoads(1);
  ASSERT_FALSE(rec.errors.empty());
  // A "file:" URL is refused as an unsupported URL.
  EXPECT_EQ(rec.errors.back().code, net::kURLErrorUnsupportedURL);
  // A view destroyed mid-load reports nothing.
  Recorder other;
  {
    // The view is destroyed with a stalled load and a queued script navigation both pending.
    WebView gone;
    gone.setDelegate(&other);
    gone.loadHTMLStringBaseURL("<script src='test://stall/z.js'></script>", "http://page.test/");
    gone.evaluate("location = 'cmd://later'");
  }
  RunLoop::main().runUntil([] { return false; }, 0.05);
  // Turning the loop after the view is gone delivers nothing more: the first ask is the only
  // event.
  EXPECT_EQ(other.events, (std::vector<std::string>{"ask http://page.test/ 5"}));
}

}  // namespace
