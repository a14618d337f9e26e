/*
 * Implements the vector and matrix operations on the column-major layout where Data()[4 * i + k]
 * is row k of column i. Each builder overwrites the matrix; Multiply composes this transform first
 * and the argument second. The inverse builders write the analytic inverse of their forward
 * builders rather than calling Invert.
 */
#include <cmath>
#include <cstdlib>
#include <utility>

#include "engine/math/Matrix4f.h"
#include "engine/math/Vec3f.h"
#include "engine/math/Vec4f.h"

// A zero length returns 0 and changes nothing; (3, 0, 4) with length 10 scales by 10 / 5 to (6, 0,
// 8) and returns 5.
float Vec3f::Normalize(float length) {
  float n = std::sqrt(LengthSquared());
  if (n == 0.0f) return 0.0f;
  float k = length / n;
  X *= k;
  Y *= k;
  Z *= k;
  return n;
}

// The factor also scales W: (0, 3, 4, 10) normalised to 1 becomes (0, 0.6, 0.8, 2).
float Vec4f::Normalize(float length) {
  float n = std::sqrt(LengthSquared());
  if (n == 0.0f) return 0.0f;
  float k = length / n;
  X *= k;
  Y *= k;
  Z *= k;
  W *= k;
  return n;
}

void Matrix4f::SetIdentity() { *this = Matrix4f(); }

// Memory rows of this times memory rows of B give the transpose of B x this, which column-major
// storage reads as B x this. Sums go to r first because they still read this matrix, which also
// lets B be this matrix.
void Matrix4f::Multiply(const Matrix4f& B) {
  const float* a = Data();
  const float* b = B.Data();
  float r[16];
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      float s = 0.0f;
      for (int k = 0; k < 4; ++k) s += a[4 * i + k] * b[4 * k + j];
      r[4 * i + j] = s;
    }
  float* d = Data();
  for (int i = 0; i < 16; ++i) d[i] = r[i];
}

void Matrix4f::SetScale(float x, float y, float z) {
  SetIdentity();
  e11 = x;
  e22 = y;
  e33 = z;
}

void Matrix4f::SetTranslation(float x, float y, float z) {
  SetIdentity();
  e41 = x;
  e42 = y;
  e43 = z;
}

void Matrix4f::SetRotation(float x, float y, float z, float angle) {
  float c = std::cos(angle), s = std::sin(angle), t = 1.0f - c;
  SetIdentity();
  e11 = t * x * x + c;
  e12 = t * x * y - s * z;
  e13 = t * x * z + s * y;
  e21 = t * x * y + s * z;
  e22 = t * y * y + c;
  e23 = t * y * z - s * x;
  e31 = t * x * z - s * y;
  e32 = t * y * z + s * x;
  e33 = t * z * z + c;
}

namespace {
// An angle of exactly 0 gives exactly (1, 0), free of rounding.
void cosSin(float a, float& c, float& s) {
  if (a == 0.0f) {
    c = 1.0f;
    s = 0.0f;
  } else {
    c = std::cos(a);
    s = std::sin(a);
  }
}
}  // namespace

// Writes all sixteen elements, so earlier contents never carry over.
void Matrix4f::SetPose(const Vec3f& p, float ax, float ay, float az) {
  float cX, sX, cY, sY, cZ, sZ;
  cosSin(ax, cX, sX);
  cosSin(ay, cY, sY);
  cosSin(az, cZ, sZ);
  e11 = cY * cZ;
  e12 = cY * sZ;
  e13 = -sY;
  e14 = 0;
  e21 = sX * sY * cZ - cX * sZ;
  e22 = sX * sY * sZ + cX * cZ;
  e23 = cY * sX;
  e24 = 0;
  e31 = cX * sY * cZ + sX * sZ;
  e32 = cX * sY * sZ - sX * cZ;
  e33 = cY * cX;
  e34 = 0;
  e41 = p.X;
  e42 = p.Y;
  e43 = p.Z;
  e44 = 1;
}

// Zeroed first since only seven elements are set; r - l, t - b and f - n must be non-zero, as each
// is a divisor.
void Matrix4f::SetFrustum(float l, float r, float b, float t, float n, float f) {
  float* d = Data();
  for (int i = 0; i < 16; ++i) d[i] = 0.0f;
  e11 = 2 * n / (r - l);
  e31 = (r + l) / (r - l);
  e22 = 2 * n / (t - b);
  e32 = (t + b) / (t - b);
  e33 = -(f + n) / (f - n);
  e43 = -2 * f * n / (f - n);
  e34 = -1;
}

void Matrix4f::SetFrustumInverse(float l, float r, float b, float t, float n, float f) {
  float* d = Data();
  for (int i = 0; i < 16; ++i) d[i] = 0.0f;
  e11 = (r - l) / (2 * n);
  e41 = (r + l) / (2 * n);
  e22 = (t - b) / (2 * n);
  e42 = (t + b) / (2 * n);
  e43 = -1;
  e34 = -(f - n) / (2 * f * n);
  e44 = (f + n) / (2 * f * n);
}

void Matrix4f::SetPerspective(float fov, float aspect, float n, float f) {
  // Worked: fov 27.5 degrees and n 0.2 give r = 0.2 * tan(13.75 degrees) = 0.048938 and, with
  // aspect 0.6666667, top = 0.073407.
  float r = n * std::tan(fov / 2);
  float l = -r;
  SetFrustum(l, r, l / aspect, r / aspect, n, f);
}

void Matrix4f::SetPerspectiveInverse(float fov, float aspect, float n, float f) {
  float r = n * std::tan(fov / 2);
  float l = -r;
  SetFrustumInverse(l, r, l / aspect, r / aspect, n, f);
}

void Matrix4f::SetLookAt(const Vec3f& eye, const Vec3f& target, const Vec3f& up) {
  Vec3f f = target - eye;
  f.Normalize();
  Vec3f s = Vec3f::Cross(f, up);
  float sl = s.LengthSquared();
  // When forward nearly parallels up, forward is nudged by 0.0001 times (1 - |up|) per axis just
  // to find s, and f itself is kept; looking straight down with up (0, 1, 0) gives s along (-1, 0,
  // 1).
  if (sl > -0.00001f && sl < 0.00001f) {
    Vec3f g = f + Vec3f(1 - std::fabs(up.X), 1 - std::fabs(up.Y), 1 - std::fabs(up.Z)) * 0.0001f;
    g.Normalize();
    s = Vec3f::Cross(g, up);
  }
  s.Normalize();
  Vec3f u = Vec3f::Cross(s, f);
  u.Normalize();
  e11 = s.X;
  e21 = s.Y;
  e31 = s.Z;
  e12 = u.X;
  e22 = u.Y;
  e32 = u.Z;
  e13 = -f.X;
  e23 = -f.Y;
  e33 = -f.Z;
  e41 = -Vec3f::Dot(s, eye);
  e42 = -Vec3f::Dot(u, eye);
  e43 = Vec3f::Dot(f, eye);
  e14 = e24 = e34 = 0;
  e44 = 1;
}

bool Matrix4f::Invert() {
  float a[4][4], inv[4][4];
  const float* d = Data();
  for (int i = 0; i < 4; ++i)
    for (int k = 0; k < 4; ++k) {
      a[i][k] = d[4 * i + k];
      inv[i][k] = (i == k) ? 1.0f : 0.0f;
    }
  bool ok = true;
  // Row operations on the memory rows invert the transpose, whose memory image is the inverse
  // itself. Each column's pivot is the largest magnitude at or below the diagonal.
  for (int c = 0; c < 4; ++c) {
    int piv = c;
    for (int r = c + 1; r < 4; ++r)
      if (std::fabs(a[r][c]) > std::fabs(a[piv][c])) piv = r;
    if (piv != c)
      for (int k = 0; k < 4; ++k) {
        std::swap(a[c][k], a[piv][k]);
        std::swap(inv[c][k], inv[piv][k]);
      }
    float p = a[c][c];
    // Only an exactly zero pivot counts as singular; elimination continues with 1 and the result
    // is still written back, so on false the matrix holds no inverse.
    if (p == 0.0f) {
      ok = false;
      p = 1.0f;
    }
    for (int k = 0; k < 4; ++k) {
      a[c][k] /= p;
      inv[c][k] /= p;
    }
    for (int r = 0; r < 4; ++r) {
      if (r == c) continue;
      float m = a[r][c];
      if (m == 0.0f) continue;
      for (int k = 0; k < 4; ++k) {
        a[r][k] -= m * a[c][k];
        inv[r][k] -= m * inv[c][k];
      }
    }
  }
  float* o = Data();
  for (int i = 0; i < 4; ++i)
    for (int k = 0; k < 4; ++k) o[4 * i + k] = inv[i][k];
  return ok;
}

// rand() % 1001 gives 0 to 1000, so the result steps by 0.001 from 0 to 1.0 inclusive.
float RandomUnit() { return static_cast<float>(std::rand() % 1001) * 0.001f; }

void SetRandomPose(Matrix4f* m, const Vec3f& position) {
  const float twoPi = 6.2831853f;
  float ax = twoPi * RandomUnit();
  float ay = twoPi * RandomUnit();
  float az = twoPi * RandomUnit();
  m->SetPose(position, ax, ay, az);
}
