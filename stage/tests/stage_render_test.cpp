// A whole stage frame from a score and cast of the test's own, rendered
// headless, saved as PNG and checked where the score puts each sprite.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <limits>
#include <string>
#include <utility>

#include "platform/foundation/property_list.h"
#include "platform/image/image.h"
#include "stage/Director.h"
#include "stage/Texture2D.h"
#include "stage/tests/gl_stage.h"
#include "stage/tests/stage_fixture.h"

using stage_test::entry;
using stage_test::StageFixture;

namespace {

struct Px {
  int r, g, b;
};

Px pixel(const platform::image::Image& img, int x, int y) {
  const uint8_t* p = img.pixel(x, y);
  return {p[0], p[1], p[2]};
}

bool near(Px a, Px b, int tolerance = 3) {
  return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}

}  // namespace

class StageRenderTest : public StageFixture {};

TEST_F(StageRenderTest, ScoreFrameRendersSpritesAndTextWhereTheScorePutsThem) {
  // Cast: a backdrop without alpha, two blocks, a translucent veil and a text.
  bundle.writePng("backdrop", 320, 480, {0, 0, 80, 255}, false);
  bundle.writePng("red", 64, 32, {255, 0, 0, 255});
  bundle.writePng("green", 40, 40, {0, 255, 0, 255});
  bundle.writePng("white", 40, 40, {255, 255, 255, 255});
  bundle.writeText("Localizable.strings", "\"Caption\" = \"Stage\";\n");
  Director::defineBitmapMember(members.data(), 1, "backdrop", 0, 0, 1, 1);
  Director::defineBitmapMember(members.data(), 2, "red", 9999, 9999, 1, 0);
  Director::defineBitmapMember(members.data(), 3, "green", 9999, 9999, 1, 0);
  Director::defineBitmapMember(members.data(), 4, "white", 9999, 9999, 1, 0);
  Director::defineTextMember(members.data(), 5, 200, 40, "Caption", "Verdana-Bold", 28, 1, 0xFFFF00FF, 1, 0);
  director.preloadCastLib(members.data(), 1);

  // The score, as the game reads it: a property-list file of the bundle.
  platform::Dictionary lane{
      {"bg", entry({0, 1, 0, 0, 0, 0, 0, 100, 0, 0})},
      {"red", entry({5, 2, 100, 100, 0, 0, 0, 100, 0, 0})},
      {"green", entry({6, 3, 130, 100, 0, 0, 0, 100, 0, 0})},   // overlaps red on x 110..132
      {"veil", entry({7, 4, 250, 100, 0, 0, 0, 50, 0, 0})},     // half-faded white
      {"wide", entry({8, 2, 160, 200, 128, 16, 0, 100, 0, 0})}, // stretched to 128 x 16
      {"turned", entry({9, 2, 260, 220, 0, 0, 90, 100, 0, 0})}, // a quarter turn clockwise
      {"text", entry({10, 5, 160, 400, 0, 0, 0, 100, 0, 0})},
  };
  bundle.writeScore(platform::Value(platform::Dictionary{{"Lane", platform::Value(lane)}}));
  auto score = platform::plist::readFile(bundle.dir() / "score.plist");
  ASSERT_TRUE(score && score->isDictionary());

  movie.theFrame = director.goToFramePlstLabel(movie, sprites.data(), members.data(), score->dictionary(), "Lane");
  ASSERT_NE(movie.theFrame, nullptr);
  sprites[6].locZ = 1;  // the scripts put green behind red

  stage_test::setPortraitStage();
  stage_test::clearTo(0, 0, 0);
  director.displayAllSprites(movie, sprites.data(), members.data());
  auto png = bundle.dir() / "stage_frame.png";
  ASSERT_TRUE(gl.savePng(png.string()));
  if (const char* keep = std::getenv("STAGE_FRAME_PNG")) gl.savePng(keep);

  auto frame = platform::image::load(png);
  ASSERT_TRUE(frame);
  ASSERT_EQ(frame->width, 320);
  ASSERT_EQ(frame->height, 480);
  const Px backdrop{0, 0, 80}, red{255, 0, 0}, green{0, 255, 0};

  EXPECT_TRUE(near(pixel(*frame, 5, 5), backdrop));
  EXPECT_TRUE(near(pixel(*frame, 70, 90), red));     // red spans 68..132 x 84..116
  EXPECT_TRUE(near(pixel(*frame, 120, 100), red));   // over green, which is deeper
  EXPECT_TRUE(near(pixel(*frame, 140, 110), green)); // green alone: 110..150 x 80..120
  EXPECT_TRUE(near(pixel(*frame, 66, 100), backdrop));
  EXPECT_TRUE(near(pixel(*frame, 100, 118), backdrop));

  Px veil = pixel(*frame, 250, 100);  // half white over the backdrop
  EXPECT_NEAR(veil.r, 127, 3);
  EXPECT_NEAR(veil.b, 127 + 40, 4);

  EXPECT_TRUE(near(pixel(*frame, 97, 200), red));  // wide: 96..224 x 192..208
  EXPECT_TRUE(near(pixel(*frame, 222, 206), red));
  EXPECT_TRUE(near(pixel(*frame, 160, 210), backdrop));

  // Turned a quarter: 32 wide and 64 high about its registration point.
  EXPECT_TRUE(near(pixel(*frame, 260, 249), red));
  EXPECT_TRUE(near(pixel(*frame, 260, 190), red));
  EXPECT_TRUE(near(pixel(*frame, 290, 220), backdrop));

  // Text: yellow ink inside its 200 x 40 box centred on (160, 400), none around it.
  int inside = 0, outside = 0;
  for (int y = 370; y < 430; ++y)
    for (int x = 40; x < 280; ++x) {
      Px p = pixel(*frame, x, y);
      bool ink = p.r > 128 && p.g > 128 && p.b < 100;
      bool inBox = x >= 60 && x < 260 && y >= 380 && y < 420;
      (inBox ? inside : outside) += ink;
    }
  EXPECT_GT(inside, 100);
  EXPECT_EQ(outside, 0);
}

TEST_F(StageRenderTest, LandscapeStagePutsRegistrationPointsOnTheirStagePoints) {
  bundle.writePng("red", 20, 10, {255, 0, 0, 255});
  Director::defineBitmapMember(members.data(), 2, "red", 0, 0, 1, 0);  // registered at its top-left corner
  movie.stageRight = 480;
  movie.stageBottom = 320;
  sprites[3].member = 2;
  sprites[3].locH = 100;
  sprites[3].locV = 50;

  // The game's landscape projection: a quarter turn, x 0..480, y 160..480.
  glViewport(0, 0, 320, 480);
  SetStageGLState(1, 480, 320);
  stage_test::clearTo(0, 0, 0);
  director.displayAllSprites(movie, sprites.data(), members.data());
  auto px = gl.readPixels();

  // Stage (x, y) shows at portrait pixel (y, 480 - x): the picture spans stage
  // x 100..120 and y 50..60.
  auto red = [&](int x, int y) { return stage_test::at(px, y, 480 - x).r == 255; };
  EXPECT_TRUE(red(101, 51));
  EXPECT_TRUE(red(118, 58));
  EXPECT_FALSE(red(98, 55));
  EXPECT_FALSE(red(110, 62));
  EXPECT_FALSE(red(110, 48));
}

// A hand-edited score can put a sprite at the far edge of the integer range and
// size it past the stage: it is drawn where it reaches, with no overflow on the way.
TEST_F(StageRenderTest, SpriteAtTheIntegerEdgeCoversWhatItReaches) {
  bundle.writePng("red", 8, 8, {255, 0, 0, 255});
  Director::defineBitmapMember(members.data(), 1, "red", 0, 0, 1, 1);
  director.preloadCastLib(members.data(), 1);
  const int edge = std::numeric_limits<int>::min() + 100;
  platform::Dictionary frame{{"far", entry({3, 1, 0, edge, -1, -1, 0, 100, 0, 0})}};
  const platform::Dictionary score{{"Far", platform::Value(frame)}};
  movie.theFrame = director.goToFramePlstLabel(movie, sprites.data(), members.data(), score, "Far");

  stage_test::setPortraitStage();
  stage_test::clearTo(0, 0, 0);
  director.displayAllSprites(movie, sprites.data(), members.data());
  auto png = bundle.dir() / "edge.png";
  ASSERT_TRUE(gl.savePng(png.string()));
  auto shot = platform::image::load(png);
  ASSERT_TRUE(shot);
  // Its top is two billion points above the stage and its bottom as far below.
  for (auto [x, y] : {std::pair{5, 5}, {160, 240}, {315, 475}})
    EXPECT_TRUE(near(pixel(*shot, x, y), Px{255, 0, 0})) << x << "," << y;
}

namespace {

// A picture of the test's own making, written into the bundle.
void writePicture(const std::filesystem::path& dir, const std::string& name, int w, int h, bool alpha,
                  const std::function<stage_test::Rgba(int, int)>& at) {
  platform::image::Image img;
  img.width = w;
  img.height = h;
  img.hasAlpha = alpha;
  img.rgba.resize(size_t(w) * h * 4);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const stage_test::Rgba c = at(x, y);
      uint8_t* p = img.pixel(x, y);
      p[0] = c.r;
      p[1] = c.g;
      p[2] = c.b;
      p[3] = alpha ? c.a : 255;
    }
  }
  ASSERT_TRUE(platform::image::writePng(dir / (name + ".png"), img));
}

// The cast of the drawing tests: an opaque backdrop at the stage origin as
// member 1, then the pictures as members 2.., each registered at its centre.
void castBackdropAnd(std::vector<DirMember>& members, Director& director, std::initializer_list<const char*> pictures) {
  Director::defineBitmapMember(members.data(), 1, "backdrop", 0, 0, 1, 1);
  int num = 2;
  for (const char* name : pictures) Director::defineBitmapMember(members.data(), num++, name, 9999, 9999, 1, 0);
  director.preloadCastLib(members.data(), 1);
}

}  // namespace

// Pictures are drawn only where they show, and opaque ones without blending;
// the frame must come out exactly as when every picture is drawn whole and blended.
TEST_F(StageRenderTest, DrawingOnlyWhatShowsLeavesTheSamePixels) {
  // A patterned backdrop, so that any stray write would show.
  writePicture(bundle.dir(), "backdrop", 320, 480, false,
               [](int x, int y) { return stage_test::Rgba{uint8_t(x * 7), uint8_t(y * 3), uint8_t((x ^ y) & 0xFF), 255}; });
  // Mostly clear, with a soft speck off its centre.
  writePicture(bundle.dir(), "speck", 200, 150, true, [](int x, int y) {
    const float d = std::hypot(x - 140.0f, y - 40.0f) / 12.0f;
    const uint8_t a = d >= 1 ? 0 : uint8_t(255 * (1 - d));
    return stage_test::Rgba{250, uint8_t(x), 30, a};
  });
  // A full-width picture with colour only in its last column: the texture repeats.
  writePicture(bundle.dir(), "rim", 64, 64, true, [](int x, int y) {
    return x == 63 && y > 10 && y < 50 ? stage_test::Rgba{0, 255, 0, 200} : stage_test::Rgba{0, 0, 0, 0};
  });
  writePicture(bundle.dir(), "solid", 70, 50, false, [](int x, int y) { return stage_test::Rgba{uint8_t(x * 3), 90, uint8_t(y * 5), 255}; });
  writePicture(bundle.dir(), "tile", 32, 32, true, [](int x, int y) { return stage_test::Rgba{uint8_t(x * 8), uint8_t(y * 8), 200, 255}; });
  writePicture(bundle.dir(), "clear", 40, 40, true, [](int, int) { return stage_test::Rgba{0, 0, 0, 0}; });
  // Small dots scattered far apart, as on a lane's markings layer.
  writePicture(bundle.dir(), "dots", 300, 200, true, [](int x, int y) {
    const int dots[][2] = {{20, 20}, {250, 30}, {100, 150}, {280, 190}, {150, 90}};
    for (const auto& d : dots) {
      if (std::abs(x - d[0]) <= 2 && std::abs(y - d[1]) <= 2) return stage_test::Rgba{255, 255, 0, uint8_t(90 + 30 * (x - d[0]))};
    }
    return stage_test::Rgba{0, 0, 0, 0};
  });
  castBackdropAnd(members, director, {"speck", "rim", "solid", "tile", "clear", "dots"});

  struct Shown {
    int member, h, v;
    uint32_t width = 0, height = 0;
    float rotation = 0, blend = 100;
    bool flipH = false, flipV = false;
  };
  const Shown shown[] = {
      {1, 0, 0},
      {2, 100, 100},
      {2, 210, 130, 290, 90},                  // stretched
      {2, 120, 300, 0, 0, 0, 100, true, true},  // flipped both ways
      {2, 200, 330, 0, 0, 33},                 // turned
      {2, 60, 200, 0, 0, 0, 45},               // faded
      {3, 270, 60},
      {3, 200, 200, 90, 40, 15},
      {4, 260, 400},
      {4, 150, 440, 0, 0, 0, 70},  // opaque picture, faded: blended
      {5, 30, 30},
      {5, 300, 250, 0, 0, 10},
      {6, 160, 240},
      {7, 160, 240},
      {7, 150, 250, 317, 213},                  // stretched by odd amounts
      {7, 170, 230, 0, 0, 0, 100, true, false},  // mirrored
      {7, 165, 245, 0, 0, 0, 55},                // faded
      {7, 140, 260, 0, 0, 20},                   // turned: drawn in one box
      {2, 1000, 240},  // off the stage
      {2, -60, 20},    // partly off it
  };
  int c = 0;
  for (const Shown& s : shown) {
    DirSprite& sp = sprites[c++];
    sp.member = s.member;
    sp.locH = s.h;
    sp.locV = s.v;
    sp.width = s.width;
    sp.height = s.height;
    sp.rotation = s.rotation;
    sp.blend = s.blend;
    sp.flipH = s.flipH;
    sp.flipV = s.flipV;
    sp.puppet = true;
  }
  for (int i = 0; i < c; ++i) director.prepareForDisplay(movie, sprites.data(), i, members.data());
  for (int i = 0; i < c; ++i) {
    if (sprites[i].width == 0) sprites[i].width = members[sprites[i].member].width;
    if (sprites[i].height == 0) sprites[i].height = members[sprites[i].member].height;
  }
  // One more as a free quad, not a parallelogram, as the 3D sprites draw.
  DirSprite& quad = sprites[c++];
  quad.member = 2;
  quad.puppet = true;
  quad.quad = DirQuad{{{20, 250}, {200, 230}, {230, 360}, {10, 330}}};

  bool landscape = false;
  auto render = [&](bool whole) {
    stage_test::setPortraitStage();
    if (landscape) {
      // The game's landscape projection: a quarter turn.
      glMatrixMode(GL_PROJECTION);
      glLoadIdentity();
      glRotatef(90, 0, 0, 1);
      glOrthof(0, 480, 160, 480, -1, 1);
      glMatrixMode(GL_MODELVIEW);
    }
    stage_test::clearTo(0.2f, 0.1f, 0.3f);
    director.displayAllSprites(movie, sprites.data(), members.data());
    if (!whole) return gl.readPixels();
    // The same channels in the same order, each drawn whole, every one after the first blended.
    stage_test::clearTo(0.2f, 0.1f, 0.3f);
    const int32_t* list = director.spriteDisplayList();
    EXPECT_FALSE(glIsEnabled(GL_SCISSOR_TEST));
    for (int k = 0; list[k] >= 0; ++k) {
      const DirSprite& s = sprites[list[k]];
      if (k == 0) {
        glDisable(GL_BLEND);
      } else {
        glEnable(GL_BLEND);
      }
      if (s.blend > 99.5f) {
        glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
        glColor4f(1, 1, 1, 1);
      } else {
        const float a = s.blend / 100.0f;
        glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
        glColor4f(a, a, a, a);
      }
      if (s.quadActive) {
        s.drawImage->drawAtQuad(s.drawQuad.pt);
      } else {
        glPushMatrix();
        glLoadIdentity();
        glTranslatef(float(s.locH - movie.stageLeft), float(movie.stageBottom - s.locV), 0);
        glRotatef(-s.rotation, 0, 0, 1);
        s.drawImage->drawAtQuad(s.drawQuad.pt);
        glPopMatrix();
      }
    }
    glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    glColor4f(1, 1, 1, 1);
    return gl.readPixels();
  };
  const auto drawn = render(false);
  const auto whole = render(true);
  ASSERT_EQ(drawn.size(), whole.size());
  int differing = 0;
  for (size_t i = 0; i < drawn.size(); ++i) differing += drawn[i] != whole[i];
  EXPECT_EQ(differing, 0);
  landscape = true;
  const auto drawnTurned = render(false);
  const auto wholeTurned = render(true);
  differing = 0;
  for (size_t i = 0; i < drawnTurned.size(); ++i) differing += drawnTurned[i] != wholeTurned[i];
  EXPECT_EQ(differing, 0) << "landscape";
  EXPECT_NE(drawnTurned, drawn);
  // The sprites did show: the speck at (100, 100) is registered at its centre.
  EXPECT_GT(stage_test::at(drawn, 140, 70).r, 200);
  EXPECT_TRUE(sprites[c - 1].quadActive);
  // The stage leaves the scissor test as it found it, box included.
  GLint box[4];
  glGetIntegerv(GL_SCISSOR_BOX, box);
  EXPECT_EQ(box[2], 320);
  EXPECT_EQ(box[3], 480);
}

// Opacity above 99.5 is drawn as fully opaque; 99.5 itself is already faded.
TEST_F(StageRenderTest, OnlyOpacityAbove99AndAHalfIsDrawnOpaque) {
  bundle.writePng("backdrop", 320, 480, {0, 0, 0, 255}, false);
  bundle.writePng("white", 40, 40, {255, 255, 255, 255}, false);
  bundle.writePng("paper", 320, 480, {255, 255, 255, 255}, false);
  castBackdropAnd(members, director, {"white", "paper"});
  const struct {
    float blend;
    int low, high;  // the white sprite's red channel over black
  } cases[] = {{100, 255, 255}, {99.6f, 255, 255}, {99.5f, 250, 254}, {50, 125, 130}};
  for (const auto& c : cases) {
    for (int i = 0; i < 2; ++i) {
      DirSprite& sp = sprites[i];
      sp = DirSprite{};
      sp.member = i + 1;
      sp.locH = i == 0 ? 0 : 160;
      sp.locV = i == 0 ? 0 : 240;
      sp.blend = i == 0 ? 100 : c.blend;
      sp.puppet = true;
      director.prepareForDisplay(movie, sprites.data(), i, members.data());
      sp.width = members[sp.member].width;
      sp.height = members[sp.member].height;
    }
    stage_test::setPortraitStage();
    stage_test::clearTo(0, 0, 0);
    director.displayAllSprites(movie, sprites.data(), members.data());
    const int red = stage_test::at(gl.readPixels(), 160, 240).r;
    EXPECT_GE(red, c.low) << c.blend;
    EXPECT_LE(red, c.high) << c.blend;
  }
  // Faded, an opaque picture is still blended, not drawn alone: over white,
  // white stays white.
  sprites[0].member = 3;
  sprites[0].locH = 160;
  sprites[0].locV = 240;
  director.prepareForDisplay(movie, sprites.data(), 0, members.data());
  sprites[0].width = members[3].width;
  sprites[0].height = members[3].height;
  sprites[1].blend = 99.5f;
  stage_test::setPortraitStage();
  stage_test::clearTo(0, 0, 0);
  director.displayAllSprites(movie, sprites.data(), members.data());
  EXPECT_EQ(stage_test::at(gl.readPixels(), 160, 240).r, 255);
}

// Frame after frame on one surface, the stage draws again only where a
// picture changed: every frame must come out as when drawn whole, and
// drawing by anything else that is noted makes the next frame whole again.
TEST_F(StageRenderTest, RedrawingOnlyWhatChangedLeavesTheSamePixels) {
  writePicture(bundle.dir(), "backdrop", 320, 480, false,
               [](int x, int y) { return stage_test::Rgba{uint8_t(x * 7), uint8_t(y * 3), uint8_t((x ^ y) & 0xFF), 255}; });
  writePicture(bundle.dir(), "speck", 60, 50, true, [](int x, int y) {
    const float d = std::hypot(x - 30.0f, y - 25.0f) / 22.0f;
    return stage_test::Rgba{250, uint8_t(x * 4), 30, uint8_t(d >= 1 ? 0 : 255 * (1 - d))};
  });
  writePicture(bundle.dir(), "solid", 70, 50, false, [](int x, int y) { return stage_test::Rgba{uint8_t(x * 3), 90, uint8_t(y * 5), 255}; });
  writePicture(bundle.dir(), "ring", 40, 40, true, [](int x, int y) {
    const float d = std::hypot(x - 19.5f, y - 19.5f);
    return d > 12 && d < 18 ? stage_test::Rgba{20, 200, 255, 180} : stage_test::Rgba{0, 0, 0, 0};
  });
  castBackdropAnd(members, director, {"speck", "solid", "ring"});

  struct Shown {
    int member, h, v;
    float blend = 100;
    bool visible = true;
  };
  using Frame = std::vector<Shown>;
  // Frame by frame: one picture moved, one faded, one hidden, two changed at
  // once, nothing changed, a picture swapped, most of them moved.
  const Frame base = {{1, 0, 0}, {2, 60, 80}, {3, 200, 150}, {2, 100, 100}, {4, 160, 300}, {2, 250, 400}, {4, 40, 420}};
  std::vector<Frame> frames(8, base);
  frames[1][1].h = 70;
  frames[2] = frames[1];
  frames[2][3].blend = 40;
  frames[3] = frames[2];
  frames[3][4].visible = false;
  frames[4] = frames[3];
  frames[4][4].visible = true;
  frames[4][6].v = 380;
  frames[5] = frames[4];
  frames[6] = frames[5];
  frames[6][2].member = 4;
  for (size_t i = 1; i < frames[7].size(); ++i) frames[7][i].h += 13;

  auto show = [&](const Frame& f) {
    for (size_t i = 0; i < f.size(); ++i) {
      DirSprite& sp = sprites[i];
      sp.member = f[i].member;
      sp.locH = f[i].h;
      sp.locV = f[i].v;
      sp.blend = f[i].blend;
      sp.visible = f[i].visible;
      sp.puppet = true;
    }
  };
  platform::gl::Surface& surface = gl.surface();
  auto draw = [&](const Frame& f) {
    show(f);
    stage_test::setPortraitStage();
    director.displayAllSprites(movie, sprites.data(), members.data());
    auto pixels = gl.readPixels();
    surface.present();
    return pixels;
  };
  std::vector<std::vector<uint8_t>> kept, whole;
  for (const Frame& f : frames) kept.push_back(draw(f));
  for (const Frame& f : frames) {
    surface.touchContent();
    whole.push_back(draw(f));
  }
  for (size_t i = 0; i < frames.size(); ++i) {
    SCOPED_TRACE(i);
    ASSERT_EQ(kept[i].size(), whole[i].size());
    int differing = 0;
    for (size_t p = 0; p < kept[i].size(); ++p) differing += kept[i][p] != whole[i][p];
    EXPECT_EQ(differing, 0);
  }
  EXPECT_NE(whole[1], whole[0]);
  EXPECT_EQ(whole[5], whole[4]);

  // Only the changed boxes were drawn: a mark left where nothing changed
  // stays, until the drawing that made it is noted.
  auto mark = [&] {
    glEnable(GL_SCISSOR_TEST);
    glScissor(300, 10, 8, 8);
    stage_test::clearTo(1, 0, 1);
    glDisable(GL_SCISSOR_TEST);
    glScissor(0, 0, 320, 480);
  };
  Frame moved = frames.back();  // the last one drawn
  moved[1].v += 5;
  mark();
  const auto marked = draw(moved);
  EXPECT_EQ(stage_test::at(marked, 303, 466).r, 255);
  EXPECT_EQ(stage_test::at(marked, 303, 466).g, 0);
  EXPECT_NE(marked, whole.back());
  mark();
  surface.touchContent();
  const auto cleaned = draw(moved);
  EXPECT_EQ(stage_test::at(cleaned, 303, 466).r, stage_test::at(whole.back(), 303, 466).r);
  EXPECT_EQ(stage_test::at(cleaned, 303, 466).g, stage_test::at(whole.back(), 303, 466).g);
  // Drawing over a box that is noted with the box: that box is drawn again.
  mark();
  surface.touchContent(platform::gl::Surface::PixelBox{300, 10, 8, 8});
  EXPECT_EQ(draw(moved), cleaned);
}
