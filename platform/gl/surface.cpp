/*
 * Implements the backend-neutral part of surfaces: a process-wide registry of live surfaces, a
 * per-thread record of whose context is current, present counting, kept-content stamps, readback
 * and PNG writing. Backends supply makeCurrent, swap, contextIsCurrent and releaseCurrent;
 * present, readPixels and ScopedCurrent call them through a scope that restores the thread's
 * previous surface afterwards. Extension pointers are looked up once per process by the first
 * backend to call loadExtensions and shared by every surface. createSurface chooses the backend
 * and falls back to headless. Free helpers compute letterboxing and the window scale.
 */
#include "platform/gl/surface.h"

#include <png.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "platform/gl/gl_internal.h"

namespace platform::gl {

namespace {
// Tracks only contexts made current through this layer, one per thread.
thread_local Surface* tCurrent = nullptr;
std::atomic<Backend> gDefaultBackend{Backend::headless};
Extensions gExt;
std::once_flag gExtOnce;
std::mutex gRegistryMutex;
// Kept in construction order, so the front is the oldest surface still alive.
std::vector<Surface*> gRegistry;
std::atomic<long> gPresented{0};
// Ids start at 1 and only grow, so none is ever reused.
std::atomic<std::uint64_t> gNextId{1};
// One observer for all surfaces; setting a new one replaces the old.
std::function<void(Surface&)> gPresentObserver;
}  // namespace

const Extensions& ext() { return gExt; }

void loadExtensions(void* (*lookup)(const char*)) {
  std::call_once(gExtOnce, [&] {
    // Casts each looked-up address to the member's function type; a name the lookup cannot find
    // leaves that member as the lookup returned it.
    auto get = [&](auto& fn, const char* name) { fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(lookup(name)); };
    get(gExt.glGenFramebuffersOES, "glGenFramebuffersOES");
    get(gExt.glDeleteFramebuffersOES, "glDeleteFramebuffersOES");
    get(gExt.glBindFramebufferOES, "glBindFramebufferOES");
    get(gExt.glFramebufferTexture2DOES, "glFramebufferTexture2DOES");
    get(gExt.glFramebufferRenderbufferOES, "glFramebufferRenderbufferOES");
    get(gExt.glCheckFramebufferStatusOES, "glCheckFramebufferStatusOES");
    get(gExt.glGenRenderbuffersOES, "glGenRenderbuffersOES");
    get(gExt.glDeleteRenderbuffersOES, "glDeleteRenderbuffersOES");
    get(gExt.glBindRenderbufferOES, "glBindRenderbufferOES");
    get(gExt.glRenderbufferStorageOES, "glRenderbufferStorageOES");
    get(gExt.glGenerateMipmapOES, "glGenerateMipmapOES");
    get(gExt.glDrawTexiOES, "glDrawTexiOES");
  });
}

Surface::Surface(int width, int height, int depthBits)
    : width_(width), height_(height), depthBits_(depthBits), id_(gNextId++) {
  // Registration happens in the base constructor, before the backend's own constructor runs.
  std::lock_guard<std::mutex> lock(gRegistryMutex);
  gRegistry.push_back(this);
}

Surface::~Surface() {
  // Clears the record only on the destroying thread.
  if (tCurrent == this) tCurrent = nullptr;
  std::lock_guard<std::mutex> lock(gRegistryMutex);
  std::erase(gRegistry, this);
}

Surface* Surface::primary() {
  std::lock_guard<std::mutex> lock(gRegistryMutex);
  return gRegistry.empty() ? nullptr : gRegistry.front();
}

Surface* Surface::current() { return tCurrent; }

void Surface::noteCurrent(Surface* s) { tCurrent = s; }

void Surface::leaveOtherBackend(Backend b) {
  // EGL and the window's context may not both be current on one thread.
  if (tCurrent && tCurrent->backend() != b) clearCurrent();
}

bool Surface::clearCurrent() {
  if (tCurrent) tCurrent->releaseCurrent();
  tCurrent = nullptr;
  return true;
}

// Both the record and the backend's actual context must agree, so a context changed outside this
// layer reads as not current.
bool Surface::isCurrent() const { return tCurrent == this && contextIsCurrent(); }

bool Surface::present() {
  ScopedCurrent scope(*this);
  if (!scope.ok()) return false;
  if (presentHook_) presentHook_(*this);
  if (!swap()) return false;
  // Counts rise only when the swap succeeds; the observer then runs with this surface still
  // current.
  ++presents_;
  ++gPresented;
  if (gPresentObserver) gPresentObserver(*this);
  return true;
}

void Surface::setPresentObserver(std::function<void(Surface&)> observer) { gPresentObserver = std::move(observer); }

std::uint64_t Surface::keepContent() {
  // contentKept later demands exactly one present since this point. Bumping the serial invalidates
  // earlier stamps. For example, keep at presents_ = 5, then present to 6: kept. Another present
  // to 7: not kept.
  keptPresents_ = presents_;
  touched_.clear();
  return ++contentSerial_;
}

bool Surface::contentKept(std::uint64_t stamp, std::vector<PixelBox>* touched) const {
  // keptPresents_ starts at -2, so before any keepContent no present count matches.
  if (stamp != contentSerial_ || presents_ != keptPresents_ + 1) return false;
  // Touched boxes the caller cannot receive cannot be repainted, so the content counts as lost.
  if (!touched_.empty() && !touched) return false;
  if (touched) touched->insert(touched->end(), touched_.begin(), touched_.end());
  return true;
}

void Surface::touchContent(const PixelBox& box) {
  // Past a few boxes, what is left is not worth keeping track of.
  constexpr size_t kMostTouched = 16;
  // At 16 boxes the content is invalidated outright instead of growing the list. Boxes with no
  // area are ignored.
  if (touched_.size() >= kMostTouched) {
    touchContent();
  } else if (box[2] > 0 && box[3] > 0) {
    touched_.push_back(box);
  }
}

long Surface::presentedFrames() { return gPresented.load(); }

std::vector<std::uint8_t> Surface::readPixels() {
  // The size is taken from the surface before the context check, so a failed check returns an
  // empty vector.
  std::vector<std::uint8_t> pixels(static_cast<size_t>(width_) * height_ * 4);
  ScopedCurrent scope(*this);
  if (!scope.ok()) return {};
  GLint previousFb = 0;
  const bool fbo = ext().hasFramebufferObject();
  if (fbo) {
    glGetIntegerv(GL_FRAMEBUFFER_BINDING_OES, &previousFb);
    // Without framebuffer objects the read uses whatever drawable is bound, the pbuffer for
    // headless.
    ext().glBindFramebufferOES(GL_FRAMEBUFFER_OES, framebuffer());
  }
  GLint packAlign = 4;
  glGetIntegerv(GL_PACK_ALIGNMENT, &packAlign);
  // Alignment 1 makes rows exactly width*4 bytes to match the buffer; the caller's alignment is
  // restored after.
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, width_, height_, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
  glPixelStorei(GL_PACK_ALIGNMENT, packAlign);
  if (fbo) ext().glBindFramebufferOES(GL_FRAMEBUFFER_OES, static_cast<GLuint>(previousFb));
  // GL rows run bottom-up; images are stored top row first.
  const size_t stride = static_cast<size_t>(width_) * 4;
  std::vector<std::uint8_t> row(stride);
  // Row y swaps with row height-1-y; for an odd height the middle row stays.
  for (int y = 0; y < height_ / 2; ++y) {
    std::uint8_t* a = pixels.data() + y * stride;
    std::uint8_t* b = pixels.data() + (height_ - 1 - y) * stride;
    std::memcpy(row.data(), a, stride);
    std::memcpy(a, b, stride);
    std::memcpy(b, row.data(), stride);
  }
  return pixels;
}

bool Surface::savePng(const std::string& path) {
  std::vector<std::uint8_t> pixels = readPixels();
  if (pixels.empty()) {
    logDiag("gl", "cannot read pixels for %s", path.c_str());
    return false;
  }
  std::string error;
  if (!writePng(path, width_, height_, pixels.data(), &error)) {
    logDiag("gl", "%s", error.c_str());
    return false;
  }
  return true;
}

ScopedCurrent::ScopedCurrent(Surface& s) : previous_(Surface::current()), surface_(s) {
  // ok_ is true if the surface was already current or could be made so. The destructor restores
  // the previous surface either way.
  ok_ = s.isCurrent() || s.makeCurrent();
}

ScopedCurrent::~ScopedCurrent() {
  // Nothing changed when this surface was already the thread's current one.
  if (previous_ == &surface_) return;
  if (previous_) {
    previous_->makeCurrent();
  } else {
    Surface::clearCurrent();
  }
}

PixelRect letterbox(int outerWidth, int outerHeight, int innerWidth, int innerHeight) {
  PixelRect r;
  // Any non-positive size gives an empty rectangle at 0,0.
  if (outerWidth <= 0 || outerHeight <= 0 || innerWidth <= 0 || innerHeight <= 0) return r;
  // Compared as whole products so that an exact fit is not lost to rounding.
  const long long byWidth = static_cast<long long>(outerWidth) * innerHeight;
  const long long byHeight = static_cast<long long>(outerHeight) * innerWidth;
  // Equal products mean an exact fit that fills the whole area. For example, outer 1000x900 and
  // inner 320x480 give 480000 > 288000, so height 900, width 288000/480 = 600, x = 200, y = 0.
  if (byWidth <= byHeight) {
    r.width = outerWidth;
    r.height = static_cast<int>(byWidth / innerWidth);
  } else {
    r.height = outerHeight;
    r.width = static_cast<int>(byHeight / innerHeight);
  }
  r.x = (outerWidth - r.width) / 2;
  r.y = (outerHeight - r.height) / 2;
  return r;
}

double fittingWindowScale(int areaWidth, int areaHeight, int width, int height) {
  if (width <= 0 || height <= 0) return 1;
  // Counts in halves, from 2 (scale 1) up to at most 64 (scale 32). Comparing width*(halves+1)
  // with 2*area keeps it in integers. With area 1920x1040 and 320x480, halves reaches 4 (1920 <=
  // 2080) but not 5 (2400), giving 2.0.
  int halves = 2;
  while (halves < 64 && static_cast<long long>(width) * (halves + 1) <= 2LL * areaWidth &&
         static_cast<long long>(height) * (halves + 1) <= 2LL * areaHeight)
    ++halves;
  return halves / 2.0;
}

namespace {
std::atomic<double> gWindowScale{0};
}  // namespace

// Non-finite, zero or negative scales are stored as 0, meaning no choice.
void setWindowScale(double scale) { gWindowScale = std::isfinite(scale) && scale > 0 ? scale : 0; }
double windowScale() { return gWindowScale; }

void setDefaultBackend(Backend backend) { gDefaultBackend = backend; }
Backend defaultBackend() { return gDefaultBackend; }

std::unique_ptr<Surface> createSurface(const SurfaceOptions& options, std::string* error) {
  if (defaultBackend() == Backend::window) {
    std::string why;
    // Any window failure is logged and replaced by a headless surface; `error` then reports only a
    // headless failure.
    if (auto s = createWindowSurface(options, &why)) return s;
    // A display that cannot give us a GL ES window still leaves the program running.
    logDiag("gl", "no GL window (%s): drawing headless", why.c_str());
  }
  return createHeadlessSurface(options, error);
}

bool displayAvailable() {
  const char* x = std::getenv("DISPLAY");
  const char* w = std::getenv("WAYLAND_DISPLAY");
  // Each variable counts only when set and non-empty.
  return (x && *x) || (w && *w);
}

bool writePng(const std::string& path, int width, int height, const std::uint8_t* rgba, std::string* error) {
  if (width <= 0 || height <= 0 || !rgba) {
    if (error) *error = "writePng: empty image for " + path;
    return false;
  }
  png_image image;
  // The simplified libpng API needs the structure zeroed before version and size are set.
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width);
  image.height = static_cast<png_uint_32>(height);
  image.format = PNG_FORMAT_RGBA;
  // Frames are written while the program runs: zlib's default level takes
  // several frames' time for each; the fast setting a third of it, for files
  // about a tenth larger.
  image.flags |= PNG_IMAGE_FLAG_FAST;
  // The row stride is width*4 bytes, matching top-row-first RGBA.
  if (!png_image_write_to_file(&image, path.c_str(), 0, rgba, width * 4, nullptr)) {
    if (error) *error = "writePng: " + path + ": " + image.message;
    png_image_free(&image);
    return false;
  }
  return true;
}

}  // namespace platform::gl
