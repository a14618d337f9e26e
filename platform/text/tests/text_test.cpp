/*
 * Tests for the text module: font names resolved through the table, line measurement, wrapping,
 * drawing into A8 and RGBA bitmaps, and one-line shrink-to-fit. Drawing tests make a fresh zeroed
 * bitmap, draw into it, then scan its bytes for ink with the helpers below or inline loops, so a
 * result is judged by where pixels were actually set rather than by reported sizes alone.
 */
#include "platform/text/text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace platform::text;

namespace {

// Columns of a bitmap that hold any ink, as [first, last]; {-1, -1} when empty.
std::pair<int, int> inkColumns(const Bitmap& b, int channel) {
  // first stays -1 until the first inked pixel; after that it takes the smallest column over all
  // rows, so ink at x=7 in row 0 and x=3 in row 5 gives first 3.
  int first = -1, last = -1;
  for (int y = 0; y < b.height; ++y)
    for (int x = 0; x < b.width; ++x) {
      // Rows are tight and row-major: byte offset is (y * width + x) * bytesPerPixel + channel, so
      // channel 0 is the only byte in A8 and red in RGBA.
      uint8_t v = b.pixels[(size_t(y) * b.width + x) * b.bytesPerPixel() + channel];
      if (v > 0) {
        first = first < 0 ? x : std::min(first, x);
        last = std::max(last, x);
      }
    }
  return {first, last};
}

// The last row index holding any ink, or -1 when none; it reads one byte per pixel, so it only
// suits A8 bitmaps.
int inkRows(const Bitmap& b) {
  int last = -1;
  for (int y = 0; y < b.height; ++y)
    for (int x = 0; x < b.width; ++x)
      if (b.pixels[size_t(y) * b.width + x] > 0) last = y;
  return last;
}

}  // namespace

// The exists check needs the DejaVu files installed under the table's folder on the machine
// running the tests.
TEST(FontTable, ApplicationFontsResolveToDejaVuFiles) {
  EXPECT_EQ(fontFileForName("Verdana")->filename(), "DejaVuSans.ttf");
  EXPECT_EQ(fontFileForName("Verdana-Bold")->filename(), "DejaVuSans-Bold.ttf");
  EXPECT_FALSE(fontFileForName("NoSuchFont").has_value());
  // An unknown name falls back to the default face instead of failing.
  EXPECT_EQ(resolveFontFile("NoSuchFont").filename(), "DejaVuSans.ttf");
  EXPECT_TRUE(std::filesystem::exists(resolveFontFile("Verdana-Bold")));
}

TEST(TextLayout, BoldIsWiderAndSizeScalesWidth) {
  float regular = lineWidth("Strike", {"Verdana", 12});
  float bold = lineWidth("Strike", {"Verdana-Bold", 12});
  EXPECT_GT(regular, 10);
  EXPECT_GT(bold, regular);
  // At 12 and 24 points metrics are unhinted, so advances scale linearly and doubling the size
  // doubles the width to within half a pixel.
  EXPECT_NEAR(lineWidth("Strike", {"Verdana", 24}), 2 * regular, 0.5);
  // lineHeight rounds ascent plus descent up to whole pixels; at 12 points it lands between 12 and
  // 16.
  EXPECT_GE(lineHeight({"Verdana", 12}), 12);
  EXPECT_LE(lineHeight({"Verdana", 12}), 16);
}

TEST(TextLayout, WrapsAtSpacesAndBreaksLongWordsAndHonoursNewlines) {
  Font f{"Verdana", 12};
  float w = lineWidth("alpha beta", f);
  // The width admits "alpha beta" plus one pixel, so the third word cannot join the first line and
  // the four words split two and two.
  auto lines = wrapLines("alpha beta alpha beta", f, w + 1);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "alpha beta");
  EXPECT_EQ(lines[1], "alpha beta");

  // The width fits five letters and half a pixel, so the space-free word is cut between
  // characters; joining the pieces back shows no character is lost or duplicated.
  auto broken = wrapLines("abcdefghijklmnop", f, lineWidth("abcde", f) + 0.5f);
  ASSERT_GE(broken.size(), 3u);
  EXPECT_EQ(broken[0], "abcde");
  std::string joined;
  for (auto& l : broken) joined += l;
  EXPECT_EQ(joined, "abcdefghijklmnop");

  auto paragraphs = wrapLines("one\ntwo", f, 500);
  ASSERT_EQ(paragraphs.size(), 2u);
  EXPECT_EQ(paragraphs[1], "two");
  // A width of 0 turns wrapping off, so the whole text is one line.
  EXPECT_EQ(wrapLines("no wrap at zero width", f, 0).size(), 1u);
}

TEST(TextDraw, AlignmentPlacesInkAndReportsDrawnSize) {
  Font f{"Verdana-Bold", 14};
  Size box{200, 30};
  float w = lineWidth("Hi", f);
  struct Case {
    Alignment alignment;
    float expectedLeft;
  } cases[] = {{Alignment::Left, 0}, {Alignment::Center, (200 - w) / 2}, {Alignment::Right, 200 - w}};
  for (const Case& c : cases) {
    // The bitmap is wider than the box, so right-aligned ink is not clipped by the bitmap edge.
    Bitmap b = Bitmap::make(256, 32, BitmapFormat::A8);
    Size drawn = drawTextInBox(b, "Hi", f, box, c.alignment, {});
    EXPECT_FLOAT_EQ(drawn.width, std::ceil(w));
    EXPECT_FLOAT_EQ(drawn.height, lineHeight(f));
    auto [first, last] = inkColumns(b, 0);
    EXPECT_NEAR(first, c.expectedLeft, 3) << int(c.alignment);
    EXPECT_LE(last, c.expectedLeft + w + 1);
  }
}

TEST(TextDraw, WrappedLinesStopAtTheBoxHeightButTheFirstLineAlwaysShows) {
  Font f{"Verdana", 12};
  float lh = lineHeight(f);
  // Each line holds two words plus one pixel of slack, so eight words make four lines.
  float w = lineWidth("word word", f) + 1;
  // Four lines of text; the box holds two.
  Bitmap b = Bitmap::make(128, 128, BitmapFormat::A8);
  Size drawn = drawTextInBox(b, "word word word word word word word word", f, {w, 2 * lh + 1}, Alignment::Left, {});
  EXPECT_FLOAT_EQ(drawn.height, 2 * lh);
  EXPECT_LT(inkRows(b), 2 * lh + 1);
  EXPECT_GT(inkRows(b), lh);

  // A box lower than one line still shows (and reports) the first line.
  Size low = measureTextInBox("Music", f, {42, 5});
  EXPECT_FLOAT_EQ(low.height, lh);
  EXPECT_GT(low.width, 0);
}

TEST(TextDraw, ColourIsPremultipliedRgba) {
  Bitmap b = Bitmap::make(64, 32, BitmapFormat::RGBA8888);
  // Red at half alpha: in premultiplied bytes, full-coverage pixels should have red close to
  // alpha, about 0.5 * 255.
  drawTextInBox(b, "MMMM", {"Verdana-Bold", 20}, {64, 32}, Alignment::Left, {1, 0, 0, 0.5f});
  int solid = 0;
  for (size_t i = 0; i < b.pixels.size(); i += 4) {
    uint8_t r = b.pixels[i], g = b.pixels[i + 1], bl = b.pixels[i + 2], a = b.pixels[i + 3];
    EXPECT_LE(r, a);  // premultiplied: no component above alpha
    EXPECT_EQ(g, 0);
    EXPECT_EQ(bl, 0);
    // Alpha near 127.5 marks full glyph coverage; edge pixels with partial coverage fall outside
    // this range and are only checked for red <= alpha.
    if (a >= 126 && a <= 129) {
      ++solid;
      EXPECT_NEAR(r, a, 1);
    }
  }
  EXPECT_GT(solid, 20);
}

TEST(TextDraw, BadInputDoesNotBreakDrawing) {
  Bitmap empty;
  // A default Bitmap has zero width, so drawTextInBox returns the layout size before any cairo
  // surface is made.
  EXPECT_NO_THROW(drawTextInBox(empty, "x", {"Verdana", 12}, {10, 10}, Alignment::Left, {}));
  Bitmap b = Bitmap::make(32, 16, BitmapFormat::A8);
  drawTextInBox(b, std::string("a\xff\xfe" "b"), {"Verdana", 12}, {32, 16}, Alignment::Left, {});
  EXPECT_GE(inkColumns(b, 0).first, 0);  // the valid characters still drew
  // Empty text measures 0 because the measurer returns 0 for an empty string.
  EXPECT_FLOAT_EQ(measureTextInBox("", {"Verdana", 12}, {32, 16}).width, 0);
}

TEST(ShrinkToFit, KeepsSizeWhenItFitsAndShrinksByPointsDownToTheMinimum) {
  Font f{"Verdana-Bold", 14};
  // "Bob" fits 175 pixels at 14 points, so the size is kept and the width is the rounded-up line
  // width.
  FitResult fits = sizeWithFontMinFontSizeForWidth("Bob", f, 4, 175);
  EXPECT_FLOAT_EQ(fits.actualFontSize, 14);
  EXPECT_FLOAT_EQ(fits.size.width, std::ceil(lineWidth("Bob", f)));

  std::string name = "Bartholomew Longname";
  float full = lineWidth(name, f);
  // At 70% of the full width the text must shrink; the checks below prove the result is the
  // largest whole size that fits: it fits, one point more does not.
  float width = full * 0.7f;
  FitResult shrunk = sizeWithFontMinFontSizeForWidth(name, f, 4, width);
  EXPECT_LT(shrunk.actualFontSize, 14);
  EXPECT_EQ(shrunk.actualFontSize, std::floor(shrunk.actualFontSize));
  EXPECT_LE(lineWidth(name, {f.name, shrunk.actualFontSize}), width);
  EXPECT_GT(lineWidth(name, {f.name, shrunk.actualFontSize + 1}), width);
  EXPECT_LE(shrunk.size.width, width);

  // Two hundred W's cannot fit 50 pixels even at 4 points, so the minimum is used and the reported
  // width is cut to 50.
  FitResult floor4 = sizeWithFontMinFontSizeForWidth(std::string(200, 'W'), f, 4, 50);
  EXPECT_FLOAT_EQ(floor4.actualFontSize, 4);
  EXPECT_FLOAT_EQ(floor4.size.width, 50);
}

// Letters keep even gaps at small sizes: a row of the same letter repeats its
// ink at one pitch (advances are whole pixels, so no letter is rounded away
// from its neighbours).
TEST(TextDraw, SmallTextRepeatsAtAnEvenPitch) {
  // All three sizes are below 12 points, where metrics are hinted and advances are whole pixels.
  for (float size : {9.0f, 10.0f, 11.0f}) {
    SCOPED_TRACE(size);
    Bitmap b = Bitmap::make(256, 16, BitmapFormat::A8);
    drawTextInBox(b, "nnnnnnnnnnnn", Font{"Verdana-Bold", size}, {256, 16}, Alignment::Left, {});
    // Where each letter's ink starts: a column with ink after one without.
    std::vector<int> starts;
    bool before = false;
    for (int x = 0; x < b.width; ++x) {
      bool ink = false;
      // The threshold of 100 ignores faint antialiased columns, so letters separated only by faint
      // ink still count as separate starts.
      for (int y = 0; y < b.height; ++y) ink = ink || b.pixels[static_cast<size_t>(y) * b.width + x] > 100;
      if (ink && !before) starts.push_back(x);
      before = ink;
    }
    // Twelve starts appear only when every gap between letters has a column without strong ink.
    ASSERT_EQ(starts.size(), 12u);
    // Every later gap is compared with the first one; gap 1 is the reference.
    for (size_t i = 2; i < starts.size(); ++i)
      EXPECT_EQ(starts[i] - starts[i - 1], starts[1] - starts[0]) << "letter " << i + 1;
  }
}
