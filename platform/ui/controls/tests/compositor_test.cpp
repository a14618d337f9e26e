/*
 * Checks how a tree of views under a 320×480-point window is turned into pixels. renderViewTree
 * rasterises the tree into an RGBA buffer, or returns nothing when no view would paint, and
 * drawViewTreeOverGL composites the same tree over a frame already in a headless GL context. A
 * view marked with setDrawsWithGL stands for the GL frame itself: its background is skipped and
 * whatever lies behind it is cut away, while its subviews are still drawn in front. The pixel
 * helpers read these buffers by point, and the kept-texture fixture reads compositorCounts to show
 * that an unchanged tree costs no new paint or upload.
 */
#include <gtest/gtest.h>

#include <functional>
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

// Channels are held as ints, so tests can compare and add to them without unsigned byte
// arithmetic.
struct Px {
  int r, g, b, a;
};

Px at(const std::vector<std::uint8_t>& rgba, int width, int x, int y) {
  // Rows are width*4 bytes with no padding, so pixel (x, y) starts at (y*width + x)*4. For (5, 5)
  // in a 320-wide buffer that is (1600 + 5)*4 = 6420. There is no bounds check, so x and y must
  // lie inside the buffer.
  const std::uint8_t* p = rgba.data() + (static_cast<size_t>(y) * width + x) * 4;
  return {p[0], p[1], p[2], p[3]};
}

// Pixels in a rectangle that are darker than mid-grey (text on a white field).
int darkPixels(const std::vector<std::uint8_t>& rgba, int width, Rect r) {
  // Counts nearly opaque pixels (alpha above 200) whose red is below 128; only red is tested, so
  // dark blue or green also counts. Edges are truncated to int and the max edges are exclusive, so
  // a frame of (70, 100, 181, 28) covers columns 70..250 and rows 100..127.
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
  // The window is released before the shared Application is reset, so the next test starts with no
  // leftover window or application state.
  ~CompositorTest() override {
    window.reset();
    Application::shared().resetForTesting();
  }
};

TEST_F(CompositorTest, ClearViewsPaintNothing) {
  auto glView = std::make_shared<View>(makeRect(0, 0, 320, 480));
  window->addSubview(glView);
  // A view with no background colour paints nothing, so the tree counts as empty and
  // renderViewTree returns no buffer at all rather than a transparent one.
  EXPECT_FALSE(viewTreePaints(*window));
  EXPECT_FALSE(renderViewTree(*window, 320, 480).has_value());
  auto hiddenBackdrop = std::make_shared<View>(makeRect(0, 0, 320, 480));
  hiddenBackdrop->setBackgroundColor({0, 0, 0, 1});
  // A hidden view is skipped even though its background is opaque.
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
  // The backdrop is black at alpha 0.6 and the buffer is premultiplied, so red stays 0 and alpha
  // is 0.6*255 = 153.
  const Px dim = at(*rgba, 320, 5, 5);
  EXPECT_EQ(dim.r, 0);
  EXPECT_NEAR(dim.a, 153, 1);  // 0.6 of black, premultiplied
  // (120, 205) lies in the white box at (100, 200, 50, 20).
  EXPECT_EQ(at(*rgba, 320, 120, 205).r, 255);
  EXPECT_EQ(at(*rgba, 320, 145, 215).b, 255);  // inner at (140, 210)
  // Inner's frame is in box coordinates, so (40, 10) becomes (140, 210) and the view spans to
  // (170, 240), past the box's right edge at 150 and bottom at 220. (165, 235) is therefore
  // outside the box.
  EXPECT_EQ(at(*rgba, 320, 165, 235).b, 255);  // no clipping: drawn past the box
  box->setClipsToBounds(true);
  rgba = renderViewTree(*window, 320, 480);
  // With clipping on, the part outside the box is dropped and only the black backdrop remains
  // there, so blue is 0.
  EXPECT_EQ(at(*rgba, 320, 165, 235).b, 0);

  // Twice the size: the screen's points scale.
  rgba = renderViewTree(*window, 640, 960);
  // A 640×960 buffer for the 320×480 window gives two pixels per point, so pixel (240, 410) is
  // point (120, 205), inside the white box again.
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
  // Marking the view makes its area the GL frame: its own background is skipped and the views
  // behind it are cut out.
  setDrawsWithGL(glView);
  EXPECT_TRUE(drawsWithGL(glView.get()));

  auto rgba = renderViewTree(*window, 320, 480);
  ASSERT_TRUE(rgba.has_value());
  EXPECT_EQ(at(*rgba, 320, 5, 5).a, 255);     // above the GL view: the view behind shows
  // (5, 100) is inside the GL view (y 40..440), so the black view behind is cut out and alpha is 0
  // there.
  EXPECT_EQ(at(*rgba, 320, 5, 100).a, 0);     // under the GL view: nothing
  // onTop's frame is relative to glView, so it covers (10, 50)..(30, 70) in the window.
  EXPECT_EQ(at(*rgba, 320, 15, 55).r, 255);   // its own subview is in front
  behind->setFrame(makeRect(0, 40, 320, 400));
  onTop->removeFromSuperview();
  // With behind now wholly inside the GL view and onTop removed, the GL view's subtree has nothing
  // to paint; its green background does not count.
  EXPECT_FALSE(viewTreePaints(*glView));

  setDrawsWithGL(glView, false);
  EXPECT_FALSE(drawsWithGL(glView.get()));
}

TEST_F(CompositorTest, TextAndPlaceholderAreDrawnInsideTheirControls) {
  // The field spans x 70..251 and y 100..128; its white background makes any dark glyph count in
  // darkPixels.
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
  // The label's text alone must give more than 20 opaque dark pixels.
  EXPECT_GT(darkPixels(*rgba, 320, label->frame()), 20);
  EXPECT_EQ(darkPixels(*rgba, 320, makeRect(0, 340, 320, 100)), 0);  // nothing strays

  field->setText("Mary");
  rgba = renderViewTree(*window, 320, 480);
  // The count for four letters is kept so that the longer text can be shown to draw more.
  const int fourLetters = darkPixels(*rgba, 320, field->frame());
  EXPECT_GT(fourLetters, 10);
  field->setText("Mary Anne");
  rgba = renderViewTree(*window, 320, 480);
  EXPECT_GT(darkPixels(*rgba, 320, field->frame()), fourLetters);
  // Save's title is drawn on its white bezel.
  const Rect saveTitle = makeRect(265, 105, 46, 18);
  // Counts pixels in Save's title area (x 265..310, y 105..122) whose blue exceeds red by more
  // than 40, that is, title pixels set against the white bezel.
  int blueish = 0;
  for (int y = 105; y < 123; ++y) {
    for (int x = 265; x < 311; ++x) {
      const Px p = at(*rgba, 320, x, y);
      if (p.b > p.r + 40) ++blueish;
    }
  }
  // saveTitle is printed only as context on failure; the loop writes the same bounds out as
  // numbers.
  EXPECT_GT(blueish, 10) << saveTitle.size.width;
}

TEST_F(CompositorTest, DrawsOverTheGLFrameAndRestoresGLState) {
  // A 320×480 headless GL context gives drawViewTreeOverGL a frame to draw into, and readPixels
  // reads it back.
  platform::gl::HeadlessContext gl(320, 480, 16);
  auto backdrop = std::make_shared<View>(makeRect(0, 0, 320, 240));  // the top half
  backdrop->setBackgroundColor({0, 0, 0, 1});
  backdrop->setAlpha(0.5f);
  window->addSubview(backdrop);

  // The frame is cleared to red and several GL states are set to distinctive values, so the checks
  // below can tell whether the compositor put each one back after drawing.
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

  // Depth testing was on before the call and must still be on; blending and 2D texturing must be
  // off afterwards, as they were before.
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
  // Element 12 of the column-major projection matrix is the x translation set by glTranslatef(3,
  // 0, 0).
  EXPECT_FLOAT_EQ(m[12], 3);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
  glDeleteTextures(1, &texture);

  const auto pixels = gl.readPixels();
  const Px top = at(pixels, 320, 160, 100);
  const Px bottom = at(pixels, 320, 160, 400);
  // Black at alpha 0.5 over red gives 255*0.5 ≈ 128 red and leaves green at 0. Row 400 lies
  // outside the backdrop's 240 rows and keeps the full red.
  EXPECT_NEAR(top.r, 128, 2);  // red darkened by half
  EXPECT_EQ(top.g, 0);
  EXPECT_EQ(bottom.r, 255);

  // Nothing to paint: the frame is not touched.
  backdrop->setHidden(true);
  EXPECT_FALSE(drawViewTreeOverGL(window.get(), 320, 480));
}

}  // namespace

namespace {

// Adds a full-window GL view, so every frame is the cleared GL colour with the view tree
// composited over it.
struct KeptTextureTest : CompositorTest {
  platform::gl::HeadlessContext gl{320, 480, 16};
  std::shared_ptr<View> glView = std::make_shared<View>(makeRect(0, 0, 320, 480));

  KeptTextureTest() {
    window->addSubview(glView);
    setDrawsWithGL(glView);
  }
  // One frame: cleared to a colour, the views drawn over it; its pixels.
  std::vector<std::uint8_t> frame(bool* drew = nullptr) {
    // A green of 0.5 reads back as 128 (127.5 rounded), the value the tests expect wherever no
    // view paints.
    glClearColor(0, 0.5f, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    const bool d = drawViewTreeOverGL(window.get(), 320, 480);
    // drew is optional: callers that pass null ignore whether anything was drawn.
    if (drew) *drew = d;
    return gl.readPixels();
  }
  // The counters are process-wide, so tests compare them with values taken at the start rather
  // than with zero.
  static long uploads() { return compositorCounts().uploads; }
  static long paints() { return compositorCounts().paints; }
};

TEST_F(KeptTextureTest, AFrameWithNoVisibleViewsUploadsNothing) {
  // Views that are there but show nothing: hidden, fully transparent, clear,
  // or behind the GL view.
  auto hidden = std::make_shared<View>(makeRect(0, 0, 320, 480));
  hidden->setBackgroundColor({0, 0, 0, 1});
  hidden->setHidden(true);
  auto faded = std::make_shared<View>(makeRect(0, 0, 320, 100));
  faded->setBackgroundColor({1, 1, 1, 1});
  faded->setAlpha(0);
  auto clear = std::make_shared<View>(makeRect(0, 0, 320, 480));
  auto behind = std::make_shared<View>(makeRect(0, 0, 320, 480));
  behind->setBackgroundColor({0, 0, 0, 0.6f});
  window->addSubview(hidden);
  window->addSubview(faded);
  window->addSubview(clear);
  // Index 0 puts behind beneath the GL view, which covers the whole window, so its translucent
  // black is cut away.
  window->insertSubviewAtIndex(behind, 0);
  glView->addSubview(std::make_shared<View>(makeRect(0, 0, 320, 480)));  // clear, over the GL view

  const long before = uploads();
  bool drew = true;
  const auto pixels = frame(&drew);
  // With nothing visible, the call reports no drawing, uploads no texture, and the cleared green
  // shows at (160, 240).
  EXPECT_FALSE(drew);
  EXPECT_EQ(uploads(), before);
  EXPECT_EQ(at(pixels, 320, 160, 240).g, 128);
  // Repeated frames with no visible views still upload nothing.
  for (int i = 0; i < 3; ++i) frame();
  EXPECT_EQ(uploads(), before);
}

TEST_F(KeptTextureTest, TheTreeIsPaintedAndUploadedOnlyWhenAViewChanges) {
  // The banner covers y 430..480 at the bottom of the window.
  auto banner = std::make_shared<View>(makeRect(0, 430, 320, 50));
  banner->setBackgroundColor({0, 0, 1, 1});
  window->addSubview(banner);

  const long paints0 = paints(), uploads0 = uploads();
  const auto first = frame();
  EXPECT_EQ(at(first, 320, 160, 450).b, 255);
  EXPECT_EQ(at(first, 320, 160, 100).g, 128);  // the frame shows where no view does
  // Unchanged views: the kept texture gives the same pixels with no new work.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(frame(), first);
  // Six frames are drawn, but there is one paint and one upload in all; the five repeats reuse the
  // kept texture.
  EXPECT_EQ(paints(), paints0 + 1);
  EXPECT_EQ(uploads(), uploads0 + 1);
  // Setting what a view already has is no change.
  banner->setFrame(makeRect(0, 430, 320, 50));
  banner->setHidden(false);
  frame();
  // Setting values equal to the current ones marks nothing changed, so no new upload happens.
  EXPECT_EQ(uploads(), uploads0 + 1);

  // Each kind of change shows on the next frame, and costs one paint at most.
  auto label = std::make_shared<Label>(makeRect(10, 10, 300, 30));
  // Builds a predicate that tests pixel (x, y) of a frame for an exact RGB value.
  auto rgb = [](int r, int g, int b) {
    return [=](const std::vector<std::uint8_t>& f, int x, int y) {
      const Px p = at(f, 320, x, y);
      return p.r == r && p.g == g && p.b == b;
    };
  };
  // Each case holds a name for failure output, the change to make, and a check that the change is
  // visible in a frame.
  struct Change {
    const char* what;
    std::function<void()> apply;
    std::function<bool(const std::vector<std::uint8_t>&)> shows;
  };
  // The "added" label has no background or text yet, so green still shows at (5, 5); the next two
  // cases then give it a white background and text.
  const Change changes[] = {
      {"moved", [&] { banner->setFrame(makeRect(0, 0, 320, 50)); },
       [&](const auto& f) { return rgb(0, 0, 255)(f, 160, 20) && rgb(0, 128, 0)(f, 160, 450); }},
      {"recoloured", [&] { banner->setBackgroundColor({1, 0, 0, 1}); },
       [&](const auto& f) { return rgb(255, 0, 0)(f, 160, 20); }},
      {"hidden", [&] { banner->setHidden(true); }, [&](const auto& f) { return rgb(0, 128, 0)(f, 160, 20); }},
      {"added", [&] { window->addSubview(label); }, [&](const auto& f) { return rgb(0, 128, 0)(f, 5, 5); }},
      {"recoloured label", [&] { label->setBackgroundColor({1, 1, 1, 1}); },
       [&](const auto& f) { return rgb(255, 255, 255)(f, 15, 15) && darkPixels(f, 320, label->frame()) == 0; }},
      {"redrawn", [&] { label->setText("Player 1"); },
       [&](const auto& f) { return darkPixels(f, 320, label->frame()) > 20; }},
      {"removed", [&] { label->removeFromSuperview(); }, [&](const auto& f) { return rgb(0, 128, 0)(f, 15, 15); }},
  };
  for (const Change& c : changes) {
    // Each change is checked on two frames, and the work may grow by at most one paint plus one
    // upload, so the second frame must come from the kept texture.
    const long work = uploads() + paints();
    c.apply();
    EXPECT_TRUE(c.shows(frame())) << c.what;
    EXPECT_TRUE(c.shows(frame())) << c.what;
    EXPECT_LE(uploads() + paints(), work + 2) << c.what;
  }
}

}  // namespace
