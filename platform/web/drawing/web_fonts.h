#pragma once
// Fonts of web pages: a CSS family list, weight and style resolved through
// fontconfig as a browser on this system resolves them (the first family the
// system really has, else the browser's default), measured and drawn with
// whole-pixel advances as a browser without subpixel positioning does.

#include <cairo.h>

#include <string>
#include <string_view>

struct hb_font_t;

namespace platform::web {

struct WebFont {
  cairo_scaled_font_t* scaled = nullptr;
  hb_font_t* shaper = nullptr;  // kerning and ligatures of the face's own tables
  int ascent = 0;
  int descent = 0;
  int xHeight = 0;
  double size = 0;
  // Whether the face is slanted by us (the family has no italic face).
  bool syntheticItalic = false;
  // A browser sets text that is not fully hinted with its advances in
  // fractions and each glyph at the nearest quarter of a pixel; fully hinted
  // text in whole pixels.
  bool subpixel = false;
  // FreeType's load flags for the glyphs' outlines (their hinting), for the
  // glyphs drawn at quarters of a pixel.
  int loadFlags = 0;
  // The shaper's units in a pixel.
  double shaperScale = 64;
  // The face's own name, for tests ("DejaVu Serif").
  std::string family;
  std::string style;
};

// A font for the CSS `families` list ("'Times New Roman', serif") at `size`
// pixels, `weight` 100-900, italic or oblique; shared, lives for the process.
// Its glyphs are hinted as fontconfig says for the face at that size.
const WebFont& webFont(std::string_view families, double size, int weight, bool italic);
// The width of `text` set in `font` (whole pixels unless the font is set at
// fractions), with `letterSpacing` after each character and `wordSpacing`
// after each space.
double webTextWidth(const WebFont& font, std::string_view text, double letterSpacing = 0, double wordSpacing = 0);
// Draws `text` with its baseline's left end at (x, y) in the current source
// (a font set at fractions keeps x's; y is taken to the nearest pixel).
void webDrawText(cairo_t* cr, const WebFont& font, std::string_view text, double x, double y, double letterSpacing = 0,
                 double wordSpacing = 0);

}  // namespace platform::web
