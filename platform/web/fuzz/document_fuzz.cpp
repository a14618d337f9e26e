// From markup to the drawn document: a page (the bytes before the first NUL)
// whose script writes each later NUL-separated piece with document.write while
// it loads, and again once loaded; the scripts' document is then laid out and
// drawn. The document handed to layout stays within its caps, or the load
// fails. An external script the page (or a piece) asks for is the last piece.
#include <cairo.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/runloop/clock.h"
#include "platform/runloop/run_loop.h"
#include "platform/web/drawing/page_painter.h"
#include "platform/web/fuzz/page_pump.h"
#include "platform/web/web_view.h"

namespace {

struct Page : platform::web::WebView, platform::web::WebViewDelegate {
  using WebView::drawnDocument;
  int ends = 0;
  bool first = true;
  bool webViewShouldStartLoadWithRequestNavigationType(WebView&, const platform::net::URLRequest&,
                                                       platform::web::NavigationType) override {
    return first ? (first = false, true) : false;
  }
  void webViewDidFinishLoad(WebView&) override { ++ends; }
  void webViewDidFailLoadWithError(WebView&, const platform::Error&) override { ++ends; }
};

// A script string literal of any bytes.
std::string literal(const std::string& bytes) {
  std::string out = "'";
  char hex[8];
  for (unsigned char c : bytes) {
    std::snprintf(hex, sizeof hex, "\\x%02x", c);
    out += hex;
  }
  return out + "'";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static platform::ScopedVirtualClock* clock = new platform::ScopedVirtualClock;
  (void)clock;
  platform::RunLoop::resetMainForTesting();
  const std::string input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> parts;
  for (size_t at = 0;;) {
    const size_t nul = input.find('\0', at);
    parts.push_back(input.substr(at, nul == std::string::npos ? std::string::npos : nul - at));
    if (nul == std::string::npos) break;
    at = nul + 1;
  }
  std::string writes;
  for (size_t i = 1; i < parts.size(); ++i) writes += "document.write(" + literal(parts[i]) + ");";
  page_fuzz::scriptAnswers().setBody(parts.size() > 1 ? parts.back() : "");
  {
    Page page;
    page.setDelegate(&page);
    page.setScriptLimits({0.05, 8u << 20});
    page.setDefaultTimeout(10);
    page.loadHTMLStringBaseURL(parts[0] + "<script>" + writes + "</script>", "http://page.test/");
    if (!page_fuzz::pumpUntilEnded([&] { return page.ends > 0; })) std::abort();
    if (page.ends != 1) std::abort();
    page.evaluate(writes);
    const std::string drawn = page.drawnDocument();
    if (page.document() && drawn.empty() && page.scriptsRunning()) std::abort();
    platform::web::PagePainter painter(drawn, "http://page.test/");
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 64, 96);
    cairo_t* cr = cairo_create(surface);
    painter.draw(cr, 64, 96);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
  }
  platform::RunLoop::resetMainForTesting();
  return 0;
}
