// Window backend: an SDL2 window holding a GL ES 1.1 context. The program draws
// into an offscreen framebuffer of the surface size; presenting scales it into
// the window, letterboxed, so the frame (and any saved PNG) is the same as when
// headless whatever size the window is given.

#include "platform/gl/sdl_library.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "platform/gl/gl_internal.h"

namespace platform::gl {

namespace {

// Resolves GL ES extension entry points through SDL's GL loader. It is handed to loadExtensions by
// build, which runs only after createWindowSurface has found the library and this surface's
// context is current.
void* sdlLookup(const char* name) { return sdl::library()->SDL_GL_GetProcAddress(name); }

// A window surface: the program draws into framebuffer_ (colour texture plus an optional depth
// renderbuffer) at the surface size. Each swap draws that texture, letterboxed, into the window's
// default framebuffer.
class SdlSurface final : public Surface {
 public:
  SdlSurface(SDL_Window* window, SDL_GLContext context, int w, int h, int depth)
      : Surface(w, h, depth), window_(window), context_(context) {}

  // GL objects are deleted only when the context can be made current, since names belong to it.
  // The context is deleted before its window, and the video subsystem is quit last, balancing the
  // SDL_InitSubSystem done in createWindowSurface.
  ~SdlSurface() override {
    if (makeCurrent()) {
      if (framebuffer_) ext().glDeleteFramebuffersOES(1, &framebuffer_);
      if (depthBuffer_) ext().glDeleteRenderbuffersOES(1, &depthBuffer_);
      if (colorTexture_) glDeleteTextures(1, &colorTexture_);
    }
    clearCurrent();
    sdl::library()->SDL_GL_DeleteContext(context_);
    sdl::library()->SDL_DestroyWindow(window_);
    sdl::library()->SDL_QuitSubSystem(SDL_INIT_VIDEO);
  }

  // Must run once, right after construction. On any failure it returns false and the caller drops
  // the surface; the destructor then deletes whichever names were already generated.
  bool build(std::string* error) {
    if (!makeCurrent()) {
      if (error) *error = "cannot make the window's context current";
      return false;
    }
    // Extension pointers are loaded once per process, so a later surface reuses the first lookup.
    loadExtensions(sdlLookup);
    const Extensions& e = ext();
    // Colour storage is a texture attached to the FBO, and presenting draws it with draw-texture,
    // so both entry points are required besides the framebuffer functions.
    if (!e.hasFramebufferObject() || !e.glFramebufferTexture2DOES || !e.glDrawTexiOES) {
      if (error) *error = "the GL ES driver lacks framebuffer objects or draw-texture";
      return false;
    }
    glGenTextures(1, &colorTexture_);
    // A depth renderbuffer is made only when depth bits were asked for; allocate attaches one only
    // when this name is non-zero.
    if (depthBits() > 0) e.glGenRenderbuffersOES(1, &depthBuffer_);
    e.glGenFramebuffersOES(1, &framebuffer_);
    if (!allocate(width(), height())) {
      if (error) *error = "the window's offscreen framebuffer is incomplete";
      return false;
    }
    // allocate leaves the FBO bound, so the first frame draws into it with a viewport of the full
    // surface.
    glViewport(0, 0, width(), height());
    return true;
  }

  // Storage of the offscreen framebuffer at the surface size; leaves it bound.
  bool allocate(int w, int h) {
    const Extensions& e = ext();
    GLint previousTexture = 0;
    // The program's texture binding is saved here and restored below. The framebuffer binding is
    // left on the FBO; resize restores that itself.
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &previousTexture);
    glBindTexture(GL_TEXTURE_2D, colorTexture_);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    // Recording the filter set here lets drawIntoWindow change it only when the scale switches
    // between whole and fractional.
    filter_ = GL_NEAREST;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    const GLint crop[4] = {0, 0, w, h};
    // glDrawTexiOES draws the texture's crop rectangle, so it spans the whole w x h frame.
    glTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_CROP_RECT_OES, crop);
    // Storage is allocated with no data, so a reallocation loses the drawing that was there.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previousTexture));
    e.glBindFramebufferOES(GL_FRAMEBUFFER_OES, framebuffer_);
    e.glFramebufferTexture2DOES(GL_FRAMEBUFFER_OES, GL_COLOR_ATTACHMENT0_OES, GL_TEXTURE_2D, colorTexture_, 0);
    if (depthBuffer_) {
      e.glBindRenderbufferOES(GL_RENDERBUFFER_OES, depthBuffer_);
      // More than 16 depth bits asks for 24-bit storage; 1 to 16 asks for 16-bit. For example, 24
      // gives DEPTH_COMPONENT24_OES and 16 gives DEPTH_COMPONENT16_OES.
      e.glRenderbufferStorageOES(GL_RENDERBUFFER_OES, depthBits() > 16 ? GL_DEPTH_COMPONENT24_OES : GL_DEPTH_COMPONENT16_OES,
                                 w, h);
      e.glFramebufferRenderbufferOES(GL_FRAMEBUFFER_OES, GL_DEPTH_ATTACHMENT_OES, GL_RENDERBUFFER_OES, depthBuffer_);
    }
    return e.glCheckFramebufferStatusOES(GL_FRAMEBUFFER_OES) == GL_FRAMEBUFFER_COMPLETE_OES;
  }

  // Non-positive sizes are refused. An unchanged size succeeds without touching the content.
  // width() and height() change only when the new storage is complete, and the caller's
  // framebuffer binding and current context come back either way.
  bool resize(int w, int h) override {
    if (w <= 0 || h <= 0) return false;
    if (w == width() && h == height()) return true;
    ScopedCurrent scope(*this);
    if (!scope.ok()) return false;
    GLint previousFb = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING_OES, &previousFb);
    const bool ok = allocate(w, h);
    // The fresh storage holds none of the last frame, so any stamp from keepContent stops
    // matching.
    touchContent();
    ext().glBindFramebufferOES(GL_FRAMEBUFFER_OES, static_cast<GLuint>(previousFb));
    if (ok) setSize(w, h);
    return ok;
  }

  Backend backend() const override { return Backend::window; }
  GLuint framebuffer() const override { return framebuffer_; }
  // Reports SDL's window size, the units pointer events use, which can differ from the drawable's
  // pixel size. A non-positive size reports false and leaves the outputs unchanged.
  bool windowSize(int* w, int* h) const override {
    int ww = 0, wh = 0;
    sdl::library()->SDL_GetWindowSize(window_, &ww, &wh);
    if (ww <= 0 || wh <= 0) return false;
    if (w) *w = ww;
    if (h) *h = wh;
    return true;
  }
  std::uint32_t windowId() const override { return sdl::library()->SDL_GetWindowID(window_); }

  // The FBO still holds the last frame, so it is drawn and swapped again. Because present is
  // bypassed, no hook, observer or present count runs.
  void showAgain() override {
    ScopedCurrent scope(*this);
    if (scope.ok()) swap();
  }

  // Any context of the other backend current on this thread is released first. On failure the
  // thread's recorded surface is left as it was.
  bool makeCurrent() override {
    leaveOtherBackend(Backend::window);
    if (sdl::library()->SDL_GL_MakeCurrent(window_, context_) != 0) {
      logDiag("gl", "SDL_GL_MakeCurrent failed: %s", sdl::library()->SDL_GetError());
      return false;
    }
    noteCurrent(this);
    return true;
  }

 protected:
  bool contextIsCurrent() const override { return sdl::library()->SDL_GL_GetCurrentContext() == context_; }
  void releaseCurrent() override { sdl::library()->SDL_GL_MakeCurrent(window_, nullptr); }

  // Presenting is drawing the offscreen frame into the window and swapping. SDL gives no status
  // for the swap, so this reports success.
  bool swap() override {
    drawIntoWindow([this](int, int) { sdl::library()->SDL_GL_SwapWindow(window_); });
    return true;
  }

 public:
  // Draws the frame into the back buffer and reads it there without swapping. The result is at
  // drawable size, bars included. It is empty when the context cannot be made current.
  std::vector<std::uint8_t> readWindowPixels(int* width, int* height) override {
    std::vector<std::uint8_t> pixels;
    ScopedCurrent scope(*this);
    if (!scope.ok()) return pixels;
    drawIntoWindow([&](int dw, int dh) {
      pixels.resize(static_cast<size_t>(dw) * static_cast<size_t>(dh) * 4);
      glPixelStorei(GL_PACK_ALIGNMENT, 1);
      glReadPixels(0, 0, dw, dh, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
      // GL's rows run bottom up.
      const size_t row = static_cast<size_t>(dw) * 4;
      // Swaps row y with row dh-1-y for the top half. With dh = 5, rows 0 and 4 swap, then 1 and
      // 3, and row 2 stays.
      for (int y = 0; y < dh / 2; ++y)
        std::swap_ranges(pixels.begin() + static_cast<long>(y * row), pixels.begin() + static_cast<long>((y + 1) * row),
                         pixels.begin() + static_cast<long>((dh - 1 - y) * row));
      if (width) *width = dw;
      if (height) *height = dh;
    });
    return pixels;
  }

 private:
  // Draws the offscreen frame into the window's back buffer, then runs
  // `then` (drawable width and height) with it bound; the program's GL state
  // is left as it was.
  template <typename Then>
  void drawIntoWindow(const Then& then) {
    // Draws into the window's back buffer with only the state it needs and puts back every piece
    // of state it touches, so the program's next frame sees its own settings.
    const Extensions& e = ext();
    // Keep the program's state: only what the draw-texture path reads is touched.
    GLint previousFb = 0, viewport[4], scissor[4], activeTexture = GL_TEXTURE0, boundTexture = 0,
          envMode = GL_MODULATE;
    GLboolean colorMask[4];
    glGetIntegerv(GL_FRAMEBUFFER_BINDING_OES, &previousFb);
    glGetIntegerv(GL_VIEWPORT, viewport);
    glGetIntegerv(GL_SCISSOR_BOX, scissor);
    glGetIntegerv(GL_ACTIVE_TEXTURE, &activeTexture);
    glGetBooleanv(GL_COLOR_WRITEMASK, colorMask);
    // These would blend, test, fog or mask the drawn frame. Each is switched off here and switched
    // back on after if it was on.
    const GLenum caps[] = {GL_BLEND, GL_ALPHA_TEST, GL_DEPTH_TEST, GL_SCISSOR_TEST, GL_STENCIL_TEST,
                           GL_FOG, GL_COLOR_LOGIC_OP};
    GLboolean capOn[std::size(caps)];
    for (size_t i = 0; i < std::size(caps); ++i) {
      capOn[i] = glIsEnabled(caps[i]);
      glDisable(caps[i]);
    }
    GLint units = 1;
    glGetIntegerv(GL_MAX_TEXTURE_UNITS, &units);
    std::vector<GLboolean> unitOn(static_cast<size_t>(units));
    // Walking from the highest unit down leaves unit 0 active. Unit 0 carries the frame texture;
    // the higher units are disabled so they add nothing to the draw.
    for (GLint u = units - 1; u >= 0; --u) {
      glActiveTexture(GL_TEXTURE0 + u);
      unitOn[u] = glIsEnabled(GL_TEXTURE_2D);
      if (u > 0) glDisable(GL_TEXTURE_2D);
    }
    // Read with unit 0 active, so these are unit 0's binding and environment mode, the ones
    // changed below.
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &boundTexture);
    glGetTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, &envMode);

    // Framebuffer 0 is the window's own.
    e.glBindFramebufferOES(GL_FRAMEBUFFER_OES, 0);
    int dw = 0, dh = 0;
    // Drawable pixels, which can exceed the window size reported by SDL.
    sdl::library()->SDL_GL_GetDrawableSize(window_, &dw, &dh);
    glViewport(0, 0, dw, dh);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    // The picture's proportions kept, black bars around it. Only the bars are
    // cleared: the picture covers the rest, and a software rasteriser pays
    // for every pixel cleared.
    const PixelRect r = letterbox(dw, dh, width(), height());
    // letterbox counts y from the top, while GL counts from the bottom. For example, a 1000x900
    // drawable and a 320x480 surface give r = {200, 0, 600, 900} and bottom = 0. The left and
    // right bars are then 200 wide, and the top and bottom bars are empty and skipped.
    const int bottom = dh - r.y - r.height;
    glClearColor(0, 0, 0, 1);
    glEnable(GL_SCISSOR_TEST);
    const PixelRect bars[] = {{0, 0, r.x, dh}, {r.x + r.width, 0, dw - r.x - r.width, dh},
                              {r.x, 0, r.width, bottom}, {r.x, bottom + r.height, r.width, dh - bottom - r.height}};
    for (const PixelRect& bar : bars) {
      if (bar.width <= 0 || bar.height <= 0) continue;
      glScissor(bar.x, bar.y, bar.width, bar.height);
      glClear(GL_COLOR_BUFFER_BIT);
    }
    glDisable(GL_SCISSOR_TEST);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, colorTexture_);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    // Whole scales keep the pixels sharp; at any other size they are blended.
    const bool whole = r.width % width() == 0 && r.height % height() == 0;
    const GLint filter = whole ? GL_NEAREST : GL_LINEAR;
    if (filter != filter_) {
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
      filter_ = filter;
    }
    // Window coordinates, bottom-left origin: the crop rectangle set in allocate is stretched to
    // r.width x r.height.
    e.glDrawTexiOES(r.x, bottom, 0, r.width, r.height);
    // Runs with the window's framebuffer bound and the frame already drawn, before any state is
    // restored.
    then(dw, dh);

    // Unit 0 is still active here, so its environment mode, binding and enable state are restored
    // first, then the other units, then the program's active unit.
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, envMode);
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(boundTexture));
    if (!unitOn[0]) glDisable(GL_TEXTURE_2D);
    for (GLint u = 1; u < units; ++u) {
      glActiveTexture(GL_TEXTURE0 + u);
      if (unitOn[u]) glEnable(GL_TEXTURE_2D);
    }
    glActiveTexture(static_cast<GLenum>(activeTexture));
    for (size_t i = 0; i < std::size(caps); ++i) {
      if (capOn[i]) glEnable(caps[i]);
    }
    glColorMask(colorMask[0], colorMask[1], colorMask[2], colorMask[3]);
    glScissor(scissor[0], scissor[1], scissor[2], scissor[3]);
    glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
    e.glBindFramebufferOES(GL_FRAMEBUFFER_OES, static_cast<GLuint>(previousFb));
  }

 private:
  SDL_Window* window_;
  SDL_GLContext context_;
  // Mirrors the colour texture's current filter so presenting skips redundant parameter calls.
  GLint filter_ = GL_NEAREST;
  GLuint framebuffer_ = 0;
  GLuint colorTexture_ = 0;
  GLuint depthBuffer_ = 0;
};

}  // namespace

std::unique_ptr<Surface> createWindowSurface(const SurfaceOptions& options, std::string* error) {
  auto fail = [&](std::string why) -> std::unique_ptr<Surface> {
    if (error) *error = std::move(why);
    return nullptr;
  };
  // Checked before SDL is loaded, so a bad size never maps the library.
  if (options.width <= 0 || options.height <= 0) return fail("surface size must be positive");
  const char* missing = nullptr;
  if (!sdl::library(&missing)) return fail(missing);
  // Asks SDL for an OpenGL ES driver rather than desktop GL.
  sdl::library()->SDL_SetHint(SDL_HINT_OPENGL_ES_DRIVER, "1");
  if (sdl::library()->SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return fail(std::string("SDL video: ") + sdl::library()->SDL_GetError());
  sdl::library()->SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_ES);
  sdl::library()->SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 1);
  sdl::library()->SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 1);
  sdl::library()->SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
  sdl::library()->SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
  sdl::library()->SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
  // The window receives only the scaled picture; depth lives in the offscreen renderbuffer, so the
  // window's own framebuffer asks for none.
  sdl::library()->SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 0);
  sdl::library()->SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
  sdl::library()->SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  const sdl::Library* lib = sdl::library();
  // The screen's work area (less panels and docks), when the display says.
  SDL_Rect area{0, 0, 0, 0};
  // Only display 0 is consulted, and an empty or failing answer counts as no work area.
  const bool haveArea = lib->SDL_GetDisplayUsableBounds(0, &area) == 0 && area.w > 0 && area.h > 0;
  const double asked = options.windowScale > 0 ? options.windowScale : windowScale();
  // Order of choice: this window's option, then the process-wide scale, then the fit to the work
  // area, then 1. For example, a 1920x1040 area and a 320x480 surface fit at 2.0.
  double scale = asked > 0 ? asked : haveArea ? fittingWindowScale(area.w, area.h, options.width, options.height) : 1;
  // Rounds to whole window units, never below 1.
  auto sized = [&](int points) { return std::max(1, static_cast<int>(std::lround(points * scale))); };
  // Centres size in room from start; a size larger than the room starts at start instead of before
  // it.
  auto centred = [](int start, int room, int size) { return start + std::max(0, (room - size) / 2); };
  SDL_Window* window = lib->SDL_CreateWindow(
      options.title.c_str(), haveArea ? centred(area.x, area.w, sized(options.width)) : SDL_WINDOWPOS_CENTERED,
      haveArea ? centred(area.y, area.h, sized(options.height)) : SDL_WINDOWPOS_CENTERED, sized(options.width),
      sized(options.height), SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_SHOWN);
  if (!window) {
    std::string why = std::string("SDL window: ") + lib->SDL_GetError();
    lib->SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return fail(why);
  }
  // The window cannot be shrunk below half the surface size in either direction, and never below
  // 1.
  lib->SDL_SetWindowMinimumSize(window, std::max(1, options.width / 2), std::max(1, options.height / 2));
  // A window manager's frame is known once the window is shown: with it the
  // window may need the next smaller step to stay on the work area.
  int top = 0, left = 0, bottom = 0, right = 0;
  // SDL_GetWindowBordersSize returns 0 on success. With no frame reported, the earlier size and
  // position stand.
  if (haveArea && lib->SDL_GetWindowBordersSize(window, &top, &left, &bottom, &right) == 0 &&
      top + left + bottom + right > 0) {
    const int roomW = area.w - left - right, roomH = area.h - top - bottom;
    // Only an automatic scale is refitted to the room left by the frame; a requested scale keeps
    // its size and is only recentred.
    if (asked <= 0) {
      scale = fittingWindowScale(roomW, roomH, options.width, options.height);
      lib->SDL_SetWindowSize(window, sized(options.width), sized(options.height));
    }
    lib->SDL_SetWindowPosition(window, centred(area.x + left, roomW, sized(options.width)),
                               centred(area.y + top, roomH, sized(options.height)));
  }
  SDL_GLContext context = lib->SDL_GL_CreateContext(window);
  if (!context) {
    std::string why = std::string("GL ES 1.1 context: ") + lib->SDL_GetError();
    lib->SDL_DestroyWindow(window);
    lib->SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return fail(why);
  }
  // Zero asks SDL not to wait for vertical sync on each swap.
  lib->SDL_GL_SetSwapInterval(0);
  releaseRelocationTables();
  auto surface = std::make_unique<SdlSurface>(window, context, options.width, options.height,
                                              std::max(0, options.depthBits));
  // On failure build has set `error`. Dropping the surface deletes the context and window and
  // quits the video subsystem.
  if (!surface->build(error)) return nullptr;
  return surface;
}

}  // namespace platform::gl
