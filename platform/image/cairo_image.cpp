/*
 * Copies pixels between Image's tight R G B A rows and cairo's ARGB32 surfaces, going one row at a
 * time through cairo's stride, which can be wider than width * 4. Going in, straight colour is
 * premultiplied, because ARGB32 holds premultiplied colour. Coming out, the bytes stay
 * premultiplied. The new surface is marked dirty after the direct writes, and a surface being read
 * is flushed first, so cairo and this code see the same bytes.
 */
#include "platform/image/cairo_image.h"

namespace platform::image {

cairo_surface_t* cairoSurfaceFromImage(const Image& picture) {
  if (picture.width <= 0 || picture.height <= 0) return nullptr;
  // A buffer shorter than width * height * 4 is refused before the loop could read past its end.
  if (picture.rgba.size() < static_cast<size_t>(picture.width) * picture.height * 4) return nullptr;
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, picture.width, picture.height);
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    return nullptr;
  }
  unsigned char* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  for (int y = 0; y < picture.height; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(data + static_cast<size_t>(y) * stride);
    for (int x = 0; x < picture.width; ++x) {
      const uint8_t* p = picture.pixel(x, y);
      uint32_t a = p[3], r = p[0], g = p[1], b = p[2];
      if (!picture.premultiplied) {
        // Premultiplied colour is rounded to the nearest value: for r = 200 and a = 128, (25600 +
        // 127) / 255 gives 100.
        r = (r * a + 127) / 255;
        g = (g * a + 127) / 255;
        b = (b * a + 127) / 255;
      }
      // The pixel is stored as one native 32-bit word, as ARGB32 requires, so the byte order
      // follows the machine.
      row[x] = (a << 24) | (r << 16) | (g << 8) | b;
    }
  }
  cairo_surface_mark_dirty(surface);
  return surface;
}

std::vector<std::uint8_t> rgbaFromCairoSurface(cairo_surface_t* surface) {
  cairo_surface_flush(surface);
  const int width = cairo_image_surface_get_width(surface);
  const int height = cairo_image_surface_get_height(surface);
  const unsigned char* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  if (!data || width <= 0 || height <= 0) return {};
  std::vector<std::uint8_t> rgba(static_cast<size_t>(width) * height * 4);
  for (int y = 0; y < height; ++y) {
    const auto* row = reinterpret_cast<const uint32_t*>(data + static_cast<size_t>(y) * stride);
    std::uint8_t* out = rgba.data() + static_cast<size_t>(y) * width * 4;
    for (int x = 0; x < width; ++x) {
      const uint32_t px = row[x];
      out[4 * x] = static_cast<std::uint8_t>(px >> 16);
      out[4 * x + 1] = static_cast<std::uint8_t>(px >> 8);
      out[4 * x + 2] = static_cast<std::uint8_t>(px);
      out[4 * x + 3] = static_cast<std::uint8_t>(px >> 24);
    }
  }
  return rgba;
}

}  // namespace platform::image
