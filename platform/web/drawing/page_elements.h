#pragma once
// The page's elements as litehtml lays them out, with what a browser draws
// that litehtml does not: opacity, box shadows, outlines, letter and word
// spacing, centred absolutely positioned boxes, and style attributes read as
// style sheets are (see css_rewrite.h).

#include <litehtml.h>

#include <memory>

namespace platform::web {

// What the elements ask of the page's container.
class PageSurface {
 public:
  virtual ~PageSurface() = default;
  // `font` at `size` pixels (0: its own) with letter and word spacing added
  // to its text (kept by the surface); its metrics go to `metrics`. A
  // fractional size sets glyphs at the nearest whole size, and the line at
  // the exact one, as a browser does.
  virtual litehtml::uint_ptr fontVariant(litehtml::uint_ptr font, double size, int letterSpacing, int wordSpacing,
                                         litehtml::font_metrics* metrics) = 0;
  // The page has no standards DOCTYPE (see quirksDoctype).
  virtual bool quirksMode() const = 0;
};

// The element for `tag`, or null for litehtml's own (elements that draw nothing).
std::shared_ptr<litehtml::element> makePageElement(const char* tag, const litehtml::string_map& attributes,
                                                   const std::shared_ptr<litehtml::document>& doc);

// After a layout: moves blocks to the whole pixel nearest their place
// computed in fractions (margins in em), as a browser draws them.
void placeAtFractions(litehtml::document& doc);

}  // namespace platform::web
