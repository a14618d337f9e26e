#pragma once
// Text drawing into bitmaps: the application's font names resolved through our
// own font table to font files on this machine, word-wrapped and aligned text
// drawn into a box, and the one-line shrink-to-fit measurement.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/geometry.h"

namespace platform::text {

using platform::ui::Size;

enum class Alignment : int32_t { Left = 0, Center = 1, Right = 2 };

// A font as the application names it ("Verdana-Bold") at a point size (one point = one pixel).
struct Font {
  std::string name;
  float pointSize = 12;
};

// The font file that stands for an application font name, from our table;
// empty when the name is not in it.
std::optional<std::filesystem::path> fontFileForName(const std::string& name);
// The file actually used for a name: unknown names fall back to the table's default face.
std::filesystem::path resolveFontFile(const std::string& name);

// Pixel formats of the bitmaps text is drawn into. Rows are tight and top row first.
enum class BitmapFormat {
  A8,        // one byte a pixel: coverage (or grey)
  RGBA8888,  // four bytes a pixel, R G B A, colour premultiplied by alpha
};

struct Bitmap {
  int width = 0;
  int height = 0;
  BitmapFormat format = BitmapFormat::A8;
  std::vector<uint8_t> pixels;

  static Bitmap make(int width, int height, BitmapFormat format);
  int bytesPerPixel() const { return format == BitmapFormat::A8 ? 1 : 4; }
};

// Straight (not premultiplied) colour components, 0..1.
struct Color {
  float red = 1;
  float green = 1;
  float blue = 1;
  float alpha = 1;
};

// Line height of a font: ascent plus descent, rounded up to whole pixels.
float lineHeight(const Font& font);
// Width of the text set on one line.
float lineWidth(std::string_view text, const Font& font);

// The text broken into lines that fit `width` (at spaces; a word wider than the
// width is broken between characters); line breaks in the text always break.
// A width of 0 or less does not wrap.
std::vector<std::string> wrapLines(std::string_view text, const Font& font, float width);

// Draws the text into the box (0, 0, box.width, box.height) of the bitmap with
// word wrapping and the alignment, and returns the size of what was drawn: the
// widest line and the height of the lines drawn. The first line is always drawn
// (clipped to the bitmap); later lines only while they fit the box's height.
Size drawTextInBox(Bitmap& target, std::string_view text, const Font& font, Size box, Alignment alignment,
                   Color color);
// The size drawTextInBox would report, without drawing.
Size measureTextInBox(std::string_view text, const Font& font, Size box);

// One-line fitting: the largest size, from the font's size down to `minFontSize`
// in steps of one point, at which the text fits `width`. When it does not fit
// even at the minimum, the minimum is used and the width is cut to `width`.
struct FitResult {
  Size size;
  float actualFontSize = 0;
};
FitResult sizeWithFontMinFontSizeForWidth(std::string_view text, const Font& font, float minFontSize,
                                          float width);

}  // namespace platform::text
