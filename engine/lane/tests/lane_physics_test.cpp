// The pin deck's rigid-body world, driven as the game drives it: rack, settle, throw,
// then one scene update per 30 Hz frame until the roll is reported over.
#include <gtest/gtest.h>

#include <LinearMath/btPoolAllocator.h>
#include <btBulletDynamicsCommon.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "engine/lane/Bowling3D.h"
#include "platform/foundation/bundle.h"
#include "platform/testing/temp_dir.h"

namespace {

constexpr double kFrame = 1.0 / 30.0;
using Flags = std::array<bool, 10>;

Flags allPins() {
  Flags f;
  f.fill(true);
  return f;
}

int count(const Flags& f) {
  int n = 0;
  for (bool b : f) n += b ? 1 : 0;
  return n;
}

struct RollResult {
  Flags standing{};
  int frames = 0;
  float rollTime = 0;
  float ballY = 0;
};

class LanePhysicsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // No textures here: physics only, no GL context needed.
    static platform::testutil::TempDir dir;
    platform::Bundle::setMainResourceDir(dir.path());
  }

  void SetUp() override {
    std::srand(1234);
    scene_.SetupBall();
    scene_.SetupPins();
  }

  // What the game does at each rack: a fresh world, the standing pins in, 98 settling steps.
  void rack(const Flags& standing, int colour = 0, int weight = 4) {
    scene_.ResetWorld();
    scene_.RebuildScene(standing.data(), colour, weight);
    for (int i = 0; i < 98; ++i) scene_.StepPhysics(0.005f, true);
  }

  // A throw as the game makes it: a quarter second back along the velocity from z = -1.
  void throwAt(float x, float speed, float vx = 0, float vy = 0) {
    Vec3f vel(vx, vy, speed);
    Vec3f pos(x - 0.25f * vel.X, 0, -1.0f - 0.25f * vel.Z);
    scene_.ThrowBall(&pos, &vel, nullptr);
  }

  RollResult playRoll(int maxFrames = 1000) {
    RollResult r;
    bool flags[10];
    for (r.frames = 1; r.frames <= maxFrames; ++r.frames) {
      scene_.UpdateScene(kFrame);
      if (scene_.GetPinsStanding(flags)) break;
    }
    for (int i = 0; i < 10; ++i) r.standing[i] = flags[i];
    r.rollTime = scene_.RollTime;
    r.ballY = scene_.GetBallInst()->Mat.e42;
    return r;
  }

  static void moveBody(Bowling3D& s, ObjInst* inst, float x, float y, float z) {
    btVector3 origin(x, y, z);
    s.ResetBody(inst->pBody, &origin, nullptr, nullptr);
    inst->Mat.SetTranslation(x, y, z);
  }

  Bowling3D scene_;
};

TEST_F(LanePhysicsTest, FullRackSettlesWithEveryPinStanding) {
  rack(allPins());
  ASSERT_NE(scene_.pWorld, nullptr);
  bool flags[10];
  for (int f = 0; f < 60; ++f) scene_.UpdateScene(kFrame);  // two seconds, no ball
  EXPECT_FALSE(scene_.GetPinsStanding(flags));
  for (int i = 0; i < 10; ++i) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(flags[i]);
    const Matrix4f& m = scene_.GetPinInst(i)->Mat;
    EXPECT_NEAR(m.e42, 0.20505f, 0.003f);  // resting on the cone's base and margin
    EXPECT_NEAR(m.e41, Bowling3D::PinSpots[i][0], 0.002f);
    EXPECT_NEAR(m.e43, Bowling3D::PinSpots[i][2], 0.002f);
    EXPECT_NEAR(m.e22, 1.0f, 1e-3f);  // upright
    EXPECT_TRUE(scene_.GetPinInst(i)->pBody->isInWorld());
  }
  EXPECT_FALSE(scene_.GetBallInst()->pBody->isInWorld());  // not thrown yet
}

TEST_F(LanePhysicsTest, ThrowsPlayOutByTheRules) {
  struct Throw {
    const char* name;
    float x, speed, vx, vy;
    int minDown, maxDown;
    bool ballInPit;
  };
  const Throw throws[] = {
      {"straight and fast at the head pin", 0.0f, 9.0f, 0, 0, 7, 10, true},
      {"into the pocket", -0.08f, 8.5f, 0, 0, 6, 10, true},
      {"light hit on the right", -0.30f, 7.0f, 0, 0, 1, 9, true},
      {"gutter ball on the left", 0.66f, 7.0f, 0, -0.1f, 0, 0, true},
      {"gutter ball on the right", -0.66f, 7.0f, 0, -0.1f, 0, 0, true},
      {"angled across the deck", 0.25f, 8.0f, -0.5f, 0, 1, 10, true},
  };
  for (const Throw& t : throws) {
    SCOPED_TRACE(t.name);
    std::srand(99);
    rack(allPins());
    throwAt(t.x, t.speed, t.vx, t.vy);
    ASSERT_TRUE(scene_.GetBallInst()->pBody->isInWorld());
    RollResult r = playRoll();
    const int down = 10 - count(r.standing);
    EXPECT_GE(down, t.minDown);
    EXPECT_LE(down, t.maxDown);
    if (t.ballInPit) {
      // Over as soon as the ball is in the pit and 2.7 s have passed: the first frame past 2.7 s.
      EXPECT_LT(r.ballY, -0.5f);
      EXPECT_GT(r.rollTime, 2.7f);
      EXPECT_LT(r.rollTime, 2.7f + kFrame + 1e-4);
    }
    scene_.ResetWorld();
    EXPECT_EQ(scene_.pWorld, nullptr);
  }
}

TEST_F(LanePhysicsTest, SameSeedSameRoll) {
  auto once = [&] {
    std::srand(7);
    scene_.SetupBall();
    scene_.SetupPins();
    rack(allPins());
    throwAt(-0.05f, 8.0f);
    playRoll();
    std::array<float, 30> poses;
    for (int i = 0; i < 10; ++i) {
      const Matrix4f& m = scene_.GetPinInst(i)->Mat;
      poses[i * 3] = m.e41, poses[i * 3 + 1] = m.e42, poses[i * 3 + 2] = m.e43;
    }
    scene_.ResetWorld();
    return poses;
  };
  EXPECT_EQ(once(), once());
}

TEST_F(LanePhysicsTest, BallThatStopsOnTheLaneEndsTheRollAtTwelveSeconds) {
  rack(allPins());
  throwAt(0, 0);
  RollResult r = playRoll();
  EXPECT_GT(r.rollTime, 12.0f);
  EXPECT_LT(r.rollTime, 12.0f + kFrame + 1e-4);
  EXPECT_NEAR(r.ballY, scene_.BallRadius, 0.01f);
  EXPECT_EQ(count(r.standing), 10);
}

TEST_F(LanePhysicsTest, BallInThePitEarlyWaitsForTwoPointSevenSeconds) {
  rack(allPins());
  throwAt(0, 0);
  // Drop the ball straight into the pit behind the deck.
  moveBody(scene_, scene_.GetBallInst(), 0.0f, -1.0f, 1.2f);
  bool flags[10];
  float firstOver = -1;
  for (int f = 0; f < 120 && firstOver < 0; ++f) {
    scene_.UpdateScene(kFrame);
    if (scene_.RollTime > 1.4f && scene_.RollTime < 1.6f) {
      EXPECT_FALSE(scene_.GetPinsStanding(flags));
    }
    if (scene_.GetPinsStanding(flags)) firstOver = scene_.RollTime;
  }
  EXPECT_GT(firstOver, 2.7f);
  EXPECT_LT(firstOver, 2.7f + kFrame + 1e-4);
}

TEST_F(LanePhysicsTest, StandingIsDecidedByTheHeightOfThePinsMiddle) {
  rack(allPins());
  bool flags[10];
  struct Pose {
    int pin;
    float y;
    bool standing;
  };
  const Pose poses[] = {{0, 0.06f, false},   {1, 0.1856f, true}, {2, 0.1853f, false},
                        {3, 0.19f, true},    {4, -2.5f, false},  {5, 0.5f, true}};
  for (const Pose& p : poses) scene_.GetPinInst(p.pin)->Mat.e42 = p.y;
  // A pin leaning hard but with its middle still high enough counts as standing.
  Matrix4f lean;
  lean.SetRotation(1, 0, 0, 0.4f);
  lean.e42 = 0.19f;
  scene_.GetPinInst(6)->Mat = lean;
  scene_.GetPinsStanding(flags);
  for (const Pose& p : poses) EXPECT_EQ(flags[p.pin], p.standing) << "pin index " << p.pin;
  EXPECT_TRUE(flags[6]);
}

TEST_F(LanePhysicsTest, PinsFallingIntoThePitLeaveTheWorld) {
  rack(allPins());
  ObjInst* pin = scene_.GetPinInst(4);
  moveBody(scene_, pin, 0.0f, 0.3f, 1.2f);  // behind the deck: nothing underneath
  // Settling steps keep it in the world however far it falls.
  for (int i = 0; i < 500; ++i) scene_.StepPhysics(1.0f / 60.0f, true);
  EXPECT_LT(pin->Mat.e42, -18.0f);
  EXPECT_TRUE(pin->pBody->isInWorld());

  moveBody(scene_, pin, 0.0f, 0.3f, 1.2f);
  bool flags[10];
  int frames = 0;
  while (pin->pBody->isInWorld() && frames < 200) {
    scene_.UpdateScene(kFrame);
    ++frames;
  }
  EXPECT_FALSE(pin->pBody->isInWorld());
  EXPECT_LT(pin->Mat.e42, -18.0f);
  scene_.GetPinsStanding(flags);
  EXPECT_FALSE(flags[4]);
  EXPECT_EQ(count(Flags{flags[0], flags[1], flags[2], flags[3], flags[4], flags[5], flags[6], flags[7], flags[8],
                        flags[9]}),
            9);
}

TEST_F(LanePhysicsTest, SevenTenSplitGetsOnePushWhenTheWatchedPinCrosses) {
  Flags sevenTen{};
  sevenTen[6] = sevenTen[9] = true;
  struct Case {
    const char* name;
    float ballX;
    int watched, target;
    float crossX, crossY;
    bool pushed;
  };
  const Case cases[] = {
      {"ball on the left, 7 crosses", 0.2f, 6, 9, -0.40f, 0.2f, true},
      {"ball on the right, 10 crosses", -0.2f, 9, 6, 0.40f, 0.2f, true},
      {"7 has not crossed", 0.2f, 6, 9, -0.30f, 0.2f, false},
      {"7 crossed but dropped off the deck", 0.2f, 6, 9, -0.40f, -0.5f, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::srand(5);
    rack(sevenTen);
    EXPECT_EQ(scene_.SplitSide, 10);
    throwAt(c.ballX, 0.0f);  // the ball stays far back; only the push moves the target
    EXPECT_EQ(scene_.SplitSide, c.ballX < 0 ? -1 : 1);
    const float side = static_cast<float>(scene_.SplitSide);
    ObjInst* target = scene_.GetPinInst(c.target);
    const float startX = target->Mat.e41;
    moveBody(scene_, scene_.GetPinInst(c.watched), c.crossX, c.crossY, 0.79f);
    scene_.UpdateScene(kFrame);
    const btVector3 v = target->pBody->getLinearVelocity();
    if (c.pushed) {
      EXPECT_EQ(scene_.SplitSide, 0);
      // Impulse x between -2 and -4 (times the side) on a 1.59 kg pin; z -0.5.
      EXPECT_LT(v.x() * side, -2.0f / 1.5909091f * 0.7f);
      EXPECT_GT(v.x() * side, -4.0f / 1.5909091f * 1.05f);
      EXPECT_LT(v.z(), 0.0f);
      EXPECT_EQ(target->pBody->getActivationState(), DISABLE_DEACTIVATION);
      for (int f = 0; f < 15; ++f) scene_.UpdateScene(kFrame);
      EXPECT_LT((target->Mat.e41 - startX) * side, -0.1f);
    } else {
      EXPECT_NE(scene_.SplitSide, 0);
      EXPECT_NEAR(v.length(), 0.0f, 0.05f);
    }
    // At most once a throw.
    scene_.SplitCrossed = 1;
    const btVector3 before = target->pBody->getLinearVelocity();
    scene_.UpdateScene(kFrame);
    if (c.pushed) {
      EXPECT_LT((target->pBody->getLinearVelocity() - before).length(), 0.5f);
    }
    scene_.ResetWorld();
  }

  // Any other rack: the count is not 10 and no push is armed.
  Flags more = sevenTen;
  more[7] = true;
  rack(more);
  EXPECT_NE(scene_.SplitSide, 10);
  throwAt(0.2f, 0.0f);
  EXPECT_EQ(scene_.SplitSide, 0);
}

TEST_F(LanePhysicsTest, RackingRulesAndBallSettings) {
  Flags some{};
  some[0] = some[4] = true;
  rack(some, 2, 8);
  EXPECT_FLOAT_EQ(scene_.BallMass, 10.0f);
  EXPECT_EQ(scene_.BallColor, 2);
  EXPECT_EQ(scene_.RenderHold, 3);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(scene_.GetPinInst(i)->pBody->isInWorld(), some[i]) << i;
  EXPECT_FLOAT_EQ(1.0f / scene_.GetBallInst()->pBody->getInvMass(), 10.0f);

  // Each rack's world keeps its contacts in pools sized for the deck, not
  // Bullet's default of megabytes, which took a frame's time to build.
  auto* config = static_cast<btDefaultCollisionConfiguration*>(scene_.pCollisionConfig);
  ASSERT_NE(config, nullptr);
  for (btPoolAllocator* pool : {config->getPersistentManifoldPool(), config->getCollisionAlgorithmPool()}) {
    EXPECT_GE(pool->getMaxCount(), 110);
    EXPECT_LE(static_cast<long>(pool->getMaxCount()) * pool->getElementSize(), 512 * 1024);
  }

  // A second rebuild without a reset changes nothing.
  scene_.RebuildScene(allPins().data(), 1, 4);
  EXPECT_FLOAT_EQ(scene_.BallMass, 10.0f);
  EXPECT_EQ(scene_.BallColor, 2);
  EXPECT_FALSE(scene_.GetPinInst(1)->pBody->isInWorld());

  rack(allPins(), 0, 4);
  EXPECT_NEAR(scene_.BallMass, 6.3636364f, 1e-5f);

  // The given height is ignored: the ball starts on the lane.
  Vec3f pos(0.1f, 5.0f, -2.0f);
  scene_.ThrowBall(&pos, nullptr, nullptr);
  btTransform t = scene_.GetBallInst()->pBody->getCenterOfMassTransform();
  EXPECT_FLOAT_EQ(t.getOrigin().y(), scene_.BallRadius);
  EXPECT_FLOAT_EQ(t.getOrigin().x(), 0.1f);
  EXPECT_FLOAT_EQ(t.getOrigin().z(), -2.0f);
  EXPECT_EQ(scene_.RollTime, 0.0f);

  // Without a world the stepping and resetting calls do nothing.
  scene_.ResetWorld();
  scene_.ResetWorld();
  scene_.StepPhysics(0.1f, false);
  scene_.FreePhysics();
  EXPECT_EQ(scene_.pWorld, nullptr);
  EXPECT_EQ(scene_.pLaneInst, nullptr);
  EXPECT_EQ(scene_.QuitApplication(), true);
}

}  // namespace
