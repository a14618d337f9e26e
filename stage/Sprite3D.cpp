/*
 * Keeps a fixed pool of 3D quads, each tied to a sprite channel and built from four corner points,
 * and projects them onto the stage through a pinhole camera. make3dObject, or
 * create3dfrom2dSpriteSprnumXYZScale using a member's size and registration point, takes the next
 * object slot, four point slots and the next polygon number; only initSprite3D empties the pool.
 * Position, scale and the bank, pitch and heading angles live in per-object arrays, which
 * renderSprite3dObject turns, offsets and projects, writing the result into the sprite's quad,
 * locZ and visibility. initCamera3d must run before rendering, since its lens factor scales every
 * projection.
 */
#include "stage/Sprite3D.h"

#include <algorithm>
#include <cmath>

#include "platform/foundation/log.h"

namespace {

constexpr double kPi = 3.14159;

// (a, b) turned by `degrees`: a' = a cos + b sin, b' = b cos - a sin.
void turn(double& a, double& b, float degrees) {
  // A zero angle leaves the coordinates exactly as they are.
  if (degrees == 0) return;
  const double r = degrees * kPi / 180.0;
  const double c = std::cos(r), s = std::sin(r);
  // Example: turning (1, 0) by 90 degrees gives about (0, -1).
  const double a2 = a * c + b * s;
  const double b2 = b * c - a * s;
  a = a2;
  b = b2;
}

int truncateToInt(double v) {
  if (std::isnan(v)) return 0;
  return static_cast<int>(std::clamp(v, -2147483648.0, 2147483647.0));
}

}  // namespace

Sprite3D* Sprite3D::initSprite3D() {
  for (int n = 0; n < kMaxObjects; ++n) {
    // A channel of -1 marks a slot never made, which the enable and render paths skip.
    g3D[n] = -1;
    g3D_p[n] = -1;
    g3D_polygons[n] = g3D_polytype[n] = g3D_polysort[n] = 0;
    g3D_enable[n] = 0;
    g3D_x[n] = g3D_y[n] = g3D_z[n] = 0;
    g3D_old_x[n] = g3D_old_y[n] = g3D_old_z[n] = 0;
    g3D_wx[n] = g3D_wy[n] = g3D_wz[n] = 0;
    g3D_sx[n] = g3D_sy[n] = g3D_sw[n] = g3D_sh[n] = 0;
    g3D_s[n] = 0;
    g3D_h[n] = g3D_scx[n] = g3D_scy[n] = g3D_scz[n] = 0;
    g3D_ba[n] = g3D_ha[n] = g3D_pa[n] = 0;
  }
  for (int p = 0; p < kMaxPoints; ++p) g3D_pnt_x[p] = g3D_pnt_y[p] = g3D_pnt_z[p] = g3D_poly[p] = 0;
  g3D_number = 0;
  g3D_next_polygon = 0;
  g3D_next_point = 0;
  return this;
}

void Sprite3D::initCamera3d(int w, int h, float screenX, float screenY, float cameraX, float cameraY,
                            float cameraZ, float fov) {
  g3D_scrn_w = w;
  g3D_scrn_h = h;
  g3D_scrn_x = screenX;
  g3D_scrn_y = screenY;
  g3D_cam_heading = g3D_cam_pitch = g3D_cam_bank = 0;
  move3dCamera2Pos(cameraX, cameraY, cameraZ);
  write3dCameraFOV(fov);
}

void Sprite3D::write3dCameraFOV(float fov) {
  // Both lens factors come from the screen width, so horizontal and vertical scales are equal.
  g3D_cam_lens_w = g3D_cam_lens_h = screenDistance(fov, static_cast<float>(g3D_scrn_w));
}

float Sprite3D::screenDistance(float fov, float width) {
  // Focal distance in pixels, half the width over the tangent of half the field of view: width 640
  // at 90 degrees gives 320.
  return static_cast<float>(width * 0.5 / std::tan(fov * 0.017453277777777776 * 0.5));
}

int Sprite3D::project2CameraX(float coordinate, float depth) const {
  // With lens 320, a point 100 units right at depth 320 lands 100 pixels from the screen origin.
  return truncateToInt(g3D_cam_lens_w * coordinate / depth);
}

int Sprite3D::project2CameraY(float coordinate, float depth) const {
  return truncateToInt(g3D_cam_lens_h * coordinate / depth);
}

void Sprite3D::move3dCamera2Pos(float x, float y, float z) {
  // Rendering adds the stored x and z and subtracts the stored y, so every point ends up relative
  // to the camera; move3dCamera's deltas thus shift all objects by (dx, dy, dz).
  g3D_cam_wx = -x;
  g3D_cam_wy = y;
  g3D_cam_wz = -z;
}

void Sprite3D::move3dCamera(float dx, float dy, float dz) {
  g3D_cam_wx += dx;
  g3D_cam_wy -= dy;
  g3D_cam_wz += dz;
}

int Sprite3D::make3dObject(DirSprite*, int channel, float x1, float y1, float z1, float x2, float y2, float z2,
                           float x3, float y3, float z3, float x4, float y4, float z4, int picture, float x,
                           float y, float z) {
  const int n = g3D_number;
  // Each object needs a free object slot and four free point slots; if either is missing, nothing
  // is written and -1 is returned.
  if (n >= kMaxObjects || g3D_next_point + 4 > kMaxPoints) {
    platform::logDiag("stage", "3D objects: all %d in use", kMaxObjects);
    return -1;
  }
  g3D[n] = static_cast<float>(channel);
  g3D_x[n] = g3D_old_x[n] = g3D_wx[n] = x;
  g3D_y[n] = g3D_old_y[n] = g3D_wy[n] = y;
  g3D_z[n] = g3D_old_z[n] = g3D_wz[n] = z;
  g3D_sx[n] = g3D_sy[n] = g3D_sw[n] = g3D_sh[n] = 0;
  // Scale 1 lets rendering skip the multiply.
  g3D_s[n] = 1.0f;
  g3D_h[n] = g3D_scx[n] = g3D_scy[n] = g3D_scz[n] = 0;
  g3D_ba[n] = g3D_ha[n] = g3D_pa[n] = 0;
  const float corners[4][3] = {{x1, y1, z1}, {x2, y2, z2}, {x3, y3, z3}, {x4, y4, z4}};
  for (int k = 0; k < 4; ++k) {
    const int p = 4 * n + k;
    g3D_pnt_x[p] = corners[k][0];
    g3D_pnt_y[p] = corners[k][1];
    g3D_pnt_z[p] = corners[k][2];
    // g3D_poly entry 4 × polygon number + k holds the point index of corner k, which pointOf reads
    // back.
    g3D_poly[4 * n + k] = static_cast<float>(g3D_next_point + k);
  }
  g3D_next_point += 4;
  g3D_p[n] = picture;
  g3D_polytype[n] = 0;
  g3D_polysort[n] = 0;
  g3D_enable[n] = 1;
  g3D_polygons[n] = static_cast<float>(g3D_next_polygon);
  g3D_next_polygon += 1;
  g3D_number += 1;
  return n;
}

int Sprite3D::create3dfrom2dSpriteSprnumXYZScale(DirSprite* sprites, DirMember* members, int channel, float x,
                                                 float y, float z, float scale) {
  if (channel < 0 || channel >= kDirSpriteCount) return -1;
  DirSprite& s = sprites[channel];
  float w = 0, h = 0, rx = 0, ry = 0;
  // Without a valid member the quad has zero size.
  if (s.member >= 0 && s.member < kDirMemberCount) {
    const DirMember& m = members[s.member];
    w = static_cast<float>(m.width);
    h = static_cast<float>(m.height);
    rx = m.regPoint.x;
    ry = m.regPoint.y;
  }
  // Puppet, so score frame changes leave the channel alone.
  s.puppet = true;
  // Example: a 100×50 member with its registration point at (50, 25) and scale 2 gives corners
  // (-100, 50), (-100, -50), (100, -50), (100, 50).
  return make3dObject(sprites, channel, -rx * scale, (h - ry) * scale, 0, -rx * scale, -ry * scale, 0,
                      (w - rx) * scale, -ry * scale, 0, (w - rx) * scale, (h - ry) * scale, 0, s.member, x, y, z);
}

void Sprite3D::position3dObject(int n, float x, float y, float z) {
  if (!valid(n)) return;
  g3D_x[n] = x;
  g3D_y[n] = y;
  g3D_z[n] = z;
}

void Sprite3D::move3dObject(int n, float dx, float dy, float dz) {
  if (!valid(n)) return;
  g3D_x[n] += dx;
  g3D_y[n] += dy;
  g3D_z[n] += dz;
}

int Sprite3D::pointOf(int n, int k) const {
  // A point index outside the pools gives -1, and the caller then skips the write or render.
  const int slot = truncateToInt(g3D_polygons[n] * 4) + k;
  if (slot < 0 || slot >= kMaxPoints) return -1;
  const int p = truncateToInt(g3D_poly[slot]);
  return p >= 0 && p < kMaxPoints ? p : -1;
}

void Sprite3D::writeXPnt3dObject(int n, int corner, float v) {
  // Corners are numbered 1 to 4 here and 0 to 3 inside pointOf.
  if (!valid(n) || corner < 1 || corner > 4) return;
  if (int p = pointOf(n, corner - 1); p >= 0) g3D_pnt_x[p] = v;
}

void Sprite3D::writeYPnt3dObject(int n, int corner, float v) {
  if (!valid(n) || corner < 1 || corner > 4) return;
  if (int p = pointOf(n, corner - 1); p >= 0) g3D_pnt_y[p] = v;
}

void Sprite3D::writeZPnt3dObject(int n, int corner, float v) {
  if (!valid(n) || corner < 1 || corner > 4) return;
  if (int p = pointOf(n, corner - 1); p >= 0) g3D_pnt_z[p] = v;
}

void Sprite3D::enable3dObjectIndexerEnab(DirSprite* sprites, int n, bool enable) {
  if (!valid(n) || g3D[n] < 0) return;
  const int channel = truncateToInt(g3D[n]);
  if (channel >= kDirSpriteCount) return;
  sprites[channel].visible = enable;
  // The sprite's visibility and the object's enable flag always change together.
  g3D_enable[n] = enable ? 1 : 0;
}

void Sprite3D::enableAll3dObjectsEnab(DirSprite* sprites, bool enable) {
  for (int n = 0; n < kMaxObjects; ++n) enable3dObjectIndexerEnab(sprites, n, enable);
}

void Sprite3D::renderSprite3dObject(DirSprite* sprites, int n) {
  if (!valid(n) || g3D[n] < 0 || !g3D_enable[n]) return;
  const int channel = truncateToInt(g3D[n]);
  if (channel >= kDirSpriteCount) return;

  stage::Point screen[4];
  double thirdCornerZ = 0;
  for (int k = 0; k < 4; ++k) {
    const int p = pointOf(n, k);
    if (p < 0) return;
    double x = g3D_pnt_x[p], y = g3D_pnt_y[p], z = g3D_pnt_z[p];
    // Per corner: scale, then bank, pitch and heading about the object's origin, then the offset
    // from the camera, then the camera's turns, then projection.
    if (g3D_s[n] != 1) {
      x *= g3D_s[n];
      y *= g3D_s[n];
      z *= g3D_s[n];
    }
    turn(x, y, g3D_ba[n]);  // bank
    turn(y, z, g3D_pa[n]);  // pitch
    turn(x, z, g3D_ha[n]);  // heading
    x += g3D_x[n] + g3D_cam_wx;
    y += g3D_y[n] - g3D_cam_wy;
    z += g3D_z[n] + g3D_cam_wz;
    turn(x, y, g3D_cam_bank);
    turn(x, z, g3D_cam_heading);
    turn(y, z, g3D_cam_pitch);
    if (k == 2) thirdCornerZ = z;
    // A depth below 1 is projected as 1, so points at or behind the camera neither divide by zero
    // nor flip sides.
    const float depth = static_cast<float>(std::max(z, 1.0));
    screen[k] = {g3D_scrn_x + static_cast<float>(project2CameraX(static_cast<float>(x), depth)),
                 g3D_scrn_y + static_cast<float>(project2CameraY(static_cast<float>(y), depth))};
  }

  int minX = 100000, maxX = -100000, minY = 100000, maxY = -100000;
  for (const stage::Point& q : screen) {
    minX = std::min(minX, truncateToInt(q.x));
    maxX = std::max(maxX, truncateToInt(q.x));
    minY = std::min(minY, truncateToInt(q.y));
    maxY = std::max(maxY, truncateToInt(q.y));
  }
  // Whole pixels, so the halving truncates: x from 0 to 5 gives centre 2 and width 5.
  g3D_sx[n] = static_cast<float>(minX + (maxX - minX) / 2);
  g3D_sy[n] = static_cast<float>(minY + (maxY - minY) / 2);
  g3D_sw[n] = static_cast<float>(maxX - minX);
  g3D_sh[n] = static_cast<float>(maxY - minY);

  DirSprite& s = sprites[channel];
  s.member = g3D_p[n];
  // Mode 0 uses the third corner's negated depth, so nearer objects get a higher locZ; mode 1
  // keeps the channel number; any other value becomes locZ itself.
  if (g3D_polysort[n] == 0) {
    s.locZ = truncateToInt(-thirdCornerZ);
  } else if (g3D_polysort[n] == 1) {
    s.locZ = channel;
  } else {
    s.locZ = truncateToInt(g3D_polysort[n]);
  }
  // Rotated by one: for objects made from sprites the quad runs top-left, top-right, bottom-right,
  // bottom-left.
  s.quad.pt[0] = screen[1];
  s.quad.pt[1] = screen[2];
  s.quad.pt[2] = screen[3];
  s.quad.pt[3] = screen[0];
  s.visible = g3D_enable[n] != 0;
}
