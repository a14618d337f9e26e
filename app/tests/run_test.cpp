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
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "bowling_run_XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir = tmpl;
  }
  void TearDown() override { fs::remove_all(dir); }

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

  fs::path dir;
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

// Standard output carries the program's own lines: the memory manager's log
// goes to a file in the data folder, named once on standard error, and the
// sound device is closed before the sound library's clean-up looks for it.
TEST_F(RunTest, TheMemoryLogGoesToTheDataFolderAndTheSoundDeviceIsClosed) {
  std::ofstream(dir / "s.script") << "3 down 100 100\n4 up 100 100\n10 quit\n";
  const fs::path data = dir / "data";
  const Result r = run({"--headless", "--script", (dir / "s.script").string(), "--frames-dir",
                        (dir / "frames").string(), "--data-dir", data.string()});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_FALSE(has(r.out, "memory operations")) << r.out;
  EXPECT_FALSE(has(r.out, "Memory leak report")) << r.out;
  EXPECT_FALSE(has(r.err, "alc_cleanup")) << r.err;
#ifdef BOWLING_MEMTRACK_LOG
  const fs::path log = data / "Library" / "Logs" / "memtrack.log";
  EXPECT_TRUE(has(r.err, "memory log: " + log.string() + "\n")) << r.err;
  const std::string text = readAll(log);
  EXPECT_TRUE(has(text, "This file contains a log of all memory operations performed during the last run.\r\n"));
  EXPECT_TRUE(has(text, "Memory leak report for:")) << text;
#endif
}

// Help, and a usage error, print the usage and nothing else.
TEST_F(RunTest, HelpPrintsOnlyTheHelp) {
  const Result help = run({"--help"});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_EQ(help.out.rfind("usage: bowling [--headless]", 0), 0u) << help.out;
  EXPECT_EQ(std::count(help.out.begin(), help.out.end(), '\n'), 1) << help.out;
  EXPECT_EQ(help.err, "");
  const Result bad = run({"--frobnicate"});
  EXPECT_EQ(bad.exitCode, 2);
  EXPECT_EQ(bad.out, "");
  EXPECT_EQ(std::count(bad.err.begin(), bad.err.end(), '\n'), 2) << bad.err;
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

}  // namespace
