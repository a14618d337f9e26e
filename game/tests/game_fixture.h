#pragma once
// A game flow object set up as the cold start leaves it, with helpers that
// bowl balls in the order the state machine scores them.

#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

#include "engine/lane/Bowling3D.h"
#include "game/SpriteBaseAppDelegate.h"
#include "platform/foundation/bundle.h"
#include "platform/testing/temp_dir.h"
#include "platform/runloop/random.h"
#include "stage/Director.h"

namespace game_test {

class GameFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::random::seed(7);
    g = std::make_unique<SpriteBaseAppDelegate>();
    g->prepareMovie();
    g->optionShowScore = 1;
    g->optionShowTV = 1;
  }

  // A new game for `players` bowlers in the given mode, ready for the first ball.
  void startGame(int players, int mode = PLAY_CLASSIC) {
    g->gameMode = static_cast<GameMode>(mode);
    g->initGameVariables();
    g->players = players;
    for (int i = 0; i < 4; ++i) {
      g->playerType[i] = i < players ? 1 : 2;
      g->playerState[i] = 2;
      g->screenName[i] = std::string("Bowler") + char('1' + i);
    }
    if (g->missesRemaining < 0) g->missesRemaining = 3;
    g->setBallcnt(1);
  }

  // Knocks down `count` of the standing pins, from the back row forwards (a
  // head pin left standing never makes a split).
  void knock(int count) {
    for (int i = 9; i >= 0 && count > 0; --i) {
      if (g->p_standing[i]) {
        g->p_standing[i] = 0;
        --count;
      }
    }
  }

  // Leaves exactly the given pins (numbered 1..10) standing.
  void leave(std::initializer_list<int> pins) {
    for (int i = 0; i < 10; ++i) g->p_standing[i] = 0;
    for (int pin : pins) g->p_standing[pin - 1] = 1;
  }

  // Scores the ball just rolled and runs the deck cycle up to the next ball,
  // as states 23, 25/26-27, 28, 29 and 30 do.
  void finishBall() {
    if (g->ballcnt == 3) g->setterball = 2;
    if (g->setterball != 2 && g->gameMode != PLAY_STRIKES_IN_A_ROW) {
      g->ballScore();
      g->countPins();
      g->testResult();
      g->showPinLights();
    } else {
      g->clearPinLights();
      g->ballScore();
      g->countPins();
      g->testResult();
      if (g->gameMode == PLAY_STRIKES_IN_A_ROW) g->setterball = 2;
      g->finalMovie();
    }
    g->setterball = 3 - g->setterball;
    if (g->setterball == 1) g->setPins();
    g->nextBall();
  }

  void bowl(int pins) {
    knock(pins);
    finishBall();
  }

  void bowlAll(const std::vector<int>& balls) {
    for (int b : balls) bowl(b);
  }

  static DirList listOf(std::initializer_list<float> values) {
    DirList list = Director::blankList();
    for (float v : values) Director::add(&list, v);
    return list;
  }

  std::vector<int> marks() const {
    std::vector<int> out;
    for (int i = 1; i <= g->trailsMEM.count; ++i) out.push_back(static_cast<int>(g->trailsMEM.val[i]));
    return out;
  }

  std::unique_ptr<SpriteBaseAppDelegate> g;
};

// A one-bowler game wired to a lane scene with physics only: no textures and no
// GL context, so the bundle folder is an empty one of the suite's own.
class LaneSceneFixture : public GameFixture {
 protected:
  static void SetUpTestSuite() {
    bundleDir = new platform::testutil::TempDir;
    platform::Bundle::setMainResourceDir(bundleDir->path());
  }
  static void TearDownTestSuite() {
    delete bundleDir;
    bundleDir = nullptr;
  }
  void SetUp() override {
    GameFixture::SetUp();
    scene.SetupBall();
    scene.SetupPins();
    g->pinView3D = &scene;
    startGame(1);
  }
  void TearDown() override { g->pinView3D = nullptr; }

  static inline platform::testutil::TempDir* bundleDir = nullptr;
  Bowling3D scene;
};

}  // namespace game_test
