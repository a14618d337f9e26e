// render_page PAGE [--base URL] [--tap X,Y[@MS]]... [--eval EXPR]... [--png OUT] [--wait-ms N]
//
// Loads a file or an http(s) URL in the headless web view, taps the drawn page
// at each X,Y (at MS ms of the virtual clock after the load ended, else right
// after the tap before), runs its scripts and timers until idle (or N ms of
// the virtual clock; loads it starts meanwhile are waited for in real time),
// prints each navigation the page asks for ("navigation
// <type> <url>"; none is followed), then each --eval result on a line of its
// own, and saves the page's drawing as a PNG.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/strings.h"
#include "platform/image/image.h"
#include "platform/runloop/clock.h"
#include "platform/runloop/run_loop.h"
#include "platform/ui/application.h"
#include "platform/ui/controls/compositor.h"
#include "platform/ui/window.h"
#include "platform/web/drawing/drawn_web_view.h"
#include "platform/web/limits.h"
#include "platform/web/url.h"

using namespace platform;
using namespace platform::web;

namespace {

int usage() {
  std::fprintf(stderr,
               "usage: render_page PAGE [--base URL] [--tap X,Y[@MS]]... [--eval EXPR]... [--png OUT] [--wait-ms N]\n");
  return 2;
}

struct Printer : WebViewDelegate {
  bool first = true;
  bool ended = false;
  std::optional<Error> error;
  bool webViewShouldStartLoadWithRequestNavigationType(WebView&, const net::URLRequest& r, NavigationType t) override {
    if (first) {
      first = false;
      return true;
    }
    std::printf("navigation %d %s\n", static_cast<int>(t), r.url.c_str());
    std::fflush(stdout);
    return false;
  }
  void webViewDidFinishLoad(WebView&) override { ended = true; }
  void webViewDidFailLoadWithError(WebView&, const Error& e) override {
    ended = true;
    error = e;
  }
};

// Turns the loop in real time (network and hooks) until `done`, for at most `seconds`.
bool waitReal(const std::function<bool()>& done, double seconds) {
  for (int i = 0; i < seconds * 100; ++i)
    if (RunLoop::main().runUntil(done, 0.01)) return true;
  return done();
}

struct Tap {
  float x = 0, y = 0;
  std::optional<double> atSeconds;
};

// "X,Y" or "X,Y@MS".
std::optional<Tap> parseTap(const std::string& text) {
  Tap tap;
  const char* p = text.c_str();
  char* end = nullptr;
  tap.x = std::strtof(p, &end);
  if (end == p || *end != ',') return std::nullopt;
  p = end + 1;
  tap.y = std::strtof(p, &end);
  if (end == p) return std::nullopt;
  if (*end == '@') {
    p = end + 1;
    const double ms = std::strtod(p, &end);
    if (end == p || !(ms >= 0)) return std::nullopt;
    tap.atSeconds = ms / 1000.0;
  }
  if (*end || !(tap.x >= 0 && tap.x < 320 && tap.y >= 0 && tap.y < 480)) return std::nullopt;
  return tap;
}

}  // namespace

int main(int argc, char** argv) {
  std::string page, base, png;
  std::vector<std::string> evals;
  std::vector<Tap> taps;
  double waitSeconds = 10;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&](const std::string& flag) -> std::optional<std::string> {
      if (a.rfind(flag + "=", 0) == 0) return a.substr(flag.size() + 1);
      if (a == flag && i + 1 < argc) return std::string(argv[++i]);
      return std::nullopt;
    };
    if (auto v = value("--base")) {
      base = *v;
    } else if (auto v = value("--eval")) {
      evals.push_back(*v);
    } else if (auto v = value("--tap")) {
      auto tap = parseTap(*v);
      if (!tap) return usage();
      taps.push_back(*tap);
    } else if (auto v = value("--png")) {
      png = *v;
    } else if (auto v = value("--wait-ms")) {
      char* end = nullptr;
      const double ms = std::strtod(v->c_str(), &end);
      if (!end || *end || !(ms >= 0)) return usage();
      waitSeconds = ms / 1000.0;
    } else if (a.rfind("--", 0) == 0 || !page.empty()) {
      return usage();
    } else {
      page = a;
    }
  }
  if (page.empty()) return usage();

  ScopedVirtualClock clock;
  ui::Application::shared().launch(nullptr);
  auto root = std::make_shared<ui::Window>(ui::Rect{{0, 0}, {320, 480}});
  root->makeKeyAndVisible();
  auto view = std::make_shared<DrawnWebView>(ui::Rect{{0, 0}, {320, 480}});
  root->addSubview(view);
  Printer printer;
  view->setDelegate(&printer);

  const std::string scheme = urlScheme(page);
  if (equalsIgnoringAsciiCase(scheme, "http") || equalsIgnoringAsciiCase(scheme, "https")) {
    view->loadRequest(net::URLRequest(page));
  } else {
    std::ifstream in(page, std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "render_page: cannot read %s\n", page.c_str());
      return 1;
    }
    const std::string html((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (base.empty()) base = "file://" + std::filesystem::absolute(page).string();
    view->loadHTMLStringBaseURL(html, base);
  }
  // The network answers in real time; the page's own timers run on the virtual clock.
  if (!waitReal([&] { return printer.ended; }, 60)) RunLoop::main().pumpUntilIdle(120);
  // Taps on the page as drawn at their moment.
  const double loaded = Clock::shared().monotonicSeconds();
  for (const Tap& tap : taps) {
    if (tap.atSeconds) {
      const double wait = loaded + *tap.atSeconds - Clock::shared().monotonicSeconds();
      if (wait > 0) {
        RunLoop::main().pumpUntilIdle(wait);
        const double left = loaded + *tap.atSeconds - Clock::shared().monotonicSeconds();
        if (left > 0) clock->advance(left);
      }
    }
    ui::renderViewTree(*root, 320, 480);
    const double now = Clock::shared().monotonicSeconds();
    ui::Application::shared().sendTouch(1, ui::TouchPhase::began, {tap.x, tap.y}, now);
    ui::Application::shared().sendTouch(1, ui::TouchPhase::ended, {tap.x, tap.y}, now);
    RunLoop::main().pumpUntilIdle(0);
  }
  RunLoop::main().pumpUntilIdle(waitSeconds);
  // What the page asked of the network since (requests, scripts, pictures) answers in real time.
  for (int round = 0; round < 20 && net::URLConnection::loadsInProgress() > 0; ++round) {
    waitReal([] { return net::URLConnection::loadsInProgress() == 0; }, 30);
    RunLoop::main().runUntil([] { return false; }, 0.05);
    RunLoop::main().pumpUntilIdle(waitSeconds);
  }
  if (printer.error)
    std::fprintf(stderr, "render_page: load failed: %s (%s %ld)\n", printer.error->localizedDescription().c_str(),
                 printer.error->domain.c_str(), printer.error->code);

  if (!evals.empty()) {
    // What the page's scripts read of the layout is read with its style sheets and pictures.
    ui::renderViewTree(*root, 320, 480);
    waitReal([&] { return view->pendingImages() == 0 && view->pendingStyleSheets() == 0; }, 30);
  }
  for (const std::string& e : evals) std::printf("%s\n", view->evaluate(e).c_str());
  std::fflush(stdout);

  if (!png.empty()) {
    ui::renderViewTree(*root, 320, 480);  // asks for the pictures
    waitReal([&] { return view->pendingImages() == 0 && view->pendingStyleSheets() == 0; }, 30);
    // A sheet still on its way fails at its deadline (on the page's clock), and the page is drawn without it.
    if (view->pendingStyleSheets() > 0) RunLoop::main().pumpUntilIdle(kSubresourceDeadlineSeconds + 1);
    auto frame = ui::renderViewTree(*root, 320, 480);
    if (!frame) {
      std::fprintf(stderr, "render_page: nothing drawn\n");
      return 1;
    }
    image::Image shot{320, 480, true, false, true, std::move(*frame)};
    image::unpremultiply(shot);
    if (!image::writePng(png, shot)) {
      std::fprintf(stderr, "render_page: cannot write %s\n", png.c_str());
      return 1;
    }
  }
  return printer.error ? 1 : 0;
}
