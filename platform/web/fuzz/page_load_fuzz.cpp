// The page loader on arbitrary bytes: the page is parsed, its scripts run
// under tight limits, its timers on a virtual clock; every load must end once.
// The input up to its first NUL is the page; what follows is the text of
// every external script the page asks for.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/runloop/clock.h"
#include "platform/runloop/run_loop.h"
#include "platform/web/fuzz/page_pump.h"
#include "platform/web/web_view.h"

namespace {

struct Counter : platform::web::WebViewDelegate {
  int ends = 0;
  bool webViewShouldStartLoadWithRequestNavigationType(platform::web::WebView&, const platform::net::URLRequest&,
                                                       platform::web::NavigationType) override {
    return first ? (first = false, true) : false;  // the page goes nowhere (and not to the network)
  }
  void webViewDidFinishLoad(platform::web::WebView&) override { ++ends; }
  void webViewDidFailLoadWithError(platform::web::WebView&, const platform::Error&) override { ++ends; }
  bool first = true;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static platform::ScopedVirtualClock* clock = new platform::ScopedVirtualClock;
  (void)clock;
  platform::RunLoop::resetMainForTesting();
  const std::string input(reinterpret_cast<const char*>(data), size);
  const size_t nul = input.find('\0');
  page_fuzz::scriptAnswers().setBody(nul == std::string::npos ? "" : input.substr(nul + 1));
  Counter counter;
  {
    platform::web::WebView view;
    view.setDelegate(&counter);
    view.setScriptLimits({0.05, 8u << 20});
    view.setDefaultTimeout(10);
    view.loadHTMLStringBaseURL(input.substr(0, nul), "http://page.test/");
    if (!page_fuzz::pumpUntilEnded([&] { return counter.ends > 0; })) std::abort();
    view.evaluate("document.body && document.body.textContent");
    if (counter.ends != 1) std::abort();
  }
  platform::RunLoop::resetMainForTesting();
  return 0;
}
