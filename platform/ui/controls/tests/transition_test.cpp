#include "platform/ui/transition.h"

#include <gtest/gtest.h>

#include <GLES/gl.h>

#include <memory>
#include <vector>

#include "platform/gl/headless_context.h"
#include "platform/runloop/run_loop.h"
#include "platform/testing/sandbox.h"
#include "platform/ui/application.h"
#include "platform/ui/controls/compositor.h"
#include "platform/ui/window.h"

namespace {

using namespace platform::ui;

struct Rgb {
  int r, g, b;
};

struct TransitionTest : ::testing::Test {
  platform::testutil::Sandbox sandbox;
  std::shared_ptr<Window> window;
  std::shared_ptr<View> host;  // what turns over
  std::shared_ptr<View> page;  // the new content
  std::vector<bool> completions;

  void SetUp() override {
    Application::shared().launch(nullptr);
    window = std::make_shared<Window>(makeRect(0, 0, 320, 480));
    host = std::make_shared<View>(makeRect(0, 0, 320, 480));
    host->setBackgroundColor({1, 0, 0, 1});
    page = std::make_shared<View>(makeRect(0, 0, 320, 480));
    page->setBackgroundColor({0, 0, 1, 1});
    page->setHidden(true);
    host->addSubview(page);
    window->addSubview(host);
    window->makeKeyAndVisible();
  }
  void TearDown() override { window.reset(); }

  void start(TransitionKind kind, double seconds = 1.0) {
    transitionWithView(host, kind, seconds, [this] { page->setHidden(false); },
                       [this](bool finished) { completions.push_back(finished); });
  }
  // Runs the main loop until `seconds` of the virtual clock have passed.
  void wait(double seconds) {
    const double until = sandbox.clock().monotonicSeconds() + seconds;
    platform::RunLoop::main().pumpUntilIdle(seconds);
    sandbox.clock().advanceTo(until);
    platform::RunLoop::main().pumpUntilIdle(0);
  }
  // One composited frame over a green GL frame.
  std::vector<std::uint8_t> frame(platform::gl::HeadlessContext& gl) {
    glClearColor(0, 1, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    drawWindowsOverGL(320, 480);
    return gl.readPixels();
  }
  static Rgb at(const std::vector<std::uint8_t>& px, int x, int y) {
    const std::uint8_t* p = px.data() + (static_cast<size_t>(y) * 320 + x) * 4;
    return {p[0], p[1], p[2]};
  }
  static bool isRed(Rgb c) { return c.r > 200 && c.g < 50 && c.b < 50; }
  static bool isBlue(Rgb c) { return c.b > 200 && c.r < 50 && c.g < 50; }
  static bool isBlack(Rgb c) { return c.r < 20 && c.g < 20 && c.b < 20; }
};

TEST_F(TransitionTest, ChangesAtOnceAndCompletesOnceOnTheRunLoopClock) {
  start(TransitionKind::flipFromLeft);
  EXPECT_FALSE(page->isHidden());
  EXPECT_TRUE(isTransitioning(host.get()));
  wait(0.9);
  EXPECT_TRUE(completions.empty());
  wait(0.2);
  EXPECT_EQ(completions, std::vector<bool>{true});
  EXPECT_FALSE(isTransitioning(host.get()));
  wait(5);
  EXPECT_EQ(completions.size(), 1u);
}

TEST_F(TransitionTest, ALaterTransitionCutsTheFirstShortAndEachCompletesOnce) {
  start(TransitionKind::flipFromLeft);
  wait(0.5);
  start(TransitionKind::flipFromRight);
  EXPECT_EQ(completions, std::vector<bool>{false});
  wait(0.9);
  EXPECT_EQ(completions.size(), 1u);
  wait(0.2);
  EXPECT_EQ(completions, (std::vector<bool>{false, true}));
  // Without a view or a duration the change and the completion are immediate.
  int ran = 0;
  transitionWithView(nullptr, TransitionKind::curlUp, 1, [&] { ++ran; }, [&](bool f) { ran += f ? 10 : 100; });
  transitionWithView(host, TransitionKind::curlUp, 0, [&] { ++ran; }, [&](bool f) { ran += f ? 10 : 100; });
  EXPECT_EQ(ran, 22);
}

TEST_F(TransitionTest, AFlipTurnsTheOldFaceAwayThenShowsTheNewOne) {
  std::unique_ptr<platform::gl::HeadlessContext> gl;
  try {
    gl = std::make_unique<platform::gl::HeadlessContext>(320, 480);
  } catch (const std::exception& e) {
    GTEST_SKIP() << e.what();
  }
  start(TransitionKind::flipFromLeft);
  wait(0.25);  // the card at cos(45 degrees) of its width, the old face showing
  auto px = frame(*gl);
  EXPECT_TRUE(isBlack(at(px, 10, 240)));
  EXPECT_TRUE(isBlack(at(px, 310, 240)));
  EXPECT_TRUE(isRed(at(px, 160, 240)));
  // The old picture went to GL once; later frames, either face, upload nothing.
  const long uploads = compositorCounts().uploads;
  for (int i = 0; i < 4; ++i) {
    wait(0.1);
    frame(*gl);
  }
  EXPECT_EQ(compositorCounts().uploads, uploads);
  wait(0.1);  // three quarters: the new face
  px = frame(*gl);
  EXPECT_TRUE(isBlack(at(px, 10, 240)));
  EXPECT_TRUE(isBlue(at(px, 160, 240)));
  wait(0.5);  // done: the new content alone
  EXPECT_EQ(completions, std::vector<bool>{true});
  px = frame(*gl);
  EXPECT_TRUE(isBlue(at(px, 10, 240)));
  EXPECT_TRUE(isBlue(at(px, 160, 240)));
}

TEST_F(TransitionTest, ACurlUncoversTheNewContentFromTheLiftedEdge) {
  std::unique_ptr<platform::gl::HeadlessContext> gl;
  try {
    gl = std::make_unique<platform::gl::HeadlessContext>(320, 480);
  } catch (const std::exception& e) {
    GTEST_SKIP() << e.what();
  }
  // The old content lets the GL frame show through in its lower half.
  page->setHidden(true);
  auto hole = std::make_shared<View>(makeRect(0, 240, 320, 240));
  host->insertSubviewAtIndex(hole, 0);
  setDrawsWithGL(hole);
  start(TransitionKind::curlUp);
  wait(0.4);
  auto px = frame(*gl);
  // The fold has come up 0.4 of the way (and a sixth more for the fold itself).
  EXPECT_TRUE(isRed(at(px, 160, 20)));    // the old page still down at the top
  EXPECT_EQ(at(px, 160, 248).g, 255);     // the GL frame through the old page's hole
  EXPECT_TRUE(isBlue(at(px, 160, 470)));  // uncovered at the bottom
  wait(0.7);
  px = frame(*gl);
  EXPECT_TRUE(isBlue(at(px, 160, 20)));
}

}  // namespace
