// The rigid-body world of the pin deck: one Bullet world per rack, torn down after each roll.
#include <btBulletDynamicsCommon.h>

#include <cstdlib>

#include "engine/lane/Bowling3D.h"

namespace {

// The back wall's plane stands at this z, 0.6096 beyond the lane's far end at 0.894.
constexpr float kBackWallZ = 1.5032355f;
// Side walls stand at x = ±0.7887, each facing inward.
constexpr float kSideWallX = 0.78872865f;
// Pins collide as cones of this base radius and height, which is shorter than the drawn pin's
// 0.381.
constexpr float kPinRadius = 0.04064f;
constexpr float kPinShapeHeight = 0.3302f;
constexpr float kPinRestitution = 0.7f;
constexpr float kBallRestitution = 0.7f;
// StepPhysics takes a pin out of the world once its centre falls below this height.
constexpr float kFallenPinY = -18.0f;

btTransform startTransform(const btVector3& origin) {
  btTransform t;
  t.setIdentity();
  t.setOrigin(origin);
  return t;
}

// A static body (mass 0) with its motion state, in `inst`.
void makeStaticBody(ObjInst* inst, btCollisionShape* shape, const btVector3& origin, float restitution) {
  // Mass 0 makes Bullet treat the body as static, with zero inertia. The instance owns the new
  // shape, motion state and body.
  inst->pShape = shape;
  inst->pMotionState = new btDefaultMotionState(startTransform(origin));
  btRigidBody::btRigidBodyConstructionInfo info(0.0f, inst->pMotionState, shape, btVector3(0, 0, 0));
  info.m_restitution = restitution;
  inst->pBody = new btRigidBody(info);
}

}  // namespace

// Pin 1 stands at the origin. Each row is 0.264 further in z, pins in a row are 0.3048 apart in x,
// and y 0.1904 is close to half of PinHeight 0.381.
const float Bowling3D::PinSpots[10][3] = {
    {0.0f, 0.1904335f, 0.0f},        {0.1524f, 0.1904335f, 0.26396453f}, {-0.1524f, 0.1904335f, 0.26396453f},
    {0.3048f, 0.1904335f, 0.52792907f}, {0.0f, 0.1904335f, 0.52792907f},   {-0.3048f, 0.1904335f, 0.52792907f},
    {0.4572f, 0.1904335f, 0.7918936f},  {0.1524f, 0.1904335f, 0.7918936f}, {-0.1524f, 0.1904335f, 0.7918936f},
    {-0.4572f, 0.1904335f, 0.7918936f},
};

// Frees only the objects and does not take the body out of any world, so callers remove it first.
void ObjInst::Release() {
  delete pShape;
  pShape = nullptr;
  delete pMotionState;
  pMotionState = nullptr;
  delete pBody;
  pBody = nullptr;
}

bool Bowling3D::InitPhysics() {
  // Bullet's default pools (4096 contacts) are megabytes, built and touched
  // afresh at every rack on the frame that racks: that frame took some 30 ms.
  // The deck's 16 bodies make at most 110 touching pairs; more would come
  // from the heap.
  btDefaultCollisionConstructionInfo cci;
  cci.m_defaultMaxPersistentManifoldPoolSize = kContactPoolSize;
  cci.m_defaultMaxCollisionAlgorithmPoolSize = kContactPoolSize;
  pCollisionConfig = new btDefaultCollisionConfiguration(cci);
  pDispatcher = new btCollisionDispatcher(pCollisionConfig);
  pBroadphase = new btDbvtBroadphase();
  pSolver = new btSequentialImpulseConstraintSolver();
  pWorld = new btDiscreteDynamicsWorld(pDispatcher, pBroadphase, pSolver, pCollisionConfig);
  // Gravity of 9.8 m/s² along -y.
  pWorld->setGravity(btVector3(0, -9.8f, 0));

  pLaneInst = new ObjInst;
  // The lane box has half extents 0.5334 × 1 × 5.5 and is centred 1 below y = 0. Its top is at y =
  // 0 and it runs in z from -10.106 to 0.894. Restitution 0.01 makes the ball barely bounce on it.
  makeStaticBody(pLaneInst, new btBoxShape(btVector3(0.5334f, 1.0f, 5.5f)), btVector3(0, -1.0f, -4.6063645f), 0.01f);
  pWorld->addRigidBody(pLaneInst->pBody);
  pBackWallInst = new ObjInst;
  // The back wall's plane faces -z, toward the bowler; the side planes face inward from x =
  // ±0.7887.
  makeStaticBody(pBackWallInst, new btStaticPlaneShape(btVector3(0, 0, -1), 0), btVector3(0, 0, kBackWallZ), 0.3f);
  pWorld->addRigidBody(pBackWallInst->pBody);
  pRightWallInst = new ObjInst;
  makeStaticBody(pRightWallInst, new btStaticPlaneShape(btVector3(1, 0, 0), 0), btVector3(-kSideWallX, 0, 0), 0.3f);
  pWorld->addRigidBody(pRightWallInst->pBody);
  pLeftWallInst = new ObjInst;
  makeStaticBody(pLeftWallInst, new btStaticPlaneShape(btVector3(-1, 0, 0), 0), btVector3(kSideWallX, 0, 0), 0.3f);
  pWorld->addRigidBody(pLeftWallInst->pBody);
  pGutterInst = new ObjInst;
  // This box has half extents 0.7887 × 1 × 2 and is centred at y = -1.0632. Its top is at y =
  // -0.0632, just below the lane surface, and it spans wall to wall and z from -3.106 to 0.894.
  // Restitution 0 means nothing bounces on it.
  makeStaticBody(pGutterInst, new btBoxShape(btVector3(kSideWallX, 1.0f, 2.0f)), btVector3(0, -1.0632356f, -1.1063645f),
                 0.0f);
  pWorld->addRigidBody(pGutterInst->pBody);
  // The ball and pins are not added here; RebuildScene and ThrowBall add them.
  return true;
}

void Bowling3D::FreePhysics() {
  // Without a world there is nothing to free, so a second call does nothing.
  if (!pWorld) return;
  // The ball and pins are only taken out of the world, and their instances stay for the next rack;
  // the static instances below are deleted.
  if (pBallInst && pBallInst->pBody && pBallInst->pBody->isInWorld()) pWorld->removeRigidBody(pBallInst->pBody);
  for (ObjInst* pin : pPinInst)
    if (pin && pin->pBody && pin->pBody->isInWorld()) pWorld->removeRigidBody(pin->pBody);
  for (ObjInst** inst : {&pLaneInst, &pBackWallInst, &pRightWallInst, &pLeftWallInst, &pGutterInst}) {
    if (!*inst) continue;
    if ((*inst)->pBody) pWorld->removeRigidBody((*inst)->pBody);
    delete *inst;
    *inst = nullptr;
  }
  // The world goes first because it refers to the solver, broadphase, dispatcher and
  // configuration; the rest follow in reverse order of creation.
  delete pWorld;
  pWorld = nullptr;
  delete pSolver;
  pSolver = nullptr;
  delete pBroadphase;
  pBroadphase = nullptr;
  delete pDispatcher;
  pDispatcher = nullptr;
  delete pCollisionConfig;
  pCollisionConfig = nullptr;
}

void Bowling3D::ResetWorld() {
  if (!pWorld) return;
  if (pBallInst && pBallInst->pBody && pBallInst->pBody->isInWorld()) pWorld->removeRigidBody(pBallInst->pBody);
  for (ObjInst* pin : pPinInst)
    if (pin && pin->pBody && pin->pBody->isInWorld()) pWorld->removeRigidBody(pin->pBody);
  FreePhysics();
}

void Bowling3D::SetupPins() {
  // Old pins are taken out of the world before they are deleted.
  for (ObjInst*& pin : pPinInst) {
    if (!pin) continue;
    if (pWorld && pin->pBody && pin->pBody->isInWorld()) pWorld->removeRigidBody(pin->pBody);
    delete pin;
    pin = nullptr;
  }
  PinMass = 1.5909091f;
  PinHeight = 0.381f;
  for (int i = 0; i < 10; ++i) {
    auto* inst = new ObjInst;
    inst->Vec.Set(0, 0, 0);
    inst->Mat.SetTranslation(PinSpots[i][0], PinSpots[i][1], PinSpots[i][2]);
    pPinInst[i] = inst;
    CreatePinBody(i);
  }
}

void Bowling3D::CreatePinBody(int i) {
  ObjInst* inst = pPinInst[i];
  if (!inst) return;
  delete inst->pShape;
  inst->pShape = new btConeShape(kPinRadius, kPinShapeHeight);
  btVector3 inertia(0, 0, 0);
  // Inertia is computed for mass 1.5909091 (3.5 lb at 2.2 lb per kilogram), the same value as the
  // PinMass set in SetupPins.
  inst->pShape->calculateLocalInertia(1.5909091f, inertia);
  // The motion state's start transform is the pin's spot, which ResetBody returns to when it is
  // given no origin.
  btTransform start = startTransform(btVector3(PinSpots[i][0], PinSpots[i][1], PinSpots[i][2]));
  delete inst->pMotionState;
  inst->pMotionState = new btDefaultMotionState(start);
  btRigidBody::btRigidBodyConstructionInfo info(PinMass, inst->pMotionState, inst->pShape, inertia);
  info.m_restitution = kPinRestitution;
  delete inst->pBody;
  inst->pBody = new btRigidBody(info);
}

void Bowling3D::SetupBall() {
  if (pBallInst) {
    if (pWorld && pBallInst->pBody && pBallInst->pBody->isInWorld()) pWorld->removeRigidBody(pBallInst->pBody);
    delete pBallInst;
    pBallInst = nullptr;
  }
  ObjInst* ball = CreateBallInst();
  SetRandomPose(&ball->Mat, Vec3f(0.05f, BallRadius, -3.0f));
  // 14 lb at 2.2 lb per kilogram.
  BallMass = 6.3636364f;
  BallColor = 0;
  CreateBallBody();
}

ObjInst* Bowling3D::CreateBallInst() {
  if (pBallInst) {
    if (pWorld && pBallInst->pBody && pBallInst->pBody->isInWorld()) pWorld->removeRigidBody(pBallInst->pBody);
    delete pBallInst;
  }
  pBallInst = new ObjInst;
  return pBallInst;
}

void Bowling3D::CreateBallBody() {
  ObjInst* ball = pBallInst;
  if (!ball) return;
  delete ball->pShape;
  ball->pShape = new btSphereShape(BallRadius);
  btVector3 inertia(0, 0, 0);
  // A mass of 0 leaves the inertia at zero and makes the ball static.
  if (BallMass != 0.0f) ball->pShape->calculateLocalInertia(BallMass, inertia);
  // The sphere starts where the ball's matrix places it.
  btTransform start = startTransform(btVector3(ball->Mat.e41, ball->Mat.e42, ball->Mat.e43));
  delete ball->pMotionState;
  ball->pMotionState = new btDefaultMotionState(start);
  btRigidBody::btRigidBodyConstructionInfo info(BallMass, ball->pMotionState, ball->pShape, inertia);
  info.m_restitution = kBallRestitution;
  delete ball->pBody;
  ball->pBody = new btRigidBody(info);
}

void Bowling3D::ResetBody(btRigidBody* body, const btVector3* origin, const btVector3* linVel,
                          const btVector3* angVel) {
  if (!body) return;
  // Assumes every body was made with a btDefaultMotionState, as every body in this file is.
  auto* ms = static_cast<btDefaultMotionState*>(body->getMotionState());
  if (ms) {
    // With no origin, the body returns to its saved start transform.
    if (origin) ms->m_startWorldTrans = startTransform(*origin);
    ms->m_graphicsWorldTrans = ms->m_startWorldTrans;
    body->setCenterOfMassTransform(ms->m_graphicsWorldTrans);
    body->setInterpolationWorldTransform(ms->m_startWorldTrans);
    body->forceActivationState(ACTIVE_TAG);
    body->activate();
    body->setDeactivationTime(0);
  }
  // Drops the broadphase's cached pairs for the body, so contacts from its old place do not act at
  // the new one.
  if (pWorld && body->getBroadphaseHandle())
    pWorld->getBroadphase()->getOverlappingPairCache()->cleanProxyFromPairs(body->getBroadphaseHandle(),
                                                                           pWorld->getDispatcher());
  // Static bodies keep zero velocity. For other bodies a null velocity means zero.
  if (body->isStaticObject()) return;
  body->setLinearVelocity(linVel ? *linVel : btVector3(0, 0, 0));
  body->setAngularVelocity(angVel ? *angVel : btVector3(0, 0, 0));
}

void Bowling3D::RebuildScene(const bool standing[10], int colour, int weight) {
  // Builds only after the previous world has been torn down; while a world exists the call does
  // nothing.
  if (pWorld) return;
  InitPhysics();
  SplitSide = 0;
  for (int i = 0; i < 10; ++i) {
    ObjInst* pin = pPinInst[i];
    if (!pin || !pin->pBody) continue;
    // Each pin returns to its spot at rest. Only pins marked standing go into the world, and a
    // null standing array adds none.
    ResetBody(pin->pBody, nullptr, nullptr, nullptr);
    const bool up = standing && standing[i];
    if (up) pWorld->addRigidBody(pin->pBody);
    // SplitSide counts pins 7 and 10 (indices 6 and 9) when they stand and every other pin when it
    // is down, so it reaches 10 only for the 7-10 split.
    if (i == 6 || i == 9)
      SplitSide += up ? 1 : 0;
    else
      SplitSide += up ? 0 : 1;
  }
  SplitCrossed = 0;
  BallColor = colour;
  // (6 + 2 × weight) pounds at 2.2 per kilogram: weight 4 gives 14 / 2.2 ≈ 6.36.
  BallMass = static_cast<float>(6 + 2 * weight) / 2.2f;
  SetBallTextures();
  // RenderScene reflects every pin for the next three frames.
  RenderHold = 3;
}

void Bowling3D::ThrowBall(const Vec3f* position, const Vec3f* linVel, const Vec3f* angVel) {
  if (!position || !pBallInst || !pBallInst->pBody) return;
  // A 7-10 split becomes -1 when the throw starts at negative x and 1 otherwise; any other rack
  // turns the split push off.
  if (SplitSide == 10)
    SplitSide = position->X < 0.0f ? -1 : 1;
  else
    SplitSide = 0;
  // The ball starts resting on the lane, its centre one radius above y = 0.
  btVector3 start(position->X, BallRadius, position->Z);
  btVector3 lin(0, 0, 0), ang(0, 0, 0);
  if (linVel) lin.setValue(linVel->X, linVel->Y, linVel->Z);
  if (angVel) ang.setValue(angVel->X, angVel->Y, angVel->Z);
  if (pBallInst->pMotionState) pBallInst->pMotionState->m_startWorldTrans = startTransform(start);
  ResetBody(pBallInst->pBody, &start, &lin, &ang);
  if (pWorld && !pBallInst->pBody->isInWorld()) pWorld->addRigidBody(pBallInst->pBody);
  // RollTime restarts for GetPinsStanding's time limits.
  RollTime = 0;
}

bool Bowling3D::UpdateScene(double dt) {
  FrameDt = static_cast<float>(dt);
  RollTime += static_cast<float>(dt);
  if (SplitSide != 0) {
    // With SplitSide 1 the pin at index 6 is watched and the one at index 9 is pushed; with -1 it
    // is the other way round.
    ObjInst* watched = pPinInst[SplitSide > 0 ? 6 : 9];
    ObjInst* target = pPinInst[SplitSide > 0 ? 9 : 6];
    if (watched) {
      const float x = watched->Mat.e41;
      // The watched pin counts as crossed once its x passes 0.36576 on the far side of the centre.
      // Dropping below y = -0.3 cancels that.
      if ((SplitSide > 0 && x < -0.36576f) || (SplitSide < 0 && x > 0.36576f)) SplitCrossed = 1;
      if (watched->Mat.e42 < -0.3f) SplitCrossed = 0;
    }
    if (SplitCrossed && target && target->pBody) {
      // The target is kept awake so the impulse acts on it.
      target->pBody->setActivationState(DISABLE_DEACTIVATION);
      const double r = static_cast<double>(std::rand());
      // The push along x is 2 plus 2·r/2147483648, against the sign of SplitSide; when RAND_MAX is
      // 2147483647 its size lies between 2 and just under 4. It is applied 0.15 below the centre
      // and also toward -z. SplitSide is then cleared, so the push happens once per roll.
      const float push = -(2.0f + static_cast<float>(2.0 * r / 2147483648.0)) * static_cast<float>(SplitSide);
      target->pBody->applyImpulse(btVector3(push, 0, -0.5f), btVector3(0, -0.15f, 0));
      SplitSide = 0;
    }
  }
  StepPhysics(FrameDt, false);
  UpdateCamera();
  return true;
}

void Bowling3D::StepPhysics(float dt, bool keepFallen) {
  if (!pWorld) return;
  // At most 10 fixed substeps of 1/60 s run, so a frame longer than 10/60 s loses the excess time.
  pWorld->stepSimulation(dt, 10, 1.0f / 60.0f);
  // Pins are read from their matrices, which follow the motion states.
  for (ObjInst* pin : pPinInst)
    if (pin && pin->pBody && pin->pBody->isInWorld() && pin->pMotionState)
      pin->pMotionState->m_graphicsWorldTrans.getOpenGLMatrix(pin->Mat.Data());
  if (pBallInst && pBallInst->pBody && pBallInst->pBody->isInWorld() && pBallInst->pMotionState)
    pBallInst->pMotionState->m_graphicsWorldTrans.getOpenGLMatrix(pBallInst->Mat.Data());
  // Pins below kFallenPinY leave the world. Their matrices then stop updating, so DrawPin skips
  // them and GetPinsStanding still counts them down.
  if (keepFallen) return;
  for (ObjInst* pin : pPinInst)
    if (pin && pin->pBody && pin->pBody->isInWorld() && pin->Mat.e42 < kFallenPinY) pWorld->removeRigidBody(pin->pBody);
}

bool Bowling3D::GetPinsStanding(bool out[10]) {
  // A pin stands while its centre is no lower than half its height less 0.005, which is 0.1855 for
  // PinHeight 0.381. A missing pin counts as down.
  const double threshold = static_cast<double>(PinHeight * 0.5f) - 0.005;
  for (int i = 0; i < 10; ++i)
    out[i] = pPinInst[i] && static_cast<double>(pPinInst[i]->Mat.e42) >= threshold;
  const float ballY = pBallInst ? pBallInst->Mat.e42 : 0.0f;
  // The roll is over once the ball has dropped below y = -0.5 after 2.7 s, or after 12 s in any
  // case.
  return (ballY < -0.5f && RollTime > 2.7f) || RollTime > 12.0f;
}

float Bowling3D::GetPinHeight() { return PinHeight; }
ObjInst* Bowling3D::GetBallInst() { return pBallInst; }

bool Bowling3D::QuitApplication() {
  // Only the world is freed; meshes, textures and instances stay until the destructor.
  FreePhysics();
  return true;
}
