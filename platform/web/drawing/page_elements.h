#pragma once
// The page's elements as litehtml lays them out, with what a browser draws
// that litehtml does not: opacity, box and text shadows, outlines, letter and
// word spacing, centred absolutely positioned boxes, and style attributes read as
// style sheets are (see css_rewrite.h).

#include <cairo.h>
#include <litehtml.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/web/drawing/alpha_blur.h"

namespace platform::web {

// A shadow under a run of text: its offset, blur and colour (0-255, alpha too).
struct TextShadow {
  double x = 0, y = 0, blur = 0;
  int rgba[4] = {0, 0, 0, 255};
  bool operator==(const TextShadow&) const = default;
};

// What the elements ask of the page's container.
class PageSurface {
 public:
  virtual ~PageSurface() = default;
  // `font` at `size` pixels (0: its own) with letter and word spacing added
  // to its text and `shadows` drawn under it, first on top (kept by the
  // surface); its metrics go to `metrics`. A fractional size sets glyphs at
  // the nearest whole size, and the line at the exact one, as a browser does.
  virtual litehtml::uint_ptr fontVariant(litehtml::uint_ptr font, double size, int letterSpacing, int wordSpacing,
                                         const std::vector<TextShadow>& shadows, litehtml::font_metrics* metrics) = 0;
  // The page has no standards DOCTYPE (see quirksDoctype).
  virtual bool quirksMode() const = 0;
  // Text in a font set at fractions of a pixel is laid out in whole ones:
  // the width of `text` in `font` in fractions, and where a run laid out at
  // (x, y) of the page really starts across, and how wide it is.
  virtual double textWidthInFractions(litehtml::uint_ptr font, const std::string& text) = 0;
  virtual void placeText(litehtml::uint_ptr font, int x, int y, double exactX, double exactWidth) = 0;
  virtual void clearPlacedText() = 0;
};

// The element for `tag`, or null for litehtml's own (elements that draw nothing).
std::shared_ptr<litehtml::element> makePageElement(const char* tag, const litehtml::string_map& attributes,
                                                   const std::shared_ptr<litehtml::document>& doc);

// After a layout: moves blocks to the whole pixel nearest their place
// computed in fractions (margins in em), as a browser draws them, and tells
// the surface where runs of text set at fractions really fall.
void placeAtFractions(litehtml::document& doc);

}  // namespace platform::web
