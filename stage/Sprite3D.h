/*
 * Keeps all 3D state in fixed arrays. Camera fields hold the screen rectangle, the camera's world
 * position, its lens and its heading, pitch and bank. Each object's placement, angles, scale,
 * picture and screen rectangle live in parallel arrays indexed by object number, and corner
 * coordinates live in one shared point table. The inline accessors read and write those arrays
 * directly, each guarded by valid(), so an object number outside 0..7 reads as 0 (a picture as -1)
 * and writes to it are dropped. The class holds no sprite channels: every call that changes a
 * sprite takes the DirSprite array from its caller.
 */
#pragma once
// A small software 3D world of flat pictures seen through a pinhole camera:
// each object is a four-cornered polygon carrying one cast member; rendering
// projects its corners and writes the screen quad, member, depth and
// visibility into the object's sprite channel. At most 8 objects and 32 points.

#include "stage/DirRecords.h"

class Sprite3D {
 public:
  // Bounds every per-object array and the range valid() accepts; eight objects of four corners
  // each need exactly the 32 entries of the point table.
  static constexpr int kMaxObjects = 8;
  static constexpr int kMaxPoints = 32;

  // The arrays declared below have no in-class initialisers, so what they hold after construction
  // is whatever initSprite3D leaves in them.
  Sprite3D() { initSprite3D(); }
  Sprite3D* initSprite3D();

  // ---- camera ----
  void initCamera3d(int w, int h, float screenX, float screenY, float cameraX, float cameraY, float cameraZ,
                    float fov);
  void write3dCameraFOV(float fov);
  static float screenDistance(float fov, float width);
  int project2CameraX(float coordinate, float depth) const;
  int project2CameraY(float coordinate, float depth) const;
  void move3dCamera2Pos(float x, float y, float z);
  void move3dCamera(float dx, float dy, float dz);

  float read3dCameraLens() const { return g3D_cam_lens_w; }
  float read3dCameraBank() const { return g3D_cam_bank; }
  float read3dCameraHeading() const { return g3D_cam_heading; }
  float read3dCameraPitch() const { return g3D_cam_pitch; }
  void write3dCameraBank(float v) { g3D_cam_bank = v; }
  void write3dCameraHeading(float v) { g3D_cam_heading = v; }
  void write3dCameraPitch(float v) { g3D_cam_pitch = v; }
  float read3dCameraX() const { return g3D_cam_wx; }
  float read3dCameraY() const { return g3D_cam_wy; }
  float read3dCameraZ() const { return g3D_cam_wz; }
  void write3dCameraX(float v) { g3D_cam_wx = v; }
  void write3dCameraY(float v) { g3D_cam_wy = v; }
  void write3dCameraZ(float v) { g3D_cam_wz = v; }
  float read3dCameraSx() const { return g3D_scrn_x; }
  float read3dCameraSy() const { return g3D_scrn_y; }
  // The screen width and height are kept as ints and only widened to float here, on read.
  float read3dCameraSw() const { return static_cast<float>(g3D_scrn_w); }
  float read3dCameraSh() const { return static_cast<float>(g3D_scrn_h); }

  // ---- objects ----
  // The next object (-1, and nothing made, when all 8 are in use).
  int make3dObject(DirSprite* sprites, int channel, float x1, float y1, float z1, float x2, float y2, float z2,
                   float x3, float y3, float z3, float x4, float y4, float z4, int picture, float x, float y,
                   float z);
  // An object showing the channel's member, its registration point at the object's origin.
  int create3dfrom2dSpriteSprnumXYZScale(DirSprite* sprites, DirMember* members, int channel, float x, float y,
                                         float z, float scale);
  void position3dObject(int n, float x, float y, float z);
  void move3dObject(int n, float dx, float dy, float dz);
  void writeXPnt3dObject(int n, int corner, float v);
  void writeYPnt3dObject(int n, int corner, float v);
  void writeZPnt3dObject(int n, int corner, float v);
  void enable3dObjectIndexerEnab(DirSprite* sprites, int n, bool enable);
  void enableAll3dObjectsEnab(DirSprite* sprites, bool enable);
  void renderSprite3dObject(DirSprite* sprites, int n);
  void write3DObjectTransColor(DirSprite*, int) {}

  // Every inline accessor below goes through valid(): an out-of-range n reads as 0
  // (readImage3dObject as -1) and writes are silently dropped, so a caller that must know whether
  // n was accepted has to check it itself.
  float readSx3dObject(int n) const { return valid(n) ? g3D_sx[n] : 0; }
  float readSy3dObject(int n) const { return valid(n) ? g3D_sy[n] : 0; }
  float readSw3dObject(int n) const { return valid(n) ? g3D_sw[n] : 0; }
  float readSh3dObject(int n) const { return valid(n) ? g3D_sh[n] : 0; }
  float readX3dObject(int n) const { return valid(n) ? g3D_x[n] : 0; }
  float readY3dObject(int n) const { return valid(n) ? g3D_y[n] : 0; }
  float readZ3dObject(int n) const { return valid(n) ? g3D_z[n] : 0; }
  void writeX3dObject(int n, float v) { if (valid(n)) g3D_x[n] = v; }
  void writeY3dObject(int n, float v) { if (valid(n)) g3D_y[n] = v; }
  void writeZ3dObject(int n, float v) { if (valid(n)) g3D_z[n] = v; }
  int readImage3dObject(int n) const { return valid(n) ? g3D_p[n] : -1; }
  void writePic3dObject(int n, int picture) { if (valid(n)) g3D_p[n] = picture; }
  float readBank3dObject(int n) const { return valid(n) ? g3D_ba[n] : 0; }
  float readHeading3DObject(int n) const { return valid(n) ? g3D_ha[n] : 0; }
  float readPitch3dObject(int n) const { return valid(n) ? g3D_pa[n] : 0; }
  void writeBank3dObject(int n, float v) { if (valid(n)) g3D_ba[n] = v; }
  void writeHeading3DObject(int n, float v) { if (valid(n)) g3D_ha[n] = v; }
  void writePitch3dObject(int n, float v) { if (valid(n)) g3D_pa[n] = v; }
  float readZSort3dObject(int n) const { return valid(n) ? g3D_polysort[n] : 0; }
  // The mode is stored as a float in the same array the set...Type3dObject helpers write, so modes
  // 0 and 1 equal what setZNormalType3dObject and setNoZSortType3dObject store.
  void setZSort3dObject(int n, int mode) { if (valid(n)) g3D_polysort[n] = static_cast<float>(mode); }
  // Resets both the polygon type and the sort mode to 0, whereas setZNormalType3dObject below
  // leaves the type alone.
  void setNormalType3dObject(int n) {
    if (!valid(n)) return;
    g3D_polytype[n] = 0;
    g3D_polysort[n] = 0;
  }
  void setZNormalType3dObject(int n) { if (valid(n)) g3D_polysort[n] = 0; }
  void setNoZSortType3dObject(int n) { if (valid(n)) g3D_polysort[n] = 1; }
  void writeScale3dObject(int n, float v) { if (valid(n)) g3D_s[n] = v; }

 private:
  // Checks only the index range, not whether make3dObject has filled that slot, so reads of an
  // unmade object return whatever its array entries hold.
  static bool valid(int n) { return n >= 0 && n < kMaxObjects; }
  // Point number of corner k (0..3) of object n's polygon; -1 when out of the table.
  int pointOf(int n, int k) const;

  int g3D_scrn_w = 0, g3D_scrn_h = 0;
  float g3D_scrn_x = 0, g3D_scrn_y = 0;
  float g3D_cam_wx = 0, g3D_cam_wy = 0, g3D_cam_wz = 0;
  float g3D_cam_lens_w = 0, g3D_cam_lens_h = 0;
  float g3D_cam_heading = 0, g3D_cam_pitch = 0, g3D_cam_bank = 0;

  // Per-object arrays, one entry per object number 0..7, kept in step by the accessors; g3D_p
  // holds the picture number and g3D_polysort the sort mode.
  float g3D[kMaxObjects];
  int g3D_p[kMaxObjects];
  int g3D_number = 0;
  float g3D_polygons[kMaxObjects];
  float g3D_polytype[kMaxObjects];
  float g3D_polysort[kMaxObjects];
  char g3D_enable[kMaxObjects];
  // g3D_x/y/z hold the object's origin set by the writeX/Y/Z3dObject calls; g3D_sx..g3D_sh are
  // what readSx..readSh3dObject report, and g3D_ba, g3D_ha and g3D_pa the bank, heading and pitch.
  float g3D_x[kMaxObjects], g3D_y[kMaxObjects], g3D_z[kMaxObjects];
  float g3D_old_x[kMaxObjects], g3D_old_y[kMaxObjects], g3D_old_z[kMaxObjects];
  float g3D_wx[kMaxObjects], g3D_wy[kMaxObjects], g3D_wz[kMaxObjects];
  float g3D_sx[kMaxObjects], g3D_sy[kMaxObjects], g3D_sw[kMaxObjects], g3D_sh[kMaxObjects];
  float g3D_s[kMaxObjects];
  float g3D_h[kMaxObjects], g3D_scx[kMaxObjects], g3D_scy[kMaxObjects], g3D_scz[kMaxObjects];
  float g3D_ba[kMaxObjects], g3D_ha[kMaxObjects], g3D_pa[kMaxObjects];
  int g3D_next_polygon = 0, g3D_next_point = 0;
  // Corner coordinates shared by all objects; pointOf maps an object's corner 0..3 to an index
  // here and gives -1 once that index falls outside these 32 entries.
  float g3D_pnt_x[kMaxPoints], g3D_pnt_y[kMaxPoints], g3D_pnt_z[kMaxPoints];
  float g3D_poly[kMaxPoints];
};
