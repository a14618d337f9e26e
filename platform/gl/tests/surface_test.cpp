#include <gtest/gtest.h>
#include <png.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/testing/temp_dir.h"
#include "platform/gl/headless_context.h"
#include "platform/gl/sdl_library.h"
#include "platform/gl/surface.h"

namespace {

namespace fs = std::filesystem;
using platform::gl::HeadlessContext;
using platform::gl::Surface;
using platform::gl::SurfaceOptions;

struct Rgba {
  int r, g, b, a;
};

Rgba pixelAt(const std::vector<std::uint8_t>& px, int width, int x, int y) {
  const std::uint8_t* p = px.data() + (static_cast<size_t>(y) * width + x) * 4;
  return {p[0], p[1], p[2], p[3]};
}

// Clears the whole surface to one colour, then the lower-left corner region (GL
// coordinates) to another, so orientation of the read-back is visible.
void paintBottomLeft(int w, int h) {
  glDisable(GL_SCISSOR_TEST);
  glClearColor(1, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  glEnable(GL_SCISSOR_TEST);
  glScissor(0, 0, w / 2, h / 4);
  glClearColor(0, 0, 1, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  glDisable(GL_SCISSOR_TEST);
}

using platform::testutil::TempDir;

// First in this program: the driver is not loaded yet.
TEST(HeadlessSurface, TheDriverLoadedAheadServesTheFirstSurfaces) {
  platform::gl::loadDriverAhead();
  platform::gl::loadDriverAhead();  // one loading only
  bool otherMade = false;
  std::thread other([&] { otherMade = platform::gl::createHeadlessSurface({8, 8}) != nullptr; });
  std::string error;
  auto surface = platform::gl::createHeadlessSurface({8, 8}, &error);
  other.join();
  ASSERT_TRUE(surface) << error;
  EXPECT_TRUE(otherMade);
  ASSERT_TRUE(surface->makeCurrent());
  EXPECT_NE(glGetString(GL_VERSION), nullptr);
}

TEST(HeadlessSurface, IsGlEs11WithRequestedDepth) {
  HeadlessContext gl(320, 480, 16);
  const std::string version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
  EXPECT_NE(version.find("OpenGL ES-CM 1.1"), std::string::npos) << version;
  GLint depth = 0, red = 0, alpha = 0;
  glGetIntegerv(GL_DEPTH_BITS, &depth);
  glGetIntegerv(GL_RED_BITS, &red);
  glGetIntegerv(GL_ALPHA_BITS, &alpha);
  EXPECT_GE(depth, 16);
  EXPECT_EQ(red, 8);
  EXPECT_EQ(alpha, 8);
  EXPECT_EQ(gl.surface().width(), 320);
  EXPECT_EQ(gl.surface().height(), 480);
  EXPECT_TRUE(gl.surface().isCurrent());
}

TEST(HeadlessSurface, NoDepthBufferWhenNoneAsked) {
  HeadlessContext gl(64, 32, 0);
  GLint depth = -1;
  glGetIntegerv(GL_DEPTH_BITS, &depth);
  EXPECT_EQ(depth, 0);
}

TEST(HeadlessSurface, ReadPixelsGivesTopRowFirst) {
  HeadlessContext gl(40, 60);
  paintBottomLeft(40, 60);
  const auto px = gl.readPixels();
  ASSERT_EQ(px.size(), 40u * 60u * 4u);
  const Rgba top = pixelAt(px, 40, 0, 0);
  const Rgba bottomLeft = pixelAt(px, 40, 0, 59);
  const Rgba bottomRight = pixelAt(px, 40, 39, 59);
  EXPECT_EQ(top.r, 255);
  EXPECT_EQ(top.b, 0);
  EXPECT_EQ(bottomLeft.b, 255);
  EXPECT_EQ(bottomLeft.r, 0);
  EXPECT_EQ(bottomRight.r, 255);
}

TEST(HeadlessSurface, SavePngWritesTheFrameAtSurfaceSize) {
  TempDir dir;
  HeadlessContext gl(320, 480);
  paintBottomLeft(320, 480);
  const fs::path file = dir.path() / "frame.png";
  ASSERT_TRUE(gl.savePng(file.string()));

  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_file(&image, file.c_str()));
  EXPECT_EQ(image.width, 320u);
  EXPECT_EQ(image.height, 480u);
  image.format = PNG_FORMAT_RGBA;
  std::vector<std::uint8_t> px(PNG_IMAGE_SIZE(image));
  ASSERT_TRUE(png_image_finish_read(&image, nullptr, px.data(), 0, nullptr));
  EXPECT_EQ(pixelAt(px, 320, 0, 479).b, 255);
  EXPECT_EQ(pixelAt(px, 320, 0, 0).r, 255);
  EXPECT_EQ(pixelAt(px, 320, 0, 0).a, 255);
}

TEST(HeadlessSurface, SavePngToAnUnwritablePathFails) {
  HeadlessContext gl(8, 8);
  EXPECT_FALSE(gl.savePng("/nonexistent-dir/frame.png"));
}

TEST(HeadlessSurface, PresentRunsHookAndRestoresTheOtherContext) {
  SurfaceOptions o;
  o.width = 16;
  o.height = 16;
  std::string error;
  auto a = platform::gl::createHeadlessSurface(o, &error);
  auto b = platform::gl::createHeadlessSurface(o, &error);
  ASSERT_TRUE(a && b) << error;

  ASSERT_TRUE(a->makeCurrent());
  glClearColor(0, 1, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  ASSERT_TRUE(b->makeCurrent());

  int hookCalls = 0;
  int greenSeenInHook = 0;
  a->setPresentHook([&](Surface& s) {
    ++hookCalls;
    EXPECT_TRUE(s.isCurrent());
    greenSeenInHook = s.readPixels()[1];
  });
  EXPECT_TRUE(a->present());
  EXPECT_EQ(hookCalls, 1);
  EXPECT_EQ(greenSeenInHook, 255);
  EXPECT_TRUE(b->isCurrent());
  EXPECT_FALSE(a->isCurrent());
  EXPECT_EQ(Surface::current(), b.get());

  // With nothing current before, nothing is current after.
  Surface::clearCurrent();
  EXPECT_TRUE(a->present());
  EXPECT_EQ(Surface::current(), nullptr);
}

TEST(HeadlessSurface, RejectsEmptySize) {
  SurfaceOptions o;
  o.width = 0;
  std::string error;
  EXPECT_EQ(platform::gl::createHeadlessSurface(o, &error), nullptr);
  EXPECT_FALSE(error.empty());
}

TEST(WindowPicture, TheLetterboxKeepsTheProportionsCentred) {
  using platform::gl::letterbox;
  struct Case {
    int outerW, outerH, x, y, w, h;
  };
  // A 320 x 480 picture in windows of several shapes.
  const Case cases[] = {
      {640, 960, 0, 0, 640, 960},    // exactly twice
      {480, 720, 0, 0, 480, 720},    // one and a half
      {960, 640, 267, 0, 426, 640},  // on its side: bars left and right
      {640, 1200, 0, 120, 640, 960}, // too tall: bars above and below
      {321, 481, 0, 0, 320, 481},    // a pixel more each way: the nearest fit
      {0, 480, 0, 0, 0, 0},          // no window
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.outerW) + "x" + std::to_string(c.outerH));
    const auto r = letterbox(c.outerW, c.outerH, 320, 480);
    EXPECT_EQ(r.x, c.x);
    EXPECT_EQ(r.y, c.y);
    EXPECT_EQ(r.width, c.w);
    EXPECT_EQ(r.height, c.h);
  }
}

TEST(WindowPicture, TheWindowTakesTheLargestWholeOrHalfStepThatFits) {
  using platform::gl::fittingWindowScale;
  struct Case {
    int areaW, areaH;
    double scale;
  };
  const Case cases[] = {
      {1366, 768, 1.5},   // a laptop: 2x (960 high) would not fit
      {1366, 741, 1.5},   // the same less a panel
      {1920, 1080, 2},    // 2.5x is 1200 high
      {1920, 1040, 2},
      {2560, 1440, 3},
      {800, 600, 1},      // 1.5x is 720 high
      {300, 400, 1},      // not even 1x: 1 all the same, the window can be shrunk
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.areaW) + "x" + std::to_string(c.areaH));
    EXPECT_DOUBLE_EQ(fittingWindowScale(c.areaW, c.areaH, 320, 480), c.scale);
  }
}

// A window for a 32 x 48 surface at `scale` (null, with the reason, when none can be had).
std::unique_ptr<Surface> smallWindow(double scale, std::string* error) {
  SurfaceOptions o;
  o.width = 32;
  o.height = 48;
  o.windowScale = scale;
  return platform::gl::createWindowSurface(o, error);
}

TEST(WindowSurface, ScalesTheSameFrameIntoAWindow) {
#ifdef BOWLING_SANITIZE
  GTEST_SKIP() << "the GL driver SDL loads leaks on unload, outside our code";
#endif
  // Without a display server, SDL's offscreen driver still gives a real window context.
  if (!platform::gl::displayAvailable()) setenv("SDL_VIDEODRIVER", "offscreen", 1);
  std::string error;
  auto s = smallWindow(2, &error);
  if (!s) GTEST_SKIP() << error;
  ASSERT_TRUE(s->makeCurrent());
  paintBottomLeft(32, 48);
  const auto px = s->readPixels();
  EXPECT_EQ(pixelAt(px, 32, 0, 47).b, 255);
  EXPECT_TRUE(s->present());
  // Presenting leaves the program's framebuffer bound and its contents intact.
  EXPECT_EQ(s->readPixels(), px);
  int w = 0, h = 0;
  const auto shown = s->readWindowPixels(&w, &h);
  ASSERT_EQ(w, 64);
  ASSERT_EQ(h, 96);
  EXPECT_EQ(pixelAt(shown, w, 0, 0).r, 255);    // the red top left
  EXPECT_EQ(pixelAt(shown, w, 0, 95).b, 255);   // the blue corner, bottom left
  EXPECT_EQ(pixelAt(shown, w, 31, 72).b, 255);  // its far corner, two window pixels a point
  EXPECT_EQ(pixelAt(shown, w, 32, 72).r, 255);
}

TEST(WindowSurface, AResizedWindowShowsThePictureLetterboxed) {
#ifdef BOWLING_SANITIZE
  GTEST_SKIP() << "the GL driver SDL loads leaks on unload, outside our code";
#endif
  // SDL's offscreen driver keeps a window's first drawable whatever its size.
  if (!platform::gl::displayAvailable()) GTEST_SKIP() << "needs a display (Xvfb will do)";
  std::string error;
  auto s = smallWindow(1.5, &error);
  if (!s) GTEST_SKIP() << error;
  int ww = 0, wh = 0;
  ASSERT_TRUE(s->windowSize(&ww, &wh));
  EXPECT_EQ(ww, 48);
  EXPECT_EQ(wh, 72);
  ASSERT_TRUE(s->makeCurrent());
  paintBottomLeft(32, 48);
  // Turned on its side: the picture keeps its proportions between black bars.
  const platform::sdl::Library* sdl = platform::sdl::library();
  SDL_Window* window = sdl->SDL_GetWindowFromID(s->windowId());
  ASSERT_NE(window, nullptr);
  sdl->SDL_SetWindowSize(window, 96, 48);
  for (int i = 0; i < 50 && !(s->windowSize(&ww, &wh) && ww == 96); ++i) {
    sdl->SDL_PumpEvents();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // The window system's buffers take the new size at the next swap.
  EXPECT_TRUE(s->present());
  int w = 0, h = 0;
  const auto shown = s->readWindowPixels(&w, &h);
  if (w != 96 || h != 48) GTEST_SKIP() << "the window system kept the window at " << w << "x" << h;
  for (int y : {0, 24, 47}) {
    EXPECT_EQ(pixelAt(shown, w, 31, y).r, 0);  // bar
    EXPECT_EQ(pixelAt(shown, w, 64, y).r, 0);  // bar
  }
  EXPECT_EQ(pixelAt(shown, w, 32, 0).r, 255);   // the picture's top left
  EXPECT_EQ(pixelAt(shown, w, 32, 47).b, 255);  // its blue corner
  EXPECT_EQ(pixelAt(shown, w, 63, 0).r, 255);
  EXPECT_EQ(pixelAt(shown, w, 63, 47).r, 255);
}

}  // namespace

namespace {

TEST(HeadlessSurface, ResizeKeepsTheContextsObjects) {
  platform::gl::HeadlessContext gl(16, 16);
  GLuint texture = 0;
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  ASSERT_TRUE(gl.surface().resize(40, 20));
  EXPECT_EQ(gl.surface().width(), 40);
  EXPECT_TRUE(gl.surface().isCurrent());
  EXPECT_TRUE(glIsTexture(texture));
  glClearColor(0, 0, 1, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  const auto px = gl.readPixels();
  ASSERT_EQ(px.size(), 40u * 20u * 4u);
  EXPECT_EQ(px[px.size() - 2], 255);  // blue at the last pixel
  EXPECT_FALSE(gl.surface().resize(0, 5));
}

// Drawing while blind leaves the full drawable as it was; afterwards the
// context draws there again with its objects and state.
TEST(HeadlessSurface, BlindDrawingMissesTheDrawableAndKeepsTheContext) {
  platform::gl::HeadlessContext gl(32, 24);
  glClearColor(1, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  ASSERT_TRUE(gl.surface().present());
  GLuint texture = 0;
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  gl.surface().setBlind(true);
  EXPECT_TRUE(gl.surface().isCurrent());
  glClearColor(0, 1, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  EXPECT_TRUE(gl.surface().present());
  EXPECT_EQ(gl.surface().width(), 32);
  gl.surface().setBlind(false);
  EXPECT_TRUE(glIsTexture(texture));
  GLfloat clear[4] = {};
  glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
  EXPECT_EQ(clear[1], 1.0f);
  auto px = gl.readPixels();
  ASSERT_EQ(px.size(), 32u * 24u * 4u);
  EXPECT_EQ(pixelAt(px, 32, 31, 23).r, 255);  // still the frame before
  glClear(GL_COLOR_BUFFER_BIT);
  px = gl.readPixels();
  EXPECT_EQ(pixelAt(px, 32, 31, 23).g, 255);
  EXPECT_EQ(pixelAt(px, 32, 31, 23).r, 0);
}

// A drawer's kept frame holds across the one present after it, while nothing
// is drawn over it but in boxes that are noted.
TEST(HeadlessSurface, KeptContentHoldsForOnePresentUntilOtherDrawingIsNoted) {
  platform::gl::HeadlessContext gl(32, 24);
  Surface& s = gl.surface();
  using Box = Surface::PixelBox;
  glClearColor(1, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  std::uint64_t stamp = s.keepContent();
  std::vector<Box> touched;
  EXPECT_FALSE(s.contentKept(stamp, &touched)) << "not presented yet";
  ASSERT_TRUE(s.present());
  EXPECT_TRUE(s.contentKept(stamp, &touched));
  EXPECT_TRUE(touched.empty());
  EXPECT_EQ(pixelAt(gl.readPixels(), 32, 5, 5).r, 255) << "the drawable keeps the frame";
  s.touchContent(Box{1, 2, 3, 4});
  EXPECT_FALSE(s.contentKept(stamp, nullptr)) << "a caller that cannot take boxes";
  ASSERT_TRUE(s.contentKept(stamp, &touched));
  EXPECT_EQ(touched, (std::vector<Box>{{1, 2, 3, 4}}));
  ASSERT_TRUE(s.present());
  EXPECT_FALSE(s.contentKept(stamp, &touched)) << "a frame presented without being kept";

  const std::function<void()> others[] = {
      [&] { s.touchContent(); },
      [&] { s.setBlind(true); },
      [&] { ASSERT_TRUE(s.resize(16, 12)); },
  };
  for (const auto& drawOver : others) {
    stamp = s.keepContent();
    ASSERT_TRUE(s.present());
    drawOver();
    EXPECT_FALSE(s.contentKept(stamp, &touched));
    s.setBlind(false);
  }
  stamp = s.keepContent();
  ASSERT_TRUE(s.present());
  EXPECT_TRUE(s.contentKept(stamp, &touched)) << "a new stamp holds again";
}

}  // namespace

namespace {

TEST(DefaultSurface, FallsBackToHeadlessWhenNoWindowCanBeMade) {
  const char* old = std::getenv("SDL_VIDEODRIVER");
  const std::string saved = old ? old : "";
  setenv("SDL_VIDEODRIVER", "no-such-driver", 1);
  platform::gl::setDefaultBackend(platform::gl::Backend::window);
  platform::gl::SurfaceOptions o;
  o.width = 8;
  o.height = 8;
  auto s = platform::gl::createSurface(o);
  platform::gl::setDefaultBackend(platform::gl::Backend::headless);
  if (old) {
    setenv("SDL_VIDEODRIVER", saved.c_str(), 1);
  } else {
    unsetenv("SDL_VIDEODRIVER");
  }
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->backend(), platform::gl::Backend::headless);
}

}  // namespace
