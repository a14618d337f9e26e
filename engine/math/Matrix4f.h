#pragma once
// 4x4 float matrix in OpenGL's fixed-function layout (column vectors, column-major):
// e11..e14 is the first column; e41..e43 the translation. Hand it to glLoadMatrixf as is.

#include "engine/math/Vec3f.h"

class Matrix4f {
 public:
  float e11 = 1, e12 = 0, e13 = 0, e14 = 0;
  float e21 = 0, e22 = 1, e23 = 0, e24 = 0;
  float e31 = 0, e32 = 0, e33 = 1, e34 = 0;
  float e41 = 0, e42 = 0, e43 = 0, e44 = 1;

  Matrix4f() = default;
  Matrix4f(const Matrix4f&) = default;
  Matrix4f& operator=(const Matrix4f&) = default;

  float* Data() { return &e11; }
  const float* Data() const { return &e11; }
  // The float at 4 * i + k.
  float At(int i, int k) const { return Data()[4 * i + k]; }

  void SetIdentity();
  // this := B x this in column-vector terms: this transform first, then B.
  void Multiply(const Matrix4f& B);
  void SetScale(float x, float y, float z);
  void SetTranslation(float x, float y, float z);
  void SetTranslation(const Vec3f& v) { SetTranslation(v.X, v.Y, v.Z); }
  // Rotation by `angle` radians about the unit axis (x, y, z).
  void SetRotation(float x, float y, float z, float angle);
  // Rotation from three angles (radians) plus the position as translation.
  void SetPose(const Vec3f& position, float ax, float ay, float az);
  void SetFrustum(float l, float r, float b, float t, float n, float f);
  void SetFrustumInverse(float l, float r, float b, float t, float n, float f);
  // `fov` (radians) spans the width; the height is width / aspect.
  void SetPerspective(float fov, float aspect, float n, float f);
  void SetPerspectiveInverse(float fov, float aspect, float n, float f);
  void SetLookAt(const Vec3f& eye, const Vec3f& target, const Vec3f& up);
  // Gauss-Jordan with partial pivoting; false when the matrix is singular.
  bool Invert();
};

// One of 0, 0.001, ..., 1.0 from rand().
float RandomUnit();
// `SetPose` with `position` and three random angles in [0, 2 pi].
void SetRandomPose(Matrix4f* m, const Vec3f& position);
