#pragma once
// Views that paint content of their own with cairo when the view tree is
// composited over the GL frame (labels, buttons, text fields, alerts). Plain
// views paint only their background colour; a view with a clear background
// (the GL view) leaves the GL frame showing through.

#include <cairo.h>

#include <functional>
#include <memory>
#include <string_view>

#include "platform/image/image.h"
#include "platform/text/text.h"
#include "platform/ui/view.h"

namespace platform::ui {

class DrawnView : public View {
 public:
  using View::View;
  // `cr` is set up in this view's coordinates (its bounds), after the background.
  virtual void drawRect(cairo_t* cr, Rect rect) = 0;
};

// Drawing helpers for controls.
namespace paint {

void setColor(cairo_t* cr, Color c);
void fillRect(cairo_t* cr, Rect r, Color c);
void roundedRectPath(cairo_t* cr, Rect r, float radius);
// One line of text (line breaks shown as spaces), vertically centred in `r`,
// placed by `alignment` and clipped to `r`. Returns the text's width.
float textLine(cairo_t* cr, std::string_view text, const text::Font& font, Rect r, Color color,
               text::Alignment alignment);
// Word-wrapped text from the top of `r`, as many lines as fit.
void textBox(cairo_t* cr, std::string_view text, const text::Font& font, Rect r, Color color,
             text::Alignment alignment);
// The picture stretched over `r`.
void image(cairo_t* cr, const image::Image& picture, Rect r);
// A width x height picture (premultiplied), clear but for what `draw` paints.
image::Image drawnImage(int width, int height, const std::function<void(cairo_t*)>& draw);

}  // namespace paint

}  // namespace platform::ui
