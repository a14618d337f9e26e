#pragma once
// The 3D view of the pin deck: meshes, camera and drawing of the lane, pins and ball,
// and the rigid-body world that plays the last stretch of each roll.

#include "engine/lane/ObjInst.h"
#include "engine/lane/RenMesh.h"
#include "engine/math/Matrix4f.h"
#include "engine/math/Vec3f.h"
#include "engine/math/Vec4f.h"
#include "engine/shell/TavAppBase.h"

struct TextureGL;
class btVector3;
class btRigidBody;
class btDefaultCollisionConfiguration;
class btCollisionDispatcher;
class btDbvtBroadphase;
class btSequentialImpulseConstraintSolver;
class btDiscreteDynamicsWorld;
class CDisplayText;

class Bowling3D : public TavAppBase {
 public:
  Bowling3D();
  ~Bowling3D() override;

  // Slots of the application object.
  bool InitApplication() override;
  // Starts decoding the pictures InitApplication loads, on helper threads,
  // before there is a scene (see TavApp's startAhead).
  static void prefetchTextures();
  bool QuitApplication() override;
  bool UpdateScene(double dt) override;
  bool RenderScene() override;
  // Added slots.
  virtual float GetPinHeight();
  virtual ObjInst* GetBallInst();

  // Camera and look.
  void SetCamera(const Vec3f* eye, const Vec3f* target, float roll);
  void SetLaneTheme(int theme);
  void SetBallTextures();
  void UpdateCamera();

  // Physics.
  // Contacts and collision algorithms each rack's world keeps ready.
  static constexpr int kContactPoolSize = 256;
  bool InitPhysics();
  void FreePhysics();
  void ResetWorld();
  void SetupPins();
  void CreatePinBody(int i);
  void SetupBall();
  ObjInst* CreateBallInst();
  void CreateBallBody();
  void ResetBody(btRigidBody* body, const btVector3* origin, const btVector3* linVel, const btVector3* angVel);
  void RebuildScene(const bool standing[10], int colour, int weight);
  void ThrowBall(const Vec3f* position, const Vec3f* linVel, const Vec3f* angVel);
  void StepPhysics(float dt, bool keepFallen);
  bool GetPinsStanding(bool out[10]);
  ObjInst* GetPinInst(int i) { return (i >= 0 && i < 10) ? pPinInst[i] : nullptr; }

  // Drawing.
  void SetupView(const Vec4f* light);
  void DrawMesh(RenMesh* mesh);
  void DrawMeshInst(RenMesh* mesh, Matrix4f* matrix);
  void DrawPin(ObjInst* inst);
  void DrawBall();
  void DrawGutters();
  void DrawBackdrop();
  void DrawUpperBox();
  void LightsOff();
  void BuildBall();
  void BuildPins();
  void BuildLane();
  void BuildGutter();
  void BuildBackdrop();
  void BuildUpperBox();

  // ---- drawing fields ----
  RenMesh BallMesh, BallShineMesh;
  TextureGL* BallTexture = nullptr;
  RenMesh PinMesh;
  TextureGL* PinTexture = nullptr;
  RenMesh LaneMesh, GutterMesh, BackdropMesh, UpperBoxMesh;
  TextureGL* LaneTexture = nullptr;
  TextureGL* UpperBoxTexture = nullptr;
  TextureGL* BackdropTexture = nullptr;
  TextureGL* ShineTexture = nullptr;
  ObjInst* pBackdropInst = nullptr;
  ObjInst* pUpperBoxInst = nullptr;
  int LaneTheme = -1;
  Vec3f CamEye{0, 1.25f, -3};
  Vec3f CamTarget{0, 0, -0.5f};
  float CamRoll = 0;
  float Fov = 27.5f;
  float ZNear = 0.2f;
  float ZFar = 275.0f;
  Matrix4f ProjMatrix, ViewMatrix;
  Vec4f LightDir, MirrorLightDir;
  bool MirrorPass = false;
  CDisplayText* pTextDisplay = nullptr;

  // ---- physics fields ----
  float RollTime = 0;
  float FrameDt = 0;
  float BallRadius = 0.119f;
  ObjInst* pBallInst = nullptr;
  float BallMass = 6.3636364f;
  int BallColor = 0;
  ObjInst* pPinInst[10] = {};
  float PinMass = 1.5909091f;
  float PinHeight = 0.381f;
  ObjInst* pLaneInst = nullptr;
  ObjInst* pBackWallInst = nullptr;
  ObjInst* pRightWallInst = nullptr;
  ObjInst* pLeftWallInst = nullptr;
  ObjInst* pGutterInst = nullptr;
  btDefaultCollisionConfiguration* pCollisionConfig = nullptr;
  btCollisionDispatcher* pDispatcher = nullptr;
  btDbvtBroadphase* pBroadphase = nullptr;
  btSequentialImpulseConstraintSolver* pSolver = nullptr;
  btDiscreteDynamicsWorld* pWorld = nullptr;
  int SplitSide = 0;
  char SplitCrossed = 0;
  int RenderHold = 0;

  // Pin spots (x, y, z), pin i + 1 at index i; y is half the pin height.
  static const float PinSpots[10][3];
};
