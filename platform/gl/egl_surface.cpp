// Headless backend: an EGL pbuffer on Mesa. The surfaceless platform needs no
// display server or GPU device; llvmpipe renders in software.

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <cstdlib>
#include <cstring>
#include <thread>

#include "platform/gl/gl_internal.h"

namespace platform::gl {

namespace {

// Matches whole space-separated names only: searching "EGL_KHR_fence" in "EGL_KHR_fence_sync"
// finds the prefix, sees '_' after it, rejects it, and resumes the search n bytes further on.
bool hasExtension(const char* list, const char* name) {
  if (!list) return false;
  const size_t n = std::strlen(name);
  for (const char* p = list; (p = std::strstr(p, name)) != nullptr; p += n) {
    if ((p == list || p[-1] == ' ') && (p[n] == ' ' || p[n] == '\0')) return true;
  }
  return false;
}

struct EglDisplay {
  EGLDisplay display = EGL_NO_DISPLAY;
  std::string error;
};

// Hands back the display only when eglInitialize succeeds, so every fallback below can test for
// EGL_NO_DISPLAY alone.
EGLDisplay tryInitialize(EGLDisplay d) {
  if (d == EGL_NO_DISPLAY) return EGL_NO_DISPLAY;
  EGLint major = 0, minor = 0;
  return eglInitialize(d, &major, &minor) ? d : EGL_NO_DISPLAY;
}

// One display for the process, opened on first use.
const EglDisplay& eglDisplay() {
  // A function-local static is initialised once; concurrent callers wait for it. The order is the
  // surfaceless Mesa platform, then up to 8 devices, then the default display, and the first
  // display that initialises wins.
  static EglDisplay result = [] {
    EglDisplay r;
    const char* clientExt = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    auto getPlatformDisplay =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (getPlatformDisplay && hasExtension(clientExt, "EGL_MESA_platform_surfaceless")) {
      r.display = tryInitialize(getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr));
    }
    if (r.display == EGL_NO_DISPLAY && getPlatformDisplay && hasExtension(clientExt, "EGL_EXT_platform_device")) {
      auto queryDevices = reinterpret_cast<PFNEGLQUERYDEVICESEXTPROC>(eglGetProcAddress("eglQueryDevicesEXT"));
      EGLDeviceEXT devices[8];
      EGLint count = 0;
      if (queryDevices && queryDevices(8, devices, &count)) {
        for (EGLint i = 0; i < count && r.display == EGL_NO_DISPLAY; ++i) {
          r.display = tryInitialize(getPlatformDisplay(EGL_PLATFORM_DEVICE_EXT, devices[i], nullptr));
        }
      }
    }
    if (r.display == EGL_NO_DISPLAY) r.display = tryInitialize(eglGetDisplay(EGL_DEFAULT_DISPLAY));
    if (r.display == EGL_NO_DISPLAY) r.error = "no EGL display could be initialised";
    // Runs once the driver has been loaded, whichever display was found or if none was.
    releaseRelocationTables();
    return r;
  }();
  return result;
}

// The helper thread that opens the display ahead, joined before the display is
// used and at exit (so the driver is never still loading while the process ends).
std::mutex gAheadMutex;
// Touched only under gAheadMutex, by loadDriverAhead and joinLoadAhead.
std::thread gAhead;

void joinLoadAhead() {
  std::lock_guard<std::mutex> lock(gAheadMutex);
  if (gAhead.joinable()) gAhead.join();
}

// The fence entry points, where the display offers them.
struct Fences {
  PFNEGLCREATESYNCKHRPROC create = nullptr;
  PFNEGLCLIENTWAITSYNCKHRPROC wait = nullptr;
  PFNEGLDESTROYSYNCKHRPROC destroy = nullptr;
  // The pointers are looked up once, but the display's extension string is checked on every call.
  bool available(EGLDisplay d) const {
    return create && wait && destroy && hasExtension(eglQueryString(d, EGL_EXTENSIONS), "EGL_KHR_fence_sync");
  }
};
const Fences& fences() {
  static const Fences f = [] {
    Fences r;
    r.create = reinterpret_cast<PFNEGLCREATESYNCKHRPROC>(eglGetProcAddress("eglCreateSyncKHR"));
    r.wait = reinterpret_cast<PFNEGLCLIENTWAITSYNCKHRPROC>(eglGetProcAddress("eglClientWaitSyncKHR"));
    r.destroy = reinterpret_cast<PFNEGLDESTROYSYNCKHRPROC>(eglGetProcAddress("eglDestroySyncKHR"));
    return r;
  }();
  return f;
}

// Adapts eglGetProcAddress to the plain lookup signature that loadExtensions takes.
void* eglLookup(const char* name) { return reinterpret_cast<void*>(eglGetProcAddress(name)); }

class EglSurface final : public Surface {
 public:
  EglSurface(EGLDisplay d, EGLConfig config, EGLContext c, EGLSurface s, int w, int h, int depth)
      : Surface(w, h, depth), display_(d), config_(config), context_(c), surface_(s) {}
  ~EglSurface() override {
    if (pending_ != EGL_NO_SYNC_KHR) fences().destroy(display_, pending_);
    // Unbinds this surface first when it is current, so the context is never destroyed while still
    // bound.
    if (current() == this) clearCurrent();
    if (blindSurface_ != EGL_NO_SURFACE) eglDestroySurface(display_, blindSurface_);
    eglDestroySurface(display_, surface_);
    eglDestroyContext(display_, context_);
  }

  Backend backend() const override { return Backend::headless; }
  // The pbuffer is EGL's default framebuffer, which is object 0.
  GLuint framebuffer() const override { return 0; }

  bool resize(int w, int h) override {
    if (w <= 0 || h <= 0) return false;
    if (w == width() && h == height()) return true;
    const EGLint attributes[] = {EGL_WIDTH, w, EGL_HEIGHT, h, EGL_NONE};
    // The new pbuffer is made before anything is torn down, so a failure leaves the old size and
    // surface working.
    EGLSurface fresh = eglCreatePbufferSurface(display_, config_, attributes);
    if (fresh == EGL_NO_SURFACE) return false;
    const bool wasCurrent = isCurrent();
    // The context is moved onto the new pbuffer before the old one is destroyed. While blind, the
    // 1×1 surface stays bound and nothing needs rebinding.
    if (wasCurrent && !blind_) eglMakeCurrent(display_, fresh, fresh, context_);
    eglDestroySurface(display_, surface_);
    surface_ = fresh;
    setSize(w, h);
    touchContent();
    return true;
  }

  void setBlind(bool on) override {
    if (on == blind_) return;
    if (on && blindSurface_ == EGL_NO_SURFACE) {
      const EGLint attributes[] = {EGL_WIDTH, 1, EGL_HEIGHT, 1, EGL_NONE};
      blindSurface_ = eglCreatePbufferSurface(display_, config_, attributes);
      // If the 1×1 pbuffer cannot be made, blind_ stays unchanged and drawing continues on the
      // full surface.
      if (blindSurface_ == EGL_NO_SURFACE) return;
    }
    blind_ = on;
    touchContent();
    // drawable() now reflects the new blind_, so a current context is rebound to the right
    // pbuffer.
    if (isCurrent()) eglMakeCurrent(display_, drawable(), drawable(), context_);
  }

  bool makeCurrent() override {
    leaveOtherBackend(Backend::headless);
    if (!eglMakeCurrent(display_, drawable(), drawable(), context_)) {
      logDiag("gl", "eglMakeCurrent failed (0x%x)", eglGetError());
      return false;
    }
    noteCurrent(this);
    return true;
  }

 protected:
  bool swap() override {
    glFlush();
    // As a display's swap chain does, let at most one earlier frame still be
    // drawing: the software rasteriser otherwise queues frame after frame,
    // each holding its binned commands, far ahead of what it has drawn.
    const Fences& f = fences();
    if (f.available(display_)) {
      // The new fence marks this frame. Waiting on the previous one, then keeping the new one,
      // allows at most one frame to be in flight.
      EGLSyncKHR fresh = f.create(display_, EGL_SYNC_FENCE_KHR, nullptr);
      if (pending_ != EGL_NO_SYNC_KHR) {
        f.wait(display_, pending_, EGL_SYNC_FLUSH_COMMANDS_BIT_KHR, EGL_FOREVER_KHR);
        f.destroy(display_, pending_);
      }
      pending_ = fresh;
    }
    // A pbuffer has nothing to show; the swap is only the frame boundary.
    return eglSwapBuffers(display_, drawable()) == EGL_TRUE;
  }
  // Asks EGL for the calling thread's current context.
  bool contextIsCurrent() const override { return eglGetCurrentContext() == context_; }
  void releaseCurrent() override { eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT); }

 private:
  EGLDisplay display_;
  EGLConfig config_;
  EGLContext context_;
  EGLSurface surface_;
  EGLSurface blindSurface_ = EGL_NO_SURFACE;  // made on first use
  bool blind_ = false;
  EGLSurface drawable() const { return blind_ ? blindSurface_ : surface_; }
  EGLSyncKHR pending_ = EGL_NO_SYNC_KHR;  // the previous frame's fence
};

}  // namespace

std::unique_ptr<Surface> createHeadlessSurface(const SurfaceOptions& options, std::string* error) {
  auto fail = [&](std::string why) -> std::unique_ptr<Surface> {
    if (error) *error = std::move(why);
    return nullptr;
  };
  // Size is checked before the display is touched, so bad options never load the driver.
  if (options.width <= 0 || options.height <= 0) return fail("surface size must be positive");
  // Waits for the helper thread, so display setup is not also running on that thread.
  joinLoadAhead();
  const EglDisplay& ed = eglDisplay();
  if (ed.display == EGL_NO_DISPLAY) return fail(ed.error);
  if (!eglBindAPI(EGL_OPENGL_ES_API)) return fail("eglBindAPI(EGL_OPENGL_ES_API) failed");

  const EGLint attributes[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_ES_BIT,
                               EGL_RED_SIZE, 8, EGL_GREEN_SIZE, 8, EGL_BLUE_SIZE, 8, EGL_ALPHA_SIZE, 8,
                               EGL_DEPTH_SIZE, options.depthBits > 0 ? options.depthBits : 0, EGL_NONE};
  EGLConfig configs[64];
  EGLint count = 0;
  if (!eglChooseConfig(ed.display, attributes, configs, 64, &count) || count < 1) {
    return fail("no EGL config for an RGBA8 GL ES 1 pbuffer");
  }
  // Prefer exactly 8 bits per channel and the smallest depth that satisfies the request.
  EGLConfig config = configs[0];
  // Larger than any score below. An RGBA8 config with 16 depth bits scores 16, while a
  // 10-bit-channel config with no depth scores 1000, so exact channels outrank any depth.
  int bestScore = 1 << 30;
  for (EGLint i = 0; i < count; ++i) {
    EGLint r = 0, g = 0, b = 0, a = 0, depth = 0;
    eglGetConfigAttrib(ed.display, configs[i], EGL_RED_SIZE, &r);
    eglGetConfigAttrib(ed.display, configs[i], EGL_GREEN_SIZE, &g);
    eglGetConfigAttrib(ed.display, configs[i], EGL_BLUE_SIZE, &b);
    eglGetConfigAttrib(ed.display, configs[i], EGL_ALPHA_SIZE, &a);
    eglGetConfigAttrib(ed.display, configs[i], EGL_DEPTH_SIZE, &depth);
    const int score = (r == 8 && g == 8 && b == 8 && a == 8 ? 0 : 1000) + depth;
    if (score < bestScore) {
      bestScore = score;
      config = configs[i];
    }
  }
  EGLint depth = 0;
  // The chosen config may carry more depth than requested; the Surface is told the actual amount.
  eglGetConfigAttrib(ed.display, config, EGL_DEPTH_SIZE, &depth);

  const EGLint contextAttributes[] = {EGL_CONTEXT_CLIENT_VERSION, 1, EGL_NONE};
  EGLContext context = eglCreateContext(ed.display, config, EGL_NO_CONTEXT, contextAttributes);
  if (context == EGL_NO_CONTEXT) return fail("eglCreateContext for GL ES 1 failed");
  const EGLint pbufferAttributes[] = {EGL_WIDTH, options.width, EGL_HEIGHT, options.height, EGL_NONE};
  EGLSurface surface = eglCreatePbufferSurface(ed.display, config, pbufferAttributes);
  if (surface == EGL_NO_SURFACE) {
    eglDestroyContext(ed.display, context);
    return fail("eglCreatePbufferSurface failed");
  }
  // Runs only after a context exists, since that is when the driver offers the extension entry
  // points.
  loadExtensions(eglLookup);
  return std::make_unique<EglSurface>(ed.display, config, context, surface, options.width, options.height, depth);
}

void loadDriverAhead() {
  // Only a headless default needs the EGL driver loaded ahead.
  if (defaultBackend() != Backend::headless) return;
  std::lock_guard<std::mutex> lock(gAheadMutex);
  static bool started = false;
  if (started) return;
  started = true;
  // Registered before the thread starts, so the process always joins it at exit.
  std::atexit(joinLoadAhead);
  // Only a head start: what throws here is met again when the display is wanted.
  gAhead = std::thread([] {
    try {
      // An exception escaping a thread's function would call std::terminate. A throw in the
      // static's initialiser also leaves it uninitialised, so the next eglDisplay() call tries
      // again.
      eglDisplay();
    } catch (...) {
    }
  });
}

}  // namespace platform::gl
