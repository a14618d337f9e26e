// Runs the built program on a script, headless, and checks what it leaves behind.

#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/tests/run_program.h"
#include "platform/image/image.h"
#include "platform/testing/temp_dir.h"

namespace {

namespace fs = std::filesystem;

struct Result {
  int exitCode = -1;
  std::string out;
  std::string err;
};

std::string readAll(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class RunTest : public ::testing::Test {
 protected:

  // Runs bowling with `args`, standard output to a file, no display.
  Result run(const std::vector<std::string>& args) {
    const std::string outPath = (dir / "stdout.txt").string(), errPath = (dir / "stderr.txt").string();
    Result r;
    r.exitCode = app_test::runProgram(BOWLING_EXE, args, outPath, errPath);
    if (r.exitCode < 0) return r;
    r.out = readAll(outPath);
    r.err = readAll(errPath);
    return r;
  }

  platform::testutil::TempDir tmp_;
  fs::path dir = tmp_.path();
};

std::pair<unsigned, unsigned> pngSize(const fs::path& p) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, p.c_str())) return {0, 0};
  png_image_free(&image);
  return {image.width, image.height};
}

// The shell's own lines, in order (the memory manager's report is left out).
std::vector<std::string> shellLines(const std::string& out) {
  static const std::vector<std::string> known = {"tav app did finish ", "*** Alloc new shared window view controller ",
                                                 "starting frame timer ", "Interstitials not defined ",
                                                 "InitApplication error", "UpdateScene error", "QuitApplication error"};
  std::vector<std::string> lines;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (std::find(known.begin(), known.end(), line) != known.end()) lines.push_back(line);
  }
  return lines;
}

TEST_F(RunTest, ScriptedHeadlessRunSavesPortraitFramesAndExitsCleanly) {
  const fs::path frames = dir / "frames";
  const Result r = run({"--headless", "--script", std::string(APP_TESTS_DIR) + "/throw.script", "--frames-dir",
                        frames.string(), "--data-dir", (dir / "data").string(), "--seed", "7"});
  EXPECT_EQ(r.exitCode, 0) << r.out;
  for (const char* name : {"first.png", "frame_00020.png"}) {
    EXPECT_EQ(pngSize(frames / name), (std::pair<unsigned, unsigned>{320, 480})) << name;
  }
  EXPECT_EQ(shellLines(r.out),
            (std::vector<std::string>{"tav app did finish ", "*** Alloc new shared window view controller ",
                                      "starting frame timer ", "Interstitials not defined ",
                                      // resign, then active again
                                      "starting frame timer ", "Interstitials not defined "}));
}

// Share of a saved frame's column `x` that is black: the backdrop behind a
// turning card; the screens themselves have no black edge.
double blackShare(const fs::path& png, int x) {
  auto img = platform::image::load(png);
  if (!img || x >= img->width) return -1;
  int black = 0;
  for (int y = 0; y < img->height; ++y) {
    const std::uint8_t* p = img->pixel(x, y);
    black += p[0] < 12 && p[1] < 12 && p[2] < 12;
  }
  return static_cast<double>(black) / img->height;
}

TEST_F(RunTest, TheScoreboardFlipsInAndOutInTheSavedFrames) {
  const fs::path frames = dir / "frames";
  const Result r = run({"--headless", "--script", std::string(APP_TESTS_DIR) + "/scoreboard_flip.script",
                        "--frames-dir", frames.string(), "--data-dir", (dir / "data").string()});
  ASSERT_EQ(r.exitCode, 0) << r.out;
  for (const char* still : {"title.png", "board.png", "back.png"}) {
    EXPECT_LT(blackShare(frames / still, 4), 0.05) << still;
  }
  for (const char* turning : {"flip_in_a.png", "flip_in_b.png", "flip_out.png"}) {
    EXPECT_GT(blackShare(frames / turning, 4), 0.95) << turning;
    EXPECT_GT(blackShare(frames / turning, 315), 0.95) << turning;
  }
  auto centre = [&](const char* name) {
    auto img = platform::image::load(frames / name);
    return img ? std::vector<std::uint8_t>(img->pixel(0, 200), img->pixel(0, 280)) : std::vector<std::uint8_t>{};
  };
  // The first half shows the title turning away, the second the scoreboard.
  EXPECT_NE(centre("flip_in_a.png"), centre("flip_in_b.png"));
  EXPECT_NE(centre("board.png"), centre("back.png"));
}

// Standard output carries the program's own lines: the memory manager's log
// goes to a file in the data folder, named once on standard error, and the
// sound device is closed before the sound library's clean-up looks for it.
TEST_F(RunTest, TheMemoryLogGoesToTheDataFolderAndTheSoundDeviceIsClosed) {
  std::ofstream(dir / "s.script") << "3 down 100 100\n4 up 100 100\n10 quit\n";
  // Both spellings of the option put everything in the given folder.
  for (const bool joined : {false, true}) {
    SCOPED_TRACE(joined ? "--data-dir=DIR" : "--data-dir DIR");
    const fs::path data = dir / (joined ? "joined" : "spaced");
    std::vector<std::string> args = {"--headless", "--script", (dir / "s.script").string(), "--frames-dir",
                                     (dir / "frames").string()};
    if (joined) {
      args.push_back("--data-dir=" + data.string());
    } else {
      args.push_back("--data-dir");
      args.push_back(data.string());
    }
    const Result r = run(args);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_FALSE(has(r.out, "memory operations")) << r.out;
    EXPECT_FALSE(has(r.out, "Memory leak report")) << r.out;
    EXPECT_FALSE(has(r.err, "alc_cleanup")) << r.err;
    EXPECT_FALSE(fs::is_empty(data / "Library" / "Preferences")) << "no preferences saved in " << data;
#ifdef BOWLING_MEMTRACK_LOG
    const fs::path log = data / "Library" / "Logs" / "memtrack.log";
    EXPECT_TRUE(has(r.err, "memory log: " + log.string() + "\n")) << r.err;
    const std::string text = readAll(log);
    EXPECT_TRUE(has(text, "This file contains a log of all memory operations performed during the last run.\r\n"));
    EXPECT_TRUE(has(text, "Memory leak report for:")) << text;
#endif
  }
}

// Help, and a usage error, print the usage and nothing else.
TEST_F(RunTest, HelpPrintsOnlyTheHelp) {
  const Result help = run({"--help"});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_EQ(help.out.rfind("usage: bowling [--headless]", 0), 0u) << help.out;
  // The usage, then the keys that tilt the device in a window.
  EXPECT_EQ(std::count(help.out.begin(), help.out.end(), '\n'), 2) << help.out;
  EXPECT_NE(help.out.find("Left/Right (or A/D) to tilt"), std::string::npos) << help.out;
  EXPECT_EQ(help.err, "");
  const Result bad = run({"--frobnicate"});
  EXPECT_EQ(bad.exitCode, 2);
  EXPECT_EQ(bad.out, "");
  EXPECT_EQ(std::count(bad.err.begin(), bad.err.end(), '\n'), 3) << bad.err;
}

TEST_F(RunTest, SameScriptSameFrames) {
  std::ofstream(dir / "s.script") << "2 down 100 100\n3 up 120 90\n9 save a.png\n";
  auto once = [&](const char* sub) {
    // Each run starts from an empty data folder, as a first launch.
    const Result r = run({"--headless", "--script", (dir / "s.script").string(), "--frames-dir",
                          (dir / sub).string(), "--data-dir", (dir / sub / "data").string()});
    EXPECT_EQ(r.exitCode, 0);
    std::ifstream f(dir / sub / "a.png", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
  };
  const std::string a = once("one");
  EXPECT_FALSE(a.empty());
  EXPECT_EQ(a, once("two"));
}

// Drawing in full only before the saves changes nothing the run saves or
// leaves behind: the frames drawn blind are whole frames the game redraws.
TEST_F(RunTest, DrawingOnlyTheSavedFramesSavesTheSameFrames) {
  for (const char* script : {"roll.script", "scoreboard_flip.script"}) {
    SCOPED_TRACE(script);
    auto once = [&](const std::string& sub, bool savedOnly) {
      std::vector<std::string> args = {"--headless", "--script", std::string(APP_TESTS_DIR) + "/" + script,
                                       "--frames-dir", (dir / sub).string(), "--data-dir",
                                       (dir / sub / "data").string()};
      if (savedOnly) args.push_back("--draw-saved-only");
      EXPECT_EQ(run(args).exitCode, 0);
    };
    const std::string name = fs::path(script).stem().string();
    once(name + "_all", false);
    once(name + "_saved", true);
    int compared = 0;
    for (const auto& e : fs::directory_iterator(dir / (name + "_all"))) {
      if (e.path().extension() != ".png") continue;
      SCOPED_TRACE(e.path().filename().string());
      const std::string drawn = readAll(e.path());
      EXPECT_FALSE(drawn.empty());
      EXPECT_EQ(drawn, readAll(dir / (name + "_saved") / e.path().filename()));
      ++compared;
    }
    EXPECT_GE(compared, 5);
  }
}

TEST_F(RunTest, BadScriptsAndOptionsAreRefused) {
  std::ofstream(dir / "bad.script") << "1 down 10\n";
  EXPECT_EQ(run({"--headless", "--script", (dir / "bad.script").string()}).exitCode, 2);
  EXPECT_EQ(run({"--headless", "--script", (dir / "missing.script").string()}).exitCode, 2);
  EXPECT_EQ(run({"--frobnicate"}).exitCode, 2);
  EXPECT_EQ(run({"--seed", "x"}).exitCode, 2);
}

TEST_F(RunTest, AFrameThatCannotBeSavedFailsTheRun) {
  std::ofstream(dir / "s.script") << "1 save a.png\n";
  std::ofstream(dir / "blocker") << "a file where the frames folder should be";
  const Result r = run({"--headless", "--script", (dir / "s.script").string(), "--frames-dir",
                        (dir / "blocker").string(), "--data-dir", (dir / "data").string()});
  EXPECT_EQ(r.exitCode, 1);
}

// A wait for a condition the program does not know ends the run at once, failed.
TEST_F(RunTest, AnAwaitedConditionTheProgramLacksFailsTheRun) {
  std::ofstream(dir / "s.script") << "5 await app no-such-thing\n6 save a.png\n";
  const Result r = run({"--headless", "--script", (dir / "s.script").string(), "--frames-dir",
                        (dir / "frames").string(), "--data-dir", (dir / "data").string()});
  EXPECT_EQ(r.exitCode, 3);
  EXPECT_TRUE(has(r.err, "line 1: await app no-such-thing: the program has no such condition")) << r.err;
  EXPECT_FALSE(fs::exists(dir / "frames" / "a.png"));
}

// The title with every service offline comes to rest: nothing it waits on
// from outside keeps a script's wait for that from ending.
TEST_F(RunTest, AnOfflineTitleComesToRest) {
  std::ofstream(dir / "s.script") << "5 await app quiet\n6 save a.png\n";
  const Result r = run({"--headless", "--script", (dir / "s.script").string(), "--frames-dir",
                        (dir / "frames").string(), "--data-dir", (dir / "data").string()});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(fs::exists(dir / "frames" / "a.png"));
}

}  // namespace
