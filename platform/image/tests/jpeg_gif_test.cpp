// JPEG and GIF files as web pages send them: colours, greys, interlaced and
// animated GIFs composed frame over frame, and files that are cut short,
// oversized or corrupt.
#include <gif_lib.h>
#include <gtest/gtest.h>
#include <jpeglib.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/image/image.h"

namespace jpeg_gif {

namespace img = platform::image;
using Bytes = std::vector<std::uint8_t>;

// An RGB JPEG of `width` x `height`, left half `left`, right half `right`.
Bytes jpeg(int width, int height, const unsigned char left[3], const unsigned char right[3], bool progressive = false,
           bool grey = false) {
  jpeg_compress_struct c;
  jpeg_error_mgr err;
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* out = nullptr;
  unsigned long outSize = 0;
  jpeg_mem_dest(&c, &out, &outSize);
  c.image_width = width;
  c.image_height = height;
  c.input_components = grey ? 1 : 3;
  c.in_color_space = grey ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 95, TRUE);
  if (progressive) jpeg_simple_progression(&c);
  jpeg_start_compress(&c, TRUE);
  std::vector<unsigned char> row(static_cast<size_t>(width) * 3);
  while (c.next_scanline < c.image_height) {
    for (int x = 0; x < width; ++x)
      for (int k = 0; k < c.input_components; ++k) row[x * c.input_components + k] = x < width / 2 ? left[k] : right[k];
    JSAMPROW r = row.data();
    jpeg_write_scanlines(&c, &r, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  Bytes bytes(out, out + outSize);
  std::free(out);
  return bytes;
}

int gifWrite(GifFileType* gif, const GifByteType* data, int n) {
  auto* out = static_cast<Bytes*>(gif->UserData);
  out->insert(out->end(), data, data + n);
  return n;
}

struct GifFrame {
  int left, top, width, height;
  std::vector<GifByteType> indices;  // width * height
  int delayCs = 10;
  int disposal = DISPOSE_DO_NOT;
  int transparent = NO_TRANSPARENT_COLOR;
  bool interlace = false;
};

// A GIF of the palette red, green, blue, white.
Bytes gif(int width, int height, const std::vector<GifFrame>& frames, int loops = -1) {
  Bytes out;
  int e = 0;
  GifFileType* g = EGifOpen(&out, gifWrite, &e);
  EGifSetGifVersion(g, true);
  GifColorType colors[4] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
  ColorMapObject* map = GifMakeMapObject(4, colors);
  EGifPutScreenDesc(g, width, height, 2, 3, map);
  if (loops >= 0) {
    EGifPutExtensionLeader(g, APPLICATION_EXT_FUNC_CODE);
    EGifPutExtensionBlock(g, 11, "NETSCAPE2.0");
    const unsigned char loop[3] = {1, static_cast<unsigned char>(loops & 0xff), static_cast<unsigned char>(loops >> 8)};
    EGifPutExtensionBlock(g, 3, loop);
    EGifPutExtensionTrailer(g);
  }
  for (const auto& f : frames) {
    GraphicsControlBlock gcb{f.disposal, false, f.delayCs, f.transparent};
    GifByteType ext[4];
    EGifGCBToExtension(&gcb, ext);
    EGifPutExtension(g, GRAPHICS_EXT_FUNC_CODE, 4, ext);
    EGifPutImageDesc(g, f.left, f.top, f.width, f.height, f.interlace, nullptr);
    std::vector<GifByteType> line(static_cast<size_t>(f.width));
    // An interlaced frame is written in the passes' order of rows.
    std::vector<int> rows;
    static const int kStart[] = {0, 4, 2, 1}, kStep[] = {8, 8, 4, 2};
    if (f.interlace)
      for (int p = 0; p < 4; ++p)
        for (int y = kStart[p]; y < f.height; y += kStep[p]) rows.push_back(y);
    else
      for (int y = 0; y < f.height; ++y) rows.push_back(y);
    for (int y : rows) {
      std::memcpy(line.data(), &f.indices[static_cast<size_t>(y) * f.width], f.width);
      EGifPutLine(g, line.data(), f.width);
    }
  }
  EGifCloseFile(g, &e);
  GifFreeMapObject(map);
  return out;
}

GifFrame solid(int left, int top, int w, int h, GifByteType index) {
  return GifFrame{left, top, w, h, std::vector<GifByteType>(static_cast<size_t>(w) * h, index)};
}

::testing::AssertionResult isColour(const img::Image& i, int x, int y, int r, int g, int b, int a = 255) {
  const std::uint8_t* p = i.pixel(x, y);
  if (std::abs(p[0] - r) <= 6 && std::abs(p[1] - g) <= 6 && std::abs(p[2] - b) <= 6 && p[3] == a)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "(" << x << "," << y << ") is " << int(p[0]) << "," << int(p[1]) << "," << int(p[2])
                                       << "," << int(p[3]);
}

TEST(JpegGif, JpegsOfEveryKindDecode) {
  const unsigned char red[3] = {250, 10, 10}, blue[3] = {10, 10, 250}, grey[3] = {90, 0, 0};
  for (bool progressive : {false, true}) {
    const Bytes b = jpeg(32, 16, red, blue, progressive);
    auto i = img::decode(b.data(), b.size());
    ASSERT_TRUE(i) << progressive;
    EXPECT_EQ(i->width, 32);
    EXPECT_EQ(i->height, 16);
    EXPECT_FALSE(i->hasAlpha);
    EXPECT_TRUE(isColour(*i, 4, 8, 250, 10, 10));
    EXPECT_TRUE(isColour(*i, 28, 8, 10, 10, 250));
  }
  const Bytes g = jpeg(8, 8, grey, grey, false, true);
  auto i = img::decode(g.data(), g.size());
  ASSERT_TRUE(i);
  EXPECT_TRUE(i->grey);
  EXPECT_TRUE(isColour(*i, 3, 3, 90, 90, 90));
}

TEST(JpegGif, BadJpegsAreRefusedOrShowWhatTheyHave) {
  const unsigned char red[3] = {250, 10, 10};
  const Bytes whole = jpeg(512, 512, red, red);
  std::string why;
  // Over the pixel cap: refused before its pixels are allocated.
  img::DecodeOptions small;
  small.maxPixels = 256 * 256;
  EXPECT_FALSE(img::decode(whole.data(), whole.size(), small, &why));
  EXPECT_NE(why.find("size"), std::string::npos) << why;
  // Only the header: nothing to show.
  EXPECT_FALSE(img::decode(whole.data(), 40, {}, &why));
  EXPECT_EQ(why.rfind("jpeg:", 0), 0u) << why;
  // Cut in the middle of the pixels: a browser shows the top it has.
  auto cut = img::decode(whole.data(), whole.size() * 2 / 3);
  ASSERT_TRUE(cut);
  EXPECT_TRUE(isColour(*cut, 2, 2, 250, 10, 10));
  // Garbage after a JPEG signature.
  Bytes junk = {0xff, 0xd8, 0xff, 0xe0, 0, 16, 'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0, 0xff, 0xc0, 0, 3, 1};
  EXPECT_FALSE(img::decode(junk.data(), junk.size(), {}, &why));
}

TEST(JpegGif, AGifIsItsFirstFrameAndAnAnimationOfAllItsFramesComposed) {
  // 8x8: red all over; then a green 4x4 in the corner, then a blue frame whose
  // white index is see-through; the corner goes back to the background after.
  GifFrame second = solid(0, 0, 4, 4, 1);
  second.delayCs = 50;
  second.disposal = DISPOSE_BACKGROUND;
  GifFrame third = solid(2, 2, 6, 6, 2);
  third.indices[0] = 3;
  third.transparent = 3;
  third.delayCs = 0;
  const Bytes b = gif(8, 8, {solid(0, 0, 8, 8, 0), second, third}, 3);
  auto first = img::decode(b.data(), b.size());
  ASSERT_TRUE(first);
  EXPECT_EQ(first->width, 8);
  EXPECT_TRUE(isColour(*first, 1, 1, 255, 0, 0));

  auto anim = img::decodeAnimation(b.data(), b.size());
  ASSERT_TRUE(anim);
  ASSERT_EQ(anim->frames.size(), 3u);
  EXPECT_EQ(anim->delaysMs, (std::vector<int>{100, 500, 100}));
  EXPECT_EQ(anim->loops, 3);
  EXPECT_TRUE(isColour(anim->frames[1], 1, 1, 0, 255, 0));
  EXPECT_TRUE(isColour(anim->frames[1], 6, 6, 255, 0, 0));
  // The green corner was cleared to transparent, under the blue frame's hole too.
  EXPECT_TRUE(isColour(anim->frames[2], 1, 1, 0, 0, 0, 0));
  EXPECT_TRUE(isColour(anim->frames[2], 2, 2, 0, 0, 0, 0));
  EXPECT_TRUE(isColour(anim->frames[2], 3, 3, 0, 0, 255));
  EXPECT_TRUE(isColour(anim->frames[2], 7, 0, 255, 0, 0));

  // A PNG or JPEG is an animation of one frame.
  const unsigned char red[3] = {250, 10, 10};
  const Bytes j = jpeg(4, 4, red, red);
  auto still = img::decodeAnimation(j.data(), j.size());
  ASSERT_TRUE(still);
  EXPECT_EQ(still->frames.size(), 1u);
}

TEST(JpegGif, InterlacedAndRestoringFramesLandWhereTheyBelong) {
  GifFrame stripes{0, 0, 4, 9, {}};
  for (int y = 0; y < 9; ++y)
    for (int x = 0; x < 4; ++x) stripes.indices.push_back(static_cast<GifByteType>(y % 3));
  stripes.interlace = true;
  GifFrame over = solid(0, 0, 4, 2, 3);
  over.disposal = DISPOSE_PREVIOUS;
  const Bytes b = gif(4, 9, {stripes, over, solid(3, 8, 1, 1, 3)});
  auto anim = img::decodeAnimation(b.data(), b.size());
  ASSERT_TRUE(anim);
  ASSERT_EQ(anim->frames.size(), 3u);
  for (int y = 0; y < 9; ++y) {
    static const int kRgb[3][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
    EXPECT_TRUE(isColour(anim->frames[0], 1, y, kRgb[y % 3][0], kRgb[y % 3][1], kRgb[y % 3][2])) << y;
  }
  EXPECT_TRUE(isColour(anim->frames[1], 0, 0, 255, 255, 255));
  // The white band was taken back before the third frame.
  EXPECT_TRUE(isColour(anim->frames[2], 0, 0, 255, 0, 0));
  EXPECT_TRUE(isColour(anim->frames[2], 3, 8, 255, 255, 255));
}

TEST(JpegGif, GifsPastTheCapsOrCutShortKeepWithinThem) {
  std::vector<GifFrame> many(40, solid(0, 0, 16, 16, 2));
  const Bytes b = gif(16, 16, many);
  // Frames past the pixel cap are left out; the ones before it are kept.
  img::DecodeOptions tenFrames;
  tenFrames.maxPixels = 16 * 16 * 10;
  auto anim = img::decodeAnimation(b.data(), b.size(), tenFrames);
  ASSERT_TRUE(anim);
  EXPECT_EQ(anim->frames.size(), 10u);
  // A screen larger than the cap is refused outright.
  img::DecodeOptions tiny;
  tiny.maxPixels = 100;
  std::string why;
  EXPECT_FALSE(img::decodeAnimation(b.data(), b.size(), tiny, &why));
  EXPECT_NE(why.find("size"), std::string::npos) << why;
  // Cut off inside the third frame: the frames it has.
  auto cut = img::decodeAnimation(b.data(), b.size() * 5 / 80 + 40);
  ASSERT_TRUE(cut);
  EXPECT_GE(cut->frames.size(), 1u);
  EXPECT_LT(cut->frames.size(), 40u);
  // Only the header.
  EXPECT_FALSE(img::decode(b.data(), 13, {}, &why));
  EXPECT_FALSE(why.empty());
}

}  // namespace jpeg_gif
