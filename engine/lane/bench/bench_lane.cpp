// Lane scene timings: CPU time of one whole roll's physics (throw to the end signal),
// of building a rack's world (on the frame that racks), and one rendered scene frame on the headless GL surface. --quick times a
// few of each, only to show that they complete.
#include <GLES/gl.h>

#include <malloc.h>
#include <time.h>

#include <algorithm>
#include <array>
#include <vector>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>

#include "bundle/bundle_paths.h"
#include "engine/lane/Bowling3D.h"
#include "platform/foundation/bundle.h"
#include "platform/gl/headless_context.h"

namespace {

double cpuMs() {
  timespec ts;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

void rack(Bowling3D& s) {
  std::array<bool, 10> all;
  all.fill(true);
  s.ResetWorld();
  s.RebuildScene(all.data(), 0, 4);
  for (int i = 0; i < 98; ++i) s.StepPhysics(0.005f, true);
}

void throwBall(Bowling3D& s, float x, float speed) {
  Vec3f vel(0, 0, speed), pos(x, 0, -1.0f - 0.25f * speed);
  s.ThrowBall(&pos, &vel, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  const bool quick = argc > 1 && std::string(argv[1]) == "--quick";
  std::unique_ptr<platform::gl::HeadlessContext> gl;
  try {
    gl = std::make_unique<platform::gl::HeadlessContext>(320, 480);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_lane: %s\n", e.what());
    return 1;
  }
  platform::Bundle::setMainResourceDir(bundle::kBuiltResourceDir);
  Bowling3D scene;
  scene.InitApplication();
  scene.SetLaneTheme(0);
  std::srand(1);

  // Whole rolls at 30 frames a second, as the application object runs them, over a spread of throws.
  const float throws[][2] = {{0.0f, 9.0f}, {-0.08f, 8.5f}, {0.3f, 7.0f}, {0.66f, 7.0f}, {-0.15f, 6.0f}};
  const int rounds = quick ? 1 : 8;
  double physics = 0;
  int rolls = 0;
  bool flags[10];
  for (int r = 0; r < rounds; ++r)
    for (const auto& t : throws) {
      rack(scene);
      const double start = cpuMs();
      throwBall(scene, t[0], t[1]);
      for (int f = 0; f < 1000; ++f) {
        scene.UpdateScene(1.0 / 30.0);
        if (scene.GetPinsStanding(flags)) break;
      }
      physics += cpuMs() - start;
      ++rolls;
    }

  // A rack's world built afresh, as the frame that racks does it; the median.
  // In the game the heap has given the last rack's pages back by then (the
  // roll and the menus allocate and free in between): trimmed here likewise.
  std::vector<double> racks;
  std::array<bool, 10> all;
  all.fill(true);
  for (int i = 0; i < (quick ? 3 : 41); ++i) {
    scene.ResetWorld();
    malloc_trim(0);
    const double start = cpuMs();
    scene.ResetWorld();
    scene.RebuildScene(all.data(), 0, 4);
    racks.push_back(cpuMs() - start);
  }
  std::sort(racks.begin(), racks.end());

  // Frames in the middle of a roll: pins flying, ball, reflections.
  rack(scene);
  throwBall(scene, -0.05f, 8.0f);
  for (int f = 0; f < 20; ++f) scene.UpdateScene(1.0 / 30.0);
  scene.RenderScene();
  glFinish();
  // The median of several batches, so a busy machine's hiccups do not decide the figure.
  const int batches = quick ? 1 : 11, frames = quick ? 2 : 20;
  std::vector<double> wall;
  const double cpuStart = cpuMs();
  for (int b = 0; b < batches; ++b) {
    const auto start = std::chrono::steady_clock::now();
    for (int f = 0; f < frames; ++f) {
      scene.RenderScene();
      glFinish();
    }
    wall.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count() /
                   frames);
  }
  std::sort(wall.begin(), wall.end());
  const double frame = wall[batches / 2];
  const double frameCpu = (cpuMs() - cpuStart) / (batches * frames);

  std::printf("roll_physics_ms: %.3f\n", physics / rolls);
  std::printf("rack_build_ms: %.3f\n", racks[racks.size() / 2]);
  std::printf("scene_frame_ms: %.3f\n", frame);
  // The software rasteriser spreads a frame over threads: their summed CPU time, for reference.
  std::fprintf(stderr, "scene_frame_cpu_ms (all threads): %.3f\n", frameCpu);
  return 0;
}
