// Style sheets of pages from the network: linked and imported sheets are
// fetched as the page's pictures are, relative to the sheet that names them,
// and applied in document order; a sheet that fails, never ends or is too
// large is left out alone; a page's sheets count against its caps.

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "platform/image/image.h"
#include "platform/net/url_loader.h"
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
#include "tests/peers/hostile_peer.h"
#include "tests/peers/http_peer.h"

namespace style_sheets {

using namespace platform;
using namespace platform::web;

struct Rgb {
  int r, g, b;
  bool operator==(const Rgb&) const = default;
};
constexpr Rgb kRed{255, 0, 0}, kGreen{0, 255, 0}, kBlue{0, 0, 255}, kYellow{255, 255, 0}, kWhite{255, 255, 255};

std::ostream& operator<<(std::ostream& out, const Rgb& c) { return out << c.r << "," << c.g << "," << c.b; }

// A 10 x 10 picture of one colour, as PNG bytes.
std::string png(Rgb c) {
  const std::string bytes = web_test_pages::solidPng(10, 10, c.r, c.g, c.b);
  EXPECT_FALSE(bytes.empty());
  return bytes;
}

// A 320 x 480 page in a window.
struct StyleSheets : ::testing::Test {
  testutil::Sandbox sandbox;
  std::shared_ptr<ui::Window> window;
  std::shared_ptr<DrawnWebView> page;
  web_test_pages::LoadEnded delegate;
  std::vector<uint8_t> frame;

  void SetUp() override {
    ui::Application::shared().launch(nullptr);
    window = std::make_shared<ui::Window>(ui::makeRect(0, 0, 320, 480));
    window->makeKeyAndVisible();
    page = std::make_shared<DrawnWebView>(ui::makeRect(0, 0, 320, 480));
    window->addSubview(page);
    page->setDelegate(&delegate);
  }
  void TearDown() override {
    page->setDelegate(nullptr);
    page->removeFromSuperview();
    window.reset();
  }
  void open(const std::string& url) {
    delegate = web_test_pages::LoadEnded{};
    page->loadRequest(net::URLRequest(url));
    ASSERT_TRUE(testutil::waitUntil([&] { return delegate.ended; }));
  }
  void render() {
    auto f = ui::renderViewTree(*window, 320, 480);
    ASSERT_TRUE(f);
    frame = *f;
  }
  // Drawn once its sheets and pictures have come (or failed).
  void drawSettled() {
    render();
    ASSERT_TRUE(testutil::settle([&] {
      return page->pendingStyleSheets() == 0 && page->pendingImages() == 0 && net::URLConnection::loadsInProgress() == 0;
    }));
    render();
  }
  Rgb at(int x, int y) const {
    const uint8_t* p = frame.data() + (static_cast<size_t>(y) * 320 + x) * 4;
    return {p[0], p[1], p[2]};
  }
};

TEST_F(StyleSheets, LinkedAndImportedSheetsOfANetworkPageApplyInDocumentOrder) {
  peers::HttpPeer peer;
  peer.setReply("/site/page.html",
                {200,
                 "<!DOCTYPE html><html><head><link rel=\"stylesheet\" href=\"css/a.css\">"
                 "<style>#b { background: #0f0 }</style><link rel=\"stylesheet\" href=\"css/b.css\"></head>"
                 "<body style=\"margin:0\"><div id=\"a\"></div><div id=\"b\"></div><div id=\"c\"></div><div id=\"d\"></div>"
                 "</body></html>",
                 false, {}, "text/html"});
  peer.setReply("/site/css/a.css",
                {200, "div { height: 20px } #a { background: #f00 } #b { background: #f00 } #c { background: #f00 }", false,
                 {}, "text/css"});
  // Its import is relative to the sheet, and so is the picture the import names.
  peer.setReply("/site/css/b.css", {200, "@import \"more/c.css\"; #a { background: #ff0 }", false, {}, "text/css"});
  peer.setReply("/site/css/more/c.css",
                {200, "#c { background: #00f } #d { background: url(../../dot.png) }", false, {}, "text/css"});
  peer.setReply("/site/dot.png", {200, png(kGreen), false, {}, "image/png"});
  open(peer.baseURL() + "/site/page.html");
  drawSettled();
  EXPECT_EQ(at(160, 10), kYellow) << "the later sheet wins";
  EXPECT_EQ(at(160, 30), kGreen) << "the style element after the first sheet wins over it";
  EXPECT_EQ(at(160, 50), kBlue) << "imported by the second sheet";
  EXPECT_EQ(at(160, 70), kGreen) << "a picture relative to the importing sheet";
  bool referred = false;
  for (const auto& r : peer.requests())
    if (r.path == "/site/css/a.css") referred = r.header("Referer") == peer.baseURL() + "/site/page.html";
  EXPECT_TRUE(referred) << "sheets are asked for with the page as Referer";
}

// The page waits to be drawn for its sheets; one that never answers, one
// whose body never ends, and one past the size cap are each left out at
// their deadline or cap, and the page is drawn with the rest.
TEST_F(StyleSheets, ASheetThatNeverEndsOrIsTooLargeFailsAlone) {
  peers::HttpPeer peer;
  peers::HostilePeerServer hostile;
  std::string huge = "#d { background: #f00 } /*";
  huge.append(kMaxStyleSheetBytes, 'x');
  huge += "*/";
  peer.setReply("/huge.css", {200, huge, false, {}, "text/css"});
  peer.setReply("/good.css", {200, "div { height: 20px } #a { background: #00f }", false, {}, "text/css"});
  peer.setReply("/page.html",
                {200,
                 "<!DOCTYPE html><html><head><link rel=\"stylesheet\" href=\"" + hostile.url("silent") +
                     "\"><link rel=\"stylesheet\" href=\"/good.css\"><link rel=\"stylesheet\" href=\"" + hostile.url("endless") +
                     "\"><link rel=\"stylesheet\" href=\"/huge.css\"></head>"
                     "<body style=\"margin:0\"><div id=\"a\"></div><div id=\"d\" style=\"background:#0f0\"></div></body></html>",
                 false, {}, "text/html"});
  open(peer.baseURL() + "/page.html");
  render();
  // The quick ones come or fail (the endless one at the cap); the silent one holds the first drawing.
  ASSERT_TRUE(testutil::waitUntil([&] { return page->pendingStyleSheets() == 1; }));
  render();
  EXPECT_EQ(at(160, 10), kWhite) << "nothing is drawn while a sheet is on its way";
  sandbox.clock().advance(kSubresourceDeadlineSeconds + 1);
  drawSettled();
  EXPECT_EQ(page->pendingStyleSheets(), 0);
  EXPECT_EQ(at(160, 10), kBlue) << "the good sheet is applied";
  EXPECT_EQ(at(160, 30), kGreen) << "the huge one is not";
}

TEST_F(StyleSheets, APagesSheetsCountAgainstItsCaps) {
  peers::HttpPeer peer;
  std::string links, divs;
  const int total = kMaxPageStyleSheets + 6;
  for (int i = 0; i < total; ++i) {
    const std::string n = std::to_string(i);
    links += "<link rel=\"stylesheet\" href=\"/s" + n + ".css\">";
    divs += "<div id=\"d" + n + "\"></div>";
    peer.setReply("/s" + n + ".css", {200, "#d" + n + " { height: 5px; background: #00f }", false, {}, "text/css"});
  }
  peer.setReply("/page.html", {200, "<!DOCTYPE html><html><head>" + links + "</head><body style=\"margin:0\">" + divs +
                                        "</body></html>",
                               false, {}, "text/html"});
  open(peer.baseURL() + "/page.html");
  drawSettled();
  EXPECT_EQ(at(160, 2), kBlue);
  EXPECT_EQ(at(160, (kMaxPageStyleSheets - 1) * 5 + 2), kBlue) << "the last sheet within the cap";
  EXPECT_EQ(at(160, kMaxPageStyleSheets * 5 + 2), kWhite) << "past the cap";
  EXPECT_EQ(static_cast<int>(peer.requests().size()), kMaxPageStyleSheets + 1) << "the page and its sheets within the cap";

  // A sheet that imports itself is read no more often than the cap allows.
  peer.setReply("/self.css", {200, "@import url(self.css); div { height: 20px; background: #f00 }", false, {}, "text/css"});
  peer.setReply("/self.html", {200, "<!DOCTYPE html><link rel=\"stylesheet\" href=\"self.css\"><body style=\"margin:0\"><div></div>",
                               false, {}, "text/html"});
  open(peer.baseURL() + "/self.html");
  drawSettled();
  EXPECT_EQ(at(160, 10), kRed);
}

// The same page, its sheets, an import and a picture, served over HTTP and
// opened as files, is drawn the same.
TEST_F(StyleSheets, APageFromTheNetworkIsDrawnAsTheSamePageOpenedAsAFile) {
  const std::string html =
      "<html><head><link rel=\"stylesheet\" href=\"style/main.css\"></head><body>"
      "<h1>Scores</h1><p class=\"note\">Bowled <b>well</b>.</p><div class=\"pin\"></div></body></html>";
  const std::string main = "@import \"type.css\"; body { background: #eef; margin: 12px }"
                           " .pin { width: 40px; height: 40px; background: url(../pin.png) repeat-x; border: 3px solid #a00 }";
  const std::string type = "h1 { color: #036; font: bold 24px sans-serif } .note { color: #600; font-size: 14px }";
  const std::string picture = png(kBlue);
  testutil::TempDir tmp;
  std::filesystem::create_directories(tmp.path() / "style");
  std::ofstream(tmp.path() / "index.html") << html;
  std::ofstream(tmp.path() / "style" / "main.css") << main;
  std::ofstream(tmp.path() / "style" / "type.css") << type;
  std::ofstream(tmp.path() / "pin.png", std::ios::binary) << picture;
  peers::HttpPeer peer;
  peer.setReply("/index.html", {200, html, false, {}, "text/html"});
  peer.setReply("/style/main.css", {200, main, false, {}, "text/css"});
  peer.setReply("/style/type.css", {200, type, false, {}, "text/css"});
  peer.setReply("/pin.png", {200, picture, false, {}, "image/png"});

  open(peer.baseURL() + "/index.html");
  drawSettled();
  const std::vector<uint8_t> served = frame;
  EXPECT_EQ(at(14, 200), Rgb({238, 238, 255})) << "styled";
  int heading = 0;
  for (int y = 0; y < 60; ++y)
    for (int x = 0; x < 320; ++x) heading += at(x, y) == Rgb({0, 51, 102});
  EXPECT_GT(heading, 50) << "the imported sheet's heading colour";
  delegate = web_test_pages::LoadEnded{};
  page->loadHTMLStringBaseURL(html, "file://" + (tmp.path() / "index.html").string());
  ASSERT_TRUE(testutil::waitUntil([&] { return delegate.ended; }));
  drawSettled();
  EXPECT_EQ(at(14, 200), Rgb({238, 238, 255}));
  EXPECT_TRUE(frame == served) << "the same drawing";
}

}  // namespace style_sheets
