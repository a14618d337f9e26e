// Sequences of what a page sends, one a line, carried by a real page through
// the SDK's web view and its command dispatch: a line is navigated to by the
// ad's page (kmsg: and adkite: commands, links, opens, composers), or with
// "sdk " by the SDK script's hidden page; "tap" touches the ad, "link " makes
// the navigation a click on a link, "wait" lets a little time pass. The
// bounds on what a page may have the SDK do hold on every turn.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "ads/kite/fuzz/ad_page_host.h"
#include "platform/net/url_loader.h"
#include "platform/testing/input_lines.h"

namespace {

// What the ad's page hears back, kept as a page would.
constexpr const char* kListeningPage =
    "<html><head><script>window.heard=[];"
    "window.KITE_ReceiveMessage=function(n,i){heard.push(n);if(heard.length>64)heard.shift();};"
    "</script></head><body>ad</body></html>";
// A script that keeps its page and answers nothing (the load times out).
constexpr const char* kQuietScript = "function KITE_getSdkConstants(){} function KITE_buildAdURL(p){}";

// A script string literal holding `text` byte for byte.
std::string quoted(const std::string& text) {
  std::string out = "'";
  for (unsigned char c : text) {
    if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '/' || c == ':' ||
        c == '?' || c == '&' || c == '=' || c == '.' || c == '%' || c == '-' || c == '_') {
      out += static_cast<char>(c);
    } else {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
      out += escaped;
    }
  }
  return out + "'";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  {
    kite_fuzz::AdOnScreen ad("");
    ad.askScript(kQuietScript);
    ad.showPage(kListeningPage);
    ad.waitForPage();
    platform::web::WebView* scriptPage = KiteJavaScriptController::sharedInstance().buildAdWebView();
    platform::testutil::forEachInputLine(input, 200, [&](const std::string& text) {
      if (text == "tap") {
        ad.tap();
      } else if (text == "wait") {
        ad.turn(0.5);
      } else if (text.rfind("link ", 0) == 0) {
        ad.delegate().webViewShouldStartLoadWithRequestNavigationType(
            ad.view(), platform::net::URLRequest(text.substr(5)), platform::web::NavigationType::LinkClicked);
      } else if (text.rfind("sdk ", 0) == 0) {
        if (scriptPage) scriptPage->evaluate("location = " + quoted(text.substr(4)));
      } else {
        ad.view().evaluate("location = " + quoted(text));
      }
      ad.turn(0.02);
    });
    for (int turn = 0; turn < 20; ++turn) ad.turn(0.1);
    ad.leave();
  }
  return 0;
}
