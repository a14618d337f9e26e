// The program, headless, against every fake server of `service_peers`: the
// high scores opened from the title show the house ad of the mediation server
// in the banner above the placement's cover, and a tap on it opens the in-app
// browser on the ad's landing page.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "app/tests/run_program.h"
#include "platform/foundation/settings.h"
#include "platform/image/image.h"
#include "tests/peers/rotor_peer.h"
#include "tests/peers/service_peer_host.h"

namespace {

namespace fs = std::filesystem;

// A scratch folder, and every fake server with each ad request sent to one
// network, named in the environment of the programs started from here.
struct AdPeers {
  fs::path dir;
  std::unique_ptr<peers::ServicePeerHost> host;
};

AdPeers startAdPeers(const std::string& mediation, const std::string& prefix) {
  std::string tmpl = (fs::temp_directory_path() / (prefix + "_XXXXXX")).string();
  if (!mkdtemp(tmpl.data())) return {};
  AdPeers run{tmpl, nullptr};
  platform::Settings::shared().set(peers::RotorPeer::kMediationSetting, mediation);
  run.host = std::make_unique<peers::ServicePeerHost>(peers::makeServicePeers(), nullptr);
  platform::Settings::shared().unset(peers::RotorPeer::kMediationSetting);
  for (const auto& [key, value] : run.host->settings())
    setenv(platform::Settings::environmentName(key).c_str(), value.c_str(), 1);
  return run;
}

TEST(LeaderboardAdGame, HouseAdIsDrawnInTheBannerAboveTheCover) {
  // Only the house ad, so the dart cannot pick another network.
  const AdPeers run = startAdPeers("house", "e2e_leaderboard_ad");
  ASSERT_TRUE(run.host);
  const fs::path& dir = run.dir;
  const peers::ServicePeerHost& host = *run.host;
  // From the title, the high scores (classic); frames once the screen is up
  // and later, when the clock has waited for the ad (its replies take real
  // time) and for the engagement service's first notice to go, and once the
  // landing page has come.
  std::ofstream(dir / "board.script") << "30 down 160 400\n31 up 160 400\n40 down 100 284\n41 up 100 284\n"
                                         "90 save board.png\n190 await app rotor-banner\n191 await app quiet\n"
                                         "200 save board_later.png\n210 down 160 435\n211 up 160 435\n"
                                         "299 await app quiet\n300 save browser.png\n301 quit\n";
  const std::vector<std::string> args{"--headless",  "--script", (dir / "board.script").string(), "--frames-dir",
                                      (dir / "frames").string(), "--data-dir", (dir / "data").string()};
  const std::string out = (dir / "run.out").string();
  ASSERT_EQ(0, app_test::runProgram(BOWLING_EXE, args, out, out + ".err"));

  bool picture = false;
  for (const auto& line : host.lines()) picture = picture || line.find("\"/house/banner.png\"") != std::string::npos;
  EXPECT_TRUE(picture) << "the house ad's picture was never asked for";

  auto frame = platform::image::load(dir / "frames" / "board_later.png");
  ASSERT_TRUE(frame);
  ASSERT_EQ(320, frame->width);
  ASSERT_EQ(480, frame->height);
  // The banner area (0, 410)-(320, 460) is not empty: the ad's picture fills
  // it inside its frame, and the cover's caption shows below it.
  int banner = 0, total = 0;
  for (int y = 416; y < 454; ++y)
    for (int x = 6; x < 314; ++x, ++total) {
      const uint8_t* p = frame->pixel(x, y);
      banner += std::abs(p[0] - peers::RotorPeer::kBannerRGB[0]) < 8 &&
                std::abs(p[1] - peers::RotorPeer::kBannerRGB[1]) < 8 && std::abs(p[2] - peers::RotorPeer::kBannerRGB[2]) < 8;
    }
  EXPECT_GT(banner, total * 9 / 10) << "banner area of " << (dir / "frames" / "board_later.png");
  int caption = 0;
  for (int y = 462; y < 478; ++y)
    for (int x = 100; x < 220; ++x) caption += frame->pixel(x, y)[2] > 150;  // the cover's cyan caption
  EXPECT_GT(caption, 20);

  // The tap on the banner: one click ping, and the landing page in the in-app browser.
  int clicks = 0, landing = 0;
  for (const auto& line : host.lines()) {
    clicks += line.find("\"/house/click\"") != std::string::npos;
    landing += line.find("\"/house/landing.html\"") != std::string::npos;
  }
  EXPECT_EQ(1, clicks);
  EXPECT_EQ(1, landing);
  auto browser = platform::image::load(dir / "frames" / "browser.png");
  ASSERT_TRUE(browser);
  // The page is white where the banner was, the toolbar dark at the bottom.
  const uint8_t* page = browser->pixel(300, 300);
  EXPECT_GT(page[0] + page[1] + page[2], 3 * 240);
  const uint8_t* bar = browser->pixel(160, 478);
  EXPECT_LT(bar[0] + bar[1] + bar[2], 3 * 100);
  if (!HasFailure()) fs::remove_all(dir);
}

// With the mediation weighted to AdKite, the same screen shows the AdKite
// banner: the SDK script built its ad URL, the ad server checked the
// parameters, and the creative's impression was pinged once.
TEST(LeaderboardAdGame, AdKiteBannerIsDrawnWhenTheMediationPicksIt) {
  const AdPeers run = startAdPeers("adkite", "e2e_leaderboard_adkite");
  ASSERT_TRUE(run.host);
  const fs::path& dir = run.dir;
  const peers::ServicePeerHost& host = *run.host;
  std::ofstream(dir / "board.script") << "30 down 160 400\n31 up 160 400\n40 down 100 284\n41 up 100 284\n"
                                         "190 await app rotor-banner\n191 await app quiet\n200 save board_later.png\n"
                                         "201 quit\n";
  const std::vector<std::string> args{"--headless",  "--script", (dir / "board.script").string(), "--frames-dir",
                                      (dir / "frames").string(), "--data-dir", (dir / "data").string()};
  const std::string out = (dir / "run.out").string();
  ASSERT_EQ(0, app_test::runProgram(BOWLING_EXE, args, out, out + ".err"));

  int adRequests = 0, impressions = 0;
  for (const auto& line : host.lines()) {
    if (line.find("\"/ad/kitekey\"") != std::string::npos) {
      ++adRequests;
      EXPECT_NE(std::string::npos, line.find("\"params\":\"ok\"")) << line;
    }
    impressions += line.find("\"/track/imp/") != std::string::npos;
  }
  EXPECT_EQ(1, adRequests);
  EXPECT_EQ(1, impressions);

  auto frame = platform::image::load(dir / "frames" / "board_later.png");
  ASSERT_TRUE(frame);
  // The creative's blue fills the banner area.
  int banner = 0, total = 0;
  for (int y = 416; y < 454; ++y)
    for (int x = 6; x < 314; ++x, ++total) {
      const uint8_t* p = frame->pixel(x, y);
      banner += std::abs(p[0] - 0x1f) < 8 && std::abs(p[1] - 0x5f) < 8 && std::abs(p[2] - 0xbf) < 8;
    }
  EXPECT_GT(banner, total / 2) << "banner area of " << (dir / "frames" / "board_later.png");
  if (!HasFailure()) fs::remove_all(dir);
}

// The AdKite ad is the server's MRAID banner: a tap expands it over the
// whole screen (its panel, the SDK's close button at the top right), and the
// close button puts the banner back. Frames of each step, as
// tests/games/kite_mraid.script saves them.
TEST(LeaderboardAdGame, AdKiteMRAIDBannerExpandsAndTheCloseButtonPutsItBack) {
  const AdPeers run = startAdPeers("adkite", "e2e_leaderboard_mraid");
  ASSERT_TRUE(run.host);
  const fs::path& dir = run.dir;
  const peers::ServicePeerHost& host = *run.host;
  const char* source = std::getenv("BOWLING_SOURCE_DIR");
  ASSERT_NE(nullptr, source);
  const fs::path script = fs::path(source) / "tests" / "games" / "kite_mraid.script";
  const std::vector<std::string> args{"--headless",  "--script", script.string(), "--frames-dir",
                                      (dir / "frames").string(), "--data-dir", (dir / "data").string(),
                                      "--draw-saved-only"};
  const std::string out = (dir / "run.out").string();
  ASSERT_EQ(0, app_test::runProgram(BOWLING_EXE, args, out, out + ".err"));

  // The banner's page got the banner's MRAID script; the expansion counted as its click.
  int scripts = 0, clicks = 0;
  for (const auto& line : host.lines()) {
    scripts += line.find("\"/mraid/v1/mraid_app_banner.js\"") != std::string::npos;
    clicks += line.find("\"/track/clk/") != std::string::npos;
  }
  EXPECT_EQ(1, scripts);
  EXPECT_EQ(1, clicks);

  // How much of an area is (nearly) one colour.
  auto share = [](const platform::image::Image& f, int x0, int y0, int x1, int y1, const uint8_t (&c)[3]) {
    int hits = 0, total = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x, ++total) {
        const uint8_t* p = f.pixel(x, y);
        hits += std::abs(p[0] - c[0]) < 10 && std::abs(p[1] - c[1]) < 10 && std::abs(p[2] - c[2]) < 10;
      }
    return static_cast<double>(hits) / total;
  };
  const uint8_t bannerBlue[3] = {0x1f, 0x5f, 0xbf}, panelAmber[3] = {0xf2, 0xb7, 0x05}, headerBlue[3] = {0x12, 0x3a, 0x6b};
  for (const char* name : {"banner.png", "closed.png"}) {
    auto frame = platform::image::load(dir / "frames" / name);
    ASSERT_TRUE(frame) << name;
    EXPECT_GT(share(*frame, 6, 416, 314, 454, bannerBlue), 0.5) << dir / "frames" / name;
    EXPECT_LT(share(*frame, 0, 0, 320, 410, panelAmber), 0.01) << name;
  }
  // Sliding away, the full screen uncovers the banner's picture, not the
  // expanded page squeezed into the banner.
  auto closing = platform::image::load(dir / "frames" / "closing.png");
  ASSERT_TRUE(closing);
  EXPECT_GT(share(*closing, 6, 411, 314, 428, bannerBlue), 0.5) << dir / "frames" / "closing.png";
  EXPECT_LT(share(*closing, 0, 400, 320, 430, headerBlue), 0.05);
  auto expanded = platform::image::load(dir / "frames" / "expanded.png");
  ASSERT_TRUE(expanded);
  // The ad's panel fills the screen: its header on top, amber down to the bottom.
  EXPECT_GT(share(*expanded, 0, 40, 240, 60, headerBlue), 0.9) << dir / "frames" / "expanded.png";
  EXPECT_GT(share(*expanded, 0, 380, 320, 480, panelAmber), 0.9);
  EXPECT_LT(share(*expanded, 0, 0, 320, 480, bannerBlue), 0.01);
  // The SDK's close button at the top right, over the header.
  EXPECT_LT(share(*expanded, 280, 10, 310, 40, headerBlue), 0.8);
  if (!HasFailure()) fs::remove_all(dir);
}

}  // namespace
