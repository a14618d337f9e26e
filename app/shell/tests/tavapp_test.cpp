/*
 * Tests TavApp, which owns a scene and a game built by factories registered with
 * TavApp::setComponents, and drives both through start-up, frame updates, rendering, touches and
 * shutdown. FakeScene and FakeGame append each call they receive to one shared log, so each test
 * compares the exact order of calls across both objects. The fixture keeps raw pointers to the
 * fakes the factories create and flags set by their destructors, which lets tests steer the game
 * (threeD) and see when TavApp frees each object. take() drains the log between phases.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/math/Vec3f.h"
#include "app/shell/TavApp.h"
#include "platform/gl/headless_context.h"
#include "platform/testing/sandbox.h"
#include "platform/ui/application.h"
#include "platform/ui/view.h"
#include "platform/ui/window.h"

namespace {

// Writes one character per pin in index order; FakeScene's pattern (indexes 0, 3, 6 and 9 down)
// gives "0110110110".
std::string flagsText(const bool f[10]) {
  std::string s;
  for (int i = 0; i < 10; ++i) s += f[i] ? '1' : '0';
  return s;
}

// With rollOverAfter at 2, the first GetPinsStanding call reports the roll still running and the
// second reports it over.
struct FakeScene : TavAppScene {
  std::vector<std::string>* log;
  int rollOverAfter = 2;  // GetPinsStanding calls until the roll is over
  int standingCalls = 0;
  bool destroyedFlag = false;
  bool* destroyed;
  FakeScene(std::vector<std::string>* l, bool* d) : log(l), destroyed(d) {}
  // Sets the fixture's flag, so a test can tell the exact point at which TavApp deletes the scene.
  ~FakeScene() override { *destroyed = true; }
  bool InitApplication() override { log->push_back("scene Init"); return true; }
  bool QuitApplication() override { log->push_back("scene Quit"); return true; }
  bool UpdateScene(double dt) override {
    // Logs dt in whole milliseconds, truncated: 0.25 logs as 250.
    log->push_back("scene Update " + std::to_string(int(dt * 1000)));
    return true;
  }
  bool RenderScene() override { log->push_back("scene Render"); return true; }
  // 0.381 is above the 0.38 that FakeGame::process3Dsounds checks, so "game sounds ok" shows the
  // scene's height reached the game.
  float GetPinHeight() override { return 0.381f; }
  // A fixed non-null address; process3Dsounds here only tests it against null.
  ObjInst* GetBallInst() override { return reinterpret_cast<ObjInst*>(0x1234); }
  void SetCamera(const Vec3f* eye, const Vec3f* target, float roll) override {
    char buf[128];
    std::snprintf(buf, sizeof buf, "scene Camera %.2f %.2f %.2f / %.2f %.2f %.2f / %.0f", eye->X, eye->Y, eye->Z,
                  target->X, target->Y, target->Z, roll);
    log->push_back(buf);
  }
  bool GetPinsStanding(bool out[10]) override {
    for (int i = 0; i < 10; ++i) out[i] = i % 3 != 0;  // pins 1, 4, 7, 10 down
    log->push_back("scene Standing");
    return ++standingCalls >= rollOverAfter;
  }
  void ResetWorld() override { log->push_back("scene Reset"); }
};

struct FakeGame : TavAppGame {
  std::vector<std::string>* log;
  bool threeD = false;
  bool* destroyed;
  FakeGame(std::vector<std::string>* l, bool* d) : log(l), destroyed(d) {}
  ~FakeGame() override { *destroyed = true; }
  void applicationDidFinishLaunching() override { log->push_back("game Launch"); }
  void applicationWillResignActive() override { log->push_back("game Resign"); }
  void applicationDidBecomeActive() override { log->push_back("game Active"); }
  void applicationWillTerminate() override { log->push_back("game Terminate"); }
  void SpriteBaseMemoryWarning() override { log->push_back("game Memory"); }
  // Logs whether TavApp handed the game a real scene or null.
  void init3D(TavAppScene* scene) override { log->push_back(scene ? "game init3D scene" : "game init3D null"); }
  bool doing3D() override { return threeD; }
  // Only pins 0 and 9 stand, unlike the full rack TavApp starts with, so a test can tell the
  // game's answer was copied in.
  std::array<bool, 10> readPinStanding() override {
    log->push_back("game readPinStanding");
    std::array<bool, 10> a{};
    a[0] = a[9] = true;
    return a;
  }
  void process3Dsounds(float h, ObjInst* ball) override {
    log->push_back(std::string("game sounds") + (h > 0.38f && ball ? " ok" : " ?"));
  }
  void end3D(const bool standing[10]) override { log->push_back("game end3D " + flagsText(standing)); }
  void UpdateAccel(int count, const float* axis) override {
    log->push_back("game Accel " + std::to_string(count) + " " + std::to_string(int(axis[0] * 10)));
  }
  void setGLparams() override { log->push_back("game setGLparams"); }
  void gameLogic() override { log->push_back("game gameLogic"); }
  void handleTap(platform::ui::Point p) override { log->push_back("game Tap " + point(p)); }
  void handleGrab(platform::ui::Point p) override { log->push_back("game Grab " + point(p)); }
  void handleThrow(platform::ui::Point p) override { log->push_back("game Throw " + point(p)); }
  void handleCancel() override { log->push_back("game Cancel"); }
  // Coordinates are truncated to whole numbers.
  static std::string point(platform::ui::Point p) { return std::to_string(int(p.x)) + "," + std::to_string(int(p.y)); }
};

class TavAppTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each factory stores a raw pointer before ownership moves to TavApp; the third member is left
    // default.
    TavApp::setComponents({[this] {
                             auto s = std::make_unique<FakeScene>(&log, &sceneGone);
                             scene = s.get();
                             return s;
                           },
                           [this] {
                             auto g = std::make_unique<FakeGame>(&log, &gameGone);
                             game = g.get();
                             return g;
                           },
                           {}});
  }
  // Clears the factories so the next test starts with none registered.
  void TearDown() override { TavApp::setComponents({}); }
  platform::testutil::Sandbox sandbox_;
  // Returns everything logged since the last call and leaves the log empty.
  std::vector<std::string> take() { return std::exchange(log, {}); }

  std::vector<std::string> log;
  FakeScene* scene = nullptr;
  FakeGame* game = nullptr;
  bool sceneGone = false, gameGone = false;
};

TEST_F(TavAppTest, StartUpBuildsSceneThenGame) {
  TavApp app;
  EXPECT_TRUE(app.InitApplication());
  // Order: scene set up, camera placed, world reset, then the game launched and given the scene.
  EXPECT_EQ(take(), (std::vector<std::string>{"scene Init", "scene Camera 0.00 1.25 -3.00 / 0.00 0.00 -0.50 / 0",
                                               "scene Reset", "game Launch", "game init3D scene"}));
  EXPECT_EQ(app.state3D(), 1);
  EXPECT_EQ(app.time3D(), 0);
  for (bool f : app.pinStanding()) EXPECT_TRUE(f);
  EXPECT_EQ(app.GetFrameRate(), 30);
  // The base class reports 120 frames per second where TavApp reports 30.
  EXPECT_EQ(TavAppBase().GetFrameRate(), 120);
  EXPECT_EQ(app.GetFrameSleep(), 0);
}

TEST_F(TavAppTest, A3DRollHandsOverStepsAndReportsTheStandingPins) {
  TavApp app;
  app.InitApplication();
  take();
  // 2D frames change nothing of the 3D state.
  app.UpdateScene(0.5);
  EXPECT_EQ(app.time3D(), 0);
  EXPECT_EQ(app.state3D(), 1);
  EXPECT_TRUE(take().empty());

  game->threeD = true;
  app.UpdateScene(0.25);  // first 3D frame since start-up: 3D time equals dt exactly
  EXPECT_EQ(take(), (std::vector<std::string>{"game readPinStanding", "scene Update 250"}));
  // State 2 follows the hand-over; pin 0 standing and pin 1 down match FakeGame::readPinStanding.
  EXPECT_EQ(app.state3D(), 2);
  EXPECT_EQ(app.pinStanding()[0], true);
  EXPECT_EQ(app.pinStanding()[1], false);

  app.UpdateScene(0.1);
  // First GetPinsStanding call: standingCalls becomes 1, below rollOverAfter, so the roll
  // continues.
  EXPECT_EQ(take(), (std::vector<std::string>{"game sounds ok", "scene Update 100", "scene Standing"}));
  app.UpdateScene(0.1);  // the scene reports the roll over: reset before the game learns it
  EXPECT_EQ(take(), (std::vector<std::string>{"game sounds ok", "scene Update 100", "scene Standing", "scene Reset",
                                               "game end3D 0110110110"}));
  EXPECT_EQ(app.state3D(), 1);
  for (bool f : app.pinStanding()) EXPECT_TRUE(f);
  // 3D time sums every 3D frame: 0.25 + 0.1 + 0.1 = 0.45.
  EXPECT_FLOAT_EQ(app.time3D(), 0.45f);
  EXPECT_FLOAT_EQ(app.frameDt(), 0.1f);

  // The next roll's hand-over frame does not step the scene.
  app.UpdateScene(0.1);
  EXPECT_EQ(take(), (std::vector<std::string>{"game readPinStanding"}));
}

TEST_F(TavAppTest, RenderChoosesTheGameOrTheSceneAndRestoresThe2DMatrices) {
  // The context is 32 by 48, yet the projection below is checked against 320 by 480.
  platform::gl::HeadlessContext gl(32, 48);
  TavApp app;
  app.InitApplication();
  take();
  EXPECT_TRUE(app.RenderScene());
  EXPECT_EQ(take(), (std::vector<std::string>{"game setGLparams", "game gameLogic"}));
  game->threeD = true;
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  // A scale of 5 is loaded first; had TavApp multiplied instead of loading, m[0] would read 5 ×
  // 2/320.
  glScalef(5, 5, 5);
  EXPECT_TRUE(app.RenderScene());
  EXPECT_EQ(take(), (std::vector<std::string>{"scene Render"}));
  GLfloat m[16];
  glGetFloatv(GL_PROJECTION_MATRIX, m);
  EXPECT_NEAR(m[0], 2.0f / 320, 1e-6);
  EXPECT_NEAR(m[5], 2.0f / 480, 1e-6);
  // m[12] is the ortho x offset: -1 maps x = 0 to the left edge.
  EXPECT_NEAR(m[12], -1, 1e-6);
  GLint mode = 0;
  glGetIntegerv(GL_MATRIX_MODE, &mode);
  EXPECT_EQ(mode, GL_MODELVIEW);
}

TEST_F(TavAppTest, WithoutTheGameEveryFrameIsCleared) {
  // No factories: TavApp runs without scene or game, and the calls below still succeed.
  TavApp::setComponents({});
  platform::gl::HeadlessContext gl(8, 8);
  glClearColor(1, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  TavApp app;
  EXPECT_TRUE(app.InitApplication());
  EXPECT_TRUE(app.UpdateScene(0.1));
  EXPECT_TRUE(app.RenderScene());
  const auto px = gl.readPixels();
  // The red cleared before start-up is gone: red channel 0, alpha 255.
  EXPECT_EQ(px[0], 0);
  EXPECT_EQ(px[3], 255);
  EXPECT_TRUE(app.QuitApplication());
}

TEST_F(TavAppTest, TouchesAreRelayedAsPointsUnlessIn3D) {
  TavApp app;
  app.InitApplication();
  take();
  auto window = std::make_shared<platform::ui::Window>(platform::ui::Screen::bounds());
  // Forwards each touch phase as 0 to 3 to the matching TavApp method, passing the view as both
  // view arguments.
  struct Sink : platform::ui::View {
    using View::View;
    std::function<void(const platform::ui::TouchSet&, int)> on;
    void touchesBegan(const platform::ui::TouchSet& t, const platform::ui::Event*) override { on(t, 0); }
    void touchesMoved(const platform::ui::TouchSet& t, const platform::ui::Event*) override { on(t, 1); }
    void touchesEnded(const platform::ui::TouchSet& t, const platform::ui::Event*) override { on(t, 2); }
    void touchesCancelled(const platform::ui::TouchSet& t, const platform::ui::Event*) override { on(t, 3); }
  };
  // The view starts 20 points down, so each logged point is 20 less in y: (100,120) becomes
  // 100,100.
  auto view = std::make_shared<Sink>(platform::ui::makeRect(0, 20, 320, 460));
  view->on = [&](const platform::ui::TouchSet& t, int phase) {
    platform::ui::View* v = view.get();
    if (phase == 0) app.TouchesBegan(t, v, v);
    if (phase == 1) app.TouchesMoved(t, v, v);
    if (phase == 2) app.TouchesEnded(t, v, v);
    if (phase == 3) app.TouchesCancelled(t, v, v);
  };
  window->addSubview(view);
  window->makeKeyAndVisible();
  auto& ui = platform::ui::Application::shared();
  ui.launch(nullptr);
  ui.sendTouch(0, platform::ui::TouchPhase::began, {100, 120}, 0);
  ui.sendTouch(0, platform::ui::TouchPhase::moved, {110, 220}, 0);
  game->threeD = true;
  // Ending in 3D logs Cancel instead of Throw.
  ui.sendTouch(0, platform::ui::TouchPhase::ended, {120, 320}, 0);  // no throw in 3D, but the finger is up
  ui.sendTouch(2, platform::ui::TouchPhase::began, {50, 50}, 0);    // dropped while in 3D
  game->threeD = false;
  ui.sendTouch(1, platform::ui::TouchPhase::began, {5, 25}, 0);
  ui.sendTouch(1, platform::ui::TouchPhase::cancelled, {5, 25}, 0);
  // Touch 2 leaves no entry because it began while in 3D.
  EXPECT_EQ(take(), (std::vector<std::string>{"game Tap 100,100", "game Grab 110,200", "game Cancel", "game Tap 5,5",
                                              "game Cancel"}));
}

TEST_F(TavAppTest, LifeCycleAndAccelerometerGoToTheGameAndQuitReleasesIt) {
  auto app = std::make_unique<TavApp>();
  app->InitApplication();
  take();
  app->Pause();
  app->Resume();
  app->MemoryWarning();
  // Nothing is logged for this call.
  app->EnterBackground();  // default: nothing
  const float axis[3] = {0.5f, 0, -1};
  // Logged as the count and axis[0] × 10, truncated: 0.5 gives 5.
  app->UpdateAccel(7, axis);
  EXPECT_TRUE(app->QuitApplication());
  // On quit the scene is told first, then the game.
  EXPECT_EQ(take(), (std::vector<std::string>{"game Resign", "game Active", "game Memory", "game Accel 7 5",
                                               "scene Quit", "game Terminate"}));
  EXPECT_TRUE(gameGone);
  EXPECT_EQ(app->game(), nullptr);
  // Quitting deletes the game but keeps the scene until TavApp itself is destroyed.
  EXPECT_FALSE(sceneGone);
  // Deleting through the base frees everything it owns.
  std::unique_ptr<TavAppBase> base(app.release());
  base.reset();
  EXPECT_TRUE(sceneGone);
}

}  // namespace
