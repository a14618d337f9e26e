// The program, headless, against every fake server of `service_peers` with
// the mediation sent to Lumen: the high scores show the Lumen banner, and the
// script's "lumen-fullscreen" command shows Lumen's full-screen ad with its
// loading box; its ball rolls with the tilt, its link opens the lanes' page in
// the ad's browser under its bar, whose Done closes it. The next full-screen
// ad offers Menu and the sheet with Skip; Skip closes it and its sound stops.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "app/tests/run_program.h"
#include "platform/audio/sound_file.h"
#include "platform/foundation/settings.h"
#include "platform/image/image.h"
#include "tests/peers/lumen_peer.h"
#include "tests/peers/rotor_peer.h"
#include "tests/peers/service_peer_host.h"

namespace {

namespace fs = std::filesystem;

struct RGB {
  int r, g, b;
};
constexpr RGB kBannerGreen{0x1b, 0x5e, 0x20};  // the fake display page's banner
constexpr RGB kFullScreenBlue{0x0d, 0x47, 0xa1};
constexpr RGB kBallYellow{0xff, 0xca, 0x28};  // the full-screen ad's ball
constexpr RGB kLandingGreen{0x2e, 0x7d, 0x32};  // the lanes' first page
constexpr RGB kMorePurple{0x6a, 0x1b, 0x9a};    // and the page it links to

// How many pixels of the area are (nearly) the colour, out of how many.
std::pair<int, int> share(const platform::image::Image& frame, int x0, int y0, int x1, int y1, RGB c) {
  int hits = 0, total = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x, ++total) {
      const uint8_t* p = frame.pixel(x, y);
      hits += std::abs(p[0] - c.r) < 10 && std::abs(p[1] - c.g) < 10 && std::abs(p[2] - c.b) < 10;
    }
  return {hits, total};
}

bool mostly(const platform::image::Image& frame, int x0, int y0, int x1, int y1, RGB c) {
  auto [hits, total] = share(frame, x0, y0, x1, y1, c);
  return hits > total * 8 / 10;
}

bool hardly(const platform::image::Image& frame, int x0, int y0, int x1, int y1, RGB c) {
  auto [hits, total] = share(frame, x0, y0, x1, y1, c);
  return hits < total / 5;
}

bool near(const platform::image::Image& frame, int x, int y, RGB c, int tolerance = 10) {
  const uint8_t* p = frame.pixel(x, y);
  return std::abs(p[0] - c.r) < tolerance && std::abs(p[1] - c.g) < tolerance && std::abs(p[2] - c.b) < tolerance;
}

// How many pixels of the area are near white.
int bright(const platform::image::Image& frame, int x0, int y0, int x1, int y1) {
  int n = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) {
      const uint8_t* p = frame.pixel(x, y);
      n += p[0] > 200 && p[1] > 200 && p[2] > 200;
    }
  return n;
}

// The power of one frequency in a stretch of the recording (Goertzel), per sample.
double tonePower(const std::vector<int16_t>& samples, int channels, int rate, double fromSec, double toSec, double hz) {
  const size_t from = static_cast<size_t>(fromSec * rate), to = static_cast<size_t>(toSec * rate);
  const double k = 2 * std::cos(2 * M_PI * hz / rate);
  double s1 = 0, s2 = 0;
  size_t n = 0;
  for (size_t i = from; i < to && i * channels < samples.size(); ++i, ++n) {
    const double x = samples[i * channels] / 32768.0;
    const double s = x + k * s1 - s2;
    s2 = s1;
    s1 = s;
  }
  if (n == 0) return 0;
  return (s1 * s1 + s2 * s2 - k * s1 * s2) / (static_cast<double>(n) * n);
}

TEST(LumenGame, BannerOnTheBoardAndAFullScreenAdWithMenuAndSkip) {
  std::string tmpl = (fs::temp_directory_path() / "e2e_lumen_XXXXXX").string();
  ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
  const fs::path dir = tmpl;

  // Every mediation request goes to Lumen (what service_peers --mediation=lumen serves).
  platform::Settings::shared().set(peers::RotorPeer::kMediationSetting, "lumen");
  peers::ServicePeerHost host(peers::makeServicePeers(), nullptr);
  platform::Settings::shared().unset(peers::RotorPeer::kMediationSetting);
  app_test::ProgramEnv env;
  for (const auto& [key, value] : host.settings())
    env.add.push_back(platform::Settings::environmentName(key) + "=" + value);
  env.add.push_back("BOWLING_AUDIO_WAVE=" + (dir / "sound.wav").string());

  const char* source = std::getenv("BOWLING_SOURCE_DIR");
  ASSERT_NE(nullptr, source);
  const fs::path script = fs::path(source) / "tests" / "games" / "lumen_fullscreen.script";
  const std::vector<std::string> args{"--headless", "--script", script.string(), "--frames-dir",
                                      (dir / "frames").string(), "--data-dir", (dir / "data").string(),
                                      "--draw-saved-only"};
  const std::string out = (dir / "run.out").string();
  ASSERT_EQ(0, app_test::runProgram(BOWLING_EXE, args, out, out + ".err", env));
  std::stringstream err;
  err << std::ifstream(out + ".err").rdbuf();
  EXPECT_NE(std::string::npos, err.str().find("lumen-fullscreen lmFullScreen: showing")) << err.str();

  // The peers saw the client update, both ads fetched and both impressions, each well formed.
  auto seen = [&](const std::string& path) {
    int n = 0;
    for (const auto& line : host.lines())
      if (line.find("\"" + path + "\"") != std::string::npos) {
        ++n;
        EXPECT_NE(std::string::npos, line.find("\"params\":\"ok\"")) << line;
      }
    return n;
  };
  EXPECT_GE(seen("/AdBridgeServer/v2/req_js.json"), 1);
  EXPECT_GE(seen("/AdBridgeServer/ad/lmBanner.zip"), 1);
  EXPECT_GE(seen("/AdBridgeServer/ad/lmFullScreen.zip"), 1);
  EXPECT_GE(seen("/AdBridgeServer/impression/lmBanner"), 1);
  EXPECT_EQ(2, seen("/AdBridgeServer/impression/lmFullScreen"));
  EXPECT_EQ(1, seen("/AdBridgeServer/landing"));
  EXPECT_EQ(1, seen("/AdBridgeServer/landing/more"));

  const fs::path frames = dir / "frames";
  std::map<std::string, platform::image::Image> saved;
  for (const char* name : {"board.png", "fs_opening.png", "fs_loading.png", "fs_shown.png", "fs_tilt_right.png",
                           "fs_tilt_left.png", "fs_browser.png", "fs_browser_more.png", "fs_browser_closed.png",
                           "fs_menu.png", "fs_sheet.png", "fs_closing.png", "closed.png"}) {
    auto image = platform::image::load(frames / name);
    ASSERT_TRUE(image) << name;
    ASSERT_EQ(320, image->width) << name;
    saved.emplace(name, std::move(*image));
  }
  // The board with the Lumen banner above the cover.
  const auto& board = saved.at("board.png");
  EXPECT_TRUE(mostly(board, 6, 416, 314, 454, kBannerGreen)) << frames / "board.png";
  EXPECT_TRUE(hardly(board, 0, 0, 320, 400, kFullScreenBlue));
  // Sliding in: the ad's window covers only the lower part of the screen.
  const auto& opening = saved.at("fs_opening.png");
  EXPECT_TRUE(hardly(opening, 0, 0, 320, 40, kFullScreenBlue)) << frames / "fs_opening.png";
  // Loading: the ad fills the screen, the box in its middle, clear of the
  // ad's text above it and its ball below: a rounded box inside a white
  // outline, translucent grey at the top darkening to nearly black.
  const auto& loading = saved.at("fs_loading.png");
  EXPECT_TRUE(mostly(loading, 0, 0, 320, 50, kFullScreenBlue)) << frames / "fs_loading.png";
  EXPECT_TRUE(hardly(loading, 140, 220, 180, 260, kFullScreenBlue));
  EXPECT_GT(bright(loading, 150, 194, 170, 197), 30);  // the top of the outline
  EXPECT_GT(bright(loading, 150, 283, 170, 286), 30);  // its bottom
  const uint8_t* top = loading.pixel(160, 200);
  const uint8_t* bottom = loading.pixel(160, 278);
  EXPECT_GT(top[0], bottom[0] + 40);  // grey over the blue at the top...
  EXPECT_LT(bottom[0], 30);           // ...nearly black at the bottom
  EXPECT_LT(bottom[2], 80);
  EXPECT_TRUE(near(loading, 109, 196, kFullScreenBlue));  // outside the rounded corner
  EXPECT_TRUE(near(loading, 100, 240, kFullScreenBlue));
  EXPECT_TRUE(near(loading, 160, 320, kBallYellow));      // the ball, below the box
  const auto& shown = saved.at("fs_shown.png");
  EXPECT_TRUE(mostly(shown, 100, 200, 220, 280, kFullScreenBlue)) << frames / "fs_shown.png";
  EXPECT_TRUE(mostly(shown, 8, 448, 72, 472, kFullScreenBlue));  // no Menu yet
  // The page asked for the accelerometer: its ball follows the tilt.
  const auto& right = saved.at("fs_tilt_right.png");
  EXPECT_TRUE(near(right, 280, 320, kBallYellow)) << frames / "fs_tilt_right.png";
  EXPECT_TRUE(near(right, 160, 320, kFullScreenBlue));
  const auto& left = saved.at("fs_tilt_left.png");
  EXPECT_TRUE(near(left, 40, 320, kBallYellow)) << frames / "fs_tilt_left.png";
  EXPECT_TRUE(near(left, 280, 320, kFullScreenBlue));
  // The ad's link in its own browser: the black bar with Done on the left and
  // back and forward on the right, both off on the first page; the page below.
  const auto& browser = saved.at("fs_browser.png");
  EXPECT_TRUE(near(browser, 160, 16, {0, 0, 0})) << frames / "fs_browser.png";
  EXPECT_GT(bright(browser, 5, 4, 65, 28), 30);  // "Done"
  EXPECT_TRUE(near(browser, 240, 16, {117, 117, 117}, 30));  // the grey control
  EXPECT_TRUE(near(browser, 255, 16, {165, 165, 165}, 30));  // a faint back triangle
  EXPECT_TRUE(near(browser, 295, 16, {165, 165, 165}, 30));  // and forward
  EXPECT_TRUE(mostly(browser, 0, 40, 320, 140, kLandingGreen));
  // On the page its link leads to, back comes on.
  const auto& more = saved.at("fs_browser_more.png");
  EXPECT_GT(more.pixel(255, 16)[0], 240) << frames / "fs_browser_more.png";
  EXPECT_TRUE(near(more, 295, 16, {165, 165, 165}, 30));
  EXPECT_TRUE(mostly(more, 0, 40, 320, 140, kMorePurple));
  // Done: the board is back.
  const auto& browserClosed = saved.at("fs_browser_closed.png");
  EXPECT_TRUE(hardly(browserClosed, 0, 0, 320, 400, kFullScreenBlue)) << frames / "fs_browser_closed.png";
  EXPECT_TRUE(hardly(browserClosed, 0, 0, 320, 400, kLandingGreen));
  // Menu at the bottom left, then the sheet with the page's button and Skip.
  const auto& menu = saved.at("fs_menu.png");
  EXPECT_TRUE(hardly(menu, 12, 452, 68, 468, kFullScreenBlue)) << frames / "fs_menu.png";
  const auto& sheet = saved.at("fs_sheet.png");
  EXPECT_GT(bright(sheet, 164, 224, 290, 262), 1000) << frames / "fs_sheet.png";  // Skip, on the right
  EXPECT_GT(bright(sheet, 30, 224, 156, 262), 1000);                              // the page's button
  EXPECT_EQ(0, bright(sheet, 8, 448, 72, 472));  // Menu hidden while the sheet shows
  EXPECT_EQ(0, bright(sheet, 0, 0, 320, 190));   // the ad dimmed behind the sheet
  // Skip: the ad's window leaves moving down and fading, then the board is back.
  const auto& closing = saved.at("fs_closing.png");
  EXPECT_TRUE(hardly(closing, 0, 0, 320, 100, kFullScreenBlue)) << frames / "fs_closing.png";
  int bluish = 0;
  for (int y = 300; y < 400; ++y)
    for (int x = 0; x < 320; ++x) {
      const uint8_t* p = closing.pixel(x, y);
      bluish += p[2] > p[0] + 60;
    }
  EXPECT_GT(bluish, 320 * 100 / 2);
  const auto& closed = saved.at("closed.png");
  EXPECT_TRUE(hardly(closed, 0, 0, 320, 400, kFullScreenBlue)) << frames / "closed.png";

  // The ad's tone plays while it shows and stops with it.
  std::string why;
  auto wave = platform::audio::SoundFile::open(dir / "sound.wav", &why);
  ASSERT_TRUE(wave) << why;
  const int rate = wave->format().sampleRate, channels = wave->format().channels;
  const auto samples = wave->readAll();
  const double hz = peers::LumenPeer::kThemeHz;
  const double during = tonePower(samples, channels, rate, 530 / 30.0, 610 / 30.0, hz);
  const double betweenAds = tonePower(samples, channels, rate, 685 / 30.0, 712 / 30.0, hz);
  const double duringNext = tonePower(samples, channels, rate, 800 / 30.0, 1080 / 30.0, hz);
  const double after = tonePower(samples, channels, rate, 1150 / 30.0, 1205 / 30.0, hz);
  const double before = tonePower(samples, channels, rate, 200 / 30.0, 300 / 30.0, hz);
  EXPECT_GT(during, 1e-4);
  EXPECT_LT(betweenAds, during / 100);
  EXPECT_GT(duringNext, 1e-4);
  EXPECT_LT(after, during / 100);
  EXPECT_LT(before, during / 100);
  if (!HasFailure()) fs::remove_all(dir);
}

}  // namespace
