// Where a page's elements are laid out and what their styles compute to, as a
// page's scripts read them (getBoundingClientRect, offset*, client*,
// getComputedStyle).
#include <gtest/gtest.h>

#include <string>

#include "platform/web/drawing/page_painter.h"

namespace page_geometry {

using namespace platform::web;

struct Laid {
  PagePainter painter;
  explicit Laid(const std::string& html) : painter(html, "about:blank") {
    painter.setViewHeight(480);
    painter.layout(320);
  }
  WebView::ElementBox box(int n) {
    auto b = painter.boxOf(n, "data-n");
    EXPECT_TRUE(b) << "element " << n;
    return b.value_or(WebView::ElementBox{});
  }
  std::string style(int n, const char* property) { return painter.styleOf(n, "data-n", property).value_or("?"); }
};

TEST(PageGeometry, BoxesAreBorderBoxesInPageCoordinates) {
  Laid page(R"(<!DOCTYPE html><html><body data-n="0" style="margin:0; padding:8px">
    <div data-n="1" style="position:relative; margin:10px 20px; padding:4px; border:3px solid red; height:50px">
      <p data-n="2" style="margin:0; width:100px; height:20px; padding:2px 5px">x</p>
      <span data-n="3" style="border-left:2px solid blue">word</span>
    </div>
    <div data-n="4" style="display:none"><i data-n="5">hidden</i></div>
    <div data-n="6" style="position:absolute; left:30px; top:200px; width:40px; height:30px; overflow:hidden">
      <div data-n="7" style="width:90px; height:70px"></div></div>
  </body></html>)");
  auto outer = page.box(1);
  EXPECT_EQ(outer.x, 28);
  EXPECT_EQ(outer.y, 18);
  EXPECT_EQ(outer.width, 320 - 16 - 40);
  EXPECT_EQ(outer.height, 50 + 8 + 6);
  EXPECT_EQ(outer.borderLeft, 3);
  EXPECT_EQ(outer.clientWidth, outer.width - 6);
  EXPECT_EQ(outer.clientHeight, 58);
  EXPECT_EQ(outer.offsetParent, 0);

  auto p = page.box(2);
  EXPECT_EQ(p.x, 28 + 3 + 4);
  EXPECT_EQ(p.y, 18 + 3 + 4);
  EXPECT_EQ(p.width, 110);
  EXPECT_EQ(p.height, 24);
  EXPECT_EQ(p.offsetParent, 1);  // the positioned div

  auto span = page.box(3);
  EXPECT_EQ(span.x, 35);
  EXPECT_GT(span.y, p.y + p.height - 1);
  EXPECT_GT(span.width, 20);
  EXPECT_GT(span.height, 10);

  EXPECT_FALSE(page.painter.boxOf(4, "data-n"));
  EXPECT_FALSE(page.painter.boxOf(5, "data-n"));
  EXPECT_FALSE(page.painter.boxOf(99, "data-n"));

  auto clipped = page.box(6);
  EXPECT_EQ(clipped.x, 30);
  EXPECT_EQ(clipped.y, 200);
  EXPECT_EQ(clipped.clientWidth, 40);
  EXPECT_EQ(clipped.scrollWidth, 90);
  EXPECT_EQ(clipped.scrollHeight, 70);
  EXPECT_EQ(page.box(0).offsetParent, -1);
}

TEST(PageGeometry, ComputedStylesAreWrittenAsABrowserWritesThem) {
  Laid page(R"(<html><body data-n="0" style="color:#102030; font-size:20px">
    <div data-n="1" style="position:absolute; margin:5px; padding:1em; background-color:rgba(0,0,255,0.5); width:50%; z-index:3">
      <b data-n="2">bold</b></div>
    <p data-n="3" style="display:inline-block; visibility:hidden; opacity:0.25">p</p>
  </body></html>)");
  struct Case {
    int n;
    const char* property;
    const char* value;
  } cases[] = {
      {1, "position", "absolute"},
      {1, "margin-left", "5px"},
      {1, "padding-top", "20px"},
      {1, "width", "160px"},  // half the view: its containing block
      {1, "background-color", "rgba(0, 0, 255, 0.5)"},
      {1, "color", "rgb(16, 32, 48)"},
      {1, "z-index", "3"},
      {1, "float", "none"},
      {2, "display", "inline"},
      {2, "font-size", "20px"},
      {2, "position", "static"},
      {3, "display", "inline-block"},
      {3, "visibility", "hidden"},
      {3, "opacity", "0.25"},
      {0, "background-color", "rgba(0, 0, 0, 0)"},
  };
  for (const auto& c : cases) EXPECT_EQ(page.style(c.n, c.property), c.value) << c.n << " " << c.property;
  EXPECT_FALSE(page.painter.styleOf(42, "data-n", "display"));
}

}  // namespace page_geometry
