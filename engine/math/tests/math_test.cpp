/*
 * Checks the math types with googletest, tracing points through matrices with a local
 * column-vector apply so that each test pins down the layout and the composition order. Tolerances
 * are 0 where values are copied or built without rounding, and looser where a matrix is multiplied
 * by its inverse.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "engine/math/Matrix4f.h"
#include "engine/math/Vec3f.h"
#include "engine/math/Vec4f.h"

namespace {

constexpr float kPi = 3.14159265f;

// Column-vector transform of a point (w = 1).
Vec3f apply(const Matrix4f& m, const Vec3f& p) {
  // Each output component reads e1n, e2n, e3n and the translation e4n, because e11..e14 is the
  // first column.
  return {m.e11 * p.X + m.e21 * p.Y + m.e31 * p.Z + m.e41, m.e12 * p.X + m.e22 * p.Y + m.e32 * p.Z + m.e42,
          m.e13 * p.X + m.e23 * p.Y + m.e33 * p.Z + m.e43};
}

// A tolerance of 0 demands equal floats, used where no rounding can occur.
void expectNear(const Matrix4f& a, const Matrix4f& b, float tol = 1e-5f) {
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(a.Data()[i], b.Data()[i], tol) << "element " << i;
}

TEST(Vec3fTest, ArithmeticAndProducts) {
  Vec3f a(1, 2, 3), b(4, 5, 6);
  EXPECT_EQ(a + b, Vec3f(5, 7, 9));
  EXPECT_EQ(b - a, Vec3f(3, 3, 3));
  EXPECT_EQ(a * 2.0f, Vec3f(2, 4, 6));
  Vec3f c = a;
  c += b;
  c *= 2.0f;
  c /= 4.0f;
  EXPECT_EQ(c, Vec3f(2.5f, 3.5f, 4.5f));
  EXPECT_FLOAT_EQ(Vec3f::Dot(a, b), 32.0f);
  EXPECT_EQ(Vec3f::Cross(Vec3f(1, 0, 0), Vec3f(0, 1, 0)), Vec3f(0, 0, 1));
  EXPECT_FLOAT_EQ(a.LengthSquared(), 14.0f);
  Vec3f d;
  a.CopyTo(d);
  EXPECT_EQ(d, a);
}

TEST(Vec3fTest, NormalizeReturnsOldLengthAndLeavesZeroAlone) {
  Vec3f z;
  EXPECT_EQ(z.Normalize(1.0f), 0.0f);
  EXPECT_EQ(z, Vec3f(0, 0, 0));
  Vec3f v(3, 0, 4);
  EXPECT_FLOAT_EQ(v.Normalize(10.0f), 5.0f);
  EXPECT_FLOAT_EQ(v.X, 6.0f);
  EXPECT_FLOAT_EQ(v.Z, 8.0f);
}

TEST(Vec4fTest, DefaultsAndNormalizeIgnoresW) {
  Vec4f d;
  EXPECT_EQ(d, Vec4f(0, 0, 0, 1));
  Vec4f v(1, 4, -2, 0);
  v.Normalize(1.0f);
  // |(1, 4, -2)| = sqrt 21 = 4.5826, so X becomes 1 / 4.5826 = 0.2182.
  EXPECT_NEAR(v.X, 0.2182179f, 1e-6);
  EXPECT_NEAR(v.Y, 0.8728716f, 1e-6);
  EXPECT_NEAR(v.Z, -0.4364358f, 1e-6);
  EXPECT_EQ(v.W, 0.0f);
  Vec4f w(0, 3, 4, 10);
  EXPECT_FLOAT_EQ(w.Normalize(1.0f), 5.0f);
  EXPECT_FLOAT_EQ(w.W, 2.0f);  // scaled, not counted
  Vec4f zero(0, 0, 0, 7);
  EXPECT_EQ(zero.Normalize(1.0f), 0.0f);
  EXPECT_EQ(zero.W, 7.0f);
}

TEST(Matrix4fTest, MultiplyAppliesThisFirstThenArgument) {
  Matrix4f t;
  t.SetTranslation(1, 2, 3);
  Matrix4f id;
  id.Multiply(t);
  expectNear(id, t, 0);

  Matrix4f s;
  s.SetScale(1, -1, 1);
  Matrix4f m = t;
  m.Multiply(s);  // translate, then mirror in world y
  // The translation moves (0, 0.5, 0) to (1, 2.5, 3) and the mirror then gives (1, -2.5, 3),
  // showing that t runs first.
  Vec3f p = apply(m, Vec3f(0, 0.5f, 0));
  EXPECT_FLOAT_EQ(p.X, 1);
  EXPECT_FLOAT_EQ(p.Y, -2.5f);
  EXPECT_FLOAT_EQ(p.Z, 3);

  Matrix4f r;
  r.SetRotation(0, 0, 1, kPi / 2);
  Matrix4f rt = r;
  rt.Multiply(t);  // rotate, then translate
  Vec3f q = apply(rt, Vec3f(1, 0, 0));
  Vec3f qr = apply(r, Vec3f(1, 0, 0));
  EXPECT_NEAR(q.X, qr.X + 1, 1e-6);
  EXPECT_NEAR(q.Y, qr.Y + 2, 1e-6);
  EXPECT_NEAR(q.Z, qr.Z + 3, 1e-6);
}

TEST(Matrix4fTest, RotationAndPoseAreOrthonormal) {
  Matrix4f r;
  r.SetRotation(0, 1, 0, 0.7f);
  Matrix4f p;
  p.SetPose(Vec3f(1, 2, 3), 0.3f, -1.1f, 2.0f);
  for (const Matrix4f* m : {&r, &p}) {
    Matrix4f inv = *m;
    ASSERT_TRUE(inv.Invert());
    Matrix4f back = *m;
    // back becomes inv x m, which must be the identity; the next check asks for a first column of
    // unit length.
    back.Multiply(inv);
    expectNear(back, Matrix4f());
    EXPECT_NEAR(m->e11 * m->e11 + m->e12 * m->e12 + m->e13 * m->e13, 1.0f, 1e-6);
  }
  EXPECT_EQ(p.e41, 1);
  EXPECT_EQ(p.e43, 3);
  Matrix4f zero;
  zero.SetPose(Vec3f(4, 5, 6), 0, 0, 0);
  Matrix4f expect;
  expect.SetTranslation(4, 5, 6);
  // cosSin gives an exact (1, 0) for zero angles, so the pose equals a pure translation with no
  // tolerance.
  expectNear(zero, expect, 0);  // exact for zero angles
}

TEST(Matrix4fTest, PerspectiveSpansTheWidth) {
  Matrix4f m;
  float fov = 27.5f / 180.0f * kPi;
  m.SetPerspective(fov, 0.6666667f, 0.2f, 275.0f);
  // e11 = 2n / (right - left) with left = -right
  EXPECT_NEAR(2 * 0.2f / m.e11 / 2, 0.048938f, 1e-5);
  // The same reading on e22 gives the top, 0.048938 / 0.6666667 = 0.073407: the height is the
  // width over the aspect.
  EXPECT_NEAR(2 * 0.2f / m.e22 / 2, 0.073407f, 1e-5);
  EXPECT_EQ(m.e34, -1);
  EXPECT_NEAR(m.e33, -(275.0f + 0.2f) / (275.0f - 0.2f), 1e-6);

  Matrix4f inv;
  inv.SetPerspectiveInverse(fov, 0.6666667f, 0.2f, 275.0f);
  Matrix4f prod = m;
  prod.Multiply(inv);
  expectNear(prod, Matrix4f(), 1e-4f);

  Matrix4f f, fi;
  f.SetFrustum(-1, 2, -0.5f, 1.5f, 0.5f, 50);
  fi.SetFrustumInverse(-1, 2, -0.5f, 1.5f, 0.5f, 50);
  // prod above is inv x m and fi here is f x fi, so each inverse builder is checked from one side.
  fi.Multiply(f);
  expectNear(fi, Matrix4f(), 1e-4f);
}

TEST(Matrix4fTest, LookAtBuildsAViewBasis) {
  Matrix4f m;
  Vec3f eye(0, 1.25f, -3), target(0, 0, -0.5f);
  m.SetLookAt(eye, target, Vec3f(0, 1, 0));
  // Forward is (0, -1.25, 2.5) normalised; its cross with up is (-2.5, 0, 0) before normalising,
  // so s is -x.
  EXPECT_NEAR(m.e11, -1.0f, 1e-6);  // s along -x
  Vec3f e = apply(m, eye);
  EXPECT_NEAR(e.X, 0, 1e-6);
  EXPECT_NEAR(e.Y, 0, 1e-6);
  EXPECT_NEAR(e.Z, 0, 1e-6);
  Vec3f t = apply(m, target);  // straight ahead: on -z
  EXPECT_NEAR(t.X, 0, 1e-6);
  EXPECT_NEAR(t.Y, 0, 1e-6);
  EXPECT_LT(t.Z, 0);

  // Looking straight down with up = y: the fallback still gives a valid basis.
  Matrix4f d;
  // Forward (0, -1, 0) is parallel to up, so SetLookAt takes the nudged fallback.
  d.SetLookAt(Vec3f(0, 6, -1), Vec3f(0, 0, -1), Vec3f(0, 1, 0));
  for (float v : {d.e11, d.e21, d.e31, d.e12, d.e22, d.e32}) EXPECT_FALSE(std::isnan(v));
  EXPECT_NEAR(d.e11 * d.e11 + d.e21 * d.e21 + d.e31 * d.e31, 1.0f, 1e-5);
}

TEST(Matrix4fTest, InvertReportsSingularMatrices) {
  Matrix4f m;
  m.e12 = 0;
  // With e11 and e12 zeroed the first column is all zero, and so are e21, e31 and e41, so the
  // first pivot search in Invert finds only zeros.
  m.e11 = 0;  // zero first column
  EXPECT_FALSE(m.Invert());

  Matrix4f a;
  a.SetPose(Vec3f(0.5f, -2, 7), 1, 2, 3);
  Matrix4f s;
  s.SetScale(2, 3, 0.5f);
  // a becomes the scale applied after the pose, so its inverse is not simply its transpose.
  a.Multiply(s);
  Matrix4f inv = a;
  ASSERT_TRUE(inv.Invert());
  inv.Multiply(a);
  expectNear(inv, Matrix4f(), 1e-5f);
}

TEST(RandomTest, UnitStepsAndPose) {
  // A fixed seed repeats the same draws on every run.
  std::srand(42);
  for (int i = 0; i < 200; ++i) {
    float u = RandomUnit();
    EXPECT_GE(u, 0.0f);
    EXPECT_LE(u, 1.0f);
    float k = u * 1000.0f;
    // Each value is a whole number of thousandths.
    EXPECT_NEAR(k, std::round(k), 1e-3);
  }
  Matrix4f m;
  SetRandomPose(&m, Vec3f(0.05f, 0.119f, -3));
  // The position is copied unchanged, so exact equality holds.
  EXPECT_EQ(m.e41, 0.05f);
  EXPECT_EQ(m.e43, -3.0f);
  Matrix4f inv = m;
  // A random pose is a rotation plus a translation and so must invert.
  ASSERT_TRUE(inv.Invert());
}

}  // namespace
