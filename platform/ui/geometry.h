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

struct Color {
  float red = 0, green = 0, blue = 0, alpha = 0;
  static Color clear() { return {}; }
  friend bool operator==(const Color&, const Color&) = default;
};

}  // namespace platform::ui
