// Pages drawn as a browser draws them: each case is a small page of our own,
// and the expected boxes and colours are what headless Chromium (DejaVu
// fonts only) drew for the same page at 320 x 480. The pages name generic
// families, which are DejaVu's faces wherever fonts-dejavu is installed.
#include <cairo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/runloop/clock.h"
#include "platform/web/drawing/page_painter.h"
#include "platform/web/drawing/web_fonts.h"

namespace page_drawing {

using namespace platform;
using namespace platform::web;

// A 16 x 8 JPEG, red on the left and blue on the right.
const char* const kJpeg = "data:image/jpeg;base64,/9j/4AAQSkZJRgABAQAAAQABAAD/2wBDAAIBAQEBAQIBAQECAgICAgQDAgICAgUEBAMEBgUGBgYFBgYGBwkIBgcJBwYGCAsICQoKCgoKBggLDAsKDAkKCgr/2wBDAQICAgICAgUDAwUKBwYHCgoKCgoKCgoKCgoKCgoKCgoKCgoKCgoKCgoKCgoKCgoKCgoKCgoKCgoKCgoKCgoKCgr/wAARCAAIABADASIAAhEBAxEB/8QAHwAAAQUBAQEBAQEAAAAAAAAAAAECAwQFBgcICQoL/8QAtRAAAgEDAwIEAwUFBAQAAAF9AQIDAAQRBRIhMUEGE1FhByJxFDKBkaEII0KxwRVS0fAkM2JyggkKFhcYGRolJicoKSo0NTY3ODk6Q0RFRkdISUpTVFVWV1hZWmNkZWZnaGlqc3R1dnd4eXqDhIWGh4iJipKTlJWWl5iZmqKjpKWmp6ipqrKztLW2t7i5usLDxMXGx8jJytLT1NXW19jZ2uHi4+Tl5ufo6erx8vP09fb3+Pn6/8QAHwEAAwEBAQEBAQEBAQAAAAAAAAECAwQFBgcICQoL/8QAtREAAgECBAQDBAcFBAQAAQJ3AAECAxEEBSExBhJBUQdhcRMiMoEIFEKRobHBCSMzUvAVYnLRChYkNOEl8RcYGRomJygpKjU2Nzg5OkNERUZHSElKU1RVVldYWVpjZGVmZ2hpanN0dXZ3eHl6goOEhYaHiImKkpOUlZaXmJmaoqOkpaanqKmqsrO0tba3uLm6wsPExcbHyMnK0tPU1dbX2Nna4uPk5ebn6Onq8vP09fb3+Pn6/9oADAMBAAIRAxEAPwD5Hr5Loor+oP2bv/NU/wDcj/7uH9kfT+/5pv8A7nP/AHVP/9k=";
// An 8 x 8 GIF of three frames (100, 100 and 100 ms; two runs): red; a green
// corner; the corner cleared and a blue square.
const char* const kGif = "data:image/gif;base64,R0lGODlhCAAIAJEDAP8AAAD/AAAA/////yH/C05FVFNDQVBFMi4wAwECAAAh+QQECgD/ACwAAAAACAAIAAACB4SPqcvtXQAAIfkECAoA/wAsAAAAAAQABAAAAgSMjxkFACH5BA0KAAMALAIAAgAGAAYAQAIFnI6py1wAOw==";

struct Rgb {
  int r, g, b;
};

struct Drawn {
  PagePainter painter;
  std::vector<unsigned char> pixels;  // cairo's ARGB32, native order
  explicit Drawn(const std::string& html) : painter(html, "about:blank") { draw(); }
  void draw() {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 320, 480);
    cairo_t* cr = cairo_create(s);
    painter.draw(cr, 320, 480);
    cairo_destroy(cr);
    cairo_surface_flush(s);
    const unsigned char* data = cairo_image_surface_get_data(s);
    const int stride = cairo_image_surface_get_stride(s);
    pixels.assign(data, data + static_cast<size_t>(stride) * 480);
    stride_ = stride;
    cairo_surface_destroy(s);
  }
  Rgb at(int x, int y) const {
    const auto* p = reinterpret_cast<const uint32_t*>(pixels.data() + static_cast<size_t>(y) * stride_) + x;
    return {static_cast<int>((*p >> 16) & 0xff), static_cast<int>((*p >> 8) & 0xff), static_cast<int>(*p & 0xff)};
  }
  PagePainter::Box box(int n) {
    auto b = painter.boxOf(n, "data-n");
    EXPECT_TRUE(b) << "element " << n;
    return b.value_or(PagePainter::Box{});
  }
  int stride_ = 0;
};

::testing::AssertionResult near(Rgb seen, Rgb want, int tolerance = 12) {
  if (std::abs(seen.r - want.r) <= tolerance && std::abs(seen.g - want.g) <= tolerance && std::abs(seen.b - want.b) <= tolerance)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "saw " << seen.r << "," << seen.g << "," << seen.b << " for " << want.r << ","
                                       << want.g << "," << want.b;
}

struct Spot {
  int x, y;
  Rgb want;
};

void expectSpots(const Drawn& page, std::initializer_list<Spot> spots, int tolerance = 12) {
  for (const Spot& s : spots) EXPECT_TRUE(near(page.at(s.x, s.y), s.want, tolerance)) << "at " << s.x << "," << s.y;
}

struct Geometry {
  int n;
  double x, y, width, height;
};

void expectBoxes(Drawn& page, std::initializer_list<Geometry> boxes, double slack = 1.5) {
  for (const Geometry& g : boxes) {
    const auto b = page.box(g.n);
    EXPECT_NEAR(b.x, g.x, slack) << "element " << g.n;
    EXPECT_NEAR(b.y, g.y, slack) << "element " << g.n;
    EXPECT_NEAR(b.width, g.width, slack) << "element " << g.n;
    EXPECT_NEAR(b.height, g.height, slack) << "element " << g.n;
  }
}

TEST(PageDrawing, FamiliesResolveThroughFontconfigAsABrowserResolvesThem) {
  const WebFont& mono = webFont("monospace", 16, 400, false);
  const WebFont& sans = webFont("sans-serif", 16, 400, false);
  const WebFont& serif = webFont("serif", 16, 400, false);
  EXPECT_NE(mono.family, sans.family);
  EXPECT_NE(serif.family, sans.family);
  // The first family the system has; quoted names; an unknown one is passed over.
  EXPECT_EQ(webFont("'No Such Family', monospace", 16, 400, false).family, mono.family);
  EXPECT_EQ(webFont("\"No Such\", serif, sans-serif", 16, 400, false).family, serif.family);
  // None of them: the browser's standard font.
  EXPECT_EQ(webFont("No Such Family", 16, 400, false).family, webFont("Times New Roman", 16, 400, false).family);
  const WebFont& bold = webFont("sans-serif", 16, 700, false);
  const WebFont& italic = webFont("sans-serif", 16, 400, true);
  EXPECT_EQ(bold.family, sans.family);
  EXPECT_NE(bold.style.find("Bold"), std::string::npos) << bold.style;
  EXPECT_TRUE(italic.style.find("Italic") != std::string::npos || italic.style.find("Oblique") != std::string::npos)
      << italic.style;
  // A monospace face sets every letter in the same width; slightly hinted
  // text advances by fractions, as a browser's (91.234 px).
  EXPECT_EQ(webTextWidth(mono, "iii"), webTextWidth(mono, "MMM"));
  EXPECT_LT(webTextWidth(sans, "iii"), webTextWidth(sans, "MMM"));
  EXPECT_NEAR(webTextWidth(sans, "Plain words"), 91.234, 0.01);
  EXPECT_EQ(webTextWidth(sans, "ab", 3, 0), webTextWidth(sans, "ab") + 6);
  EXPECT_EQ(webTextWidth(sans, "a b", 0, 10), webTextWidth(sans, "a b") + 10);
  // Bytes that are not UTF-8 are drawn, not dropped.
  EXPECT_GT(webTextWidth(sans, "a\xff"), webTextWidth(sans, "a"));
}

TEST(PageDrawing, TextAndLinesAreLaidOutAsInABrowser) {
  Drawn page(R"P(<!DOCTYPE html><html><body style="margin:0;font-family:sans-serif">
<div data-n="1" style="font: .9em/1.2 Arial">Small text</div>
<div data-n="2" style="font: bold 24px/30px serif">Bold</div>
<span data-n="3" style="letter-spacing:3px">Letters</span><br>
<span data-n="4" style="word-spacing:12px">a b c d</span><br>
<span data-n="5">Plain words of text</span>
<div data-n="6" style="background:#ccc">one</div><br><div data-n="7">two</div><br><br><div data-n="8">three</div>
<img data-n="9" src="nothere.png" width="40" height="30"><img data-n="10" src="nothere.png" style="width:100px;height:50px">
<table data-n="11"><caption data-n="12" style="caption-side:bottom">Cap</caption><tr><td data-n="13">cell</td></tr></table>
<div style="font-size:10px;line-height:200%"><p data-n="14" style="font-size:20px;margin:0">twenty</p></div>
</body></html>)P");
  // Font sizes are whole pixels here (the shorthand's 14.4 px is 14).
  expectBoxes(page, {{1, 0, 0, 320, 17.3}}, 1.5);
  expectBoxes(page, {
                        {3, 0, 47.3, 77, 19},   // letter-spacing
                        {4, 0, 66.3, 90, 19},   // word-spacing
                        {5, 0, 85.3, 148, 19},  // text as wide as a browser's
                        {6, 0, 104.3, 320, 19},
                        {7, 0, 142.3, 320, 19},  // a <br> between blocks is a line
                        {8, 0, 199.3, 320, 19},  // two are two lines
                        {9, 0, 238.3, 40, 30},   // a picture that never came keeps its size
                        {10, 40, 218.3, 100, 50},
                        {11, 0, 272.3, 33, 44},
                        {12, 0, 297.3, 33, 19},  // caption-side: bottom
                        {13, 2, 274.3, 29, 21},
                        {14, 0, 316.3, 320, 20},  // a line height in % is the parent's length
                    },
              2);
}

// The rows that hold ink (darker than light grey), as first-last spans down the page.
std::string inkRows(const Drawn& page) {
  std::string spans;
  int from = -1;
  for (int y = 0; y <= 480; ++y) {
    bool ink = false;
    for (int x = 0; y < 480 && x < 320 && !ink; ++x) {
      const Rgb c = page.at(x, y);
      ink = c.r + c.g + c.b < 600;
    }
    if (ink && from < 0) from = y;
    if (!ink && from >= 0) {
      spans += (spans.empty() ? "" : " ") + std::to_string(from) + "-" + std::to_string(y - 1);
      from = -1;
    }
  }
  return spans;
}

// Lines of a fractional height (1.4 of 12.8 px is 17.92) are stacked in
// fractions, not whole pixels, and each line's text sits the font's ascent
// plus half its spare height, rounded down, below the line's top: the rows
// of "HHH" (and links' underlines) are Chromium's, where whole-pixel lines
// drift a pixel every few lines and text with an odd spare sits a pixel low.
TEST(PageDrawing, LinesOfAFractionalHeightSitWhereABrowserDrawsThem) {
  struct Case {
    const char* body;  // the body's style, then what it holds
    const char* rows;
  } cases[] = {
      // 12.8 px text, lines 17.92 px: a paragraph, and list items of links.
      {"margin:0 18px;font-family:sans-serif;font-size:.8em\"><p style=\"line-height:1.4\">HHH<br>HHH<br>HHH<br>HHH<br>"
       "HHH<br>HHH</p><ul style=\"line-height:1.4\"><li><a href=\"a\">HHH</a></li><li><a href=\"b\">HHH</a></li>"
       "<li><a href=\"c\">HHH</a></li></ul>",
       "17-25 35-43 53-61 71-79 88-96 106-114 137-145 147-147 155-163 165-165 173-181 183-183"},
      // Lines 16.128 px (126% of 12.8) down two paragraphs.
      {"font:80%/126% sans-serif\"><p>HHH<br>HHH<br>HHH<br>HHH<br>HHH<br>HHH<br>HHH<br>HHH</p><p>HHH<br>HHH<br>HHH<br>"
       "HHH<br>HHH<br>HHH<br>HHH<br>HHH</p>",
       "16-24 32-40 48-56 64-72 80-88 96-104 113-121 129-137 158-166 174-182 190-198 206-214 222-230 238-246 254-262 "
       "270-278"},
      // Whole-pixel lines with an odd spare (24 px for 19), and lines shorter than the font's own.
      {"font-family:sans-serif\"><p style=\"line-height:1.5\">HHH<br>HHH<br>HHH<br>HHH</p><p style=\"font-size:13px;"
       "line-height:1.3\">HHH<br>HHH<br>HHH<br>HHH</p><p style=\"font-size:11px;line-height:1.3\">HHH<br>HHH<br>HHH<br>"
       "HHH</p>",
       "21-32 45-56 69-80 93-104 131-139 148-156 165-173 182-190 211-218 225-232 239-246 253-260"},
  };
  for (const Case& c : cases) {
    Drawn page(std::string("<!DOCTYPE html><html><body style=\"") + c.body + "</body></html>");
    EXPECT_EQ(inkRows(page), c.rows) << c.body;
    // Drawn again, the lines stay where they are.
    page.draw();
    EXPECT_EQ(inkRows(page), c.rows) << c.body;
  }
  // A size in rem is of the root's font size: 1.45rem of 10 px, lines of 23.2 px.
  Drawn rem(R"P(<!DOCTYPE html><html style="font-size:62.5%"><body style="margin:0;font-family:sans-serif">
<p style="font-size:1.45rem;line-height:1.6;margin:0">HHH<br>HHH<br>HHH<br>HHH<br>HHH<br>HHH</p>
<div style="height:5px;background:#c00"></div></body></html>)P");
  EXPECT_EQ(inkRows(rem), "6-15 29-38 52-61 76-85 99-108 122-131 139-143");
}

// Boxes whose sizes come to fractions stack at those fractions and are
// drawn to the nearest pixel: a picture of 5 x 2 shown 272 wide is 108.8
// tall, rows of 1.3 lines of 16 px are 20.8 tall each, and rem is of the
// root's font size (10 px here). The rows where each colour starts are
// Chromium's; whole-pixel boxes drift a pixel every few.
TEST(PageDrawing, BoxesOfFractionalSizesStackAtTheirFractions) {
  Drawn page(R"P(<!DOCTYPE html><html style="font-size:62.5%"><body style="margin:0;font-family:sans-serif">
<div style="width:10rem;height:1.5rem;background:#c00"></div>
<img style="display:block;width:272px" src="data:image/gif;base64,R0lGODdhBQACAIEAAAAA/wAAAAAAAAAAACwAAAAABQACAAAIBwABCBxIMCAAOw==">
<div style="height:10px;background:#0c0"></div>
<table style="border-spacing:0;font-size:16px;line-height:1.3"><tr><td style="padding:0;width:60px;background:#fc0">a</td></tr>
<tr><td style="padding:0;width:60px;background:#0cf">b</td></tr><tr><td style="padding:0;width:60px;background:#fc0">c</td></tr>
<tr><td style="padding:0;width:60px;background:#0cf">d</td></tr><tr><td style="padding:0;width:60px;background:#fc0">e</td></tr></table>
<div style="height:10px;background:#c0c"></div>
</body></html>)P");
  const Rgb red{204, 0, 0}, blue{0, 0, 255}, green{0, 204, 0}, yellow{255, 204, 0}, cyan{0, 204, 255}, magenta{204, 0, 204},
      white{255, 255, 255};
  expectSpots(page, {{99, 5, red}, {100, 5, white}, {40, 15, blue}, {40, 123, blue}, {40, 124, green}, {40, 133, green},
                     {40, 134, yellow}, {40, 154, yellow}, {40, 155, cyan}, {40, 174, cyan}, {40, 175, yellow},
                     {40, 195, yellow}, {40, 196, cyan}, {40, 216, cyan}, {40, 217, yellow}, {40, 237, yellow},
                     {40, 238, magenta}, {40, 247, magenta}, {40, 248, white}});
}

// A line breaks before a word where its words' widths in fractions leave
// no room for it, though rounded to whole pixels they would fit: 138 px
// takes four lines of this text in Chromium, 140 px three.
TEST(PageDrawing, WordsWrapWhereTheirWidthsInFractionsRunOut) {
  Drawn page(R"P(<!DOCTYPE html><html><body style="margin:0;font:13px sans-serif">
<div data-n="1" style="width:138px">Lorem ipsum dolor sit amet, consectetur adipiscing</div>
<div data-n="2" style="width:140px">Lorem ipsum dolor sit amet, consectetur adipiscing</div>
</body></html>)P");
  expectBoxes(page, {{1, 0, 0, 138, 60}, {2, 0, 60, 140, 45}}, 0.5);
  // But a box as wide as its content (inline blocks, a float, a cell, a block
  // in an inline block) is as wide as its text in fractions: nothing wraps.
  Drawn fitted(R"P(<!DOCTYPE html><html><body style="margin:0;font:16px sans-serif">
<div style="width:300px"><span data-n="1" style="display:inline-block;padding:10px">Campus Map</span><span data-n="2" style="display:inline-block;padding:10px">Course List</span><span data-n="3" style="display:inline-block;padding:10px">About Us</span></div>
<div data-n="4" style="float:left">Campus Map</div><div style="clear:both"></div>
<table data-n="5"><tr><td data-n="6">Campus Map</td></tr></table>
<span data-n="7" style="display:inline-block"><div data-n="8">Campus Map</div></span>
</body></html>)P");
  expectBoxes(fitted, {{1, 0, 0, 124, 39},
                       {2, 124, 0, 108.9, 39},
                       {3, 0, 39, 92.4, 39},
                       {4, 0, 78, 104, 19},
                       {5, 0, 97, 110, 25},
                       {6, 2, 99, 106, 21},
                       {7, 0, 122, 104, 19},
                       {8, 0, 122, 104, 19}},
              0.6);
}

TEST(PageDrawing, MarginsCollapseAndPositionedBoxesCentre) {
  Drawn page(R"P(<!DOCTYPE html><html><body style="margin:0;font-family:sans-serif">
<div data-n="1" style="background:#ddd"><div data-n="2" style="margin-top:20px;margin-bottom:30px;background:#c33;height:20px"></div></div>
<div data-n="4" style="margin-top:10px;background:#3c3;height:20px"></div>
<div data-n="6" style="margin:25px 0;background:#33c;height:20px"></div>
<div data-n="8" style="margin:15px 0;background:#cc3;height:20px"></div>
<div data-n="10" style="margin-top:40px"><p data-n="11" style="margin-top:10px;background:#3cc">para</p></div>
<div data-n="13" style="margin-bottom:20px"></div><div data-n="14" style="margin-top:-5px;background:#c3c;height:10px"></div>
<div data-n="15" style="position:relative;top:5px;height:10px"></div><div data-n="16" style="height:10px"></div>
<div data-n="20" style="position:absolute; left:0; right:0; top:0; bottom:0; width:200px; height:100px; margin:auto"></div>
<div data-n="21" style="position:absolute; left:10px; top:300px; padding:10px">A positioned box with some text that would run wider than the screen</div>
<div data-n="22" style="position:absolute; left:10px; top:400px">Hi</div>
</body></html>)P");
  expectBoxes(page, {
                        {1, 0, 20, 320, 20},
                        {2, 0, 20, 320, 20},
                        {4, 0, 70, 320, 20},
                        {6, 0, 115, 320, 20},
                        {8, 0, 160, 320, 20},
                        {10, 0, 220, 320, 19},
                        {11, 0, 220, 320, 19},
                        {14, 0, 254, 320, 10},
                        {15, 0, 269, 320, 10},  // moved from its place, which the next keeps
                        {16, 0, 274, 320, 10},
                        {20, 60, 190, 200, 100},
                    });
  // Shrunk to fit the room right of its left side, and no wider.
  const auto wide = page.box(21);
  EXPECT_EQ(wide.x, 10);
  EXPECT_EQ(wide.width, 310);
  EXPECT_LT(page.box(22).width, 40);
}

TEST(PageDrawing, ColoursAndEffectsAreDrawn) {
  Drawn page(R"P(<!DOCTYPE html><html><head><style>
#c { background-color: #00ff00; background-color: #fffffff; color: red; color: nonsense }
</style></head><body style="margin:0;font-family:sans-serif">
<div style="position:absolute;left:20px;top:20px;width:100px;height:60px;background:#36c;border-radius:15px"></div>
<div style="position:absolute;left:160px;top:20px;width:100px;height:60px;background:#fff;box-shadow:4px 4px 0 #000"></div>
<div style="position:absolute;left:20px;top:120px;width:100px;height:60px;background:#c63;outline:4px solid #0a0"></div>
<div style="position:absolute;left:160px;top:120px;width:100px;height:60px;background:#c00;opacity:0.5"><div style="background:#00f;height:30px"></div></div>
<div style="position:absolute;left:20px;top:220px;width:280px;height:60px;background:linear-gradient(to right, #f00, #00f)"></div>
<div style="position:absolute;left:20px;top:300px;width:280px;height:60px;background-image:linear-gradient(#ff0, #0f0)"></div>
<div style="position:absolute;left:20px;top:380px;width:100px;height:60px;border:5px solid #333;border-radius:20px;background:#eee"></div>
<div style="position:absolute;left:160px;top:380px;width:100px;height:60px;background:#9cf;box-shadow:0 0 10px rgba(0,0,0,0.8)"></div>
<div style="position:absolute;left:280px;top:0;width:40px;height:10px;background-color:hsl(120,100%,25%)"></div>
<div style="position:absolute;left:280px;top:10px;width:40px;height:10px;background-color:hsla(240,100%,50%,0.5)"></div>
<div id="c" style="position:absolute;left:280px;top:100px;width:40px;height:10px"></div>
</body></html>)P");
  expectSpots(page, {
                        {21, 21, {255, 255, 255}},  // outside the rounded corner
                        {35, 35, {51, 102, 204}},
                        {262, 82, {0, 0, 0}},       // the shadow
                        {18, 150, {0, 170, 0}},     // the outline
                        {200, 165, {229, 126, 126}},  // half of red over white
                        {200, 130, {126, 126, 255}},  // the child fades with its parent
                        {22, 250, {252, 0, 2}},
                        {298, 250, {1, 0, 253}},
                        {160, 250, {127, 0, 128}},
                        {160, 302, {244, 255, 0}},
                        {160, 358, {6, 255, 0}},
                        {22, 382, {255, 255, 255}},  // outside the rounded border
                        {40, 383, {51, 51, 51}},     // on it
                        {60, 410, {238, 238, 238}},
                        {262, 444, {242, 242, 242}},  // the blurred shadow's edge
                        {300, 5, {0, 128, 0}},        // hsl()
                        {300, 15, {127, 127, 255}},   // hsla()
                        {300, 105, {0, 255, 0}},      // an invalid colour is ignored
                    },
              10);
}

// The dark runs along a row (or a column) of the drawing, as "a-b c ...".
std::string inkRuns(const Drawn& page, bool row, int at, int from, int to) {
  std::string out;
  int start = -1;
  for (int i = from; i <= to; ++i) {
    const Rgb c = i < to ? (row ? page.at(i, at) : page.at(at, i)) : Rgb{255, 255, 255};
    const bool dark = c.r < 128;
    if (dark && start < 0) start = i;
    if (!dark && start >= 0) {
      out += (out.empty() ? "" : " ") + std::to_string(start) + (i - 1 > start ? "-" + std::to_string(i - 1) : "");
      start = -1;
    }
  }
  return out;
}

// Thin dots sit on whole pixels with one at each end of a side, dashes start
// and end it; the runs are where a browser puts them.
TEST(PageDrawing, DottedAndDashedBordersArePlacedAsABrowserPlacesThem) {
  Drawn page(R"P(<!DOCTYPE html><html><body style="margin:0">
<div style="position:absolute;left:10px;top:10px;width:30px;height:0;border-top:1px dotted #000"></div>
<div style="position:absolute;left:10px;top:20px;width:31px;height:0;border-top:1px dotted #000"></div>
<div style="position:absolute;left:10px;top:30px;width:40px;height:0;border-top:2px dotted #000"></div>
<div style="position:absolute;left:10px;top:40px;width:41px;height:0;border-top:3px dotted #000"></div>
<div style="position:absolute;left:10px;top:50px;width:60px;height:0;border-top:1px dashed #000"></div>
<div style="position:absolute;left:10px;top:70px;width:30px;height:20px;border:1px dotted #000"></div>
</body></html>)P");
  struct Case {
    bool row;
    int at;
    const char* runs;
  } cases[] = {
      {true, 10, "10-11 13 15 17 19 21 23 25 27 29 31 33 35 37 39"},
      {true, 20, "10 12 14 16 18 20 22 24 26 28 30 32 34 36 38 40"},
      {true, 31, "10-11 13-14 17-18 21-22 25-26 29-30 33-34 37-38 41-42 45-46 48-49"},
      {true, 41, "10-12 17-19 23-25 29-31 35-37 41-43 48-50"},
      {true, 50, "10-12 15-17 20-22 26-28 31-33 36-38 41-43 46-48 51-53 57-59 62-64 67-69"},
      {true, 70, "10-11 13 15 17 19 21 23 25 27 29 31 33 35 37 39 41"},
      {false, 10, "70-71 73 75 77 79 81 83 85 87 89 91"},
      {false, 41, "70-71 73 75 77 79 81 83 85 87 89 91"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(inkRuns(page, c.row, c.at, c.row ? 0 : 65, 100), c.runs) << (c.row ? "row " : "column ") << c.at;
}

// The box "left,top,right,bottom" of the pixels inside a region that `is` picks.
template <class Pick>
std::string inkBox(const Drawn& page, int x0, int y0, int x1, int y1, Pick is) {
  int l = x1, t = y1, r = -1, b = -1;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x)
      if (is(page.at(x, y))) l = std::min(l, x), t = std::min(t, y), r = std::max(r, x), b = std::max(b, y);
  return r < 0 ? "none" : std::to_string(l) + "," + std::to_string(t) + "," + std::to_string(r) + "," + std::to_string(b);
}

// Text shadows: offset, in the text's colour when none is named, several
// (the first on top), and blurred around the text without moving it.
TEST(PageDrawing, TextShadowsAreDrawnUnderTheirText) {
  Drawn page(R"P(<!DOCTYPE html><html><body style="margin:0;font-family:DejaVu Sans;background:#fff">
<div style="position:absolute;left:10px;top:10px;font-size:20px;color:#000;text-shadow:3px 4px 0 #f00">Hello</div>
<div style="position:absolute;left:10px;top:50px;font-size:20px;color:#00f;text-shadow:2px 2px">Shadow</div>
<div style="position:absolute;left:10px;top:90px;font-size:24px;font-weight:bold;color:#fff;background:#246;text-shadow:0 0 4px #ff0;padding:4px">Glow</div>
<div style="position:absolute;left:10px;top:140px;font-size:16px;text-shadow:1px 1px 0 #0c0, -1px -1px 0 #c0c"><span>Two shadows</span></div>
</body></html>)P");
  EXPECT_EQ(inkBox(page, 0, 0, 120, 45, [](Rgb c) { return c.r > 200 && c.g < 60 && c.b < 60; }), "15,18,61,32");
  EXPECT_EQ(inkBox(page, 0, 45, 140, 85, [](Rgb c) { return c.b > 200 && c.r < 60; }), "12,54,89,70");
  // The second shadow reaches up and left, the first down and right.
  EXPECT_EQ(inkBox(page, 0, 135, 140, 165, [](Rgb c) { return c.g < 60 && c.r > 150 && c.b > 150; }).substr(0, 6), "9,142,");
  const std::string green = inkBox(page, 0, 135, 140, 165, [](Rgb c) { return c.g > 150 && c.r < 60 && c.b < 60; });
  EXPECT_EQ(green.substr(green.find(',', green.find(',') + 1)), ",114,155");
  // The glow, as far from the letters on each side as a browser's.
  expectSpots(page, {{23, 96, {79, 106, 80}}, {23, 116, {105, 128, 68}}, {12, 106, {52, 83, 93}}, {40, 118, {46, 78, 96}}},
              8);
}

// A blurred box shadow spreads as far on each side as a browser's, the
// offset one down and right by its offset only.
TEST(PageDrawing, BlurredBoxShadowsStayAroundTheirBox) {
  Drawn page(R"P(<!DOCTYPE html><html><body style="margin:0;background:#fff">
<div style="position:absolute;left:30px;top:30px;width:100px;height:60px;background:#9cf;box-shadow:0 0 8px #000"></div>
<div style="position:absolute;left:180px;top:30px;width:100px;height:60px;background:#9cf;box-shadow:3px 3px 4px rgba(0,0,0,.8)"></div>
</body></html>)P");
  expectSpots(page, {{25, 60, {219, 219, 219}},
                     {134, 60, {219, 219, 219}},
                     {80, 25, {219, 219, 219}},
                     {80, 94, {219, 219, 219}},
                     {27, 60, {184, 184, 184}},
                     {132, 60, {184, 184, 184}},
                     {282, 40, {134, 134, 134}},
                     {178, 40, {252, 252, 252}},
                     {230, 93, {172, 172, 172}},
                     {230, 95, {232, 232, 232}}},
              6);
}

TEST(PageDrawing, PicturesOfEachKindAreDrawnAndGifsAnimate) {
  platform::ScopedVirtualClock clock;
  const std::string jpeg = kJpeg, gif = kGif;
  Drawn page("<!DOCTYPE html><html><body style=\"margin:0\">"
             "<img src=\"" + jpeg + "\" style=\"width:160px;height:80px;display:block\">"
             "<img src=\"" + gif + "\" style=\"width:64px;height:64px;display:block\">"
             "<div style=\"width:200px;height:60px;background:url(" + jpeg + ") no-repeat;background-size:100px 50px\"></div>"
             "<div style=\"width:80px;height:16px;background-image:url('" + gif + "')\"></div>"
             "<input type=\"button\" value=\"Click me\"> <input data-n=\"1\" type=\"button\" value=\"Click me\">"
             "</body></html>");
  expectSpots(page, {
                        {10, 40, {250, 10, 11}},   // JPEG in src, scaled
                        {150, 40, {9, 10, 250}},
                        {4, 84, {255, 0, 0}},      // GIF, first frame
                        {60, 140, {255, 0, 0}},
                        {20, 170, {250, 10, 11}},  // data: JPEG background
                        {70, 170, {8, 10, 250}},
                        {2, 210, {255, 0, 0}},     // data: GIF background, tiled
                        {74, 210, {255, 0, 0}},
                    },
              14);
  // A tenth of a second on, the GIF's second frame; then its third.
  clock->advance(0.15);
  page.draw();
  EXPECT_TRUE(near(page.at(4, 84), {0, 255, 0}));
  EXPECT_TRUE(near(page.at(60, 140), {255, 0, 0}));
  clock->advance(0.1);
  page.draw();
  EXPECT_TRUE(near(page.at(36, 116), {0, 0, 255}));
  // After its runs it stays on the last frame.
  clock->advance(5);
  page.draw();
  EXPECT_TRUE(near(page.at(36, 116), {0, 0, 255}));
  // A button shows its value: as wide as a browser's, give or take the font's size.
  const auto button = page.box(1);
  EXPECT_NEAR(button.width, 73, 8);
  EXPECT_EQ(button.height, 21);
}

TEST(PageDrawing, OldPagesAttributesAndDefaultsAreReadAsABrowserReadsThem) {
  Drawn page(R"P(<html><body bgcolor="#ffeecc" text="#003300" style="margin:0;font-family:sans-serif">
<table data-n="1" width="100%" cellpadding="0" cellspacing="0" border="0"><tr><td data-n="2" width="60" bgcolor="#336699" height="40">&nbsp;</td><td data-n="3" align="right" valign="bottom">right</td></tr></table>
<div data-n="4"><a name="top"></a><h2 data-n="5" style="margin:30px 0 10px">Heading</h2><a name="x"></a></div>
<div data-n="6" style="margin-top:20px">after</div>
<hr data-n="7"><ul data-n="8"><li>one<ul data-n="9"><li>two</li></ul></li></ul>
<p data-n="10">text <code data-n="11">code</code></p>
<div data-n="12" align="center"><span data-n="13">mid</span></div>
</body></html>)P");
  expectBoxes(page, {
                        {1, 0, 0, 320, 40},  // width, cellpadding, cellspacing
                        {2, 0, 0, 60, 40},   // width, height
                        {3, 60, 0, 260, 40},
                        {4, 0, 70, 320, 28},  // empty anchors keep no margins apart
                        {6, 0, 118, 320, 19},
                        {7, 0, 145, 320, 2},  // a rule and its margins
                        {8, 0, 163, 320, 38},  // a nested list has no margins of its own
                        {9, 40, 182, 280, 19},
                        {10, 0, 217, 320, 19},
                        {13, 145, 252, 30, 19},  // align=center
                    },
              2);
  EXPECT_EQ(page.box(11).width, 31);  // code is set smaller, as in a browser (31.3)
  expectSpots(page, {{300, 470, {255, 238, 204}}, {30, 20, {51, 102, 153}}});
  // The rule: a darker line over a lighter one (a pixel from where a browser has it).
  int dark = -1, light = -1;
  for (int y = 143; y < 150; ++y) {
    if (near(page.at(100, y), {154, 154, 154}, 4) && dark < 0) dark = y;
    if (near(page.at(100, y), {238, 238, 238}, 4) && light < 0) light = y;
  }
  EXPECT_NEAR(dark, 145, 1);
  EXPECT_EQ(light, dark + 1);
}

TEST(PageDrawing, TablesShareSpareWidthAndDrawColumnsAndCaptions) {
  Drawn page(R"P(<!DOCTYPE html><html><body style="margin:8px;font-family:sans-serif">
<table data-n="1" style="width:100%"><tr style="background:#fcc"><td data-n="2">a</td><td data-n="3">bb</td></tr>
<tr style="background:#cfc"><td data-n="4">c</td><td data-n="5">d</td></tr><tr><td data-n="6">e</td><td data-n="7">f</td></tr></table>
<table style="border-collapse:collapse;width:100%;margin-top:10px"><caption data-n="8" style="caption-side:bottom">Bottom caption</caption>
<col style="background:#fcc"><col style="background:#cfc"><col style="background:#ccf">
<tr><td data-n="9">a</td><td>b</td><td>c</td></tr><tr><td>d</td><td>e</td><td>f</td></tr></table>
</body></html>)P");
  expectBoxes(page, {
                        {1, 8, 8, 304, 71},
                        {2, 10, 10, 105, 21},  // the spare width shared by the columns' content
                        {3, 117, 10, 193, 21},
                        {6, 10, 56, 105, 21},
                        {9, 8, 89, 104, 21},
                        {8, 8, 131, 304, 19},  // the caption below the rows
                    });
  expectSpots(page, {
                        {60, 20, {255, 204, 204}},  // row backgrounds
                        {60, 43, {204, 255, 204}},
                        {60, 66, {255, 255, 255}},
                        {60, 100, {255, 204, 204}},  // column backgrounds
                        {160, 100, {204, 255, 204}},
                        {260, 120, {204, 204, 255}},
                    });
}

// <thead>, <tbody> and <tfoot> lay their rows out as rows, the header's
// first and the footer's last wherever they stand in the markup.
TEST(PageDrawing, TableSectionsLayTheirRowsOutInOrder) {
  Drawn page(R"P(<!DOCTYPE html><html><body style="margin:0;font-family:sans-serif">
<table data-n="1"><tfoot><tr><td data-n="2">foot</td><td data-n="3">f</td></tr></tfoot><tbody><tr><td data-n="4">1</td><td data-n="5">2</td></tr></tbody><thead><tr><th data-n="6">Alpha</th><th data-n="7">Beta</th></tr></thead></table>
<table data-n="8"><thead><tr><th data-n="9">Alpha</th><th data-n="10">Beta</th></tr></thead><tbody><tr><td data-n="11">1</td><td data-n="12">2</td></tr></tbody></table>
</body></html>)P");
  expectBoxes(page, {{1, 0, 0, 103, 71},
                     {2, 2, 48, 53.5, 21},
                     {3, 57.5, 48, 43.5, 21},
                     {4, 2, 25, 53.5, 21},
                     {5, 57.5, 25, 43.5, 21},
                     {6, 2, 2, 53.5, 21},
                     {7, 57.5, 2, 43.5, 21},
                     {8, 0, 71, 103, 48},
                     {9, 2, 73, 53.5, 21},
                     {10, 57.5, 73, 43.5, 21},
                     {11, 2, 96, 53.5, 21},
                     {12, 57.5, 96, 43.5, 21}});
}

// The attributes old pages style themselves with: a table's border (outset,
// its own cells inset, in its colours), cellspacing and cellpadding (not for
// a table inside), a picture's border, hspace and vspace, a rule's size and
// noshade; below the page's own style, as a browser ranks them.
TEST(PageDrawing, OldPagesPresentationalAttributesAreDrawnAsABrowserDrawsThem) {
  Drawn page(R"P(<html><body style="margin:0;font-family:sans-serif">
<p style="margin:0"><img data-n="1" src="data:image/gif;base64,R0lGODlhAQABAIAAAP8AAP///ywAAAAAAQABAAACAkQBADs=" width=30 height=20 border=3 hspace=10 vspace=5>text<a href="#" style="color:#00f"><img data-n="2" src="data:image/gif;base64,R0lGODlhAQABAIAAAP8AAP///ywAAAAAAQABAAACAkQBADs=" width=30 height=20 border=2></a></p>
<table data-n="3" border=2 cellspacing=6 cellpadding=12><tr><td data-n="4">a</td><td>b</td></tr><tr><td data-n="5" colspan=2>wide<table data-n="6"><tr><td data-n="7">in</td></tr></table></td></tr></table>
<table data-n="8" border="0" cellspacing="0" cellpadding="0"><tr><td data-n="9" bgcolor="#00cc33">e</td><td data-n="10" bgcolor="#cc0033">f</td></tr></table>
<hr data-n="11" size=6 noshade style="width:100px;margin:4px 0"><hr data-n="12" size=4 style="width:100px;margin:4px 0">
<table><tr><td><img data-n="13" width="40" height="30" style="width:auto;height:10px" src="data:image/gif;base64,R0lGODlhAQABAIAAAP8AAP///ywAAAAAAQABAAACAkQBADs="></td></tr></table>
</body></html>)P");
  expectBoxes(page, {{1, 10, 5, 36, 26},
                     {2, 87.6, 12, 34, 24},
                     {3, 0, 40, 94, 137},
                     {4, 8, 48, 36, 45},
                     {5, 8, 99, 78, 70},
                     {6, 21, 131, 20.6, 25},
                     {7, 23, 133, 16.6, 21},
                     {8, 0, 177, 16, 19},
                     {9, 0, 177, 10, 19},
                     {10, 10, 177, 6, 19},
                     {11, 0, 200, 102, 6},
                     {12, 0, 210, 102, 4}},
              0.5);
  // The page's own style wins over the attributes.
  EXPECT_EQ(page.box(13).width, 10);
  EXPECT_EQ(page.box(13).height, 10);
  expectSpots(page, {{0, 60, {168, 168, 168}},     // the table's outset border, lit
                     {93, 60, {84, 84, 84}},       // and in shadow
                     {8, 60, {84, 84, 84}},        // a cell's inset border
                     {43, 60, {168, 168, 168}},
                     {50, 202, {128, 128, 128}},   // noshade: a solid grey rule
                     {50, 210, {154, 154, 154}},   // a shaded rule's top
                     {50, 213, {238, 238, 238}},   // and bottom, its size apart
                     {11, 10, {0, 0, 0}},          // a picture's border
                     {88, 20, {0, 0, 255}},        // in a link's colour
                     {5, 180, {0, 204, 51}}},
              2);
}

// A border style alone draws a medium border (3 px) in the text's colour;
// thin and thick are 1 and 5 px; inset and outset with no colour are grey.
TEST(PageDrawing, ABorderStyleAloneDrawsAMediumBorderInTheTextsColour) {
  Drawn page(R"P(<!DOCTYPE html><html><body style="margin:0;font-family:sans-serif">
<div data-n="1" style="border-style:solid;color:#c00;height:20px">solid</div>
<div data-n="2" style="border-style:dashed;height:20px;margin-top:10px">dashed</div>
<div data-n="3" style="border:2px solid;color:#00c;height:20px;margin-top:10px">2px</div>
<div data-n="4" style="border-left-style:dotted;color:#0a0;height:20px;margin-top:10px">dotted left</div>
<div data-n="5" style="border-style:solid;border-width:thin;height:20px;margin-top:10px">thin</div>
<div data-n="6" style="border-style:solid;border-width:thick;border-color:#0c0;height:20px;margin-top:10px">thick</div>
<div data-n="7" style="border-style:outset;height:20px;margin-top:10px;color:#808080"></div>
</body></html>)P");
  expectBoxes(page, {{1, 0, 0, 320, 26},
                     {2, 0, 36, 320, 26},
                     {3, 0, 72, 320, 24},
                     {4, 0, 106, 320, 20},
                     {5, 0, 136, 320, 22},
                     {6, 0, 168, 320, 30},
                     {7, 0, 208, 320, 26}},
              0.5);
  expectSpots(page, {{1, 10, {204, 0, 0}},
                     {318, 10, {204, 0, 0}},
                     {160, 1, {204, 0, 0}},
                     {160, 73, {0, 0, 204}},
                     {1, 112, {0, 170, 0}},
                     {2, 190, {0, 204, 0}},
                     {1, 220, {238, 238, 238}},
                     {318, 220, {154, 154, 154}}},
              2);
}

// Margins collapse and keep blocks apart also where a box holds floats or
// inline content beside its blocks: the heading keeps its margin from the
// top, the float and the paragraph start below the heading's margin, and
// lines between blocks are an anonymous block with none of its own.
TEST(PageDrawing, VerticalMarginsHoldBesideFloatsAndInlineContent) {
  Drawn floats(R"P(<!DOCTYPE html><style>body{width:288px;margin:0 auto;font:.9em/1.2 sans-serif} .box{float:left;margin-right:15px;width:150px;height:150px;background:rgb(207,232,220);padding:1em}</style><h1 data-n="1">Simple float example</h1><div data-n="2" class="box">Float</div><p data-n="3">Lorem ipsum dolor sit amet, consectetur adipiscing elit. Nulla luctus aliquam dolor, eu lacinia lorem placerat vulputate.</p><p data-n="4">Duis felis orci, pulvinar id metus ut, rutrum luctus orci.</p>)P");
  const struct {
    int n;
    double y;
  } tops[] = {{1, 19.28}, {2, 107.66}, {3, 107.66}, {4, 329.42}};
  for (const auto& t : tops) EXPECT_NEAR(floats.box(t.n).y, t.y, 1) << "element " << t.n;
  EXPECT_TRUE(near(floats.at(20, 104), {255, 255, 255})) << "nothing above the float's top";
  EXPECT_TRUE(near(floats.at(20, 110), {207, 232, 220}));

  Drawn mixed(R"P(<!DOCTYPE html><html><body style="font-family:sans-serif"><h1 data-n="1">Heading</h1><img data-n="2" src="data:image/gif;base64,R0lGODlhAQABAIAAAP8AAP///ywAAAAAAQABAAACAkQBADs=" width=100 height=50><div data-n="3" style="margin-top:10px;height:5px"></div><span data-n="4">text</span><p data-n="5" style="margin-top:30px">para</p></body></html>)P");
  expectBoxes(mixed, {{1, 8, 21.44, 304, 38}, {2, 8, 80.88, 100, 50}, {3, 8, 144.88, 304, 5}, {4, 8, 149.88, 31, 19},
                      {5, 8, 198.88, 304, 19}},
              1);
}

// In quirks mode (an ad tag has no DOCTYPE) a percentage height is of the
// nearest box above with a height, passing over those of automatic height,
// and the body fills the view less its margins; with a DOCTYPE it is not.
TEST(PageDrawing, QuirksModePercentageHeightsReachTheView) {
  Drawn root(R"P(<div data-n="1" style="height:100%;background:#000"><div data-n="2" style="height:50%;background:#c00"></div><button data-n="3">Close</button></div>)P");
  expectBoxes(root, {{1, 8, 8, 304, 464}, {2, 8, 8, 304, 232}}, 0.5);
  EXPECT_NEAR(root.box(3).y, 240, 0.5);
  expectSpots(root, {{160, 400, {0, 0, 0}}, {160, 100, {204, 0, 0}}, {2, 470, {255, 255, 255}}});
  Drawn nested(R"P(<body style="margin:10px"><div data-n="1"><div data-n="2" style="height:100%;background:#036">x</div></div></body>)P");
  expectBoxes(nested, {{1, 10, 10, 300, 460}, {2, 10, 10, 300, 460}}, 0.5);
  Drawn standards(R"P(<!DOCTYPE html><body style="margin:10px;font-family:sans-serif"><div data-n="1"><div data-n="2" style="height:100%">x</div></div></body>)P");
  expectBoxes(standards, {{1, 10, 10, 300, 19}, {2, 10, 10, 300, 19}}, 0.5);
}

// Cells a page makes inline blocks (as responsive email templates do) sit
// side by side with no blank between them, and a table's percentage width
// is of the box it sits in, inside its padding.
TEST(PageDrawing, InlineBlockCellsAndPercentageTablesLayOutAsInABrowser) {
  Drawn page(R"P(<!DOCTYPE html><html><head><style>
body{margin:0;font-family:sans-serif}
th.col{display:inline-block;width:50%;box-sizing:border-box;padding:0 16px;text-align:left}
td.wide{display:inline-block;width:100%;box-sizing:border-box;padding:0 16px}
table.row{width:100%}
</style></head><body>
<table data-n="1" style="width:300px"><tr>
  <th data-n="2" class="col">One</th>
  <th data-n="3" class="col">Two</th>
</tr></table>
<table data-n="4" style="width:300px"><tr>
  <td data-n="5" class="wide"><table data-n="6" class="row"><tr><td data-n="7">inner</td></tr></table></td>
</tr></table>
</body></html>)P");
  expectBoxes(page, {{2, 2, 3, 148, 19}, {3, 150, 3, 148, 19}, {5, 2, 26, 296, 25}, {6, 18, 26, 264, 25}, {7, 20, 28, 260, 21}},
              1.5);
}

TEST(PageDrawing, APageWithoutADoctypeFillsTheViewWithFullHeight) {
  Drawn page(R"P(<html><head><style>html, body { height:100%; margin:0 } #b { height:100%; background:#39c }</style></head>
<body><div id="b">full</div></body></html>)P");
  EXPECT_TRUE(near(page.at(160, 470), {51, 153, 204}));
}

}  // namespace page_drawing
