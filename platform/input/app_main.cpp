#include "platform/input/app_main.h"

#include "platform/gl/sdl_library.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/audio/audio_output.h"
#include "platform/audio/loopback_recorder.h"
#include "platform/files/files.h"
#include "platform/foundation/log.h"
#include "platform/foundation/settings.h"
#include "platform/gl/surface.h"
#include "platform/input/accelerometer.h"
#include "platform/input/dispatch.h"
#include "platform/input/script.h"
#include "platform/input/sdl_input.h"
#include "platform/runloop/clock.h"
#include "platform/runloop/random.h"
#include "platform/runloop/run_loop.h"
#include "platform/runloop/threads.h"

namespace platform::input {

namespace {

constexpr double kFrameSeconds = 1.0 / 30;
constexpr std::uint32_t kScriptSeed = 1;
// With --draw-saved-only, drawing is in full from this many frames before a save.
constexpr long kDrawBeforeSave = 15;
// Real time a script's "await" may hold the frames for, and how long it
// serves other threads' work before its clock catches up with real time.
constexpr double kAwaitSeconds = 30;
constexpr double kAwaitSlice = 0.005;

std::atomic<bool> gSignalled{false};

// A page's script running now stops too: the run's timers wait for it.
void onSignal(int) {
  gSignalled = true;
  noteQuitRequested();
}

bool parseSeed(const std::string& s, std::uint32_t* out) {
  if (s.empty() || s.size() > 10) return false;
  unsigned long long v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<unsigned>(c - '0');
  }
  if (v > 0xFFFFFFFFull) return false;
  *out = static_cast<std::uint32_t>(v);
  return true;
}

bool windowUsable() {
  const char* missing = nullptr;
  if (!sdl::library(&missing)) {
    logDiag("run", "no window: %s", missing);
    return false;
  }
  if (sdl::library()->SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    logDiag("run", "no window: %s", sdl::library()->SDL_GetError());
    return false;
  }
  sdl::library()->SDL_QuitSubSystem(SDL_INIT_VIDEO);
  return true;
}

// What one run keeps between the timers that drive it.
struct Run {
  // Frames read back but not yet written: each holds a whole frame.
  static constexpr size_t kMaxPendingFrames = 4;

  std::filesystem::path framesDir;
  bool quitting = false;
  bool awaitFailed = false;
  std::atomic<bool> saveFailed{false};
  bool blind = false;
  Dispatcher dispatcher;
  std::shared_ptr<Timer> clockTimer;
  std::shared_ptr<Timer> pollTimer;
  // Compressing a frame takes many frames' time: it is done off the main
  // thread, one frame at a time, and the run waits for it before it ends.
  OperationQueue writes;

  Run() { writes.setMaxConcurrentOperationCount(1); }

  void quit() {
    if (quitting) return;
    quitting = true;
    noteQuitRequested();
    if (clockTimer) clockTimer->invalidate();
    if (pollTimer) pollTimer->invalidate();
    ui::Application::shared().terminate();
    RunLoop::main().stop();
  }

  void save(const std::string& name) {
    gl::Surface* surface = gl::Surface::primary();
    std::error_code ec;
    std::filesystem::create_directories(framesDir, ec);
    const std::string path = (framesDir / name).string();
    if (blind) {
      logDiag("run", "frame %s was not drawn in full", path.c_str());
      saveFailed = true;
    } else if (std::vector<std::uint8_t> pixels = surface ? surface->readPixels() : std::vector<std::uint8_t>();
               pixels.empty()) {
      logDiag("run", "could not save frame %s", path.c_str());
      saveFailed = true;
    } else {
      if (writes.operationCount() >= kMaxPendingFrames) writes.waitUntilAllOperationsAreFinished();
      writes.addOperationWithBlock(
          [this, path, width = surface->width(), height = surface->height(), pixels = std::move(pixels)] {
            std::string error;
            if (!gl::writePng(path, width, height, pixels.data(), &error)) {
              logDiag("run", "could not save frame %s: %s", path.c_str(), error.c_str());
              saveFailed = true;
            }
          });
    }
  }

  // Every frame given to save() is on disk (or its failure noted).
  void finishWrites() {
    writes.waitUntilAllOperationsAreFinished();
    // What the application saved as it ended is on disk before the run says it has ended.
    files::waitForWrites();
  }
};

// "analytics-url", "rotor-config-server": lower-case words joined by dashes.
bool isSettingName(const std::string& name) {
  if (name.empty() || name.front() == '-' || name.back() == '-') return false;
  return std::all_of(name.begin(), name.end(), [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'; });
}

// "2", "1.5": a window scale between 0.5 and 8.
bool parseScale(const std::string& s, double* out) {
  if (s.empty() || s.size() > 8) return false;
  char* end = nullptr;
  const double v = std::strtod(s.c_str(), &end);
  if (end != s.c_str() + s.size() || !(v >= 0.5 && v <= 8)) return false;
  *out = v;
  return true;
}

// The real times of the frames presented while it is on, for --frame-log.
class FrameLog {
 public:
  // An hour at 30 frames a second is some 108,000; past this the log stops.
  static constexpr size_t kMaxFrames = 2'000'000;

  void start() {
    times_.reserve(4096);
    gl::Surface::setPresentObserver([this](gl::Surface&) {
      if (times_.size() < kMaxFrames) times_.push_back(std::chrono::steady_clock::now());
    });
  }
  void stop() { gl::Surface::setPresentObserver(nullptr); }

  // One line a frame: milliseconds since the first frame and since the one
  // before; then the summary of the intervals on standard error.
  bool write(const std::string& path) const {
    std::ofstream out(path, std::ios::trunc);
    if (!out) return false;
    std::vector<double> intervals;
    intervals.reserve(times_.empty() ? 0 : times_.size() - 1);
    for (size_t i = 0; i < times_.size(); ++i) {
      const double since = ms(times_[i] - times_.front());
      const double step = i ? ms(times_[i] - times_[i - 1]) : 0;
      if (i) intervals.push_back(step);
      char line[64];
      std::snprintf(line, sizeof line, "%.3f %.3f\n", since, step);
      out << line;
    }
    out.flush();
    if (!out) return false;
    const FrameSummary f = summariseFrameIntervals(intervals);
    std::fprintf(stderr,
                 "frame log %s: %zu frames, interval median %.1f ms, 95th percentile %.1f ms, longest %.1f ms, %zu "
                 "over 50 ms\n",
                 path.c_str(), times_.size(), f.median, f.p95, f.longest, f.over50);
    return true;
  }

 private:
  static double ms(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
  }
  std::vector<std::chrono::steady_clock::time_point> times_;
};

std::string frameName(long frame) {
  char name[32];
  std::snprintf(name, sizeof name, "frame_%05ld.png", frame);
  return name;
}

}  // namespace

FrameSummary summariseFrameIntervals(std::vector<double> intervals) {
  FrameSummary f;
  if (intervals.empty()) return f;
  std::sort(intervals.begin(), intervals.end());
  // Nearest rank: the smallest interval that this share of the intervals do not exceed.
  auto rank = [&](double share) {
    const size_t n = intervals.size();
    size_t k = static_cast<size_t>(std::ceil(share * static_cast<double>(n)));
    return intervals[std::clamp<size_t>(k, 1, n) - 1];
  };
  f.median = rank(0.5);
  f.p95 = rank(0.95);
  f.longest = intervals.back();
  f.over50 = static_cast<size_t>(intervals.end() - std::upper_bound(intervals.begin(), intervals.end(), 50.0));
  return f;
}

std::optional<RunOptions> parseRunOptions(int argc, const char* const* argv, std::string* error) {
  RunOptions o;
  auto fail = [&](const std::string& why) -> std::optional<RunOptions> {
    if (error) *error = why;
    return std::nullopt;
  };
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i] ? argv[i] : "";
    auto value = [&](std::optional<std::string>& into) -> bool {
      if (i + 1 >= argc || !argv[i + 1] || !*argv[i + 1]) return false;
      into = argv[++i];
      return true;
    };
    if (arg == "--headless") {
      o.headless = true;
    } else if (arg == "--demo") {
      o.demo = true;
    } else if (arg == "--draw-saved-only") {
      o.drawSavedOnly = true;
    } else if (arg == "--uneven-frames") {
      o.unevenFrames = true;
    } else if (arg == "--help" || arg == "-h") {
      o.help = true;
    } else if (arg == "--script") {
      if (!value(o.scriptPath)) return fail("--script needs a file");
    } else if (arg == "--frames-dir") {
      if (!value(o.framesDir)) return fail("--frames-dir needs a folder");
    } else if (arg == "--data-dir") {
      if (!value(o.dataDir)) return fail("--data-dir needs a folder");
    } else if (arg == "--frame-log") {
      if (!value(o.frameLog)) return fail("--frame-log needs a file");
    } else if (arg.rfind("--scale=", 0) == 0) {
      double scale = 0;
      if (!parseScale(arg.substr(8), &scale)) return fail("--scale needs a number from 0.5 to 8");
      o.windowScale = scale;
    } else if (arg == "--seed") {
      std::optional<std::string> s;
      std::uint32_t seed = 0;
      if (!value(s) || !parseSeed(*s, &seed)) return fail("--seed needs a number from 0 to 4294967295");
      o.seed = seed;
    } else if (const size_t eq = arg.find('='); arg.rfind("--", 0) == 0 && eq != std::string::npos && isSettingName(arg.substr(2, eq - 2))) {
      o.settings.emplace_back(arg.substr(2, eq - 2), arg.substr(eq + 1));
    } else {
      return fail("unknown option " + arg);
    }
  }
  return o;
}

std::string usage(const std::string& program) {
  return "usage: " + program +
         " [--headless] [--script FILE] [--frames-dir DIR] [--data-dir DIR] [--seed N] [--uneven-frames] [--demo]"
         " [--draw-saved-only] [--scale=N] [--frame-log FILE]"
         " [--name=value]...\n"
         "In a window: drag with the mouse to touch; hold Left/Right (or A/D) to tilt the device.\n";
}

int runApplication(const RunOptions& options, const DelegateFactory& makeDelegate) {
  for (const auto& [name, value] : options.settings) Settings::shared().set(name, value);
  std::optional<Script> script;
  if (options.scriptPath || options.scriptText) {
    std::string error;
    script = options.scriptPath ? loadScript(*options.scriptPath, &error) : parseScript(*options.scriptText, &error);
    if (!script) {
      logDiag("run", "%s", error.c_str());
      return 2;
    }
  }
  if (options.dataDir) files::setDataDir(*options.dataDir);
  const std::uint32_t seed = options.seed.value_or(kScriptSeed);
  if (options.seed || script) random::fixSeed(seed);

  const bool window = !options.headless && gl::displayAvailable() && windowUsable();
  gl::setDefaultBackend(window ? gl::Backend::window : gl::Backend::headless);
  // A window's frame waits for every thread of Mesa's software rasteriser,
  // and on a busy machine one of them is often off its core for tens of
  // milliseconds: the window's frames, small ones, are drawn on the drawing
  // thread itself. Set here, before any other thread starts; a value given
  // by hand still counts.
  if (window) setenv("LP_NUM_THREADS", "0", 0);
  gl::setWindowScale(options.windowScale.value_or(0));
  // A script runs on its own clock, as fast as the machine allows.
  if (script && options.unevenFrames) {
    Clock::install(std::make_shared<UnevenClock>(seed, kFrameSeconds));
  } else if (script) {
    Clock::install(std::make_shared<VirtualClock>());
  }
  // A scripted run that records its sound (--sound-file or BOWLING_AUDIO_WAVE)
  // mixes it frame by frame on the run's clock.
  std::unique_ptr<audio::LoopbackRecorder> wave;
  const char* waveEnv = std::getenv("BOWLING_AUDIO_WAVE");
  const std::string waveFile = options.soundFile ? *options.soundFile : waveEnv ? waveEnv : "";
  if (script && !waveFile.empty()) wave = std::make_unique<audio::LoopbackRecorder>();

  Run run;
  run.framesDir = options.framesDir ? std::filesystem::path(*options.framesDir) : std::filesystem::path(".");
  long frame = 0;
  // Closing the window takes it off the screen at once: what the program
  // does on its way out (saving, its last reports) goes on unseen.
  run.dispatcher.onQuit = [&run] {
    if (gl::Surface* s = gl::Surface::primary(); s && s->backend() == gl::Backend::window)
      if (SDL_Window* w = sdl::library()->SDL_GetWindowFromID(s->windowId())) sdl::library()->SDL_HideWindow(w);
    run.quit();
  };
  run.dispatcher.onAppCommand = options.appCommand;
  run.dispatcher.onSaveFrame = [&run, &frame](const InputEvent& e) {
    run.save(e.file.empty() ? frameName(frame) : e.file);
  };

  gSignalled = false;
  struct sigaction sa {};
  sa.sa_handler = onSignal;
  struct sigaction oldInt {}, oldTerm {};
  sigaction(SIGINT, &sa, &oldInt);
  sigaction(SIGTERM, &sa, &oldTerm);

  FrameLog frameLog;
  if (options.frameLog) frameLog.start();

  ui::Application& app = ui::Application::shared();
  app.launch(makeDelegate());

  RunLoop& loop = RunLoop::main();
  // Lives as long as the loop runs: the clock timer calls it.
  size_t next = 0;
  // Headless with --draw-saved-only: blind until a save is near. Uneven
  // frames can jump further than that, so they are all drawn.
  const bool drawSavedOnly = script && options.drawSavedOnly && !window && !options.unevenFrames;
  std::vector<long> saves;
  if (drawSavedOnly) {
    for (const ScriptEvent& e : script->events)
      if (e.event.kind == EventKind::saveFrame) saves.push_back(e.frame);
  }
  size_t nextSave = 0;
  auto updateBlind = [&] {
    if (!drawSavedOnly) return;
    while (nextSave < saves.size() && saves[nextSave] < frame) ++nextSave;
    const bool blind = nextSave >= saves.size() || saves[nextSave] - frame > kDrawBeforeSave;
    if (blind == run.blind) return;
    if (gl::Surface* s = gl::Surface::primary()) {
      s->setBlind(blind);
      run.blind = blind;
    }
  };
  // Runs inside the script clock's tick, so the script's frames wait. Replies
  // are served as they arrive; the clock does not race ahead between them but
  // follows real time from where it stood, so the program's own timers (its
  // drawing, a page polled for its commands between two downloads) still
  // come, at the pace they would on a device waiting for the network.
  auto awaitCondition = [&](const ScriptEvent& e) {
    std::function<bool()> holds = options.appCondition ? options.appCondition(e.event.text) : nullptr;
    if (!holds) {
      logDiag("run", "line %d: await app %s: the program has no such condition", e.line, e.event.text.c_str());
      return false;
    }
    using Steady = std::chrono::steady_clock;
    const Steady::time_point began = Steady::now();
    Clock& clock = Clock::shared();
    const double heldAt = clock.monotonicSeconds();
    for (;;) {
      if (loop.runUntil([&] { return gSignalled || holds(); }, kAwaitSlice)) {
        // The frames go on at whole frames from where they were held, in step
        // with the program's own frame timer: the frame saved some frames
        // after an event then shows the same moment of its animation however
        // long the wait was.
        const double resume =
            heldAt + std::ceil((clock.monotonicSeconds() - heldAt) / kFrameSeconds - 1e-6) * kFrameSeconds;
        // What is due by then runs first, the program's own frame at that
        // moment too, as before any frame of the script.
        for (std::optional<double> due; (due = loop.nextFireTime()) && *due <= resume + 1e-6;) {
          clock.advanceTo(std::max(*due, clock.monotonicSeconds()));
          loop.runOnce();
        }
        if (clock.monotonicSeconds() < resume) clock.advanceTo(resume);
        return true;
      }
      const double waited = std::chrono::duration<double>(Steady::now() - began).count();
      if (waited >= kAwaitSeconds) break;
      if (const std::optional<double> due = loop.nextFireTime(); due && *due <= heldAt + waited)
        clock.advanceTo(*due);
    }
    logDiag("run", "line %d: await app %s: still not so after %.0f s of real time (held at frame %ld)", e.line,
            e.event.text.c_str(), kAwaitSeconds, frame);
    return false;
  };
  auto dispatchDue = [&] {
    updateBlind();
    while (!run.quitting && next < script->events.size() && script->events[next].frame <= frame) {
      const ScriptEvent& e = script->events[next++];
      if (e.event.kind != EventKind::awaitApp) {
        run.dispatcher.apply(e.event);
      } else if (!awaitCondition(e)) {
        run.awaitFailed = true;
        run.quit();
      }
    }
    if (!run.quitting && next >= script->events.size()) run.quit();
  };
  // A window's own input (touches, tilt keys, focus) comes in scripted runs too.
  std::shared_ptr<SdlTranslator> translator;
  if (gl::Surface* s = gl::Surface::primary(); s && s->backend() == gl::Backend::window) {
    int windowWidth = s->width(), windowHeight = s->height();
    s->windowSize(&windowWidth, &windowHeight);
    translator = std::make_shared<SdlTranslator>(s->width(), s->height(), windowWidth, windowHeight);
    // The tilt keys: with none held the device lies level.
    Accelerometer::shared().setLevelTilt(Acceleration{});
    sdl::library()->SDL_SetHint(SDL_HINT_TOUCH_MOUSE_EVENTS, "0");
  }
  auto pollWindow = [&run, translator] {
    SDL_Event e;
    while (!run.quitting && sdl::library()->SDL_PollEvent(&e)) {
      for (const InputEvent& ie : translator->translate(e)) run.dispatcher.apply(ie);
      // No frames come while the program is not active: a window uncovered
      // or resized meanwhile shows the last one again.
      if (e.type == SDL_WINDOWEVENT &&
          (e.window.event == SDL_WINDOWEVENT_EXPOSED || e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) &&
          ui::Application::shared().state() != ui::ApplicationState::active) {
        if (gl::Surface* s = gl::Surface::primary()) s->showAgain();
      }
    }
  };
  if (script) {
    if (translator) run.pollTimer = loop.scheduleTimer(1.0 / 120, true, [pollWindow](Timer&) { pollWindow(); });
    dispatchDue();
    if (!run.quitting) {
      const double start = Clock::shared().monotonicSeconds();
      run.clockTimer = loop.scheduleTimer(kFrameSeconds, true, [&, start](Timer&) {
        // On uneven frames the input keeps to the clock, as touches do on a
        // display that drops frames: a late tick catches up.
        long due = frame + 1;
        if (options.unevenFrames)
          due = std::max(due, static_cast<long>((Clock::shared().monotonicSeconds() - start) / kFrameSeconds + 1e-6));
        while (frame < due) {
          ++frame;
          if (wave) wave->mix(kFrameSeconds);
        }
        if (gSignalled) return run.quit();
        dispatchDue();
      });
    }
  } else {
    // Windowed: SDL's events; headless: only a frame now and then, saved when asked.
    run.pollTimer = loop.scheduleTimer(1.0 / 120, true, [&run, translator, pollWindow](Timer&) {
      if (gSignalled) return run.quit();
      if (translator) pollWindow();
    });
    if (!translator && options.framesDir) {
      run.clockTimer = loop.scheduleTimer(1.0, true, [&](Timer&) { run.save(frameName(++frame)); });
    }
  }
  if (!run.quitting) loop.run();
  run.quit();  // when the loop ended some other way
  run.finishWrites();
  frameLog.stop();
  if (options.frameLog && !frameLog.write(*options.frameLog)) {
    logDiag("run", "could not write the frame log %s", options.frameLog->c_str());
    if (!run.awaitFailed) run.saveFailed = true;
  }
  // The application has ended: the sound device is closed here rather than
  // left open for the sound library's own clean-up to complain about.
  audio::Output::closeShared();

  sigaction(SIGINT, &oldInt, nullptr);
  sigaction(SIGTERM, &oldTerm, nullptr);
  if (script) Clock::install(nullptr);
  if (std::string why; wave && !wave->writeWave(waveFile, &why)) {
    logDiag("run", "could not write the sound to %s: %s", waveFile.c_str(), why.c_str());
    return 1;
  }
  if (run.awaitFailed) return 3;
  return run.saveFailed ? 1 : 0;
}

int applicationMain(int argc, const char* const* argv, const DelegateFactory& makeDelegate) {
  std::string error;
  const std::string program = argc > 0 && argv[0] ? std::filesystem::path(argv[0]).filename().string() : "bowling";
  auto options = parseRunOptions(argc, argv, &error);
  if (!options) {
    std::fprintf(stderr, "%s: %s\n%s", program.c_str(), error.c_str(), usage(program).c_str());
    return 2;
  }
  if (options->help) {
    std::fputs(usage(program).c_str(), stdout);
    return 0;
  }
  return runApplication(*options, makeDelegate);
}

}  // namespace platform::input
