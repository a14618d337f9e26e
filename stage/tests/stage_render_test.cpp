// A whole stage frame from a score and cast of the test's own, rendered
// headless, saved as PNG and checked where the score puts each sprite.

#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>
#include <utility>

#include "platform/foundation/property_list.h"
#include "platform/image/image.h"
#include "stage/Director.h"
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
