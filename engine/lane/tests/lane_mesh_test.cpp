// Mesh building of the lane scene: the lathe and the welded pin mesh (no GL needed).
#include <gtest/gtest.h>


#include <cmath>
#include <filesystem>
#include <set>
#include <string>

#include "engine/lane/Bowling3D.h"
#include "engine/lane/RenMesh.h"
#include "platform/foundation/bundle.h"
#include "platform/testing/temp_dir.h"

namespace {

// Reads vertex i from a tightly packed xyz array.
Vec3f at(const float* a, int i) { return {a[i * 3], a[i * 3 + 1], a[i * 3 + 2]}; }

TEST(MakeLatheTest, CountsAndCaps) {
  const float profile[5 * 3] = {1, 0, 0, 0.5f, 1, 0.3f, 0, 1, 0.6f, -0.5f, 1, 0.8f, -1, 0, 1};
  const float uv[4] = {0, 0, 1, 1};
  EXPECT_EQ(MakeLathe(profile, 5, 8, uv, nullptr, nullptr, nullptr), 8 * (2 * 5 - 4) * 3);
  // 40 segments are cut to 32, so 32*(2*5-4)*3.
  EXPECT_EQ(MakeLathe(profile, 5, 40, uv, nullptr, nullptr, nullptr), 32 * 6 * 3);  // segments capped at 32
  EXPECT_EQ(MakeLathe(profile, 2, 8, uv, nullptr, nullptr, nullptr), 0);
  float* verts = nullptr;
  // Fewer than 3 points are rejected before any allocation, so the array stays null.
  EXPECT_EQ(MakeLathe(profile, 2, 8, uv, &verts, nullptr, nullptr), 0);
  EXPECT_EQ(verts, nullptr);

  // A caller's array is filled in place; a null one is allocated.
  float given[8 * 6 * 3 * 3];
  float* mine = given;
  float* uvs = nullptr;
  // Positions go into the stack array, normals are skipped, and uvs are allocated.
  int n = MakeLathe(profile, 5, 8, uv, &mine, nullptr, &uvs);
  EXPECT_EQ(mine, given);
  ASSERT_NE(uvs, nullptr);
  for (int i = 0; i < n; ++i) {
    EXPECT_GE(uvs[i * 2], 0.0f);
    EXPECT_LE(uvs[i * 2], 1.0f);
  }
  delete[] uvs;
}

TEST(MakeLatheTest, BallSurfaceFacesOutwards) {
  const float r = 0.109f, pi = 3.14159265f;
  float profile[16 * 3];
  // This builds a half circle of radius r: heights run from r down to -r and radii follow r sin a.
  // The ends become poles, with v going from 0 to 7/8 and back.
  for (int k = 0; k < 8; ++k) {
    float a = k * pi / 16;
    profile[k * 3] = r * std::cos(a), profile[k * 3 + 1] = r * std::sin(a), profile[k * 3 + 2] = k / 8.0f;
    profile[(15 - k) * 3] = -r * std::cos(a), profile[(15 - k) * 3 + 1] = r * std::sin(a);
    profile[(15 - k) * 3 + 2] = k / 8.0f;
  }
  const float uvRect[4] = {0.25f, 0.1f, 0.75f, 0.9f};
  float *v = nullptr, *nrm = nullptr, *uv = nullptr;
  const int n = MakeLathe(profile, 16, 16, uvRect, &v, &nrm, &uv);
  // 16 segments and 2*16-4 = 28 give 1344 vertices.
  ASSERT_EQ(n, 16 * 28 * 3);
  for (int i = 0; i < n; ++i) {
    Vec3f p = at(v, i), q = at(nrm, i);
    EXPECT_LE(std::sqrt(p.LengthSquared()), r + 1e-5f);
    EXPECT_NEAR(q.LengthSquared(), 1.0f, 1e-3f);
    EXPECT_GT(Vec3f::Dot(p, q), 0.0f);  // normals point away from the centre
    EXPECT_GE(uv[i * 2], 0.25f - 1e-6f);
    EXPECT_LE(uv[i * 2], 0.75f + 1e-6f);
    EXPECT_GE(uv[i * 2 + 1], 0.1f - 1e-6f);
    EXPECT_LE(uv[i * 2 + 1], 0.9f + 1e-6f);
  }
  // Counter-clockwise seen from outside, so back-face culling keeps the near side.
  for (int t = 0; t < n / 3; ++t) {
    Vec3f a = at(v, t * 3), b = at(v, t * 3 + 1), c = at(v, t * 3 + 2);
    Vec3f face = Vec3f::Cross(b - a, c - a);
    // Triangles of near-zero area have no dependable facing and are skipped.
    if (face.LengthSquared() < 1e-14f) continue;
    // a+b+c is three times the centroid, which points out from the ball's centre at the origin.
    EXPECT_GT(Vec3f::Dot(face, a + b + c), 0.0f) << "triangle " << t;
  }
  delete[] v;
  delete[] nrm;
  delete[] uv;
}

class PinMeshTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The directory lives for the whole suite and holds no textures, so only meshes are built.
    static platform::testutil::TempDir dir;
    platform::Bundle::setMainResourceDir(dir.path());  // no textures: meshes only
  }
};

TEST_F(PinMeshTest, PinIsOneSmoothIndexedMeshWithAFlatBase) {
  Bowling3D scene;
  scene.BuildPins();
  const RenMesh& m = scene.PinMesh;
  // 8 segments and 22 = 2*13-4 give 528 corners.
  ASSERT_EQ(m.Count, 8 * 22 * 3);
  EXPECT_EQ(m.stride, 32);
  // Positions, normals and uvs share one interleaved block, 8 floats per vertex as pos and nor
  // read below.
  EXPECT_EQ(m.pVerts, m.pNorms);
  EXPECT_EQ(m.pVerts, m.pUVs);
  // 13 is lighting, depth write and depth less, with culling off.
  EXPECT_EQ(m.Flags, 13);
  ASSERT_NE(m.pIdx, nullptr);
  int maxIndex = 0;
  for (int i = 0; i < m.Count; ++i) maxIndex = std::max(maxIndex, static_cast<int>(m.pIdx[i]));
  // Welding leaves one vertex per ring point and pole (side and base cap separately).
  std::set<int> used(m.pIdx, m.pIdx + m.Count);
  // The indices used run from 0 to maxIndex with no gaps.
  EXPECT_EQ(static_cast<int>(used.size()), maxIndex + 1);
  // Having fewer vertices than triangles shows that shared corners were welded.
  EXPECT_LT(maxIndex + 1, m.Count / 3);

  const float* block = m.pVerts;
  auto pos = [&](int u) { return Vec3f(block[u * 8], block[u * 8 + 1], block[u * 8 + 2]); };
  auto nor = [&](int u) { return Vec3f(block[u * 8 + 3], block[u * 8 + 4], block[u * 8 + 5]); };
  const float half = scene.PinHeight * 0.5f;
  // The last 24 corners are the 8 triangles of the flat base cap.
  for (int i = m.Count - 24; i < m.Count; ++i) {  // the base cap
    Vec3f n = nor(m.pIdx[i]);
    EXPECT_EQ(n.X, 0.0f);
    EXPECT_EQ(n.Y, -1.0f);
    EXPECT_NEAR(pos(m.pIdx[i]).Y, -half, 1e-5f);
  }
  for (int i = 0; i < m.Count - 24; ++i) {  // the sides: outward and upward at the head
    int u = m.pIdx[i];
    Vec3f p = pos(u), n = nor(u);
    EXPECT_GE(p.Y, -half - 1e-5f);
    EXPECT_LE(p.Y, half + 1e-5f);
    Vec3f radial(p.X, 0, p.Z);
    if (radial.LengthSquared() > 1e-8f) {
      // Normals may lean slightly inward, by up to 5% of the radial distance.
      EXPECT_GT(Vec3f::Dot(radial, n), -0.05f * std::sqrt(radial.LengthSquared()));
    }
    if (p.Y > half - 1e-5f) {
      EXPECT_GT(n.Y, 0.9f);
    }
  }
}

}  // namespace
