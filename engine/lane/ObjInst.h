#pragma once
// One scene object: its world matrix and its rigid body in the physics world.

#include "engine/math/Matrix4f.h"
#include "engine/math/Vec3f.h"

class btDefaultMotionState;
class btCollisionShape;
class btRigidBody;

class ObjInst {
 public:
  ObjInst() = default;
  ~ObjInst() { Release(); }
  ObjInst(const ObjInst&) = delete;
  ObjInst& operator=(const ObjInst&) = delete;

  // Deletes shape, motion state and body (each when present) and nulls them.
  void Release();

  Matrix4f Mat;  // world matrix; translation in e41..e43
  Vec3f Vec;
  btDefaultMotionState* pMotionState = nullptr;
  btCollisionShape* pShape = nullptr;
  btRigidBody* pBody = nullptr;
};
