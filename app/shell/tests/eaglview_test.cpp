/*
 * Tests EAGLView and TavAppView against a headless GL context inside a sandbox. It checks the
 * recorded formats against the buffers actually created, which context is current around a swap,
 * when autoresizing rebuilds the surface, and how view points map to surface pixels. TearDown
 * clears the current surface so that no test inherits another's context.
 */
#include <gtest/gtest.h>

#include "app/shell/EAGLView.h"
#include "app/shell/TavAppView.h"
#include "platform/gl/gl.h"
#include "platform/gl/headless_context.h"
#include "platform/testing/sandbox.h"
#include "platform/ui/application.h"

namespace {

using platform::ui::makeRect;

// Counts resize callbacks so a test can see exactly when the surface was rebuilt.
struct ResizeCounter : EAGLViewDelegate {
  int count = 0;
  void didResizeEAGLSurfaceForView(EAGLView*) override { ++count; }
};

class EAGLViewTest : public ::testing::Test {
 protected:
  void TearDown() override { platform::gl::Surface::clearCurrent(); }
  platform::testutil::Sandbox sandbox_;
};

TEST_F(EAGLViewTest, PlainInitHasNoDepthAndRecordsTheFormat) {
  auto v = EAGLView::initWithFrame(makeRect(0, 0, 64, 32));
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->pixelFormat(), 36194u);
  EXPECT_EQ(v->depthFormat(), 0u);
  EXPECT_TRUE(v->isCurrentContext());
  GLint depth = -1, alpha = 0;
  glGetIntegerv(GL_DEPTH_BITS, &depth);
  glGetIntegerv(GL_ALPHA_BITS, &alpha);
  EXPECT_EQ(depth, 0);
  EXPECT_EQ(alpha, 8);  // always RGBA, whatever format was asked
  EXPECT_EQ(v->surfaceSize(), (platform::ui::Size{64, 32}));
  GLint viewport[4];
  glGetIntegerv(GL_VIEWPORT, viewport);
  EXPECT_EQ(viewport[2], 64);
  EXPECT_EQ(viewport[3], 32);
}

TEST_F(EAGLViewTest, ShellViewHasA16BitDepthBuffer) {
  auto v = TavAppView::initWithFrame(makeRect(0, 0, 320, 480), 36194, 33189, false);
  ASSERT_NE(v, nullptr);
  GLint depth = 0;
  glGetIntegerv(GL_DEPTH_BITS, &depth);
  EXPECT_GE(depth, 16);
  EXPECT_TRUE(v->isMultipleTouchEnabled());
  EXPECT_EQ(EAGLView::initWithFrame(makeRect(0, 0, 0, 0)), nullptr);  // no surface, no view
}

TEST_F(EAGLViewTest, SwapPresentsThisViewAndLeavesTheOtherContextCurrent) {
  auto v = EAGLView::initWithFrame(makeRect(0, 0, 16, 16));
  ASSERT_NE(v, nullptr);
  glClearColor(0, 1, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  int presented = 0;
  v->context()->setPresentHook([&](platform::gl::Surface& s) {
    ++presented;
    // Index 1 is the green channel of the first pixel in RGBA order, set to 255 by the clear
    // above.
    EXPECT_EQ(s.readPixels()[1], 255);
  });
  // Creating this context makes it current, so the swap below must present v's surface and then
  // leave this other context current.
  platform::gl::HeadlessContext other(8, 8);
  ASSERT_FALSE(v->isCurrentContext());
  v->swapBuffers();
  EXPECT_EQ(presented, 1);
  EXPECT_TRUE(other.surface().isCurrent());
  v->setCurrentContext();
  EXPECT_TRUE(v->isCurrentContext());
  v->clearCurrentContext();
  EXPECT_FALSE(v->isCurrentContext());
}

TEST_F(EAGLViewTest, AutoresizeRebuildsOnlyWhenTheRoundedSizeChanges) {
  auto v = EAGLView::initWithFrame(makeRect(0, 0, 40, 40));
  ASSERT_NE(v, nullptr);
  ResizeCounter counter;
  v->setDelegate(&counter);
  // 40.3 by 39.6 rounds to 40 by 40, the current size, so turning on autoresizing rebuilds
  // nothing; 50 by 30 is a new rounded size and rebuilds once.
  v->setFrame(makeRect(0, 0, 40.3f, 39.6f));
  EXPECT_EQ(counter.count, 0);  // not autoresizing
  v->setAutoresizesEAGLSurface(true);
  EXPECT_EQ(counter.count, 0);  // rounds to the same size
  v->setFrame(makeRect(0, 0, 50, 30));
  EXPECT_EQ(counter.count, 1);
  EXPECT_EQ(v->surfaceSize(), (platform::ui::Size{50, 30}));
  EXPECT_EQ(v->context()->width(), 50);
  // A layout pass at an unchanged size must not rebuild the surface again.
  v->layoutSubviews();
  EXPECT_EQ(counter.count, 1);
}

TEST_F(EAGLViewTest, ConvertsViewPointsToSurfacePixels) {
  auto v = EAGLView::initWithFrame(makeRect(0, 0, 100, 200));
  ASSERT_NE(v, nullptr);
  v->setBounds(makeRect(10, 20, 100, 200));
  // The bounds origin (10, 20) is subtracted, so (60, 120) maps to (50, 100); bounds and surface
  // are both 100 by 200, so there is no scaling.
  const auto p = v->convertPointFromViewToSurface({60, 120});
  EXPECT_FLOAT_EQ(p.x, 50);
  EXPECT_FLOAT_EQ(p.y, 100);
  const auto r = v->convertRectFromViewToSurface(makeRect(10, 20, 50, 100));
  EXPECT_EQ(r, makeRect(0, 0, 50, 100));
}

}  // namespace
