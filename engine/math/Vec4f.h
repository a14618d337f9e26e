#pragma once
// Four-float vector: colours (RGBA), light directions/positions (W 0 = direction),
// quaternions and texture rectangles.

class Vec4f {
 public:
  float X = 0.0f;
  float Y = 0.0f;
  float Z = 0.0f;
  float W = 1.0f;

  Vec4f() = default;
  Vec4f(float x, float y, float z, float w) : X(x), Y(y), Z(z), W(w) {}
  Vec4f(const Vec4f&) = default;
  Vec4f& operator=(const Vec4f&) = default;

  void Set(float x, float y, float z, float w) {
    X = x;
    Y = y;
    Z = z;
    W = w;
  }
  void CopyFrom(const Vec4f& other) { *this = other; }
  void CopyTo(Vec4f& other) const { other = *this; }
  bool operator==(const Vec4f& o) const { return X == o.X && Y == o.Y && Z == o.Z && W == o.W; }

  // W does not count in the length.
  float LengthSquared() const { return X * X + Y * Y + Z * Z; }
  // Scales all four components so that the xyz part has `length`; returns the old xyz length.
  float Normalize(float length = 1.0f);
  const float* Data() const { return &X; }
};
