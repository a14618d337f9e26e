#pragma once
// Three-float vector of the engine; the lane scene is in metres with y up.

class Vec3f {
 public:
  float X = 0.0f;
  float Y = 0.0f;
  float Z = 0.0f;

  Vec3f() = default;
  Vec3f(float x, float y, float z) : X(x), Y(y), Z(z) {}
  Vec3f(const Vec3f&) = default;
  Vec3f& operator=(const Vec3f&) = default;

  void Set(float x, float y, float z) {
    X = x;
    Y = y;
    Z = z;
  }
  // Writes this vector into `other`.
  void CopyTo(Vec3f& other) const { other = *this; }

  Vec3f& operator+=(const Vec3f& v) {
    X += v.X;
    Y += v.Y;
    Z += v.Z;
    return *this;
  }
  Vec3f& operator/=(float s) {
    X /= s;
    Y /= s;
    Z /= s;
    return *this;
  }
  Vec3f& operator*=(float s) {
    X *= s;
    Y *= s;
    Z *= s;
    return *this;
  }
  friend Vec3f operator+(const Vec3f& a, const Vec3f& b) { return {a.X + b.X, a.Y + b.Y, a.Z + b.Z}; }
  friend Vec3f operator-(const Vec3f& a, const Vec3f& b) { return {a.X - b.X, a.Y - b.Y, a.Z - b.Z}; }
  friend Vec3f operator*(const Vec3f& a, float s) { return {a.X * s, a.Y * s, a.Z * s}; }
  bool operator==(const Vec3f& o) const { return X == o.X && Y == o.Y && Z == o.Z; }

  float LengthSquared() const { return X * X + Y * Y + Z * Z; }
  static float Dot(const Vec3f& a, const Vec3f& b) { return a.X * b.X + a.Y * b.Y + a.Z * b.Z; }
  static Vec3f Cross(const Vec3f& a, const Vec3f& b) {
    return {a.Y * b.Z - a.Z * b.Y, a.Z * b.X - a.X * b.Z, a.X * b.Y - a.Y * b.X};
  }
  // Scales to `length`; returns the old length (0 leaves the vector alone).
  float Normalize(float length = 1.0f);
};
