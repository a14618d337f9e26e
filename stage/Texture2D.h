#pragma once
// The stage's texture: one GL ES 1.1 texture made from an image, raw pixels or
// text, with the sizes needed to draw it and three ways of drawing it.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "stage/stage_geometry.h"

namespace platform::image {
struct Image;
}
struct TextureGL;

enum Texture2DPixelFormat : int32_t {
  kTexture2DPixelFormat_Automatic = 0,
  kTexture2DPixelFormat_RGBA8888 = 1,
  kTexture2DPixelFormat_RGB565 = 2,
  kTexture2DPixelFormat_A8 = 3,
};

class Texture2D {
 public:
  // Raw pixels (rows top first) of the given format and texture size; throws
  // platform::Exception for an unknown format.
  static std::shared_ptr<Texture2D> initWithDataPixelFormatPixelsWidePixelsHighContentSize(
      const void* data, int32_t pixelFormat, uint32_t width, uint32_t height, stage::Size contentSize);
  // Null (after "Image is Null") when there is no image or it holds no pixels.
  static std::shared_ptr<Texture2D> initWithImage(const platform::image::Image* image);
  // Text coverage as an A8 texture.
  static std::shared_ptr<Texture2D> initWithStringDimensionsAlignmentFontNameFontSize(
      const std::string& string, stage::Size dimensions, int32_t alignment, const std::string& fontName,
      float fontSize);
  // Text in a colour 0xRRGGBBAA as an RGBA8888 texture with premultiplied alpha.
  static std::shared_ptr<Texture2D> initWithColorStringDimensionsAlignmentFontNameFontSizeFontColor(
      const std::string& string, stage::Size dimensions, int32_t alignment, const std::string& fontName,
      float fontSize, uint32_t fontColor);
  // A bundle resource through the engine's texture loader, without MIP levels;
  // null (with a diagnostic) when the loader makes nothing of it.
  static std::shared_ptr<Texture2D> initWithNameOfType(const std::string& name, const std::string& type);

  ~Texture2D();
  Texture2D(const Texture2D&) = delete;
  Texture2D& operator=(const Texture2D&) = delete;

  // Drawing: the caller has enabled 2D textures and the vertex and texture
  // coordinate arrays, and set blending and colour.
  void drawAtPoint(stage::Point point) const;
  void drawInRect(stage::Rect rect) const;
  // Four corners in stage coordinates (y downward, flipped against 480).
  void drawAtQuad(const stage::Point* quad) const;

  uint32_t name() const { return _name; }
  // Unique in the process and never reused, unlike the address or the GL name:
  // tells this picture apart from one made later in its place.
  uint64_t serial() const { return _serial; }
  uint32_t pixelsWide() const { return _width; }
  uint32_t pixelsHigh() const { return _height; }
  int32_t pixelFormat() const { return _format; }
  float maxS() const { return _maxS; }
  float maxT() const { return _maxT; }
  stage::Size contentSize() const { return _size; }
  uint32_t width() const { return _bitmapWidth; }
  uint32_t height() const { return _bitmapHeight; }
  stage::Size actualSize() const { return _actualSize; }
  stage::Point regPoint() const {
    return {static_cast<float>(_width / 2), static_cast<float>(_height / 2)};
  }
  std::string description() const;

  // Where drawing this texture can change what lies under it, as fractions
  // of the drawn picture (0 to 1 across and down, top row first), for drawing
  // with ONE, ONE_MINUS_SRC_ALPHA: outside it every texel the filter reads is
  // fully transparent, so those pixels keep their colour. Empty (all zero)
  // when no texel shows; the whole picture when that is not known.
  stage::Rect visibleContent() const { return _visible; }
  bool showsNothing() const { return _visible.size.width <= 0 || _visible.size.height <= 0; }
  // The same as a few rectangles that do not overlap (a picture with specks
  // scattered over it shows in only some of them), each within
  // visibleContent(); rectangles side by side share their edge values exactly.
  struct Part {
    float s0, t0, s1, t1;  // fractions across [s0, s1) and down [t0, t1)
  };
  const std::vector<Part>& visibleParts() const { return _visibleParts; }
  // Every texel the filter can read is fully opaque: blending changes nothing.
  bool isOpaque() const { return _opaque; }

  // The power-of-two size used for a picture dimension.
  static uint32_t powerOfTwo(uint32_t n);

 private:
  Texture2D();
  void bind() const;
  void draw(const float* vertices, const float* coordinates) const;
  void measureCoverage(const void* data);

  uint64_t _serial;
  uint32_t _name = 0;
  stage::Size _size;
  uint32_t _width = 0;
  uint32_t _height = 0;
  uint32_t _bitmapWidth = 0;
  uint32_t _bitmapHeight = 0;
  stage::Size _actualSize;
  int32_t _format = 0;
  float _maxS = 0;
  float _maxT = 0;
  TextureGL* pTextureGL = nullptr;
  stage::Rect _visible{{0, 0}, {1, 1}};
  std::vector<Part> _visibleParts{Part{0, 0, 1, 1}};
  bool _opaque = false;
};
