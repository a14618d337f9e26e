/*
 * Checks the Sprite3D camera and its fixed table of 3D objects, each of which drives one sprite
 * channel by writing its quad, depth and visibility at render time. The fixture builds cleared
 * member and sprite tables, makes member 40 look like a loaded 64 x 32 bitmap registered at its
 * centre, puts it on channel 20 and sets up a 320-wide camera whose reads give a lens of 160 and a
 * centre row of 240. Objects are created, moved, scaled or banked, and only show their effect on
 * the sprite after renderSprite3dObject.
 */
#include "stage/Sprite3D.h"

#include <gtest/gtest.h>

#include <vector>

#include "stage/Director.h"
#include "stage/tests/stage_fixture.h"

namespace {

class Sprite3DTest : public ::testing::Test {
 protected:
  Sprite3DTest() : members(kDirMemberCount), sprites(kDirSpriteCount) {
    Director::clearAllMembers(members.data());
    Director::clearAllSprites(sprites.data());
    // A loaded-looking 64 x 32 member registered at its centre (no texture needed here).
    members[40].type = kDirMemberBitmap;
    members[40].width = 64;
    members[40].height = 32;
    members[40].regPoint = {32, 16};
    sprites[20].member = 40;
    camera.initCamera3d(320, 480, 160, 240, 0, 0, 0, 90);
  }
  std::vector<DirMember> members;
  std::vector<DirSprite> sprites;
  Sprite3D camera;
};

}  // namespace

TEST_F(Sprite3DTest, CameraSetUp) {
  // At a 90 degree field across 320 points the lens distance equals half the width, 160.
  EXPECT_NEAR(Sprite3D::screenDistance(90, 320), 160, 0.01);
  EXPECT_NEAR(camera.read3dCameraLens(), 160, 0.01);
  EXPECT_EQ(camera.read3dCameraSw(), 320);
  EXPECT_EQ(camera.read3dCameraSy(), 240);
  camera.move3dCamera2Pos(10, 20, 30);
  // X and Z read back negated; move3dCamera then adds its deltas to X and Z and subtracts them
  // from Y: -10 + 1 = -9, 20 - 2 = 18, -30 + 3 = -27.
  EXPECT_EQ(camera.read3dCameraX(), -10);
  EXPECT_EQ(camera.read3dCameraY(), 20);
  EXPECT_EQ(camera.read3dCameraZ(), -30);
  camera.move3dCamera(1, 2, 3);
  EXPECT_EQ(camera.read3dCameraX(), -9);
  EXPECT_EQ(camera.read3dCameraY(), 18);
  EXPECT_EQ(camera.read3dCameraZ(), -27);
  camera.write3dCameraX(5);  // stored as given
  EXPECT_EQ(camera.read3dCameraX(), 5);
  // Projection truncates toward zero, so 10.9 and -10.9 give 10 and -10.
  EXPECT_EQ(camera.project2CameraX(10.9f, 160), 10);
  EXPECT_EQ(camera.project2CameraX(-10.9f, 160), -10);
}

TEST_F(Sprite3DTest, FlatPictureProjectsOntoItsChannelAsAQuad) {
  int n = camera.create3dfrom2dSpriteSprnumXYZScale(sprites.data(), members.data(), 20, 0, 0, 160, 1);
  ASSERT_EQ(n, 0);
  EXPECT_TRUE(sprites[20].puppet);
  camera.renderSprite3dObject(sprites.data(), n);
  const DirSprite& s = sprites[20];
  // At depth 160, equal to the lens, scale 1 keeps the 64 x 32 member at its own size, centred on
  // (160, 240).
  EXPECT_EQ(s.quad, (DirQuad{{{128, 224}, {192, 224}, {192, 256}, {128, 256}}}));
  EXPECT_EQ(s.member, 40);
  // The sprite's depth is the object's distance negated.
  EXPECT_EQ(s.locZ, -160);
  EXPECT_TRUE(s.visible);
  EXPECT_EQ(camera.readSx3dObject(n), 160);
  EXPECT_EQ(camera.readSy3dObject(n), 240);
  EXPECT_EQ(camera.readSw3dObject(n), 64);
  EXPECT_EQ(camera.readSh3dObject(n), 32);

  // Twice as far: half the size; scaled by 2: back to full size.
  camera.position3dObject(n, 0, 0, 320);
  camera.renderSprite3dObject(sprites.data(), n);
  EXPECT_EQ(camera.readSw3dObject(n), 32);
  camera.writeScale3dObject(n, 2);
  camera.renderSprite3dObject(sprites.data(), n);
  EXPECT_EQ(camera.readSw3dObject(n), 64);

  // Banked a quarter turn: standing up.
  camera.writeScale3dObject(n, 1);
  camera.position3dObject(n, 0, 0, 160);
  camera.writeBank3dObject(n, 90);
  camera.renderSprite3dObject(sprites.data(), n);
  EXPECT_NEAR(camera.readSw3dObject(n), 32, 1);
  EXPECT_NEAR(camera.readSh3dObject(n), 64, 1);
}

// Corners at z -50 and 1 project alike, so the corners at z 0.5 or below also land as if at depth
// 1.
TEST_F(Sprite3DTest, CornersBehindTheCameraProjectAtDepthOne) {
  int n = camera.make3dObject(sprites.data(), 21, -1, -1, -50, 1, -1, 0, 1, 1, 0.5f, -1, 1, 1, 40, 0, 0, 0);
  camera.renderSprite3dObject(sprites.data(), n);
  // Every corner at depth 1: lens 160 times the coordinate.
  EXPECT_EQ(sprites[21].quad.pt[0], (stage::Point{160 + 160, 240 - 160}));
  EXPECT_EQ(sprites[21].quad.pt[3], (stage::Point{160 - 160, 240 - 160}));
}

TEST_F(Sprite3DTest, DepthModesPointsAndEnabling) {
  int n = camera.make3dObject(sprites.data(), 22, -1, -1, 100, 1, -1, 100, 1, 1, 100, -1, 1, 100, 40, 0, 0, 0);
  camera.setNoZSortType3dObject(n);
  camera.renderSprite3dObject(sprites.data(), n);
  // Without depth sorting, the channel number becomes locZ.
  EXPECT_EQ(sprites[22].locZ, 22);
  camera.setZSort3dObject(n, 7);
  camera.renderSprite3dObject(sprites.data(), n);
  EXPECT_EQ(sprites[22].locZ, 7);
  camera.setNormalType3dObject(n);
  camera.renderSprite3dObject(sprites.data(), n);
  EXPECT_EQ(sprites[22].locZ, -100);

  auto before = sprites[22].quad;
  camera.writeZPnt3dObject(n, 0, 5);
  camera.writeZPnt3dObject(n, 5, 5);
  camera.renderSprite3dObject(sprites.data(), n);
  // Point writes at indices 0 and 5 leave the quad as it was.
  EXPECT_EQ(sprites[22].quad, before);
  camera.writeXPnt3dObject(n, 2, 3);  // corner 2 becomes the quad's first point
  camera.renderSprite3dObject(sprites.data(), n);
  // An x of 3 at depth 100 moves by 160 * 3 / 100 = 4.8 points, truncated to 4.
  EXPECT_EQ(sprites[22].quad.pt[0].x, 160 + 4);

  camera.enable3dObjectIndexerEnab(sprites.data(), n, false);
  EXPECT_FALSE(sprites[22].visible);
  sprites[22].member = -1;
  // A disabled object is skipped entirely, so the marker member of -1 survives the render.
  camera.renderSprite3dObject(sprites.data(), n);  // disabled: untouched
  EXPECT_EQ(sprites[22].member, -1);
  camera.enableAll3dObjectsEnab(sprites.data(), true);
  EXPECT_TRUE(sprites[22].visible);
}

TEST_F(Sprite3DTest, NinthObjectIsRefused) {
  for (int i = 0; i < Sprite3D::kMaxObjects; ++i)
    EXPECT_EQ(camera.make3dObject(sprites.data(), i, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 40, 0, 0, 10), i);
  EXPECT_EQ(camera.make3dObject(sprites.data(), 9, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 40, 0, 0, 10), -1);
  // Index 8 is past the table, so reads give -1 and renders do nothing.
  EXPECT_EQ(camera.readImage3dObject(8), -1);
  camera.renderSprite3dObject(sprites.data(), 8);  // out of range: nothing
  // Clearing the table frees every slot, so the next object takes index 0 again.
  camera.initSprite3D();
  EXPECT_EQ(camera.make3dObject(sprites.data(), 9, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 40, 0, 0, 10), 0);
}
