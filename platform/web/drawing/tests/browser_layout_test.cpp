// Small pages laid out as a browser lays them out: where the boxes fall and
// how wide the text is. The expected values are headless Chromium's for the
// same pages (DejaVu fonts only, 320 wide), rounded to whole pixels. The
// pages name DejaVu Sans: a browser's default face is the system's choice.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/testing/sandbox.h"
#include "platform/testing/wait.h"
#include "platform/ui/application.h"
#include "platform/ui/window.h"
#include "platform/web/drawing/drawn_web_view.h"

namespace browser_layout {

using namespace platform;
using namespace platform::web;

struct Loaded : WebViewDelegate {
  bool ended = false;
  void webViewDidFinishLoad(WebView&) override { ended = true; }
  void webViewDidFailLoadWithError(WebView&, const Error&) override { ended = true; }
};

// Each element's left,top,width,height, ';'-separated, in document order.
constexpr const char* kBoxes =
    "(function(){var a=document.body.getElementsByTagName('*'),o=[];for(var i=0;i<a.length;i++){"
    "var r=a[i].getBoundingClientRect();o.push([r.left,r.top,r.width,r.height].join(','));}return o.join(';');})()";

struct BrowserLayout : ::testing::Test {
  testutil::Sandbox sandbox;
  std::shared_ptr<ui::Window> window;
  std::shared_ptr<DrawnWebView> page;
  Loaded delegate;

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
  }
  std::string boxes(const std::string& html) {
    delegate = Loaded{};
    page->loadHTMLStringBaseURL(html, "http://page.test/index.html");
    if (!testutil::waitUntil([&] { return delegate.ended; })) return "not loaded";
    return page->evaluate(kBoxes);
  }
};

// Margins in em keep their fractions down the page (21.44 + 38 + 21.44 puts
// the h2 at 80.88, drawn at 81), so headings and paragraphs land where a
// browser draws them rather than drifting up a pixel at each one.
TEST_F(BrowserLayout, BlocksLandOnThePixelTheirFractionalMarginsReach) {
  EXPECT_EQ(boxes("<!DOCTYPE html><body style=\"font-family: DejaVu Sans\"><h1>Title</h1><h2>Part</h2><h3>Section</h3><p>Text</p><h3>Another</h3>"
                  "<p>More</p>"),
            "8,21,304,38;8,81,304,28;8,129,304,21;8,169,304,19;8,206,304,21;8,246,304,19");
  // Lines 16.128 px apart (126% of 12.8) are laid out whole, but the
  // paragraphs they fill are as tall as four such lines.
  EXPECT_EQ(boxes("<!DOCTYPE html><body style=\"font: 80%/126% DejaVu Sans\"><p style=\"width:40px\">one two three "
                  "four</p><p style=\"width:40px\">five six seven eight</p><p>nine</p><p>ten</p>"),
            "8,13,40,64;8,90,40,64;8,167,304,16;8,196,304,16");
  // Monospace text is 13 px, and so are its em margins; ex is the default face's 9 px.
  EXPECT_EQ(boxes("<!DOCTYPE html><body style=\"font-family: DejaVu Sans\"><pre>code</pre><dl><dt>term</dt><dd>meaning</dd></dl>"
                  "<div style=\"margin-left:10ex\">ex</div>"),
            "8,13,304,15;8,44,304,38;8,44,304,19;48,63,264,19;98,98,214,19");
}

// Without a DOCTYPE (or with an old one that asks for it) a browser drops the
// default margins of what starts the body and a cell, and tables do not take
// the text style around them; a DOCTYPE with its address keeps standards.
TEST_F(BrowserLayout, PagesWithoutAStandardsDoctypeGetQuirksMode) {
  struct Case {
    const char* page;
    const char* boxes;
  } cases[] = {
      {"<body style=\"font-family: DejaVu Sans\"><h1>Title</h1><p>After</p>", "8,8,304,38;8,67,304,19"},
      {"<!DOCTYPE html><body style=\"font-family: DejaVu Sans\"><h1>Title</h1><p>After</p>", "8,21,304,38;8,81,304,19"},
      {"<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\"><body style=\"font: 10px DejaVu Sans\">"
       "<table><tr><td>Cell text</td></tr></table><p>x</p>",
       "8,8,71,25;8,8,0,0;10,10,67,21;8,43,304,11"},
      {"<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\" \"http://www.w3.org/TR/html4/loose.dtd\">"
       "<body style=\"font: 10px DejaVu Sans\"><table><tr><td>Cell text</td></tr></table><p>x</p>",
       "8,8,48,17;8,8,0,0;10,10,44,13;8,35,304,11"},
  };
  for (const Case& c : cases) EXPECT_EQ(boxes(c.page), c.boxes) << c.page;
}

// Text at a fractional size is as wide as a browser's (glyphs advance by
// their whole-pixel widths at the nearest whole size, the line is as tall as
// the exact size makes it), pairs are kerned and ligatures formed as the face
// says, and a centred line with an odd pixel to spare starts to the right.
TEST_F(BrowserLayout, TextIsAsWideAsABrowserSetsIt) {
  EXPECT_EQ(boxes("<!DOCTYPE html><body style=\"font-family: DejaVu Sans\"><div style=\"font-size:14.4px\"><span>Permission is granted to copy</span>"
                  "</div><div style=\"font-size:18.72px\">Heading line</div><span>AVAVAVAV office Pe To</span>"
                  "<div style=\"text-align:center;width:101px\"><span>ab</span></div>"
                  "<div style=\"text-align:center;width:100px\"><span>ab</span></div>"),
            "8,8,304,16;8,8,207,16;8,24,304,21;8,45,176,19;8,64,101,19;49,64,20,19;8,83,100,19;48,83,20,19");
}

}  // namespace browser_layout
