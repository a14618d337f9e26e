#pragma once
// Points, sizes and rectangles in points (single precision, as on the phone).

namespace platform::ui {

struct Point {
  float x = 0;
  float y = 0;
  friend bool operator==(const Point&, const Point&) = default;
};

struct Size {
  float width = 0;
  float height = 0;
  friend bool operator==(const Size&, const Size&) = default;
};

struct Rect {
  Point origin;
  Size size;
  friend bool operator==(const Rect&, const Rect&) = default;

  float minX() const { return origin.x; }
  float minY() const { return origin.y; }
  float maxX() const { return origin.x + size.width; }
  float maxY() const { return origin.y + size.height; }
  // Half-open, like the phone's: the far edges are outside.
  bool contains(Point p) const { return p.x >= minX() && p.x < maxX() && p.y >= minY() && p.y < maxY(); }
};

inline Rect makeRect(float x, float y, float w, float h) { return Rect{{x, y}, {w, h}}; }

// An affine map of points: x' = a x + c y + tx, y' = b x + d y + ty.
struct AffineTransform {
  float a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;
  friend bool operator==(const AffineTransform&, const AffineTransform&) = default;

  static AffineTransform identity() { return {}; }
  // A turn by `angle` radians (clockwise on the screen, whose y axis points down).
  static AffineTransform rotation(float angle);
  static AffineTransform scale(float sx, float sy) { return {sx, 0, 0, sy, 0, 0}; }
  static AffineTransform translation(float x, float y) { return {1, 0, 0, 1, x, y}; }
  bool isIdentity() const { return *this == AffineTransform{}; }
  Point apply(Point p) const { return {a * p.x + c * p.y + tx, b * p.x + d * p.y + ty}; }
  // The inverse map; a map that flattens the plane has none and answers the identity.
  AffineTransform inverted() const;
  // Linear interpolation of the six numbers, t in 0..1.
  static AffineTransform lerp(const AffineTransform& from, const AffineTransform& to, float t);
};

struct Color {
  float red = 0, green = 0, blue = 0, alpha = 0;
  static Color clear() { return {}; }
  friend bool operator==(const Color&, const Color&) = default;
};

}  // namespace platform::ui
