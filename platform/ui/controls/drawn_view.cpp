/*
 * Cairo drawing helpers for drawn views: colour fills, rounded paths, text and pictures. Text is
 * rasterised by the text module into an A8 coverage bitmap. That bitmap is copied row by row into
 * a buffer with cairo's stride and used as a mask painted in the requested colour, so glyphs take
 * any colour and alpha. drawnImage and image convert between cairo surfaces and image::Image
 * through the cairo_image helpers.
 */
#include "platform/ui/controls/drawn_view.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "platform/image/cairo_image.h"

namespace platform::ui::paint {

void setColor(cairo_t* cr, Color c) {
  // Each component is clamped to 0..1, so a red of 1.5 is painted as 1.
  cairo_set_source_rgba(cr, std::clamp(c.red, 0.f, 1.f), std::clamp(c.green, 0.f, 1.f), std::clamp(c.blue, 0.f, 1.f),
                        std::clamp(c.alpha, 0.f, 1.f));
}

void fillRect(cairo_t* cr, Rect r, Color c) {
  // A fully transparent fill is skipped and changes nothing.
  if (c.alpha <= 0) return;
  setColor(cr, c);
  cairo_rectangle(cr, r.origin.x, r.origin.y, r.size.width, r.size.height);
  cairo_fill(cr);
}

void roundedRectPath(cairo_t* cr, Rect r, float radius) {
  const double x = r.origin.x, y = r.origin.y, w = r.size.width, h = r.size.height;
  // The radius is capped at half the shorter side and floored at 0: a 40x20 rect with radius 15
  // gets 10, so its short ends become semicircles.
  const double rad = std::max(0.0, std::min<double>(radius, std::min(w, h) / 2));
  cairo_new_sub_path(cr);
  // Corners are arced clockwise from the top right, in radians with y pointing down; cairo joins
  // each arc to the previous one with a straight edge.
  cairo_arc(cr, x + w - rad, y + rad, rad, -M_PI / 2, 0);
  cairo_arc(cr, x + w - rad, y + h - rad, rad, 0, M_PI / 2);
  cairo_arc(cr, x + rad, y + h - rad, rad, M_PI / 2, M_PI);
  cairo_arc(cr, x + rad, y + rad, rad, M_PI, 3 * M_PI / 2);
  cairo_close_path(cr);
}

float textLine(cairo_t* cr, std::string_view text, const text::Font& font, Rect r, Color color,
               text::Alignment alignment) {
  std::string line(text);
  // Line breaks become spaces so the text is drawn as a single line.
  std::replace(line.begin(), line.end(), '\n', ' ');
  std::replace(line.begin(), line.end(), '\r', ' ');
  if (line.empty() || color.alpha <= 0) return 0;
  const float width = text::lineWidth(line, font);
  const float height = text::lineHeight(font);
  const int bw = static_cast<int>(std::ceil(width)) + 2;
  const int bh = static_cast<int>(std::ceil(height));
  // Sizes outside 1..8192 are not drawn, but the measured width is still returned.
  if (bw <= 0 || bh <= 0 || bw > 8192 || bh > 8192) return width;
  text::Bitmap coverage = text::Bitmap::make(bw, bh, text::BitmapFormat::A8);
  text::drawTextInBox(coverage, line, font, {static_cast<float>(bw), static_cast<float>(bh)}, text::Alignment::Left,
                      {});

  // Cairo A8 rows are padded to its stride, a multiple of 4 bytes, while coverage rows are bw
  // bytes long, so rows are copied one at a time: bw 13 gives stride 16.
  const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_A8, bw);
  std::vector<unsigned char> mask(static_cast<size_t>(stride) * bh, 0);
  for (int y = 0; y < bh; ++y) {
    std::copy_n(coverage.pixels.data() + static_cast<size_t>(y) * bw, bw, mask.data() + static_cast<size_t>(y) * stride);
  }
  // The surface uses mask's memory, so it is destroyed before mask goes out of scope.
  cairo_surface_t* surface = cairo_image_surface_create_for_data(mask.data(), CAIRO_FORMAT_A8, bw, bh, stride);
  float x = r.origin.x;
  // Centring shifts by half the spare width: a 100-wide rect holding text 60 wide draws from x +
  // 20; wider text gets a negative shift and is clipped to r below.
  if (alignment == text::Alignment::Center) x += (r.size.width - width) / 2;
  if (alignment == text::Alignment::Right) x += r.size.width - width;
  // The vertical offset is rounded so the mask lands on whole pixels; x is rounded when the mask
  // is applied.
  const float y = r.origin.y + std::round((r.size.height - height) / 2);
  // save and restore keep the clip to r from reaching later drawing.
  cairo_save(cr);
  cairo_rectangle(cr, r.origin.x, r.origin.y, r.size.width, r.size.height);
  cairo_clip(cr);
  setColor(cr, color);
  cairo_mask_surface(cr, surface, std::round(x), y);
  cairo_restore(cr);
  cairo_surface_destroy(surface);
  return width;
}

void textBox(cairo_t* cr, std::string_view text, const text::Font& font, Rect r, Color color,
             text::Alignment alignment) {
  const int bw = static_cast<int>(std::ceil(r.size.width));
  const int bh = static_cast<int>(std::ceil(r.size.height));
  // The mask bitmap is the box itself, rounded up to whole pixels, so drawTextInBox does the
  // wrapping and alignment; unlike textLine, no clip is set.
  if (text.empty() || color.alpha <= 0 || bw <= 0 || bh <= 0 || bw > 8192 || bh > 8192) return;
  text::Bitmap coverage = text::Bitmap::make(bw, bh, text::BitmapFormat::A8);
  text::drawTextInBox(coverage, text, font, {r.size.width, r.size.height}, alignment, {});
  const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_A8, bw);
  std::vector<unsigned char> mask(static_cast<size_t>(stride) * bh, 0);
  for (int y = 0; y < bh; ++y) {
    std::copy_n(coverage.pixels.data() + static_cast<size_t>(y) * bw, bw, mask.data() + static_cast<size_t>(y) * stride);
  }
  cairo_surface_t* surface = cairo_image_surface_create_for_data(mask.data(), CAIRO_FORMAT_A8, bw, bh, stride);
  setColor(cr, color);
  cairo_mask_surface(cr, surface, r.origin.x, r.origin.y);
  cairo_surface_destroy(surface);
}

image::Image drawnImage(int width, int height, const std::function<void(cairo_t*)>& draw) {
  // A new ARGB32 surface starts fully transparent, so the picture is clear wherever draw paints
  // nothing.
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  cairo_t* cr = cairo_create(surface);
  draw(cr);
  cairo_destroy(cr);
  image::Image picture;
  picture.width = width;
  picture.height = height;
  picture.hasAlpha = picture.premultiplied = true;
  picture.rgba = image::rgbaFromCairoSurface(surface);
  cairo_surface_destroy(surface);
  return picture;
}

void image(cairo_t* cr, const image::Image& picture, Rect r) {
  if (r.size.width <= 0 || r.size.height <= 0) return;
  cairo_surface_t* surface = image::cairoSurfaceFromImage(picture);
  // A null surface draws nothing.
  if (!surface) return;
  cairo_save(cr);
  cairo_translate(cr, r.origin.x, r.origin.y);
  // The scale maps the picture's pixels onto r: a 50x50 picture in a 100x25 rect is scaled by 2
  // horizontally and 0.5 vertically.
  cairo_scale(cr, r.size.width / picture.width, r.size.height / picture.height);
  cairo_set_source_surface(cr, surface, 0, 0);
  cairo_paint(cr);
  cairo_restore(cr);
  cairo_surface_destroy(surface);
}

}  // namespace platform::ui::paint
