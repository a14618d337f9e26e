/*
 * Sets up and reports on a scripted demo run. prepare() picks a run folder, refuses one that is
 * not empty, and fills the run options so the game plays headless from script() with frames, data
 * and sound under that folder. report() is meant for after the run: it reads the "LastGameScore"
 * default and names the folder.
 */
#include "app/demo.h"

#include <cstdio>
#include <ctime>
#include <filesystem>

#include "app/script_writer.h"
#include "platform/foundation/user_defaults.h"

namespace demo {

namespace fs = std::filesystem;

namespace {

constexpr const char* kBowler = "Demo";
// The game is over well before this frame; the scoreboard is up by the last.
constexpr long kLastFlick = 1700;
constexpr long kQuit = 1760;
// One saved frame a second.
constexpr long kFrameEvery = 30;

// prepare() sets framesDir to run/"frames", so its parent is the run folder; with no framesDir
// this is an empty path.
fs::path runFolder(const platform::input::RunOptions& options) {
  return options.framesDir ? fs::path(*options.framesDir).parent_path() : fs::path();
}

}  // namespace

std::string script() {
  scripted::ScriptWriter s;
  const long start = s.strikesGame(10, kBowler);
  s.flicks(start + 30, kLastFlick, 40);
  // Saves at f = 0, 30, …, 1740: 59 frames, the first named frame_00000.png.
  for (long f = 0; f < kQuit; f += kFrameEvery) {
    char name[32];
    std::snprintf(name, sizeof name, "frame_%05ld.png", f);
    s.save(f, name);
  }
  s.quit(kQuit);
  return s.text();
}

bool prepare(platform::input::RunOptions& options, std::string* error) {
  fs::path run;
  // A given frames folder becomes the run folder itself, and the frames then go to its "frames"
  // subfolder.
  if (options.framesDir) {
    run = *options.framesDir;
  } else {
    char stamp[32];
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    run = fs::path("demo-runs") / stamp;
  }
  std::error_code ec;
  if (fs::exists(run, ec) && !fs::is_empty(run, ec)) {
    *error = "the run folder " + run.string() + " is not empty";
    return false;
  }
  fs::create_directories(run, ec);
  if (ec) {
    *error = "cannot make the run folder " + run.string() + ": " + ec.message();
    return false;
  }
  options.headless = true;
  options.scriptPath.reset();
  options.scriptText = script();
  options.framesDir = (run / "frames").string();
  options.dataDir = (run / "data").string();
  options.soundFile = (run / "sound.wav").string();
  return true;
}

void report(const platform::input::RunOptions& options, std::FILE* out) {
  const platform::UserDefaults& defaults = platform::UserDefaults::shared();
  // A null score is taken to mean the game never reached its end.
  if (defaults.objectForKey("LastGameScore").isNull()) {
    std::fprintf(out, "The demo game did not finish.\n");
  } else {
    std::fprintf(out, "Demo game over: %s scored %ld.\n", kBowler, defaults.integerForKey("LastGameScore"));
  }
  std::fprintf(out, "Frames, sound and data of the run are in %s/ (frames/, sound.wav, data/).\n",
               runFolder(options).string().c_str());
}

}  // namespace demo
