// What a page's scripts read of the drawn layout: boxes, offsets, client
// areas and computed styles, and the pictures they ask for; the expected
// values are headless Chromium's for the same page (DejaVu fonts, 320 wide),
// rounded to whole pixels where a browser keeps fractions.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/runloop/run_loop.h"
#include "platform/testing/sandbox.h"
#include "platform/testing/wait.h"
#include "platform/ui/application.h"
#include "platform/ui/window.h"
#include "platform/web/drawing/drawn_web_view.h"
#include "platform/web/drawing/tests/page_test_support.h"

namespace page_layout_reads {

using namespace platform;
using namespace platform::web;

// Each element's left,top,width,height, ';'-separated, in document order.
constexpr const char* kBoxes =
    "(function(){var a=document.body.getElementsByTagName('*'),o=[];for(var i=0;i<a.length;i++){"
    "var r=a[i].getBoundingClientRect();o.push([r.left,r.top,r.width,r.height].join(','));}return o.join(';');})()";

struct PageLayoutReads : ::testing::Test {
  testutil::Sandbox sandbox;
  std::shared_ptr<ui::Window> window;
  std::shared_ptr<DrawnWebView> page;
  web_test_pages::LoadEnded delegate;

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
  void load(const std::string& html) {
    delegate = web_test_pages::LoadEnded{};
    page->loadHTMLStringBaseURL(html, "http://page.test/index.html");
    ASSERT_TRUE(testutil::waitUntil([&] { return delegate.ended; }));
  }
  // The boxes of the body's elements once `html` is laid out (the pages name
  // DejaVu Sans: a browser's default face is the system's choice).
  std::string boxes(const std::string& html) {
    load(html);
    return page->evaluate(kBoxes);
  }
};

TEST_F(PageLayoutReads, BoxesOffsetsAndClientAreasAreTheLayouts) {
  load(R"P(<!DOCTYPE html>
<html><head><style>
body { margin: 0; font: 16px DejaVu Sans; }
#wrap { position: relative; left: 10px; top: 5px; width: 200px; padding: 4px; border: 3px solid black; }
#inner { width: 50%; height: 30px; margin: 6px 7px; padding: 2px 3px 4px 5px; border-width: 1px 2px 3px 4px; border-style: solid; }
#abs { position: absolute; left: 20px; top: 40px; width: 60px; height: 25px; background: rgb(10, 20, 30); color: rgba(0, 0, 255, 0.5); }
.hide { display: none; }
td { padding: 0; }
</style></head>
<body>
<div id="wrap"><div id="inner">in</div><div id="abs">abs</div></div>
<div id="gone" class="hide"><span id="ingone">x</span></div>
<table id="t" style="position:absolute; top:200px; left:30px; border-spacing:0"><tr><td id="cell" style="width:40px;height:20px"><div id="incell" style="height:10px">c</div></td></tr></table>
<script>
function r(id) {
  var e = document.getElementById(id), b = e.getBoundingClientRect();
  return [b.left, b.top, b.width, b.height, e.offsetLeft, e.offsetTop, e.offsetWidth, e.offsetHeight, e.clientWidth,
          e.clientHeight, e.clientLeft, e.clientTop, e.offsetParent ? (e.offsetParent.id || e.offsetParent.tagName) : 'null'].join(',');
}
</script></body></html>)P");
  struct Case {
    const char* id;
    const char* seen;
  } cases[] = {
      {"wrap", "10,5,214,66,10,5,214,66,208,60,3,3,BODY"},
      {"inner", "24,18,114,40,11,10,114,40,108,36,4,1,wrap"},
      {"abs", "33,48,60,25,20,40,60,25,60,25,0,0,wrap"},
      {"gone", "0,0,0,0,0,0,0,0,0,0,0,0,null"},
      {"ingone", "0,0,0,0,0,0,0,0,0,0,0,0,null"},
      {"cell", "30,200,40,20,0,0,40,20,40,20,0,0,t"},
      {"incell", "30,205,40,10,0,5,40,10,40,10,0,0,cell"},
  };
  for (const Case& c : cases) EXPECT_EQ(page->evaluate(std::string("r('") + c.id + "')"), c.seen) << c.id;
  // The root's client area is the view; nothing scrolls; a detached element has no box.
  EXPECT_EQ(page->evaluate("[document.documentElement.clientWidth, document.documentElement.clientHeight, "
                           "document.body.scrollTop, window.pageYOffset, document.createElement('div').offsetWidth].join()"),
            "320,480,0,0,0");
  // A change made by script is laid out before it is read.
  EXPECT_EQ(page->evaluate("var i = document.getElementById('inner'); i.style.width = '80px'; i.offsetWidth + ' ' + "
                           "getComputedStyle(i).width"),
            "94 80px");
  // An inline box: its line box, with its padding and border (Chromium: 25.05, -1, 47.52, 21; text widths differ a little).
  load("<body style='margin:0;font:16px DejaVu Sans'><p style='margin:0'>ab <span id=s style='padding:0 3px;border:1px solid'>"
       "cd ef</span> gh</p></body>");
  EXPECT_EQ(page->evaluate("var s = document.getElementById('s').getBoundingClientRect(); "
                           "[Math.abs(s.left - 25) <= 1, s.top, Math.abs(s.width - 48) <= 2, s.height, "
                           "document.getElementById('s').clientWidth].join()"),
            "true,-1,true,21,0");
}

TEST_F(PageLayoutReads, ComputedStylesAreWordedAsABrowserWordsThem) {
  load(R"P(<html><head><style>
body { margin: 0; }
#wrap { position: relative; width: 200px; }
#inner { width: 50%; height: 30px; margin: 6px 7px; padding: 2px 3px 4px 5px; border-width: 1px 2px 3px 4px; border-style: solid; }
#abs { position: absolute; left: 20px; top: 40px; width: 60px; height: 25px; background: rgb(10, 20, 30); color: rgba(0, 0, 255, 0.5); }
#bb { box-sizing: border-box; width: 100px; padding: 10px; border: 5px solid red; opacity: 0.5; z-index: 3; position: absolute; top: 300px; }
</style></head><body><div id="wrap"><div id="inner">in</div><div id="abs">abs</div></div>
<div id="gone" style="display:none"></div><div id="bb"></div></body></html>)P");
  struct Case {
    const char* script;
    const char* seen;
  } cases[] = {
      {"var c = getComputedStyle(document.getElementById('abs')); [c.position, c.left, c.top, c.width, c.height, "
       "c.backgroundColor, c.color, c.display, c.getPropertyValue('background-color')].join(';')",
       "absolute;20px;40px;60px;25px;rgb(10, 20, 30);rgba(0, 0, 255, 0.5);block;rgb(10, 20, 30)"},
      {"var c = getComputedStyle(document.getElementById('inner')); [c.width, c.height, c.marginLeft, c.paddingLeft, "
       "c.paddingBottom, c.borderLeftWidth, c.borderBottomWidth, c.position, c.left, c.display, c.visibility, c.fontSize, "
       "c['float'], c.cssFloat].join(';')",
       "100px;30px;7px;5px;4px;4px;3px;static;auto;block;visible;16px;none;none"},
      {"var c = getComputedStyle(document.getElementById('bb')); [c.width, c.opacity, c.zIndex, c.borderTopColor, "
       "c.boxSizing].join(';')",
       "100px;0.5;3;rgb(255, 0, 0);border-box"},
      {"var c = getComputedStyle(document.getElementById('gone')); [c.display, c.width].join(';')", "none;auto"},
      {"getComputedStyle(document.createElement('div')).display", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(page->evaluate(c.script), c.seen) << c.script;
}

// An inline style keeps the last declaration a browser can read, and a
// script's assignment of an unreadable value changes nothing.
TEST_F(PageLayoutReads, InlineStylesKeepTheLastValidDeclaration) {
  load(R"P(<html><body style="margin:0"><div id="d" style="color:red;color:bogus;width:50px;width:wide;height:10px;
display:block;display:sideways">d</div></body></html>)P");
  struct Case {
    const char* script;
    const char* seen;
  } cases[] = {
      {"var d = document.getElementById('d'); [d.style.color, d.style.width, d.style.display].join(';')",
       "red;50px;block"},
      {"var c = getComputedStyle(document.getElementById('d')); [c.color, c.width, c.display].join(';')",
       "rgb(255, 0, 0);50px;block"},
      {"var d = document.getElementById('d'); d.style.width = 'junk'; d.style.setProperty('color', '#12'); "
       "d.style.height = '20px'; [d.style.width, d.style.color, d.offsetWidth, d.offsetHeight].join(';')",
       "50px;red;50;20"},
      {"var d = document.getElementById('d'); d.setAttribute('style', 'width:70px;width:-1px'); d.style.width = ''; "
       "[d.getAttribute('style'), d.offsetWidth].join(';')",
       ";320"},
  };
  for (const Case& c : cases) EXPECT_EQ(page->evaluate(c.script), c.seen) << c.script;
}

TEST_F(PageLayoutReads, PicturesAskedForByScriptsAreDecodedOrRefused) {
  const std::string red = "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAcAAAAFCAYAAACJmvbYAAAAEklEQVR4nGP4z8DwHxdmGABJAMDbRbsHmjcOAAAAAElFTkSuQmCC";
  load("<body style='margin:0'><img id=shown src='" + red + R"P('><script>
var log = [];
var i1 = new Image();
i1.onload = function () { log.push('i1 load ' + i1.width + 'x' + i1.height + ' ' + i1.naturalWidth + ' ' + i1.complete); };
i1.onerror = function () { log.push('i1 error'); };
i1.src = ')P" + red + R"P(';
var i2 = new Image(20, 10);
i2.onerror = function () { log.push('i2 error ' + i2.width + 'x' + i2.height + ' ' + i2.naturalWidth); };
i2.src = 'data:image/png;base64,AAAA';
</script></body>)P");
  ASSERT_TRUE(testutil::waitUntil([&] {
    RunLoop::main().pumpUntilIdle(0);
    return page->evaluate("log.length") == "2";
  }));
  // (Chromium's answers on the same page)
  EXPECT_EQ(page->evaluate("log.sort().join('|')"), "i1 load 7x5 7 true|i2 error 20x10 0");
  EXPECT_EQ(page->evaluate("var s = document.getElementById('shown'); s.width + 'x' + s.height + ' ' + s.naturalHeight"),
            "7x5 5");
}

// Margins in em keep their fractions down the page (21.44 + 38 + 21.44 puts
// the h2 at 80.88, drawn at 81), so headings and paragraphs land where a
// browser draws them rather than drifting up a pixel at each one.
TEST_F(PageLayoutReads, BlocksLandOnThePixelTheirFractionalMarginsReach) {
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
TEST_F(PageLayoutReads, PagesWithoutAStandardsDoctypeGetQuirksMode) {
  struct Case {
    const char* page;
    const char* boxes;
  } cases[] = {
      {"<body style=\"font-family: DejaVu Sans\"><h1>Title</h1><p>After</p>", "8,8,304,38;8,67,304,19"},
      {"<!DOCTYPE html><body style=\"font-family: DejaVu Sans\"><h1>Title</h1><p>After</p>", "8,21,304,38;8,81,304,19"},
      {"<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\"><body style=\"font: 10px DejaVu Sans\">"
       "<table><tr><td>Cell text</td></tr></table><p>x</p>",
       "8,8,73,25;8,8,0,0;10,10,69,21;8,43,304,11"},
      {"<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\" \"http://www.w3.org/TR/html4/loose.dtd\">"
       "<body style=\"font: 10px DejaVu Sans\"><table><tr><td>Cell text</td></tr></table><p>x</p>",
       "8,8,48,17;8,8,0,0;10,10,44,13;8,35,304,11"},
  };
  for (const Case& c : cases) EXPECT_EQ(boxes(c.page), c.boxes) << c.page;
}

// Text at a fractional size is as wide as a browser's (glyphs set at the
// exact size, advancing by fractions; the line is as tall as the exact size
// makes it), pairs are kerned and ligatures formed as the face says, and a
// centred line with an odd pixel to spare starts to the right.
TEST_F(PageLayoutReads, TextIsAsWideAsABrowserSetsIt) {
  EXPECT_EQ(boxes("<!DOCTYPE html><body style=\"font-family: DejaVu Sans\"><div style=\"font-size:14.4px\">Permission</div>"
                  "<div style=\"font-size:18.72px\">Heading line</div><span>AVAVAVAV office Pe To</span>"
                  "<div style=\"text-align:center;width:101px\"><span>ab</span></div>"
                  "<div style=\"text-align:center;width:100px\"><span>ab</span></div>"),
            "8,8,304,16;8,24,304,21;8,45,175,19;8,64,101,19;49,64,20,19;8,83,100,19;48,83,20,19");
  // A browser's run of words is 212.9 wide; laid out, each word and space is
  // whole pixels (drawn at their fractions), so the box may be a pixel or two off.
  load("<!DOCTYPE html><body style=\"font: 14.4px DejaVu Sans\"><span id=\"s\">Permission is granted to copy</span>");
  EXPECT_NEAR(std::stod(page->evaluate("document.getElementById('s').getBoundingClientRect().width")), 212.9, 2.5);
}

// Inline blocks on a line: a grid of them in a zero-size font has no gaps
// (and "font: 0/0" hides text without a line); a block's baseline is that of
// its last line however tall the block, or its bottom edge where it clips.
TEST_F(PageLayoutReads, InlineBlocksSitOnTheLineAsABrowserSetsThem) {
  struct Case {
    const char* page;
    const char* boxes;
  } cases[] = {
      {"<!DOCTYPE html><body style=\"font-family: DejaVu Sans;width:304px\"><div style=\"font-size:0\">"
       "<span style=\"display:inline-block;width:70px;height:20px\"></span> "
       "<span style=\"display:inline-block;width:70px;height:20px\"></span>\n "
       "<span style=\"display:inline-block;width:70px;height:20px;font-size:12px;vertical-align:top\">a</span> "
       "<span style=\"display:inline-block;width:70px;height:20px\"></span></div>"
       "<p style=\"font:0/0 a;margin:0\">hidden</p><p>After</p>",
       "8,8,304,20;8,8,70,20;78,8,70,20;148,8,70,20;218,8,70,20;8,28,304,0;8,44,304,19"},
      {"<!DOCTYPE html><body style=\"font-family: DejaVu Sans;width:304px\"><div style=\"font-size:0\">"
       "<span style=\"display:inline-block;width:70px;height:20px;font-size:12px\">a</span> "
       "<span style=\"display:inline-block;width:70px;height:30px\"></span></div><div style=\"font-size:12px\">x"
       "<span style=\"display:inline-block;height:40px;width:50px\"><div>two</div><div>lines</div></span>y"
       "<span style=\"display:inline-block;height:40px;width:50px;overflow:hidden\">z</span>"
       "<span style=\"display:inline-block;height:30px;width:50px;padding-bottom:4px\">w</span></div>",
       "8,8,304,39;8,27,70,20;78,8,70,30;8,47,304,63;15,62,50,40;15,62,50,14;15,76,50,14;72,47,50,40;122,76,50,34"},
  };
  for (const Case& c : cases) EXPECT_EQ(boxes(c.page), c.boxes) << c.page;
}

// A percentage width is of the box it sits in, however that box's own width
// was given: nested percentages, padding, border-box, floats, inline blocks,
// list items, a shrink-to-fit float and an absolutely placed parent.
TEST_F(PageLayoutReads, PercentageWidthsAreOfTheContainingBlock) {
  constexpr const char* kLeftAndWidth =
      "(function(){var a=document.body.getElementsByTagName('*'),o=[];for(var i=0;i<a.length;i++){"
      "var r=a[i].getBoundingClientRect();o.push([r.left,r.width].join(','));}return o.join(';');})()";
  load("<!DOCTYPE html><body style=\"margin:0;font-family:DejaVu Sans\">"
       "<div id=\"z\" style=\"position:relative;width:320px\"><div id=\"a\" style=\"width:75%;height:10px\">"
       "<div id=\"b\" style=\"width:40%;height:10px\"></div></div>"
       "<div id=\"i\" style=\"width:50%;padding:0 10%\">"
       "<div id=\"j\" style=\"width:50%;height:10px\"></div></div>"
       "<div id=\"k\" style=\"width:50%;padding:0 20px;box-sizing:border-box\">"
       "<div id=\"l\" style=\"width:50%;height:10px\"></div></div>"
       "<div id=\"m\" style=\"width:80%;overflow:hidden\">"
       "<div id=\"n\" style=\"float:left;width:25%;height:10px\"></div>"
       "<div id=\"o\" style=\"float:left;width:50%\"><span id=\"p\" style=\"display:inline-block;width:50%;height:10px\"></span></div></div>"
       "<ul id=\"q\" style=\"width:50%;margin:0;padding:0 0 0 20px\"><li id=\"r\" style=\"width:50%\">x</li></ul>"
       "<div id=\"s\" style=\"float:left\"><div id=\"t\" style=\"width:200px;height:5px\"></div>"
       "<div id=\"u\" style=\"width:50%;height:5px\"></div></div>"
       "<div id=\"v\" style=\"position:absolute;left:0;top:200px;width:60%\">"
       "<div id=\"w\" style=\"width:50%;height:5px\"></div></div></div></body>");
  EXPECT_EQ(page->evaluate(kLeftAndWidth),
            "0,320;0,240;0,96;0,224;32,80;0,160;20,60;0,256;0,64;64,128;64,64;0,180;20,80;0,200;0,200;0,100;0,192;0,96");
}

}  // namespace page_layout_reads
