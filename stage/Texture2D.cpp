/*
 * Builds GL ES textures from raw texels, decoded images, rendered text or an engine resource, and
 * draws them as four-vertex triangle strips. Picture sides are padded up to powers of two, and
 * halved while above 1024, with maxS and maxT recording the fraction of the texture the picture
 * fills. The image and text paths both end in
 * initWithDataPixelFormatPixelsWidePixelsHighContentSize, which uploads the texels and then hands
 * the same buffer to measureCoverage to find the visible bounds, the opaque flag and up to 16
 * visible parts. Resource textures skip that step and keep the defaults: the whole picture visible
 * and nothing opaque.
 */
#include "stage/Texture2D.h"

#include <GLES/gl.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include <cairo.h>

#include "engine/texture/TextureGL.h"
#include "platform/foundation/error.h"
#include "platform/foundation/log.h"
#include "platform/image/cairo_image.h"
#include "platform/image/image.h"
#include "platform/text/text.h"

namespace {

// Largest texture side the image initialiser makes; bigger pictures are halved.
constexpr uint32_t kMaxTextureSide = 1024;

// Upload with tight rows: A8 and RGB565 rows need not be 4-byte aligned.
void texImage(GLenum format, GLenum type, uint32_t width, uint32_t height, const void* data) {
  // The current unpack alignment is read first and restored after the upload, so other uploads
  // keep the setting they expect; a 3-texel A8 row is 3 bytes and a 1-texel RGB565 row is 2,
  // neither a multiple of 4.
  GLint alignment = 4;
  glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(format), static_cast<GLsizei>(width),
               static_cast<GLsizei>(height), 0, format, type, data);
  glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
}

// The picture scaled by `scale` into the top-left corner of a texture-sized
// RGBA buffer (premultiplied in, premultiplied out).
std::vector<uint8_t> placeScaled(const platform::image::Image& image, uint32_t texW, uint32_t texH, double scale) {
  // If cairoSurfaceFromImage gives null, the new destination surface stays fully transparent,
  // since cairo clears new image surfaces.
  cairo_surface_t* s = platform::image::cairoSurfaceFromImage(image);
  cairo_surface_t* d = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(texW), static_cast<int>(texH));
  cairo_t* cr = cairo_create(d);
  if (s) {
    // The rectangle is in the picture's own pixels and the scale maps it to picture*scale texels,
    // e.g. 2000x600 at 0.5 fills 1000x300; SOURCE copies texels rather than blending them over the
    // clear surface.
    cairo_scale(cr, scale, scale);
    cairo_set_source_surface(cr, s, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_rectangle(cr, 0, 0, image.width, image.height);
    cairo_fill(cr);
  }
  cairo_destroy(cr);
  std::vector<uint8_t> out = platform::image::rgbaFromCairoSurface(d);
  cairo_surface_destroy(d);
  if (s) cairo_surface_destroy(s);
  // Forces the exact texture-sized length the upload reads, zero-filling anything the conversion
  // left short.
  out.resize(static_cast<size_t>(texW) * texH * 4, 0);
  return out;
}

}  // namespace

Texture2D::Texture2D() {
  // Shared by all threads and starting at 1, so no texture gets serial 0 and no two get the same
  // one.
  static std::atomic<uint64_t> next{1};
  _serial = next++;
}

uint32_t Texture2D::powerOfTwo(uint32_t n) {
  // 0 and 1 come back unchanged, as do exact powers; otherwise doubling stops at the first power
  // at least n, e.g. 300 gives 512. The cap stops the shift before it overflows, so any n above
  // 2^31 gets 2^31, which is less than n.
  if (n <= 1 || (n & (n - 1)) == 0) return n;
  uint32_t p = 1;
  while (p < n && p < 0x80000000u) p <<= 1;
  return p;
}

std::shared_ptr<Texture2D> Texture2D::initWithDataPixelFormatPixelsWidePixelsHighContentSize(
    const void* data, int32_t pixelFormat, uint32_t width, uint32_t height, stage::Size contentSize) {
  GLenum format = 0, type = 0;
  // An unknown format throws before any GL name is generated.
  switch (pixelFormat) {
    case kTexture2DPixelFormat_RGBA8888:
      format = GL_RGBA;
      type = GL_UNSIGNED_BYTE;
      break;
    case kTexture2DPixelFormat_RGB565:
      format = GL_RGB;
      type = GL_UNSIGNED_SHORT_5_6_5;
      break;
    case kTexture2DPixelFormat_A8:
      format = GL_ALPHA;
      type = GL_UNSIGNED_BYTE;
      break;
    default:
      throw platform::Exception{"NSInternalInconsistencyException", ""};
  }
  std::shared_ptr<Texture2D> t(new Texture2D);
  GLuint name = 0;
  glGenTextures(1, &name);
  t->_name = name;
  GLint saved = 0;
  // The previous binding is restored afterwards, so callers keep whatever texture they had bound.
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &saved);
  glBindTexture(GL_TEXTURE_2D, name);
  // Only the min filter is set: the GL default min filter samples MIP levels, and with only level
  // 0 uploaded the texture would be incomplete. Wrapping stays at the default REPEAT, which
  // measureCoverage assumes.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  texImage(format, type, width, height, data);
  glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(saved));
  t->_size = contentSize;
  t->_width = width;
  t->_height = height;
  t->_format = pixelFormat;
  // Fraction of the texture the content covers, e.g. a 300-wide picture in a 512 texture gives
  // 300/512 ≈ 0.586; a zero texture side gives 0, which stops measureCoverage at its defaults.
  t->_maxS = width ? contentSize.width / static_cast<float>(width) : 0;
  t->_maxT = height ? contentSize.height / static_cast<float>(height) : 0;
  // Runs after the upload on the same buffer, so data must still be the texels just sent.
  t->measureCoverage(data);
  return t;
}

namespace {

// Side of the cells a picture's visible texels are looked for in, and the most
// rectangles it is drawn in.
constexpr uint32_t kCoverageCell = 16;
constexpr size_t kMaxVisibleParts = 16;
// The largest share of the bounds the parts may cover and still be drawn part by part.
constexpr float kPartsWorthIt = 0.6f;

// A rectangle of whole coverage cells, later turned into one Part.
struct CellRun {
  uint32_t x0, x1, y0, y1;  // cells [x0, x1) x [y0, y1)
};

// Runs of marked cells along bands of `band` cell rows (a cell marked in any
// row of the band counts), then runs of bands with the same span.
std::vector<CellRun> mergeCells(const std::vector<uint8_t>& marked, uint32_t cols, uint32_t rows, uint32_t band) {
  // open holds runs that reach the band just handled; a span in the new band with exactly the same
  // columns extends one of them, and any open run not extended is finished into out. With band 1,
  // cells 2..4 marked in rows 0 and 1 and cells 2..3 in row 2 give {2,5,0,2} and {2,4,2,3}.
  std::vector<CellRun> out, open;
  std::vector<uint8_t> any(cols);
  for (uint32_t y = 0; y < rows; y += band) {
    // The last band is cut short at rows, so a band width that does not divide rows still covers
    // each row exactly once.
    const uint32_t yEnd = std::min(y + band, rows);
    std::fill(any.begin(), any.end(), 0);
    for (uint32_t r = y; r < yEnd; ++r) {
      for (uint32_t x = 0; x < cols; ++x) any[x] |= marked[r * cols + x];
    }
    std::vector<CellRun> next;
    for (uint32_t x = 0; x < cols;) {
      if (!any[x]) {
        ++x;
        continue;
      }
      uint32_t end = x + 1;
      while (end < cols && any[end]) ++end;
      // A matched run is erased from open, so only the unmatched ones are left to be closed below.
      auto same = std::find_if(open.begin(), open.end(), [&](const CellRun& o) { return o.x0 == x && o.x1 == end; });
      if (same != open.end()) {
        CellRun grown = *same;
        grown.y1 = yEnd;
        open.erase(same);
        next.push_back(grown);
      } else {
        next.push_back({x, end, y, yEnd});
      }
      x = end;
    }
    out.insert(out.end(), open.begin(), open.end());
    open = std::move(next);
  }
  // Runs still open after the last band end at rows.
  out.insert(out.end(), open.begin(), open.end());
  return out;
}

}  // namespace

void Texture2D::measureCoverage(const void* data) {
  // These defaults stand whenever coverage cannot be measured: the whole picture counts as visible
  // and nothing as opaque.
  _visible = {{0, 0}, {1, 1}};
  _visibleParts = {Part{0, 0, 1, 1}};
  _opaque = false;
  if (!data || _width == 0 || _height == 0 || _maxS <= 0 || _maxT <= 0) return;
  if (_format == kTexture2DPixelFormat_RGB565) {
    _opaque = true;  // no alpha: every texel is opaque
    return;
  }
  // An A8 texture draws the current colour even where its alpha is zero.
  if (_format != kTexture2DPixelFormat_RGBA8888) return;

  // Premultiplied: a texel leaves what is under it alone only when all four bytes are zero.
  const auto* texels = static_cast<const uint32_t*>(data);
  const uint32_t w = _width, h = _height;
  uint32_t x0 = w, y0 = h, x1 = 0, y1 = 0;
  // Finds the bounding box of nonzero texels and notes whether any of them lies in the first or
  // last column; y1 is just the last such row, since rows are scanned in order.
  bool opaque = true, lastColumn = false, firstColumn = false;
  for (uint32_t y = 0; y < h; ++y) {
    const uint32_t* row = texels + static_cast<size_t>(y) * w;
    uint32_t first = w, last = 0;
    for (uint32_t x = 0; x < w; ++x) {
      // Each texel is compared as one 32-bit word, so the all-zero test does not depend on byte
      // order.
      const uint32_t v = row[x];
      if (v != 0) {
        if (first == w) first = x;
        last = x;
      }
      // Opaque needs alpha 0xFF in every texel, padding included, so a picture padded with clear
      // texels, as initWithImage pads it, is never opaque.
      opaque = opaque && (reinterpret_cast<const uint8_t*>(&row[x])[3] == 0xFF);
    }
    if (first == w) continue;
    firstColumn = firstColumn || first == 0;
    lastColumn = lastColumn || last == w - 1;
    x0 = std::min(x0, first);
    x1 = std::max(x1, last + 1);
    y0 = std::min(y0, y);
    y1 = y + 1;
  }
  _opaque = opaque;
  // No nonzero texel at all: nothing shows and there are no parts.
  if (x1 <= x0) {
    _visible = {{0, 0}, {0, 0}};
    _visibleParts.clear();
    return;
  }
  // The linear filter reads one texel beyond; the texture repeats, so a
  // visible texel on one edge reaches the other edge (the far edge only when
  // the picture fills the texture that way).
  const float pw = _maxS * static_cast<float>(w), ph = _maxT * static_cast<float>(h);
  const bool firstRow = y0 == 0, lastRow = y1 == h;
  // Bounds grow by one texel for the filter. A visible texel in the last column wraps into column
  // 0, so x0 becomes 0. One in column 0 wraps to the last column, which counts only when the
  // picture reaches it (pw within half a texel of w). With w 64, pw 64 and texels in columns
  // 0..10, x0 = 0 and x1 = 64. Rows work the same way.
  x0 = lastColumn ? 0 : (x0 > 0 ? x0 - 1 : 0);
  x1 = firstColumn && pw > static_cast<float>(w) - 0.5f ? w : std::min(x1 + 1, w);
  y0 = lastRow ? 0 : (y0 > 0 ? y0 - 1 : 0);
  y1 = firstRow && ph > static_cast<float>(h) - 0.5f ? h : std::min(y1 + 1, h);
  // As fractions of the drawn picture, which covers maxS x maxT of the texture.
  const float fx0 = std::min(static_cast<float>(x0) / pw, 1.0f), fx1 = std::min(static_cast<float>(x1) / pw, 1.0f);
  const float fy0 = std::min(static_cast<float>(y0) / ph, 1.0f), fy1 = std::min(static_cast<float>(y1) / ph, 1.0f);
  // Visible texels only in the padding beyond the picture leave nothing to draw.
  if (fx1 <= fx0 || fy1 <= fy0) {
    _visible = {{0, 0}, {0, 0}};
    _visibleParts.clear();
    return;
  }
  _visible = {{fx0, fy0}, {fx1 - fx0, fy1 - fy0}};
  _visibleParts = {Part{fx0, fy0, fx1, fy1}};
  // An opaque texture is drawn whole, so the single bounding part is enough.
  if (opaque) return;

  // The cells a visible texel can be read from: its own and those of the
  // texels next to it (the texture repeats), so outside the marked cells the
  // filter reads only clear texels.
  const uint32_t cols = (w + kCoverageCell - 1) / kCoverageCell, rows = (h + kCoverageCell - 1) / kCoverageCell;
  std::vector<uint8_t> marked(static_cast<size_t>(cols) * rows, 0);
  for (uint32_t y = 0; y < h; ++y) {
    const uint32_t* row = texels + static_cast<size_t>(y) * w;
    // A texel off every cell border has all eight neighbours in its own cell, so marking that cell
    // is enough. A border texel marks the cells of its 3x3 neighbourhood, wrapping at the edges;
    // e.g. x 15 marks cells 0 and 1.
    const bool innerRow = y % kCoverageCell != 0 && y % kCoverageCell != kCoverageCell - 1;
    for (uint32_t x = 0; x < w; ++x) {
      if (row[x] == 0) continue;
      if (innerRow && x % kCoverageCell != 0 && x % kCoverageCell != kCoverageCell - 1) {
        marked[(y / kCoverageCell) * cols + x / kCoverageCell] = 1;
        continue;
      }
      for (uint32_t ny : {(y + h - 1) % h, y, (y + 1) % h}) {
        for (uint32_t nx : {(x + w - 1) % w, x, (x + 1) % w}) marked[(ny / kCoverageCell) * cols + nx / kCoverageCell] = 1;
      }
    }
  }
  // Bands as thin as the most parts allow.
  std::vector<CellRun> runs;
  // Thicker bands fold more rows into each run, which usually lowers the count; the first band
  // width giving at most 16 runs is kept.
  for (uint32_t band = 1; band <= rows; ++band) {
    runs = mergeCells(marked, cols, rows, band);
    if (runs.size() <= kMaxVisibleParts) break;
  }
  // Even a single band covering all rows gave too many runs, so the single bounding part set above
  // stays.
  if (runs.size() > kMaxVisibleParts) return;
  // Grid lines as fractions of the picture, one value per line, cut to the bounds.
  auto line = [](uint32_t k, float size) { return std::min(static_cast<float>(k * kCoverageCell) / size, 1.0f); };
  std::vector<Part> parts;
  for (const CellRun& r : runs) {
    // Parts are cut to the widened bounds, and a run lying wholly outside them is dropped.
    const float px0 = std::max(line(r.x0, pw), fx0), px1 = std::min(line(r.x1, pw), fx1);
    const float py0 = std::max(line(r.y0, ph), fy0), py1 = std::min(line(r.y1, ph), fy1);
    if (px1 > px0 && py1 > py0) parts.push_back({px0, py0, px1, py1});
  }
  // Each part is one more draw: worth it only where it leaves much of the bounds out.
  float area = 0;
  for (const Part& p : parts) area += (p.s1 - p.s0) * (p.t1 - p.t0);
  // E.g. bounds 0.5 by 1 (area 0.5) and parts totalling 0.3: since 0.3 <= 0.6 * 0.5, the parts
  // replace the single bound.
  if (!parts.empty() && area <= kPartsWorthIt * (fx1 - fx0) * (fy1 - fy0)) _visibleParts = std::move(parts);
}

std::shared_ptr<Texture2D> Texture2D::initWithImage(const platform::image::Image* image) {
  // Rejects an image whose pixel buffer is shorter than width*height*4 bytes, so every read below
  // stays inside it.
  if (!image || image->width <= 0 || image->height <= 0 ||
      image->rgba.size() < static_cast<size_t>(image->width) * image->height * 4) {
    platform::logOut("Image is Null");
    return nullptr;
  }
  // Images reach GL premultiplied: the sprite blend is ONE, ONE_MINUS_SRC_ALPHA.
  const bool toPremultiply = image->hasAlpha && !image->premultiplied;
  // Images without alpha become RGB565, and those with alpha become RGBA8888.
  const int32_t format = image->hasAlpha ? kTexture2DPixelFormat_RGBA8888 : kTexture2DPixelFormat_RGB565;
  const uint32_t bitmapW = static_cast<uint32_t>(image->width);
  const uint32_t bitmapH = static_cast<uint32_t>(image->height);
  uint32_t texW = powerOfTwo(bitmapW);
  uint32_t texH = powerOfTwo(bitmapH);
  stage::Size picture{static_cast<float>(bitmapW), static_cast<float>(bitmapH)};
  double scale = 1;
  // Both texture sides and the picture halve together until each side fits, keeping the aspect:
  // 2000x600 pads to 2048x1024 and halves once to 1024x512, holding 1000x300 at scale 0.5.
  while (texW > kMaxTextureSide || texH > kMaxTextureSide) {
    texW /= 2;
    texH /= 2;
    picture.width /= 2;
    picture.height /= 2;
    scale /= 2;
  }
  // A side can halve to 0 (4096x1 ends as 1024 by 0), so each side is raised to at least 1.
  texW = std::max(texW, 1u);
  texH = std::max(texH, 1u);

  std::shared_ptr<Texture2D> t;
  if (scale != 1) {
    platform::image::Image premultiplied;
    const platform::image::Image* src = image;
    // placeScaled treats its input as premultiplied, so straight alpha is converted on a copy
    // first, leaving the caller's image untouched.
    if (toPremultiply) {
      premultiplied = *image;
      platform::image::premultiply(premultiplied);
      src = &premultiplied;
    }
    const std::vector<uint8_t> pixels = placeScaled(*src, texW, texH, scale);
    t = initWithDataPixelFormatPixelsWidePixelsHighContentSize(pixels.data(), format, texW, texH, picture);
  } else if (format == kTexture2DPixelFormat_RGB565) {
    // No alpha: packed straight from the picture, the rest of the texture black.
    std::vector<uint16_t> packed(static_cast<size_t>(texW) * texH);
    for (uint32_t y = 0; y < bitmapH; ++y) {
      const uint8_t* p = image->pixel(0, static_cast<int>(y));
      uint16_t* out = packed.data() + static_cast<size_t>(y) * texW;
      for (uint32_t x = 0; x < bitmapW; ++x, p += 4)
        out[x] = static_cast<uint16_t>(((p[0] >> 3) << 11) | ((p[1] >> 2) << 5) | (p[2] >> 3));
    }
    t = initWithDataPixelFormatPixelsWidePixelsHighContentSize(packed.data(), format, texW, texH, picture);
  } else {
    // The picture's rows, premultiplied in place, then clear texels to the
    // texture's edges: each byte is written once.
    const size_t rowBytes = static_cast<size_t>(texW) * 4, used = static_cast<size_t>(bitmapW) * 4;
    std::unique_ptr<uint8_t[]> pixels(new uint8_t[rowBytes * texH]);
    for (uint32_t y = 0; y < bitmapH; ++y) {
      uint8_t* row = pixels.get() + y * rowBytes;
      std::memcpy(row, image->pixel(0, static_cast<int>(y)), used);
      if (toPremultiply) platform::image::premultiplyPixels(row, bitmapW);
      std::memset(row + used, 0, rowBytes - used);
    }
    std::memset(pixels.get() + bitmapH * rowBytes, 0, (texH - bitmapH) * rowBytes);
    t = initWithDataPixelFormatPixelsWidePixelsHighContentSize(pixels.get(), format, texW, texH, picture);
  }
  // Width and height report the picture's original pixel size even when the texture was halved.
  t->_bitmapWidth = bitmapW;
  t->_bitmapHeight = bitmapH;
  return t;
}

namespace {

std::shared_ptr<Texture2D> textTexture(const std::string& string, stage::Size dimensions, int32_t alignment,
                                       const std::string& fontName, float fontSize, bool colour, uint32_t c,
                                       stage::Size* actual, uint32_t* bitmapW, uint32_t* bitmapH) {
  // A zero or negative requested side gives a 0-pixel bitmap side, and the texture side is then
  // raised to at least 1.
  const uint32_t w = dimensions.width > 0 ? static_cast<uint32_t>(dimensions.width) : 0;
  const uint32_t h = dimensions.height > 0 ? static_cast<uint32_t>(dimensions.height) : 0;
  *bitmapW = w;
  *bitmapH = h;
  const uint32_t texW = std::max(Texture2D::powerOfTwo(w), 1u);
  const uint32_t texH = std::max(Texture2D::powerOfTwo(h), 1u);
  using namespace platform::text;
  Bitmap bitmap = Bitmap::make(static_cast<int>(texW), static_cast<int>(texH),
                               colour ? BitmapFormat::RGBA8888 : BitmapFormat::A8);
  Color color;
  if (colour) {
    // Unpacks 0xRRGGBBAA into 0..1 channels, e.g. 0xFF000080 gives red 1 and alpha 128/255;
    // without colour the Color keeps its default.
    color = {static_cast<float>((c >> 24) & 0xFF) / 255.f, static_cast<float>((c >> 16) & 0xFF) / 255.f,
             static_cast<float>((c >> 8) & 0xFF) / 255.f, static_cast<float>(c & 0xFF) / 255.f};
  }
  // 1 centres, 2 right-aligns, and any other value left-aligns.
  Alignment a = alignment == 1 ? Alignment::Center : alignment == 2 ? Alignment::Right : Alignment::Left;
  Size drawn = drawTextInBox(bitmap, string, Font{fontName, fontSize}, {dimensions.width, dimensions.height}, a,
                             color);
  *actual = {drawn.width, drawn.height};
  // The content size is the requested box, not the drawn text size, which goes back through
  // actual; so maxS is dimensions.width over the padded width.
  return Texture2D::initWithDataPixelFormatPixelsWidePixelsHighContentSize(
      bitmap.pixels.data(), colour ? kTexture2DPixelFormat_RGBA8888 : kTexture2DPixelFormat_A8, texW, texH,
      dimensions);
}

}  // namespace

std::shared_ptr<Texture2D> Texture2D::initWithStringDimensionsAlignmentFontNameFontSize(
    const std::string& string, stage::Size dimensions, int32_t alignment, const std::string& fontName,
    float fontSize) {
  stage::Size actual;
  uint32_t bw = 0, bh = 0;
  auto t = textTexture(string, dimensions, alignment, fontName, fontSize, false, 0, &actual, &bw, &bh);
  t->_actualSize = actual;
  t->_bitmapWidth = bw;
  t->_bitmapHeight = bh;
  return t;
}

std::shared_ptr<Texture2D> Texture2D::initWithColorStringDimensionsAlignmentFontNameFontSizeFontColor(
    const std::string& string, stage::Size dimensions, int32_t alignment, const std::string& fontName,
    float fontSize, uint32_t fontColor) {
  stage::Size actual;
  uint32_t bw = 0, bh = 0;
  auto t = textTexture(string, dimensions, alignment, fontName, fontSize, true, fontColor, &actual, &bw, &bh);
  t->_actualSize = actual;
  t->_bitmapWidth = bw;
  t->_bitmapHeight = bh;
  return t;
}

std::shared_ptr<Texture2D> Texture2D::initWithNameOfType(const std::string& name, const std::string& type) {
  // The record is kept and released by the destructor; no GL name of this class's own is
  // generated, so _name stays 0.
  TextureGL* record = LoadTextureResource(nullptr, name, type, 0);
  if (!record) {
    platform::logDiag("stage", "no texture from resource %s.%s", name.c_str(), type.c_str());
    return nullptr;
  }
  std::shared_ptr<Texture2D> t(new Texture2D);
  t->pTextureGL = record;
  // Negative sizes from the record clamp to 0, and since measureCoverage is not run, coverage
  // keeps its defaults.
  t->_bitmapWidth = static_cast<uint32_t>(std::max(record->imageWidth, 0));
  t->_bitmapHeight = static_cast<uint32_t>(std::max(record->imageHeight, 0));
  t->_width = static_cast<uint32_t>(std::max(record->width, 0));
  t->_height = static_cast<uint32_t>(std::max(record->height, 0));
  t->_maxS = record->maxS;
  t->_maxT = record->maxT;
  return t;
}

Texture2D::~Texture2D() {
  // _name is nonzero only for textures generated here; a resource texture is released through
  // DestroyTexture and its record deleted, since this object owns it.
  if (_name != 0) {
    GLuint name = _name;
    glDeleteTextures(1, &name);
  }
  if (pTextureGL) {
    DestroyTexture(pTextureGL);
    delete pTextureGL;
  }
}

void Texture2D::bind() const {
  if (pTextureGL) {
    BindTexture(pTextureGL);
  } else {
    glBindTexture(GL_TEXTURE_2D, _name);
  }
}

void Texture2D::draw(const float* vertices, const float* coordinates) const {
  bind();
  // Three floats per vertex and two per texture coordinate; the four vertices are drawn as a strip
  // of two triangles.
  glVertexPointer(3, GL_FLOAT, 0, vertices);
  glTexCoordPointer(2, GL_FLOAT, 0, coordinates);
  glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
}

void Texture2D::drawAtPoint(stage::Point point) const {
  // The drawn size is the content part of the texture, e.g. a 512 texture with maxS 0.586 draws
  // 300 wide, centred on point; t = maxT goes to the lower-y vertices, so the picture's first row
  // lands at the top when y grows upward.
  const float w = static_cast<float>(_width) * _maxS;
  const float h = static_cast<float>(_height) * _maxT;
  const float coordinates[] = {0, _maxT, _maxS, _maxT, 0, 0, _maxS, 0};
  const float vertices[] = {point.x - w / 2, point.y - h / 2, 0, point.x + w / 2, point.y - h / 2, 0,
                            point.x - w / 2, point.y + h / 2, 0, point.x + w / 2, point.y + h / 2, 0};
  draw(vertices, coordinates);
}

void Texture2D::drawInRect(stage::Rect rect) const {
  const float x = rect.origin.x, y = rect.origin.y, w = rect.size.width, h = rect.size.height;
  const float coordinates[] = {0, _maxT, _maxS, _maxT, 0, 0, _maxS, 0};
  const float vertices[] = {x, y, 0, x + w, y, 0, x, y + h, 0, x + w, y + h, 0};
  draw(vertices, coordinates);
}

void Texture2D::drawAtQuad(const stage::Point* q) const {
  // Fixed 480, not the stage height: the sprite corners are computed against it.
  const float coordinates[] = {0, 0, _maxS, 0, 0, _maxT, _maxS, _maxT};
  const float vertices[] = {q[0].x, 480 - q[0].y, 0, q[1].x, 480 - q[1].y, 0,
                            q[3].x, 480 - q[3].y, 0, q[2].x, 480 - q[2].y, 0};
  draw(vertices, coordinates);
}

std::string Texture2D::description() const {
  char buffer[160];
  // snprintf truncates the text to fit the 160-byte buffer instead of writing past it.
  std::snprintf(buffer, sizeof buffer, "<%s = %08X | Name = %i | Dimensions = %ix%i | Coordinates = (%.2f, %.2f)>",
                "Texture2D", static_cast<unsigned>(reinterpret_cast<uintptr_t>(this)), static_cast<int>(_name),
                static_cast<int>(_width), static_cast<int>(_height), _maxS, _maxT);
  return buffer;
}
