// The lane scene drawn headless: a frame is saved and checked against where the camera puts things.
#include <gtest/gtest.h>

#include <GLES/gl.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bundle/bundle_paths.h"
#include "engine/lane/Bowling3D.h"
#include "engine/texture/TextureGL.h"
#include "platform/foundation/bundle.h"
#include "platform/testing/temp_dir.h"
#include "platform/gl/headless_context.h"
#include "platform/image/image.h"

namespace fs = std::filesystem;

namespace {

constexpr int kW = 320, kH = 480;

struct Px {
  int r, g, b;
};

class LaneSceneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    try {
      gl_ = std::make_unique<platform::gl::HeadlessContext>(kW, kH);
    } catch (const std::exception& e) {
      GTEST_SKIP() << e.what();
    }
    platform::Bundle::setMainResourceDir(bundle::kBuiltResourceDir);
    dir_ = tmp_.path();
    scene_ = std::make_unique<Bowling3D>();
    ASSERT_TRUE(scene_->InitApplication());
    std::srand(2024);
    scene_->SetLaneTheme(0);
  }
  void TearDown() override {
    scene_.reset();  // textures go while the context is still current
    gl_.reset();
  }

  void rack(const std::array<bool, 10>& standing, int colour = 0) {
    scene_->ResetWorld();
    scene_->RebuildScene(standing.data(), colour, 4);
    for (int i = 0; i < 98; ++i) scene_->StepPhysics(0.005f, true);
  }

  // One 3D frame as the application object runs it: update, then draw.
  std::vector<std::uint8_t> frame() {
    scene_->UpdateScene(1.0 / 30.0);
    EXPECT_TRUE(scene_->RenderScene());
    glFinish();
    return gl_->readPixels();
  }

  // Window pixel (column, row from the top) of a world point through the scene's camera.
  bool project(const Vec3f& p, int& col, int& row) const {
    Matrix4f m = scene_->ViewMatrix;
    m.Multiply(scene_->ProjMatrix);
    float x = m.e11 * p.X + m.e21 * p.Y + m.e31 * p.Z + m.e41;
    float y = m.e12 * p.X + m.e22 * p.Y + m.e32 * p.Z + m.e42;
    float w = m.e14 * p.X + m.e24 * p.Y + m.e34 * p.Z + m.e44;
    if (w <= 0) return false;
    col = static_cast<int>((x / w + 1) * 0.5f * kW);
    row = kH - 1 - static_cast<int>((y / w + 1) * 0.5f * kH);
    return col >= 0 && col < kW && row >= 0 && row < kH;
  }

  static Px at(const std::vector<std::uint8_t>& f, int col, int row) {
    const std::uint8_t* p = &f[(static_cast<std::size_t>(row) * kW + col) * 4];
    return {p[0], p[1], p[2]};
  }

  // Whether a near-white (pin) pixel lies within `r` pixels of (col, row).
  static bool whiteNear(const std::vector<std::uint8_t>& f, int col, int row, int r = 2) {
    for (int dy = -r; dy <= r; ++dy)
      for (int dx = -r; dx <= r; ++dx) {
        int c = col + dx, w = row + dy;
        if (c < 0 || c >= kW || w < 0 || w >= kH) continue;
        Px p = at(f, c, w);
        int lo = std::min({p.r, p.g, p.b}), hi = std::max({p.r, p.g, p.b});
        if (lo > 120 && hi - lo < 50) return true;
      }
    return false;
  }

  void save(const std::vector<std::uint8_t>& f, const std::string& name) {
    platform::image::Image im;
    im.width = kW;
    im.height = kH;
    im.hasAlpha = false;
    im.rgba = f;
    for (std::size_t i = 3; i < im.rgba.size(); i += 4) im.rgba[i] = 255;  // the frame as shown
    EXPECT_TRUE(platform::image::writePng(dir_ / name, im));
    // Kept beside the build for a look by eye.
    if (const char* build = std::getenv("BOWLING_BUILD_DIR")) {
      fs::create_directories(fs::path(build) / "artifacts");
      platform::image::writePng(fs::path(build) / "artifacts" / name, im);
    }
  }

  std::unique_ptr<platform::gl::HeadlessContext> gl_;
  std::unique_ptr<Bowling3D> scene_;
  platform::testutil::TempDir tmp_;
  fs::path dir_;
};

TEST_F(LaneSceneTest, AllTexturesOfTheSceneLoad) {
  EXPECT_NE(scene_->LaneTexture, nullptr);
  EXPECT_NE(scene_->PinTexture, nullptr);
  EXPECT_NE(scene_->BallTexture, nullptr);
  EXPECT_NE(scene_->UpperBoxTexture, nullptr);
  EXPECT_NE(scene_->BackdropTexture, nullptr);
  EXPECT_NE(scene_->ShineTexture, nullptr);
  EXPECT_EQ(scene_->BallShineMesh.pTex, scene_->ShineTexture);
  EXPECT_EQ(scene_->PinMesh.stride, 32);
  EXPECT_EQ(scene_->PinMesh.Count, 8 * (2 * 13 - 4) * 3);

  // The current theme reloads nothing; theme 2 looks like theme 0.
  TextureGL* lane = scene_->LaneTexture;
  scene_->SetLaneTheme(0);
  EXPECT_EQ(scene_->LaneTexture, lane);
  scene_->SetLaneTheme(1);
  ASSERT_NE(scene_->LaneTexture, nullptr);
  scene_->SetLaneTheme(2);
  ASSERT_NE(scene_->LaneTexture, nullptr);
  EXPECT_EQ(scene_->LaneMesh.pTex, scene_->LaneTexture);
  EXPECT_EQ(scene_->UpperBoxMesh.pTex, scene_->UpperBoxTexture);
}

TEST_F(LaneSceneTest, FrameShowsLanePinsAndReflectionsWhereTheCameraPutsThem) {
  std::array<bool, 10> none{};
  rack(none);
  for (int i = 0; i < 4; ++i) frame();  // past the frames that hold old reflections
  std::vector<std::uint8_t> empty = frame();

  std::array<bool, 10> all;
  all.fill(true);
  rack(all);
  std::vector<std::uint8_t> full = frame();
  save(full, "lane_scene.png");

  // Not blank: many colours, and wood (warm, red over blue) down the middle of the lane.
  std::vector<bool> seen(1 << 15);
  int colours = 0;
  for (std::size_t i = 0; i < full.size(); i += 4) {
    int key = (full[i] >> 3) << 10 | (full[i + 1] >> 3) << 5 | (full[i + 2] >> 3);
    if (!seen[key]) seen[key] = true, ++colours;
  }
  EXPECT_GT(colours, 200);
  int col, row;
  ASSERT_TRUE(project(Vec3f(0.2f, 0, -0.8f), col, row));
  Px wood = at(full, col, row);
  EXPECT_GT(wood.r, wood.b + 40);

  for (int pin : {0, 1, 2, 6, 9}) {
    SCOPED_TRACE("pin index " + std::to_string(pin));
    const Matrix4f& m = scene_->GetPinInst(pin)->Mat;
    ASSERT_TRUE(project(Vec3f(m.e41, m.e42 + 0.04f, m.e43), col, row));
    EXPECT_TRUE(whiteNear(full, col, row));
    EXPECT_FALSE(whiteNear(empty, col, row));
    // Its reflection shows through the polished lane.
    ASSERT_TRUE(project(Vec3f(m.e41, -(m.e42 - 0.02f), m.e43), col, row));
    Px with = at(full, col, row), without = at(empty, col, row);
    EXPECT_GT(std::abs(with.r - without.r) + std::abs(with.g - without.g) + std::abs(with.b - without.b), 30)
        << with.r << "," << with.g << "," << with.b << " over " << without.r << "," << without.g << "," << without.b;
  }
}

TEST_F(LaneSceneTest, OverheadCameraLooksStraightDownWithARoll) {
  std::array<bool, 10> all;
  all.fill(true);
  rack(all);
  const Vec3f eye(0, 6, -1), target(0, 0, -1);
  scene_->SetCamera(&eye, &target, 45);
  std::vector<std::uint8_t> f = frame();
  save(f, "lane_scene_overhead.png");
  for (float e : {scene_->ViewMatrix.e11, scene_->ViewMatrix.e22, scene_->ViewMatrix.e33})
    ASSERT_FALSE(std::isnan(e));
  // The lane runs across the screen; the front pins are in view, the back rows beyond the edge.
  int inView = 0;
  for (int pin = 0; pin < 10; ++pin) {
    const Matrix4f& m = scene_->GetPinInst(pin)->Mat;
    int col, row;
    if (!project(Vec3f(m.e41, m.e42 + 0.17f, m.e43), col, row) || col > kW - 4) continue;
    ++inView;
    EXPECT_TRUE(whiteNear(f, col, row)) << "pin index " << pin;  // its head, seen from above
  }
  EXPECT_GE(inView, 3);
  int col, row;
  ASSERT_TRUE(project(Vec3f(0, 0, -1), col, row));
  EXPECT_NEAR(col, kW / 2, 2);
  EXPECT_NEAR(row, kH / 2, 2);
  Px wood = at(f, col, row);
  EXPECT_GT(wood.r, wood.b + 40);
}

TEST_F(LaneSceneTest, ThrownBallIsDrawnInItsColour) {
  struct Ball {
    int colour;
    const char* name;
  };
  for (Ball b : {Ball{0, "black"}, Ball{1, "red"}, Ball{2, "green"}, Ball{7, "purple"}}) {
    SCOPED_TRACE(b.name);
    std::array<bool, 10> all;
    all.fill(true);
    rack(all, b.colour);
    // Before the throw the ball is out of the world and not drawn.
    std::vector<std::uint8_t> before = frame();
    Vec3f pos(0.1f, 0, -1.6f), vel(0, 0, 0.5f);
    scene_->ThrowBall(&pos, &vel, nullptr);
    std::vector<std::uint8_t> f = frame();
    if (b.colour == 2) save(f, "lane_scene_ball.png");
    const Matrix4f& m = scene_->GetBallInst()->Mat;
    int col, row;
    ASSERT_TRUE(project(Vec3f(m.e41, m.e42 - 0.04f, m.e43), col, row));
    // Average over a small patch below the highlight.
    int r = 0, g = 0, bl = 0, n = 0;
    for (int dy = -2; dy <= 2; ++dy)
      for (int dx = -2; dx <= 2; ++dx) {
        Px p = at(f, col + dx, row + dy);
        r += p.r, g += p.g, bl += p.b, ++n;
      }
    r /= n, g /= n, bl /= n;
    Px lane = at(before, col, row);
    switch (b.colour) {
      case 0:
        EXPECT_LT(r + g + bl, 200);
        break;
      case 1:
        EXPECT_GT(r, g + 40);
        EXPECT_GT(r, bl + 40);
        break;
      case 2:
        EXPECT_GT(g, r + 30);
        EXPECT_GT(g, bl + 30);
        break;
      default:
        EXPECT_GT(bl, g + 20);
        EXPECT_GT(r, g + 10);
        break;
    }
    EXPECT_GT(std::abs(lane.r - r) + std::abs(lane.g - g) + std::abs(lane.b - bl), 60);
  }
}

}  // namespace
