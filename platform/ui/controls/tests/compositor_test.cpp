#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "platform/gl/headless_context.h"
#include "platform/ui/application.h"
#include "platform/ui/controls/button.h"
#include "platform/ui/controls/compositor.h"
#include "platform/ui/controls/label.h"
#include "platform/ui/controls/text_field.h"
#include "platform/ui/window.h"

namespace {

using namespace platform::ui;

struct Px {
  int r, g, b, a;
};

Px at(const std::vector<std::uint8_t>& rgba, int width, int x, int y) {
  const std::uint8_t* p = rgba.data() + (static_cast<size_t>(y) * width + x) * 4;
  return {p[0], p[1], p[2], p[3]};
}

// Pixels in a rectangle that are darker than mid-grey (text on a white field).
int darkPixels(const std::vector<std::uint8_t>& rgba, int width, Rect r) {
  int n = 0;
  for (int y = static_cast<int>(r.minY()); y < static_cast<int>(r.maxY()); ++y) {
    for (int x = static_cast<int>(r.minX()); x < static_cast<int>(r.maxX()); ++x) {
      const Px p = at(rgba, width, x, y);
      if (p.a > 200 && p.r < 128) ++n;
    }
  }
  return n;
}

struct CompositorTest : ::testing::Test {
  std::shared_ptr<Window> window = std::make_shared<Window>(makeRect(0, 0, 320, 480));
  ~CompositorTest() override {
    window.reset();
    Application::shared().resetForTesting();
  }
};

TEST_F(CompositorTest, ClearViewsPaintNothing) {
  auto glView = std::make_shared<View>(makeRect(0, 0, 320, 480));
  window->addSubview(glView);
  EXPECT_FALSE(viewTreePaints(*window));
  EXPECT_FALSE(renderViewTree(*window, 320, 480).has_value());
  auto hiddenBackdrop = std::make_shared<View>(makeRect(0, 0, 320, 480));
  hiddenBackdrop->setBackgroundColor({0, 0, 0, 1});
  hiddenBackdrop->setHidden(true);
  window->addSubview(hiddenBackdrop);
  EXPECT_FALSE(viewTreePaints(*window));
}

TEST_F(CompositorTest, BackgroundsAlphaAndNestingArePaintedInPlace) {
  auto backdrop = std::make_shared<View>(makeRect(0, 0, 320, 480));
  backdrop->setBackgroundColor({0, 0, 0, 1});
  backdrop->setAlpha(0.6f);
  window->addSubview(backdrop);
  auto box = std::make_shared<View>(makeRect(100, 200, 50, 20));
  box->setBackgroundColor({1, 1, 1, 1});
  auto inner = std::make_shared<View>(makeRect(40, 10, 30, 30));  // reaches past the box
  inner->setBackgroundColor({0, 0, 1, 1});
  box->addSubview(inner);
  window->addSubview(box);

  auto rgba = renderViewTree(*window, 320, 480);
  ASSERT_TRUE(rgba.has_value());
  const Px dim = at(*rgba, 320, 5, 5);
  EXPECT_EQ(dim.r, 0);
  EXPECT_NEAR(dim.a, 153, 1);  // 0.6 of black, premultiplied
  EXPECT_EQ(at(*rgba, 320, 120, 205).r, 255);
  EXPECT_EQ(at(*rgba, 320, 145, 215).b, 255);  // inner at (140, 210)
  EXPECT_EQ(at(*rgba, 320, 165, 235).b, 255);  // no clipping: drawn past the box
  box->setClipsToBounds(true);
  rgba = renderViewTree(*window, 320, 480);
  EXPECT_EQ(at(*rgba, 320, 165, 235).b, 0);

  // Twice the size: the screen's points scale.
  rgba = renderViewTree(*window, 640, 960);
  EXPECT_EQ(at(*rgba, 640, 240, 410).r, 255);
}

TEST_F(CompositorTest, TheGLViewHidesWhatLiesBehindIt) {
  auto behind = std::make_shared<View>(makeRect(0, 0, 320, 480));
  behind->setBackgroundColor({0, 0, 0, 1});
  auto glView = std::make_shared<View>(makeRect(0, 40, 320, 400));
  glView->setBackgroundColor({0, 1, 0, 1});  // never painted: the frame is its content
  auto onTop = std::make_shared<View>(makeRect(10, 10, 20, 20));
  onTop->setBackgroundColor({1, 1, 1, 1});
  glView->addSubview(onTop);
  window->addSubview(behind);
  window->addSubview(glView);
  setDrawsWithGL(glView);
  EXPECT_TRUE(drawsWithGL(glView.get()));

  auto rgba = renderViewTree(*window, 320, 480);
  ASSERT_TRUE(rgba.has_value());
  EXPECT_EQ(at(*rgba, 320, 5, 5).a, 255);     // above the GL view: the view behind shows
  EXPECT_EQ(at(*rgba, 320, 5, 100).a, 0);     // under the GL view: nothing
  EXPECT_EQ(at(*rgba, 320, 15, 55).r, 255);   // its own subview is in front
  behind->setFrame(makeRect(0, 40, 320, 400));
  onTop->removeFromSuperview();
  EXPECT_FALSE(viewTreePaints(*glView));

  setDrawsWithGL(glView, false);
  EXPECT_FALSE(drawsWithGL(glView.get()));
}

TEST_F(CompositorTest, TextAndPlaceholderAreDrawnInsideTheirControls) {
  auto field = std::make_shared<TextField>(makeRect(70, 100, 181, 28));
  field->setBackgroundColor({1, 1, 1, 1});
  field->setPlaceholder("ScreenName");
  auto label = std::make_shared<Label>(makeRect(10, 300, 300, 30));
  label->setText("Player 1");
  auto save = std::make_shared<Button>(ButtonType::roundedRect, makeRect(258, 100, 60, 28));
  save->setTitleForState("Save", kControlStateNormal);
  window->addSubview(field);
  window->addSubview(label);
  window->addSubview(save);

  auto rgba = renderViewTree(*window, 320, 480);
  ASSERT_TRUE(rgba.has_value());
  // The placeholder is light grey: no dark text yet.
  EXPECT_EQ(darkPixels(*rgba, 320, field->frame()), 0);
  EXPECT_GT(darkPixels(*rgba, 320, label->frame()), 20);
  EXPECT_EQ(darkPixels(*rgba, 320, makeRect(0, 340, 320, 100)), 0);  // nothing strays

  field->setText("Mary");
  rgba = renderViewTree(*window, 320, 480);
  const int fourLetters = darkPixels(*rgba, 320, field->frame());
  EXPECT_GT(fourLetters, 10);
  field->setText("Mary Anne");
  rgba = renderViewTree(*window, 320, 480);
  EXPECT_GT(darkPixels(*rgba, 320, field->frame()), fourLetters);
  // Save's title is drawn on its white bezel.
  const Rect saveTitle = makeRect(265, 105, 46, 18);
  int blueish = 0;
  for (int y = 105; y < 123; ++y) {
    for (int x = 265; x < 311; ++x) {
      const Px p = at(*rgba, 320, x, y);
      if (p.b > p.r + 40) ++blueish;
    }
  }
  EXPECT_GT(blueish, 10) << saveTitle.size.width;
}

TEST_F(CompositorTest, DrawsOverTheGLFrameAndRestoresGLState) {
  platform::gl::HeadlessContext gl(320, 480, 16);
  auto backdrop = std::make_shared<View>(makeRect(0, 0, 320, 240));  // the top half
  backdrop->setBackgroundColor({0, 0, 0, 1});
  backdrop->setAlpha(0.5f);
  window->addSubview(backdrop);

  glClearColor(1, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  glEnable(GL_DEPTH_TEST);
  glViewport(10, 20, 100, 200);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glTranslatef(3, 0, 0);
  GLuint texture = 0;
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);

  ASSERT_TRUE(drawViewTreeOverGL(window.get(), 320, 480));

  EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
  EXPECT_FALSE(glIsEnabled(GL_BLEND));
  EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
  GLint viewport[4], bound = 0, mode = 0;
  glGetIntegerv(GL_VIEWPORT, viewport);
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
  glGetIntegerv(GL_MATRIX_MODE, &mode);
  EXPECT_EQ(viewport[0], 10);
  EXPECT_EQ(viewport[3], 200);
  EXPECT_EQ(static_cast<GLuint>(bound), texture);
  EXPECT_EQ(mode, GL_PROJECTION);
  GLfloat m[16];
  glGetFloatv(GL_PROJECTION_MATRIX, m);
  EXPECT_FLOAT_EQ(m[12], 3);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  glDeleteTextures(1, &texture);

  const auto pixels = gl.readPixels();
  const Px top = at(pixels, 320, 160, 100);
  const Px bottom = at(pixels, 320, 160, 400);
  EXPECT_NEAR(top.r, 128, 2);  // red darkened by half
  EXPECT_EQ(top.g, 0);
  EXPECT_EQ(bottom.r, 255);

  // Nothing to paint: the frame is not touched.
  backdrop->setHidden(true);
  EXPECT_FALSE(drawViewTreeOverGL(window.get(), 320, 480));
}

}  // namespace
