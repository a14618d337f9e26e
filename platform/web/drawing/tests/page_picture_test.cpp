#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include "platform/image/image.h"
#include "platform/runloop/clock.h"
#include "platform/runloop/run_loop.h"
#include "platform/testing/temp_dir.h"
#include "platform/ui/controls/compositor.h"
#include "platform/web/drawing/drawn_web_view.h"
#include "platform/web/subresource_hooks.h"

namespace {

using namespace platform;
using namespace platform::web;

bool eventually(const std::function<bool()>& done) {
  for (int i = 0; i < 2000; ++i)
    if (RunLoop::main().runUntil(done, 0.005)) return true;
  return done();
}

// Notes when the page has loaded.
struct LoadWatch : WebViewDelegate {
  bool finished = false;
  void webViewDidFinishLoad(WebView&) override { finished = true; }
};

// Serves one picture: a 24 x 24 red square with a blue corner.
class PictureHook : public SubresourceHook {
 public:
  explicit PictureHook(Data png) : png_(std::move(png)) {}
  bool canHandleRequest(const net::URLRequest& r) override { return r.url == "test://pictures/red.png"; }
  std::variant<SubresourceAnswer, Error> load(const net::URLRequest& r) override {
    SubresourceAnswer a;
    a.response.url = r.url;
    a.response.statusCode = 200;
    a.body = png_;
    return a;
  }

 private:
  Data png_;
};

Data redSquarePng() {
  image::Image img;
  img.width = img.height = 24;
  img.hasAlpha = true;
  img.rgba.resize(24 * 24 * 4);
  for (int y = 0; y < 24; ++y)
    for (int x = 0; x < 24; ++x) {
      uint8_t* p = img.pixel(x, y);
      p[0] = 230, p[1] = 20, p[2] = 20, p[3] = 255;
    }
  const auto path = std::filesystem::temp_directory_path() / ("web_picture_" + std::to_string(::getpid()) + ".png");
  EXPECT_TRUE(image::writePng(path, img));
  std::ifstream in(path, std::ios::binary);
  Data bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::filesystem::remove(path);
  return bytes;
}

struct Counts {
  int heading = 0, border = 0, red = 0, dark = 0;
};

Counts count(const std::vector<uint8_t>& rgba, int width, int y0, int y1) {
  Counts c;
  for (int y = y0; y < y1; ++y)
    for (int x = 0; x < width; ++x) {
      const uint8_t* p = rgba.data() + (static_cast<size_t>(y) * width + x) * 4;
      if (p[2] > 150 && p[0] < 60 && p[1] < 60) ++c.heading;
      if (p[1] > 120 && p[0] < 60 && p[2] < 60) ++c.border;
      if (p[0] > 200 && p[1] < 60 && p[2] < 60) ++c.red;
      if (p[0] < 80 && p[1] < 80 && p[2] < 80) ++c.dark;
    }
  return c;
}

TEST(PagePicture, AStyledPageIsDrawnIntoTheCompositedFrame) {
  RunLoop::resetMainForTesting();
  ScopedVirtualClock clock;
  auto hook = std::make_shared<PictureHook>(redSquarePng());
  SubresourceHooks::shared().registerHook(hook);

  auto root = std::make_shared<ui::View>(ui::Rect{{0, 0}, {320, 480}});
  root->setBackgroundColor({0.5f, 0.5f, 0.5f, 1});
  auto page = std::make_shared<DrawnWebView>(ui::Rect{{0, 0}, {320, 480}});
  root->addSubview(page);
  LoadWatch delegate;
  page->setDelegate(&delegate);
  page->loadHTMLStringBaseURL(R"P(<html><head><style>
      h1 { color: #0000c8; font-size: 28px; margin: 4px 0; }
      table { border: 3px solid #00a000; border-collapse: collapse; margin-top: 8px; }
      td { border: 1px solid #00a000; padding: 4px; }
      </style></head><body>
      <h1>Scores</h1>
      <table><tr><td>Ann</td><td>187</td></tr><tr><td>Bob</td><td>142</td></tr></table>
      <p>Picture: <img src="red.png" width="48" height="48"></p>
      </body></html>)P",
                              "test://pictures/index.html");
  ASSERT_TRUE(eventually([&] { return delegate.finished; }));

  // The first drawing asks for the picture; it is drawn once it has come.
  ASSERT_TRUE(ui::renderViewTree(*root, 320, 480));
  ASSERT_TRUE(eventually([&] { return page->pendingImages() == 0; }));
  const auto frame = ui::renderViewTree(*root, 320, 480);
  ASSERT_TRUE(frame);

  if (const char* dir = std::getenv("BOWLING_BUILD_DIR")) {
    image::Image shot{320, 480, true, false, true, *frame};
    image::unpremultiply(shot);
    image::writePng(std::filesystem::path(dir) / "web_page_picture.png", shot);
  }

  const Counts top = count(*frame, 320, 0, 60);
  const Counts all = count(*frame, 320, 0, 480);
  EXPECT_GT(top.heading, 80) << "the heading, in its colour, at the top";
  EXPECT_GT(all.border, 300) << "the table's borders";
  EXPECT_GT(all.red, 48 * 48 * 8 / 10) << "the picture, scaled to 48 x 48";
  EXPECT_GT(all.dark, 100) << "the table's and paragraph's text";
  // White page, not the grey behind it.
  const uint8_t* corner = frame->data() + (static_cast<size_t>(470) * 320 + 310) * 4;
  EXPECT_EQ(corner[0], 255);
  SubresourceHooks::shared().unregisterHook(hook.get());
}

// Draws `html` (base `base`) alone into a 320 x 120 frame.
std::vector<uint8_t> drawPage(const std::string& html, const std::string& base) {
  auto root = std::make_shared<ui::View>(ui::Rect{{0, 0}, {320, 120}});
  auto page = std::make_shared<DrawnWebView>(ui::Rect{{0, 0}, {320, 120}});
  page->setBackgroundColor({1, 1, 1, 1});
  root->addSubview(page);
  LoadWatch delegate;
  page->setDelegate(&delegate);
  page->loadHTMLStringBaseURL(html, base);
  EXPECT_TRUE(eventually([&] { return delegate.finished; }));
  auto frame = ui::renderViewTree(*root, 320, 120);
  page->setDelegate(nullptr);
  return frame ? *frame : std::vector<uint8_t>{};
}

// A local page's linked style sheets are read from its folder, also when the
// base URL doubles its slashes and escapes blanks as the leaderboard's does;
// a page from the network does not get to read local files as style sheets.
TEST(PagePicture, LinkedStyleSheetsOfLocalPagesAreApplied) {
  RunLoop::resetMainForTesting();
  ScopedVirtualClock clock;
  platform::testutil::TempDir tmp;
  const std::filesystem::path dir = tmp.path() / "my pages";
  std::filesystem::create_directories(dir);
  std::ofstream(dir / "blue.css") << "h1 { color: #0000c8; font-size: 28px; font-family: sans-serif; } body { background: #00a000; }";
  std::string doubled;
  for (char c : dir.string()) doubled += c == '/' ? "//" : c == ' ' ? "%20" : std::string(1, c);
  const std::string page = R"(<html><head><link rel="stylesheet" type="text/css" href="blue.css"></head>)"
                           R"(<body><h1>Scores</h1></body></html>)";
  struct Case {
    std::string base, html;
    bool styled;
  } cases[] = {
      {"file:/" + doubled + "//", page, true},
      {"file://" + dir.string() + "/index.html", page, true},
      {"file://" + dir.string() + "/", R"(<link rel="stylesheet" href="missing.css"><h1>Scores</h1>)", false},
      {"http://page.test/", R"(<link rel="stylesheet" href="file://)" + dir.string() + R"(/blue.css"><h1>S</h1>)",
       false},
      {"file://elsewhere" + dir.string() + "/", page, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.base);
    const std::vector<uint8_t> frame = drawPage(c.html, c.base);
    ASSERT_EQ(frame.size(), 320u * 120 * 4);
    const Counts n = count(frame, 320, 0, 60);
    if (c.styled) {
      EXPECT_GT(n.heading, 80) << "the heading in the sheet's colour";
      EXPECT_GT(n.border, 1000) << "the sheet's page colour";
    } else {
      EXPECT_EQ(n.heading, 0);
      EXPECT_EQ(n.border, 0);
    }
  }
}

}  // namespace
