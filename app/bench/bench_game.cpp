// Plays one fixed classic game of one bowler headless through the program's
// own code, from the title to the end, rendering every frame; in the same
// process and on the same GL driver settings, it times what the rasteriser
// needs anyway for a busy 2D frame (150 blended 64 x 64 textured quads over a
// 320 x 480 surface of its own). The floor is timed in short batches between
// the game's frames all through the game, so both see the same load on a busy
// machine; its figure is the median batch, and the game's time leaves the
// batches out. Prints
//
//   game_frame_ms: X floor_ms: Y ratio: Z realtime_x: R frames: N
//   peak_mb: M png_ms: P saved: S ui_paints: A ui_uploads: B ui_draws: C
//   game_cpu_ms: X floor_cpu_ms: Y cpu_ratio: Z   (processor time, all threads)
//   startup_ms: T first_frame_faults: F
//
// startup_ms runs from the process's start (as the kernel records it, so the
// loading of the shared libraries is in it; 10 ms steps) to the first frame
// presented; peak_mb is the kernel's high-water mark of the resident set
// (VmHWM), the figure `time -f %M` or a process monitor shows, read at the end
// of the game with the floor's surface beside it.
//
// BENCH_GAME_STRETCHES=1 also prints the time of every 500th frame.
//
//   bench_game [--frames-dir DIR]   keeps the frames saved at fixed points of the game there
//   bench_game --quick              quits after the first frames of the game (two floor
//                                   batches), only to show that every step completes

#include <GLES/gl.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/game_components.h"
#include "bundle/bundle_paths.h"
#include "app/shell/TavAppDelegate.h"
#include "platform/foundation/bundle.h"
#include "platform/gl/surface.h"
#include "platform/ui/controls/compositor.h"
#ifdef BOWLING_MEMTRACK_LOG
#include "engine/memory/memtrack.h"
#endif
#include "app/script_writer.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Long enough for the one bowler's ten frames with a flick every 40 frames;
// the game is over and the leaderboard shown a while before this.
constexpr long kGameEnd = 5000;
constexpr long kQuickGameEnd = 600;
constexpr long kSaveEvery = 150;
// A floor batch after every kFloorEvery frames of the game: a few frames to
// let the game's last frame finish, then the timed ones.
constexpr long kFloorEvery = 250;
constexpr int kFloorUntimed = 3;
constexpr int kFloorTimed = 30;

double msSince(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

// Processor time of the whole process (every thread, the GL driver's included):
// unlike the wall clock, it hardly moves when the machine is busy with other work.
double cpuMs() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1000.0 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1000.0;
}

std::string gameScript(long end, int* saves) {
  scripted::ScriptWriter s;
  const long start = s.classicGame(10, {"Ann"});
  s.flicks(start + 30, end, 40);
  *saves = 0;
  for (long f = 5; f < end; f += kSaveEvery) {
    char name[32];
    std::snprintf(name, sizeof name, "game_%05ld.png", f);
    s.save(f, name);
    ++*saves;
  }
  s.quit(end);
  return s.text();
}

// A 64 x 64 premultiplied picture with a soft edge, as a typical sprite.
GLuint makeSpriteTexture() {
  std::vector<unsigned char> px(64 * 64 * 4);
  for (int y = 0; y < 64; ++y) {
    for (int x = 0; x < 64; ++x) {
      const float d = std::hypot(x - 31.5f, y - 31.5f) / 32.0f;
      const float a = std::clamp(1.5f - 1.5f * d, 0.0f, 1.0f);
      unsigned char* p = &px[(y * 64 + x) * 4];
      p[0] = static_cast<unsigned char>(255 * a * (x / 63.0f));
      p[1] = static_cast<unsigned char>(255 * a * (y / 63.0f));
      p[2] = static_cast<unsigned char>(160 * a);
      p[3] = static_cast<unsigned char>(255 * a);
    }
  }
  GLuint t = 0;
  glGenTextures(1, &t);
  glBindTexture(GL_TEXTURE_2D, t);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 64, 64, 0, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
  return t;
}

// The rasteriser's floor: a busy 2D frame drawn on a surface of its own, with
// the same options as the game's.
class Floor {
 public:
  bool open(std::string* error) {
    platform::gl::SurfaceOptions o;
    surface_ = platform::gl::createHeadlessSurface(o, error);
    if (!surface_) return false;
    platform::gl::ScopedCurrent scope(*surface_);
    if (!scope.ok()) return false;
    glViewport(0, 0, surface_->width(), surface_->height());
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrthof(0, 320, 0, 480, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glDisable(GL_DEPTH_TEST);
    glEnable(GL_TEXTURE_2D);
    glEnable(GL_BLEND);
    glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    texture_ = makeSpriteTexture();
    // Fixed places spread over the surface, moving a little from frame to frame.
    unsigned seed = 12345;
    auto next = [&seed] {
      seed = seed * 1103515245u + 12345u;
      return static_cast<float>((seed >> 8) & 0xFFFF) / 65535.0f;
    };
    for (int i = 0; i < 150; ++i) {
      xs_.push_back(next() * (320 - 64));
      ys_.push_back(next() * (480 - 64));
    }
    return true;
  }

  ~Floor() {
    if (!surface_) return;
    {
      platform::gl::ScopedCurrent scope(*surface_);
      if (scope.ok()) glDeleteTextures(1, &texture_);
    }
    surface_.reset();
  }

  platform::gl::Surface* surface() const { return surface_.get(); }

  // `untimed` frames, then `timed` ones drawn to the end: milliseconds per timed frame.
  double batch(int untimed, int timed) {
    platform::gl::ScopedCurrent scope(*surface_);
    for (int n = 0; n < untimed; ++n) frame();
    glFinish();
    const auto t0 = Clock::now();
    for (int n = 0; n < timed; ++n) frame();
    glFinish();
    return msSince(t0) / timed;
  }

 private:
  void frame() {
    const GLfloat coords[] = {0, 0, 1, 0, 0, 1, 1, 1};
    glClearColor(0.1f, 0.2f, 0.3f, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glBindTexture(GL_TEXTURE_2D, texture_);
    for (int i = 0; i < 150; ++i) {
      const float x = std::round(xs_[i] + static_cast<float>((n_ + i) % 7)), y = ys_[i];
      const GLfloat v[] = {x, y, x + 64, y, x, y + 64, x + 64, y + 64};
      glVertexPointer(2, GL_FLOAT, 0, v);
      glTexCoordPointer(2, GL_FLOAT, 0, coords);
      glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    }
    surface_->present();
    ++n_;
  }

  std::unique_ptr<platform::gl::Surface> surface_;
  GLuint texture_ = 0;
  std::vector<float> xs_, ys_;
  int n_ = 0;
};

// Milliseconds since the process started: the kernel keeps the start in clock
// ticks since boot (field 22 of /proc/self/stat), on the boot-time clock.
double msSinceProcessStart() {
  std::ifstream in("/proc/self/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The command name may hold blanks and parentheses: count fields after its last ')'.
  const size_t close = stat.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream fields(stat.substr(close + 2));
  std::string field;
  for (int n = 3; n <= 22 && fields >> field; ++n) {
    if (n != 22) continue;
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    const double startS = std::stod(field) / static_cast<double>(sysconf(_SC_CLK_TCK));
    return (static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9 - startS) * 1000.0;
  }
  return -1;
}

// A "Vm...:" figure of /proc/self/status in kB; -1 when it is not there.
long statusKb(const char* key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  const std::string prefix = std::string(key) + ":";
  while (std::getline(in, line))
    if (line.compare(0, prefix.size(), prefix) == 0) return std::atol(line.c_str() + prefix.size());
  return -1;
}

long minorFaults() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_minflt + u.ru_majflt;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  std::string keepDir;
  long gameEnd = kGameEnd;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--frames-dir" && i + 1 < argc) {
      keepDir = argv[++i];
    } else if (a == "--quick") {
      gameEnd = kQuickGameEnd;
    } else {
      std::fprintf(stderr, "usage: %s [--frames-dir DIR] [--quick]\n", argv[0]);
      return 2;
    }
  }

  std::string tmpl = (fs::temp_directory_path() / "bench_game_XXXXXX").string();
  if (!mkdtemp(tmpl.data())) {
    std::perror("bench_game: temporary folder");
    return 1;
  }
  const fs::path dir = tmpl;
  const fs::path frames = keepDir.empty() ? dir / "frames" : fs::path(keepDir);
  int saves = 0;
  std::ofstream(dir / "game.script") << gameScript(gameEnd, &saves);
#ifdef BOWLING_MEMTRACK_LOG
  // As the program does: the memory manager's log goes to a file, not among the figures.
  m_setLogFile((dir / "memtrack.log").c_str());
#endif

  platform::Bundle::setMainResourceDir(bundle::kBuiltResourceDir);
  installGameComponents();
  const std::string script = (dir / "game.script").string(), framesArg = frames.string(),
                    data = (dir / "data").string();
  const char* args[] = {"bowling", "--headless", "--script", script.c_str(), "--frames-dir", framesArg.c_str(),
                        "--data-dir", data.c_str(), "--seed", "5"};
  // A floor batch every so many of the game's frames: its time and processor
  // time are taken out of the game's. The floor's surface is made after the
  // game's, which stays the program's primary one.
  Floor floor;
  std::string floorError;
  bool floorFailed = false;
  std::atomic<long> gameFrames{0};
  std::vector<double> floorBatches;
  double floorWallMs = 0, floorCpuMs = 0, floorBatchCpuMs = 0;
  long floorFrames = 0;
  bool inFloor = false;
  double startupMs = -1;
  long startupFaults = 0;
  platform::gl::Surface::setPresentObserver([&](platform::gl::Surface& s) {
    if (inFloor || floorFailed || (floor.surface() && &s == floor.surface())) return;
    const long n = ++gameFrames;
    if (n == 1) {
      startupMs = msSinceProcessStart();
      startupFaults = minorFaults();
    }
    if (n != 1 && n % kFloorEvery != 0) return;
    inFloor = true;
    const auto w0 = Clock::now();
    const double c0 = cpuMs();
    if (n == 1) {
      // Its drawing compiled and its memory in place before it is timed.
      floorFailed = !floor.open(&floorError);
      if (!floorFailed) floor.batch(30, 1);
    } else {
      floorBatches.push_back(floor.batch(kFloorUntimed, kFloorTimed));
      floorFrames += kFloorUntimed + kFloorTimed;
      floorBatchCpuMs += cpuMs() - c0;
    }
    floorWallMs += msSince(w0);
    floorCpuMs += cpuMs() - c0;
    inFloor = false;
  });

  // The time of every 500th frame, for the figures by stretch of the game.
  std::atomic<bool> playing{true};
  std::vector<double> marks;
  const auto t0 = Clock::now();
  const double cpu0 = cpuMs();
  std::thread watch([&] {
    long next = 1;
    while (playing) {
      if (gameFrames >= next) {
        marks.push_back(msSince(t0));
        next = next == 1 ? 500 : next + 500;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });
  const int rc = TavAppMain(static_cast<int>(std::size(args)), args);
  const double gameMs = msSince(t0) - floorWallMs;
  const double gameCpuMs = cpuMs() - cpu0 - floorCpuMs;
  platform::gl::Surface::setPresentObserver(nullptr);
  playing = false;
  watch.join();
  if (std::getenv("BENCH_GAME_STRETCHES")) {
    for (size_t i = 0; i < marks.size(); ++i) {
      std::fprintf(stderr, "frame %5zu at %8.1f ms%s\n", i == 0 ? 1 : i * 500, marks[i],
                   i == 0 ? " (first frame)" : "");
    }
  }
  const long frameCount = gameFrames;
  if (floorFailed) {
    std::fprintf(stderr, "bench_game: no headless surface: %s\n", floorError.c_str());
    return 1;
  }
  if (rc != 0 || frameCount <= 0 || floorBatches.empty()) {
    std::fprintf(stderr, "bench_game: the game ended with %d after %ld frames\n", rc, frameCount);
    return 1;
  }

  // The peak of the game, with the floor's surface beside it.
  const long peakKb = statusKb("VmHWM");

  const double floorMs = median(floorBatches);
  // The floor's processor time without its warm-up.
  const double floorCpuFrameMs = floorBatchCpuMs / static_cast<double>(floorFrames);
  // Saving a frame, as the program does when a script asks for one.
  double pngMs = 0;
  {
    platform::gl::ScopedCurrent scope(*floor.surface());
    const auto p0 = Clock::now();
    constexpr int kPngs = 10;
    for (int i = 0; i < kPngs; ++i) floor.surface()->savePng((dir / "floor.png").string());
    pngMs = msSince(p0) / kPngs;
  }
  platform::gl::Surface::clearCurrent();

  const double frameMs = gameMs / static_cast<double>(frameCount);
  std::printf("game_frame_ms: %.3f floor_ms: %.3f ratio: %.2f realtime_x: %.1f frames: %ld\n", frameMs, floorMs,
              frameMs / floorMs, (static_cast<double>(frameCount) / 30.0) / (gameMs / 1000.0), frameCount);
  const platform::ui::CompositorCounts ui = platform::ui::compositorCounts();
  const double cpuFrameMs = gameCpuMs / static_cast<double>(frameCount);
  std::printf("peak_mb: %.1f png_ms: %.2f saved: %d ui_paints: %ld ui_uploads: %ld ui_draws: %ld\n",
              static_cast<double>(peakKb) / 1024.0, pngMs, saves, ui.paints, ui.uploads, ui.draws);
  std::printf("game_cpu_ms: %.3f floor_cpu_ms: %.3f cpu_ratio: %.2f floor_batches: %zu floor_spread_ms: %.3f-%.3f\n",
              cpuFrameMs, floorCpuFrameMs, cpuFrameMs / floorCpuFrameMs, floorBatches.size(),
              *std::min_element(floorBatches.begin(), floorBatches.end()),
              *std::max_element(floorBatches.begin(), floorBatches.end()));
  std::printf("startup_ms: %.0f first_frame_faults: %ld\n", startupMs, startupFaults);
  std::fflush(stdout);

  std::error_code ec;
  fs::remove_all(dir, ec);
  return 0;
}
