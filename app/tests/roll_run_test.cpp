// One roll in the real program, headless on a script: the frames it saves, the
// game it leaves behind, and the sound it mixes on the run's clock.

#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <numeric>
#include <sstream>
#include <string>
#include <vector>

#include "app/tests/run_program.h"
#include "game/SpriteBaseAppDelegate.h"
#include "platform/audio/audio_output.h"
#include "platform/audio/sound_file.h"
#include "platform/foundation/property_list.h"
#include "platform/testing/temp_dir.h"

namespace {

namespace fs = std::filesystem;

constexpr int kRate = 44100;
constexpr int kFrameSamples = kRate / 30;  // stereo frames per game frame

class RollRun : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    platform::audio::configureOutput({platform::audio::OutputBackend::Loopback, {}, kRate});
  }

  // Runs bowling headless on `script` in a data folder of its own; the sound
  // goes to `wave` when given.
  int run(const fs::path& script, const std::string& name, const fs::path& wave = {}) {
    app_test::ProgramEnv env{{"BOWLING_AUDIO"}, {}};
    if (!wave.empty()) env.add.push_back("BOWLING_AUDIO_WAVE=" + wave.string());
    return app_test::runProgram(BOWLING_EXE,
                                {"--headless", "--script", script.string(), "--frames-dir",
                                 (dir / name / "frames").string(), "--data-dir", (dir / name / "data").string(),
                                 "--seed", "7"},
                                (dir / (name + ".out")).string(), {}, env);
  }

  // A copy of `script` without its touches of frames `from` to `to`.
  fs::path withoutLines(const fs::path& script, long from, long to) {
    std::ifstream in(script);
    const fs::path copy = dir / ("script_" + std::to_string(from) + ".script");
    std::ofstream out(copy);
    for (std::string line; std::getline(in, line);) {
      std::istringstream ls(line);
      long frame = -1;
      std::string what;
      ls >> frame >> what;
      const bool touch = what == "down" || what == "move" || what == "up";
      if (!(touch && frame >= from && frame <= to)) out << line << "\n";
    }
    return copy;
  }

  platform::testutil::TempDir tmp_;
  fs::path dir = tmp_.path();
};

struct Picture {
  unsigned width = 0, height = 0;
  std::vector<std::uint8_t> rgba;
};

Picture readPng(const fs::path& p) {
  Picture pic;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, p.c_str())) return pic;
  image.format = PNG_FORMAT_RGBA;
  pic.rgba.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, pic.rgba.data(), 0, nullptr)) return Picture{};
  pic.width = image.width;
  pic.height = image.height;
  return pic;
}

// Share of pixels that differ between two pictures of one size.
double changed(const Picture& a, const Picture& b) {
  size_t n = 0;
  for (size_t i = 0; i + 3 < a.rgba.size(); i += 4)
    n += !std::equal(a.rgba.begin() + i, a.rgba.begin() + i + 3, b.rgba.begin() + i);
  return static_cast<double>(n) / static_cast<double>(a.rgba.size() / 4);
}

std::vector<std::int16_t> readWave(const fs::path& p) {
  auto f = platform::audio::SoundFile::open(p);
  if (!f || f->format().channels != 2) return {};
  return f->readAll();
}

// RMS of the difference of two recordings, one value per game frame.
std::vector<double> differencePerFrame(const std::vector<std::int16_t>& a, const std::vector<std::int16_t>& b) {
  std::vector<double> out;
  const size_t step = 2 * kFrameSamples;
  for (size_t at = 0; at + step <= std::min(a.size(), b.size()); at += step) {
    double e = 0;
    for (size_t i = at; i < at + step; ++i) {
      const double d = static_cast<double>(a[i]) - b[i];
      e += d * d;
    }
    out.push_back(std::sqrt(e / static_cast<double>(step)));
  }
  return out;
}

TEST_F(RollRun, OneRollSavesItsFramesAndLeavesTheKnockedRack) {
  // Its sound goes to a file: the leak checker's exit scan crashes on the
  // sound server's libraries that the default device loads.
  ASSERT_EQ(run(fs::path(APP_TESTS_DIR) / "roll.script", "roll", dir / "roll.wav"), 0);

  const char* names[] = {"aim.png", "drawback.png", "roll.png", "impact.png", "after.png"};
  std::vector<Picture> pics;
  for (const char* name : names) {
    pics.push_back(readPng(dir / "roll" / "frames" / name));
    ASSERT_EQ(pics.back().width, 320u) << name;
    ASSERT_EQ(pics.back().height, 480u) << name;
  }
  for (size_t i = 0; i < pics.size(); ++i)
    for (size_t j = i + 1; j < pics.size(); ++j)
      EXPECT_GT(changed(pics[i], pics[j]), 0.002) << names[i] << " and " << names[j];
  // The lane scene draws the whole screen; the 2D lane keeps its top strip.
  EXPECT_GT(changed(pics[2], pics[3]), 0.5) << "the impact is drawn by the lane scene";
  EXPECT_LT(changed(pics[0], pics[4]), 0.5) << "after the roll the 2D lane is back";

  // The game as the program saved it when the script quit.
  std::string error;
  const auto defaults = platform::plist::readFile(
      dir / "roll" / "data" / "Library" / "Preferences" / "com.tavrelon.bowling3d.plist", &error);
  ASSERT_TRUE(defaults) << error;
  SpriteBaseAppDelegate g;
  g.initColdStartVariables();
  g.gameSaveSignature = 81492;
  g.initGameVariables();
  g.saveGameArray = (*defaults)["Bowling3Dgamesave"];
  g.restoreGame();
  EXPECT_TRUE(g.bwl_state == BWL_BALL_DONE || g.bwl_state == BWL_SETTER_DOWN) << g.bwl_state;
  EXPECT_EQ(g.gameFrame, 1);
  EXPECT_FLOAT_EQ(g.saveSpd, 60.0f) << "speed of the flick at the hand-over";
  EXPECT_FLOAT_EQ(g.saveAng, 64.0f);
  int standing = 0;
  for (char p : g.p_standing) standing += p != 0;
  EXPECT_LT(standing, 10) << "the rack came back knocked";
  for (char p : g.last3DpinSetup) EXPECT_NE(p, 0) << "a full rack was thrown at";
  EXPECT_FLOAT_EQ(g.ballZ, 6800.0f);

  // The flick made while the lane scene had the ball changed nothing: the
  // same run without it saves the same game and draws the same last frame.
  ASSERT_EQ(run(withoutLines(fs::path(APP_TESTS_DIR) / "roll.script", 225, 227), "calm"), 0);
  const auto calm = platform::plist::readFile(
      dir / "calm" / "data" / "Library" / "Preferences" / "com.tavrelon.bowling3d.plist", &error);
  ASSERT_TRUE(calm) << error;
  EXPECT_TRUE((*calm)["Bowling3Dgamesave"] == (*defaults)["Bowling3Dgamesave"]);
  EXPECT_EQ(changed(readPng(dir / "calm" / "frames" / "after.png"), pics[4]), 0.0);
}

TEST_F(RollRun, ThrowAndPinsAreAudibleInTheRecordedSound) {
  // The same run with and without the flick: they sound alike until the throw.
  const fs::path script = fs::path(APP_TESTS_DIR) / "roll.script";
  ASSERT_EQ(run(script, "roll", dir / "roll.wav"), 0);
  ASSERT_EQ(run(withoutLines(script, 150, 10000), "quiet", dir / "quiet.wav"), 0);
  const std::vector<std::int16_t> roll = readWave(dir / "roll.wav");
  const std::vector<std::int16_t> quietPcm = readWave(dir / "quiet.wav");
  ASSERT_EQ(roll.size(), quietPcm.size());
  ASSERT_EQ(roll.size(), static_cast<size_t>(2 * kFrameSamples * 285)) << "one frame of sound per frame of the run";

  const std::vector<double> diff = differencePerFrame(roll, quietPcm);
  auto maxIn = [&](size_t from, size_t to) { return *std::max_element(diff.begin() + from, diff.begin() + to); };
  auto meanIn = [&](size_t from, size_t to) {
    return std::accumulate(diff.begin() + from, diff.begin() + to, 0.0) / static_cast<double>(to - from);
  };
  // Mixed on the run's clock: nothing differs before the flick.
  EXPECT_EQ(maxIn(0, 150), 0.0);
  // The flick is released at 154 and the hands draw back for 19 frames: the
  // throw sounds then, and the ball rolls on, loud, to the pins.
  size_t throwAt = 150;
  while (throwAt < diff.size() && diff[throwAt] < 1000) ++throwAt;
  EXPECT_GE(throwAt, 165u);
  EXPECT_LE(throwAt, 180u);
  EXPECT_GT(meanIn(throwAt, throwAt + 10), 2000);
  // The pins: louder than the rolling ball alone, while the lane scene has the
  // ball (it takes over about 28 frames after the throw).
  const double rolling = meanIn(throwAt + 12, throwAt + 30);
  EXPECT_GT(maxIn(throwAt + 33, throwAt + 60), 1.2 * rolling) << "rolling alone at " << rolling;
}

}  // namespace
