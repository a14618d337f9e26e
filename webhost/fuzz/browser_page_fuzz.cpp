// A page as the in-app browser shows it: the markup (the bytes before the first
// NUL) is loaded into the browser's drawn web view, every subresource it asks
// for is answered with the second piece, and the view is tapped at the points
// the third piece gives. The page's command URLs reach an owner that acts as
// an SDK does: it keeps each command by id, answers the callback it names
// with the command's text, and forgets it. Loads are pumped on the virtual
// clock until they end, then the page's timers run for a while. Nothing may
// crash, every load ends, and what the page can queue stays bounded.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/strings.h"
#include "platform/foundation/value.h"
#include "platform/net/url.h"
#include "platform/runloop/clock.h"
#include "platform/runloop/run_loop.h"
#include "platform/ui/touch.h"
#include "platform/ui/url_opener.h"
#include "platform/web/drawing/drawn_web_view.h"
#include "platform/web/fuzz/page_pump.h"
#include "webhost/in_app_browser.h"
#include "webhost/limits.h"

namespace {

struct Owner : webhost::InAppBrowserOwner {
  int starts = 0, stops = 0;
  void browserDidStartLoad(webhost::InAppBrowser&) override { ++starts; }
  // Each load told as started ends once, as loaded or failed.
  void browserDidStopLoad(webhost::InAppBrowser&, bool) override {
    if (++stops > starts) std::abort();
  }
};

// A JSON string of any bytes: what the owner hands back to the page.
std::string jsonString(const std::string& bytes) {
  std::string out = "\"";
  char hex[8];
  for (unsigned char c : bytes) {
    std::snprintf(hex, sizeof hex, "\\u%04x", c);
    out += hex;
  }
  return out + "\"";
}

// "JSBridge://name?id=..&cb=.." as an SDK reads it.
platform::Dictionary commandOf(const std::string& url) {
  platform::Dictionary message;
  auto parts = platform::net::splitURLComponents(url);
  if (!parts) return message;
  message.set("command", platform::Value(parts->authority.value_or(parts->path)));
  const std::string query = parts->query.value_or("");
  for (size_t at = 0; at <= query.size();) {
    size_t amp = query.find('&', at);
    if (amp == std::string::npos) amp = query.size();
    const std::string pair = query.substr(at, amp - at);
    at = amp + 1;
    const size_t eq = pair.find('=');
    auto key = platform::percentDecode(pair.substr(0, eq));
    auto value = platform::percentDecode(eq == std::string::npos ? "" : pair.substr(eq + 1));
    if (key && value) message.set(*key, platform::Value(*value));
  }
  return message;
}

void tap(platform::web::DrawnWebView& view, platform::ui::Point at) {
  auto touch = std::make_shared<platform::ui::Touch>();
  touch->setView(&view);
  touch->update(platform::ui::TouchPhase::began, at, 0);
  view.touchesBegan(platform::ui::TouchSet({touch}), nullptr);
  touch->update(platform::ui::TouchPhase::ended, at, 0.05);
  view.touchesEnded(platform::ui::TouchSet({touch}), nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static platform::ScopedVirtualClock* clock = new platform::ScopedVirtualClock;
  static platform::ui::UrlOpenRecorder* opened = new platform::ui::UrlOpenRecorder;
  platform::RunLoop::resetMainForTesting();
  const std::string input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> parts;
  for (size_t at = 0; parts.size() < 3;) {
    const size_t nul = input.find('\0', at);
    parts.push_back(input.substr(at, nul == std::string::npos ? std::string::npos : nul - at));
    if (nul == std::string::npos) break;
    at = nul + 1;
  }
  parts.resize(3);
  page_fuzz::scriptAnswers().setBody(parts[1]);
  size_t commands = 0, logLines = 0;
  {
    Owner owner;
    webhost::UrlPolicy policy;
    policy.addBridgeScheme("JSBridge");
    webhost::InAppBrowser browser(&owner, policy, {true, true}, [&](const std::string&) { ++logLines; });
    browser.makeWebView({{0, 0}, {320, 480}});
    browser.webView()->setScriptLimits({0.05, 8u << 20});
    browser.webView()->setDefaultTimeout(10);
    webhost::CommandBridge& bridge = browser.bridge();
    bridge.registerScheme("JSBridge", [&](const std::string& url) {
      const std::string id = std::to_string(++commands);
      platform::Dictionary message = commandOf(url);
      const platform::Value* callback = message.find("cb");
      const std::string name = callback && callback->isString() ? callback->string() : "";
      if (!bridge.remember(id, std::move(message))) return;
      // The page asked for no answer: its command waits, as one for the player would.
      if (name.empty()) return;
      bridge.callFunction(name, jsonString(url));
      bridge.forget(id);
    });
    const auto ended = [&] { return !browser.webView()->isLoading() && owner.stops == owner.starts; };
    browser.webView()->loadHTMLStringBaseURL(parts[0], "http://page.test/");
    if (!page_fuzz::pumpUntilEnded(ended)) std::abort();
    // Drawn once, as shown: taps find what was laid out.
    (void)browser.webView()->snapshot();
    for (size_t i = 0; i + 1 < parts[2].size() && i < 8; i += 2) {
      tap(*browser.webView(), {static_cast<unsigned char>(parts[2][i]) * 320.0f / 256,
                               static_cast<unsigned char>(parts[2][i + 1]) * 480.0f / 256});
      if (!page_fuzz::pumpUntilEnded(ended)) std::abort();
    }
    // The page's timers, for a while of page time.
    platform::RunLoop::main().pumpUntilIdle(5);
    if (!page_fuzz::pumpUntilEnded(ended)) std::abort();
    if (bridge.pendingMessages().size() > webhost::kMaxPendingCommands) std::abort();
    (void)browser.webView()->snapshot();
  }
  platform::RunLoop::resetMainForTesting();
  opened->opened.clear();
  (void)clock;
  (void)logLines;
  return 0;
}
