/*
 * Checks how Texture2D turns images, raw pixel data, text and bundle files into GL textures under
 * a 320 x 480 headless context with the portrait stage projection. Textures are padded to powers
 * of two and halved to fit the side limit, with maxS and maxT giving the share of the texture the
 * content fills. Drawing tests read the frame back to check premultiplied alpha, text ink and the
 * quad corner order. The coverage tests check visibleContent, visibleParts, showsNothing and
 * isOpaque, which describe where a picture can show once drawn through linear filtering.
 */
#include "stage/Texture2D.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "platform/foundation/error.h"
#include "platform/gl/headless_context.h"
#include "platform/image/image.h"
#include "stage/tests/gl_stage.h"
#include "stage/tests/stage_fixture.h"

using stage_test::at;
using stage_test::Pixel;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

namespace {

// Builds a picture of a single colour; the given alpha is stored even when hasAlpha is false.
platform::image::Image picture(int w, int h, bool alpha, uint8_t r = 255, uint8_t g = 0, uint8_t b = 0,
                               uint8_t a = 255) {
  platform::image::Image img;
  img.width = w;
  img.height = h;
  img.hasAlpha = alpha;
  img.rgba.resize(size_t(w) * h * 4);
  for (size_t i = 0; i < img.rgba.size(); i += 4) {
    img.rgba[i] = r;
    img.rgba[i + 1] = g;
    img.rgba[i + 2] = b;
    img.rgba[i + 3] = a;
  }
  return img;
}

class Texture2DTest : public ::testing::Test {
 protected:
  // Each test gets its own headless context at the stage size, with the portrait projection
  // already set.
  Texture2DTest() : gl(320, 480, 0) { stage_test::setPortraitStage(); }
  platform::gl::HeadlessContext gl;
};

}  // namespace

TEST_F(Texture2DTest, ImageSizesFollowThePowerOfTwoRuleAndTheSideLimit) {
  struct Case {
    int w, h;
    uint32_t texW, texH;
    float contentW, contentH, maxS, maxT;
  } cases[] = {
      {100, 60, 128, 64, 100, 60, 0.78125f, 0.9375f},
      {2000, 500, 1024, 256, 1000, 250, 1000.f / 1024, 250.f / 256},
      {64, 64, 64, 64, 64, 64, 1, 1},
      {1, 3, 1, 4, 1, 3, 1, 0.75f},
  };
  for (const Case& c : cases) {
    auto img = picture(c.w, c.h, true);
    auto t = Texture2D::initWithImage(&img);
    ASSERT_TRUE(t) << c.w;
    EXPECT_EQ(t->pixelsWide(), c.texW) << c.w;
    EXPECT_EQ(t->pixelsHigh(), c.texH) << c.w;
    EXPECT_EQ(t->contentSize().width, c.contentW) << c.w;
    EXPECT_EQ(t->contentSize().height, c.contentH) << c.w;
    EXPECT_FLOAT_EQ(t->maxS(), c.maxS) << c.w;
    EXPECT_FLOAT_EQ(t->maxT(), c.maxT) << c.w;
    EXPECT_EQ(t->width(), uint32_t(c.w));
    EXPECT_EQ(t->height(), uint32_t(c.h));
    EXPECT_NE(t->name(), 0u);
  }
  // powerOfTwo applies no side limit: 1025 rounds up to 2048, and 0 stays 0.
  EXPECT_EQ(Texture2D::powerOfTwo(0), 0u);
  EXPECT_EQ(Texture2D::powerOfTwo(1025), 2048u);
}

TEST_F(Texture2DTest, PixelFormatsAndBadInput) {
  auto opaque = picture(8, 8, false);
  auto translucent = picture(8, 8, true);
  // A picture without alpha is stored as RGB565; one with alpha as RGBA8888.
  EXPECT_EQ(Texture2D::initWithImage(&opaque)->pixelFormat(), kTexture2DPixelFormat_RGB565);
  EXPECT_EQ(Texture2D::initWithImage(&translucent)->pixelFormat(), kTexture2DPixelFormat_RGBA8888);

  platform::image::Image empty;
  CaptureStdout();
  // A null image and an image without pixels are both refused, each printing the same line.
  EXPECT_EQ(Texture2D::initWithImage(nullptr), nullptr);
  EXPECT_EQ(Texture2D::initWithImage(&empty), nullptr);
  EXPECT_EQ(GetCapturedStdout(), "Image is Null\nImage is Null\n");

  uint8_t px[4] = {};
  // 7 is not a known pixel format, so creation throws.
  EXPECT_THROW(Texture2D::initWithDataPixelFormatPixelsWidePixelsHighContentSize(px, 7, 1, 1, {1, 1}),
               platform::Exception);
  auto a8 = Texture2D::initWithDataPixelFormatPixelsWidePixelsHighContentSize(px, kTexture2DPixelFormat_A8, 2, 2,
                                                                              {1, 2});
  // Content 1 wide in a 2-wide texture gives maxS 0.5.
  EXPECT_FLOAT_EQ(a8->maxS(), 0.5f);
  EXPECT_EQ(a8->regPoint(), (stage::Point{1, 1}));
  char expected[64];
  std::snprintf(expected, sizeof expected, "| Name = %u | Dimensions = 2x2 | Coordinates = (0.50, 1.00)>", a8->name());
  EXPECT_NE(a8->description().find(expected), std::string::npos) << a8->description();
  EXPECT_EQ(a8->description().rfind("<Texture2D = ", 0), 0u);
}

TEST_F(Texture2DTest, TextTexturesAreSizedByTheirBox) {
  auto t = Texture2D::initWithColorStringDimensionsAlignmentFontNameFontSizeFontColor("Resume", {218, 34}, 1,
                                                                                      "Verdana-Bold", 14, 255);
  EXPECT_EQ(t->pixelsWide(), 256u);
  EXPECT_EQ(t->pixelsHigh(), 64u);
  // The 218 x 34 box pads to 256 x 64, so maxS is 218 / 256 = 0.8515625.
  EXPECT_FLOAT_EQ(t->maxS(), 0.8515625f);
  EXPECT_EQ(t->width(), 218u);
  EXPECT_EQ(t->height(), 34u);
  EXPECT_EQ(t->pixelFormat(), kTexture2DPixelFormat_RGBA8888);
  EXPECT_GT(t->actualSize().width, 20);
  EXPECT_LE(t->actualSize().width, 218);

  // Text without a colour is made as an alpha-only mask.
  auto mask = Texture2D::initWithStringDimensionsAlignmentFontNameFontSize("Resume", {218, 34}, 0, "Verdana", 12);
  EXPECT_EQ(mask->pixelFormat(), kTexture2DPixelFormat_A8);
  EXPECT_GT(mask->actualSize().height, 0);
}

TEST_F(Texture2DTest, ColourTextDrawsOpaqueBlackOnWhite) {
  stage_test::clearTo(1, 1, 1);
  glEnable(GL_BLEND);
  auto t = Texture2D::initWithColorStringDimensionsAlignmentFontNameFontSizeFontColor("MMMM", {128, 32}, 0, "Verdana-Bold",
                                                                           24, 255);
  // Rows 400..432 counted from the bottom are rows 48..80 of the top-row-first readback, which the
  // loop below scans.
  t->drawInRect({{0, 400}, {128, 32}});  // y-up: the box's bottom edge at 400
  auto px = gl.readPixels();
  int black = 0, grey = 0;
  for (int y = 48; y < 80; ++y)
    for (int x = 0; x < 128; ++x) {
      Pixel p = at(px, x, y);
      // Colour text keeps every pixel grey: red, green and blue stay equal on the white ground.
      EXPECT_TRUE(p.r == p.g && p.g == p.b);
      if (p.r < 10) ++black;
      if (p.r > 10 && p.r < 245) ++grey;
    }
  EXPECT_GT(black, 100);
}

TEST_F(Texture2DTest, ImagesReachGlPremultiplied) {
  stage_test::clearTo(0, 0, 1);
  glEnable(GL_BLEND);
  auto img = picture(16, 16, true, 255, 0, 0, 128);  // straight alpha, half transparent red
  auto t = Texture2D::initWithImage(&img);
  t->drawAtPoint({100, 380});  // y-up centre: stage (100, 100)
  Pixel p = at(gl.readPixels(), 100, 100);
  // Over blue, blue keeps 255 * (1 - 128 / 255), about 127.
  EXPECT_NEAR(p.r, 128, 2);  // straight alpha would saturate to 255 under ONE, ONE_MINUS_SRC_ALPHA
  EXPECT_EQ(p.g, 0);
  EXPECT_NEAR(p.b, 127, 2);
}

TEST_F(Texture2DTest, QuadCornersTakeThePicturesCorners) {
  // Top half red, bottom half green; drawn upside down through the quad's corner order.
  platform::image::Image img = picture(8, 8, true);
  for (int y = 4; y < 8; ++y)
    for (int x = 0; x < 8; ++x) {
      uint8_t* p = img.pixel(x, y);
      p[0] = 0;
      p[1] = 255;
    }
  auto t = Texture2D::initWithImage(&img);
  stage_test::clearTo(0, 0, 0);
  glDisable(GL_BLEND);
  stage::Point upright[4] = {{10, 10}, {90, 10}, {90, 90}, {10, 90}};
  stage::Point flipped[4] = {{110, 90}, {190, 90}, {190, 10}, {110, 10}};
  // The first quad shows the picture's red top at readback row 20; the second lists its corners in
  // the opposite vertical order, so green shows there instead.
  t->drawAtQuad(upright);
  t->drawAtQuad(flipped);
  auto px = gl.readPixels();
  EXPECT_EQ(at(px, 50, 20).r, 255);
  EXPECT_EQ(at(px, 50, 80).g, 255);
  EXPECT_EQ(at(px, 150, 20).g, 255);
  EXPECT_EQ(at(px, 150, 80).r, 255);
  EXPECT_EQ(at(px, 50, 95).r, 0);  // nothing outside the corners
}

TEST_F(Texture2DTest, BundleResourceThroughTheEngineLoader) {
  stage_test::TempBundle bundle;
  platform::image::Image img = picture(100, 60, true, 0, 255, 0, 255);
  ASSERT_TRUE(platform::image::writePng(bundle.dir() / "lane.png", img));
  auto t = Texture2D::initWithNameOfType("lane", "png");
  ASSERT_TRUE(t);
  // initWithNameOfType loads lane.png from the bundle set up by TempBundle, and returns nullptr
  // for a missing file.
  EXPECT_EQ(t->name(), 0u);  // the loader's record owns the GL texture
  EXPECT_EQ(t->width(), 100u);
  EXPECT_EQ(t->height(), 60u);
  EXPECT_EQ(t->pixelsWide(), 128u);
  EXPECT_FLOAT_EQ(t->maxS(), 0.78125f);

  stage_test::clearTo(0, 0, 0);
  glDisable(GL_BLEND);
  t->drawAtPoint({160, 240});
  EXPECT_EQ(at(gl.readPixels(), 160, 240).g, 255);

  EXPECT_EQ(Texture2D::initWithNameOfType("absent", "png"), nullptr);
}

namespace {

// A clear picture with one rectangle of colour in it.
platform::image::Image speckPicture(int w, int h, int x0, int y0, int x1, int y1, uint8_t a = 255) {
  // Starts fully clear, then fills x0..x1 by y0..y1, ends exclusive, with red 200 at alpha a.
  platform::image::Image img = picture(w, h, true, 0, 0, 0, 0);
  for (int y = y0; y < y1; ++y) {
    for (int x = x0; x < x1; ++x) {
      uint8_t* p = img.pixel(x, y);
      p[0] = 200;
      p[3] = a;
    }
  }
  return img;
}

}  // namespace

TEST_F(Texture2DTest, CoverageIsWhereTheFilterCanReadAVisibleTexel) {
  struct Case {
    const char* what;
    platform::image::Image image;
    stage::Rect visible;  // fractions of the picture
    bool opaque;
  };
  const Case cases[] = {
      // One texel of margin round the speck; 100 x 50 picture in a 128 x 64 texture.
      {"speck", speckPicture(100, 50, 40, 10, 60, 20), {{0.39f, 0.18f}, {0.22f, 0.24f}}, false},
      {"faint speck", speckPicture(100, 50, 40, 10, 60, 20, 1), {{0.39f, 0.18f}, {0.22f, 0.24f}}, false},
      {"speck at the corner", speckPicture(100, 50, 0, 0, 5, 5), {{0, 0}, {0.06f, 0.12f}}, false},
      // A full-width texture repeats: the last column reaches the first.
      {"last column of 64", speckPicture(64, 64, 63, 20, 64, 30), {{0, 0.296875f}, {1, 0.1875f}}, false},
      {"first row of 64", speckPicture(64, 64, 20, 0, 30, 1), {{0.296875f, 0}, {0.1875f, 1}}, false},
      {"clear", speckPicture(30, 30, 0, 0, 0, 0), {{0, 0}, {0, 0}}, false},
      {"opaque, a power of two", picture(64, 32, true), {{0, 0}, {1, 1}}, true},
      {"opaque but padded", picture(60, 32, true), {{0, 0}, {1, 1}}, false},
      {"no alpha", picture(60, 30, false), {{0, 0}, {1, 1}}, true},
      {"translucent", picture(64, 64, true, 255, 0, 0, 128), {{0, 0}, {1, 1}}, false},
  };
  for (const Case& c : cases) {
    auto t = Texture2D::initWithImage(&c.image);
    ASSERT_TRUE(t) << c.what;
    const stage::Rect v = t->visibleContent();
    EXPECT_NEAR(v.origin.x, c.visible.origin.x, 0.005) << c.what;
    EXPECT_NEAR(v.origin.y, c.visible.origin.y, 0.005) << c.what;
    EXPECT_NEAR(v.size.width, c.visible.size.width, 0.005) << c.what;
    EXPECT_NEAR(v.size.height, c.visible.size.height, 0.005) << c.what;
    // A picture with nothing visible has a zero-width content box.
    EXPECT_EQ(t->showsNothing(), c.visible.size.width == 0) << c.what;
    EXPECT_EQ(t->isOpaque(), c.opaque) << c.what;
  }
  // Specks far apart show in parts of 16-texel cells, cut to the bounds; parts side by side share their edges.
  platform::image::Image specks = speckPicture(200, 100, 10, 10, 12, 12);
  for (int y = 80; y < 82; ++y) {
    for (int x = 150; x < 152; ++x) {
      specks.pixel(x, y)[0] = 90;
      specks.pixel(x, y)[3] = 90;
    }
  }
  auto t = Texture2D::initWithImage(&specks);
  ASSERT_TRUE(t);
  const auto& parts = t->visibleParts();
  ASSERT_EQ(parts.size(), 2u);
  // With margins the specks cover s 9..153 and t 9..83; the first part is cell 0..16 cut to 9 on
  // both axes.
  EXPECT_NEAR(parts[0].s0, 9 / 200.0f, 1e-6);
  EXPECT_NEAR(parts[0].s1, 16 / 200.0f, 1e-6);
  EXPECT_NEAR(parts[0].t0, 9 / 100.0f, 1e-6);
  EXPECT_NEAR(parts[0].t1, 16 / 100.0f, 1e-6);
  // The second part joins t cells 64..80 and 80..96 and cuts them to 83, and cuts s cell 144..160
  // to 153.
  EXPECT_NEAR(parts[1].s0, 144 / 200.0f, 1e-6);
  EXPECT_NEAR(parts[1].s1, 153 / 200.0f, 1e-6);
  EXPECT_NEAR(parts[1].t0, 64 / 100.0f, 1e-6);
  EXPECT_NEAR(parts[1].t1, 83 / 100.0f, 1e-6);
  // Text keeps its whole box: an alpha-only texture draws the colour even where it is clear.
  auto text = Texture2D::initWithStringDimensionsAlignmentFontNameFontSize("Hi", {64, 32}, 0, "Verdana", 12);
  ASSERT_TRUE(text);
  // An alpha-only text texture covers its whole box, so it is never reported as opaque.
  EXPECT_EQ(text->visibleContent(), (stage::Rect{{0, 0}, {1, 1}}));
  EXPECT_FALSE(text->isOpaque());
}
