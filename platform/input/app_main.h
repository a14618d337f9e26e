#pragma once
// Running the application: the platform's options, the choice of window or
// headless surface, and the event sources (SDL window events, a script on a
// virtual 1/30 s clock, or nothing but the clock).
//
//   --headless        no window even when a display is there
//   --script FILE     timed input (platform/input/script.h); fixed clock and seed, runs flat out
//   --frames-dir DIR  where saved frames go (default: the current folder)
//   --data-dir DIR    the data folder (Documents, Library, tmp)
//   --seed N          the seed of the game's random source (scripts default to 1)
//   --uneven-frames   a script's clock gives uneven frame times, as a real
//                     display does (from the same seed: the same run again)
//   --demo            the program plays its own demo script (the program
//                     fills in the script and where its files go)
//   --draw-saved-only headless script runs draw in full only the frames just
//                     before the ones the script saves (for tests: most of a
//                     headless game's processor time is the software rasteriser);
//                     uneven frames are all drawn
//   --scale=N         the window's first size, N window pixels per screen point
//                     (default: the largest whole or half step that fits the
//                     screen's work area); the window can be resized
//   --frame-log FILE  each presented frame's time, written when the run ends,
//                     with a summary of the frame intervals on standard error

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/ui/application.h"

namespace platform::input {

struct RunOptions {
  bool headless = false;
  bool help = false;
  bool unevenFrames = false;
  bool demo = false;
  bool drawSavedOnly = false;
  std::optional<std::string> scriptPath;
  std::optional<std::string> framesDir;
  std::optional<std::string> dataDir;
  std::optional<std::string> frameLog;
  std::optional<std::uint32_t> seed;
  std::optional<double> windowScale;
  // Run settings given as "--name=value" (server addresses and the like),
  // applied to the process's settings when the run starts.
  std::vector<std::pair<std::string, std::string>> settings;
  // Set by the program, not on the command line: a script given as text, and
  // the file a scripted run's sound is written to (else $BOWLING_AUDIO_WAVE).
  std::optional<std::string> scriptText;
  std::optional<std::string> soundFile;
  // What the program does for a script's "app" lines (its words as one text).
  std::function<void(const std::string&)> appCommand;
  // The test of a script's "await app" condition (its words as one text);
  // empty for a condition the program does not know.
  std::function<std::function<bool()>(const std::string&)> appCondition;
};

// The figures --frame-log prints, in milliseconds: the intervals' median and
// 95th percentile (nearest rank), the longest, and how many exceed 50 ms.
struct FrameSummary {
  double median = 0, p95 = 0, longest = 0;
  size_t over50 = 0;
};
FrameSummary summariseFrameIntervals(std::vector<double> intervals);

// Null with `error` for an unknown option or a missing or bad value.
std::optional<RunOptions> parseRunOptions(int argc, const char* const* argv, std::string* error);
std::string usage(const std::string& program);

using DelegateFactory = std::function<std::unique_ptr<ui::ApplicationDelegate>()>;

// Launches the application with a delegate from `makeDelegate` and runs until
// quit. Returns 0, 1 when a frame (or the frame log) could not be written, 2 for a bad script, 3
// when an awaited condition did not hold in time.
int runApplication(const RunOptions& options, const DelegateFactory& makeDelegate);

// parseRunOptions, then runApplication; 2 (with the usage) on bad options.
int applicationMain(int argc, const char* const* argv, const DelegateFactory& makeDelegate);

}  // namespace platform::input
