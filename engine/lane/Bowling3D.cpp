// The lane scene's meshes, camera and drawing (OpenGL ES 1.1 fixed function).
#include "engine/lane/Bowling3D.h"

#include <GLES/gl.h>
#include <GLES/glext.h>
#include <btBulletDynamicsCommon.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <vector>

#include "engine/lane/gl_2d.h"
#include "engine/texture/TextureGL.h"

namespace {

constexpr float kPi = 3.14159265f;
// Half the lane's width. The lane quad spans x from -0.5334 to 0.5334, and RenderScene uses the
// same bound to choose which pins reflect.
constexpr float kLaneHalfWidth = 0.5334f;
// Z of the lane's far end. The lane quad, the backdrop, the upper box and the gutters (centre
// -4.6063645 plus half-length 5.5) all end here.
constexpr float kLaneEndZ = 0.8936355f;

// Without MIP levels: the software rasteriser draws a frame in half the time, and the scene is seen
// at one distance, so the textures are made for it.
TextureGL* loadTexture(const char* name, const char* type) { return LoadTextureResource(nullptr, name, type, 0); }

// The pictures the scene's set-up loads, named once for it and for the prefetch.
constexpr const char* kBlackBallMap = "Map - Ball - Black";  // .tif
constexpr const char* kShineMap = "specular";
constexpr const char* kPinMap = "Pin";
constexpr const char* kTavLaneMap = "Map - WoodTav";
constexpr const char* kBackdropMap = "Map - Backdrop B";  // .tif
constexpr const char* kTavUpperBoxMap = "upperboxTav";

// Takes the pointer by reference and nulls it, so a second call on the same field does nothing.
// Every loader below frees the old texture this way before loading a new one.
void freeTexture(TextureGL*& tex) {
  if (!tex) return;
  DestroyTexture(tex);
  delete tex;
  tex = nullptr;
}

// Returns a new array of the list's values. The caller owns it and must release it with delete[].
float* copyFloats(std::initializer_list<float> v) {
  float* p = new float[v.size()];
  std::copy(v.begin(), v.end(), p);
  return p;
}

// Quads of the backdrop and the upper box: facing the bowler, mirrored in u because x grows leftwards.
void buildQuad(RenMesh& m, float width, float top, float bottom) {
  // Corners at z = 1 in model space are (0,top), (width,top), (0,bottom) and (width,bottom). They
  // are drawn as triangles 0-1-2 and 1-2-3, with normals toward -z.
  m.pVerts = copyFloats({0, top, 1, width, top, 1, 0, bottom, 1, width, bottom, 1});
  m.pNorms = copyFloats({0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1});
  m.pUVs = copyFloats({1, 0, 0, 0, 1, 1, 0, 1});
  m.pIdx = new std::uint16_t[6]{0, 1, 2, 1, 2, 3};
  m.Type = GL_TRIANGLES;
  m.Count = 6;
  m.BlendSrc = GL_SRC_ALPHA;
  m.BlendDst = GL_ONE_MINUS_SRC_ALPHA;
  // Alpha 0.1 is only a starting value; RenderScene sets the backdrop's colour before each frame.
  m.Diffuse.Set(1, 1, 1, 0.1f);
}

}  // namespace

Bowling3D::Bowling3D() = default;

Bowling3D::~Bowling3D() {
  // FreePhysics runs first, so no pin or ball body is still held by the world when the instances
  // are deleted.
  FreePhysics();
  for (ObjInst*& pin : pPinInst) {
    delete pin;
    pin = nullptr;
  }
  delete pBallInst;
  pBallInst = nullptr;
  delete pBackdropInst;
  delete pUpperBoxInst;
  pBackdropInst = pUpperBoxInst = nullptr;
  // GL names are only released while a context can take them.
  for (TextureGL** t : {&BallTexture, &PinTexture, &LaneTexture, &UpperBoxTexture, &BackdropTexture, &ShineTexture})
    freeTexture(*t);
}

bool Bowling3D::InitApplication() {
  // A second start-up releases what the first one made instead of dropping it.
  FreePhysics();
  pTextDisplay = nullptr;
  // Seeds rand, which UpdateScene uses to vary the push given to a pin in a split.
  std::srand(static_cast<unsigned>(std::time(nullptr)));
  // A w of 0 makes these directional lights in SetupView. The mirror light has y negated, so it
  // lights reflections from below as the real light lights objects from above.
  LightDir.Set(1, 4, -2, 0);
  LightDir.Normalize(1.0f);
  MirrorLightDir.Set(1, -4, -2, 0);
  MirrorLightDir.Normalize(1.0f);
  // The order matters. BuildBall leaves BallRadius at 0.119 before SetupBall sizes the ball's
  // sphere from it, and SetupPins sets PinHeight before BuildPins scales the pin profile by it.
  BuildBall();
  SetupBall();
  SetupPins();
  BuildPins();
  BuildLane();
  BuildBackdrop();
  BuildUpperBox();
  // -1 matches no theme, so the first SetLaneTheme call reloads the lane textures whatever theme
  // it asks for.
  LaneTheme = -1;
  CamRoll = 0;
  Fov = 27.5f;
  ZNear = 0.2f;
  ZFar = 275.0f;
  CamEye.Set(0, 1.25f, -3);
  CamTarget.Set(0, 0, -0.5f);
  glEnable(GL_DEPTH_TEST);
  // All eight fixed-function lights start off; SetupView turns GL_LIGHT0 back on.
  for (int i = 0; i < 8; ++i) glDisable(GL_LIGHT0 + i);
  return true;
}

// ---- meshes ----

void Bowling3D::BuildBall() {
  BallRadius = 0.109f;
  // Pass 0 builds the ball and pass 1 the highlight shell. The shell is the same lathe at a radius
  // 0.01 larger.
  for (int pass = 0; pass < 2; ++pass) {
    float profile[16 * 3];
    const float r = BallRadius;
    // Builds a 16-point half circle. Points 0 to 7 run from (r, 0) toward the top at angles
    // k·π/16, and points 15 down to 8 mirror them to negative x. Each point's third value is k/8.
    // For k = 4 and r = 0.109, a = π/4 and the point is (0.077, 0.077).
    for (int k = 0; k < 8; ++k) {
      float a = static_cast<float>(k) * kPi / 16.0f;
      float* p = &profile[k * 3];
      p[0] = r * std::cos(a), p[1] = r * std::sin(a), p[2] = static_cast<float>(k) / 8.0f;
      float* q = &profile[(15 - k) * 3];
      q[0] = -r * std::cos(a), q[1] = r * std::sin(a), q[2] = static_cast<float>(k) / 8.0f;
    }
    const float uv[4] = {0, 0, 1, 1};
    RenMesh& m = pass == 0 ? BallMesh : BallShineMesh;
    m.FreeArrays();
    m.Count = MakeLathe(profile, 16, 16, uv, &m.pVerts, &m.pNorms, &m.pUVs);
    m.Type = GL_TRIANGLES;
    m.Shine = 25;
    if (pass == 0) {
      m.Flags = 15;
      freeTexture(BallTexture);
      BallTexture = loadTexture(kBlackBallMap, "tif");
      m.pTex = BallTexture;
      // After both passes BallRadius stays at 0.119, the radius that the physics sphere and
      // ThrowBall's start height use.
      BallRadius += 0.01f;
    } else {
      m.Flags = 31;
      m.BlendSrc = GL_SRC_ALPHA;
      m.BlendDst = GL_ONE_MINUS_SRC_ALPHA;
      freeTexture(ShineTexture);
      ShineTexture = loadTexture(kShineMap, "png");
      m.pTex = ShineTexture;
    }
  }
}

void Bowling3D::BuildPins() {
  static const float kShape[13][2] = {{1.0f, 0},         {0.9886f, 0.0425f}, {0.958f, 0.0736f}, {0.915f, 0.085f},
                                      {0.842f, 0.0802f}, {0.725f, 0.0623f},  {0.625f, 0.0655f}, {0.483f, 0.1234f},
                                      {0.3f, 0.159f},    {0.15f, 0.1302f},   {0.05f, 0.0943f},  {0, 0.0677f},
                                      {0, 0}};
  float profile[13 * 3];
  // Each shape row is (position along the pin from 0 to 1, radius), scaled by PinHeight and
  // centred. The row {0.3, 0.159} with PinHeight 0.381 gives x = -0.0762 and radius 0.0606; the
  // third value keeps the unscaled position.
  for (int i = 0; i < 13; ++i) {
    profile[i * 3] = (kShape[i][0] - 0.5f) * PinHeight;
    profile[i * 3 + 1] = kShape[i][1] * PinHeight;
    profile[i * 3 + 2] = kShape[i][0];
  }
  const float uvRect[4] = {0.03125f, 0.03125f, 0.21875f, 0.96875f};
  float *verts = nullptr, *uvs = nullptr;
  // No normals are asked of the lathe; they are built below from the triangles.
  const int count = MakeLathe(profile, 13, 8, uvRect, &verts, nullptr, &uvs);

  // Face normals, then smooth them over welded vertices; the base cap stays a flat disc of its own.
  std::vector<float> faceN(static_cast<std::size_t>(count) * 3);
  // Each triangle's normal is the normalised cross product of (p2 − p1) and (p0 − p1), written to
  // all three of its vertices.
  for (int t = 0; t < count / 3; ++t) {
    const float* p0 = &verts[t * 9];
    const float* p1 = p0 + 3;
    const float* p2 = p0 + 6;
    Vec3f a(p2[0] - p1[0], p2[1] - p1[1], p2[2] - p1[2]);
    Vec3f b(p0[0] - p1[0], p0[1] - p1[1], p0[2] - p1[2]);
    Vec3f n = Vec3f::Cross(a, b);
    n.Normalize(1.0f);
    for (int v = 0; v < 3; ++v) {
      faceN[(t * 3 + v) * 3] = n.X, faceN[(t * 3 + v) * 3 + 1] = n.Y, faceN[(t * 3 + v) * 3 + 2] = n.Z;
    }
  }
  struct Unique {
    float pos[3], norm[3], uv[2];
    int welded;
  };
  std::vector<Unique> unique;
  std::vector<std::uint16_t> index(static_cast<std::size_t>(count));
  // The last 24 lathe vertices are treated as the base cap.
  const int capStart = count - 24;
  // Merges vertices whose positions are exactly equal, searching only among the unique vertices
  // this call has added. Cap vertices therefore never merge with side vertices at the same place,
  // and the base edge stays sharp. Each merged vertex sums the normals it receives and counts
  // them.
  auto weld = [&](int from, int to, bool cap) {
    const std::size_t firstUnique = unique.size();
    for (int v = from; v < to; ++v) {
      const float* p = &verts[v * 3];
      const float n[3] = {cap ? 0.0f : faceN[v * 3], cap ? -1.0f : faceN[v * 3 + 1], cap ? 0.0f : faceN[v * 3 + 2]};
      std::size_t found = unique.size();
      for (std::size_t u = firstUnique; u < unique.size(); ++u)
        if (unique[u].pos[0] == p[0] && unique[u].pos[1] == p[1] && unique[u].pos[2] == p[2]) {
          found = u;
          break;
        }
      if (found == unique.size()) {
        unique.push_back({{p[0], p[1], p[2]}, {n[0], n[1], n[2]}, {uvs[v * 2], uvs[v * 2 + 1]}, 1});
      } else {
        for (int c = 0; c < 3; ++c) unique[found].norm[c] += n[c];
        ++unique[found].welded;
      }
      // Indices are 16-bit, so the unique vertices must stay under 65536.
      index[v] = static_cast<std::uint16_t>(found);
    }
  };
  weld(0, capStart, false);
  weld(capStart, count, true);

  PinMesh.FreeArrays();
  // One interleaved block holds 8 floats per vertex: position, averaged normal and uv. The normal
  // is the sum divided by the count and is not normalised again.
  float* block = new float[unique.size() * 8];
  for (std::size_t u = 0; u < unique.size(); ++u) {
    float* o = &block[u * 8];
    for (int c = 0; c < 3; ++c) o[c] = unique[u].pos[c], o[3 + c] = unique[u].norm[c] / unique[u].welded;
    o[6] = unique[u].uv[0], o[7] = unique[u].uv[1];
  }
  // All three pointers share the block. The offsets are in floats (3 and 6) because DrawMesh adds
  // them to a float pointer, and the stride is in bytes (8 × 4 = 32) because it goes to GL.
  PinMesh.pVerts = PinMesh.pNorms = PinMesh.pUVs = block;
  PinMesh.stride = 32;
  PinMesh.vertOffset = 0;
  PinMesh.normOffset = 3;
  PinMesh.uvOffset = 6;
  PinMesh.pIdx = new std::uint16_t[count];
  std::copy(index.begin(), index.end(), PinMesh.pIdx);
  PinMesh.Type = GL_TRIANGLES;
  PinMesh.Count = count;
  PinMesh.Shine = 30;
  PinMesh.Flags = 13;
  freeTexture(PinTexture);
  PinTexture = loadTexture(kPinMap, "png");
  PinMesh.pTex = PinTexture;
  // The lathe's own arrays were only input to the weld and are released here.
  delete[] verts;
  delete[] uvs;
}

void Bowling3D::BuildLane() {
  freeTexture(LaneTexture);
  LaneTexture = loadTexture(kTavLaneMap, "png");
  RenMesh& m = LaneMesh;
  m.FreeArrays();
  // Two triangles cover x from 0.5334 to -0.5334 and z from 0.894 to -6.394, a run of 7.2872. v
  // goes from 0 to 2 along that run, so the wood texture repeats twice.
  const float w = kLaneHalfWidth, z0 = kLaneEndZ, z1 = -6.3936355f;
  m.pVerts = copyFloats({w, 0, z0, w, 0, z1, -w, 0, z0, -w, 0, z0, w, 0, z1, -w, 0, z1});
  m.pNorms = copyFloats({0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0});
  m.pUVs = copyFloats({0, 0, 0, 2, 1, 0, 1, 0, 0, 2, 1, 2});
  m.Type = GL_TRIANGLES;
  m.Count = 6;
  m.Flags = 21;
  // RenderScene sets the lane's colour and flags before each of its two draws, so these values
  // last only until the first frame.
  m.Diffuse.Set(1, 1, 1, 0.6f);
  m.BlendSrc = GL_SRC_ALPHA;
  m.BlendDst = GL_ONE_MINUS_SRC_ALPHA;
  m.pTex = LaneTexture;
  BuildGutter();
}

void Bowling3D::BuildGutter() {
  RenMesh& m = GutterMesh;
  m.FreeArrays();
  m.pVerts = new float[30];
  m.pNorms = new float[30];
  m.pRGBs = new float[40];
  // Five arc points at angles k·π/8 for k = 2..6 (π/4 to 3π/4) on a radius of 0.2159, with y
  // negated so the arc hangs below its centre as a trough. Each point gives two vertices, at z =
  // 5.5 and z = -5.5: 10 vertices, 30 floats and 40 colour values. For k = 4 the vertices are (0,
  // -0.2159, ±5.5) with normal (0, 1, 0).
  for (int k = 2; k <= 6; ++k) {
    const float a = static_cast<float>(k) * kPi / 8.0f;
    for (int side = 0; side < 2; ++side) {
      const int v = (k - 2) * 2 + side;
      m.pVerts[v * 3] = 0.2159f * std::cos(a);
      m.pVerts[v * 3 + 1] = -0.2159f * std::sin(a);
      m.pVerts[v * 3 + 2] = side == 0 ? 5.5f : -5.5f;
      m.pNorms[v * 3] = std::cos(a);
      m.pNorms[v * 3 + 1] = std::sin(a);
      m.pNorms[v * 3 + 2] = 0;
      // Per-vertex grey 0.25 at alpha 0.5; DrawMesh uses this colour array instead of Diffuse.
      for (int c = 0; c < 4; ++c) m.pRGBs[v * 4 + c] = c == 3 ? 0.5f : 0.25f;
    }
  }
  m.pIdx = new std::uint16_t[24];
  // Four strips lie between neighbouring arc points, each made of two triangles; for k = 0 the
  // indices are 0,1,2 and 2,1,3.
  for (int k = 0; k < 4; ++k) {
    const std::uint16_t b = static_cast<std::uint16_t>(2 * k);
    const std::uint16_t tri[6] = {b, static_cast<std::uint16_t>(b + 1), static_cast<std::uint16_t>(b + 2),
                                  static_cast<std::uint16_t>(b + 2), static_cast<std::uint16_t>(b + 1),
                                  static_cast<std::uint16_t>(b + 3)};
    std::copy(tri, tri + 6, m.pIdx + k * 6);
  }
  m.Type = GL_TRIANGLES;
  m.Count = 24;
  m.Flags = 7;
  m.Diffuse.Set(1, 1, 1, 1);
  m.Shine = 100;
  m.pTex = nullptr;
}

void Bowling3D::BuildBackdrop() {
  BackdropMesh.FreeArrays();
  buildQuad(BackdropMesh, 4.8f, 2.0f, 0.0f);
  BackdropMesh.Flags = 5;
  freeTexture(BackdropTexture);
  BackdropTexture = loadTexture(kBackdropMap, "tif");
  BackdropMesh.pTex = BackdropTexture;
  delete pBackdropInst;
  pBackdropInst = new ObjInst;
  // The 4.8-wide quad placed at x = -2.445 spans -2.445 to 2.355. Its height of 0 to 2, moved to y
  // = -0.33, spans -0.33 to 1.67, standing at the lane's far end.
  pBackdropInst->Mat.SetPose(Vec3f(-2.445f, -0.33f, kLaneEndZ), 0, 0, 0);
}

void Bowling3D::BuildUpperBox() {
  UpperBoxMesh.FreeArrays();
  buildQuad(UpperBoxMesh, 4.2f, 1.029f, 0.529f);
  UpperBoxMesh.Flags = 0;
  freeTexture(UpperBoxTexture);
  UpperBoxTexture = loadTexture(kTavUpperBoxMap, "png");
  UpperBoxMesh.pTex = UpperBoxTexture;
  delete pUpperBoxInst;
  pUpperBoxInst = new ObjInst;
  // The 4.2-wide quad spans x from -2.145 to 2.055 and y from 0.199 to 0.699, at the same depth as
  // the backdrop.
  pUpperBoxInst->Mat.SetPose(Vec3f(-2.145f, -0.33f, kLaneEndZ), 0, 0, 0);
}

// ---- look ----

void Bowling3D::prefetchTextures() {
  // In the order the set-up loads them.
  PrefetchTextureResources({{kBlackBallMap, "tif"},
                            {kShineMap, "png"},
                            {kPinMap, "png"},
                            {kTavLaneMap, "png"},
                            {kBackdropMap, "tif"},
                            {kTavUpperBoxMap, "png"}});
}

void Bowling3D::SetLaneTheme(int theme) {
  // Only a change of theme reloads. Theme 1 picks the star textures; every other value picks the
  // tav ones.
  if (theme == LaneTheme) return;
  freeTexture(LaneTexture);
  freeTexture(UpperBoxTexture);
  LaneTheme = theme;
  if (theme == 1) {
    LaneTexture = loadTexture("Map - WoodStar", "png");
    UpperBoxTexture = loadTexture("upperboxStar", "png");
  } else {
    LaneTexture = loadTexture(kTavLaneMap, "png");
    UpperBoxTexture = loadTexture(kTavUpperBoxMap, "png");
  }
  LaneMesh.pTex = LaneTexture;
  UpperBoxMesh.pTex = UpperBoxTexture;
}

void Bowling3D::SetBallTextures() {
  // The ball's body is rebuilt from the current BallRadius and BallMass, which RebuildScene sets
  // just before calling. It is first taken out of the world, so the world never holds a deleted
  // body.
  if (pBallInst) {
    if (pWorld && pBallInst->pBody && pBallInst->pBody->isInWorld()) pWorld->removeRigidBody(pBallInst->pBody);
    delete pBallInst->pMotionState;
    pBallInst->pMotionState = nullptr;
    delete pBallInst->pBody;
    pBallInst->pBody = nullptr;
    CreateBallBody();
  }
  freeTexture(BallTexture);
  static const char* const kBalls[4] = {kBlackBallMap, "Map - Ball - Red", "Map - Ball - Blue",
                                        "Map - Ball - Purple"};
  // BallColor 0, 1 and 2 pick black, red and blue; any other value gives purple.
  BallTexture = loadTexture(kBalls[(BallColor >= 0 && BallColor <= 2) ? BallColor : 3], "tif");
  BallMesh.pTex = BallTexture;
}

void Bowling3D::SetCamera(const Vec3f* eye, const Vec3f* target, float roll) {
  // A null eye or target keeps the current one. The roll, in degrees, is always replaced. The
  // matrices change only at the next UpdateCamera.
  if (eye) CamEye = *eye;
  if (target) CamTarget = *target;
  CamRoll = roll;
}

void Bowling3D::UpdateCamera() {
  ViewMatrix.SetIdentity();
  Matrix4f look;
  look.SetLookAt(CamEye, CamTarget, Vec3f(0, 1, 0));
  ViewMatrix.Multiply(look);
  Matrix4f roll;
  roll.SetRotation(0, 0, 1, CamRoll / 180.0f * kPi);
  ViewMatrix.Multiply(roll);
  // Fov is the horizontal angle. At 27.5° and ZNear 0.2 the half-width is 0.2 × tan(13.75°) ≈
  // 0.0489 and the half-height is 0.0489 / 0.6667 ≈ 0.0734, giving a 2:3 portrait frustum.
  const float right = ZNear * std::tan(Fov / 180.0f * kPi / 2.0f);
  const float top = right / 0.6666667f;
  ProjMatrix.SetFrustum(-right, right, -top, top, ZNear, ZFar);
}

// ---- drawing ----

void Bowling3D::SetupView(const Vec4f* light) {
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glMatrixMode(GL_MODELVIEW);
  // The view is loaded before the light position is set, because GL transforms the position by the
  // current modelview. The light direction therefore stays fixed in the world as the camera moves.
  glLoadMatrixf(ViewMatrix.Data());
  static const GLfloat ambient[4] = {0.2f, 0.2f, 0.2f, 1};
  static const GLfloat diffuse[4] = {1, 0.95f, 0.9f, 1};
  static const GLfloat specular[4] = {1, 1, 1, 1};
  glEnable(GL_LIGHT0);
  glLightfv(GL_LIGHT0, GL_AMBIENT, ambient);
  glLightfv(GL_LIGHT0, GL_DIFFUSE, diffuse);
  glLightfv(GL_LIGHT0, GL_SPECULAR, specular);
  // A null light uses LightDir. Callers pass MirrorLightDir for reflections and a side light for
  // the gutters.
  glLightfv(GL_LIGHT0, GL_POSITION, (light ? light : &LightDir)->Data());
  glMatrixMode(GL_PROJECTION);
  glLoadMatrixf(ProjMatrix.Data());
  // Leaves GL in modelview mode, which the draw calls expect.
  glMatrixMode(GL_MODELVIEW);
}

void Bowling3D::LightsOff() {
  glDisable(GL_LIGHTING);
  glDisable(GL_LIGHT0);
}

void Bowling3D::DrawMeshInst(RenMesh* mesh, Matrix4f* matrix) {
  glMatrixMode(GL_MODELVIEW);
  // Every instance starts again from the view matrix, so model matrices never build up between
  // draws. A null matrix draws the mesh in world coordinates, as the lane is drawn.
  glLoadMatrixf(ViewMatrix.Data());
  if (matrix) {
    if (MirrorPass) {
      Matrix4f mirrored = *matrix;
      Matrix4f flip;
      // During the mirror pass each model matrix is combined with a scale of -1 in y.
      flip.SetScale(1, -1, 1);
      mirrored.Multiply(flip);
      glMultMatrixf(mirrored.Data());
    } else {
      glMultMatrixf(matrix->Data());
    }
  }
  DrawMesh(mesh);
}

void Bowling3D::DrawMesh(RenMesh* mesh) {
  // A mesh with a positive count but no vertices is skipped. Each draw then sets every piece of
  // state it depends on, so nothing carries over from the previous mesh.
  if (!mesh || (!mesh->pVerts && mesh->Count > 0)) return;
  if (mesh->pTex) {
    glEnable(GL_TEXTURE_2D);
    BindTexture(mesh->pTex);
  } else {
    glDisable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, 0);
  }
  // A stride of 0 tells GL the arrays are tightly packed; the pin mesh uses 32 for its interleaved
  // block.
  const GLsizei stride = mesh->stride;
  if (mesh->pRGBs) {
    glColor4f(1, 1, 1, 1);
    glEnableClientState(GL_COLOR_ARRAY);
    glColorPointer(4, GL_FLOAT, stride, mesh->pRGBs + mesh->rgbOffset);
  } else {
    glDisableClientState(GL_COLOR_ARRAY);
    // With GL_COLOR_MATERIAL on (RenderScene enables it), this colour also drives the lit
    // material, and its alpha is what blending uses.
    glColor4f(mesh->Diffuse.X, mesh->Diffuse.Y, mesh->Diffuse.Z, mesh->Diffuse.W);
  }
  if (mesh->pUVs) {
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glTexCoordPointer(2, GL_FLOAT, stride, mesh->pUVs + mesh->uvOffset);
  } else {
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
  }
  if (mesh->pNorms) {
    glEnableClientState(GL_NORMAL_ARRAY);
    glNormalPointer(GL_FLOAT, stride, mesh->pNorms + mesh->normOffset);
  } else {
    glDisableClientState(GL_NORMAL_ARRAY);
  }
  const int f = mesh->Flags;
  if (f & kMeshLighting) {
    glEnable(GL_LIGHTING);
    glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, mesh->Ambient.Data());
    glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, mesh->Diffuse.Data());
    glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, mesh->Specular.Data());
    glMaterialfv(GL_FRONT_AND_BACK, GL_EMISSION, mesh->Emit.Data());
    // OpenGL ES accepts shininess only up to 128, so larger values are clamped.
    glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, std::min(128.0f, mesh->Shine));
  } else {
    glDisable(GL_LIGHTING);
  }
  if (f & kMeshCull)
    glEnable(GL_CULL_FACE);
  else
    glDisable(GL_CULL_FACE);
  if (f & kMeshBlend) {
    glEnable(GL_BLEND);
    glBlendFunc(static_cast<GLenum>(mesh->BlendSrc), static_cast<GLenum>(mesh->BlendDst));
  } else {
    glDisable(GL_BLEND);
  }
  glDepthMask((f & kMeshDepthWrite) ? GL_TRUE : GL_FALSE);
  // Without the depth-less flag the mesh passes the depth test everywhere.
  glDepthFunc((f & kMeshDepthLess) ? GL_LESS : GL_ALWAYS);
  glEnableClientState(GL_VERTEX_ARRAY);
  glVertexPointer(3, GL_FLOAT, stride, mesh->pVerts + mesh->vertOffset);
  // Indexed meshes use 16-bit indices; the others draw Count vertices in order.
  if (mesh->pIdx)
    glDrawElements(static_cast<GLenum>(mesh->Type), mesh->Count, GL_UNSIGNED_SHORT, mesh->pIdx);
  else
    glDrawArrays(static_cast<GLenum>(mesh->Type), 0, mesh->Count);
}

void Bowling3D::DrawPin(ObjInst* inst) {
  // Pins taken out of the world are not drawn. A drawn pin's matrix is first refreshed from its
  // motion state.
  if (!inst || !inst->pBody || !inst->pBody->isInWorld() || !inst->pMotionState) return;
  inst->pMotionState->m_graphicsWorldTrans.getOpenGLMatrix(inst->Mat.Data());
  DrawMeshInst(&PinMesh, &inst->Mat);
}

void Bowling3D::DrawBall() {
  if (pBallInst) {
    if (pBallInst->pMotionState) pBallInst->pMotionState->m_graphicsWorldTrans.getOpenGLMatrix(pBallInst->Mat.Data());
    if (pBallInst->pBody && pBallInst->pBody->isInWorld()) {
      DrawMeshInst(&BallMesh, &pBallInst->Mat);
      // The highlight keeps its place while the ball turns.
      Matrix4f shine;
      // A 45° turn (0.7853975 rad) about the axis (-0.707, 0.707, 0), with only the ball's
      // translation copied in.
      shine.SetRotation(-0.707f, 0.707f, 0, 0.7853975f);
      shine.e41 = pBallInst->Mat.e41;
      shine.e42 = pBallInst->Mat.e42;
      shine.e43 = pBallInst->Mat.e43;
      DrawMeshInst(&BallShineMesh, &shine);
    }
  }
  glDisable(GL_LIGHT1);
}

void Bowling3D::DrawGutters() {
  // w = 0 makes this a directional light from the side; the default light is restored after both
  // gutters.
  const Vec4f gutterLight(-2, 2, 0, 0);
  SetupView(&gutterLight);
  Matrix4f m;
  // Each gutter's centre sits at x = ±0.686 and y = 0.1524, so with the 0.2159 arc its bottom is
  // at y = -0.0635. Its z centre minus and plus 5.5 gives -10.106 to 0.894, the lane's far end.
  m.SetTranslation(0.6860644f, 0.1524f, -4.6063645f);
  DrawMeshInst(&GutterMesh, &m);
  m.SetTranslation(-0.6860644f, 0.1524f, -4.6063645f);
  DrawMeshInst(&GutterMesh, &m);
  SetupView(nullptr);
}

void Bowling3D::DrawBackdrop() {
  if (pBackdropInst) DrawMeshInst(&BackdropMesh, &pBackdropInst->Mat);
}

void Bowling3D::DrawUpperBox() {
  if (pUpperBoxInst) DrawMeshInst(&UpperBoxMesh, &pUpperBoxInst->Mat);
}

bool Bowling3D::RenderScene() {
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
  glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_ALPHA, GL_MODULATE);
  glMatrixMode(GL_PROJECTION);
  glLoadMatrixf(ProjMatrix.Data());
  glMatrixMode(GL_MODELVIEW);
  glDepthMask(GL_TRUE);
  glEnable(GL_DEPTH_TEST);
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glEnable(GL_COLOR_MATERIAL);
  glShadeModel(GL_SMOOTH);

  // The lane is drawn first at alpha 1 to lay down the floor, then the reflections, then the lane
  // again at alpha 0.7 over them.
  SetupView(nullptr);
  LaneMesh.Diffuse.Set(1, 1, 1, 1);
  LaneMesh.Flags = 3;
  DrawMesh(&LaneMesh);

  // Reflections in the polished lane.
  SetupView(&MirrorLightDir);
  MirrorPass = true;
  BackdropMesh.Diffuse.Set(1, 1, 1, 0.5f);
  BackdropMesh.Flags = 5;
  // For a reflection, a pin is drawn while RenderHold is counting down, while its x is over the
  // lane, or while its e23 lies within ±0.707.
  for (ObjInst* pin : pPinInst) {
    if (!pin) continue;
    const bool overLane = pin->Mat.e41 >= -kLaneHalfWidth && pin->Mat.e41 <= kLaneHalfWidth;
    const bool upright = pin->Mat.e23 >= -0.707f && pin->Mat.e23 <= 0.707f;
    if (RenderHold != 0 || overLane || upright) DrawPin(pin);
  }
  // RebuildScene sets RenderHold to 3, so every pin reflects for the first three frames after a
  // rack.
  if (RenderHold != 0) --RenderHold;
  DrawBall();

  MirrorPass = false;
  SetupView(nullptr);
  DrawBackdrop();
  DrawGutters();
  LaneMesh.Diffuse.Set(1, 1, 1, 0.7f);
  LaneMesh.Flags = 23;
  DrawMesh(&LaneMesh);
  // The real ball and pins come after the second lane draw, so they are drawn over it.
  DrawBall();
  for (ObjInst* pin : pPinInst) DrawPin(pin);

  // The upper box is drawn unlit.
  LightsOff();
  DrawUpperBox();

  Reset2DProjection();
  return true;
}
