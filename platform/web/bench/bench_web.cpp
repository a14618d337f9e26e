// Web view timings on one core: a 320 x 480 page of about 200 elements loaded,
// laid out and drawn (first_draw_ms), then one style change made by script and
// the view drawn again (redraw_ms). The view draws into a surface of its size,
// as the compositor has it do; the compositing of the frame is the game's and
// not counted. Then a script building a chain of objects a million deep (its
// head kept) until its heap is full (deep_chain_ms): the collector's work on
// it grows with the heap, not with the heap times the depth. Medians of
// several runs, CPU time; --quick makes two runs (the chain in a small heap),
// only to show that every step completes.
#include <cairo.h>

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "platform/runloop/clock.h"
#include "platform/runloop/run_loop.h"
#include "platform/web/drawing/drawn_web_view.h"
#include "platform/web/limits.h"
#include "platform/web/script_context.h"

using namespace platform;
using namespace platform::web;

namespace {

double cpuMs() {
  timespec ts;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// An ad page's worth: a header, a grid of 48 offers of four elements each, a
// footer, a style sheet, and a script that animates one badge.
std::string page() {
  std::string html = R"(<html><head><style>
    body { margin: 0; font-family: Helvetica; background: #102030; color: #fff; }
    .head { height: 40px; background: #f2b705; color: #12355b; font-size: 20px; padding: 8px; }
    .offer { float: left; width: 70px; height: 64px; margin: 4px; background: #1d4f8a; border-radius: 6px; }
    .offer b { display: block; font-size: 12px; padding: 2px; }
    .offer i { display: block; font-size: 10px; color: #cde; }
    .badge { position: absolute; left: 250px; top: 10px; width: 50px; height: 20px; background: #c00; }
    .foot { clear: both; height: 30px; background: #333; }
    </style></head><body><div class="head">Lane offers</div><div class="badge" id="badge">NEW</div><div class="grid">)";
  for (int i = 0; i < 48; ++i)
    html += "<div class='offer'><b>Offer " + std::to_string(i) + "</b><i>" + std::to_string(100 + i * 7) +
            " pins</i><span>Tap</span></div>";
  html += R"(</div><div class="foot">Terms apply</div>
    <script>var on = false; function flip() { on = !on; document.getElementById('badge').style.backgroundColor = on ? '#0c0' : '#c00'; }</script>
    </body></html>)";
  return html;
}

struct Done : WebViewDelegate {
  bool finished = false;
  void webViewDidFinishLoad(WebView&) override { finished = true; }
};

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 && std::string(argv[1]) == "--quick" ? 2 : 15;
  ScopedVirtualClock clock;
  const std::string html = page();
  std::vector<double> first, redraw;
  int nodes = 0;
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 320, 480);
  cairo_t* cr = cairo_create(surface);
  const ui::Rect bounds{{0, 0}, {320, 480}};
  for (int run = 0; run < runs; ++run) {
    RunLoop::resetMainForTesting();
    auto view = std::make_shared<DrawnWebView>(bounds);
    Done done;
    view->setDelegate(&done);
    const double t0 = cpuMs();
    view->loadHTMLStringBaseURL(html, "http://bench.test/");
    RunLoop::main().runUntil([&] { return done.finished; }, 10);
    if (!done.finished) {
      std::fprintf(stderr, "bench_web: the page did not load\n");
      return 1;
    }
    view->drawRect(cr, bounds);
    first.push_back(cpuMs() - t0);
    nodes = std::stoi(view->evaluate("document.getElementsByTagName('*').length"));
    std::vector<double> redraws;
    for (int k = 0; k < 10; ++k) {
      const double t1 = cpuMs();
      view->evaluate("flip()");
      view->drawRect(cr, bounds);
      redraws.push_back(cpuMs() - t1);
    }
    redraw.push_back(median(redraws));
    view->setDelegate(nullptr);
  }
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
  std::printf("web first_draw_ms: %.2f redraw_ms: %.2f nodes: %d\n", median(first), median(redraw), nodes);

  const bool quick = runs < 15;
  const ScriptLimits limits{60, quick ? size_t{8} << 20 : kScriptHeapBytes, 1, 60, 60};
  std::vector<double> chain;
  for (int run = 0; run < (quick ? 1 : 3); ++run) {
    ScriptContext context(limits, nullptr);
    const double t0 = cpuMs();
    const auto r = context.evaluate("var root = {}, p = root; for (var i = 0; i < 1000000; i++) { p.a = {}; p = p.a; }");
    chain.push_back(cpuMs() - t0);
    if (r.outcome != ScriptContext::Outcome::HeapLimit) {
      std::fprintf(stderr, "bench_web: the chain did not end at its heap limit: %s\n", r.message.c_str());
      return 1;
    }
  }
  std::printf("script deep_chain_ms: %.1f heap_mb: %zu\n", median(chain), limits.heapBytes >> 20);
  return 0;
}
